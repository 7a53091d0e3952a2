/*
 * Tests of VoicePool against one fixture: a pool prepared at 1000 Hz with a 4 ms fade-in, so a
 * fade-in lasts four samples, and constant-level samples that the fixture keeps alive for the
 * whole test. Each test starts voices through startVoice with a sample, a semitone offset, an
 * owner and a flag, then checks the returned voice or nullptr. Time moves forward only through
 * renderBlock, so fades, releases and exits end only when a test renders. Pool-wide settings such
 * as volume, glide, scale, transpose and exit effects are set on the pool and read back from
 * voices through SampleVoiceTestAccess.
 */
#include "tests/support/SampleVoiceTestAccess.h"
#include "tests/support/VoiceTestSamples.h"
#include "engine/tuning/Scales.h"
#include "engine/voice/VoicePool.h"
#include "engine/voice/VoiceSettingChange.h"

#include <gtest/gtest.h>

namespace
{
/** A pool at 1000 Hz with 4-sample fade-ins and releases, and long constant samples. */
struct VoicePoolTest : ::testing::Test
{
    VoicePoolTest()
    {
        // At the 1000 Hz rate set next, 0.004 s is a fade-in of 4 samples, so one 16-sample
        // renderBlock carries a voice well past it.
        pool.setFadeIn (0.004f);
        pool.prepare (1000.0, 64);
    }

    // Keeps each made sample in samples so the raw pointer handed to voices stays valid until the
    // fixture goes. Level 0.25 over 100000 frames at 1000 Hz is 100 s of steady audio, so no voice
    // reaches the sample end during a test.
    const SampleEntry* sample (const juce::String& name, PitchClassList pitchClasses = {}, uint32_t generation = 0)
    {
        samples.push_back (makeConstantSample (0.25f, 100000, 1000.0, name, pitchClasses, generation));
        return samples.back().get();
    }

    // Renders one stereo block through the pool and throws the output away; the call exists only
    // to advance fades, releases and exits by numSamples samples.
    void renderBlock (int numSamples = 16)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();
        pool.renderAll (buffer);
    }

    // Scans every voice index up to getNumVoices, which the first test asserts is 512.
    int countActive() const
    {
        int count = 0;
        for (int i = 0; i < pool.getNumVoices(); ++i)
            count += pool.getVoice (i).isActive() ? 1 : 0;
        return count;
    }

    VoicePool pool;
    // unique_ptr keeps each SampleEntry at a fixed address as the vector grows, since voices hold
    // raw pointers to them.
    std::vector<std::unique_ptr<SampleEntry>> samples;
};
} // namespace

// Fills all 512 voices with one sample, owner -1 and the flag true, which lets the same sample
// sound many times; each start therefore takes the lowest free index.
TEST_F (VoicePoolTest, FullPoolRefusesUntilAReleaseEnds)
{
    auto* shared = sample ("loop");
    ASSERT_EQ (pool.getNumVoices(), 512);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (pool.startVoice (shared, 0, -1, true), &pool.getVoice (i)) << "first free voice in pool order";

    // A released voice still holds its slot, so the pool stays full until the 4-sample release has
    // been rendered out.
    pool.getVoice (7).release();
    EXPECT_EQ (pool.startVoice (shared, 0, -1, true), nullptr) << "a releasing voice is not free";

    // Once voice 7 is inactive it is the only free slot, so the next start takes exactly that
    // voice.
    renderBlock (8); // the 4-sample release ends
    EXPECT_FALSE (pool.getVoice (7).isActive());
    EXPECT_EQ (pool.startVoice (shared, 0, -1, true), &pool.getVoice (7));
}

