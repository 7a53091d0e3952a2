#include "tests/support/BackgroundAudioThread.h"
#include "tests/support/BusyProcessor.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

// Three threads at once, as in a host: the audio thread renders blocks back to back, the
// message thread does whatever the editor and the host can do, and the companion publishes
// scales. Built with ThreadSanitizer this proves the hand-over free of data races; in every
// build it checks that no voice ever plays a freed library entry and that the output stays
// finite and no louder than its voices.

namespace
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int messageOperations = 1000;
#else
constexpr int messageOperations = 4000;
#endif

/** One random thing the editor, the host or the state loader does on the message thread. */
void doSomethingOnTheMessageThread (BusyProcessor& busy, std::mt19937& random, juce::MemoryBlock& savedState)
{
    auto pick = [&random] (int below) { return (int) (random() % (uint32_t) below); };
    auto& p = busy.processor;
    const juce::String folders[] = { "Tones", "Loops", "Hits", "Missing" };

    switch (pick (24))
    {
        case 0:
            p.emitterEngine.startEmitter (pick (8));
            break;
        case 1:
            if (pick (2) == 0)
                p.emitterEngine.stopEmitter (pick (8));
            break; // stops half as often as starts
        case 2:
            p.emitterEngine.setFolder (pick (8), folders[pick (4)]);
            break;
        case 3:
            p.looperEngine.startPad (pick (12));
            break;
        case 4:
            if (pick (2) == 0)
                p.looperEngine.stopPad (pick (12));
            break;
        case 5:
            p.looperEngine.setPadFolder (pick (12), folders[pick (4)]);
            break;
        case 6:
            p.looperEngine.randomNextSample (pick (12));
            break;
        case 7:
            // A new library root: everything goes, then some folders come back. Rarer than the
            // rest, so that most blocks have something to play.
            if (pick (4) != 0)
                break;
            p.sampleLibrary.clear();
            for (auto& folder : folders)
                if (pick (3) != 0)
                    busy.loadFolder (folder);
            break;
        case 8:
            busy.loadFolder (folders[pick (3)]);
            break;
        case 9:
            p.sampleLibrary.collectGarbage();
            break;
        case 10:
        {
            const char* names[] = { "tone3", "hit2", "loop5", "nothing" };
            if (p.sequencerEngine.getNumEvents() < 100)
                p.sequencerEngine.addEvent (names[pick (4)]);
            break;
        }
        case 11:
            if (auto* event = p.sequencerEngine.getEvent (pick (juce::jmax (1, p.sequencerEngine.getNumEvents()))))
            {
                event->start.store (0.01 * pick (200));
                event->length.store (0.01 * pick (100));
                event->volume.store (0.1f * (float) pick (11));
                event->muted.store (pick (4) == 0);
                event->midiNote.store (pick (128));
                event->midiChannel.store (1 + pick (16));
            }
            break;
        case 12:
        {
            const int n = juce::jmax (1, p.sequencerEngine.getNumEvents());
            p.sequencerEngine.moveEvent (pick (n), pick (n));
            break;
        }
        case 13:
            p.sequencerEngine.removeEvent (pick (juce::jmax (1, p.sequencerEngine.getNumEvents())));
            break;
        case 14:
            if (pick (10) == 0)
                p.sequencerEngine.clearEvents();
            break;
        case 15:
            p.sequencerEngine.setPosition (0.1 * pick (25));
            break;
        case 16:
            pick (4) != 0 ? p.sequencerEngine.play() : p.sequencerEngine.stop();
            break;
        case 17:
        {
            const char* ids[] = { "masterVolume",
                                  "globalTranspose",
                                  "exit_stutter",
                                  "exit_filter",
                                  "exit_doppler",
                                  "exit_duration",
                                  "fade_in",
                                  "glide_type",
                                  "looper_glide",
                                  "looper_masterVolume",
                                  "seq_volume",
                                  "seq_portamento",
                                  "gracefulStop",
                                  "emitter_rhythmKnob",
                                  "emitter_3_volume",
                                  "emitter_1_mode",
                                  "emitter_2_rhythm",
                                  "emitter_0_glide",
                                  "emitter_4_midiNote",
                                  "looper_pad5_volume",
                                  "looper_pad6_noteSource",
                                  "seq_midiOutput" };
            if (auto* parameter = p.parameters.getParameter (ids[pick ((int) std::size (ids))]))
                parameter->setValueNotifyingHost ((float) pick (101) / 100.0f);
            break;
        }
        case 18:
            p.getStateInformation (savedState);
            break;
        case 19:
            if (savedState.getSize() > 0)
                p.setStateInformation (savedState.getData(), (int) savedState.getSize());
            break;
        case 20:
            p.sequencerEngine.setLoopLength (1.0 + 0.1 * pick (30));
            break;
        case 21:
            p.emitterEngine.setNoteSource (pick (8), pick (2));
            break;
        case 22:
        {
            // What the editor's timers read.
            p.dispatchPendingNotifications();
            const auto mirror = p.getScaleMirror();
            juce::ignoreUnused (mirror);
            for (int pad = 0; pad < LooperEngine::numPads; ++pad)
                juce::ignoreUnused (p.looperEngine.isPadPlaying (pad), p.looperEngine.getPadCurrentIndex (pad),
                                    p.looperEngine.getPadSampleNames (pad), p.looperEngine.getPadPlayPosition (pad));
            const auto& voices = p.emitterEngine.getVoiceDisplays();
            for (int v = 0; v < voices.getNumVoices(); v += 7)
                juce::ignoreUnused (voices.getDisplay (v));
            juce::ignoreUnused (p.sequencerEngine.getPosition(), p.sequencerEngine.getLoopCount(),
                                p.sequencerEngine.getActiveNoteSet());
            break;
        }
        default:
            p.looperEngine.togglePad (pick (12));
            break;
    }
}
} // namespace

