/*
 * Each block is taken from an anonymous private mapping on Linux, macOS and BSD, or from nothrow
 * operator new elsewhere. It goes back through the matching call with the same byte count, so
 * freed pages return to the system at once.
 */
#include "engine/library/DecodedBlocks.h"

#include <new>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
#include <sys/mman.h>
#endif

namespace
{
void* takePages (size_t bytes)
{
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    void* pages = ::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap signals failure with MAP_FAILED rather than null, so the two are mapped to one failure
    // value here.
    return pages == MAP_FAILED ? nullptr : pages;
#else
    return ::operator new (bytes, std::nothrow);
#endif
}

void givePagesBack (void* pages, size_t bytes) noexcept
{
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    ::munmap (pages, bytes);
#else
    juce::ignoreUnused (bytes);
    ::operator delete (pages);
#endif
}
} // namespace

DecodedBlocks::~DecodedBlocks()
{
    for (int i = 0; i < getNumBlocks(); ++i)
        freeBlock (i);
}

float* DecodedBlocks::addBlock()
{
    // The vector grows before the pages are taken, so a throwing reserve cannot leave a mapped
    // block with no owner.
    blocks.reserve (blocks.size() + 1);
    auto* block = static_cast<float*> (takePages ((size_t) getBytesPerBlock()));
    if (block != nullptr)
        blocks.push_back (block);
    return block;
}

void DecodedBlocks::freeBlock (int index) noexcept
{
    // Because the slot is nulled, a block freed early is skipped by the destructor and never
    // unmapped twice.
    if (auto*& block = blocks[(size_t) index]; block != nullptr)
    {
        // munmap needs the length the block was mapped with, which is the same getBytesPerBlock.
        givePagesBack (block, (size_t) getBytesPerBlock());
        block = nullptr;
    }
}
