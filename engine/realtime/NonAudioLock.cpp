#include "engine/realtime/NonAudioLock.h"

#include "engine/realtime/ThreadOwnerCheck.h"

#include <juce_core/juce_core.h>

NonAudioLock::Scope::Scope (NonAudioLock& lockToTake, const char* where) : owner (lockToTake)
{
#if DRISK_THREAD_CHECKS
    // Taking it inside a block would make the audio thread wait for a load.
    ThreadOwnerCheck::checkNotInsideAudioCall (where);
#else
    juce::ignoreUnused (where);
#endif

    owner.mutex.lock();
    if (owner.depth++ == 0)
        owner.holder.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
}

NonAudioLock::Scope::~Scope()
{
    if (--owner.depth == 0)
        owner.holder.store (nullptr, std::memory_order_relaxed);
    owner.mutex.unlock();
}

bool NonAudioLock::isHeldByCurrentThread() const noexcept
{
    // Only the holder writes its own id there, so a thread that reads its id holds the lock.
    return holder.load (std::memory_order_relaxed) == juce::Thread::getCurrentThreadId();
}
