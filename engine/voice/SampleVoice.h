#pragma once

#include "engine/voice/ExitEffects.h"
#include "engine/voice/GlideCurves.h"
#include "engine/tuning/PitchClassList.h"
#include "engine/library/SampleEntry.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

class GlideStepCache;
class ReadAhead;

/** Where a voice is in its life. */
enum class VoiceState : int32_t
{
    Playing = 0,   ///< sounding at its volume
    FadingIn = 1,  ///< the gain ramp that every start begins is still running
    Releasing = 2, ///< the gain ramps to 0; the voice ends when the ramp ends
    Exiting = 3    ///< the exit effects run; the voice ends when the exit progress reaches 1
};

/** One program-wide start counter: every voice start of every engine takes its value and
    increments it in one atomic step, so the smallest start order among active voices is the
    oldest voice. Any thread. */
extern std::atomic<uint64_t> startOrderCounter;

/** What the user interface may show of a voice: a copy of the display record that the audio
    thread publishes after every rendered block and on every start and reset. The fields are read
    one by one, so a voice that restarts between two reads may mix values of both lives. */
struct VoiceDisplay
{
    bool active = false;
    int32_t owner = -1;
    int32_t semitones = 0;
    VoiceState state = VoiceState::Playing;
    float exitProgress = 0.0f;
    float playPosition = 0.0f;
    const SampleEntry* sample = nullptr; ///< kept alive by the library's generations; use it within one timer callback
};

/**
    Plays one SampleEntry from memory into a stereo block at a pitch in semitones, with glides
    along seven curves, a linear gain ramp for fade-in and release, and an exit made of up to
    three effects.

    A voice never owns its sample. Voices are created once and reused; nothing here allocates
    on the audio thread.

    Threading: the audio thread owns every field and calls every method except getDisplay(),
    which the message thread may call at any time (see docs/threading.md). The fields are
    private; the editor sees a voice only through its display record.
*/
class SampleVoice
{
public:
    /** A voice with the defaults of its fields: inactive, no sample. */
    SampleVoice();

    //==============================================================================
    // Audio thread

    /** Starts the sample from its beginning with a fade-in; ignored when the sample is null or
        has no decoded audio. Restarts the voice whatever it was doing. */
    void start (const SampleEntry* sampleToPlay, int semitonesToPlay, bool shouldLoop, int ownerIndex);

    /** Adds the voice into the buffer from its first sample for the buffer's whole length (at
        most two channels). Returns whether the voice is still active. */
    bool renderNextBlock (juce::AudioBuffer<float>& output);

    /** The same, fetching the lines queued in `ahead` (another voice's reads) as it goes. A pool
        also hands in the cache in which its voices share the steps of glides alike within the
        block; the output is the same bits with or without it. */
    bool renderNextBlock (juce::AudioBuffer<float>& output, ReadAhead& ahead,
                          GlideStepCache* sharedGlideSteps = nullptr);

    /** Hints the processor to fetch the sample entry, which queueBlockReads() and
        renderNextBlock() read first. Changes nothing. */
    void prefetchSampleEntry() const noexcept;

    /** Hints the processor to fetch the sample's list of channels, which queueBlockReads() and
        renderNextBlock() read next; reads the sample entry. Changes nothing. */
    void prefetchChannelList() const noexcept;

    /** Queues in `ahead` what the next `numFrames` frames will read of the sample, as far as its
        last block read from the read position on. Changes nothing. */
    void queueBlockReads (ReadAhead& ahead, int numFrames) const noexcept;

    /** Glides from the present pitch to a new transposition over the glide time. */
    void glideTo (int newSemitones);

    /** Fades out over the ramp length, then ends. Does nothing while inactive. */
    void release();

    /** Leaves with the chosen effects over the duration, or releases when none is on. Does
        nothing while inactive. */
    void startExit (const ExitEffects& effects, float durationSeconds);

    /** Silent at once: inactive, no sample. */
    void reset();

