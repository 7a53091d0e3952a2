#include "engine/voice/VoicePool.h"

#include "engine/tuning/TranspositionFinder.h"

VoicePool::VoicePool() : voices ((size_t) numVoices)
{
}

//==============================================================================
SampleVoice* VoicePool::startVoice (const SampleEntry* sample, int semitones, int owner, bool allowDuplicate)
{
    if (sample == nullptr)
        return nullptr;

    if (!allowDuplicate)
    {
        const auto nameHash = sample->name.hashCode64();
        for (auto& voice : voices)
            if (voice.active && (voice.sample == sample || voice.playsSampleNamed (sample->name, nameHash)))
                return nullptr;
    }

    for (auto& voice : voices)
    {
        if (voice.active)
            continue;

        voice.setVolume (volume);
        voice.setGlideType (glideType);
        voice.setGlideTime (glideMs / 1000.0f);
        voice.setScaleNotes (scaleNotes);
        voice.start (sample, semitones + transpose, false, owner);

        // A sample without audio is not started; do not hand out a silent, free voice.
        return voice.active ? &voice : nullptr;
    }

    return nullptr;
}

SampleVoice* VoicePool::releaseOldest()
{
    SampleVoice* oldest = nullptr;

    for (auto& voice : voices)
        if (voice.active && (oldest == nullptr || voice.startOrder < oldest->startOrder))
            oldest = &voice;

    if (oldest != nullptr)
        oldest->release();

    return oldest;
}

bool VoicePool::isSamplePlayingForOwner (const juce::String& sampleName, int owner) const
{
    const auto nameHash = sampleName.hashCode64();
    for (auto& voice : voices)
        if (voice.active && voice.owner == owner && voice.playsSampleNamed (sampleName, nameHash))
            return true;

    return false;
}

int VoicePool::countVoicesOfOwner (int owner) const
{
    int count = 0;

    for (auto& voice : voices)
        if (voice.active && voice.owner == owner)
            ++count;

    return count;
}

void VoicePool::releaseVoicesOfOwner (int owner)
{
    for (auto& voice : voices)
        if (voice.active && voice.owner == owner)
            voice.release();
}

void VoicePool::releaseVoicesOfSample (const juce::String& sampleName)
{
    const auto nameHash = sampleName.hashCode64();
    for (auto& voice : voices)
        if (voice.active && voice.playsSampleNamed (sampleName, nameHash))
            voice.release();
}

void VoicePool::releaseAll()
{
    for (auto& voice : voices)
        if (voice.active)
            voice.release();
}

void VoicePool::resetVoicesOlderThan (uint32_t currentGeneration)
{
    for (auto& voice : voices)
        if (voice.active && (voice.sample == nullptr || voice.sample->generation != currentGeneration))
            voice.reset();
}

void VoicePool::renderAll (juce::AudioBuffer<float>& output)
{
    // Each voice reads its own sample, somewhere in memory the processor cannot guess: while one
    // voice renders, the next one's audio and the one after's sample entry are already fetched.
    const size_t count = voices.size();
    for (size_t v = 0; v < count; ++v)
    {
        if (v + 2 < count)
            voices[v + 2].prefetchSampleEntry();
        if (v + 1 < count)
            voices[v + 1].prefetchAudio();

        if (voices[v].active)
            voices[v].renderNextBlock (output);
    }
}

//==============================================================================
void VoicePool::setVolume (float newVolume)
{
    volume = newVolume;

    for (auto& voice : voices)
        if (voice.active)
            voice.setVolume (newVolume);
}

void VoicePool::setTranspose (int newTranspose)
{
    const int difference = newTranspose - transpose;
    transpose = newTranspose;

    for (auto& voice : voices)
        if (voice.active)
            voice.glideTo (voice.semitones + difference);
}

void VoicePool::setGlideMs (float milliseconds)
{
    glideMs = milliseconds;

    for (auto& voice : voices)
        voice.setGlideTime (milliseconds / 1000.0f);
}

void VoicePool::setGlideType (int newType)
{
    glideType = newType;

    for (auto& voice : voices)
        voice.setGlideType (newType);
}

void VoicePool::setFadeIn (float seconds)
{
    fadeIn = seconds;

    for (auto& voice : voices)
        voice.setFadeInTime (seconds);
}

void VoicePool::setExitEffects (const ExitEffects& effects)
{
    exitEffects = effects;
}

void VoicePool::setExitDuration (float seconds)
{
    exitDuration = seconds;
}

void VoicePool::setScaleNotes (const PitchClassList& notes)
{
    scaleNotes = notes;

    for (auto& voice : voices)
        voice.setScaleNotes (notes);
}

void VoicePool::updateScale (const PitchClassList& notes)
{
    setScaleNotes (notes);
    const TranspositionFinder finder (notes);

    for (auto& voice : voices)
    {
        if (!voice.active || voice.sample == nullptr || voice.sample->pitchClasses.isEmpty())
            continue;

        if (const auto shift = finder.best (voice.sample->pitchClasses))
        {
            if (voice.owner < 0)
                voice.setGlideTime (glideMs / 1000.0f);

            voice.glideTo (*shift + transpose);
        }
        else if (exitEffects.anyOn())
        {
            voice.startExit (exitEffects, exitDuration);
        }
        else
        {
            voice.release();
        }
    }
}

void VoicePool::prepare (double newSampleRate, int maximumBlockSize)
{
    juce::ignoreUnused (maximumBlockSize);

    for (auto& voice : voices)
        voice.setSampleRate (newSampleRate);
}
