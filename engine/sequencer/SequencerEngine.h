#pragma once

#include "engine/voice/ExitEffects.h"
#include "engine/tuning/PitchClassList.h"
#include "engine/tuning/ScaleNotes.h"
#include "engine/realtime/RealtimeCommandQueue.h"
#include "engine/realtime/RealtimeSnapshot.h"
#include "engine/realtime/SequenceLockedRecord.h"
#include "engine/realtime/NonAudioLock.h"
#include "engine/realtime/ThreadOwnerCheck.h"
#include "engine/library/LibraryConsumer.h"
#include "engine/library/SampleLibrary.h"
#include "engine/sequencer/SequencerEvent.h"
#include "engine/voice/VoicePool.h"
#include "engine/voice/VoiceSettingChange.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

/**
    A looping timeline of sample events on its own clock (the host's transport plays no part).

    While playing, every block fires the events whose start time falls inside it: the event's
    sample starts on a voice of the engine's own pool (at the first sample of the block),
    shifted to fit the active note set, and, while MIDI output is on, a note-on goes out at the
    event's offset inside the block with its note-off at the event's end (or 0.5 s later for
    events without a length), in whichever block that falls.

    Threading (docs/threading.md):
    - The event list is an immutable vector of shared events, published under the non-audio lock.
      The audio thread reads it inside a read scope as raw pointers only. Event fields the
      editor changes in place are atomics.
    - The transport (playing, position, loop count), the trigger memory, the note sets, the
      voices and the pending note-offs belong to the audio thread. Other threads change them
      through commands that the next block applies before it renders; the transport and the
      active note set are published back after every block.
    - Settings (loop length, volume, transpose, graceful stop, MIDI output) are atomics.

    Pending note-offs: a fixed store of `pendingNoteOffCapacity` entries, filled when a note-off
    falls in a later block. They are always delivered, whatever happens to the events or the
    MIDI switch: switching MIDI output off stops new notes but not the note-offs of notes
    already sent, and clearing or removing events keeps the note-offs of their sent notes. Only
    a full store changes anything: a note-off that finds no room is sent at the last sample of
    the current block (the note is cut short rather than left hanging).
*/
class SequencerEngine
{
public:
    using EventList = std::vector<std::shared_ptr<SequencerEvent>>;

    static constexpr int maxFiringEvents = 512;         ///< events beyond this index never fire
    static constexpr int pendingNoteOffCapacity = 1024; ///< note-offs waiting for a later block
    static constexpr double minimumLoopLength = 1.0;    ///< seconds
    static constexpr int noteOnVelocity = 102;

    /** The most MIDI bytes one block can write (every waiting note-off plus a note-on and a
        note-off per firing event), so the caller can reserve its MIDI buffer in advance. */
    static constexpr int maxMidiBytesPerBlock = (pendingNoteOffCapacity + 2 * maxFiringEvents) * 16;

    /** Message thread. `nonAudioLockToUse` is the one the library was built with;
        both must outlive the engine. Events fit into `startingNotes`
        (published as the active set at once) until other notes are set. */
    SequencerEngine (SampleLibrary* libraryToUse, NonAudioLock& nonAudioLockToUse,
                     const ScaleNotes& startingNotes = {});

    /** Message thread. Stops the transport first. */
    ~SequencerEngine();

    //==============================================================================
    /** While no block runs: sets the rate and prepares the voices. */
    void prepare (double newSampleRate, int blockSize);

    /** Audio thread: one block. Adds the voices into the buffer and writes this block's MIDI
        notes (note-ons only while MIDI output is on; due note-offs always). */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    //==============================================================================
    // Transport. Any thread; applied by the next block. False when the command queue is full.

    /** Plays on from the current position; forgets which events fired; loop count 0. */
    bool play();

    /** Stops and returns to 0; releases the voices unless graceful stop is on. */
    bool stop();

    /** Seeks to the value limited to 0..loop length; forgets which events fired; loop count 0. */
    bool setPosition (double seconds);

    /** Any thread: the loop becomes max(value, 1 s) at once; a position beyond a shortened
        loop wraps in the next block. */
    void setLoopLength (double seconds);

    /** Any thread. */
    double getLoopLength() const noexcept { return loopLength.load(); }

