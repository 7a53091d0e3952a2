#pragma once

#include "engine/companion/ScaleMirror.h"
#include "engine/companion/SharedScaleState.h"
#include "engine/companion/SharedStateView.h"
#include "engine/realtime/SequenceLockedRecord.h"
#include "engine/tuning/PitchClassList.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include <juce_events/juce_events.h>

class EmitterEngine;
class LooperEngine;
class SequencerEngine;

/** Takes the companion's scale and chord over, block by block: polls the shared record, rewrites
    the mirrors (and one record of them under a sequence lock), hands new key and chord notes to
    the three engines and marks the editor's notifications as pending (docs/threading.md, "The
    companion"): the scale one when the root or type moved, the chord one when the chord's mask,
    root or name did.

    The mirrors stay members of the processor, where the editor reads them by name; the poll
    writes them through the references it is built with. Nothing here locks or allocates on the
    audio thread. The poll's timer, on the message thread, keeps the view's copy of the record
    up to date and follows the name to another object (docs/threading.md, "The companion"). */
class CompanionPoll : private juce::Timer
{
public:
    /** A chord name's UTF-8 bytes, NUL-ended, one atomic each so that the poll needs no
        allocation. */
    using ChordNameBytes = std::array<std::atomic<char>, SharedScaleState::chordNameBytes + 1>;

    /** Where the poll writes what it takes over, and the switch that gates it. */
    struct Mirrors
    {
        std::atomic<int>& rootPitchClass;
        std::atomic<int>& scaleType;
        std::atomic<int>& chordRoot;
        std::atomic<uint16_t>& chordMask;
        ChordNameBytes& chordName;
        const std::atomic<bool>& syncEnabled;
        uint64_t& lastSharedStateCounter; // audio thread only
    };

    /** The mirrors and the engines must outlive the poll. Starts the timer. */
    CompanionPoll (Mirrors mirrors, EmitterEngine& emitterEngine, LooperEngine& looperEngine,
                   SequencerEngine& sequencerEngine);

    ~CompanionPoll() override;

    /** How often the timer reads the record again, and after how many of its ticks it checks
        whether the name refers to another object. */
    static constexpr int refreshIntervalMs = 20;
    static constexpr int ticksPerNameCheck = 12;

    /** No block may run: opens the companion's shared object while sync is on, so that a block
        never makes those system calls. */
    void prepare();

    /** No block may run: hands the notes built from the current mirrors to the engines. */
    void handCurrentNotesToEngines();

    /** Audio thread, once per block while sync is on: takes a moved record over. */
    void poll();

    /** Message thread: runs the handlers of the notifications raised since the last call, the
        scale one before the chord one; a raise with no handler installed does nothing. */
    void dispatchPendingNotifications (const std::function<void()>& onScaleChanged,
                                       const std::function<void()>& onChordChanged);

    /** Message thread: the mirrors and the sync switch, read as one consistent set. */
    ScaleMirror getScaleMirror() const;

    /** Message thread, while no block runs: poll `view` in place of the process-wide view.
        nullptr returns to the default. */
    void setSharedStateViewForTesting (SharedStateView* view) noexcept;

    /** Any thread. */
    bool hasOpenedCompanionView() const noexcept { return companionView.load (std::memory_order_acquire) != nullptr; }

    /** The notes last handed to the engines, and how often each kind was handed on. */
    struct NotesHandedToEngines
    {
        PitchClassList keyNotes;
        PitchClassList chordNotes;
        int numKeyNotePushes = 0;
        int numChordNotePushes = 0;
    };

    /** Audio thread, or tests between blocks. */
    const NotesHandedToEngines& getNotesHandedToEngines() const noexcept { return notesHandedToEngines; }

private:
    enum NotificationFlags : uint32_t
    {
        scaleChangedFlag = 1,
        chordChangedFlag = 2
    };

    PitchClassList buildKeyNotes() const noexcept;
    PitchClassList buildChordNotes() const noexcept;
    void openCompanionView();
    bool chordNameDiffers (const char* nameBytes) const noexcept;
    void writeScaleMirror (int root, int type, int newChordRoot, uint16_t mask, const char* nameBytes) noexcept;
    void handKeyNotesToEngines (const PitchClassList& keyNotes);
    void handChordNotesToEngines (const PitchClassList& chordNotes);
    void raiseNotifications (uint32_t flags) noexcept;
    void takeOver (const SharedScaleState& record);
    void timerCallback() override;

    Mirrors mirrors;
    EmitterEngine& emitterEngine;
    LooperEngine& looperEngine;
    SequencerEngine& sequencerEngine;

    /** The mirrors as one record, read whole by getScaleMirror. */
    struct MirrorRecord
    {
        int32_t rootPitchClass = 0;
        int32_t scaleType = 1;
        int32_t chordRoot = 0;
        uint16_t chordMask = 0;
        char chordName[SharedScaleState::chordNameBytes + 1] {};
    };

    SequenceLockedRecord<MirrorRecord> mirrorRecord;  // written by the poll only
    std::atomic<uint32_t> pendingNotifications { 0 }; // NotificationFlags raised by the poll
    std::atomic<SharedStateView*> sharedStateViewOverride { nullptr };
    std::atomic<SharedStateView*> companionView { nullptr }; // set by prepare or the audio thread
    int ticksSinceNameCheck = 0;                             // message thread

    // Audio thread: the view and the copy last read, and the object that copy came from.
    const SharedStateView* lastPolledView = nullptr;
    uint32_t lastCopyVersion = 0;
    uint32_t lastObjectNumber = 0;
    NotesHandedToEngines notesHandedToEngines; // audio thread (prepare while no block runs)

    CompanionPoll (const CompanionPoll&) = delete;
    CompanionPoll& operator= (const CompanionPoll&) = delete;
};
