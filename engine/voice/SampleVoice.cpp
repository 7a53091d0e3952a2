/*
 * Runs a voice's life on the audio thread. start(), glideTo(), release() and startExit() set the
 * state, glide and gain fields; renderNextBlock() then repeatedly picks a render path from those
 * fields (exit kernel, per-sample rule, steady or gliding frames) until the block is filled or the
 * voice ends. The read speed that a block measures is what queueBlockReads() uses to guess the
 * next block's reads. publishDisplay() copies the fields the editor may show into relaxed atomics
 * after construction, start, reset and each block; getDisplay() reads them back on any thread.
 */
#include "engine/voice/SampleVoice.h"

#include "engine/realtime/CacheLines.h"
#include "engine/voice/ExitEffectKernel.h"
#include "engine/voice/GlideCurves.h"
#include "engine/voice/SampleVoiceRendering.h"

#include <algorithm>
#include <cmath>

std::atomic<uint64_t> startOrderCounter { 0 };

namespace
{
/** Source samples per output sample at the sample's own pitch; 1 where either rate is unknown. */
double rateCorrectionOf (const SampleEntry& sample, double outputRate) noexcept
{
    // E.g. a 48000 Hz source at 44100 Hz output gives about 1.088 source samples per output frame
    // at the sample's own pitch.
    return sample.sourceRate > 0.0 && outputRate > 0.0 ? sample.sourceRate / outputRate : 1.0;
}

int rampSamples (float seconds, double rate) noexcept
{
    // E.g. 0.1 s at 44100 Hz gives 4410 ramp samples; floor drops any fraction.
    return (int) std::floor ((double) seconds * rate);
}
} // namespace

SampleVoice::SampleVoice()
{
    publishDisplay();
}

//==============================================================================
void SampleVoice::start (const SampleEntry* sampleToPlay, int semitonesToPlay, bool shouldLoop, int ownerIndex)
{
    if (sampleToPlay == nullptr || ! sampleToPlay->hasAudio())
        return;

    sample = sampleToPlay;
    sampleNameHash = sampleToPlay->name.hashCode64();
    looping = shouldLoop;
    owner = ownerIndex;
    readPosition = 0.0;
    semitones = semitonesToPlay;

    // fetch_add returns the value before the increment, so no two starts share an order.
    startOrder = startOrderCounter.fetch_add (1);
    // A first guess for queueBlockReads() before any block has measured the speed, e.g. +12
    // semitones at rate correction 1 gives 2 source samples per frame.
    framesReadPerFrame = (float) (std::exp2 (semitonesToPlay / 12.0) * rateCorrectionOf (*sampleToPlay, sampleRate));

    // The glide starts complete at the new pitch, so the first block takes the steady path.
    glideProgress = 1.0;
    glideStartPitch = glideTargetPitch = (double) semitonesToPlay;

    // reset() sets the ramp length before setTargetValue() starts the ramp, so the fade-in runs
    // from 0 to the volume over the fade-in time.
    gain.setCurrentAndTargetValue (0.0f);
    gain.reset (rampSamples (fadeInTime, sampleRate));
    gain.setTargetValue (volume);

    state = VoiceState::FadingIn;
    exitEffects = {};
    exitProgress = 0.0f;
    stutterSegment = 0;
    lowpassMemory[0] = lowpassMemory[1] = 0.0f;
    filterCoefficient = 1.0f;
    cutoff = 20000.0f;

    active = true;
    publishDisplay();
}

void SampleVoice::end() noexcept
{
    active = false;
    sample = nullptr;
}

bool SampleVoice::isStepped (int type) noexcept
{
    return type == glideSteppedChromatic || type == glideSteppedScale;
}

float SampleVoice::pitchRatio (double pitch) const noexcept
{
    // Stepped curves sound whole semitones, e.g. 3.6 rounds to 4, giving a ratio of about 1.26.
    if (isStepped (glideType))
        pitch = std::round (pitch);

    return (float) std::pow (2.0, pitch / 12.0);
}

//==============================================================================
void SampleVoice::prefetchSampleEntry() const noexcept
{
    if (active && sample != nullptr)
    {
        CacheLines::fetch (&sample->audio);
        CacheLines::fetch (&sample->sourceRate);
    }
}

void SampleVoice::prefetchChannelList() const noexcept
{
    if (active && sample != nullptr)
        CacheLines::fetch (sample->audio.getArrayOfReadPointers());
}

