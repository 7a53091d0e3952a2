#pragma once

#include <cstddef>
#include <string>

/** A named shared-memory object of a fixed size, mapped read-write into this process.

    The only place in the engine that talks to the operating system's shared memory. Opening
    never writes to an object that already existed; an object created here is owner-only and
    zero-filled, and the caller initialises it.
*/
class SharedMemoryRegion
{
public:
    SharedMemoryRegion() = default;
    ~SharedMemoryRegion();

    /** Maps the named object when it exists, otherwise creates it with `size` bytes.

        An existing object smaller than `size` is refused rather than read past its end. Returns
        false, with nothing mapped, on any failure. Any thread; call once per region.
    */
    bool openOrCreate (const std::string& name, size_t size);

    /** The mapped bytes, or nullptr. */
    void* getAddress() const noexcept { return address; }

    /** True when openOrCreate made the object (it did not exist before). */
    bool wasCreatedHere() const noexcept { return createdHere; }

    /** Unmaps the view, when there is one. The caller makes sure nobody reads it any more. */
    void close() noexcept;

private:
    void* address = nullptr;
    size_t mappedSize = 0;
    bool createdHere = false;

    SharedMemoryRegion (const SharedMemoryRegion&) = delete;
    SharedMemoryRegion& operator= (const SharedMemoryRegion&) = delete;
};
