/*
 * Tests SampleVoice playback. Tests first drive a voice at 1000 Hz over samples recorded at 1000
 * Hz, so one output sample reads one source sample and 0.004 s equals 4 samples. They cover
 * fade-in, volume and release ramps, one-shot and looping reads with linear interpolation, and the
 * stutter, filter and doppler exit effects. They also cover glide curves, start order, reset and
 * the display read from another thread. Private state is read and written through
 * SampleVoiceTestAccess, so curves and positions can be checked without going through a render.
 * The last group renders identical voices with renderNextBlock and referenceRender and compares
 * them bit for bit.
 */
#include "tests/support/FrameWidths.h"
#include "tests/support/SampleVoiceTestAccess.h"
#include "tests/support/VoiceReferenceRender.h"
#include "tests/support/VoiceTestSamples.h"
#include "engine/voice/SampleVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <set>
#include <thread>

namespace
{
// Holds one rendered block; right stays empty when the buffer had a single channel.
struct Rendered
{
    std::vector<float> left, right;
    bool stillActive = false;
};

// The buffer is cleared before rendering, so any sample the voice does not write reads back as
// 0.0f. The flag is renderNextBlock's own return value.
Rendered render (SampleVoice& voice, int numSamples, int numChannels = 2)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();
    Rendered result;
    result.stillActive = voice.renderNextBlock (buffer);
    result.left.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + numSamples);
    if (numChannels > 1)
        result.right.assign (buffer.getReadPointer (1), buffer.getReadPointer (1) + numSamples);
    return result;
}

/** A voice at 1000 Hz that starts at full volume, for samples recorded at 1000 Hz. */
void prepareVoice (SampleVoice& voice, float fadeIn = 0.0f)
{
    voice.setFadeInTime (fadeIn);
    // At 1000 Hz seconds map straight to samples: a fade-in of 0.004 s is a 4-sample ramp.
    voice.setSampleRate (1000.0);
}
} // namespace

//==============================================================================
TEST (SampleVoice, GainRampFadesInAndReleasesLinearly)
{
    auto sample = makeConstantSample (1.0f, 100);

    {
        SCOPED_TRACE ("fade-in 0: full volume at once; release 0 ends on the next sample");
        SampleVoice voice;
        prepareVoice (voice, 0.0f);
        voice.setVolume (0.5f);
        // Semitones 0 on a 1000 Hz sample gives a ratio of 1, and the last argument -1 is passed
        // where later tests pass an owner.
        voice.start (sample.get(), 0, false, -1);

        auto playing = render (voice, 3);
        EXPECT_EQ (playing.left, (std::vector<float> { 0.5f, 0.5f, 0.5f }));
        EXPECT_EQ (playing.right, playing.left) << "a mono sample feeds both sides";
        EXPECT_EQ (voice.getState(), VoiceState::Playing);

        voice.release();
        // The release takes the fade-in time, so with 0 the gain is 0 from the first sample; the
        // voice then frees itself and drops its sample.
        auto released = render (voice, 3);
        EXPECT_FALSE (released.stillActive);
        EXPECT_EQ (released.left, (std::vector<float> { 0.0f, 0.0f, 0.0f }));
        EXPECT_FALSE (voice.isActive());
        EXPECT_EQ (voice.getSample(), nullptr);
    }

    {
        SCOPED_TRACE ("4-sample ramps");
        SampleVoice voice;
        prepareVoice (voice, 0.004f);
        voice.start (sample.get(), 0, false, -1);
        EXPECT_EQ (voice.getState(), VoiceState::FadingIn);

        // A 4-sample ramp rises by 0.25 per sample and is already at 0.25 on the first one. Once
        // it reaches 1.0 the state switches to Playing.
        EXPECT_EQ (render (voice, 5).left, (std::vector<float> { 0.25f, 0.5f, 0.75f, 1.0f, 1.0f }));
        EXPECT_EQ (voice.getState(), VoiceState::Playing);

        voice.release();
        EXPECT_EQ (voice.getState(), VoiceState::Releasing);
        auto released = render (voice, 5);
        // The release also falls by 0.25 per sample and reaches 0 on the fourth sample. After that
        // the voice stops writing and reports itself inactive.
        EXPECT_EQ (released.left, (std::vector<float> { 0.75f, 0.5f, 0.25f, 0.0f, 0.0f }));
        EXPECT_FALSE (released.stillActive);
    }
}

TEST (SampleVoice, SetVolumeRampsWhilePlayingButNeverRaisesARelease)
{
    auto sample = makeConstantSample (1.0f, 100);
    SampleVoice voice;
    prepareVoice (voice, 0.004f);
    voice.start (sample.get(), 0, false, -1);
    // Four samples complete the fade-in, so the gain starts this test at 1.0.
    render (voice, 4);

    voice.setVolume (0.5f);
    // The volume change ramps over the same 4 samples: (1.0 - 0.5) / 4 = 0.125 per sample.
    EXPECT_EQ (render (voice, 5).left, (std::vector<float> { 0.875f, 0.75f, 0.625f, 0.5f, 0.5f }));

    voice.release();
    // The release ramps from 0.5 to 0 over 4 samples in steps of 0.125, so the first value is
    // 0.375.
    EXPECT_EQ (render (voice, 1).left, (std::vector<float> { 0.375f }));
    voice.setVolume (1.0f);
    // The new volume is stored, but the falling gain below ignores it: 0.25, 0.125, then 0.
    EXPECT_EQ (SampleVoiceTestAccess::volume (voice), 1.0f);
    auto rest = render (voice, 4);
    EXPECT_EQ (rest.left, (std::vector<float> { 0.25f, 0.125f, 0.0f, 0.0f }));
    EXPECT_FALSE (rest.stillActive);
}

