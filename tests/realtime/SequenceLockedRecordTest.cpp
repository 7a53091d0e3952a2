/*
 * Tests SequenceLockedRecord, which holds one record that a writer stores and readers load: a
 * fresh or seeded record loads back as given, each store reads back whole, and under one writer
 * and three reader threads no load returns a torn or older record. Stamped derives every field
 * from serial, so a mix of two writes fails isWhole.
 */
#include "engine/realtime/SequenceLockedRecord.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
/** Every field follows from `serial`, so a record mixed from two writes shows; its size is not
    a whole number of words. */
struct Stamped
{
    uint32_t serial = 0;
    uint32_t copies[12] {};
    uint8_t tail = 0;

    static Stamped of (uint32_t serial)
    {
        Stamped s;
        s.serial = serial;
        // Each copy is serial times a constant, wrapping modulo 2^32: serial 2 gives 5308871522 -
        // 4294967296 = 1013904226.
        for (auto& copy : s.copies)
            copy = serial * 2654435761u;
        s.tail = (uint8_t) (serial * 7u);
        return s;
    }

    bool isWhole() const
    {
        // Rebuilds the expected record from the serial that was read, so a copy or tail from
        // another write differs.
        const auto expected = of (serial);
        for (size_t i = 0; i < std::size (copies); ++i)
            if (copies[i] != expected.copies[i])
                return false;
        return tail == expected.tail;
    }
};
} // namespace

TEST (SequenceLockedRecord, StartsWithTheGivenRecordAndReadsBackEachStore)
{
    SequenceLockedRecord<Stamped> record;
    EXPECT_EQ (record.load().serial, 0u);
    EXPECT_TRUE (record.load().isWhole());

    SequenceLockedRecord<Stamped> seeded (Stamped::of (41));
    EXPECT_EQ (seeded.load().serial, 41u);

    // The largest serial checks that wrapping products still make a whole record.
    for (uint32_t serial : { 1u, 2u, 0xffffffffu })
    {
        record.store (Stamped::of (serial));
        const auto read = record.load();
        EXPECT_EQ (read.serial, serial);
        EXPECT_TRUE (read.isWhole()) << serial;
    }
}

TEST (SequenceLockedRecord, ReadersOnOtherThreadsNeverSeeATornOrOlderRecord)
{
    SequenceLockedRecord<Stamped> record;
    constexpr uint32_t numWrites = 100000;
    std::atomic<bool> writing { true };
    std::atomic<int> tornReads { 0 }, backwardReads { 0 }, reads { 0 };
    std::atomic<bool> alsoReadInsideEveryRead { true };

    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back ([&] {
            uint32_t last = 0;
            bool more = true;
            while (more)
            {
                // Read before loading: once false, the writer has made its last store, so this
                // final load must return numWrites.
                more = writing.load(); // one more read after the writer stops
                bool called = false;
                // The callback given to load must run on every load, or the flag is cleared.
                const auto read = record.load ([&] { called = true; });
                if (! read.isWhole())
                    ++tornReads;
                // Serials only grow, so a smaller one means an older record came after a newer
                // one.
                if (read.serial < last)
                    ++backwardReads;
                if (! called)
                    alsoReadInsideEveryRead = false;
                last = read.serial;
                ++reads;
            }
            EXPECT_EQ (last, numWrites);
        });

    std::thread writer ([&] {
        for (uint32_t serial = 1; serial <= numWrites; ++serial)
            record.store (Stamped::of (serial));
        writing = false;
    });

    writer.join();
    for (auto& reader : readers)
        reader.join();

    EXPECT_EQ (tornReads.load(), 0);
    EXPECT_EQ (backwardReads.load(), 0);
    EXPECT_TRUE (alsoReadInsideEveryRead.load());
    // Each of the three readers loads at least once, even if the writer finishes first.
    EXPECT_GE (reads.load(), 3);
}
