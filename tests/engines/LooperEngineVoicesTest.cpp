/*
 * Tests the looper engine's pad voices through its public calls and a test-access helper. Each
 * test fills a sample folder, starts pads through the fixture, renders blocks, and then inspects
 * output buffers and voice states. Most commands only take effect in the next rendered block, so
 * most checks follow a render. Stop behaviour is parameterised over the graceful-stop and filter
 * switches. The last two tests count allocations and locks inside render, and run pad commands
 * against a background audio thread.
 */
#include "tests/support/LooperEngineFixture.h"

// The pads' voices: how they stop and leave, what reaches them, and that a block neither allocates
// nor locks while the message thread works beside it.

//==============================================================================
struct StopCase
{
    // Used by the instantiation's name generator as the test-name suffix, so it must be a valid
    // gtest name.
    const char* name;
    bool graceful;
    bool filterOn;
    // State the pad's current voice is expected to be in after the block that carries the stop.
    VoiceState leavingState;
};

class LooperStopTest : public LooperEngineTest, public ::testing::WithParamInterface<StopCase>
{};

TEST_P (LooperStopTest, StopFadesOrExitsTheCurrentVoice)
{
    folders.add (library, "stop", { third ("a", 0.5f, 48000) });
    engine->setFadeIn (0.01f); // 480 samples
    engine->setGracefulStop (GetParam().graceful);
    engine->setExitEffects ({ false, GetParam().filterOn, false });
    // The exit lasts as long as the fade-in, so the exiting and releasing cases are measured over
    // a comparable span.
    engine->setExitDuration (0.01f);
    startOnFolder (0, "stop");
    // Four blocks let the fade-in finish, so the stop block starts from a settled level rather
    // than a rising one.
    renderBlocks (4);

    engine->stopPad (0);
    const auto out = renderBlock();
    EXPECT_FALSE (engine->isPadPlaying (0));
    // Only a graceful stop with an exit effect switched on enters Exiting. A graceful stop with
    // every effect off, and every non-graceful stop, falls back to Releasing.
    EXPECT_EQ (current (0).getState(), GetParam().leavingState);

    // The level falls over the 480 samples instead of stopping at once.
    EXPECT_GT (std::abs (out.getSample (0, 0)), 0.3f);
    EXPECT_LT (std::abs (out.getSample (0, blockSize - 1)), std::abs (out.getSample (0, 0)));
    // A nonzero last sample shows the fade spans past this block instead of cutting to silence
    // inside it.
    EXPECT_GT (std::abs (out.getSample (0, blockSize - 1)), 0.0f);

    // Two more blocks outlast the fade, so the voice must be inactive and the following block
    // silent.
    renderBlocks (2);
    EXPECT_FALSE (current (0).isActive());
    EXPECT_EQ (renderBlock().getMagnitude (0, blockSize), 0.0f);
}

