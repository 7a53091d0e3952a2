#pragma once

#include "engine/realtime/CacheLines.h"

#include <cstddef>

/**
    The audio that a pool's next voice will read in this block, fetched from memory a line of
    each channel at a time while the current voice renders, so that the next voice finds its
    reads in the cache. Each voice reads a stretch of memory nothing else touches, too short for
    the processor's own prefetcher to learn before it is over; spread over the current voice's
    frames, the fetches wait on memory alongside its arithmetic, where all at once they would fill
    the core's queue of outstanding reads and stall it. Changes nothing but what is in the cache.

    Audio thread only; a plain value, nothing allocated.
*/
class ReadAhead
{
public:
    /** Queues the floats `first`..`last` (inclusive) of a voice's channels, the same stretch of
        each (`channel1` is `channel0` again for a mono sample); ignored while lines are queued. */
    void add (const float* channel0, const float* channel1, std::ptrdiff_t first, std::ptrdiff_t last) noexcept
    {
        if (linesLeft > 0 || last < first)
            return;

        next0 = channel0 + first;
        next1 = channel1 + first;
        linesLeft = (int) ((last - first) / floatsPerLine) + 2; // the last float may begin a line of its own
    }

    /** Fetches the next two queued lines of each channel. Meant to be called once every 32
        frames: a voice at its own pitch reads two lines of each channel in that time. */
    inline void fetchNextLines() noexcept
    {
        if (linesLeft > 0)
        {
            CacheLines::fetch (next0);
            CacheLines::fetch (next1);
            CacheLines::fetch (next0 + floatsPerLine);
            CacheLines::fetch (next1 + floatsPerLine);
            next0 += 2 * floatsPerLine;
            next1 += 2 * floatsPerLine;
            linesLeft -= 2;
        }
    }

    /** Fetches whatever is still queued, and empties the queue. */
    void fetchRest() noexcept
    {
        for (; linesLeft > 0; --linesLeft)
        {
            CacheLines::fetch (next0);
            CacheLines::fetch (next1);
            next0 += floatsPerLine;
            next1 += floatsPerLine;
        }
    }

    static constexpr int framesPerFetch = 32;

private:
    static constexpr std::ptrdiff_t floatsPerLine = 16; // 64-byte cache lines

    const float* next0 = nullptr;
    const float* next1 = nullptr;
    int linesLeft = 0;
};
