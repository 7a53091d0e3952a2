#include "engine/library/LibraryConsumer.h"

#include "tests/support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using fixtures::TempDir;
using fixtures::writeAudioFile;

namespace
{
/** One block's part of the handshake: the generations it let go of are appended to `letGo`. */
void followOneBlock (SampleLibrary& library, LibraryConsumer& consumer, std::vector<uint32_t>& letGo)
{
    SampleLibrary::AudioReader reader (library);
    consumer.followGeneration (reader, [&letGo] (uint32_t generation) { letGo.push_back (generation); });
}
} // namespace

// The library frees the entries a clear retired only once every consumer has let go of them.
TEST (LibraryConsumer, LetsGoOnceAGenerationAndOnlyThenTheLibraryFreesTheOlderEntries)
{
    TempDir dir;
    writeAudioFile (dir["s.wav"], 10);
    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    std::vector<uint32_t> letGo;
    {
        LibraryConsumer consumer (&library);
        followOneBlock (library, consumer, letGo);
        followOneBlock (library, consumer, letGo);
        EXPECT_EQ (letGo, std::vector<uint32_t> { 0 }); // the first block, then not while it stays

        ASSERT_TRUE (library.loadSample (dir["s.wav"], {}, "S"));
        library.clear();
        library.collectGarbage();
        EXPECT_EQ (library.getNumRetiredEntries(), 1u); // a voice may still hold it

        followOneBlock (library, consumer, letGo);
        EXPECT_EQ (letGo, (std::vector<uint32_t> { 0, 1 }));
        library.collectGarbage();
        EXPECT_EQ (library.getNumRetiredEntries(), 0u);

        ASSERT_TRUE (library.loadSample (dir["s.wav"], {}, "S"));
        library.clear();
    }

    // A consumer that is gone holds nothing back.
    library.collectGarbage();
    EXPECT_EQ (library.getNumRetiredEntries(), 0u);
}

// Processors come and go in a host: a consumer's slot is free again once it is gone, and one
// that found no free slot still follows without holding anything.
TEST (LibraryConsumer, GivesItsSlotBackAndWorksWithoutOne)
{
    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    std::vector<std::unique_ptr<LibraryConsumer>> consumers;
    for (int i = 0; i < SampleLibrary::maxConsumers; ++i)
        consumers.push_back (std::make_unique<LibraryConsumer> (&library));

    std::vector<uint32_t> letGo;
    LibraryConsumer withoutSlot (&library);
    followOneBlock (library, withoutSlot, letGo);
    EXPECT_EQ (letGo, std::vector<uint32_t> { 0 });

    consumers.pop_back();
    const int freed = library.registerConsumer();
    EXPECT_GE (freed, 0);
    library.unregisterConsumer (freed);
}