// With the flag false, a start is refused while any voice of any owner plays a sample of the same
// name, whether fading in, releasing or exiting. A true flag lets the start through anyway.
TEST_F (VoicePoolTest, DuplicateRefusalCoversEveryOwnerAndLeavingVoices)
{
    auto* kick = sample ("kick");
    auto* snare = sample ("snare");

    auto* first = pool.startVoice (kick, 0, 0, false);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (pool.startVoice (kick, 0, 1, false), nullptr) << "another owner";
    EXPECT_EQ (pool.startVoice (kick, 0, 0, false), nullptr) << "the same owner";
    EXPECT_NE (pool.startVoice (snare, 0, 1, false), nullptr) << "another sample";

    // A different entry (level 1, 10 frames) that shares the name kick is still refused, so the
    // check compares names, not pointers.
    auto sameName = makeConstantSample (1.0f, 10, 1000.0, "kick");
    EXPECT_EQ (pool.startVoice (sameName.get(), 0, 2, false), nullptr) << "names decide";

    first->release();
    EXPECT_EQ (pool.startVoice (kick, 0, 3, false), nullptr) << "while releasing";

    auto* exiting = pool.startVoice (kick, 0, 3, true);
    ASSERT_NE (exiting, nullptr) << "the sequencer may duplicate";
    // first is reset so that only the exiting voice can block the next start. A 0.01 s exit at
    // 1000 Hz lasts 10 samples, which ends within the 16 rendered below.
    first->reset();
    exiting->startExit ({ true, false, false }, 0.01f);
    EXPECT_EQ (pool.startVoice (kick, 0, 3, false), nullptr) << "while exiting";

    renderBlock (16);
    EXPECT_NE (pool.startVoice (kick, 0, 3, false), nullptr) << "after the exit";
}

// releaseOldest picks by start order, not pool index. It returns nullptr on an empty pool. With a
// freed, then b started, then c reusing slot 0, b is the oldest. It returns b again while b is
// releasing, because b is still active.
TEST_F (VoicePoolTest, ReleaseOldestGoesByStartOrder)
{
    EXPECT_EQ (pool.releaseOldest(), nullptr);

    auto* a = pool.startVoice (sample ("a"), 0, 0, false);
    auto* b = pool.startVoice (sample ("b"), 0, 0, false);
    a->reset();
    auto* c = pool.startVoice (sample ("c"), 0, 0, false);
    ASSERT_EQ (c, &pool.getVoice (0)) << "the freed first voice is reused";

    EXPECT_EQ (pool.releaseOldest(), b) << "b started before c, though c comes first in the pool";
    EXPECT_EQ (b->getState(), VoiceState::Releasing);
    EXPECT_EQ (pool.releaseOldest(), b) << "still active while releasing";
    EXPECT_EQ (c->getState(), VoiceState::FadingIn);
}

// The flag true lets sample a play for both owner 1 and owner 2. Releases by sample name or by
// owner move voices to Releasing, and owner counts include releasing voices until a render ends
// them.
TEST_F (VoicePoolTest, OwnerAndSampleQueriesAndReleases)
{
    auto* a = sample ("a");
    auto* b = sample ("b");
    auto* v1 = pool.startVoice (a, 0, 1, true);
    auto* v2 = pool.startVoice (b, 0, 1, true);
    auto* v3 = pool.startVoice (a, 0, 2, true);

    EXPECT_EQ (pool.countVoicesOfOwner (1), 2);
    EXPECT_EQ (pool.countVoicesOfOwner (5), 0);
    EXPECT_TRUE (pool.isSamplePlayingForOwner ("a", 2));
    EXPECT_FALSE (pool.isSamplePlayingForOwner ("b", 2));

    pool.releaseVoicesOfSample ("a");
    EXPECT_EQ (v1->getState(), VoiceState::Releasing);
    EXPECT_EQ (v3->getState(), VoiceState::Releasing);
    EXPECT_EQ (v2->getState(), VoiceState::FadingIn);

    pool.releaseVoicesOfOwner (1);
    EXPECT_EQ (v2->getState(), VoiceState::Releasing);
    EXPECT_EQ (pool.countVoicesOfOwner (1), 2) << "releasing voices still count";

    // The 16 rendered samples end every 4-sample release, so nothing is active and the name query
    // for owner 2 turns false.
    renderBlock();
    EXPECT_EQ (countActive(), 0);
    EXPECT_FALSE (pool.isSamplePlayingForOwner ("a", 2));

    // Voice 0 is the lowest free slot again, so that is where releaseAll's effect is checked.
    pool.startVoice (a, 0, 4, true);
    pool.releaseAll();
    EXPECT_EQ (pool.getVoice (0).getState(), VoiceState::Releasing);
}