    /** Sets the output rate; the gain jumps to 1 with the fade-in ramp length of the new rate,
        and the filter memories are cleared. */
    void setSampleRate (double newRate);

    /** Sets the volume; the gain follows over the ramp length only while playing or fading in. */
    void setVolume (float newVolume);

    /** Sets the glide time; also changes the speed of a glide under way. */
    void setGlideTime (float seconds);

    /** Sets the glide curve (GlideCurve; other values glide linearly). */
    void setGlideType (int newType);

    /** Sets the fade-in time; the ramp length follows at the next start or setSampleRate. */
    void setFadeInTime (float seconds);

    /** Sets the note set of the "Stepped (Scale)" curve. Copying the list does not allocate. */
    void setScaleNotes (const PitchClassList& notes);

    /** The pitch in semitones on the glide curve at the present progress. */
    double currentGlidePitch() const;

    /** The member of scaleNotes closest to the pitch class on the circle (the earlier one on a
        tie); the pitch class itself when the list is empty. */
    int nearestScalePitchClass (int pitchClass) const;

    // Reads of the voice's state for the engines (audio thread, or tests between blocks).
    bool isActive() const noexcept { return active; }
    const SampleEntry* getSample() const noexcept { return sample; }
    int getOwner() const noexcept { return owner; }
    uint64_t getStartOrder() const noexcept { return startOrder; }
    int getSemitones() const noexcept { return semitones; }
    VoiceState getState() const noexcept { return state; }

    /** fmod(readPosition, length) / length, or 0 without a sample. */
    float getPlayPosition() const;

    /** The sample's name, or an empty string without a sample. Allocates: not for the audio thread. */
    juce::String getSampleName() const;

    /** Whether the voice plays a sample of this name. `nameHash` is the name's hashCode64(): most
        voices answer from the hash they keep of their own sample's name, without reading the
        sample entry or its name from memory. */
    bool playsSampleNamed (const juce::String& name, juce::int64 nameHash) const noexcept;

    //==============================================================================
    // Message thread (any thread)

    /** The display record as last published by the audio thread. */
    VoiceDisplay getDisplay() const noexcept;

private:
    // Fields, owned by the audio thread. Tests that set up or check an exact inner state reach
    // them through SampleVoiceTestAccess (tests/); nothing else does.
    friend struct SampleVoiceTestAccess;

    const SampleEntry* sample = nullptr; ///< cleared when the voice ends
    bool active = false;                 ///< sounds and is rendered; false means free for reuse
    bool looping = false;
    int32_t owner = -1;        ///< emitter index 0..7, or -1 for the sequencer and the looper
    uint64_t startOrder = 0;   ///< taken from startOrderCounter at the last start
    double readPosition = 0.0; ///< in source samples
    int32_t semitones = 0;     ///< current target transposition
    double sampleRate = 44100.0;
    int32_t glideType = glideLinear;
    float glideTime = 0.5f; ///< seconds
    double glideStartPitch = 0.0;
    double glideTargetPitch = 0.0;
    double glideProgress = 1.0;  ///< 0..1; 1 means the glide is complete
    double glideIncrement = 0.0; ///< progress per output sample
    juce::LinearSmoothedValue<float> gain;
    float volume = 1.0f;
    VoiceState state = VoiceState::Playing;
    float fadeInTime = 0.1f; ///< seconds; also the length of a release
    ExitEffects exitEffects;
    float exitDuration = 0.5f; ///< seconds
    float exitProgress = 0.0f;
    int32_t stutterSegment = 0;
    double segmentStart = 0.0;
    double segmentLength = 0.0; ///< in source samples
    float filterCoefficient = 1.0f;
    float lowpassMemory[2] = { 0.0f, 0.0f };
    float cutoff = 20000.0f;
    float dopplerBase = 1.0f;