TEST (ConcurrencyStress, AudioMessageAndCompanionThreadsAtOnce)
{
    BusyProcessor busy;
    busy.makeBusy();
    for (int block = 0; block < 16; ++block)
        busy.renderBlock();

    std::atomic<int> badBlocks { 0 };
    constexpr int blocksPerOperation = 4, blocksAhead = 16;
    int64_t soundingVoices = 0; // summed over blocks; audio thread until stopped

    // A few blocks per operation, so that a slow one (decoding a folder) does not leave
    // thousands of blocks to a half-loaded library.
    BackgroundAudioThread audio (
        [&] (int block) {
            busy.setIncomingNotes (block % 8 == 0 ? std::initializer_list<int> { 60, 62 }
                                                  : std::initializer_list<int> {});
            if (! busy.renderCheckedBlock())
                badBlocks.fetch_add (1);
            soundingVoices += busy.countActiveVoices();
        },
        blocksAhead);

    int lastRoot = 0, lastType = 0; // companion thread until joined
    uint16_t lastMask = 0;
    std::thread companion ([&] {
        std::mt19937 random (7);
        while (audio.isRunning())
        {
            lastRoot = (int) (random() % 12);
            lastType = (int) (random() % 7);
            lastMask = random() % 3 == 0 ? (uint16_t) (random() & 0xfff) : 0;
            busy.publishScale (lastRoot, lastType, lastMask);
            audio.waitForBlocks (40);
        }
    });

    std::mt19937 random (20240611);
    juce::MemoryBlock savedState;
    for (int i = 1; i <= messageOperations; ++i)
    {
        audio.renderNoMoreThan (blocksPerOperation * i + blocksAhead);
        doSomethingOnTheMessageThread (busy, random, savedState);
        audio.waitUntilRendered (blocksPerOperation * i);
    }
    // The last commands are drained.
    audio.renderNoMoreThan (blocksPerOperation * (messageOperations + 2) + blocksAhead);
    audio.waitUntilRendered (blocksPerOperation * (messageOperations + 2));

    audio.stop();
    companion.join();

    EXPECT_EQ (badBlocks.load(), 0);

    // The companion's last publication reaches the processor with the next block, as one set.
    busy.renderBlock();
    const auto mirror = busy.processor.getScaleMirror();
    EXPECT_EQ (mirror.rootPitchClass, lastRoot);
    EXPECT_EQ (mirror.scaleType, lastType);
    EXPECT_EQ (mirror.chordMask, lastMask);
    // The blocks had voices to play while all this went on.
    EXPECT_GT ((double) soundingVoices / audio.getBlocksRendered(), 4.0);

    // Once the audio thread has caught up with a last clear, nothing of the library is left.
    busy.processor.sampleLibrary.clear();
    busy.renderBlock();
    busy.processor.sampleLibrary.collectGarbage();
    EXPECT_EQ (busy.processor.sampleLibrary.getNumRetiredEntries(), 0u);
    EXPECT_EQ (busy.countActiveVoices(), 0);
}