TEST (SampleVoice, OneShotEndsAtItsLastSampleWithoutWritingIt)
{
    auto sample = makeRampSample (4); // 0, 1, 2, 3
    SampleVoice voice;
    prepareVoice (voice);
    // -12 semitones halves the step to 0.5. Positions 0 to 2.5 interpolate between neighbours, and
    // at 3.0 the one-shot stops before writing anything.
    voice.start (sample.get(), -12, false, -1); // half speed

    auto out = render (voice, 9);
    EXPECT_EQ (out.left, (std::vector<float> { 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 0.0f, 0.0f, 0.0f }));
    EXPECT_FALSE (out.stillActive);
    EXPECT_EQ (voice.getSample(), nullptr);
}

TEST (SampleVoice, LoopingVoiceWrapsAndInterpolatesIntoTheFirstSample)
{
    auto sample = makeRampSample (4);
    SampleVoice voice;
    prepareVoice (voice);
    voice.start (sample.get(), -12, true, -1);

    // Positions advance 0.5 per sample. At 4.0 the loop wraps to 0, and after 11 samples it stands
    // at 5.5 - 4 = 1.5.
    auto out = render (voice, 11);
    // At 3.5 the voice interpolates between the last sample (3) and the first (0).
    EXPECT_EQ (out.left, (std::vector<float> { 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 1.5f, 0.0f, 0.5f, 1.0f }));
    EXPECT_TRUE (out.stillActive);
    EXPECT_DOUBLE_EQ (SampleVoiceTestAccess::readPosition (voice), 1.5);
}

TEST (SampleVoice, ExitingOneShotWrapsUntilTheExitEnds)
{
    // 256 Hz and 1/16 s: the exit lasts exactly 16 samples, far longer than the 4-sample one-shot.
    auto sample = makeConstantSample (1.0f, 4, 256.0);
    SampleVoice voice;
    voice.setFadeInTime (0.0f);
    voice.setSampleRate (256.0);
    voice.start (sample.get(), 0, false, -1);

    ExitEffects effects;
    effects.stutter = true;
    // 0.0625 s at 256 Hz is 16 samples. The gain falls by 1/16 and already reads 15/16 on the
    // first sample, reaching 0 on the sixteenth. The stutter keeps the one-shot sounding until
    // then, well past its fourth sample.
    voice.startExit (effects, 0.0625f);
    EXPECT_EQ (voice.getState(), VoiceState::Exiting);

    auto out = render (voice, 20);
    for (int i = 0; i < 15; ++i)
        EXPECT_FLOAT_EQ (out.left[(size_t) i], 1.0f - (float) (i + 1) / 16.0f) << "sample " << i;
    for (int i = 15; i < 20; ++i)
        EXPECT_EQ (out.left[(size_t) i], 0.0f) << "sample " << i;
    EXPECT_FALSE (out.stillActive);
}

TEST (SampleVoice, ExitWithoutEffectsIsARelease)
{
    auto sample = makeConstantSample (1.0f, 100);
    SampleVoice voice;
    prepareVoice (voice, 0.004f);
    voice.start (sample.get(), 0, false, -1);
    render (voice, 4);

    // With no effect set, startExit ramps like release over the 4-sample fade time and ignores the
    // 2 s exit time: 0.75, 0.5, 0.25, 0.
    voice.startExit (ExitEffects {}, 2.0f);
    EXPECT_EQ (voice.getState(), VoiceState::Releasing);
    EXPECT_EQ (render (voice, 4).left, (std::vector<float> { 0.75f, 0.5f, 0.25f, 0.0f }));

    SampleVoice idle;
    // A voice that never started stays inactive through both calls and keeps its initial state
    // Playing.
    idle.startExit ({ true, true, true }, 1.0f);
    idle.release();
    EXPECT_FALSE (idle.isActive());
    EXPECT_EQ (idle.getState(), VoiceState::Playing);
}

TEST (SampleVoice, StutterReplaysShorterSegmentsInEachFifthOfTheExit)
{
    // A 5000-sample ramp makes each value equal its index. After 10 samples the exit begins at
    // position 10. The 1 s exit lasts 1000 samples, or 200 per fifth.
    auto sample = makeRampSample (5000);
    SampleVoice voice;
    prepareVoice (voice);
    voice.start (sample.get(), 0, false, -1);
    render (voice, 10);

    ExitEffects effects;
    effects.stutter = true;
    voice.startExit (effects, 1.0f);

    std::set<double> positions[5];
    int samplesInSegment[5] = {};
    while (voice.isActive())
    {
        if (! render (voice, 1).stillActive)
            break;
        // Ratio 1: the position written is the one before the final step.
        const int segment = SampleVoiceTestAccess::stutterSegment (voice);
        // The read position has already stepped past the sample just written; at ratio 1 that step
        // is exactly 1.0.
        positions[segment].insert (SampleVoiceTestAccess::readPosition (voice) - 1.0);
        ++samplesInSegment[segment];
    }

    // Segment lengths halve with each fifth of the exit, with integer halving: 100, 50, 25, 12, 6.
    // Each replays the same positions, so the distinct positions equal the length and span length
    // - 1.
    const int expectedLengths[5] = { 100, 50, 25, 12, 6 };
    for (int k = 0; k < 5; ++k)
    {
        SCOPED_TRACE ("segment " + std::to_string (k));
        ASSERT_EQ ((int) positions[k].size(), expectedLengths[k]);
        EXPECT_DOUBLE_EQ (*positions[k].rbegin() - *positions[k].begin(), expectedLengths[k] - 1.0);
        EXPECT_GE (samplesInSegment[k], 190) << "each segment sounds for about a fifth of the exit";
    }
    EXPECT_DOUBLE_EQ (*positions[0].begin(), 10.0) << "the first segment starts where the exit began";
}