    struct PublishedDisplay
    {
        std::atomic<bool> active { false };
        std::atomic<int32_t> owner { -1 };
        std::atomic<int32_t> semitones { 0 };
        std::atomic<int32_t> state { (int32_t) VoiceState::Playing };
        std::atomic<float> exitProgress { 0.0f };
        std::atomic<float> playPosition { 0.0f };
        std::atomic<const SampleEntry*> sample { nullptr };
    };

    PublishedDisplay display;
    juce::int64 sampleNameHash = 0;  ///< hashCode64() of the name of the sample that start() took
    float framesReadPerFrame = 1.0f; ///< how fast the last block read, from which the next block's reads are guessed

    // Last, apart from what every block reads: a pool's voices come from memory when the block's
    // samples have pushed them out of the cache, and what a block reads then spans fewer lines.
    PitchClassList scaleNotes; ///< used by the "Stepped (Scale)" curve

    void publishDisplay() noexcept;
    void end() noexcept;

    // Pitch along the glide curve (the per-sample rule)
    static bool isStepped (int glideType) noexcept;
    float pitchRatio (double pitch) const noexcept;
    double glidePitchAt (double progress) const noexcept;
    double steppedScalePitch (int wholeLinearPitch) const noexcept;

    // Rendering (see docs/voice-rendering.md): the per-sample rule followed literally, and the
    // paths that give its bits faster, each in a file of its own (SampleVoicePerSampleRule.cpp,
    // SampleVoiceSteadyFrames.cpp, SampleVoiceGlidingFrames.cpp, SampleVoiceExitingFrames.cpp);
    // the steps of a glide in SampleVoiceGlideSteps.cpp, and what the paths share in
    // SampleVoiceRendering.h. A step is how far the read position moves in one frame, in source
    // samples: the pitch ratio times the rate correction.
    //
    // Runs of frames are at most runLength long (a whole block of 512 at most, so that a gliding
    // voice sets up one run a block); an exit's, which keep seven arrays of factors on the stack,
    // at most exitRunLength.
    static constexpr int runLength = 512;
    static constexpr int exitRunLength = 256;

    struct BlockContext;
    struct GlideRun;
    struct StepBounds
    {
        float smallest;
        float largest;
    };

    /** The steps of a run of frames, all within the bounds, and their sums where a GlideStepCache
        has them (stepSums[n] = steps[0] + ... + steps[n - 1], else null). */
    struct StepRun
    {
        const float* steps;
        const double* stepSums;
        StepBounds bounds;

        StepRun from (int i) const noexcept
        {
            return { steps + i, stepSums != nullptr ? stepSums + i : nullptr, bounds };
        }
    };

    template <typename Render>
    static int forOutputChannels (const BlockContext&, Render&& render);

    int renderPerSampleRule (const BlockContext&, int index, int numFrames);
    template <int numChannels>
    int renderSteadyFrames (const BlockContext&, int index, int numFrames);
    template <int numChannels>
    int renderGlidingFrames (const BlockContext&, int index, int numFrames);
    template <int numChannels>
    int renderExitingFrames (const BlockContext&, int index, int numFrames);

    template <int numChannels>
    int renderRampFrames (const BlockContext&, double& position, StepRun steps, int index, int count,
                          bool& ended) noexcept;
    template <int numChannels>
    static int addFrames (const BlockContext&, bool loops, double& position, StepRun steps, const float* gains,
                          float gain, int index, int count) noexcept;
    template <int numChannels>
    static bool addFrame (const BlockContext&, bool loops, double& position, double step, int index, float g) noexcept;

    GlideRun nextGlideRun (const BlockContext&, int wanted, const GlideRun* previous, double* progress, float* steps,
                           StepBounds& bounds, bool& boundsKnown) const noexcept;
    void fillGlideSteps (const double* progress, float* steps, int count, float rateCorrection) const noexcept;
    void fillSteppedCurveSteps (const double* progress, float* steps, int count, float rateCorrection) const noexcept;
    StepBounds glideStepBounds (float rateCorrection) const noexcept;

    JUCE_DECLARE_NON_COPYABLE (SampleVoice)
};
