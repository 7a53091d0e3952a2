#pragma once

#include "engine/emitter/EmitterPlayState.h"
#include "engine/emitter/EmitterSettings.h"
#include "engine/tuning/PitchClassList.h"
#include "engine/tuning/ScaleNotes.h"
#include "engine/realtime/RealtimeCommandQueue.h"
#include "engine/realtime/RealtimeSnapshot.h"
#include "engine/realtime/NonAudioLock.h"
#include "engine/realtime/ThreadOwnerCheck.h"
#include "engine/library/LibraryConsumer.h"
#include "engine/library/SampleLibrary.h"
#include "engine/voice/VoiceDisplayView.h"
#include "engine/voice/VoicePool.h"
#include "engine/voice/VoiceSettingChange.h"

#include <juce_audio_basics/juce_audio_basics.h>

class TranspositionFinder;

#include <array>
#include <memory>
#include <vector>

/** Expands note values into sixteenth steps: each value v becomes a 1 followed by
    round(16 / v) - 1 zeros. Any thread; allocates. */
std::vector<int> expandNoteValues (const std::vector<int>& noteValues);

/** The index that `chooseRhythmPattern` picks from a table of `count` patterns for a knob
    value of 0..1: trunc(count * value), kept inside the table. Any thread; no allocation. */
int rhythmPatternIndex (int count, float value) noexcept;

/** The step pattern of the table entry a knob value of 0..1 stands for; {1} for an empty
    table. Any thread; allocates. */
std::vector<int> chooseRhythmPattern (const std::vector<std::vector<int>>& noteValueTable, float value);

//==============================================================================
/** Eight emitters that spawn particles (voices of one shared pool) from a sample folder: on a
    sixteenth-note grid that follows the host's tempo while the host plays, or whenever their
    MIDI note arrives. Particles fit the current key or chord notes and glide to their new fit
    when those change.

    Threads (docs/threading.md): settings are atomics that any thread may set; everything the
    audio thread owns (voices, play states, note lists) changes through commands that `process`
    carries out at the start of its next block; folder names are snapshots published under the
    non-audio lock, on any thread but the audio thread. Operations that push a command return false when the queue is full.
*/
class EmitterEngine
{
public:
    static constexpr int numEmitters = 8;

    /** Message thread. `nonAudioLockToUse` is the one the library was built with;
        both must outlive the engine. Spawns fit into `startingNotes`
        until other notes are set. */
    EmitterEngine (SampleLibrary* libraryToUse, NonAudioLock& nonAudioLockToUse, const ScaleNotes& startingNotes = {});

    /** Message thread: stops every emitter first. */
    ~EmitterEngine();

    /** While no block runs. */
    void prepare (double newSampleRate, int maximumBlockSize);

    /** Audio thread: one block. Carries out pending commands, triggers the emitters of the
        block's MIDI note-ons, advances the step clocks while the host plays, and adds every
        particle into the buffer. */
    void process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, double bpm, bool hostPlaying);

    /** Audio thread: one spawn attempt for an emitter, starting at the next rendered sample.
        True when a particle was started. `process` spawns by itself; this is for callers that
        need a single spawn outside the clock. */
    bool spawnParticle (int index, float velocity);

    //==============================================================================
    /** Any thread: every particle fades out. */
    bool releaseAllVoices();

    /** Any thread. */
    bool isRunning (int index) const noexcept;
    bool isAnyRunning() const noexcept;

    /** Not the audio thread: starts the step clock from the first step, when the emitter has a
        folder. */
    bool startEmitter (int index);
    void startAll();

    /** Any thread: stops the step clock and rewinds it and the round robin;
        without graceful stop the emitter's particles fade out. */
    bool stopEmitter (int index);
    void stopAll();

    /** Every emitter's folder key (empty for none), in emitter order. */
    using FolderNames = std::array<juce::String, numEmitters>;

    /** Not the audio thread: the folder key in the library; empty for none. Also rewinds the
        round robin. */
    bool setFolder (int index, const juce::String& folderKey);

    /** Not the audio thread: all eight folders in one publish, so that a block sees the old
        ones or the new ones, never some of each (a restored state). Rewinds the round robin of
        every emitter whose folder it names or changes. */
    bool setFolders (const FolderNames& folderKeys);

    /** Any thread: moves on with every set of that emitter's folder, so that its view can tell
        that the folder was set behind its back (a restored state, on whichever thread the host
        restores). 0 for a bad index. */
    uint64_t getFolderChangeCount (int index) const noexcept;

    /** Not the audio thread. Empty for a bad index. */
    juce::String getFolder (int index) const;

    /** Not the audio thread: all eight, read together. */
    FolderNames getFolders() const;

    /** Any thread: 0 key notes, 1 chord notes. The emitter's particles refit to the new note set,
        or fade out where nothing fits. */
    bool setNoteSource (int index, int source);

    /** Any thread: the emitter's sounding particles take the new level. */
    bool setVolume (int index, float newVolume);

    /** Any thread: a second gain factor of every particle. */
    bool setMasterVolume (float newMasterVolume);

    /** Any thread: the emitter's sounding particles take the new glide time. */
    bool setGlideMs (int index, float milliseconds);

    /** Any thread. 500 for a bad index. */
    float getGlideMs (int index) const noexcept;

    /** Any thread. */
    void setHumanize (int index, float milliseconds);
    void setMaxParticles (int index, int maximum);
    void setMidiNote (int index, int noteNumberOrMinusOne);

    /** Any thread: 0 "Random", 1 "Alphanumeric"; rewinds the round robin. */
    bool setMode (int index, int newMode);

    /** Any thread: the preset rhythm (choice 0..3, limited to that range), from its first step. */
    bool setRhythmPreset (int index, int choice);

    /** Any thread: every emitter takes the note-value pattern the knob value 0..1 stands for,
        keeping its step position. */
    bool setRhythmAll (float value);

    /** Any thread (also the audio thread before `process` of the same block). Particles of
        emitters on that note source refit; those that no longer fit leave with the exit effects. */
    bool setKeyNotes (const PitchClassList& notes);
    bool setChordNotes (const PitchClassList& notes);

    /** Any thread: global transposition in semitones; sounding particles glide by the change. */
    bool setTranspose (int semitones);

    /** Any thread: pool-wide voice settings. */
    bool setFadeIn (float seconds);
    bool setGlideType (int glideType);
    bool setExitEffects (const ExitEffects& effects);
    bool setExitDuration (float seconds);

    /** Any thread: with graceful stop on, stopping an emitter leaves its particles sounding. */
    void setGracefulStop (bool shouldStopGracefully) noexcept;

    //==============================================================================
    /** The note-value table behind `setRhythmAll`; immutable. Any thread. */
    const std::vector<std::vector<int>>& noteValuePatterns() const noexcept { return noteValueTable; }

    /** The step patterns of the rhythm choices "1/8", "1/4", "1/2", "1". Any thread. */
    static const std::vector<std::vector<int>>& rhythmPresets();

    /** Any thread. A reference to a default record for a bad index. */
    const EmitterSettings& getSettings (int index) const noexcept;

    /** Audio thread, or tests between blocks. A default state for a bad index. */
    const EmitterPlayState& getPlayState (int index) const noexcept;

    /** Audio thread, or tests between blocks. */
    const VoicePool& getPool() const noexcept { return pool; }

    /** Any thread: the display records of the pool's voices (the particle display). */
    const VoiceDisplayView& getVoiceDisplays() const noexcept { return voiceDisplays; }

    /** Any thread. */
    float getMasterVolume() const noexcept { return masterVolume.load(); }
    bool isGracefulStop() const noexcept { return gracefulStop.load(); }