    /** Any thread: the transport as published after the last block. */
    double getPosition() const noexcept { return publishedPosition.load(); }
    int64_t getLoopCount() const noexcept { return publishedLoopCount.load(); }
    bool isPlaying() const noexcept { return publishedPlaying.load(); }

    //==============================================================================
    // Events. Not the audio thread; each takes the non-audio lock.

    /** Appends an event for the sample with default fields and the given length. Its length and
        transposition (from the active note set as last published) are set before the audio
        thread can see it. */
    void addEvent (const juce::String& sampleName, double length = 0.0);

    /** Erases the event at the index (ignored out of range) and releases the voices playing
        its sample. False when the release could not be queued. */
    bool removeEvent (int index);

    /** Takes the event at `from` out and inserts it at `to` of the shortened list (both in range
        and different, else nothing). */
    void moveEvent (int from, int to);

    /** What `rewriteEvents` puts into an event. */
    struct EventContent
    {
        juce::String sample;
        double start = 0.0;
        double length = 0.0;
        uint32_t colour = 0xff808080u;
    };

    /** Gives each event named by an index in range new contents, all in one publish, so the
        audio thread sees either none or all of them. The event keeps its volume, muted flag,
        MIDI note and channel; its transposition stays when the sample does and is the new
        sample's fit (0 when nothing fits) when it changes. Rewritten events are new objects,
        because an event's sample name is fixed for its life. */
    void rewriteEvents (const std::vector<std::pair<int, EventContent>>& changes);

    /** The event at the index, or null. Valid until the event is removed or cleared. */
    SequencerEvent* getEvent (int index) const;

    int getNumEvents() const;

    /** A handle on the event at the index that does not keep it alive (empty out of range):
        whoever shows an event can tell later whether it still exists and where it is now. */
    std::weak_ptr<SequencerEvent> getEventHandle (int index) const;

    /** The event's index in the current list, -1 when it is no longer there. Compares
        addresses only: the pointer is never read. */
    int indexOfEvent (const SequencerEvent* event) const;

    /** Erases every event, releases every voice, returns to 0 and forgets what fired. False
        when the voice side could not be queued. */
    bool clearEvents();

    /** Moves on with every published event list (an add, removal, move, rewrite or clear), so
        a view that keeps the value it was built from can tell that the list changed. Edits in
        place (a start, a refitted transposition) leave it as it is. */
    uint64_t getEventListVersion() const;

    //==============================================================================
    // Note sets. Any thread (the companion poll calls them on the audio thread just before
    // the block, which then applies them). False when the command queue is full.

    /** 0 key notes, 1 chord notes: retunes voices and event transpositions to the new active
        set; an event that fits nothing keeps its transposition. */
    bool setNoteSource (int source);

    /** Retunes when the key notes are the active set; event transpositions follow only with
        note source 0 and a non-empty set (0 for an event that fits nothing). */
    bool setKeyNotes (const PitchClassList& notes);

    /** Retunes only with note source 1 and a non-empty set (0 for an event that fits nothing). */
    bool setChordNotes (const PitchClassList& notes);

    /** Any thread: the active note set as published after the last block (the chord notes
        with note source 1 when there are any, else the key notes). */
    PitchClassList getActiveNoteSet() const noexcept;

    //==============================================================================
    // Settings. Any thread; those that reach sounding voices are applied by the next block.

    /** Engine gain; every sounding voice takes it too (its event volume included). */
    bool setVolume (float newVolume);
    float getVolume() const noexcept { return volume.load(); }

    bool setGlideMs (float milliseconds);

    /** Global transposition in semitones; sounding voices glide by the difference. */
    bool setTranspose (int semitones);
    int getTranspose() const noexcept { return transpose.load(); }

    bool setFadeIn (float seconds);
    bool setGlideType (int type);
    bool setExitEffects (const ExitEffects& effects);
    bool setExitDuration (float seconds);

    void setGracefulStop (bool shouldLeaveVoicesToEnd) noexcept { gracefulStop.store (shouldLeaveVoicesToEnd); }
    bool getGracefulStop() const noexcept { return gracefulStop.load(); }

    /** Any thread: whether blocks send new MIDI notes (the processor sets it every block). */
    void setMidiOutput (bool shouldSend) noexcept { midiOut.store (shouldSend); }
    bool isMidiOutputOn() const noexcept { return midiOut.load(); }