// The generator turns each case name into the test name, e.g.
// GracefulOrNot/LooperStopTest.StopFadesOrExitsTheCurrentVoice/gracefulExit.
INSTANTIATE_TEST_SUITE_P (GracefulOrNot, LooperStopTest,
                          ::testing::Values (StopCase { "release", false, false, VoiceState::Releasing },
                                             StopCase { "releaseIgnoresEffects", false, true, VoiceState::Releasing },
                                             StopCase { "gracefulWithoutEffects", true, false, VoiceState::Releasing },
                                             StopCase { "gracefulExit", true, true, VoiceState::Exiting }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (LooperEngineTest, TogglePadStartsAndStops)
{
    folders.add (library, "tog", { third ("a", 0.5f, 48000) });
    engine->setPadFolder (0, "tog");
    // Playing state is checked only after a render, because the toggle is carried out by the
    // block.
    engine->togglePad (0);
    renderBlock();
    EXPECT_TRUE (engine->isPadPlaying (0));
    engine->togglePad (0);
    renderBlock();
    EXPECT_FALSE (engine->isPadPlaying (0));
}

TEST_F (LooperEngineTest, ExitSwitchesReachTheBlockAsOneSetInQueueOrder)
{
    folders.add (library, "exit", { third ("a", 0.5f, 48000), third ("b", 0.5f, 48000) });
    startOnFolder (0, "exit");
    startOnFolder (1, "exit");

    // A stop takes the switches queued before it, whatever is set after it in the same block.
    engine->setExitEffects ({ true, true, true });
    engine->stopPad (0);
    // Empty braces give a set with every switch off, which pad 1's stop must pick up.
    engine->setExitEffects ({});
    engine->stopPad (1);
    EXPECT_FALSE (engine->getExitEffects().anyOn()) << "the message thread reads back its last set at once";

    renderBlock();
    EXPECT_EQ (current (0).getState(), VoiceState::Exiting);
    // The test-access helper reads the exit switches the voice captured when it started leaving.
    const auto& leaving = SampleVoiceTestAccess::exitEffects (current (0));
    EXPECT_TRUE (leaving.stutter && leaving.filter && leaving.doppler);
    EXPECT_EQ (current (1).getState(), VoiceState::Releasing) << "all switches off: a plain release";
}

//==============================================================================
TEST_F (LooperEngineTest, PrepareAfterSwitchesReachesAllThreeVoicesOfEveryPad)
{
    folders.add (library, "rot", { third ("a", 0.5f, 48000), third ("b", 0.5f, 48000), third ("c", 0.5f, 48000) });
    startOnFolder (0, "rot");
    // Several switches move pad 0 between its voice slots before the prepare, so the new rate must
    // also reach voices that are not current.
    for (int i = 0; i < 4; ++i)
    {
        engine->nextFittingSample (0);
        renderBlock();
    }

    // Doubles the output rate; the loop below checks every voice in the engine, not only pad 0's.
    engine->prepare (2.0 * rate, blockSize);
    for (int i = 0; i < LooperEngine::numVoices; ++i)
        EXPECT_EQ (SampleVoiceTestAccess::sampleRate (engine->getVoice (i)), 2.0 * rate) << "voice " << i;

    // At twice the output rate a 48 kHz sample plays at half the speed per output sample.
    engine->nextFittingSample (0);
    renderBlock();
    const float before = engine->getPadPlayPosition (0);
    renderBlock();
    const float advance = engine->getPadPlayPosition (0) - before;
    // The advance is expected to be half of blockSize/48000 per block. For example, a 512-sample
    // block gives 0.5 * 512 / 48000 ≈ 0.00533.
    EXPECT_NEAR (advance, 0.5f * blockSize / 48000.0f, 1.0e-4f);
}

TEST_F (LooperEngineTest, GlideTypeReachesOnlyCurrentVoicesAndFadeInReachesAll)
{
    folders.add (library, "gt", { third ("a", 0.5f, 48000), third ("b", 0.5f, 48000) });
    startOnFolder (0, "gt");

    engine->setGlideType (5);
    engine->setFadeIn (0.02f);
    // The glide type and fade-in reach the voices through this block.
    renderBlock();

    for (int p = 0; p < LooperEngine::numPads; ++p)
    {
        EXPECT_EQ (SampleVoiceTestAccess::glideType (current (p)), 5);
        // The fading and spare slots keep 0 on every pad, including pads that never started, so
        // the glide type goes only to current voices.
        EXPECT_EQ (SampleVoiceTestAccess::glideType (fading (p)), 0);
        EXPECT_EQ (SampleVoiceTestAccess::glideType (voice (p, LooperEngine::VoiceSlot::spare)), 0);
    }
    for (int i = 0; i < LooperEngine::numVoices; ++i)
        EXPECT_FLOAT_EQ (SampleVoiceTestAccess::fadeInTime (engine->getVoice (i)), 0.02f);

    // The voice that becomes current by a switch keeps its own curve.
    engine->nextFittingSample (0);
    renderBlock();
    EXPECT_EQ (SampleVoiceTestAccess::glideType (current (0)), 0);
    EXPECT_EQ (SampleVoiceTestAccess::glideType (fading (0)), 5);
    // The engine still reports 5 although its current voice holds 0, so the setting is kept by the
    // engine rather than read back from a voice.
    EXPECT_EQ (engine->getGlideType(), 5);
}

//==============================================================================
TEST_F (LooperEngineTest, SilenceAllVoicesKeepsThePadsPlaying)
{
    folders.add (library, "sil", { third ("a", 0.5f, 48000) });
    startOnFolder (0, "sil");

    // Takes effect without a render and does not change the pads' playing state.
    engine->silenceAllVoices();
    for (int i = 0; i < LooperEngine::numVoices; ++i)
        EXPECT_FALSE (engine->getVoice (i).isActive());
    EXPECT_TRUE (engine->isPadPlaying (0));
    EXPECT_EQ (renderBlock().getMagnitude (0, blockSize), 0.0f);

    // startPad on a pad that is still playing gives it a sounding current voice again.
    engine->startPad (0);
    renderBlock();
    EXPECT_TRUE (current (0).isActive());
}

TEST_F (LooperEngineTest, LibraryClearResetsThePadVoices)
{
    folders.add (library, "clr", { third ("a", 0.5f, 48000), third ("b", 0.5f, 48000) });
    startOnFolder (0, "clr");
    engine->nextFittingSample (0); // a fading voice as well
    renderBlock();
    ASSERT_TRUE (fading (0).isActive());

    library.clear();
    // The block after the clear drops every voice's sample pointer, including the fading voice's.
    const auto out = renderBlock();

    for (int i = 0; i < LooperEngine::numVoices; ++i)
        EXPECT_EQ (engine->getVoice (i).getSample(), nullptr);
    EXPECT_EQ (out.getMagnitude (0, blockSize), 0.0f);
    EXPECT_TRUE (engine->isPadPlaying (0));
    // The pad stays playing, but its position restarts at zero.
    EXPECT_EQ (engine->getPadPlayPosition (0), 0.0f);

    // Collecting garbage after that block is expected to leave no retired entries, since no voice
    // still holds a sample.
    library.collectGarbage();
    EXPECT_EQ (library.getNumRetiredEntries(), 0u);
}

TEST_F (LooperEngineTest, BadPadIndicesAreIgnored)
{
    // -1 and numPads each lie just outside the valid range 0 .. numPads - 1.
    for (int pad : { -1, LooperEngine::numPads })
    {
        EXPECT_FALSE (engine->startPad (pad));
        EXPECT_FALSE (engine->setPadFolder (pad, "x"));
        EXPECT_FALSE (engine->setPadNoteSource (pad, 1));
        // These setters return nothing, so they are checked through the getters below, which must
        // report defaults.
        engine->setPadVolume (pad, 0.1f);
        engine->setPadRepeatMode (pad, 1);
        EXPECT_EQ (engine->getPadVolume (pad), 0.0f);
        EXPECT_EQ (engine->getPadCurrentIndex (pad), 0);
        EXPECT_EQ (engine->getPadPlayPosition (pad), 0.0f);
        EXPECT_FALSE (engine->isPadPlaying (pad));
        EXPECT_EQ (engine->getPadVoice (pad, LooperEngine::VoiceSlot::current), nullptr);
    }
}

TEST_F (LooperEngineTest, LongerBlocksThanPreparedAreRenderedWhole)
{
    folders.add (library, "long", { third ("a", 0.5f, 48000) });
    engine->setFadeIn (0.0f);
    startOnFolder (0, "long");

    // The block is 3 * blockSize + 10 samples, longer than the prepared size. The checked sample
    // at 3 * blockSize + 5 lies in the fourth block-sized stretch, so render must cover the whole
    // buffer.
    const auto out = renderBlock (3 * blockSize + 10);
    EXPECT_NEAR (out.getSample (1, 3 * blockSize + 5), 0.5f * 0.7f, 1.0e-4f);
}

//==============================================================================
TEST_F (LooperEngineTest, RenderAndRefitsNeitherAllocateNorLock)
{
    // Mixed samples, so changing the key notes gives some of them a different fit.
    folders.add (library, "rt", { third ("a"), third ("b"), tritone ("c"), second ("d") });
    engine->setPadRepeatMode (0, 1);
    startOnFolder (0, "rt");
    startOnFolder (1, "rt");
    engine->setExitEffects ({ true, true, true });

    // The pad operations between blocks are the message thread's, which takes its lock: only
    // what the audio thread does is counted.
    juce::AudioBuffer<float> out (2, blockSize);
    RealtimeAudit::Counts counts;
    for (int block = 0; block < 50; ++block)
    {
        // The 7- and 11-block cycles spread message-thread commands across different blocks.
        if (block % 7 == 0)
            engine->randomNextSample (1);
        if (block % 11 == 0)
            engine->togglePad (1);
        out.clear();

        // The scope opens after this block's message-thread commands and closes at the end of each
        // iteration, so only setKeyNotes and render are counted.
        RealtimeAudit::Scope audit;
        // Key notes alternate every five blocks: blocks 0–4 use triad, 5–9 use tritoneSet, and so
        // on.
        engine->setKeyNotes (block % 10 < 5 ? triad : tritoneSet);
        engine->render (out);
        const auto blockCounts = audit.counts();
        counts.allocations += blockCounts.allocations;
        counts.deallocations += blockCounts.deallocations;
        counts.lockAcquisitions += blockCounts.lockAcquisitions;
    }
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.deallocations, 0);
    // When lock counting is unavailable, only allocations are checked.
    if (RealtimeAudit::isLockCountingAvailable())
    {
        EXPECT_EQ (counts.lockAcquisitions, 0);
    }
}

TEST_F (LooperEngineTest, MessageThreadOperationsRaceFreeWithRendering)
{
    folders.add (library, "f1", { third ("a"), third ("b"), tritone ("c") });
    folders.add (library, "f2", { third ("d"), second ("e") });

    juce::AudioBuffer<float> out (2, blockSize); // audio thread until stopped
    // Runs on the audio thread: it renders, then sets key notes as the block side does.
    BackgroundAudioThread audio ([&] (int) {
        out.clear();
        engine->render (out);
        engine->setKeyNotes (triad);
    });
    audio.waitUntilRendered (1); // the operations below race with blocks, not with a thread start

    // A folder change that cannot be queued (the audio thread may fall far behind) changes
    // nothing: the last one accepted counts.
    juce::String lastFolders[3];
    for (int i = 0; i < 300; ++i)
    {
        // Because 3 is odd, each pad alternates folders on successive visits. If every call is
        // accepted, the last visits give pad 0 "f2" (i = 297), pad 1 "f1" (298) and pad 2 "f2"
        // (299).
        const int pad = i % 3;
        const juce::String folder = i % 2 == 0 ? "f1" : "f2";
        // setPadFolder returns false when its command cannot be queued, so only accepted changes
        // are recorded.
        if (engine->setPadFolder (pad, folder))
            lastFolders[pad] = folder;
        engine->setPadRepeatMode (pad, i % 2);
        engine->togglePad (pad);
        engine->nextFittingSample (pad);
        // Aims at a different pad from the other commands in this iteration, so commands for two
        // pads interleave.
        engine->randomNextSample ((pad + 1) % 3);
        engine->setPadNoteSource (pad, i % 2);
        engine->setTranspose (i % 5);
        engine->setGlideType (i % 7);
        juce::ignoreUnused (engine->isPadPlaying (pad), engine->getPadCurrentIndex (pad),
                            engine->getPadPlayPosition (pad), engine->getPadSampleNames (pad),
                            engine->isSampleOnOtherPad (pad, "a"));
        // Yields so the audio thread gets time to render between commands.
        std::this_thread::yield();
    }

    audio.stop();
    renderBlocks (2); // carries out the last commands

    // Whatever the interleaving, each pad ends on the folder it was last given, with that
    // folder's samples and a current sample among them; the other pads never started.
    for (int pad = 0; pad < 3; ++pad)
    {
        // Each pad needs at least one accepted folder change, or the checks below would compare
        // against an empty name.
        ASSERT_TRUE (lastFolders[pad].isNotEmpty()) << pad;
        EXPECT_EQ (engine->getPadFolder (pad), lastFolders[pad]) << pad;
        EXPECT_EQ (engine->getPadSampleNames (pad), library.getFolderSamples (lastFolders[pad])) << pad;
        const auto currentName = engine->getPadCurrentSampleName (pad);
        // An empty current name is allowed, for a pad whose last toggle left it stopped.
        EXPECT_TRUE (currentName.isEmpty() || engine->getPadSampleNames (pad).contains (currentName)) << currentName;
    }
    // Pads from 3 upward were never given a command.
    for (int pad = 3; pad < LooperEngine::numPads; ++pad)
        EXPECT_FALSE (engine->isPadPlaying (pad)) << pad;
}