private:
    enum class CommandType : int32_t
    {
        startClock,
        stop,
        resetRoundRobin,
        setPattern,
        refreshVolumes,
        refreshGlide,
        setKeyNotes,
        setChordNotes,
        setNoteSource,
        setTranspose,
        voiceSetting,
        releaseAll
    };

    struct Command
    {
        CommandType type = CommandType::releaseAll;
        int32_t index = -1; // emitter, or -1 for all
        int32_t intValue = 0;
        bool flag = false;
        VoiceSettingChange voiceSetting {};
        StepPattern pattern {};
        PitchClassList notes {};
    };

    static bool isValidIndex (int index) noexcept { return index >= 0 && index < numEmitters; }
    bool push (const Command& command) noexcept { return commands.push (command); }
    bool pushVoiceSetting (const VoiceSettingChange& change);

    /** Under the non-audio lock: publishes the folders, and moves on the change count and
        rewinds the round robin of each emitter in the mask. */
    bool publishFolders (const FolderNames& folderKeys, uint32_t emittersSet);

    void applyPendingCommands() noexcept;
    void apply (const Command& command) noexcept;

    void advanceStepClock (int index, int numSamples, SampleLibrary::AudioReader& reader) noexcept;
    bool spawn (int index, float velocity, SampleLibrary::AudioReader& reader) noexcept;

    const PitchClassList& noteSetFor (int noteSource) const noexcept;
    void refitEmitterVoices (int noteSource, const PitchClassList& notes) noexcept;
    void refitOwnerVoices (int index, const PitchClassList& notes) noexcept;
    void refitVoice (SampleVoice& voice, const TranspositionFinder& finder, bool exitWhenNothingFits) noexcept;
    void refreshVolumes (int index) noexcept;
    void refreshGlide (int index) noexcept;

    SampleLibrary* library;
    NonAudioLock& nonAudioLock; // the library's: it also guards this engine's folders and lists
    LibraryConsumer libraryConsumer { library };

    // Audio thread: voices (with their shared settings), play states and note lists.
    VoicePool pool;
    std::array<EmitterPlayState, numEmitters> playStates;
    PitchClassList keyNotes, chordNotes;
    double sampleRate = 44100.0;
    double samplesPerStep = 0.0;
    juce::Random random;

    // Any thread.
    const VoiceDisplayView voiceDisplays { pool, nonAudioLock };
    std::array<EmitterSettings, numEmitters> settings;
    std::atomic<float> masterVolume { 1.0f };
    std::atomic<bool> gracefulStop { true };

    // Published under the non-audio lock, read by the audio thread within a block.
    RealtimeReadEpoch readEpoch;
    RealtimeSnapshot<FolderNames> folders { readEpoch };
    std::array<std::atomic<uint64_t>, numEmitters> folderChanges {};

    // Immutable after construction.
    const std::vector<std::vector<int>> noteValueTable;
    std::vector<StepPattern> noteValueSteps;
    std::array<StepPattern, 4> presetSteps;

    RealtimeCommandQueue<Command, 1024> commands;
    ThreadOwnerCheck audioThread; // the thread inside a block, checked in builds with thread checks

    JUCE_DECLARE_NON_COPYABLE (EmitterEngine)
};