// Settings made before a start reach the started voice: 250 ms becomes a glide time of 0.25 s, and
// the owner and semitones are kept as passed. Glide time and fade-in also reach idle voices at
// once. An empty SampleEntry or a null pointer starts nothing.
TEST_F (VoicePoolTest, StartTakesThePoolSettings)
{
    pool.setVolume (0.5f);
    pool.setGlideMs (250.0f);
    pool.setGlideType (glidePellwyn);
    pool.updateScale ({ 0, 2, 4 });

    auto* voice = pool.startVoice (sample ("a"), -2, 6, false);
    ASSERT_NE (voice, nullptr);
    EXPECT_EQ (SampleVoiceTestAccess::volume (*voice), 0.5f);
    EXPECT_EQ (SampleVoiceTestAccess::glideTime (*voice), 0.25f);
    EXPECT_EQ (SampleVoiceTestAccess::glideType (*voice), glidePellwyn);
    EXPECT_EQ (SampleVoiceTestAccess::scaleNotes (*voice), (PitchClassList { 0, 2, 4 }));
    EXPECT_EQ (voice->getOwner(), 6);
    EXPECT_FALSE (SampleVoiceTestAccess::looping (*voice));
    EXPECT_EQ (voice->getSemitones(), -2);

    EXPECT_EQ (SampleVoiceTestAccess::glideTime (pool.getVoice (300)), 0.25f) << "idle voices take the glide time too";
    EXPECT_EQ (SampleVoiceTestAccess::fadeInTime (pool.getVoice (300)), 0.004f);

    SampleEntry silent;
    EXPECT_EQ (pool.startVoice (&silent, 0, 0, true), nullptr) << "a sample without audio starts nothing";
    EXPECT_EQ (pool.startVoice (nullptr, 0, 0, true), nullptr);
}

// With no fade-in, two voices of level 0.25 sum to 0.5 in both channels from the very first
// sample.
TEST_F (VoicePoolTest, RenderAllSumsTheActiveVoices)
{
    pool.setFadeIn (0.0f);
    pool.startVoice (sample ("a"), 0, 0, false);
    pool.startVoice (sample ("b"), 0, 1, false);

    juce::AudioBuffer<float> buffer (2, 4);
    buffer.clear();
    pool.renderAll (buffer);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (buffer.getSample (c, i), 0.5f);
}

// setTranspose shifts sounding voices by the change and glides them from the old pitch: 2 plus 3
// targets 5 from 2, with progress 0. A later start gets the transpose added at once (1 + 3 = 4)
// with no glide. Setting 1 then subtracts 2 from both voices: 5 becomes 3 and 4 becomes 2.
TEST_F (VoicePoolTest, TransposeGlidesSoundingVoicesByTheDifference)
{
    pool.setGlideMs (100.0f);
    auto* early = pool.startVoice (sample ("a"), 2, 0, false);

    pool.setTranspose (3);
    EXPECT_EQ (early->getSemitones(), 5);
    EXPECT_EQ (SampleVoiceTestAccess::glideTargetPitch (*early), 5.0);
    EXPECT_EQ (SampleVoiceTestAccess::glideStartPitch (*early), 2.0);
    EXPECT_EQ (SampleVoiceTestAccess::glideProgress (*early), 0.0);

    auto* late = pool.startVoice (sample ("b"), 1, 0, false);
    EXPECT_EQ (late->getSemitones(), 4);
    EXPECT_EQ (late->currentGlidePitch(), 4.0) << "starts there, no glide";

    pool.setTranspose (1);
    EXPECT_EQ (early->getSemitones(), 3);
    EXPECT_EQ (late->getSemitones(), 2);
}

