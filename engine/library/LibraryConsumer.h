#pragma once

#include "engine/library/SampleLibrary.h"

#include <cstdint>

/**
    An engine's hold on library entries from block to block: its consumer slot in the library
    and the generation it has let go of everything older than (docs/threading.md, "Sample
    entries: generations").

    Built and destroyed on the message thread while no block of its engine runs; followGeneration
    is for the audio thread.
*/
class LibraryConsumer
{
public:
    /** Registers with the library; a null library, or one without a free slot, holds none. */
    explicit LibraryConsumer (SampleLibrary* libraryToFollow);
    ~LibraryConsumer();

    /** Audio thread, once a block with the block's reader, before anything keeps an entry of
        it: when the library's generation has moved since the last call (and at the first),
        runs `letGoOfOlderEntries (generation)`, which must reset every voice whose entry belongs
        to an older generation, then acknowledges that generation so that the library may free
        the older entries. */
    template <typename LetGoOfOlderEntries>
    void followGeneration (const SampleLibrary::AudioReader& reader, LetGoOfOlderEntries&& letGoOfOlderEntries) noexcept
    {
        const auto generation = reader.generation();
        if (hasFollowed && generation == followedGeneration)
            return;

        letGoOfOlderEntries (generation);
        acknowledge (generation);
    }

private:
    void acknowledge (uint32_t generation) noexcept;

    SampleLibrary* const library;
    const int slot;
    // Audio thread.
    uint32_t followedGeneration = 0;
    bool hasFollowed = false;

    JUCE_DECLARE_NON_COPYABLE (LibraryConsumer)
};
