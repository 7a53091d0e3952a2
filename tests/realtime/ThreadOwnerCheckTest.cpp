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

// Any thread but the audio thread may use the library: each operation takes the non-audio lock.
// Taking it inside an audio call is the fault, and so is a helper run without it.
TEST (ThreadOwnerCheck, TheNonAudioLockIsForAnyThreadButNeverInsideAnAudioCall)
{
    RecordedViolations violations;
    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    ThreadOwnerCheck audioOwner;

    library.collectGarbage();
    std::thread ([&library] { library.collectGarbage(); }).join(); // a host's own thread
    EXPECT_EQ (violations.count(), 0);

    {
        const ThreadOwnerCheck::Scope block (audioOwner, "a block");
        library.collectGarbage();
    }
    EXPECT_EQ (violations.count(), 1);

    auto& lock = nonAudioLock;
    ThreadOwnerCheck::checkHeld (lock, "without the lock");
    EXPECT_EQ (violations.count(), 2);
    {
        DRISK_NON_AUDIO_SCOPE (lock);
        ThreadOwnerCheck::checkHeld (lock, "with the lock");
        EXPECT_EQ (violations.count(), 2);

        // Held here, not on another thread.
        std::thread ([&lock] { ThreadOwnerCheck::checkHeld (lock, "on a thread that does not hold it"); }).join();
        EXPECT_EQ (violations.count(), 3);
    }
}

// The suite's own handler: a broken rule fails the running test, whichever thread broke it.
TEST (ThreadOwnerCheck, ABrokenRuleFailsTheRunningTest)
{
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS (std::thread ([] {
                                                NonAudioLock nonAudioLock;
                                                SampleLibrary library { nonAudioLock };
                                                ThreadOwnerCheck audioOwner;
                                                const ThreadOwnerCheck::Scope block (audioOwner, "a block");
                                                juce::ignoreUnused (library.getFolderKeys());
                                            }).join(),
                                            "SampleLibrary::getFolderKeys");
}

#endif
