#include "tests/support/RealtimeAudit.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>

// The audit itself must see what it is meant to catch, or a zero count proves nothing.
TEST (RealtimeAudit, SeesAllocationsOfItsOwnThread)
{
    if (! RealtimeAudit::isAllocationCountingAvailable())
        GTEST_SKIP() << "the sanitizer owns the allocation functions in this build";

    RealtimeAudit::Scope scope;
    auto p = std::make_unique<int> (1);
    EXPECT_EQ (scope.counts().allocations, 1);
}

TEST (RealtimeAudit, SeesLocksOfItsOwnThread)
{
    if (! RealtimeAudit::isLockCountingAvailable())
        GTEST_SKIP() << "the sanitizer owns the lock functions in this build";

    std::mutex mutex;
    RealtimeAudit::Scope scope;
    {
        std::lock_guard<std::mutex> lock (mutex);
    }
    EXPECT_EQ (scope.counts().lockAcquisitions, 1);
}

// JUCE's containers allocate through malloc and realloc, not operator new: a MidiBuffer that
// grows on the audio thread must show up.
TEST (RealtimeAudit, SeesCAllocationsAndGrowingJuceContainers)
{
    if (! RealtimeAudit::isAllocationCountingAvailable())
        GTEST_SKIP() << "the sanitizer owns the allocation functions in this build";

    juce::MidiBuffer reserved;
    reserved.ensureSize (1024);
    juce::MidiBuffer unreserved;

    RealtimeAudit::Counts forReserved, forUnreserved, forMalloc;
    {
        RealtimeAudit::Scope scope;
        reserved.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
        forReserved = scope.counts();
    }
    {
        RealtimeAudit::Scope scope;
        unreserved.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
        forUnreserved = scope.counts();
    }
    {
        RealtimeAudit::Scope scope;
        void* p = std::malloc (16);
        p = std::realloc (p, 4096);
        std::free (p);
        forMalloc = scope.counts();
    }

    EXPECT_EQ (forReserved.allocations, 0);
    EXPECT_GT (forUnreserved.allocations, 0);
    EXPECT_EQ (forMalloc.allocations, 2);
    EXPECT_EQ (forMalloc.deallocations, 2);
}
