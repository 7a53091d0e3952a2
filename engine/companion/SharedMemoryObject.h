#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

/** A named shared-memory object, held open for reading by system calls.

    The only place in the engine that talks to the operating system's shared memory. Nothing of
    the object is mapped: another process may shrink, remove or replace it at any time, and a
    mapping read past a shrunk object's end kills the process, whereas a read here only comes
    back short. Opening never writes to an object that already existed; an object created here
    is owner-only and holds the bytes it was created with.

    Not for the audio thread: every call is a system call. One thread at a time.
*/
class SharedMemoryObject
{
public:
    SharedMemoryObject() = default;
    ~SharedMemoryObject();

    /** Opens the named object when it exists, whatever its size, otherwise creates it holding
        `size` bytes of `initialBytes`. Returns false, with nothing open, on any failure. */
    bool openOrCreate (const std::string& name, const void* initialBytes, size_t size);

    /** Opens what the name refers to now when that is another object than the open one (the
        open one was removed and another made under its name), and closes the open one.
        Never creates. Returns true when it switched. */
    bool reopenWhenReplaced (const std::string& name);

    /** Reads the object's first `size` bytes; false unless it holds them all. */
    bool readStart (void* destination, size_t size) const;

    bool isOpen() const noexcept { return descriptor >= 0; }

    /** True when openOrCreate made the object (it did not exist before). */
    bool wasCreatedHere() const noexcept { return createdHere; }

    void close() noexcept;

private:
    int descriptor = -1;
    dev_t device = 0;
    ino_t inode = 0;
    bool createdHere = false;

    bool adopt (int newDescriptor) noexcept;

    SharedMemoryObject (const SharedMemoryObject&) = delete;
    SharedMemoryObject& operator= (const SharedMemoryObject&) = delete;
};
