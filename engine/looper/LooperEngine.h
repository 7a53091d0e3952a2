#pragma once

#include "engine/voice/ExitEffects.h"
#include "engine/looper/LooperPad.h"
#include "engine/tuning/PitchClassList.h"
#include "engine/tuning/ScaleNotes.h"
#include "engine/realtime/RealtimeCommandQueue.h"
#include "engine/realtime/RealtimeSnapshot.h"
#include "engine/realtime/NonAudioLock.h"
#include "engine/realtime/ThreadOwnerCheck.h"
#include "engine/library/LibraryConsumer.h"
#include "engine/library/SampleLibrary.h"
#include "engine/voice/SampleVoice.h"
#include "engine/voice/VoiceSettingChange.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>

/**
    Twelve pads, each playing one sample of a library folder at a time, transposed by the
    sample's fitting shift to the pad's note set. In loop mode the sample loops; in iterate mode
    the pad moves on to the next fitting sample whenever one ends. A switch crossfades: the old
    voice releases while the new one fades in. When the note set changes, a playing pad glides to
    the new fit, moves on to a sample that fits, or lets its voice leave and waits, suspended,
    until its sample fits again.

    Threading (docs/threading.md): the pads' play state and all 36 voices belong to the audio
    thread. Pad operations are queued by the non-audio side (the message thread, or any thread
    but the audio thread, under the non-audio lock) and carried out at the start of
    the next `render`, which publishes the pads' state after the block. That side also works
    out what each of its operations leaves the pad in and reads that back (`getPadState`,
    `isPadPlaying`, ...) until the audio thread has carried the operation out: the editor shows
    the user's choice at once, also while the host runs no blocks. A pad's folder and sample
    names are published in `setPadFolder` and read back by the non-audio side at once.
    Settings are atomics. Operations that queue return false when the queue is full (nothing is
    then changed).
*/
class LooperEngine
{
public:
    static constexpr int numPads = 12;
    static constexpr int voicesPerPad = 3;
    static constexpr int numVoices = numPads * voicesPerPad;

    /** Message thread. `nonAudioLockToUse` is the one the library was built with;
        both must outlive the engine. The pads fit into `startingNotes`
        until other notes are set, so that a choice made before any block (the standalone
        application without an audio device) is the one the first block plays. */
    LooperEngine (SampleLibrary* libraryToUse, NonAudioLock& nonAudioLockToUse, const ScaleNotes& startingNotes = {});

    /** Message thread, while no block runs: stops every playing pad, then frees everything. */
    ~LooperEngine();

    //==============================================================================
    // Audio thread (or the message thread while no block runs)

    /** Every voice of every pad takes the rate; each pad's two buffers become 2 x blockSize. */
    void prepare (double sampleRate, int blockSize);

    /** One block: carries out the queued operations, then adds every pad into the buffer. */
    void render (juce::AudioBuffer<float>& output);

    /** Silences all 36 voices at once; the pads keep their playing and suspended flags. */
    void silenceAllVoices();

    //==============================================================================
    // Pad operations: not the audio thread (each takes the non-audio lock); carried out at the start of the next block. Each reads
    // back at once as the state it leaves the pad in, worked out on the message thread from the
    // pad as last shown; the audio thread's own outcome replaces it once the block has run.

    /** Refits the pad and starts its current sample; playing but silent when nothing fits. */
    bool startPad (int pad);

    /** Lets the current voice leave (exit effects with graceful stop, else a release). */
    bool stopPad (int pad);

    /** startPad when the pad shows as not playing, else stopPad. */
    bool togglePad (int pad);

    /** Queues a switch to the next fitting sample that no other playing pad plays.
        True means the request was queued, not that a switch will happen. */
    bool nextFittingSample (int pad);

    /** Queues a switch to a random other fitting sample that no other playing pad plays: the
        one chosen here, unless it no longer is a candidate when the block carries it out. */
    bool randomNextSample (int pad);

    /** Queues a refit of the pad to its note set. */
    bool retunePad (int pad);