// Refit moves fits from 0 + 2 = 2 semitones by -1 to 1, and with a glide of 0 it arrives at once.
// A sample listing classes 0, 1 and 2 fits under no shift, so it exits with the filter effect and
// 0.25 s. A voice whose sample lists no pitch classes is left alone.
TEST_F (VoicePoolTest, RefitGlidesToTheBestShiftExitsOrReleases)
{
    const PitchClassList cMajor = buildKeyNotes (0, 1);
    pool.setGlideMs (0.0f);
    pool.setTranspose (2);

    auto* fits = pool.startVoice (sample ("fits", { 1 }), 0, -1, false);         // best shift -1
    auto* noFit = pool.startVoice (sample ("clash", { 0, 1, 2 }), 0, -1, false); // nothing fits
    auto* unpitched = pool.startVoice (sample ("noise"), 0, -1, false);
    unpitched->glideTo (7);

    pool.setExitEffects ({ false, true, false });
    pool.setExitDuration (0.25f);
    pool.updateScale (cMajor);

    EXPECT_EQ (fits->getSemitones(), 1);
    EXPECT_EQ (fits->currentGlidePitch(), 1.0);
    EXPECT_EQ (noFit->getState(), VoiceState::Exiting);
    EXPECT_EQ (SampleVoiceTestAccess::exitDuration (*noFit), 0.25f);
    EXPECT_TRUE (SampleVoiceTestAccess::exitEffects (*noFit).filter);
    EXPECT_EQ (unpitched->getSemitones(), 7) << "no pitch classes: left as it is";
    EXPECT_EQ (unpitched->getState(), VoiceState::FadingIn);
    EXPECT_EQ (SampleVoiceTestAccess::scaleNotes (pool.getVoice (400)), cMajor) << "idle voices take the notes too";
    EXPECT_EQ (pool.getScaleNotes(), cMajor);

    // With every exit effect off, a voice that fits nowhere is released.
    pool.setExitEffects ({});
    // The flag false would refuse a second clash, so this one uses a distinct name.
    auto* another = pool.startVoice (sample ("clash2", { 0, 1, 2 }), 0, -1, false);
    pool.updateScale (cMajor);
    EXPECT_EQ (another->getState(), VoiceState::Releasing);
}

// After the refit, the voice with owner -1 takes the pool's 100 ms, an increment of 1/(0.1 × 1000)
// per sample. The owner-3 voice keeps its own 0.5 s, an increment of 1/500. Both still target -1.
TEST_F (VoicePoolTest, RefitGivesOnlyOwnerlessVoicesThePoolGlideTime)
{
    pool.setGlideMs (100.0f);
    auto* sequencerVoice = pool.startVoice (sample ("s", { 0 }), 0, -1, false);
    auto* emitterVoice = pool.startVoice (sample ("e", { 0 }), 0, 3, false);
    sequencerVoice->setGlideTime (0.5f);
    emitterVoice->setGlideTime (0.5f);

    pool.updateScale ({ 11 }); // both need -1
    EXPECT_EQ (SampleVoiceTestAccess::glideTime (*sequencerVoice), 0.1f);
    EXPECT_DOUBLE_EQ (SampleVoiceTestAccess::glideIncrement (*sequencerVoice), 1.0 / ((double) 0.1f * 1000.0));
    EXPECT_EQ (SampleVoiceTestAccess::glideTime (*emitterVoice), 0.5f);
    EXPECT_DOUBLE_EQ (SampleVoiceTestAccess::glideIncrement (*emitterVoice), 1.0 / 500.0);
    EXPECT_EQ (SampleVoiceTestAccess::glideTargetPitch (*sequencerVoice), -1.0);
    EXPECT_EQ (SampleVoiceTestAccess::glideTargetPitch (*emitterVoice), -1.0);
}

