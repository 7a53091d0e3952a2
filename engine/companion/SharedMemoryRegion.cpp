#include "engine/companion/SharedMemoryRegion.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
enum class OpenResult
{
    mapped,
    missing,
    failed
};

void* mapReadWrite (int fd, size_t size) noexcept
{
    void* mapped = ::mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return mapped == MAP_FAILED ? nullptr : mapped;
}

OpenResult openExisting (const std::string& name, size_t size, void*& address) noexcept
{
    const int fd = ::shm_open (name.c_str(), O_RDWR, 0);
    if (fd < 0)
        return errno == ENOENT ? OpenResult::missing : OpenResult::failed;

    // A shorter object (someone else's, or one whose creator has not sized it yet) would fault
    // when read past its end.
    struct stat info {};
    if (::fstat (fd, &info) != 0 || info.st_size < (off_t) size)
    {
        ::close (fd);
        return OpenResult::failed;
    }

    address = mapReadWrite (fd, size);
    ::close (fd); // the mapping keeps the object alive
    return address != nullptr ? OpenResult::mapped : OpenResult::failed;
}
} // namespace

SharedMemoryRegion::~SharedMemoryRegion()
{
    close();
}

bool SharedMemoryRegion::openOrCreate (const std::string& name, size_t size)
{
    if (address != nullptr || size == 0)
        return false;

    switch (openExisting (name, size, address))
    {
        case OpenResult::mapped:
            mappedSize = size;
            return true;
        case OpenResult::failed:
            return false;
        case OpenResult::missing:
            break;
    }

    // Owner-only, and exclusive so that we never initialise an object someone else made.
    const int fd = ::shm_open (name.c_str(), O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (fd < 0)
    {
        // Another process created it between our two calls: take theirs as it stands.
        if (errno == EEXIST && openExisting (name, size, address) == OpenResult::mapped)
        {
            mappedSize = size;
            return true;
        }
        return false;
    }

    // The umask may only have narrowed the mode; make it exactly owner read-write.
    ::fchmod (fd, S_IRUSR | S_IWUSR);

    void* mapped = ::ftruncate (fd, (off_t) size) == 0 ? mapReadWrite (fd, size) : nullptr;
    ::close (fd);

    if (mapped == nullptr)
    {
        // Leave no unusable (empty) object behind for the next program that looks for it.
        ::shm_unlink (name.c_str());
        return false;
    }

    address = mapped;
    mappedSize = size;
    createdHere = true;
    return true;
}

void SharedMemoryRegion::close() noexcept
{
    if (address != nullptr)
        ::munmap (address, mappedSize);
    address = nullptr;
    mappedSize = 0;
}