    /** Stops a playing pad, copies the library's list of the folder (empty when it has none)
        and picks the first sample fitting the key notes, preferring one no other playing pad
        plays. The folder, the names and the pick read back at once. */
    bool setPadFolder (int pad, const juce::String& folderKey);

    //==============================================================================
    // Not the audio thread (each takes the non-audio lock): the pads as the editor shows them.

    /** The pad's folder key; empty for a bad index. */
    juce::String getPadFolder (int pad) const;

    /** A copy of the pad's sample names; empty for a bad index. */
    juce::StringArray getPadSampleNames (int pad) const;

    /** The name of the pad's current sample (getPadState's index in the newest list); empty
        while the pad has no samples. */
    juce::String getPadCurrentSampleName (int pad) const;

    /** Whether another pad that shows as playing has that name as its current sample
        (getPadCurrentSampleName of each other pad). */
    bool isSampleOnOtherPad (int pad, const juce::String& sampleName) const;

    /** The pad's play state: as the message thread's operations leave it while the audio
        thread has not carried out the last of them, else as the last rendered block left it. */
    LooperPadState getPadState (int pad) const;

    bool isPadPlaying (int pad) const;
    bool isPadSuspended (int pad) const;
    int getPadCurrentIndex (int pad) const;
    int getPadTransposition (int pad) const;

    /** Any thread: position of the pad's current voice in its sample after the last rendered
        block, 0..1; 0 when silent. */
    float getPadPlayPosition (int pad) const;

    //==============================================================================
    // Settings: any thread.

    /** 0 loops, 1 iterates; a sounding voice keeps its looping until its next start. */
    void setPadRepeatMode (int pad, int mode);
    int getPadRepeatMode (int pad) const;

    /** 0 key notes, 1 chord notes; a playing pad is refitted (queued). */
    bool setPadNoteSource (int pad, int source);
    int getPadNoteSource (int pad) const;

    void setPadVolume (int pad, float gain);
    float getPadVolume (int pad) const;

    /** Glide time of every pad's refits, in milliseconds. */
    void setAllPadsGlideMs (float milliseconds);
    float getPadGlideMs (int pad) const;

    /** Looper gain, applied with each pad's gain when the pads are mixed. */
    void setVolume (float gain);
    float getVolume() const;

    /** Global transposition; current voices glide by the difference (queued). */
    bool setTranspose (int semitones);
    int getTranspose() const;

    /** Fade-in and release time of all 36 voices (queued). */
    bool setFadeIn (float seconds);
    float getFadeIn() const;

    /** Glide curve of the voices that are current when the change is carried out (queued);
        voices that become current later keep their own curve. */
    bool setGlideType (int type);
    int getGlideType() const;

    /** The three switches as one set: a block sees all of them changed or none (queued). */
    bool setExitEffects (const ExitEffects& effects);
    ExitEffects getExitEffects() const;

    void setExitDuration (float seconds);
    float getExitDuration() const;

    /** On: a stop leaves with the exit effects; off: a plain release. */
    void setGracefulStop (bool shouldBeGraceful);
    bool getGracefulStop() const;

    //==============================================================================
    // Note sets: any thread (the companion poll calls them on the audio thread just before
    // render, which then applies them in the same block). Playing pads of that source refit.

    bool setKeyNotes (const PitchClassList& notes);
    bool setChordNotes (const PitchClassList& notes);

    //==============================================================================
    // Audio thread, or tests between blocks.

    enum class VoiceSlot
    {
        current,
        fading,
        spare
    };

    /** The voice in a slot of a pad; null for a bad index. */
    const SampleVoice* getPadVoice (int pad, VoiceSlot slot) const;

    /** One of the 36 voices in creation order. */
    const SampleVoice& getVoice (int index) const
    {
        jassert (juce::isPositiveAndBelow (index, numVoices));
        return voices[(size_t) juce::jlimit (0, numVoices - 1, index)];
    }

private:
    struct Command
    {
        enum class Type : uint8_t
        {
            start,
            stop,
            nextSample,
            randomSample,
            retune,
            noteSourceChanged,
            adoptFolder,
            keyNotes,
            chordNotes,
            transpose,
            voiceSetting
        };