TEST (SampleVoice, FilterSweepRunsBothSidesThroughTheirOwnMemories)
{
    // A step from 0 to 1: the low-pass lets it rise slowly, identically on both sides for a mono
    // sample, and opposite for a stereo sample with opposite channels.
    std::vector<float> step (1000, 1.0f);
    step[0] = 0.0f;
    std::vector<float> negated (1000, -1.0f);
    negated[0] = 0.0f;
    auto mono = makeTestSample ({ step }, 48000.0);
    auto stereo = makeTestSample ({ step, negated }, 48000.0);

    ExitEffects effects;
    effects.filter = true;

    SampleVoice monoVoice, stereoVoice;
    for (auto* voice : { &monoVoice, &stereoVoice })
    {
        voice->setFadeInTime (0.0f);
        voice->setSampleRate (48000.0);
    }
    monoVoice.start (mono.get(), 0, false, -1);
    stereoVoice.start (stereo.get(), 0, false, -1);
    // 0.1 s at 48 kHz makes a 4800-sample exit.
    monoVoice.startExit (effects, 0.1f);
    stereoVoice.startExit (effects, 0.1f);

    auto monoOut = render (monoVoice, 64);
    auto stereoOut = render (stereoVoice, 64);
    EXPECT_EQ (monoOut.left, monoOut.right);
    EXPECT_EQ (monoOut.left, stereoOut.left);
    for (size_t i = 0; i < 64; ++i)
        EXPECT_EQ (stereoOut.right[i], -stereoOut.left[i]);

    // One-pole with coefficient exp(-2 pi fc / fs): the first output after the step is (1 - a) * g.
    const float e = 2.0f / (48000.0f * 0.1f);
    const float a = std::exp (-juce::MathConstants<float>::twoPi * (20000.0f * std::pow (0.01f, e)) / 48000.0f);
    EXPECT_LT (monoOut.left[1], 1.0f);
    // Output 0 filters the leading 0 and stays 0. Output 1 is the first to see the step, so
    // dividing by the gain leaves 1 - a.
    EXPECT_NEAR (monoOut.left[1] / (1.0f - 2.0f / 4800.0f), 1.0f - a, 1e-6f);
    EXPECT_LT (SampleVoiceTestAccess::cutoff (monoVoice), 20000.0f);
}

TEST (SampleVoice, DopplerLowersThePitchOverTheExit)
{
    auto sample = makeRampSample (5000);
    SampleVoice voice;
    prepareVoice (voice);
    voice.start (sample.get(), 0, true, -1);
    ExitEffects effects;
    effects.doppler = true;
    voice.startExit (effects, 1.0f);

    // The ratio is 0.25^e, half speed at e = 0.5. e is accumulated in float just as below, so the
    // sum of ratios should match the position exactly.
    render (voice, 500); // e from 0.001 to 0.5: the position advances by the sum of 0.25^e
    double expected = 0.0;
    float progress = 0.0f;
    for (int i = 0; i < 500; ++i)
    {
        progress += 1.0f / (1000.0f * 1.0f);
        expected += (double) std::pow (0.25f, progress);
    }
    EXPECT_DOUBLE_EQ (SampleVoiceTestAccess::readPosition (voice), expected);
}

//==============================================================================
TEST (SampleVoice, GlideCurves)
{
    const PitchClassList cMajor { 0, 2, 4, 5, 7, 9, 11 };
    const PitchClassList dMajor { 2, 4, 6, 7, 9, 11, 1 };

    struct Case
    {
        const char* what;
        int type;
        double from, to, progress;
        double expected;
        PitchClassList scale;
    };

    // Expected pitches are fixed values checked to 1e-12. For linear, 0 + 12 * 0.25 = 3. Type 9 is
    // not a curve constant and falls back to linear: 2 + 4 * 0.5 = 4. Chromatic stepping rounds a
    // linear 2.5 up to 3 and -2.5 down to -3.
    const Case cases[] = {
        { "linear", glideLinear, 0, 12, 0.25, 3.0, {} },
        { "complete glide is at the target", glideExponential, 0, 12, 1.0, 12.0, {} },
        { "exponential", glideExponential, 0, 12, 0.5, 11.089701839745077, {} },
        { "exponential early", glideExponential, 0, 12, 0.2, 7.636903758705969, {} },
        { "logarithmic", glideLogarithmic, 0, 12, 0.5, 10.352563603030015, {} },
        { "logarithmic early", glideLogarithmic, 0, 12, 0.1, 6.615093221840607, {} },
        { "chromatic rounds halves up", glideSteppedChromatic, 0, 5, 0.5, 3.0, {} },
        { "chromatic rounds halves down", glideSteppedChromatic, 0, -5, 0.5, -3.0, {} },
        { "scale: stays at 0 in (-1, 0]", glideSteppedScale, 0, -2, 0.25, 0.0, cMajor },
        { "scale: -1 at linear -1", glideSteppedScale, 0, -2, 0.5, -1.0, cMajor },
        { "scale: -1 in (-2, -1], not an octave down", glideSteppedScale, 0, -2, 0.75, -1.0, cMajor },
        { "scale: target at the end", glideSteppedScale, 0, -2, 1.0, -2.0, cMajor },
        { "scale: snaps to the nearest note", glideSteppedScale, 0, 12, 0.5, 7.0, PitchClassList { 0, 7 } },
        { "scale: note across the octave below", glideSteppedScale, 2, -2, 0.4, -1.0, dMajor },
        { "scale: note across the octave above", glideSteppedScale, -2, 2, 0.4, 0.0, PitchClassList { 0, 5 } },
        { "scale: empty note set steps chromatically", glideSteppedScale, 0, 5, 0.5, 2.0, {} },
        { "s-curve", glideSCurve, 0, 12, 0.5, 8.48528137423857, {} },
        { "s-curve early", glideSCurve, 0, 12, 0.25, 4.592201188381077, {} },
        { "pellwyn up dips below the start", glidePellwyn, 0, 12, 0.05, -0.17677669529663687, {} },
        { "pellwyn up deepest dip", glidePellwyn, 0, 12, 0.1, -0.25, {} },
        { "pellwyn up back at the start", glidePellwyn, 0, 12, 0.2, 0.0, {} },
        { "pellwyn up rises", glidePellwyn, 0, 12, 0.6, 8.48528137423857, {} },
        { "pellwyn down", glidePellwyn, 0, -12, 0.35, -8.838834764831843, {} },
        { "pellwyn down overshoots by half a semitone", glidePellwyn, 0, -12, 0.7, -12.5, {} },
        { "pellwyn down comes back", glidePellwyn, 0, -12, 0.85, -12.146446609406727, {} },
        { "pellwyn d = 3.5 is the s-curve", glidePellwyn, 0, 3.5, 0.1, 0.547520627640808, {} },
        { "pellwyn d = 3.5 is the s-curve later", glidePellwyn, 0, 3.5, 0.3, 1.5889667490884136, {} },
        { "pellwyn d = -0.5 is the s-curve", glidePellwyn, 0, -0.5, 0.3, -0.22699524986977337, {} },
        { "pellwyn d = -0.5 is the s-curve late", glidePellwyn, 0, -0.5, 0.8, -0.47552825814757677, {} },
        { "unknown curve is linear", 9, 2, 6, 0.5, 4.0, {} },
    };

    for (const auto& c : cases)
    {
        SampleVoice voice;
        voice.setGlideType (c.type);
        voice.setScaleNotes (c.scale);
        // Writing start, target and progress directly isolates currentGlidePitch from rendering
        // and from the glide increment.
        SampleVoiceTestAccess::glideStartPitch (voice) = c.from;
        SampleVoiceTestAccess::glideTargetPitch (voice) = c.to;
        SampleVoiceTestAccess::glideProgress (voice) = c.progress;
        EXPECT_NEAR (voice.currentGlidePitch(), c.expected, 1e-12) << c.what;
    }
}