// setVolume updates both the stored volume and the gain target of active voices. Idle voice 1
// keeps 1.0 until a start hands it the pool volume.
TEST_F (VoicePoolTest, SetVolumeReachesActiveVoicesOnly)
{
    auto* voice = pool.startVoice (sample ("a"), 0, 0, false);
    pool.setVolume (0.3f);
    EXPECT_EQ (SampleVoiceTestAccess::volume (*voice), 0.3f);
    EXPECT_EQ (SampleVoiceTestAccess::gain (*voice).getTargetValue(), 0.3f);
    EXPECT_EQ (SampleVoiceTestAccess::volume (pool.getVoice (1)), 1.0f) << "idle voices take it at their start";
}

// resetVoicesOlderThan(2) stops the generation-1 voice outright, with no release, and clears its
// sample and its display sample. The generation-2 voice plays on.
TEST_F (VoicePoolTest, ResetVoicesOlderThanDropsEntriesOfOtherGenerations)
{
    auto* stale = pool.startVoice (sample ("old", {}, 1), 0, 0, false);
    auto* current = pool.startVoice (sample ("new", {}, 2), 0, 0, false);
    renderBlock();

    pool.resetVoicesOlderThan (2);
    EXPECT_FALSE (stale->isActive());
    EXPECT_EQ (stale->getSample(), nullptr);
    EXPECT_EQ (stale->getDisplay().sample, nullptr) << "the display lets go at once";
    EXPECT_TRUE (current->isActive());
}

// Restarting the voice directly with snare, bypassing the pool, still changes what the pool's name
// queries and duplicate refusals see. So they read each voice's current sample rather than
// anything recorded at startVoice.
TEST_F (VoicePoolTest, NameQueriesFollowAVoiceRestartedWithAnotherSample)
{
    auto* kick = sample ("kick");
    auto* snare = sample ("snare");
    auto* voice = pool.startVoice (kick, 0, 3, false);
    ASSERT_NE (voice, nullptr);

    voice->start (snare, 0, false, 3); // a start on the voice itself, outside the pool

    EXPECT_FALSE (pool.isSamplePlayingForOwner ("kick", 3));
    EXPECT_TRUE (pool.isSamplePlayingForOwner ("snare", 3));
    EXPECT_EQ (pool.startVoice (snare, 0, 1, false), nullptr);
    EXPECT_NE (pool.startVoice (kick, 0, 1, false), nullptr);
}

// The emitter and the sequencer hand every shared voice setting to their pool through one change
// type: each change must reach its own setting and no other (distinct values show a crossed one).
TEST_F (VoicePoolTest, EachVoiceSettingChangeReachesItsOwnSetting)
{
    ExitEffects effects;
    effects.filter = true;
    for (const auto& change : { VoiceSettingChange::fadeIn (0.25f), VoiceSettingChange::glideCurve (3),
                                VoiceSettingChange::exitEffects (effects), VoiceSettingChange::exitDuration (1.5f),
                                VoiceSettingChange::glideTime (40.0f), VoiceSettingChange::volume (0.75f) })
        change.applyTo (pool);

    EXPECT_FLOAT_EQ (pool.getFadeIn(), 0.25f);
    EXPECT_EQ (pool.getGlideType(), 3);
    EXPECT_FALSE (pool.getExitEffects().stutter);
    EXPECT_TRUE (pool.getExitEffects().filter);
    EXPECT_FALSE (pool.getExitEffects().doppler);
    EXPECT_FLOAT_EQ (pool.getExitDuration(), 1.5f);
    EXPECT_FLOAT_EQ (pool.getGlideMs(), 40.0f);
    EXPECT_FLOAT_EQ (pool.getVolume(), 0.75f);
    // Fade-in and glide curve are also pushed to idle voice 0, not only stored on the pool.
    EXPECT_EQ (SampleVoiceTestAccess::glideType (pool.getVoice (0)), 3);
    EXPECT_FLOAT_EQ (SampleVoiceTestAccess::fadeInTime (pool.getVoice (0)), 0.25f);
}