    /** Any thread: releases every voice in the next block. */
    bool releaseAllVoices();

    //==============================================================================
    /** Audio thread, or tests between blocks. */
    const VoicePool& getPool() const noexcept { return pool; }

    /** Audio thread, or tests between blocks: note-offs waiting for a later block. */
    int getNumPendingNoteOffs() const noexcept { return numPendingNoteOffs; }

private:
    struct Command
    {
        enum class Type : int32_t
        {
            play,
            stop,
            setPosition,
            resetAfterClear,
            releaseAll,
            releaseSample,
            setNoteSource,
            setKeyNotes,
            setChordNotes,
            setTranspose,
            voiceSetting
        };

        Type type = Type::play;
        double number = 0.0;
        int32_t integer = 0;
        bool flag = false;
        VoiceSettingChange voiceSetting;
        const SampleEntry* entry = nullptr;
        PitchClassList notes;
    };

    struct PendingNoteOff
    {
        int64_t distance = 0; ///< samples from the start of the next block to render
        uint8_t status = 0x80;
        uint8_t note = 0;
    };

    bool push (const Command& command) noexcept;
    bool pushVoiceSetting (const VoiceSettingChange& change);
    void applyCommands (const SampleLibrary::AudioReader& reader, const EventList& events);
    void apply (const Command& command, const SampleLibrary::AudioReader& reader, const EventList& events);
    void resetTransport (double newPosition) noexcept;
    const PitchClassList& activeNotes() const noexcept;
    void retuneEvents (const SampleLibrary::AudioReader& reader, const EventList& events, const PitchClassList& notes,
                       bool zeroWhenNothingFits) noexcept;

    void writeDueNoteOffs (juce::MidiBuffer& midi, int numSamples) noexcept;
    void fireEvents (const SampleLibrary::AudioReader& reader, const EventList& events, juce::MidiBuffer& midi,
                     int numSamples);
    void fire (const SequencerEvent& event, const SampleLibrary::AudioReader& reader);
    void sendNote (const SequencerEvent& event, int offset, juce::MidiBuffer& midi, int numSamples) noexcept;
    void publishState() noexcept;

    void publishEvents (EventList next);
    std::optional<int> fitOfSample (const juce::String& sampleName) const;

    SampleLibrary* library;
    NonAudioLock& nonAudioLock; // the library's: it also guards this engine's folders and lists
    LibraryConsumer libraryConsumer { library };

    VoicePool pool;
    RealtimeCommandQueue<Command, 1024> commands;
    ThreadOwnerCheck audioThread; // the thread inside a block, checked in builds with thread checks

    RealtimeReadEpoch eventEpoch;
    RealtimeSnapshot<EventList> eventList { eventEpoch };
    uint64_t eventListVersion = 0; ///< under the non-audio lock

    // Settings, any thread.
    std::atomic<double> loopLength { 8.0 };
    std::atomic<float> volume { 1.0f };
    std::atomic<int32_t> transpose { 0 };
    std::atomic<bool> gracefulStop { true };
    std::atomic<bool> midiOut { false };

    // Audio thread (and prepare, while no block runs).
    double sampleRate = 44100.0;
    double position = 0.0;
    int64_t loopCount = 0;
    bool playing = false;
    std::array<double, maxFiringEvents> lastTrigger;     ///< start time at the last firing, -1 never
    std::array<double, maxFiringEvents> lastTriggerTime; ///< playedSeconds when that start sounded
    double playedSeconds = 0.0;                          ///< running clock of played time, never wraps
    PitchClassList keyNotes;
    PitchClassList chordNotes;
    int32_t noteSource = 0;
    bool activeNotesChanged = true;
    std::array<PendingNoteOff, pendingNoteOffCapacity> pendingNoteOffs;
    int numPendingNoteOffs = 0;

    // Published by the audio thread after every block.
    std::atomic<double> publishedPosition { 0.0 };
    std::atomic<int64_t> publishedLoopCount { 0 };
    std::atomic<bool> publishedPlaying { false };
    SequenceLockedRecord<PitchClassList> publishedActiveNotes; ///< read whole by any thread

    JUCE_DECLARE_NON_COPYABLE (SequencerEngine)
};
