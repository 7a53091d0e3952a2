/*
 * Keeps a fixed set of voices and pool-wide settings that each voice takes when it starts.
 * Starting, releasing and queries scan every voice in pool order, testing activity, owner, sample
 * pointer or name, with a name hashed once per call. Setters store the value for later starts and
 * push it into voices, some only into active ones. renderAll renders the active voices in pool
 * order while fetching memory for the next three ahead.
 */
#include "engine/voice/VoicePool.h"

#include "engine/voice/ReadAhead.h"

#include "engine/tuning/TranspositionFinder.h"

// Sized once with numVoices voices; no method here resizes the vector, so the voice pointers
// handed out keep pointing at the same voices.
VoicePool::VoicePool() : voices ((size_t) numVoices) {}

//==============================================================================
SampleVoice* VoicePool::startVoice (const SampleEntry* sample, int semitones, int owner, bool allowDuplicate)
{
    if (sample == nullptr)
        return nullptr;

    // Pointer identity catches the same entry and the name test another entry of that name; a
    // voice that is releasing or exiting still counts as active.
    if (! allowDuplicate)
    {
        const auto nameHash = sample->name.hashCode64();
        for (auto& voice : voices)
            if (voice.isActive() && (voice.getSample() == sample || voice.playsSampleNamed (sample->name, nameHash)))
                return nullptr;
    }

    for (auto& voice : voices)
    {
        if (voice.isActive())
            continue;

        // Settings go in before start so the voice begins with them; the glide time is stored in
        // milliseconds and the voice takes seconds, so 250 ms is passed as 0.25.
        voice.setVolume (volume);
        voice.setGlideType (glideType);
        voice.setGlideTime (glideMs / 1000.0f);
        voice.setScaleNotes (scaleNotes);
        // The pool's transposition is added here: semitones 3 with transpose -2 starts the voice
        // at 1.
        voice.start (sample, semitones + transpose, false, owner);

        // A sample without audio is not started; do not hand out a silent, free voice.
        return voice.isActive() ? &voice : nullptr;
    }

    return nullptr;
}

SampleVoice* VoicePool::releaseOldest()
{
    SampleVoice* oldest = nullptr;

    // The comparison is strict, so of two equal start orders the voice earlier in pool order is
    // kept.
    for (auto& voice : voices)
        if (voice.isActive() && (oldest == nullptr || voice.getStartOrder() < oldest->getStartOrder()))
            oldest = &voice;

    if (oldest != nullptr)
        oldest->release();

    return oldest;
}

bool VoicePool::isSamplePlayingForOwner (const juce::String& sampleName, int owner) const
{
    const auto nameHash = sampleName.hashCode64();
    for (auto& voice : voices)
        if (voice.isActive() && voice.getOwner() == owner && voice.playsSampleNamed (sampleName, nameHash))
            return true;

    return false;
}

int VoicePool::countVoicesOfOwner (int owner) const
{
    int count = 0;

    for (auto& voice : voices)
        if (voice.isActive() && voice.getOwner() == owner)
            ++count;

    return count;
}

void VoicePool::releaseVoicesOfOwner (int owner)
{
    for (auto& voice : voices)
        if (voice.isActive() && voice.getOwner() == owner)
            voice.release();
}

void VoicePool::releaseVoicesOfSample (const juce::String& sampleName)
{
    const auto nameHash = sampleName.hashCode64();
    for (auto& voice : voices)
        if (voice.isActive() && voice.playsSampleNamed (sampleName, nameHash))
            voice.release();
}

void VoicePool::releaseAll()
{
    for (auto& voice : voices)
        if (voice.isActive())
            voice.release();
}

void VoicePool::resetVoicesOlderThan (uint32_t currentGeneration)
{
    // Reset, not release, so the voice stops at once; a voice without a sample is reset as well.
    for (auto& voice : voices)
        if (voice.isActive() && (voice.getSample() == nullptr || voice.getSample()->generation != currentGeneration))
            voice.reset();
}

void VoicePool::renderAll (juce::AudioBuffer<float>& output)
{
    // Glide steps cached in the previous block are dropped before any voice renders.
    glideSteps.clear();

    // Each voice reads its own sample, somewhere in memory the processor cannot guess, through
    // two pointers: the sample entry, then the entry's list of channels. So the voices' memory is
    // fetched in three steps ahead of the one rendering: the entry of the third active voice on,
    // the channel list of the second, and, while the voice renders, what the next one will read.
    const size_t count = voices.size();
    // Returns count, or the index itself if it is already past count, when no active voice is
    // left; every such value means none, hence the checks against count below.
    auto nextActive = [this, count] (size_t from) noexcept {
        while (from < count && ! voices[from].isActive())
            ++from;
        return from;
    };

    ReadAhead ahead;
    // With active voices 2, 5, 9 and 11: current is 2, next 5, second 9; the first pass prefetches
    // the entry of 11, the channel list of 9 and queues the reads of 5 while 2 renders, then all
    // shift by one.
    size_t current = nextActive (0);
    size_t next = nextActive (current + 1);
    size_t second = nextActive (next + 1);

    while (current < count)
    {
        const size_t third = nextActive (second + 1);
        if (third < count)
            voices[third].prefetchSampleEntry();
        if (second < count)
            voices[second].prefetchChannelList();
        if (next < count)
            voices[next].queueBlockReads (ahead, output.getNumSamples());

        voices[current].renderNextBlock (output, ahead, &glideSteps);
        ahead.fetchRest();

        current = next;
        next = second;
        second = third;
    }
}

//==============================================================================
void VoicePool::setVolume (float newVolume)
{
    volume = newVolume;

    for (auto& voice : voices)
        if (voice.isActive())
            voice.setVolume (newVolume);
}

void VoicePool::setTranspose (int newTranspose)
{
    // Active voices glide by the change, not to an absolute pitch: going from transpose 2 to 5
    // moves a voice at 4 to 7.
    const int difference = newTranspose - transpose;
    transpose = newTranspose;

    for (auto& voice : voices)
        if (voice.isActive())
            voice.glideTo (voice.getSemitones() + difference);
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
    // The new note set is stored and given to every voice before any refit glide below starts.
    setScaleNotes (notes);
    const TranspositionFinder finder (notes);

    for (auto& voice : voices)
    {
        if (! voice.isActive() || voice.getSample() == nullptr || voice.getSample()->pitchClasses.isEmpty())
            continue;

        // An empty result means no shift of the sample's pitch classes fits the notes.
        if (const auto shift = finder.best (voice.getSample()->pitchClasses))
        {
            if (voice.getOwner() < 0)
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
