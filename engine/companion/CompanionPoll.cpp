#include "engine/companion/CompanionPoll.h"

#include "engine/emitter/EmitterEngine.h"
#include "engine/looper/LooperEngine.h"
#include "engine/sequencer/SequencerEngine.h"
#include "engine/tuning/Scales.h"

#include <thread>

CompanionPoll::CompanionPoll (Mirrors mirrorsToWrite, EmitterEngine& emitters, LooperEngine& looper,
                              SequencerEngine& sequencer) noexcept
    : mirrors (mirrorsToWrite),
      emitterEngine (emitters),
      looperEngine (looper),
      sequencerEngine (sequencer)
{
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
    if (companionView == nullptr)
        companionView = &SharedStateView::get();
}

void CompanionPoll::poll()
{
    auto* overrideView = sharedStateViewOverride.load (std::memory_order_relaxed);
    if (overrideView == nullptr)
        openCompanionView(); // only when sync was switched on after playback was prepared
    const auto& view = overrideView != nullptr ? *overrideView : *companionView;

    if (! view.hasView() || ! view.hasChangedSince (mirrors.lastSharedStateCounter))
        return;

    const int previousRoot = mirrors.rootPitchClass.load (std::memory_order_relaxed);
    const int previousType = mirrors.scaleType.load (std::memory_order_relaxed);
    const uint16_t previousMask = mirrors.chordMask.load (std::memory_order_relaxed);
    const int previousChordRoot = mirrors.chordRoot.load (std::memory_order_relaxed);

    // No lock and no check beyond the counter: a record that changes meanwhile is taken as
    // read, with the counter read last.
    const int newRoot = view.getRoot();
    const int newType = view.getScaleType();
    const int newChordRoot = view.getChordRoot();
    const uint16_t newMask = view.getChordMask();
    char nameBytes[SharedScaleState::chordNameBytes + 1];
    view.copyChordNameBytes (nameBytes);
    mirrors.lastSharedStateCounter = view.getChangeCounter();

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
    // Sequence lock with a single writer (this audio thread): odd while writing. The release
    // stores keep each field from showing before the odd count; the final even count
    // publishes the set.
    const auto sequence = scaleMirrorSequence.load (std::memory_order_relaxed);
    scaleMirrorSequence.store (sequence + 1, std::memory_order_relaxed);

    mirrors.rootPitchClass.store (root, std::memory_order_release);
    mirrors.scaleType.store (type, std::memory_order_release);
    mirrors.chordRoot.store (newChordRoot, std::memory_order_release);
    mirrors.chordMask.store (mask, std::memory_order_release);

    bool ended = false;
    for (auto& byte : mirrors.chordName)
    {
        const char value = ended ? 0 : *nameBytes++;
        ended = ended || value == 0;
        byte.store (value, std::memory_order_release);
    }
    mirrors.chordName.back().store (0, std::memory_order_release);

    scaleMirrorSequence.store (sequence + 2, std::memory_order_release);
}

ScaleMirror CompanionPoll::getScaleMirror() const
{
    ScaleMirror mirror;
    char nameBytes[SharedScaleState::chordNameBytes + 1];

    for (;;)
    {
        const auto before = scaleMirrorSequence.load (std::memory_order_acquire);
        if ((before & 1) != 0)
        {
            std::this_thread::yield(); // the audio thread is in the middle of a rewrite
            continue;
        }

        mirror.rootPitchClass = mirrors.rootPitchClass.load (std::memory_order_acquire);
        mirror.scaleType = mirrors.scaleType.load (std::memory_order_acquire);
        mirror.chordRoot = mirrors.chordRoot.load (std::memory_order_acquire);
        mirror.chordMask = mirrors.chordMask.load (std::memory_order_acquire);
        for (size_t i = 0; i < mirrors.chordName.size(); ++i)
            nameBytes[i] = mirrors.chordName[i].load (std::memory_order_acquire);
        // The sync switch has another writer; read inside the window it held together with the
        // values above.
        mirror.syncEnabled = mirrors.syncEnabled.load (std::memory_order_acquire);

        if (scaleMirrorSequence.load (std::memory_order_acquire) == before)
            break;
    }

    mirror.chordName = SharedStateView::chordNameFromBytes (nameBytes, SharedScaleState::chordNameBytes);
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