TEST (SampleVoice, SteppedScaleGlideNeverJumpsAnOctave)
{
    // The last list has four pitch classes spaced 3 apart, so the stepping has wide gaps to cross.
    for (const auto& scale : { PitchClassList { 0, 2, 4, 5, 7, 9, 11 }, PitchClassList { 2, 4, 6, 7, 9, 11, 1 },
                               PitchClassList { 0, 3, 6, 9 } })
    {
        SampleVoice voice;
        voice.setGlideType (glideSteppedScale);
        voice.setScaleNotes (scale);
        for (const auto& [from, to] : { std::pair { 2, -14 }, std::pair { -14, 2 }, std::pair { 0, -2 } })
        {
            SampleVoiceTestAccess::glideStartPitch (voice) = from;
            SampleVoiceTestAccess::glideTargetPitch (voice) = to;
            // 1/256 is exact in binary, so x hits 1.0 exactly. Every stepped pitch must stay
            // within 2 semitones of the linear one, far from a 12-semitone slip.
            for (double x = 0.0; x <= 1.0; x += 1.0 / 256.0)
            {
                SampleVoiceTestAccess::glideProgress (voice) = x;
                const double linear = from + (to - from) * x;
                EXPECT_LE (std::abs (voice.currentGlidePitch() - linear), 2.0) << from << " -> " << to << " at " << x;
            }
        }
    }
}

TEST (SampleVoice, NearestScalePitchClass)
{
    SampleVoice voice;
    // With no scale notes the pitch class comes back unchanged.
    EXPECT_EQ (voice.nearestScalePitchClass (5), 5) << "empty list";

    voice.setScaleNotes ({ 0, 4, 7 });
    // Distance wraps around the 12-class circle: 11 is 1 from 0 but 4 from 7.
    EXPECT_EQ (voice.nearestScalePitchClass (11), 0) << "around the circle";
    // 2 is 2 away from both 0 and 4, and 0 comes first in the list. Reversing the list below makes
    // 4 the winner.
    EXPECT_EQ (voice.nearestScalePitchClass (2), 0) << "tie: the earlier member";
    EXPECT_EQ (voice.nearestScalePitchClass (6), 7);

    voice.setScaleNotes ({ 7, 4, 0 });
    EXPECT_EQ (voice.nearestScalePitchClass (2), 4) << "tie: the earlier member";
}

TEST (SampleVoice, GlideFollowsTheCurveAndAnInterruptingGlideContinuesFromThePitchReached)
{
    auto sample = makeConstantSample (1.0f, 10000);
    SampleVoice voice;
    prepareVoice (voice);
    // 0.01 s at 1000 Hz is a 10-sample glide, so the progress grows by 0.1 per sample; the
    // expectation widens the float 0.01f just as the voice does.
    voice.setGlideTime (0.01f); // 10 samples
    voice.start (sample.get(), 0, true, -1);

    voice.glideTo (10);
    // getSemitones reports the target at once, while the sounding pitch still starts from 0.
    EXPECT_EQ (voice.getSemitones(), 10);
    EXPECT_EQ (SampleVoiceTestAccess::glideStartPitch (voice), 0.0);
    EXPECT_DOUBLE_EQ (SampleVoiceTestAccess::glideIncrement (voice), 1.0 / ((double) 0.01f * 1000.0));

    // The pitch of each sample is taken before its step: about 0, 1, 2, 3, 4 semitones.
    render (voice, 5);
    double expectedPosition = 0.0, progress = 0.0;
    for (int i = 0; i < 5; ++i)
    {
        // Each ratio is 2^(pitch / 12) rounded to float. The pitch is taken at progress 0, 0.1,
        // ..., 0.4, so the five steps sum to about 1 + 1.06 + 1.12 + 1.19 + 1.26.
        expectedPosition += (double) (float) std::pow (2.0, 10.0 * progress / 12.0);
        progress += SampleVoiceTestAccess::glideIncrement (voice);
    }
    EXPECT_DOUBLE_EQ (SampleVoiceTestAccess::readPosition (voice), expectedPosition);
    EXPECT_NEAR (voice.currentGlidePitch(), 5.0, 1e-6);

    // The interrupting glide restarts from the pitch reached, about 5, with progress reset to 0.
    voice.glideTo (0);
    EXPECT_NEAR (SampleVoiceTestAccess::glideStartPitch (voice), 5.0, 1e-6)
        << "from the pitch reached, not from the old target";
    EXPECT_EQ (SampleVoiceTestAccess::glideTargetPitch (voice), 0.0);
    EXPECT_EQ (SampleVoiceTestAccess::glideProgress (voice), 0.0);

    // 20 samples exceed the 10-sample glide, so the pitch sits exactly on 0.
    render (voice, 20);
    EXPECT_EQ (voice.currentGlidePitch(), 0.0);

    voice.glideTo (7);
    EXPECT_EQ (SampleVoiceTestAccess::glideStartPitch (voice), 0.0) << "a complete glide starts from its target";

    voice.setGlideTime (0.0f);
    // With a glide time of 0, glideTo sets the progress straight to 1, so the pitch is the target
    // with no ramp.
    voice.glideTo (-3);
    EXPECT_EQ (SampleVoiceTestAccess::glideProgress (voice), 1.0);
    EXPECT_EQ (voice.currentGlidePitch(), -3.0) << "glide time 0 jumps";
}

