/*
 * Tests ReadAhead, which takes a queued stretch of floats from two channels and passes addresses
 * inside it to a fetch callback. The callback can be driven step by step with fetchNextLines, or
 * the queue can be emptied at once with fetchRest. Coverage is measured by mapping every fetched
 * address to its 64-byte line and collecting the lines in a set. The first test runs a table of
 * stretch shapes. The second checks which add calls are ignored.
 */
#include "engine/voice/ReadAhead.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace
{
using Line = std::uintptr_t;

Line lineOf (const void* address)
{
    return reinterpret_cast<std::uintptr_t> (address) / 64;
}
} // namespace

// Every address handed to the fetch lies inside the queued stretch of its channel (so never past
// the channel's end), and every cache line of the stretch is fetched, whichever way the queue
// is emptied.
TEST (ReadAhead, FetchesEveryLineOfTheStretchAndNothingPastIt)
{
    // The fields are given in brace order in the table below. stepsBeforeRest of 0 empties the
    // queue with fetchRest alone.
    struct Case
    {
        const char* description;
        int length;
        int first;
        int last;
        bool mono;
        int stepsBeforeRest; // fetchNextLines calls before fetchRest
    };
    // The cases cover a single float, the stretch ending at the last float, stretches inside the
    // channel and one both channels share. The whole-channel case makes 1000 step calls although
    // 1000 floats span only about 63 lines per channel, so fetchNextLines keeps being called after
    // the queue runs dry. With 7 floats (28 bytes) the stretch may still straddle two lines,
    // depending on where the vector lands.
    const Case cases[] = {
        { "one float at the end", 100, 99, 99, false, 0 },
        { "a short stretch ending at the last float", 40, 5, 39, false, 1 },
        { "a whole channel, step by step", 1000, 0, 999, false, 1000 },
        { "a long stretch to the end, then the rest at once", 4096, 100, 4095, false, 3 },
        { "a stretch inside the channel", 4096, 17, 530, false, 2 },
        { "mono: one channel twice", 300, 0, 299, true, 0 },
        { "fewer floats than a line", 7, 0, 6, false, 5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        const std::vector<float> left ((size_t) c.length), right ((size_t) c.length);
        const float* channel0 = left.data();
        const float* channel1 = c.mono ? channel0 : right.data();

        std::set<Line> fetched;
        int numOutside = 0;
        auto fetch = [&] (const float* address) {
            // The callback does not say which channel an address belongs to, so it counts as
            // inside if it falls in either range; in the mono case both ranges are the same.
            const bool inLeft = address >= channel0 + c.first && address <= channel0 + c.last;
            const bool inRight = address >= channel1 + c.first && address <= channel1 + c.last;
            if (! inLeft && ! inRight)
                ++numOutside;
            fetched.insert (lineOf (address));
        };

        ReadAhead ahead;
        ahead.add (channel0, channel1, c.first, c.last);
        for (int i = 0; i < c.stepsBeforeRest; ++i)
            ahead.fetchNextLines (fetch);
        ahead.fetchRest (fetch);

        EXPECT_EQ (numOutside, 0);
        // Every float of the stretch is mapped to its line on both channels, so a line skipped
        // anywhere in the stretch fails the case.
        for (int i = c.first; i <= c.last; ++i)
        {
            ASSERT_TRUE (fetched.count (lineOf (channel0 + i)) == 1) << "left float " << i;
            ASSERT_TRUE (fetched.count (lineOf (channel1 + i)) == 1) << "right float " << i;
        }

        // Emptied: nothing more is fetched until the next stretch is queued.
        const auto before = fetched.size();
        numOutside = 0;
        ahead.fetchNextLines (fetch);
        ahead.fetchRest (fetch);
        EXPECT_EQ (fetched.size(), before);
    }
}

TEST (ReadAhead, IgnoresANewStretchWhileLinesAreQueuedAndAnEmptyOne)
{
    const std::vector<float> first (256), second (256);
    std::set<Line> fetched;
    auto fetch = [&] (const float* address) { fetched.insert (lineOf (address)); };

    ReadAhead ahead;
    ahead.add (first.data(), first.data(), 0, 255);
    // The first stretch is still queued, so this add has no effect and only the first vector's
    // lines are fetched below.
    ahead.add (second.data(), second.data(), 0, 255); // still queued: ignored
    ahead.fetchRest (fetch);
    EXPECT_EQ (fetched.count (lineOf (second.data() + 128)), 0u);
    EXPECT_EQ (fetched.count (lineOf (first.data() + 128)), 1u);

    fetched.clear();
    // With first 10 and last 9 the stretch is empty and nothing is queued, so fetchRest hands out
    // no address at all.
    ahead.add (second.data(), second.data(), 10, 9); // last before first: nothing to queue
    ahead.fetchRest (fetch);
    EXPECT_TRUE (fetched.empty());
}
