/*
 * Implements the thread checks. A Scope raises a thread-local count of the audio calls the calling
 * thread is inside, and claims the owner's holder by compare-exchange; on destruction it undoes
 * only what it did. `check`, `checkNotInsideAudioCall` and `checkHeld` test that state or the
 * lock's holder, and every broken rule goes through `reportViolation` to the installed handler, or
 * to a debug assertion. `isActive` gates all of it: always on in debug builds, otherwise only
 * while a handler is installed, so builds that compile the checks in stay idle until tests install
 * one.
 */
#include "engine/realtime/ThreadOwnerCheck.h"

#include "engine/realtime/NonAudioLock.h"

#include <juce_core/juce_core.h>

namespace
{
std::atomic<ThreadOwnerCheck::ViolationHandler> violationHandler { nullptr };

/** How many audio calls (Scopes) the calling thread is inside. */
thread_local int audioCallDepth = 0;
} // namespace

ThreadOwnerCheck::Scope::Scope (ThreadOwnerCheck& ownerToClaim, const char* where) noexcept : owner (ownerToClaim)
{
    // An inactive Scope leaves `counted` and `claimed` false, so its destructor changes nothing; a
    // handler installed while it lives therefore cannot unbalance the depth or clear a holder it
    // never set.
    if (! isActive())
        return;

    ++audioCallDepth;
    counted = true;

    void* const self = juce::Thread::getCurrentThreadId();
    void* expected = nullptr;
    // On failure `expected` receives the current holder, which tells a nested Scope on the same
    // thread apart from a second thread entering.
    if (owner.holder.compare_exchange_strong (expected, self, std::memory_order_acq_rel))
        claimed = true;
    else if (expected != self) // a nested call on the same thread is fine
        reportViolation (where);
}

ThreadOwnerCheck::Scope::~Scope()
{
    if (counted)
        --audioCallDepth;
    if (claimed)
        owner.holder.store (nullptr, std::memory_order_release);
}

void ThreadOwnerCheck::check (const char* where) const noexcept
{
    if (! isActive())
        return;

    void* const current = holder.load (std::memory_order_acquire);
    if (current != nullptr && current != juce::Thread::getCurrentThreadId())
        reportViolation (where);
}

void ThreadOwnerCheck::checkNotInsideAudioCall (const char* where) noexcept
{
    if (isActive() && audioCallDepth > 0)
        reportViolation (where);
}

void ThreadOwnerCheck::checkHeld (const NonAudioLock& lock, const char* where) noexcept
{
    if (isActive() && ! lock.isHeldByCurrentThread())
        reportViolation (where);
}

ThreadOwnerCheck::ViolationHandler ThreadOwnerCheck::setViolationHandler (ViolationHandler handler) noexcept
{
    // Returning the previous handler lets a test restore whatever was installed before it.
    return violationHandler.exchange (handler);
}

bool ThreadOwnerCheck::isActive() noexcept
{
#if JUCE_DEBUG
    return true;
#else
    return violationHandler.load (std::memory_order_relaxed) != nullptr;
#endif
}

void ThreadOwnerCheck::reportViolation (const char* where) noexcept
{
    if (auto* handler = violationHandler.load())
        handler (where);
    else
        jassertfalse; // called on the wrong thread
    juce::ignoreUnused (where);
}
