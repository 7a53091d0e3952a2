#pragma once

#include "engine/voice/ExitEffects.h"
#include "engine/voice/GlideStepCache.h"
#include "engine/tuning/PitchClassList.h"
#include "engine/voice/SampleVoice.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/**
    A fixed set of 512 sample voices with pool-wide settings that every voice it starts takes
    over. Hands out free voices, refuses a second voice of a sounding sample when asked to,
    releases by age, owner or sample, renders all active voices, and retunes them when the
    transposition or the note set changes.

    All voices are created by the constructor; nothing here allocates afterwards.

    Threading: the audio thread owns the pool (the engines call it from their block code, after
    draining their command queues), so every method is for the audio thread or for a caller
    while no block runs. The message thread reads only the voices' display records, through a
    VoiceDisplayView of the pool.
*/
class VoicePool
{
public:
    static constexpr int numVoices = 512;

    /** 512 inactive voices and the default settings. */
    VoicePool();

    //==============================================================================
    /** Starts a free voice (the first in pool order) with the pool's settings at
        semitones + transpose. Null for a null sample, a sample without audio, when no voice is
        free, or when allowDuplicate is false and any active voice (of any owner, also one that
        releases or exits) plays a sample of the same name. */
    SampleVoice* startVoice (const SampleEntry* sample, int semitones, int owner, bool allowDuplicate);

    /** Releases the active voice with the smallest start order and returns it (it stays active
        until its release ends); null when no voice is active. */
    SampleVoice* releaseOldest();

    /** Whether an active voice of the owner plays a sample of that name. */
    bool isSamplePlayingForOwner (const juce::String& sampleName, int owner) const;

    /** Number of active voices of the owner. */
    int countVoicesOfOwner (int owner) const;

    /** Releases every active voice of the owner. */
    void releaseVoicesOfOwner (int owner);

    /** Releases every active voice whose sample has that name. */
    void releaseVoicesOfSample (const juce::String& sampleName);

    /** Releases every active voice. */
    void releaseAll();

    /** Silences at once every active voice whose sample belongs to another library generation
        than the given current one, so that no voice keeps a cleared entry. */
    void resetVoicesOlderThan (uint32_t currentGeneration);

    /** Adds every active voice, in pool order, into the buffer. Voices that glide alike share the
        steps of their glides within the block (GlideStepCache). */
    void renderAll (juce::AudioBuffer<float>& output);

    //==============================================================================
    /** Volume for new voices; active voices follow (the gain only while playing or fading in). */
    void setVolume (float newVolume);

    /** Changes the transposition; every active voice glides by the difference. */
    void setTranspose (int newTranspose);

    /** Glide time for new voices; every voice, active or not, takes it at once. */
    void setGlideMs (float milliseconds);

    /** Glide curve for every voice. */
    void setGlideType (int newType);

    /** Fade-in for every voice (it takes effect at each voice's next start). */
    void setFadeIn (float seconds);

    /** Effects of an exit caused by a refit that finds no fit. Voices are not touched. */
    void setExitEffects (const ExitEffects& effects);

    /** Duration of such an exit in seconds. Voices are not touched. */
    void setExitDuration (float seconds);

    /** Refits every active voice whose sample has pitch classes to the notes: a fitting voice
        glides to its best shift plus the transposition (owner-less voices first take the pool's
        glide time); one that fits nowhere exits with the pool's effects, or releases when they
        are all off. */
    void updateScale (const PitchClassList& notes);

    /** The note set of the "Stepped (Scale)" curve for every voice, and for the voices started
        from now on, without refitting anything. */
    void setScaleNotes (const PitchClassList& notes);

    /** Sets the output rate of the pool and of every voice. */
    void prepare (double newSampleRate, int maximumBlockSize);

    //==============================================================================
    /** The voices in pool order. Audio thread, or tests while no block runs; VoiceDisplayView
        reads their display records for the message thread. */
    SampleVoice& getVoice (int index) noexcept { return voices[(size_t) index]; }
    const SampleVoice& getVoice (int index) const noexcept { return voices[(size_t) index]; }
    int getNumVoices() const noexcept { return numVoices; }

    int getTranspose() const noexcept { return transpose; }
    float getVolume() const noexcept { return volume; }
    float getGlideMs() const noexcept { return glideMs; }
    int getGlideType() const noexcept { return glideType; }
    float getFadeIn() const noexcept { return fadeIn; }
    const PitchClassList& getScaleNotes() const noexcept { return scaleNotes; }
    const ExitEffects& getExitEffects() const noexcept { return exitEffects; }
    float getExitDuration() const noexcept { return exitDuration; }

private:
    std::vector<SampleVoice> voices;
    GlideStepCache glideSteps;
    PitchClassList scaleNotes;
    int transpose = 0;
    float volume = 1.0f;
    float glideMs = 0.0f;
    int glideType = glideLinear;
    ExitEffects exitEffects;
    float exitDuration = 0.5f;
    float fadeIn = 0.005f;

    JUCE_DECLARE_NON_COPYABLE (VoicePool)
};
