#include "engine/realtime/ThreadOwnerCheck.h"

#include <juce_events/juce_events.h>

namespace
{
std::atomic<ThreadOwnerCheck::ViolationHandler> violationHandler { nullptr };

/** JUCE answers whether this is the message thread under a mutex, and the checks must not lock:
    they run inside the real-time audits. Each thread keeps the answer it got from the message
    manager that gave it. */
bool isMessageThread() noexcept
{
    const auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager == nullptr)
        return false;

    thread_local const juce::MessageManager* askedManager = nullptr;
    thread_local bool answer = false;
    if (askedManager != manager)
    {
        answer = manager->isThisTheMessageThread();
        askedManager = manager;
    }
    return answer;
}
} // namespace

ThreadOwnerCheck::Scope::Scope (ThreadOwnerCheck& ownerToClaim, const char* where) noexcept : owner (ownerToClaim)
{
    if (! isActive())
        return;

    void* const self = juce::Thread::getCurrentThreadId();
    void* expected = nullptr;
    if (owner.holder.compare_exchange_strong (expected, self, std::memory_order_acq_rel))
        claimed = true;
    else if (expected != self) // a nested call on the same thread is fine
        reportViolation (where);
}

ThreadOwnerCheck::Scope::~Scope()
{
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

void ThreadOwnerCheck::checkMessageThread (const char* where) noexcept
{
    if (isActive() && ! isMessageThread())
        reportViolation (where);
}

ThreadOwnerCheck::ViolationHandler ThreadOwnerCheck::setViolationHandler (ViolationHandler handler) noexcept
{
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
