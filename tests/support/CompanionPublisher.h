#pragma once

#include "engine/companion/SharedScaleState.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

/** A shared-object name of its own for one test, removed again when the test ends. */
class UniqueSharedObjectName
{
public:
    UniqueSharedObjectName()
    {
        static std::atomic<int> serial { 0 };
        name = "/QuenvaleSharedState-test-" + std::to_string ((long) ::getpid()) + "-" + std::to_string (++serial);
        ::shm_unlink (name.c_str());
    }

    ~UniqueSharedObjectName() { ::shm_unlink (name.c_str()); }

    bool exists() const
    {
        const int fd = ::shm_open (name.c_str(), O_RDONLY, 0);
        if (fd < 0)
            return false;
        ::close (fd);
        return true;
    }

    /** Size and permission bits of the object, or false when it does not exist. */
    bool getSizeAndMode (off_t& size, mode_t& mode) const
    {
        const int fd = ::shm_open (name.c_str(), O_RDONLY, 0);
        if (fd < 0)
            return false;
        struct stat info = {};
        const bool ok = ::fstat (fd, &info) == 0;
        ::close (fd);
        size = info.st_size;
        mode = info.st_mode & 0777;
        return ok;
    }

    std::string name;
};

/** Writes the shared record the way the companion does: the fields first, then a new counter.
    Every access is atomic, as the record is shared with whatever reads it meanwhile. */
class CompanionPublisher
{
public:
    /** Maps the named object, creating it (zero-filled, `size` bytes) when it does not exist. */
    explicit CompanionPublisher (const std::string& objectName, size_t size = sizeof (SharedScaleState))
    {
        const int fd = ::shm_open (objectName.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0)
            return;
        struct stat info = {};
        if (::fstat (fd, &info) == 0 && info.st_size == 0)
            (void) ::ftruncate (fd, (off_t) size);
        mappedSize = size;
        void* mapped = ::mmap (nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close (fd);
        if (mapped != MAP_FAILED)
            bytes = static_cast<uint8_t*> (mapped);
    }

    ~CompanionPublisher()
    {
        if (bytes != nullptr)
            ::munmap (bytes, mappedSize);
    }

    bool isMapped() const { return bytes != nullptr; }

    /** One publication: root, type, chord root, mask and name (at most 32 bytes, copied as
        given; a shorter one is ended by a NUL), then the counter moves on. */
    void publish (int32_t root, int32_t type, int32_t chordRoot, uint16_t mask, const std::string& name = {})
    {
        store (offsetof (SharedScaleState, scaleRoot), root);
        store (offsetof (SharedScaleState, scaleType), type);
        store (offsetof (SharedScaleState, chordRoot), chordRoot);
        store (offsetof (SharedScaleState, chordMask), mask);
        for (size_t i = 0; i < (size_t) SharedScaleState::chordNameBytes; ++i)
            store (offsetof (SharedScaleState, chordName) + i, (uint8_t) (i < name.size() ? name[i] : 0));
        moveCounter();
    }

    /** Overwrites `count` bytes from `offset` as they stand (no counter move). */
    void writeRaw (size_t offset, const void* source, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            store (offset + i, static_cast<const uint8_t*> (source)[i]);
    }

    void moveCounter() { __atomic_add_fetch (counterAddress(), 1, __ATOMIC_RELEASE); }

    uint64_t getCounter() const { return __atomic_load_n (counterAddress(), __ATOMIC_ACQUIRE); }

    /** A copy of the record's bytes. */
    SharedScaleState read() const
    {
        uint8_t copy[sizeof (SharedScaleState)];
        for (size_t i = 0; i < sizeof (copy); ++i)
            copy[i] = __atomic_load_n (bytes + i, __ATOMIC_RELAXED);
        SharedScaleState record;
        std::memcpy (&record, copy, sizeof (record));
        return record;
    }

private:
    uint8_t* bytes = nullptr;
    size_t mappedSize = 0;

    uint64_t* counterAddress() const { return reinterpret_cast<uint64_t*> (bytes); }

    template <typename Value>
    void store (size_t offset, Value value)
    {
        __atomic_store_n (reinterpret_cast<Value*> (bytes + offset), value, __ATOMIC_RELAXED);
    }
};
