#include "engine/companion/SharedMemoryObject.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
int openForReading (const std::string& name) noexcept
{
    // Read-only: we never write an object someone else made.
    return ::shm_open (name.c_str(), O_RDONLY, 0);
}
} // namespace

SharedMemoryObject::~SharedMemoryObject()
{
    close();
}

bool SharedMemoryObject::adopt (int newDescriptor) noexcept
{
    struct stat info = {};
    if (::fstat (newDescriptor, &info) != 0)
    {
        ::close (newDescriptor);
        return false;
    }

    close();
    descriptor = newDescriptor;
    device = info.st_dev;
    inode = info.st_ino;
    return true;
}

bool SharedMemoryObject::openOrCreate (const std::string& name, const void* initialBytes, size_t size)
{
    if (isOpen() || size == 0)
        return false;

    const int existing = openForReading (name);
    if (existing >= 0)
        return adopt (existing);
    if (errno != ENOENT)
        return false;

    // Owner-only, and exclusive so that we never initialise an object someone else made.
    const int created = ::shm_open (name.c_str(), O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (created < 0)
    {
        // Another process created it between our two calls: take theirs as it stands.
        const int theirs = errno == EEXIST ? openForReading (name) : -1;
        return theirs >= 0 && adopt (theirs);
    }

    // The umask may only have narrowed the mode; make it exactly owner read-write.
    ::fchmod (created, S_IRUSR | S_IWUSR);

    // The write sizes the object, so nobody sees its size without its bytes.
    const bool written = ::pwrite (created, initialBytes, size, 0) == (ssize_t) size;
    if (! written)
        ::close (created);
    if (! written || ! adopt (created))
    {
        // Leave no unusable object behind for the next program that looks for it.
        ::shm_unlink (name.c_str());
        return false;
    }

    createdHere = true;
    return true;
}

bool SharedMemoryObject::reopenWhenReplaced (const std::string& name)
{
    const int current = openForReading (name);
    if (current < 0)
        return false; // removed, and nothing made in its place yet: keep what we have

    struct stat info = {};
    const bool same = ::fstat (current, &info) == 0 && isOpen() && info.st_dev == device && info.st_ino == inode;
    if (same)
    {
        ::close (current);
        return false;
    }
    if (! adopt (current))
        return false;
    createdHere = false;
    return true;
}

bool SharedMemoryObject::readStart (void* destination, size_t size) const
{
    if (! isOpen())
        return false;

    // pread on a shrunk object returns what is left, never a fault.
    ssize_t result;
    do
        result = ::pread (descriptor, destination, size, 0);
    while (result < 0 && errno == EINTR);
    return result == (ssize_t) size;
}

void SharedMemoryObject::close() noexcept
{
    if (descriptor >= 0)
        ::close (descriptor);
    descriptor = -1;
    device = 0;
    inode = 0;
}