void SampleVoice::queueBlockReads (ReadAhead& ahead, int numFrames) const noexcept
{
    if (! active || sample == nullptr || ! sample->hasAudio())
        return;

    // As far as the last block read, and a little further for a voice that glides upwards.
    const double framesRead = (double) framesReadPerFrame * numFrames * (17.0 / 16.0);

    const int length = sample->getLength();
    // A position outside the sample falls back to its start.
    const double from = readPosition >= 0.0 && readPosition < (double) length ? readPosition : 0.0;
    const auto first = (std::ptrdiff_t) from;
    // The extra 2 covers the neighbour that interpolation reads; the minimum keeps the last index
    // inside the channel.
    const auto last = (std::ptrdiff_t) std::min ((double) length - 1.0, from + framesRead + 2.0);
    const float* channel0 = sample->audio.getReadPointer (0);
    const float* channel1 = sample->audio.getNumChannels() > 1 ? sample->audio.getReadPointer (1) : channel0;
    ahead.add (channel0, channel1, first, last);
}

bool SampleVoice::renderNextBlock (juce::AudioBuffer<float>& output)
{
    // Nothing is ever queued here, so the fetches do nothing.
    ReadAhead nothingAhead;
    return renderNextBlock (output, nothingAhead);
}

bool SampleVoice::renderNextBlock (juce::AudioBuffer<float>& output, ReadAhead& ahead, GlideStepCache* sharedGlideSteps)
{
    if (! active || sample == nullptr || ! sample->hasAudio())
        return false;

    BlockContext context;
    context.ahead = &ahead;
    context.length = sample->getLength();

    const int numOutputChannels = output.getNumChannels();
    const int numSourceChannels = sample->audio.getNumChannels();
    context.source0 = sample->audio.getReadPointer (0);

    if (numOutputChannels > 0)
        context.out0 = output.getWritePointer (0);

    if (numOutputChannels > 1)
    {
        context.out1 = output.getWritePointer (1);
        // A mono sample feeds both output channels from its one channel.
        context.source1 = numSourceChannels > 1 ? sample->audio.getReadPointer (1) : context.source0;
    }

    context.rateCorrection = (float) rateCorrectionOf (*sample, sampleRate);

    // Exit progress per output frame, e.g. 0.5 s at 44100 Hz adds 1/22050 per frame.
    context.exitIncrement = 1.0f / ((float) sampleRate * exitDuration);
    context.glideSteps = sharedGlideSteps;

    const int numFrames = output.getNumSamples();
    const double positionBefore = readPosition;
    int index = 0;

    // Each path returns the frame it reached; the loop picks a path again from there, so a voice
    // whose glide ends or whose state changes within the block goes on by the matching path.
    while (active && index < numFrames)
    {
        if (state == VoiceState::Exiting)
        {
            if (ExitEffectKernel::handles (context.exitIncrement, exitProgress, sampleRate))
                index = forOutputChannels (context, [&] (auto channels) {
                    return renderExitingFrames<decltype (channels)::value> (context, index, numFrames);
                });
            else
                index = renderPerSampleRule (context, index, numFrames);
        }
        else if (glideProgress >= 1.0)
        {
            index = forOutputChannels (context, [&] (auto channels) {
                return renderSteadyFrames<decltype (channels)::value> (context, index, numFrames);
            });
        }
        else if (glideProgress < 1.0)
        {
            index = forOutputChannels (context, [&] (auto channels) {
                return renderGlidingFrames<decltype (channels)::value> (context, index, numFrames);
            });
        }
        else
        {
            index = renderPerSampleRule (context, index, numFrames); // a progress that is not a number
        }
    }

    // A loop that wrapped, or a stutter that jumped back, keeps the last figure.
    if (const double moved = readPosition - positionBefore; moved > 0.0 && numFrames > 0)
        framesReadPerFrame = (float) (moved / numFrames);

    publishDisplay();
    return active;
}

//==============================================================================
double SampleVoice::currentGlidePitch() const
{
    return glidePitchAt (glideProgress);
}

double SampleVoice::glidePitchAt (double x) const noexcept
{
    return GlideCurves::pitchAt (glideType, glideStartPitch, glideTargetPitch, x, scaleNotes);
}

double SampleVoice::steppedScalePitch (int whole) const noexcept
{
    return GlideCurves::steppedScalePitch (whole, scaleNotes);
}

int SampleVoice::nearestScalePitchClass (int pitchClass) const
{
    return GlideCurves::nearestScalePitchClass (pitchClass, scaleNotes);
}

//==============================================================================
void SampleVoice::glideTo (int newSemitones)
{
    semitones = newSemitones;

    // Starting from the curve's present pitch avoids a jump when a glide is redirected mid-way;
    // with no glide time the start is left alone, since the glide completes at once.
    if (glideTime > 0.0f)
        glideStartPitch = glideProgress >= 1.0 ? glideTargetPitch : currentGlidePitch();

    glideProgress = 0.0;
    glideTargetPitch = (double) newSemitones;

    // E.g. 0.5 s at 44100 Hz gives an increment of 1/22050 per frame.
    if (glideTime > 0.0f && sampleRate > 0.0)
        glideIncrement = 1.0 / ((double) glideTime * sampleRate);
    else
        glideProgress = 1.0;
}

