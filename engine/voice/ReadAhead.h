#pragma once

/**
    The audio that a pool's next voice reads in this block, fetched from memory a line at a time
    while the current voice renders its frames. Spread out so, the fetches wait on memory
    alongside the arithmetic; issued all at once, they would fill the core's queue of outstanding
    reads and stall it until memory answers (docs/voice-rendering.md). Changes nothing but what is
    in the cache.
*/
class ReadAhead
{
public:
    /** Queues the floats from `first` to `last` (inclusive) of one of at most two channels. */
    void add (const float* first, const float* last) noexcept
    {
        if (last < first)
            return;

        if (next0 == end0)
        {
            next0 = first;
            end0 = last + 1;
        }
        else if (next1 == end1)
        {
            next1 = first;
            end1 = last + 1;
        }
    }

    /** Fetches the next queued line: those of the first channel, then those of the second. */
    void fetchNext() noexcept
    {
        if (next0 < end0)
        {
            fetch (next0);
            next0 += floatsPerLine;
        }
        else if (next1 < end1)
        {
            fetch (next1);
            next1 += floatsPerLine;
        }
    }

    /** Fetches whatever is still queued, and empties the queue. */
    void fetchRest() noexcept
    {
        fetchAll (next0, end0);
        fetchAll (next1, end1);
    }

private:
    static constexpr int floatsPerLine = 16; // 64-byte cache lines

    static void fetch (const float* address) noexcept
    {
#if defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch (address);
#else
        (void) address;
#endif
    }

    static void fetchAll (const float*& next, const float*& end) noexcept
    {
        if (next == end)
            return;

        for (; next < end; next += floatsPerLine)
            fetch (next);
        fetch (end - 1); // the last float may lie on a line after the last one fetched
        next = end = nullptr;
    }

    // Empty while next == end.
    const float* next0 = nullptr;
    const float* end0 = nullptr;
    const float* next1 = nullptr;
    const float* end1 = nullptr;
};
