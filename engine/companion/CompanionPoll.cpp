#include "engine/companion/CompanionPoll.h"

#include "engine/emitter/EmitterEngine.h"
#include "engine/looper/LooperEngine.h"
#include "engine/sequencer/SequencerEngine.h"
#include "engine/tuning/Scales.h"

CompanionPoll::CompanionPoll (Mirrors mirrorsToWrite, EmitterEngine& emitters, LooperEngine& looper,
                              SequencerEngine& sequencer)
    : mirrors (mirrorsToWrite),
      emitterEngine (emitters),
      looperEngine (looper),
      sequencerEngine (sequencer)
{
    MirrorRecord initial;
    initial.rootPitchClass = mirrors.rootPitchClass.load();
    initial.scaleType = mirrors.scaleType.load();
    initial.chordRoot = mirrors.chordRoot.load();
    initial.chordMask = mirrors.chordMask.load();
    for (size_t i = 0; i < SharedScaleState::chordNameBytes; ++i)
        initial.chordName[i] = mirrors.chordName[i].load();
    mirrorRecord.store (initial);
    startTimer (refreshIntervalMs);
}

CompanionPoll::~CompanionPoll()
{
    stopTimer();
}

void CompanionPoll::timerCallback()
{
    // Reading the record is system calls: never on the audio thread. While sync is off the
    // record is not read at all.
    if (! mirrors.syncEnabled.load())
        return;

    auto* view = sharedStateViewOverride.load();
    if (view == nullptr)
        view = companionView.load (std::memory_order_acquire);
    if (view == nullptr)
        return;

    if (++ticksSinceNameCheck >= ticksPerNameCheck)
    {
        ticksSinceNameCheck = 0;
        view->followName();
    }
    view->refresh();
}

void CompanionPoll::prepare()
{
    if (mirrors.syncEnabled.load() && sharedStateViewOverride.load() == nullptr)
        openCompanionView();
}

void CompanionPoll::handCurrentNotesToEngines()
{
    handKeyNotesToEngines (buildKeyNotes());
    handChordNotesToEngines (buildChordNotes());
}

//==============================================================================
PitchClassList CompanionPoll::buildKeyNotes() const noexcept
{
    return ::buildKeyNotes (mirrors.rootPitchClass.load (std::memory_order_relaxed),
                            mirrors.scaleType.load (std::memory_order_relaxed));
}

PitchClassList CompanionPoll::buildChordNotes() const noexcept
{
    return ::buildChordNotes (mirrors.chordMask.load (std::memory_order_relaxed),
                              mirrors.rootPitchClass.load (std::memory_order_relaxed),
                              mirrors.scaleType.load (std::memory_order_relaxed));
}

void CompanionPoll::setSharedStateViewForTesting (SharedStateView* view) noexcept
{
    sharedStateViewOverride.store (view);
}

void CompanionPoll::openCompanionView()
{
    // Opening maps a shared-memory object (system calls, maybe a file created): a job for
    // prepareToPlay, not for a block.
    if (companionView.load (std::memory_order_relaxed) == nullptr)
        companionView.store (&SharedStateView::get(), std::memory_order_release);
}

void CompanionPoll::poll()
{
    auto* overrideView = sharedStateViewOverride.load (std::memory_order_relaxed);
    if (overrideView == nullptr)
        openCompanionView(); // only when sync was switched on after playback was prepared
    const SharedStateView* view =
        overrideView != nullptr ? overrideView : companionView.load (std::memory_order_relaxed);

    // One load when nothing was read since the last block.
    if (view == lastPolledView && view->getCopyVersion() == lastCopyVersion)
        return;

    SharedStateView::Copy copy;
    uint32_t version = 0;
    if (! view->tryReadCopy (copy, version))
        return; // being rewritten right now: the next block reads it

    if (view != lastPolledView)
        lastObjectNumber = copy.objectNumber;
    lastPolledView = view;
    lastCopyVersion = version;

    // Another object under the name counts as a new start: taken over as soon as its counter
    // leaves 0, whatever the old one's counter was.
    if (copy.objectNumber != lastObjectNumber)
    {
        lastObjectNumber = copy.objectNumber;
        mirrors.lastSharedStateCounter = 0;
    }

    // Counter 0 is a record that nothing was published into yet (made afresh, or emptied and
    // sized again by its companion): the last scale and chord stay.
    const uint64_t counter = copy.record.changeCounter;
    if (counter == 0)
        mirrors.lastSharedStateCounter = 0;
    else if (counter != mirrors.lastSharedStateCounter)
        takeOver (copy.record);
}