TEST (SampleVoice, SetGlideTimeChangesTheSpeedOfAGlideUnderWay)
{
    SampleVoice voice;
    voice.setSampleRate (1000.0);
    voice.setGlideTime (0.1f);
    voice.glideTo (12);
    EXPECT_DOUBLE_EQ (SampleVoiceTestAccess::glideIncrement (voice), 1.0 / ((double) 0.1f * 1000.0));
    // The increment is recomputed for the glide in progress: 0.5 s at 1000 Hz is 1/500 per sample.
    voice.setGlideTime (0.5f);
    EXPECT_DOUBLE_EQ (SampleVoiceTestAccess::glideIncrement (voice), 1.0 / 500.0);
    // A zero time leaves the increment where it was.
    voice.setGlideTime (0.0f);
    EXPECT_DOUBLE_EQ (SampleVoiceTestAccess::glideIncrement (voice), 1.0 / 500.0)
        << "no increment from a zero glide time";
}

TEST (SampleVoice, StartOrderComesFromOneCounter)
{
    auto sample = makeConstantSample (1.0f, 10);
    SampleVoice a, b;
    // Start order comes from a counter shared by all voices. A later start always gets the next
    // number, even when the same voice restarts.
    a.start (sample.get(), 0, false, 0);
    b.start (sample.get(), 0, false, 1);
    EXPECT_EQ (b.getStartOrder(), a.getStartOrder() + 1);
    a.start (sample.get(), 0, false, 0);
    EXPECT_EQ (a.getStartOrder(), b.getStartOrder() + 1);
}

TEST (SampleVoice, StartIgnoresMissingAudioAndRenderOfAFreeVoiceWritesNothing)
{
    SampleEntry empty;
    SampleVoice voice;
    // A null sample and an entry with no audio are both ignored: the voice stays free, with no
    // position and an empty name.
    voice.start (nullptr, 0, false, 0);
    voice.start (&empty, 0, false, 0);
    EXPECT_FALSE (voice.isActive());
    EXPECT_EQ (voice.getPlayPosition(), 0.0f);
    EXPECT_EQ (voice.getSampleName(), juce::String());

    auto out = render (voice, 4);
    EXPECT_FALSE (out.stillActive);
    EXPECT_EQ (out.left, (std::vector<float> (4, 0.0f)));
}

TEST (SampleVoice, ResetSilencesAtOnceAndSetSampleRateResetsTheGain)
{
    auto sample = makeConstantSample (1.0f, 100, 1000.0, "kick");
    SampleVoice voice;
    prepareVoice (voice, 0.004f);
    // 3 is the owner passed on start.
    voice.start (sample.get(), 0, true, 3);
    render (voice, 2);
    voice.release();
    // A releasing voice still holds its sample and name.
    EXPECT_EQ (voice.getSampleName(), "kick");

    // reset frees the voice without a ramp and returns the state to Playing.
    voice.reset();
    EXPECT_FALSE (voice.isActive());
    EXPECT_EQ (voice.getState(), VoiceState::Playing);
    EXPECT_EQ (voice.getSample(), nullptr);
    EXPECT_EQ (render (voice, 2).left, (std::vector<float> { 0.0f, 0.0f }));

    auto& lowpassMemory = SampleVoiceTestAccess::lowpassMemory (voice);
    // The filter memory is dirtied first so the next calls can be seen clearing it.
    lowpassMemory[0] = lowpassMemory[1] = 0.5f;
    voice.setFadeInTime (0.01f);
    voice.setSampleRate (2000.0);
    // setSampleRate leaves the gain at 1 with no ramp running, even with a 0.01 s fade-in just
    // set, and clears the filter memory.
    EXPECT_EQ (SampleVoiceTestAccess::gain (voice).getCurrentValue(), 1.0f);
    EXPECT_EQ (SampleVoiceTestAccess::gain (voice).getTargetValue(), 1.0f);
    EXPECT_FALSE (SampleVoiceTestAccess::gain (voice).isSmoothing());
    EXPECT_EQ (lowpassMemory[1], 0.0f);
}

TEST (SampleVoice, PlayPositionAndPublishedDisplay)
{
    auto sample = makeConstantSample (1.0f, 8, 1000.0, "hat");
    SampleVoice voice;
    prepareVoice (voice);

    // The display reflects the start at once, before any block is rendered.
    voice.start (sample.get(), -12, true, 5);
    auto shown = voice.getDisplay();
    EXPECT_TRUE (shown.active);
    EXPECT_EQ (shown.owner, 5);
    EXPECT_EQ (shown.semitones, -12);
    EXPECT_EQ (shown.sample, sample.get());

    // At half speed 20 outputs read 10 source samples. In an 8-sample loop that wraps to position
    // 2, and 2 / 8 = 0.25.
    render (voice, 20); // 10 source samples: 2 past the start of the 8-sample loop
    EXPECT_FLOAT_EQ (voice.getPlayPosition(), 0.25f);
    EXPECT_FLOAT_EQ (voice.getDisplay().playPosition, 0.25f);

    // Only the filter effect is set, so this is a real exit rather than a release.
    voice.startExit ({ false, true, false }, 1.0f);
    EXPECT_EQ (voice.getDisplay().state, VoiceState::Playing) << "published only after the next block";
    // 100 samples of a 1000-sample exit is a tenth of it.
    render (voice, 100);
    shown = voice.getDisplay();
    EXPECT_EQ (shown.state, VoiceState::Exiting);
    EXPECT_NEAR (shown.exitProgress, 0.1f, 1e-5f);

    voice.reset();
    shown = voice.getDisplay();
    EXPECT_FALSE (shown.active);
    EXPECT_EQ (shown.sample, nullptr);
    EXPECT_EQ (shown.playPosition, 0.0f);
}