        Type type = Type::start;
        int pad = 0;
        int intValue = 0;
        uint64_t version = 0;   ///< adoptFolder: the sample list to take over
        uint64_t operation = 0; ///< pad operations of the message thread: their number, else 0
        VoiceSettingChange voiceSetting;
        PitchClassList notes;
    };

    static bool isValidPad (int pad) noexcept { return pad >= 0 && pad < numPads; }
    bool push (const Command& command);
    bool pushVoiceSetting (const VoiceSettingChange& change);
    static Command padCommand (Command::Type type);

    // Under the non-audio lock: pad operations and the state they leave the pad in.
    bool pushOperation (int pad, Command command, const LooperPadState& outcome);
    LooperPadState refitOutcome (int pad, LooperPadState state) const;
    LooperPadState startOutcome (int pad, LooperPadState state) const;
    const SampleEntry* libraryEntryAt (int pad, int index) const;
    auto shownEntries() const;             ///< name → entry, in the message thread's library
    auto shownOnOtherPads (int pad) const; ///< name → whether another pad shows it playing
    PitchClassList chosenNoteSetOf (int pad) const;

    // Audio thread: the block and the operations it carries out.
    void applyCommand (const Command& command);
    void applyVoiceSetting (const VoiceSettingChange& change);
    void renderSlice (juce::AudioBuffer<float>& output, int startSample, int numSamples);
    void renderVoice (LooperPad& pad, SampleVoice& voice, juce::AudioBuffer<float>& scratch,
                      juce::AudioBuffer<float>& output, int startSample, int numSamples);
    void releaseVoicesOlderThan (uint32_t generation);
    void publishState();

    void startPadNow (int pad);
    void stopPadNow (int pad);
    void retunePadNow (int pad);
    void retunePlayingPadsOfSource (int noteSource);
    bool switchToNextFittingSample (int pad);
    void switchToRandomSample (int pad, int preferredIndex);
    void switchTo (int pad, int index, int shift, const SampleEntry& entry);
    void adoptFolder (int pad, uint64_t version);
    void startCurrentVoice (LooperPad& pad, const SampleEntry& entry, int shift, bool shouldLoop);

    const juce::StringArray& padSampleNames (int pad) const noexcept;
    const SampleEntry* findEntry (const juce::String& name) const noexcept;
    const SampleEntry* currentEntry (int pad) const noexcept;
    const PitchClassList& noteSetOf (const LooperPad& pad) const noexcept;
    bool isSampleOnOtherPadNow (int pad, const juce::String& sampleName) const noexcept;

    SampleLibrary* library;
    NonAudioLock& nonAudioLock; // the library's: it also guards this engine's folders and lists
    LibraryConsumer libraryConsumer { library };

    RealtimeReadEpoch padEpoch;
    std::array<std::unique_ptr<LooperPad>, numPads> pads;
    std::array<SampleVoice, numVoices> voices;

    RealtimeCommandQueue<Command, 1024> commands;
    ThreadOwnerCheck audioThread; // the thread inside a block, checked in builds with thread checks

    // Any thread.
    std::atomic<float> volume { 1.0f };
    std::atomic<int> transposeSetting { 0 };
    std::atomic<float> fadeInSetting { 0.1f };
    std::atomic<int> glideTypeSetting { 0 };
    std::atomic<uint8_t> exitEffectsSetting { 0 }; // the three switches as bits, read back whole
    std::atomic<float> exitDuration { 0.5f };
    std::atomic<bool> gracefulStop { true };
    // The last note sets set, as bits 0..11 with bit 12 for a non-empty list.
    std::atomic<uint32_t> keyNoteBits { 0 }, chordNoteBits { 0 };

    // Message thread.
    juce::Random choiceRandom;

    // Audio thread.
    ExitEffects exitEffects;
    PitchClassList keyNotes, chordNotes;
    int transpose = 0;
    juce::Random random;
    const SampleLibrary::AudioReader* blockReader = nullptr; // valid during render only
    const juce::StringArray noSampleNames;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LooperEngine)
};
