#include "engine/library/SampleLibrary.h"
#include "engine/realtime/ThreadOwnerCheck.h"

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <atomic>
#include <string>
#include <thread>

namespace
{
/** Counts the violations reported while it lives, in place of the suite's handler. */
class RecordedViolations
{
public:
    RecordedViolations() { previous = ThreadOwnerCheck::setViolationHandler (record); }
    ~RecordedViolations() { ThreadOwnerCheck::setViolationHandler (previous); }

    int count() const { return numViolations.load() - countAtStart; }

private:
    static void record (const char*) { ++numViolations; }

    static inline std::atomic<int> numViolations { 0 };
    const int countAtStart = numViolations.load();
    ThreadOwnerCheck::ViolationHandler previous = nullptr;
};

/** A thread that holds the owner from its start until it is released. */
class HoldingThread
{
public:
    explicit HoldingThread (ThreadOwnerCheck& owner)
        : thread ([this, &owner] {
              const ThreadOwnerCheck::Scope scope (owner, "holder");
              holding = true;
              while (! released.load())
                  std::this_thread::yield();
          })
    {
        while (! holding.load())
            std::this_thread::yield();
    }

    ~HoldingThread()
    {
        released = true;
        thread.join();
    }

private:
    std::atomic<bool> holding { false }, released { false };
    std::thread thread;
};
} // namespace

#if DRISK_THREAD_CHECKS

TEST (ThreadOwnerCheck, AnotherThreadMeetsTheOwnerHeldOnlyWhileACallRuns)
{
    RecordedViolations violations;
    ThreadOwnerCheck owner;

    {
        const ThreadOwnerCheck::Scope scope (owner, "first");
        const ThreadOwnerCheck::Scope nested (owner, "nested on the same thread");
        owner.check ("inside the call");
    }
    EXPECT_EQ (violations.count(), 0);

    {
        HoldingThread holder (owner);
        owner.check ("while another thread holds it");
        EXPECT_EQ (violations.count(), 1);
        const ThreadOwnerCheck::Scope second (owner, "entered while another thread holds it");
        EXPECT_EQ (violations.count(), 2);
    }

    // Handed over between calls, as a host may: no violation.
    std::thread ([&owner] { const ThreadOwnerCheck::Scope scope (owner, "another thread, later"); }).join();
    const ThreadOwnerCheck::Scope mine (owner, "this thread again");
    EXPECT_EQ (violations.count(), 2);
}

TEST (ThreadOwnerCheck, MessageThreadOperationsOffTheMessageThreadAreCaught)
{
    RecordedViolations violations;
    SampleLibrary library;

    library.collectGarbage(); // the test's thread is the message thread
    EXPECT_EQ (violations.count(), 0);

    std::thread ([&library] { library.collectGarbage(); }).join();
    EXPECT_EQ (violations.count(), 1);
}

// The suite's own handler: a call on the wrong thread fails the running test, whichever
// thread made it.
TEST (ThreadOwnerCheck, AWrongThreadCallFailsTheRunningTest)
{
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS (std::thread ([] {
                                                SampleLibrary library;
                                                juce::ignoreUnused (library.getFolderKeys());
                                            }).join(),
                                            "SampleLibrary::getFolderKeys");
}

#endif
