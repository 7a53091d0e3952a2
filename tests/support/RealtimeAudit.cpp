/*
 * Counts, per thread, the heap allocations, frees and lock acquisitions made while a
 * RealtimeAudit::Scope is open, by replacing operator new and delete and the C malloc family and
 * by interposing the pthread lock functions. Every operator new goes through std::malloc and every
 * operator delete through std::free, so each heap block is counted once, in the C replacements,
 * which then forward to the C library's own entry points. Lock functions find the real ones
 * through dlsym and count before calling them. Two thread-local values are shared by all of this:
 * a depth of open scopes that gates counting, and running totals that a Scope reads as
 * differences.
 */
#include "tests/support/RealtimeAudit.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#if ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__)
// Set only when neither sanitizer is defined, and the allocation replacements below are built
// under that same condition, so this one flag answers both availability queries.
#define DRISK_AUDIT_LOCKS 1
#include <dlfcn.h>
#include <pthread.h>
#else
#define DRISK_AUDIT_LOCKS 0
#endif

namespace
{
// Number of scopes open on this thread; each counter adds only while it is above zero, so nested
// scopes all see the counts and other threads never count.
thread_local int auditDepth = 0;
// Running totals that are never reset: a scope keeps a copy at opening and reports the difference.
thread_local RealtimeAudit::Counts threadCounts;
} // namespace

// The sanitizers replace operator new themselves: only the other builds count allocations.
#if ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__)
namespace
{
void noteAllocation() noexcept
{
    if (auditDepth > 0)
        ++threadCounts.allocations;
}

void noteDeallocation() noexcept
{
    if (auditDepth > 0)
        ++threadCounts.deallocations;
}

void* allocate (std::size_t size)
{
    // A zero-byte request becomes one byte so that new still returns a distinct non-null pointer;
    // std::malloc here is the replacement below, which does the counting.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    auto a = static_cast<std::size_t> (alignment);
    // Rounds the size up to a multiple of the alignment: for example, a size of 20 with an
    // alignment of 16 asks for 32 bytes.
    if (auto* p = std::aligned_alloc (a, ((size + a - 1) / a) * a))
        return p;
    throw std::bad_alloc();
}
} // namespace
#endif

namespace RealtimeAudit
{
Scope::Scope()
{
    // The snapshot is taken before the depth rises, so the scope's own bookkeeping is not part of
    // its counts.
    start = threadCounts;
    ++auditDepth;
}

Scope::~Scope()
{
    --auditDepth;
}

Counts Scope::counts() const
{
    // Differences since opening: 3 allocations at opening and 5 now reports 2.
    return { threadCounts.allocations - start.allocations, threadCounts.deallocations - start.deallocations,
             threadCounts.lockAcquisitions - start.lockAcquisitions };
}

bool isLockCountingAvailable()
{
    return DRISK_AUDIT_LOCKS != 0;
}

bool isAllocationCountingAvailable()
{
    return DRISK_AUDIT_LOCKS != 0; // replaced under the same condition
}
} // namespace RealtimeAudit

#if ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__)
// No counting here: allocate calls malloc, which counts, so a new is not counted twice.
void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}
// The free replacement counts the deallocation.
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
// The sized and aligned forms all forward to the plain ones, since free needs neither the size nor
// the alignment.
void operator delete (void* p, std::size_t) noexcept
{
    operator delete (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    operator delete[] (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    operator delete (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    operator delete[] (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    operator delete (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    operator delete[] (p);
}

// The C allocation functions too (operator new above and JUCE's HeapBlock, Array and MidiBuffer
// all end up here): count, then call the C library's own entry points.
extern "C"
{
    // The C library's own entry points: the replacements call these directly, so forwarding never
    // re-enters the replacements themselves.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    // A null block counts only an allocation, a zero size on a live block only a deallocation, and
    // any other call both.
    void* realloc (void* p, std::size_t size)
    {
        // Any realloc may move the block: both an allocation and a deallocation.
        if (p != nullptr)
            noteDeallocation();
        if (size != 0 || p == nullptr)
            noteAllocation();
        return __libc_realloc (p, size);
    }

    void free (void* p)
    {
        if (p != nullptr)
            noteDeallocation();
        __libc_free (p);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    // Forwarded to the same memalign entry point as memalign itself.
    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        // Alignments below a pointer's size or not a power of two are refused before counting: 24
        // fails because 24 & 23 is 16.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        noteAllocation();
        auto* p = __libc_memalign (alignment, size);
        // A null result for a zero size is a success; on failure the result pointer is left
        // untouched.
        if (p == nullptr && size != 0)
            return ENOMEM;
        *result = p;
        return 0;
    }
}
#endif

#if DRISK_AUDIT_LOCKS
// The pthread lock functions, interposed: count, then call the C library's own.
namespace
{
template <typename Function>
Function realFunction (const char* name)
{
    // RTLD_NEXT finds the next definition after this binary's, that is, the C library's.
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

void noteLock() noexcept
{
    if (auditDepth > 0)
        ++threadCounts.lockAcquisitions;
}
} // namespace

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* m)
    {
        // The function-local static looks up the real function once, on the first call.
        static auto real = realFunction<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
        noteLock();
        return real (m);
    }

    int pthread_mutex_trylock (pthread_mutex_t* m)
    {
        static auto real = realFunction<int (*) (pthread_mutex_t*)> ("pthread_mutex_trylock");
        // Counted before the real call, so a trylock that fails still counts as an acquisition
        // attempt.
        noteLock();
        return real (m);
    }

    int pthread_mutex_timedlock (pthread_mutex_t* m, const struct timespec* t)
    {
        static auto real = realFunction<int (*) (pthread_mutex_t*, const struct timespec*)> ("pthread_mutex_timedlock");
        noteLock();
        return real (m, t);
    }

    int pthread_spin_lock (pthread_spinlock_t* l)
    {
        static auto real = realFunction<int (*) (pthread_spinlock_t*)> ("pthread_spin_lock");
        noteLock();
        return real (l);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* l)
    {
        // Read locks and write locks add to the same counter.
        static auto real = realFunction<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
        noteLock();
        return real (l);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* l)
    {
        static auto real = realFunction<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
        noteLock();
        return real (l);
    }
}
#endif
