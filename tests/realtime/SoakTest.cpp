#include "tests/support/BusyProcessor.h"
#include "tests/support/RealtimeAudit.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <random>

// Ten minutes of audio with a user at work: every block must stay finite and no louder than the
// voices sounding in it can make it, no voice may hold a freed entry, and once the library is
// cleared the heap must be back where it started.

namespace
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double audioSeconds = 120.0; // the sanitizers are several times slower
#else
constexpr double audioSeconds = 600.0;
#endif

/** Bytes the C library's allocator holds for the program (all arenas, mapped blocks included). */
int64_t heapBytesInUse()
{
    const auto info = mallinfo2();
    return (int64_t) info.uordblks + (int64_t) info.hblkhd;
}

/** One random thing the user does, on the test's (message) thread between blocks. */
void actAsTheUser (BusyProcessor& busy, std::mt19937& random)
{
    auto pick = [&random] (int below) { return (int) (random() % (uint32_t) below); };
    auto& p = busy.processor;
    const char* folders[] = { "Tones", "Loops", "Hits" };

    switch (pick (16))
    {
        case 0:
            p.emitterEngine.startEmitter (pick (6));
            break;
        case 1:
            p.emitterEngine.stopEmitter (pick (6));
            break;
        case 2:
            p.emitterEngine.setFolder (pick (6), folders[pick (3)]);
            break;
        case 3:
            p.looperEngine.togglePad (pick (12));
            break;
        case 4:
            p.looperEngine.nextFittingSample (pick (12));
            break;
        case 5:
            p.looperEngine.setPadFolder (pick (12), folders[pick (3)]);
            break;
        case 6:
            if (auto* event = p.sequencerEngine.getEvent (pick (juce::jmax (1, p.sequencerEngine.getNumEvents()))))
            {
                event->start.store (0.05 * pick (40));
                event->muted.store (pick (5) == 0);
            }
            break;
        case 7:
            p.sequencerEngine.setPosition (0.1 * pick (20));
            break;
        case 8:
            busy.publishScale (pick (12), pick (7), pick (3) == 0 ? (uint16_t) (0x091 << pick (3)) : 0);
            break;
        case 9:
            busy.setParameter ("globalTranspose", (float) (pick (7) - 3));
            break;
        case 10:
            busy.setParameter ("exit_stutter", (float) pick (2));
            break;
        case 11:
            busy.setParameter ("glide_type", (float) pick (7));
            break;
        case 12:
            busy.setParameter ("masterVolume", 0.2f + 0.1f * (float) pick (9));
            break;
        case 13:
            busy.setParameter ("emitter_" + juce::String (pick (6)) + "_volume", 0.1f * (float) pick (11));
            break;
        case 14:
            // A new library root now and then: everything goes, and comes back.
            if (pick (8) == 0)
            {
                p.sampleLibrary.clear();
                for (auto* folder : folders)
                    busy.loadFolder (folder);
            }
            break;
        default:
            busy.setIncomingNotes ({ 60, 62 });
            break;
    }
}
} // namespace

TEST (Soak, TenMinutesOfAudioWithAUserAtWork)
{
    BusyProcessor busy;
    busy.makeBusy();

    // The heap with every engine set up and the library empty, after one full load and clear,
    // so that whatever the first load creates for good (JUCE's string and identifier pools,
    // container capacities) is already there.
    for (int block = 0; block < 64; ++block)
        busy.renderBlock();
    busy.processor.sampleLibrary.clear();
    busy.renderBlock();
    busy.processor.sampleLibrary.collectGarbage();
    const auto startingBytes = heapBytesInUse();
    for (auto* folder : BusyProcessor::folderNames)
        busy.loadFolder (folder);
    const auto loadedBytes = heapBytesInUse();

    std::mt19937 random (1234567);
    const int numBlocks = (int) std::ceil (audioSeconds * BusyProcessor::sampleRate / BusyProcessor::blockSize);
    int badBlocks = 0, loudestVoices = 0;
    float peak = 0.0f;

    for (int block = 0; block < numBlocks; ++block)
    {
        busy.setIncomingNotes ({});
        if (random() % 12 == 0)
            actAsTheUser (busy, random);

        if (! busy.renderCheckedBlock())
            ++badBlocks;

        peak = std::max (peak, busy.output.getMagnitude (0, BusyProcessor::blockSize));
        loudestVoices = std::max (loudestVoices, busy.countActiveVoices());
    }

    EXPECT_EQ (badBlocks, 0);
    EXPECT_GT (peak, 0.05f);       // it did play
    EXPECT_GT (loudestVoices, 10); // with many voices at once

    // Clear the library: the engines let go in the next block, then everything is freed.
    busy.processor.sampleLibrary.clear();
    busy.renderBlock();
    busy.processor.sampleLibrary.collectGarbage();
    EXPECT_EQ (busy.processor.sampleLibrary.getNumRetiredEntries(), 0u);
    EXPECT_EQ (busy.countActiveVoices(), 0);

    if (RealtimeAudit::isAllocationCountingAvailable()) // the sanitizers keep their own heap
    {
        // The library alone is about 4 MB of decoded audio; what may differ after ten minutes is
        // the small change of the engines' lists, far less than one sample (100 KB and more).
        const int64_t slack = 64 * 1024;
        EXPECT_GT (loadedBytes - startingBytes, 3 * 1024 * 1024);
        EXPECT_LT (heapBytesInUse() - startingBytes, slack);
    }
}