void SampleVoice::release()
{
    if (! active)
        return;

    // The ramp keeps the length of its last reset, so a release after start() lasts the fade-in
    // time.
    gain.setTargetValue (0.0f);
    state = VoiceState::Releasing;
}

void SampleVoice::startExit (const ExitEffects& effects, float durationSeconds)
{
    if (! active)
        return;

    // Without any effect there is nothing to run, so the voice simply fades out.
    if (! effects.anyOn())
    {
        release();
        return;
    }

    exitEffects = effects;
    exitDuration = durationSeconds;
    exitProgress = 0.0f;
    state = VoiceState::Exiting;

    if (effects.stutter)
    {
        segmentStart = readPosition;
        stutterSegment = 0;
        // The first fifth's segment in source samples, e.g. 0.1 s at 44100 Hz gives 4410.
        segmentLength = perSampleRule::stutterSegmentSeconds[0] * sampleRate;
    }

    if (effects.filter)
    {
        cutoff = 20000.0f;
        filterCoefficient = 1.0f;
    }

    if (effects.doppler)
        dopplerBase = 0.25f;

    // Jump to where the ramp was heading, then fall linearly to silence over the exit.
    gain.reset (rampSamples (durationSeconds, sampleRate));
    gain.setTargetValue (0.0f);
}

void SampleVoice::reset()
{
    active = false;
    // Clears any exit or release state so a later start begins from Playing.
    state = VoiceState::Playing;
    sample = nullptr;
    publishDisplay();
}

//==============================================================================
void SampleVoice::setSampleRate (double newRate)
{
    sampleRate = newRate;
    gain.setCurrentAndTargetValue (1.0f);
    gain.reset (rampSamples (fadeInTime, newRate));
    lowpassMemory[0] = lowpassMemory[1] = 0.0f;
}

void SampleVoice::setVolume (float newVolume)
{
    volume = newVolume;

    // While releasing or exiting the gain keeps heading to 0; the new volume takes effect at the
    // next start.
    if (state == VoiceState::Playing || state == VoiceState::FadingIn)
        gain.setTargetValue (newVolume);
}

void SampleVoice::setGlideTime (float seconds)
{
    glideTime = seconds;

    // With zero seconds the increment is kept; glideTo() then completes glides at once.
    if (seconds > 0.0f && sampleRate > 0.0)
        glideIncrement = 1.0 / ((double) seconds * sampleRate);
}

void SampleVoice::setGlideType (int newType)
{
    glideType = newType;
}

void SampleVoice::setFadeInTime (float seconds)
{
    fadeInTime = seconds;
}

void SampleVoice::setScaleNotes (const PitchClassList& notes)
{
    scaleNotes.assign (notes);
}

//==============================================================================
float SampleVoice::getPlayPosition() const
{
    if (sample == nullptr || ! sample->hasAudio())
        return 0.0f;

    const auto length = (double) sample->getLength();
    // fmod maps a looping position into 0..1, e.g. 1.5 lengths gives 0.5.
    return (float) (std::fmod (readPosition, length) / length);
}

juce::String SampleVoice::getSampleName() const
{
    return sample != nullptr ? sample->name : juce::String();
}

bool SampleVoice::playsSampleNamed (const juce::String& name, juce::int64 nameHash) const noexcept
{
    // The hash is compared first, so a voice of another sample answers without reading its entry
    // or name.
    return sample != nullptr && nameHash == sampleNameHash && sample->name == name;
}

//==============================================================================
void SampleVoice::publishDisplay() noexcept
{
    // Relaxed stores order nothing between the fields, which is why a reader may mix two lives.
    display.active.store (active, std::memory_order_relaxed);
    display.owner.store (owner, std::memory_order_relaxed);
    display.semitones.store (semitones, std::memory_order_relaxed);
    display.state.store ((int32_t) state, std::memory_order_relaxed);
    display.exitProgress.store (exitProgress, std::memory_order_relaxed);
    display.playPosition.store (getPlayPosition(), std::memory_order_relaxed);
    display.sample.store (sample, std::memory_order_relaxed);
}

VoiceDisplay SampleVoice::getDisplay() const noexcept
{
    VoiceDisplay copy;
    copy.active = display.active.load (std::memory_order_relaxed);
    copy.owner = display.owner.load (std::memory_order_relaxed);
    copy.semitones = display.semitones.load (std::memory_order_relaxed);
    copy.state = (VoiceState) display.state.load (std::memory_order_relaxed);
    copy.exitProgress = display.exitProgress.load (std::memory_order_relaxed);
    copy.playPosition = display.playPosition.load (std::memory_order_relaxed);
    copy.sample = display.sample.load (std::memory_order_relaxed);
    return copy;
}
