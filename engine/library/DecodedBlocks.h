#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Interleaved frames of a file whose length is not known until it is decoded, in blocks of a
    fixed size whose memory goes back to the system the moment each block is freed.

    A decoded file is copied from its blocks into an exact buffer block by block, each block freed
    as soon as it is copied: the buffer's pages are taken as they are first written, so the copy
    never holds the file twice. Blocks come straight from the system's page mapping (where there
    is one) for that reason: a general allocator may keep freed memory for itself. One thread.
*/
class DecodedBlocks
{
public:
    DecodedBlocks (int numChannels, int framesPerBlock) noexcept : channels (numChannels), blockFrames (framesPerBlock)
    {}
    ~DecodedBlocks();

    /** A new block's room for `getFramesPerBlock()` interleaved frames; nullptr when the system
        has no memory for it. */
    float* addBlock();
    int getNumBlocks() const noexcept { return (int) blocks.size(); }
    const float* getBlock (int index) const noexcept { return blocks[(size_t) index]; }
    /** Gives the block's memory back; its pointer is null from then on. */
    void freeBlock (int index) noexcept;

    int getFramesPerBlock() const noexcept { return blockFrames; }
    juce::int64 getBytesPerBlock() const noexcept
    {
        return (juce::int64) blockFrames * channels * (juce::int64) sizeof (float);
    }

private:
    int channels;
    int blockFrames;
    std::vector<float*> blocks;

    JUCE_DECLARE_NON_COPYABLE (DecodedBlocks)
};