void CompanionPoll::takeOver (const SharedScaleState& record)
{
    const int previousRoot = mirrors.rootPitchClass.load (std::memory_order_relaxed);
    const int previousType = mirrors.scaleType.load (std::memory_order_relaxed);
    const uint16_t previousMask = mirrors.chordMask.load (std::memory_order_relaxed);
    const int previousChordRoot = mirrors.chordRoot.load (std::memory_order_relaxed);

    // A whole copy of the record as one read of it found it. Each field is brought into its
    // range: another program wrote it, and a root outside 0..11 would shift notes (and the
    // scale-stepped glides) beyond the bounds every engine assumes.
    const int newRoot = pitchClassOf (record.scaleRoot);
    const int newType = clampScaleType (record.scaleType);
    const int newChordRoot = pitchClassOf (record.chordRoot);
    const auto newMask = (uint16_t) (record.chordMask & chordMaskPitchClassBits);
    char nameBytes[SharedScaleState::chordNameBytes + 1] {};
    for (size_t i = 0; i < SharedScaleState::chordNameBytes && record.chordName[i] != 0; ++i)
        nameBytes[i] = record.chordName[i];
    mirrors.lastSharedStateCounter = record.changeCounter;

    // Compared before the rewrite, as the mirror still holds the name shown so far.
    const bool chordLabelChanged = newChordRoot != previousChordRoot || chordNameDiffers (nameBytes);

    writeScaleMirror (newRoot, newType, newChordRoot, newMask, nameBytes);

    if (newRoot != previousRoot || newType != previousType)
    {
        handKeyNotesToEngines (buildKeyNotes());
        if (newMask == 0)
            handChordNotesToEngines (buildChordNotes());
        raiseNotifications (scaleChangedFlag);
    }

    if (newMask != previousMask)
    {
        handChordNotesToEngines (buildChordNotes());
        raiseNotifications (chordChangedFlag);
    }
    else if (chordLabelChanged)
    {
        // The notes stay, but the chord's root or name is what the badge shows.
        raiseNotifications (chordChangedFlag);
    }
}

bool CompanionPoll::chordNameDiffers (const char* nameBytes) const noexcept
{
    // Audio thread, the mirror's only writer: relaxed loads see its own last rewrite.
    for (const auto& byte : mirrors.chordName)
    {
        const char shown = byte.load (std::memory_order_relaxed);
        if (shown != *nameBytes)
            return true;
        if (shown == 0)
            return false;
        ++nameBytes;
    }
    return false;
}

void CompanionPoll::writeScaleMirror (int root, int type, int newChordRoot, uint16_t mask,
                                      const char* nameBytes) noexcept
{
    MirrorRecord record;
    record.rootPitchClass = root;
    record.scaleType = type;
    record.chordRoot = newChordRoot;
    record.chordMask = mask;
    for (size_t i = 0; i < SharedScaleState::chordNameBytes && nameBytes[i] != 0; ++i)
        record.chordName[i] = nameBytes[i];
    mirrorRecord.store (record);

    // The single mirrors, for readers of one value.
    mirrors.rootPitchClass.store (root);
    mirrors.scaleType.store (type);
    mirrors.chordRoot.store (newChordRoot);
    mirrors.chordMask.store (mask);
    for (size_t i = 0; i < mirrors.chordName.size(); ++i)
        mirrors.chordName[i].store (record.chordName[i]);
}

ScaleMirror CompanionPoll::getScaleMirror() const
{
    ScaleMirror mirror;
    // The sync switch has another writer; read inside the window that held the record together.
    const auto record = mirrorRecord.load ([&] { mirror.syncEnabled = mirrors.syncEnabled.load(); });

    mirror.rootPitchClass = record.rootPitchClass;
    mirror.scaleType = record.scaleType;
    mirror.chordRoot = record.chordRoot;
    mirror.chordMask = record.chordMask;
    mirror.chordName = SharedStateView::chordNameFromBytes (record.chordName, SharedScaleState::chordNameBytes);
    return mirror;
}

//==============================================================================
void CompanionPoll::handKeyNotesToEngines (const PitchClassList& keyNotes)
{
    emitterEngine.setKeyNotes (keyNotes);
    looperEngine.setKeyNotes (keyNotes);
    sequencerEngine.setKeyNotes (keyNotes);
    notesHandedToEngines.keyNotes = keyNotes;
    ++notesHandedToEngines.numKeyNotePushes;
}

void CompanionPoll::handChordNotesToEngines (const PitchClassList& chordNotes)
{
    emitterEngine.setChordNotes (chordNotes);
    looperEngine.setChordNotes (chordNotes);
    sequencerEngine.setChordNotes (chordNotes);
    notesHandedToEngines.chordNotes = chordNotes;
    ++notesHandedToEngines.numChordNotePushes;
}

void CompanionPoll::raiseNotifications (uint32_t flags) noexcept
{
    // Only marks them: the handlers run on the message thread (dispatchPendingNotifications).
    pendingNotifications.fetch_or (flags, std::memory_order_acq_rel);
}

void CompanionPoll::dispatchPendingNotifications (const std::function<void()>& onScaleChanged,
                                                  const std::function<void()>& onChordChanged)
{
    // Both flags are taken in one step, so a scale and a chord change of the same poll are
    // never split across two dispatches.
    const auto raised = pendingNotifications.exchange (0, std::memory_order_acq_rel);

    if ((raised & scaleChangedFlag) != 0 && onScaleChanged)
        onScaleChanged();
    if ((raised & chordChangedFlag) != 0 && onChordChanged)
        onChordChanged();
}
