#pragma once

#include <atomic>

class NonAudioLock;

// Thread checks are compiled in with DRISK_THREAD_CHECKS and in debug builds. The build turns it
// on whenever it builds the tests, and the plug-in and application built beside them carry the
// checks too, idle: a check does nothing until the tests install a violation handler. A build
// without tests (-DDRISK_BUILD_TESTS=OFF) has none.
#if ! defined(DRISK_THREAD_CHECKS)
#if defined(NDEBUG)
#define DRISK_THREAD_CHECKS 0
#else
#define DRISK_THREAD_CHECKS 1
#endif
#endif

#if defined(__GNUC__)
#define DRISK_CHECKED_FUNCTION __PRETTY_FUNCTION__
#else
#define DRISK_CHECKED_FUNCTION __func__
#endif

/** The owner check of state that one thread at a time may use: an audio thread's engine.

    A call on the audio thread claims the owner for the calling thread for as long as it runs
    (`Scope`); a second thread that enters meanwhile, or that uses the owner's state (`check`)
    while another thread holds it, breaks the rule. Ownership lasts one call and not the
    object's life, because a host may hand blocks to another thread between two calls, and
    tests drive an engine from one thread at a time.

    The statics check the other side: that no thread takes the non-audio lock inside an audio
    call, and that what needs the non-audio lock runs with it held (`NonAudioLock`).

    A broken rule goes to the installed violation handler (the tests install one that fails
    the running test); without one, checks do nothing but a debug build's assertion. The
    checks themselves never lock, allocate or wait. */
class ThreadOwnerCheck
{
public:
    using ViolationHandler = void (*) (const char* where);

    /** Claims the owner for the calling thread until it goes out of scope. */
    class Scope
    {
    public:
        Scope (ThreadOwnerCheck& ownerToClaim, const char* where) noexcept;
        ~Scope();

    private:
        ThreadOwnerCheck& owner;
        bool claimed = false;
        bool counted = false; // counted in the calling thread's depth of audio calls

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;
    };

    /** Fine on the thread that holds the owner, or on any thread while nobody holds it. */
    void check (const char* where) const noexcept;

    /** Fine unless the calling thread is inside an audio call (a `Scope`). */
    static void checkNotInsideAudioCall (const char* where) noexcept;

    /** Fine only on the thread that holds `lock`. */
    static void checkHeld (const NonAudioLock& lock, const char* where) noexcept;

    /** Any thread: the handler of every check from now on; null for none. Returns the previous one. */
    static ViolationHandler setViolationHandler (ViolationHandler handler) noexcept;

private:
    static bool isActive() noexcept;
    static void reportViolation (const char* where) noexcept;

    std::atomic<void*> holder { nullptr }; // the thread inside a Scope, or null
};

#if DRISK_THREAD_CHECKS
/** At the top of a helper that relies on its caller holding the non-audio lock. */
#define DRISK_ASSERT_NON_AUDIO_LOCK_HELD(lock) ThreadOwnerCheck::checkHeld (lock, DRISK_CHECKED_FUNCTION)
/** At the top of an audio-thread entry point (a block's rendering): claims `owner` for the call. */
#define DRISK_AUDIO_THREAD_SCOPE(owner) \
    const ThreadOwnerCheck::Scope driskAudioThreadScope (owner, DRISK_CHECKED_FUNCTION)
/** At the top of an audio-thread-only operation called between or inside blocks. */
#define DRISK_ASSERT_AUDIO_THREAD(owner) (owner).check (DRISK_CHECKED_FUNCTION)
#else
#define DRISK_ASSERT_NON_AUDIO_LOCK_HELD(lock) ((void) (lock))
#define DRISK_AUDIO_THREAD_SCOPE(owner) ((void) (owner))
#define DRISK_ASSERT_AUDIO_THREAD(owner) ((void) (owner))
#endif