TEST (SampleVoice, DisplayCanBeReadWhileTheAudioThreadRenders)
{
    auto sample = makeConstantSample (0.5f, 4800, 48000.0, "pad");
    SampleVoice voice;
    voice.setSampleRate (48000.0);
    std::atomic<bool> done { false };

    // The audio thread restarts the voice whenever it goes free, varying semitones, looping and
    // owner by block number. It starts an exit on every seventh block. This keeps the published
    // display changing while the main thread reads it.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        for (int block = 0; block < 400; ++block)
        {
            if (! voice.isActive())
                voice.start (sample.get(), block % 5, block % 2 == 0, block % 8);
            if (block % 7 == 0)
                voice.startExit ({ true, true, true }, 0.05f);
            buffer.clear();
            voice.renderNextBlock (buffer);
        }
        done = true;
    });

    int reads = 0;
    do // at least one read, even when a loaded machine lets the audio thread finish first
    {
        // Every read must be consistent: any sample shown must be this one, and the position must
        // stay in [0, 1].
        auto shown = voice.getDisplay();
        if (shown.sample != nullptr)
        {
            EXPECT_EQ (shown.sample->name, "pad");
        }
        EXPECT_GE (shown.playPosition, 0.0f);
        EXPECT_LE (shown.playPosition, 1.0f);
        ++reads;
    } while (! done);
    audio.join();
    EXPECT_GT (reads, 0);
}

//==============================================================================
// The render loop takes shortcuts while the pitch is steady. The reference (VoiceReferenceRender.h)
// follows the per-sample rules literally; the shortcuts must give the very same bits.
namespace
{
// Describes one render run. Brace initialisers fill the fields in declaration order, so { name, 1,
// 2, true, -5, glideLinear, 0, -1, -1, 12 } also sets releaseAtBlock to 12. A block index of -1
// never matches, so that event does not happen.
struct Scenario
{
    const char* name;
    int sampleChannels = 2;
    int outputChannels = 2;
    bool looping = true;
    int semitones = 0;
    int glideType = glideLinear;
    int glideToSemitones = 0;
    int glideAtBlock = -1;
    int volumeAtBlock = -1;
    int releaseAtBlock = -1;
    int exitAtBlock = -1;
    ExitEffects exitEffects {};
    float glideSeconds = 0.02f;
    double forcedGlideIncrement = 0.0; ///< replaces the increment after every glideTo when above 0
    int secondGlideAtBlock = -1;       ///< glides back to the starting transposition
    int blockSize = 100;
    float fadeInSeconds = 0.003f;
    int sampleLength = 2000;
    double sourceRate = 44100.0;
    double startPosition = 0.0;
    float exitSeconds = 0.05f;
    double outputRate = 48000.0;
};

std::unique_ptr<SampleEntry> makeNoise (int channels, int length, double rate)
{
    // A fixed seed gives the same noise in [-1, 1) each time, so both voices always read identical
    // data.
    juce::Random random (1234);
    std::vector<std::vector<float>> data ((size_t) channels, std::vector<float> ((size_t) length));
    for (auto& channel : data)
        for (auto& value : channel)
            value = random.nextFloat() * 2.0f - 1.0f;
    return makeTestSample (data, rate, "noise");
}

void expectSameBitsAsTheRulesAtOneWidth (const std::vector<Scenario>& scenarios)
{
    auto mono = makeNoise (1, 2000, 44100.0);
    auto stereo = makeNoise (2, 2000, 44100.0);

    for (const auto& scenario : scenarios)
    {
        SCOPED_TRACE (std::string (scenario.name) + ", curve " + std::to_string (scenario.glideType));
        const SampleEntry* sample = scenario.sampleChannels == 1 ? mono.get() : stereo.get();
        // A scenario with a non-default length or rate gets its own sample. All other scenarios
        // share the two built above.
        std::unique_ptr<SampleEntry> ownSample;
        if (scenario.sampleLength != 2000 || scenario.sourceRate != 44100.0)
        {
            ownSample = makeNoise (scenario.sampleChannels, scenario.sampleLength, scenario.sourceRate);
            sample = ownSample.get();
        }
        const int blockSize = scenario.blockSize;

        // Both voices get the same setup and events. Only the render path differs: renderNextBlock
        // for fast, referenceRender for reference.
        SampleVoice fast, reference;
        for (auto* voice : { &fast, &reference })
        {
            voice->setFadeInTime (scenario.fadeInSeconds);
            voice->setSampleRate (scenario.outputRate);
            voice->setGlideType (scenario.glideType);
            voice->setGlideTime (scenario.glideSeconds);
            voice->setScaleNotes ({ 0, 2, 4, 5, 7, 9, 11 });
            voice->setVolume (0.8f);
            voice->start (sample, scenario.semitones, scenario.looping, -1);
            // The start position is written after start, which would otherwise set its own
            // position.
            SampleVoiceTestAccess::readPosition (*voice) = scenario.startPosition;
        }

        juce::AudioBuffer<float> fastOut (scenario.outputChannels, blockSize);
        juce::AudioBuffer<float> referenceOut (scenario.outputChannels, blockSize);

        for (int block = 0; block < 60; ++block)
        {
            for (auto* voice : { &fast, &reference })
            {
                if (block == scenario.glideAtBlock)
                    voice->glideTo (scenario.glideToSemitones);
                if (block == scenario.secondGlideAtBlock)
                    voice->glideTo (scenario.semitones);
                // The forced increment overwrites the one glideTo just computed, so it has to come
                // after both glideTo calls.
                if ((block == scenario.glideAtBlock || block == scenario.secondGlideAtBlock)
                    && scenario.forcedGlideIncrement > 0.0)
                    SampleVoiceTestAccess::glideIncrement (*voice) = scenario.forcedGlideIncrement;
                if (block == scenario.volumeAtBlock)
                    voice->setVolume (0.3f);
                if (block == scenario.releaseAtBlock)
                    voice->release();
                if (block == scenario.exitAtBlock)
                    voice->startExit (scenario.exitEffects, scenario.exitSeconds);
            }

            fastOut.clear();
            referenceOut.clear();
            const bool fastActive = fast.renderNextBlock (fastOut);
            const bool referenceActive = referenceRender (reference, referenceOut);

            // ASSERT returns from this helper at the first mismatch, which also skips the
            // remaining scenarios at this width.
            ASSERT_EQ (fastActive, referenceActive) << "block " << block;
            // memcmp compares raw bytes, so even a difference that float comparison ignores, such
            // as 0 against -0, fails.
            for (int c = 0; c < scenario.outputChannels; ++c)
                ASSERT_EQ (std::memcmp (fastOut.getReadPointer (c), referenceOut.getReadPointer (c),
                                        sizeof (float) * (size_t) blockSize),
                           0)
                    << "block " << block << " channel " << c;
            using Access = SampleVoiceTestAccess;
            // Position and glide progress must match bit for bit too. Otherwise a difference could
            // stay hidden in state until it showed up in a later block.
            ASSERT_EQ (std::memcmp (&Access::readPosition (fast), &Access::readPosition (reference), sizeof (double)),
                       0)
                << "block " << block;
            ASSERT_EQ (std::memcmp (&Access::glideProgress (fast), &Access::glideProgress (reference), sizeof (double)),
                       0)
                << "block " << block;
            ASSERT_EQ (fast.getState(), reference.getState());
        }
    }
}

void expectSameBitsAsTheRules (const std::vector<Scenario>& scenarios)
{
    // The whole set of scenarios is repeated for each width forEachFrameWidth selects.
    forEachFrameWidth ([&] { expectSameBitsAsTheRulesAtOneWidth (scenarios); });
}
} // namespace

