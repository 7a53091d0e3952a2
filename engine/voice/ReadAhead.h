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

        start0 = channel0;
        start1 = channel1;
        nextIndex = first;
        lastIndex = last;
        // A line from each of first, first + 16, ... up to `last`, then the line of `last` itself,
        // which may begin a line of its own.
        linesLeft = (int) ((last - first) / floatsPerLine) + 2;
    }

    /** Fetches the next two queued lines of each channel. Meant to be called once every 32
        frames: a voice at its own pitch reads two lines of each channel in that time. */
    inline void fetchNextLines() noexcept { fetchNextLines (CacheLines::fetch); }

    /** Fetches whatever is still queued, and empties the queue. */
    void fetchRest() noexcept { fetchRest (CacheLines::fetch); }

    /** The same, handing each address to `fetch` (tests watch the addresses this way). */
    template <typename Fetch>
    inline void fetchNextLines (Fetch&& fetch) noexcept
    {
        // With more than two lines queued, both lie at or before `last`: no bound to check.
        if (linesLeft > 2)
        {
            fetchLine (fetch, nextIndex);
            fetchLine (fetch, nextIndex + floatsPerLine);
            nextIndex += 2 * floatsPerLine;
            linesLeft -= 2;
        }
        else if (linesLeft > 0)
        {
            fetchRest (fetch);
        }
    }

    template <typename Fetch>
    void fetchRest (Fetch&& fetch) noexcept
    {
        for (; linesLeft > 1; --linesLeft)
        {
            fetchLine (fetch, nextIndex);
            nextIndex += floatsPerLine;
        }
        // The last line is the one `last` lies in: fetched at `last`, never past the channel.
        if (linesLeft == 1)
        {
            fetchLine (fetch, lastIndex);
            linesLeft = 0;
        }
    }

    static constexpr int framesPerFetch = 32;

private:
    static constexpr std::ptrdiff_t floatsPerLine = 16; // 64-byte cache lines

    /** Only ever called with an index within the queued stretch: a pointer past the channel's
        end is not one the language lets us form, even only to fetch it. */
    template <typename Fetch>
    inline void fetchLine (Fetch& fetch, std::ptrdiff_t index) const noexcept
    {
        fetch (start0 + index);
        fetch (start1 + index);
    }

    const float* start0 = nullptr;
    const float* start1 = nullptr;
    std::ptrdiff_t nextIndex = 0;
    std::ptrdiff_t lastIndex = 0;
    int linesLeft = 0;
};
