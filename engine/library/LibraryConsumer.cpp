/*
 * Ties a library slot to the consumer's lifetime and records each acknowledged generation in the
 * library, if any.
 */
#include "engine/library/LibraryConsumer.h"

LibraryConsumer::LibraryConsumer (SampleLibrary* libraryToFollow)
    : library (libraryToFollow),
      slot (library != nullptr ? library->registerConsumer() : -1)
{}

LibraryConsumer::~LibraryConsumer()
{
    if (library != nullptr && slot >= 0)
        library->unregisterConsumer (slot);
}

void LibraryConsumer::acknowledge (uint32_t generation) noexcept
{
    if (library != nullptr)
        library->acknowledgeGeneration (slot, generation);
    // Kept even without a library, so later blocks skip.
    followedGeneration = generation;
    hasFollowed = true;
}