TEST (SampleVoice, FastPathMatchesThePerSampleRulesBitForBit)
{
    std::vector<Scenario> scenarios;
    scenarios.push_back ({ "steady stereo one-shot runs out mid-block", 2, 2, false, 3 });
    scenarios.push_back ({ "steady mono looping, released", 1, 2, true, -5, glideLinear, 0, -1, -1, 12 });
    scenarios.push_back ({ "steady with a volume ramp", 2, 2, true, 2, glideLinear, 0, -1, 4 });
    scenarios.push_back ({ "stereo sample into one channel", 2, 1, true, 1 });
    // 0.5 s at 48 kHz is 24000 samples, longer than 60 blocks of 100. The fade-in therefore never
    // finishes in these scenarios.
    Scenario longFade { "one-shot runs out during a long fade-in", 2, 2, false, 4 };
    longFade.fadeInSeconds = 0.5f;
    scenarios.push_back (longFade);
    longFade.name = "released during a long fade-in";
    longFade.looping = true;
    longFade.releaseAtBlock = 5;
    scenarios.push_back (longFade);
    for (int semitones : { -12, -7, 5, 12, 19 }) // long steady stretches across many wraps
        scenarios.push_back ({ "steady stereo looping", 2, 2, true, semitones });
    for (int type = 0; type <= 7; ++type)
    {
        // The glide to +7 starts at block 3. 0.02 s is 960 samples, so it ends during block 12 and
        // leaves the rest steady.
        Scenario glide { "glide up then steady", 2, 2, true, 0, type, 7, 3 };
        scenarios.push_back (glide);
        glide.name = "glide down then steady";
        glide.glideToSemitones = -8;
        glide.sampleChannels = 1;
        scenarios.push_back (glide);
    }
    // A glide to -3 starts at block 2, and the exit starts at block 5, while that 960-sample glide
    // is still running.
    Scenario exit { "exit with every effect while gliding", 1, 2, false, 2, glideSCurve, -3, 2 };
    exit.exitAtBlock = 5;
    exit.exitEffects = { true, true, true };
    scenarios.push_back (exit);
    exit.name = "stereo exit with stutter and filter";
    exit.sampleChannels = 2;
    exit.exitEffects = { true, true, false };
    exit.glideAtBlock = -1;
    scenarios.push_back (exit);

    expectSameBitsAsTheRules (scenarios);
}

// Glides take their own fast path: ratios from GlideRatioKernel, the progress as a series, and
// frames four at a time. Every one of those must still give the rule's bits.
TEST (SampleVoice, GlidesMatchThePerSampleRulesBitForBit)
{
    std::vector<Scenario> scenarios;
    for (int type = 0; type <= 6; ++type)
    {
        // A long glide across many blocks and wraps of the sample, interrupted halfway back.
        Scenario glide { "half-second glide up, interrupted", 2, 2, true, -9, type, 5, 2 };
        glide.glideSeconds = 0.5f;
        glide.secondGlideAtBlock = 30;
        glide.blockSize = 512;
        scenarios.push_back (glide);

        // Blocks that end inside the runs of the fast path, a mono sample, a glide during the fade-in.
        glide = { "glide down during the fade-in, odd blocks", 1, 2, true, 3, type, -8, 0 };
        glide.glideSeconds = 0.05f;
        glide.blockSize = 37;
        glide.fadeInSeconds = 0.02f;
        scenarios.push_back (glide);

        // A one-shot that runs out while gliding and fading in.
        glide = { "one-shot runs out mid-glide during a long fade-in", 2, 2, false, 2, type, -3, 0 };
        glide.glideSeconds = 1.0f;
        glide.fadeInSeconds = 0.5f;
        scenarios.push_back (glide);

        // A one-shot that runs out while gliding, and a release that ends during a glide.
        glide = { "one-shot runs out mid-glide", 2, 2, false, 0, type, 12, 1 };
        glide.glideSeconds = 1.0f;
        glide.blockSize = 256;
        scenarios.push_back (glide);
        glide = { "released mid-glide", 2, 2, true, 0, type, -5, 1 };
        glide.glideSeconds = 1.0f;
        glide.releaseAtBlock = 6;
        scenarios.push_back (glide);

        // Increments that lie exactly halfway between two representable steps of the progress
        // above 0.5, where the rounding of each add depends on the last bit of the progress
        // (2^-10 + 2^-54, and 1/3 for a single such step), ordinary ones, and a power of two.
        for (double increment : { 0x1p-10 + 0x1p-54, 1.0 / 3.0, 1.0 / 1536.0, 1.0 / 48000.0 + 0x1p-70, 0x1p-12 })
        {
            // The forced increment takes the place of the one computed from the 0.02 s glide time.
            glide = { "glide with a chosen increment", 2, 2, true, 4, type, -4, 2 };
            glide.forcedGlideIncrement = increment;
            glide.secondGlideAtBlock = 40;
            scenarios.push_back (glide);
        }
    }

    // Far into a long sample at a tiny rate, where the position's last bit is coarser than the
    // steps' and every add rounds: frames may not be taken four at a time there.
    for (int type : { glideLinear, glideSCurve })
    {
        Scenario deep { "deep in a long sample, steps below the position's last bit", 2, 2, true, -60, type, -55, 1 };
        // 600000 samples at 1000 Hz leave room past the start position of 2^19 + 0.5.
        deep.sampleLength = 600000;
        deep.sourceRate = 1000.0;
        deep.startPosition = 524288.5; // 2^19 + 0.5
        deep.blockSize = 512;
        deep.glideSeconds = 0.2f;
        scenarios.push_back (deep);
    }

    // Pitches far beyond any fit, where the kernels hand the glide back to the rule.
    Scenario far { "glide far out of range", 2, 2, true, 0, glideSCurve, 300, 1 };
    scenarios.push_back (far);

    expectSameBitsAsTheRules (scenarios);
}

