#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

/** Tells the writing side when the audio thread can no longer hold an object it replaced.

    The audio thread brackets every stretch in which it reads published objects with a
    `ReadScope`; the counter is odd while it reads. An object unpublished by the writing
    side may be freed once the counter has been seen even, or has moved on, after the
    object left its slot: no later read can find it. One audio thread reads at a time.
*/
class RealtimeReadEpoch
{
public:
    /** Audio thread: bracket a stretch of reads of published objects. Nesting is allowed. */
    class ReadScope
    {
    public:
        explicit ReadScope (RealtimeReadEpoch& e) noexcept : epoch (e)
        {
            if (epoch.depth++ == 0)
                epoch.counter.fetch_add (1, std::memory_order_seq_cst);
        }
        ~ReadScope()
        {
            if (--epoch.depth == 0)
                epoch.counter.fetch_add (1, std::memory_order_seq_cst);
        }
        ReadScope (const ReadScope&) = delete;
        ReadScope& operator= (const ReadScope&) = delete;

    private:
        RealtimeReadEpoch& epoch;
    };

    /** Writing side: the counter right after an object was unpublished. */
    uint64_t markRetired() const noexcept { return counter.load (std::memory_order_seq_cst); }

    /** Writing side: whether an object retired at `mark` can no longer be read. */
    bool isReleased (uint64_t mark) const noexcept
    {
        return (mark & 1) == 0 || counter.load (std::memory_order_seq_cst) != mark;
    }

private:
    std::atomic<uint64_t> counter { 0 };
    int depth = 0; // touched by the reading thread only
};

/** One immutable object of type T published by the non-audio side (under its one lock,
    `NonAudioLock`) and read by the audio
    thread inside a `RealtimeReadEpoch::ReadScope`. Replaced objects are kept until the audio
    thread can no longer hold them and are then freed by the writing side, never on the
    audio thread.
*/
template <typename T>
class RealtimeSnapshot
{
public:
    explicit RealtimeSnapshot (RealtimeReadEpoch& epochToUse,
                               std::unique_ptr<const T> initial = std::make_unique<const T>())
        : epoch (epochToUse),
          current (initial.release())
    {}

    ~RealtimeSnapshot()
    {
        delete current.load();
        for (auto& r : retired)
            delete r.object;
    }

    RealtimeSnapshot (const RealtimeSnapshot&) = delete;
    RealtimeSnapshot& operator= (const RealtimeSnapshot&) = delete;

    /** Audio thread, inside a ReadScope of the same epoch; or a thread holding the writers' lock. */
    const T& read() const noexcept { return *current.load (std::memory_order_seq_cst); }

    /** Under the writers' lock. Never null. */
    void publish (std::unique_ptr<const T> next)
    {
        collectGarbage();
        auto* previous = current.exchange (next.release(), std::memory_order_seq_cst);
        retired.push_back ({ previous, epoch.markRetired() });
        collectGarbage();
    }

    /** Under the writers' lock: frees replaced objects that no reader can hold any more. */
    void collectGarbage()
    {
        for (auto it = retired.begin(); it != retired.end();)
        {
            if (epoch.isReleased (it->mark))
            {
                delete it->object;
                it = retired.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }

private:
    struct Retired
    {
        const T* object;
        uint64_t mark;
    };

    RealtimeReadEpoch& epoch;
    std::atomic<const T*> current;
    std::vector<Retired> retired;
};
