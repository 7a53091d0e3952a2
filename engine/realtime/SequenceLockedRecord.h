#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <type_traits>

/** A small record that one thread writes and any thread reads whole (a sequence lock).

    The writer makes the counter odd, stores the record, then makes the counter even again, and
    never waits. A reader keeps what it read only when the counter was even and unchanged around
    its reads, else yields and reads again; on the writer's own thread a read never waits.

    The record lives in atomic words, each stored with release and loaded with acquire: a reader
    that sees any word of a write in progress also sees that write's odd counter, so it never
    keeps a torn record. No fences, which ThreadSanitizer cannot follow. */
template <typename Record>
class SequenceLockedRecord
{
    static_assert (std::is_trivially_copyable_v<Record>, "the record is copied as bytes");

public:
    SequenceLockedRecord() noexcept { store (Record {}); }
    explicit SequenceLockedRecord (const Record& initial) noexcept { store (initial); }

    /** The writer's thread only. */
    void store (const Record& record) noexcept
    {
        std::array<Word, numWords> bytes {};
        std::memcpy (bytes.data(), &record, sizeof (Record));

        const auto before = sequence.load (std::memory_order_relaxed);
        sequence.store (before + 1, std::memory_order_relaxed);
        for (size_t i = 0; i < numWords; ++i)
            words[i].store (bytes[i], std::memory_order_release);
        sequence.store (before + 2, std::memory_order_release);
    }

    /** Any thread: the record as one write left it. */
    Record load() const noexcept
    {
        return load ([] {});
    }

    /** Any thread: the record, with `alsoRead` called inside the same clean window (for values
        that another writer keeps beside the record). */
    template <typename AlsoRead>
    Record load (AlsoRead&& alsoRead) const noexcept
    {
        std::array<Word, numWords> bytes {};
        for (;;)
        {
            const auto before = sequence.load (std::memory_order_acquire);
            if ((before & 1) == 0)
            {
                for (size_t i = 0; i < numWords; ++i)
                    bytes[i] = words[i].load (std::memory_order_acquire);
                alsoRead();

                if (sequence.load (std::memory_order_acquire) == before)
                    break;
            }
            std::this_thread::yield(); // the writer is mid-write; it never waits for us
        }

        Record record;
        std::memcpy (static_cast<void*> (&record), bytes.data(), sizeof (Record)); // trivially copyable
        return record;
    }

    /** Any thread, never waits: moves with every write (odd while one is in progress). */
    uint32_t getVersion() const noexcept { return sequence.load (std::memory_order_acquire); }

    /** Any thread, never waits: the record as one write left it and that write's version, or
        false when a write was in progress meanwhile (the caller tries again later). */
    bool tryLoad (Record& record, uint32_t& version) const noexcept
    {
        std::array<Word, numWords> bytes {};
        const auto before = sequence.load (std::memory_order_acquire);
        if ((before & 1) != 0)
            return false;
        for (size_t i = 0; i < numWords; ++i)
            bytes[i] = words[i].load (std::memory_order_acquire);
        if (sequence.load (std::memory_order_acquire) != before)
            return false;

        std::memcpy (static_cast<void*> (&record), bytes.data(), sizeof (Record)); // trivially copyable
        version = before;
        return true;
    }

private:
    using Word = uint64_t;
    static constexpr size_t numWords = (sizeof (Record) + sizeof (Word) - 1) / sizeof (Word);
    static_assert (std::atomic<Word>::is_always_lock_free);

    std::atomic<uint32_t> sequence { 0 };
    std::array<std::atomic<Word>, numWords> words {};
};