// Exits take a fast path too: factors from ExitEffectKernel, frames with the effects in locals.
TEST (SampleVoice, ExitsMatchThePerSampleRulesBitForBit)
{
    std::vector<Scenario> scenarios;
    // The mask's bits map to stutter, filter and doppler. Values 1 to 7 give every non-empty
    // combination, each with a mono and a stereo sample.
    for (int effects = 1; effects < 8; ++effects)
        for (int channels : { 1, 2 })
        {
            Scenario exit { "steady exit", channels, 2, true, 3 };
            exit.exitAtBlock = 3;
            exit.exitEffects = { (effects & 1) != 0, (effects & 2) != 0, (effects & 4) != 0 };
            exit.blockSize = 64;
            scenarios.push_back (exit);
        }

    ExitEffects every { true, true, true };
    for (int type : { glideLinear, glideSteppedScale, glideSCurve })
    {
        Scenario exit { "exit during a long glide, odd blocks", 2, 2, true, -7, type, 4, 1 };
        exit.glideSeconds = 0.5f;
        exit.exitAtBlock = 4;
        exit.exitEffects = every;
        exit.exitSeconds = 0.4f;
        exit.blockSize = 37;
        scenarios.push_back (exit);
    }

    // A one-shot at +5 is still playing when the exit starts at block 10, so the stutter has to
    // read past the sample's end.
    Scenario exit { "one-shot exits past its end, into one output channel", 2, 1, false, 5 };
    exit.exitAtBlock = 10;
    exit.exitEffects = every;
    exit.exitSeconds = 0.2f;
    scenarios.push_back (exit);

    exit = { "exit during the fade-in at 44.1 kHz", 1, 2, true, -2 };
    // 0.05 s at 44.1 kHz is 2205 samples, so the exit at block 1 of 512 frames starts inside the
    // fade-in.
    exit.fadeInSeconds = 0.05f;
    exit.exitAtBlock = 1;
    exit.exitEffects = every;
    exit.outputRate = 44100.0;
    exit.blockSize = 512;
    exit.exitSeconds = 0.3f;
    scenarios.push_back (exit);

    exit = { "exit at a low output rate", 2, 2, true, 0 };
    exit.exitAtBlock = 2;
    exit.exitEffects = every;
    exit.outputRate = 8000.0;
    scenarios.push_back (exit);

    // Exits long enough for the stutter to jump back dozens of times inside runs of 256 frames,
    // wrapping around the sample's end between jumps, and completing inside a run: each frame loop
    // (per combination of effects, outputs and sample channels) must stop at every jump and wrap.
    struct LongExit
    {
        const char* name;
        int sampleChannels, outputChannels;
        bool looping;
        int semitones;
        ExitEffects effects;
    };
    for (const auto& longExit :
         { LongExit { "long exit, stutter only", 2, 2, true, 7, { true, false, false } },
           LongExit { "long exit, stutter and filter", 2, 2, true, -5, { true, true, false } },
           LongExit { "long exit, stutter and doppler, one-shot", 2, 2, false, 12, { true, false, true } },
           LongExit { "long exit, every effect, mono sample", 1, 2, true, 2, every },
           LongExit { "long exit, every effect, one output channel", 2, 1, true, 0, every },
           LongExit { "long exit, every effect, no output channel", 2, 0, true, 4, every },
           LongExit { "long exit, filter and doppler", 2, 2, true, 9, { false, true, true } } })
    {
        // 0.5 s at 48 kHz is 24000 frames, about 47 blocks of 512. Starting at block 3, the exit
        // ends inside the 60 blocks rendered.
        exit = { longExit.name, longExit.sampleChannels, longExit.outputChannels, longExit.looping,
                 longExit.semitones };
        exit.exitAtBlock = 3;
        exit.exitEffects = longExit.effects;
        exit.exitSeconds = 0.5f;
        exit.blockSize = 512;
        scenarios.push_back (exit);
    }

    // Far into a long sample, where the read position's last bit is coarse.
    exit = { "exit deep in a long sample", 2, 2, true, -30 };
    exit.sampleLength = 600000;
    exit.sourceRate = 1000.0;
    exit.startPosition = 524288.5;
    exit.exitAtBlock = 1;
    exit.exitEffects = every;
    exit.exitSeconds = 0.5f;
    exit.blockSize = 512;
    scenarios.push_back (exit);

    expectSameBitsAsTheRules (scenarios);
}
