#pragma once

#include "engine/realtime/ThreadOwnerCheck.h"

#include <atomic>
#include <mutex>

/** The one exclusion shared by every thread that is not the audio thread: JUCE's message
    thread, the host's own threads (a host may save and restore state on a thread of its own)
    and anything that loads samples. The library, the emitters' folders, the pads' and the
    sequencer's lists are read and written only while it is held; the audio
    thread never takes it and keeps to its lock-free snapshots (docs/threading.md). The processor
    owns the one lock and hands it to the library, the engines and the saved state; a test or
    benchmark that builds them alone owns one and hands it the same way.

    Recursive, so that an operation may call another. Whoever holds it never waits for another
    thread (no message-manager lock, no posted call waited for, no parameter changed) and holds
    it for short work only (decoding runs outside it), so no thread waits on it for long. */
class NonAudioLock
{
public:
    NonAudioLock() = default;

    /** Takes the lock for as long as it lives. */
    class Scope
    {
    public:
        Scope (NonAudioLock& lockToTake, const char* where);
        ~Scope();

    private:
        NonAudioLock& owner;

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;
    };

    /** Whether the calling thread holds the lock. */
    bool isHeldByCurrentThread() const noexcept;

private:
    std::recursive_mutex mutex;
    std::atomic<const void*> holder { nullptr }; // the thread that holds it, or null
    int depth = 0;                               // touched only by the holder

    NonAudioLock (const NonAudioLock&) = delete;
    NonAudioLock& operator= (const NonAudioLock&) = delete;
};

/** At the top of an operation of the non-audio side (anything that reads or writes the library,
    the folders, the lists or the saved state): takes the non-audio lock for the call. */
#define DRISK_NON_AUDIO_SCOPE(lock) const NonAudioLock::Scope driskNonAudioScope (lock, DRISK_CHECKED_FUNCTION)
