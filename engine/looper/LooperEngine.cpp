/*
 * Runs a bank of looping sample pads, with work split between two threads. Message-thread methods
 * work under `nonAudioLock`. Each one predicts the pad's outcome into `chosen` and pushes a
 * numbered command onto `commands`. `render` runs on the audio thread. It pops each queued
 * command, applies it to the pad's own fields, mixes the pads' voices and then publishes those
 * fields into atomics. `getPadState` shows `chosen` until the published operation number catches
 * up with `lastOperation`, and after that it shows the published values. Each pad has three voices
 * (current, fading, spare) that rotate on sample switches. Each pad's sample list is published
 * with a version, and the audio thread only uses that list after an `adoptFolder` command for the
 * same version.
 */
#include "engine/looper/LooperEngine.h"
#include "engine/realtime/NonAudioLock.h"

#include "engine/looper/PadSampleChoice.h"
#include "engine/tuning/Scales.h"

namespace
{
// Passed as the owner argument to `SampleVoice::start` for every voice the looper starts.
constexpr int looperVoiceOwner = -1;
// Pad scratch buffers are stereo; `renderVoice` mixes only as many channels as both the scratch
// buffer and the output have.
constexpr int padBufferChannels = 2;

// A note set as bits 0..11, with one more bit for a list that is not empty: fitting depends only
// on which of the twelve pitch classes a set holds, and a pad falls back from an empty chord set.
constexpr uint32_t notEmptyBit = 1u << 12;

// Example: {0, 4, 7} sets bits 0, 4 and 7 (0x91) plus `notEmptyBit`, giving 0x1091. Values outside
// 0..11 are skipped, but they still count toward the not-empty bit.
uint32_t noteBits (const PitchClassList& notes) noexcept
{
    uint32_t bits = notes.isEmpty() ? 0u : notEmptyBit;
    for (const auto pitchClass : notes)
        if (juce::isPositiveAndBelow (pitchClass, 12))
            bits |= 1u << pitchClass;
    return bits;
}

// Inverse of `noteBits` apart from the not-empty bit, which is ignored. The list comes back
// ascending with duplicates gone: 0x1091 gives {0, 4, 7}.
PitchClassList notesFromBits (uint32_t bits) noexcept
{
    PitchClassList notes;
    for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
        if ((bits & (1u << pitchClass)) != 0)
            notes.add (pitchClass);
    return notes;
}

// The fallback predicate for the second `firstFitting` pass, which lets a pad pick a sample that
// another pad is playing.
bool noSampleIsTaken (const juce::String&) noexcept
{
    return false;
}

/** A pad state moved on to a picked sample. */
LooperPadState switchedTo (LooperPadState state, const PadSampleChoice::Pick& pick) noexcept
{
    state.currentIndex = pick.index;
    state.transposition = pick.shift;
    // Picking a sample ends a suspension, as `switchTo` does on the audio thread; `playing` is
    // left as it was.
    state.suspended = false;
    return state;
}

/** Sets a flag for as long as it lives, so that a refit cannot run into itself. */
struct ScopedFlag
{
    explicit ScopedFlag (bool& f) noexcept : flag (f) { flag = true; }
    // This clears the flag rather than restoring its old value; nesting is avoided by the early
    // return in `retunePadNow`, not here.
    ~ScopedFlag() { flag = false; }
    bool& flag;
};
} // namespace

LooperEngine::LooperEngine (SampleLibrary* libraryToUse, NonAudioLock& nonAudioLockToUse,
                            const ScaleNotes& startingNotes)
    : library (libraryToUse),
      nonAudioLock (nonAudioLockToUse),
      keyNotes (startingNotes.keyNotes),
      chordNotes (startingNotes.chordNotes)
{
    // Checked only in debug builds; `render` also returns early when `library` is null.
    jassert (library != nullptr && library->isGuardedBy (nonAudioLock));
    keyNoteBits.store (noteBits (keyNotes));
    chordNoteBits.store (noteBits (chordNotes));

    // Each pad takes its own run of `voicesPerPad` voices from the `voices` array and uses the
    // first three. With `voicesPerPad` = 3, pad 2 gets voices 6 (current), 7 (fading) and 8
    // (spare).
    for (int p = 0; p < numPads; ++p)
    {
        auto pad = std::make_unique<LooperPad> (padEpoch);
        pad->currentVoice = &voices[(size_t) (p * voicesPerPad)];
        pad->fadingVoice = &voices[(size_t) (p * voicesPerPad + 1)];
        pad->spareVoice = &voices[(size_t) (p * voicesPerPad + 2)];
        pads[(size_t) p] = std::move (pad);
    }
}

LooperEngine::~LooperEngine()
{
    // No block runs any more: the audio-owned state may be touched directly.
    for (int p = 0; p < numPads; ++p)
        if (pads[(size_t) p]->playing)
            stopPadNow (p);
}

//==============================================================================
void LooperEngine::prepare (double sampleRate, int blockSize)
{
    DRISK_AUDIO_THREAD_SCOPE (audioThread);
    // A negative block size becomes 0. With empty pad buffers, `render` skips slicing and leaves
    // the output untouched.
    const int length = juce::jmax (0, blockSize);

    for (auto& pad : pads)
    {
        // Through the pad's slots, so that voices moved around by switches are all reached.
        for (auto* voice : { pad->currentVoice, pad->fadingVoice, pad->spareVoice })
            voice->setSampleRate (sampleRate);

        // Both scratch buffers are sized to the prepared block. `render` reads `pads[0]`'s length
        // as the slice size for every pad.
        pad->currentBuffer.setSize (padBufferChannels, length);
        pad->fadingBuffer.setSize (padBufferChannels, length);
    }
}

// Only the voices are reset; pad flags such as `playing` and `suspended` stay as they were.
// `publishState` then exposes the reset play positions.
void LooperEngine::silenceAllVoices()
{
    DRISK_ASSERT_AUDIO_THREAD (audioThread);
    for (auto& voice : voices)
        voice.reset();

    publishState();
}

//==============================================================================
void LooperEngine::render (juce::AudioBuffer<float>& output)
{
    DRISK_AUDIO_THREAD_SCOPE (audioThread);
    if (library == nullptr)
        return;

    // The reader lives for this block only. `blockReader` lets `findEntry` reach it, and it is
    // cleared again at the end so that lookups outside `render` return null.
    SampleLibrary::AudioReader reader (*library);
    RealtimeReadEpoch::ReadScope padScope (padEpoch);
    blockReader = &reader;

    // When a new library generation is seen, voices whose sample is from an older generation are
    // reset before any queued command starts new ones.
    libraryConsumer.followGeneration (reader, [this] (uint32_t generation) { releaseVoicesOlderThan (generation); });

    // Every queued command is applied at the top of the block, in push order, before any audio is
    // rendered.
    Command command;
    while (commands.pop (command))
        applyCommand (command);

    // The pad buffers hold the prepared block; a longer block is rendered in slices of it.
    const int sliceLength = pads[0]->currentBuffer.getNumSamples();
    // Example: a slice length of 256 and a 600-sample block give slices at 0 (256 samples), 256
    // (256) and 512 (88).
    const int numSamples = output.getNumSamples();

    if (sliceLength > 0)
        for (int start = 0; start < numSamples; start += sliceLength)
            renderSlice (output, start, juce::jmin (sliceLength, numSamples - start));

    // Published after rendering, so play positions reflect the end of the block. Operation numbers
    // from the commands applied above also appear here.
    publishState();
    blockReader = nullptr;
}

void LooperEngine::renderSlice (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    for (int p = 0; p < numPads; ++p)
    {
        auto& pad = *pads[(size_t) p];
        auto& current = *pad.currentVoice;
        // Captured before rendering, so a voice that runs out during this slice is caught as just
        // ended.
        const bool wasActive = current.isActive();

        if (wasActive)
            renderVoice (pad, current, pad.currentBuffer, output, startSample, numSamples);

        // Repeat mode 1 plays each sample once and then chains. It moves to the next fitting
        // sample, or restarts the same entry without looping when none fits and the pad is not
        // suspended. Elsewhere, mode 0 starts voices looping.
        if (wasActive && ! current.isActive() && pad.playing && pad.repeatMode.load() == 1)
        {
            // The next sample sounds from the next block: the new current voice is not rendered now.
            if (! switchToNextFittingSample (p) && ! pad.suspended)
                if (auto* entry = currentEntry (p))
                    startCurrentVoice (pad, *entry, pad.transposition, false);
        }

        // The fading voice, if any, is mixed into the same output range from its own scratch
        // buffer with the same gain.
        if (pad.fadingVoice->isActive())
            renderVoice (pad, *pad.fadingVoice, pad.fadingBuffer, output, startSample, numSamples);
    }
}

void LooperEngine::renderVoice (LooperPad& pad, SampleVoice& voice, juce::AudioBuffer<float>& scratch,
                                juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    // Only the first `numSamples` samples are cleared and used; the voice always renders from
    // offset 0 of the scratch buffer.
    for (int ch = 0; ch < scratch.getNumChannels(); ++ch)
        scratch.clear (ch, 0, numSamples);

    // This buffer refers to the scratch channels without allocating, so the voice sees exactly the
    // slice length.
    juce::AudioBuffer<float> view (scratch.getArrayOfWritePointers(), scratch.getNumChannels(), numSamples);
    voice.renderNextBlock (view);

    // Voices stay at volume 1: pad and looper gains are applied here.
    const float gain = pad.volume.load() * volume.load();
    // Example: a pad volume of 0.5 and a looper volume of 0.8 add the voice at gain 0.4.
    const int channels = juce::jmin (output.getNumChannels(), view.getNumChannels());
    for (int ch = 0; ch < channels; ++ch)
        output.addFrom (ch, startSample, view, ch, 0, numSamples, gain);
}

void LooperEngine::releaseVoicesOlderThan (uint32_t generation)
{
    // Voices without a sample are left alone; only samples from a generation below the given one
    // are dropped.
    for (auto& voice : voices)
        if (voice.getSample() != nullptr && voice.getSample()->generation < generation)
            voice.reset();
}

void LooperEngine::publishState()
{
    for (auto& pad : pads)
    {
        // Each field is its own atomic. Readers rely on the store order below and check
        // `publishedOperation` before trusting the rest.
        pad->publishedPlaying.store (pad->playing);
        pad->publishedSuspended.store (pad->suspended);
        pad->publishedCurrentIndex.store (pad->currentIndex);
        pad->publishedTransposition.store (pad->transposition);
        pad->publishedPlayPosition.store (pad->currentVoice->getPlayPosition());
        pad->publishedAdoptedVersion.store (pad->adoptedVersion); // after the index: see getPadCurrentSampleName
        pad->publishedOperation.store (pad->carriedOutOperation); // last: see getPadState
    }
}

//==============================================================================
void LooperEngine::applyCommand (const Command& command)
{
    using Type = Command::Type;
    // `command.pad` is indexed without a range check here. Commands that don't target a pad still
    // write `carriedOutOperation` at the end only when their `operation` is non-zero.
    const int p = command.pad;

    switch (command.type)
    {
        case Type::start:
            startPadNow (p);
            break;
        case Type::stop:
            stopPadNow (p);
            break;
        case Type::nextSample:
            switchToNextFittingSample (p);
            break;
        case Type::randomSample:
            switchToRandomSample (p, command.intValue);
            break;
        case Type::retune:
            retunePadNow (p);
            break;
        // Only a playing pad is refitted now; a stopped pad refits when it is next started.
        case Type::noteSourceChanged:
            if (pads[(size_t) p]->playing)
                retunePadNow (p);
            break;
        case Type::adoptFolder:
            adoptFolder (p, command.version);
            break;
        case Type::keyNotes:
            // The audio thread's own copy is replaced, and then only playing pads whose note
            // source is 0 are refitted.
            keyNotes = command.notes;
            retunePlayingPadsOfSource (0);
            break;
        case Type::chordNotes:
            chordNotes = command.notes;
            retunePlayingPadsOfSource (1);
            break;
        case Type::transpose:
        {
            // Example: a transpose of 2 changed to 5 gives a difference of 3, and each active
            // current voice glides to its semitones + 3. Fading voices keep their pitch.
            const int difference = command.intValue - transpose;
            transpose = command.intValue;
            for (auto& pad : pads)
                if (pad->currentVoice->isActive())
                    pad->currentVoice->glideTo (pad->currentVoice->getSemitones() + difference);
            break;
        }
        case Type::voiceSetting:
            applyVoiceSetting (command.voiceSetting);
            break;
    }

    // Commands pushed through `push` or `pushNew` carry operation 0 and don't advance this number.
    // A pad operation is recorded even when its handler returned early, so `getPadState` then
    // switches to the published values.
    if (command.operation != 0)
        pads[(size_t) p]->carriedOutOperation = command.operation;
}

void LooperEngine::applyVoiceSetting (const VoiceSettingChange& change)
{
    using Setting = VoiceSettingChange::Setting;

    // The looper's voices are its pads' own: the fade-in reaches all 36, a new curve only the
    // voices current now (a voice that becomes current later keeps its curve), and the exit
    // switches are the looper's own copy. Its exit duration, glide times and gains are atomics
    // read where they are used.
    switch (change.setting)
    {
        case Setting::fadeIn:
            for (auto& voice : voices)
                voice.setFadeInTime (change.value);
            break;
        case Setting::glideCurve:
            for (auto& pad : pads)
                pad->currentVoice->setGlideType (change.curve);
            break;
        case Setting::exitEffects:
            exitEffects = change.effects;
            break;
        case Setting::exitDuration:
        case Setting::glideTime:
        case Setting::volume:
            break;
    }
}

void LooperEngine::retunePlayingPadsOfSource (int noteSource)
{
    // Note source 0 means key notes and 1 means chord notes, as `noteSetOf` decides.
    for (int p = 0; p < numPads; ++p)
        if (pads[(size_t) p]->playing && pads[(size_t) p]->noteSource.load() == noteSource)
            retunePadNow (p);
}

//==============================================================================
void LooperEngine::startPadNow (int p)
{
    auto& pad = *pads[(size_t) p];

    // A pad without a resolvable sample stays stopped; the operation number is still recorded by
    // `applyCommand`.
    if (currentEntry (p) == nullptr)
        return;

    // The pad is refitted first. While the pad is stopped, the refit and any switch it makes only
    // set index, transposition and suspension, so the voice is started once, below. A repeat mode
    // of 0 makes it loop.
    retunePadNow (p);

    // The refit may have moved the pad on to another sample.
    if (! pad.suspended)
        if (auto* entry = currentEntry (p))
            startCurrentVoice (pad, *entry, pad.transposition, pad.repeatMode.load() == 0);

    // This is set after the steps above, because `switchTo` and `retunePadNow` start voices
    // themselves only on a pad that is already playing.
    pad.playing = true;
}

void LooperEngine::stopPadNow (int p)
{
    auto& pad = *pads[(size_t) p];

    // A graceful stop runs the exit effects over `exitDuration`; otherwise the voice is simply
    // released. Either way it stays in the current slot.
    if (gracefulStop.load())
        pad.currentVoice->startExit (exitEffects, exitDuration.load());
    else
        pad.currentVoice->release();

    pad.playing = false;
}

void LooperEngine::retunePadNow (int p)
{
    auto& pad = *pads[(size_t) p];

    // Returns at once when a retune of this pad is already under way.
    if (pad.retuneGuard)
        return;

    const ScopedFlag guard (pad.retuneGuard);

    const auto* entry = currentEntry (p);
    if (entry == nullptr)
        return;

    // The sample's pitch classes are tried against the pad's note set; a shift that fits keeps the
    // same sample.
    if (const auto shift = bestTransposition (entry->pitchClasses, noteSetOf (pad)))
    {
        const bool wasSuspended = pad.suspended;
        pad.transposition = *shift;
        pad.suspended = false;

        auto& current = *pad.currentVoice;
        if (current.isActive())
        {
            // Example: a `glideMs` of 250 sets a glide of 0.25 s toward the new shift plus the
            // global transpose.
            current.setGlideTime (pad.glideMs.load() / 1000.0f);
            current.glideTo (*shift + transpose);
        }
        else if (wasSuspended && pad.playing)
        {
            startCurrentVoice (pad, *entry, *shift, pad.repeatMode.load() == 0);
        }
        return;
    }

    // The current sample no longer fits, so the next fitting one is tried; on a playing pad this
    // rotates the voices.
    if (switchToNextFittingSample (p))
    {
        pad.suspended = false;
        return;
    }

    if (pad.currentVoice->isActive())
        pad.currentVoice->startExit (exitEffects, exitDuration.load()); // a release when all are off

    // Nothing fits: the pad stays marked as playing but is silent and suspended, until a later
    // refit finds a fit.
    pad.suspended = true;
}

bool LooperEngine::switchToNextFittingSample (int p)
{
    const auto& pad = *pads[(size_t) p];
    // The search runs from the current index in the adopted list. Samples that are current on
    // another playing pad are skipped. When there is no pick, the pad is left untouched and false
    // is returned.
    const auto pick = PadSampleChoice::nextFitting (
        padSampleNames (p), pad.currentIndex, noteSetOf (pad),
        [this] (const juce::String& name) { return findEntry (name); },
        [this, p] (const juce::String& name) { return isSampleOnOtherPadNow (p, name); });

    if (! pick)
        return false;

    switchTo (p, pick->index, pick->shift, *pick->entry);
    return true;
}

void LooperEngine::switchToRandomSample (int p, int preferredIndex)
{
    const auto& names = padSampleNames (p);
    const auto& pad = *pads[(size_t) p];
    const auto& notes = noteSetOf (pad);
    auto find = [this] (const juce::String& name) { return findEntry (name); };
    auto taken = [this, p] (const juce::String& name) { return isSampleOnOtherPadNow (p, name); };

    // The message thread's choice, which the editor already shows, while it still is a candidate.
    auto pick = preferredIndex != pad.currentIndex
                    ? PadSampleChoice::fittingAt (names, preferredIndex, notes, find, taken)
                    : std::nullopt;
    if (! pick)
        pick = PadSampleChoice::randomOtherFitting (names, pad.currentIndex, notes, find, taken, random);

    if (pick)
        switchTo (p, pick->index, pick->shift, *pick->entry);
}

void LooperEngine::switchTo (int p, int index, int shift, const SampleEntry& entry)
{
    auto& pad = *pads[(size_t) p];

    // Guards against an index that no longer lies in the adopted list.
    if (index < 0 || index >= padSampleNames (p).size())
        return;

    // Example: with A current, B fading and C spare, B is reset and becomes spare, A is released
    // into the fading slot, and C becomes current.
    if (pad.playing)
    {
        // Rotate: the old fading voice stops and waits as the spare, the current one fades out,
        // the spare one takes over.
        auto* oldFading = pad.fadingVoice;
        oldFading->reset();
        pad.fadingVoice = pad.currentVoice;
        pad.fadingVoice->release();
        pad.currentVoice = pad.spareVoice;
        pad.spareVoice = oldFading;
    }

    pad.currentIndex = index;
    pad.transposition = shift;
    pad.suspended = false;

    // A stopped pad only records the new index and shift.
    if (pad.playing)
        startCurrentVoice (pad, entry, shift, pad.repeatMode.load() == 0);
}

void LooperEngine::adoptFolder (int p, uint64_t version)
{
    auto& pad = *pads[(size_t) p];

    // Stopping first means the old voice exits or releases before the list changes under it.
    if (pad.playing)
        stopPadNow (p);

    // Until a newer list published meanwhile is taken over by its own command, the pad acts as
    // if it had no samples (padSampleNames).
    pad.adoptedVersion = version;
    // If nothing fits, the pad stays on index 0 with its previous transposition and suspension.
    pad.currentIndex = 0;

    // Key notes whatever the pad's note source; a sample another pad plays only when nothing else fits.
    const auto& names = padSampleNames (p);
    auto find = [this] (const juce::String& name) { return findEntry (name); };
    // The first pass avoids samples that are current on other playing pads. The second pass takes
    // the first fit regardless.
    auto pick = PadSampleChoice::firstFitting (
        names, keyNotes, find, [this, p] (const juce::String& name) { return isSampleOnOtherPadNow (p, name); });
    if (! pick)
        pick = PadSampleChoice::firstFitting (names, keyNotes, find, noSampleIsTaken);

    if (pick)
    {
        pad.currentIndex = pick->index;
        pad.transposition = pick->shift;
    }
}

void LooperEngine::startCurrentVoice (LooperPad& pad, const SampleEntry& entry, int shift, bool shouldLoop)
{
    // The voice is given the global transpose on top of the pad's shift. The entry comes from the
    // library, and `releaseVoicesOlderThan` resets the voice when its generation is superseded.
    pad.currentVoice->start (&entry, shift + transpose, shouldLoop, looperVoiceOwner);
}

//==============================================================================
const juce::StringArray& LooperEngine::padSampleNames (int p) const noexcept
{
    // Until the audio thread has taken over a newly published list the pad's play state still
    // refers to the old one; it acts as if it had no samples meanwhile.
    const auto& samples = pads[(size_t) p]->samples.read();
    // `adoptedVersion` is set only by `adoptFolder`. A list published later reads as having no
    // samples until its own command is applied.
    return samples.version == pads[(size_t) p]->adoptedVersion ? samples.sampleNames : noSampleNames;
}

const SampleEntry* LooperEngine::findEntry (const juce::String& name) const noexcept
{
    // Returns null outside `render`, because `blockReader` is set only for the length of a block.
    return blockReader != nullptr ? blockReader->findSample (name) : nullptr;
}

const SampleEntry* LooperEngine::currentEntry (int p) const noexcept
{
    const auto& names = padSampleNames (p);
    const int index = pads[(size_t) p]->currentIndex;
    // Null when the index is out of range or the name is not found in the library.
    return juce::isPositiveAndBelow (index, names.size()) ? findEntry (names.getReference (index)) : nullptr;
}

const PitchClassList& LooperEngine::noteSetOf (const LooperPad& pad) const noexcept
{
    // Any source other than 1, and source 1 with an empty chord list, both use the key notes.
    return pad.noteSource.load() == 1 && ! chordNotes.isEmpty() ? chordNotes : keyNotes;
}

bool LooperEngine::isSampleOnOtherPadNow (int p, const juce::String& sampleName) const noexcept
{
    for (int q = 0; q < numPads; ++q)
    {
        if (q == p || ! pads[(size_t) q]->playing)
            continue;

        const auto& names = padSampleNames (q);
        const int index = pads[(size_t) q]->currentIndex;
        // Suspended pads still count as playing here, so their sample stays taken.
        if (juce::isPositiveAndBelow (index, names.size()) && names.getReference (index) == sampleName)
            return true;
    }
    return false;
}

//==============================================================================
bool LooperEngine::push (const Command& command)
{
    // Returns false when the queue does not accept the command.
    return commands.push (command);
}

bool LooperEngine::pushVoiceSetting (const VoiceSettingChange& change)
{
    return commands.pushNew (Command::Type::voiceSetting, [&] (Command& command) { command.voiceSetting = change; });
}

bool LooperEngine::pushOperation (int p, Command command, const LooperPadState& outcome)
{
    // Operation numbers go up by one per accepted push. On a failed push, `lastOperation` and
    // `chosen` are left unchanged. Example: with `lastOperation` at 7 the command carries 8, and
    // `getPadState` shows `chosen` until 8 is published.
    DRISK_ASSERT_NON_AUDIO_LOCK_HELD (nonAudioLock);
    auto& pad = *pads[(size_t) p];
    command.pad = p;
    command.operation = pad.lastOperation + 1;

    if (! push (command))
        return false;

    pad.lastOperation = command.operation;
    pad.chosen = outcome;
    return true;
}

auto LooperEngine::shownEntries() const
{
    // The message-thread lookup goes straight to the library, because `blockReader` exists only
    // during `render`.
    return [this] (const juce::String& name) { return library->findSample (name); };
}

auto LooperEngine::shownOnOtherPads (int p) const
{
    return [this, p] (const juce::String& name) { return isSampleOnOtherPad (p, name); };
}

const SampleEntry* LooperEngine::libraryEntryAt (int p, int index) const
{
    // Reads the newest published list, whether or not the audio thread has adopted it yet.
    const auto& names = pads[(size_t) p]->samples.read().sampleNames;
    return library != nullptr && juce::isPositiveAndBelow (index, names.size()) ? library->findSample (names[index])
                                                                                : nullptr;
}

PitchClassList LooperEngine::chosenNoteSetOf (int p) const
{
    // The atomic bit sets are written by `setKeyNotes` and `setChordNotes` after a successful
    // push. Predictions therefore use the newest requested notes before the audio thread applies
    // them.
    const auto chord = chordNoteBits.load();
    const bool useChord = pads[(size_t) p]->noteSource.load() == 1 && (chord & notEmptyBit) != 0;
    return notesFromBits (useChord ? chord : keyNoteBits.load());
}

// Mirrors `retunePadNow`: keep the sample with a new shift, else switch to the next fitting one,
// else suspend. Voice restarts are not modelled.
LooperPadState LooperEngine::refitOutcome (int p, LooperPadState state) const
{
    const auto* entry = libraryEntryAt (p, state.currentIndex);
    if (entry == nullptr)
        return state;

    const auto notes = chosenNoteSetOf (p);
    if (const auto shift = bestTransposition (entry->pitchClasses, notes))
    {
        state.transposition = *shift;
        state.suspended = false;
        return state;
    }

    if (const auto pick =
            PadSampleChoice::nextFitting (pads[(size_t) p]->samples.read().sampleNames, state.currentIndex, notes,
                                          shownEntries(), shownOnOtherPads (p)))
        return switchedTo (state, *pick);

    state.suspended = true;
    return state;
}

LooperPadState LooperEngine::startOutcome (int p, LooperPadState state) const
{
    // A pad without a sample to start does not start.
    if (libraryEntryAt (p, state.currentIndex) == nullptr)
        return state;

    state = refitOutcome (p, state);
    state.playing = true;
    return state;
}

LooperEngine::Command LooperEngine::padCommand (Command::Type type)
{
    Command command;
    command.type = type;
    return command;
}

bool LooperEngine::startPad (int p)
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    // The outcome is computed from the shown state before the push, so it already counts earlier
    // operations still in the queue.
    return isValidPad (p) && pushOperation (p, padCommand (Command::Type::start), startOutcome (p, getPadState (p)));
}

bool LooperEngine::stopPad (int p)
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    if (! isValidPad (p))
        return false;

    auto outcome = getPadState (p);
    outcome.playing = false;
    return pushOperation (p, padCommand (Command::Type::stop), outcome);
}

bool LooperEngine::togglePad (int p)
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    // Decided by what the pad shows, which is what the user meant to toggle.
    return isValidPad (p) && (getPadState (p).playing ? stopPad (p) : startPad (p));
}

bool LooperEngine::nextFittingSample (int p)
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    if (! isValidPad (p))
        return false;

    const auto shown = getPadState (p);
    const auto pick = PadSampleChoice::nextFitting (pads[(size_t) p]->samples.read().sampleNames, shown.currentIndex,
                                                    chosenNoteSetOf (p), shownEntries(), shownOnOtherPads (p));

    // The command is pushed even when no pick was found; the audio thread searches again, and the
    // prediction then keeps the shown state.
    return pushOperation (p, padCommand (Command::Type::nextSample), pick ? switchedTo (shown, *pick) : shown);
}

bool LooperEngine::randomNextSample (int p)
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    if (! isValidPad (p))
        return false;

    const auto shown = getPadState (p);
    const auto pick =
        PadSampleChoice::randomOtherFitting (pads[(size_t) p]->samples.read().sampleNames, shown.currentIndex,
                                             chosenNoteSetOf (p), shownEntries(), shownOnOtherPads (p), choiceRandom);

    auto command = padCommand (Command::Type::randomSample);
    // The predicted index travels with the command, so the audio thread tries the same sample
    // first.
    command.intValue = pick ? pick->index : -1;
    return pushOperation (p, command, pick ? switchedTo (shown, *pick) : shown);
}

bool LooperEngine::retunePad (int p)
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    return isValidPad (p) && pushOperation (p, padCommand (Command::Type::retune), refitOutcome (p, getPadState (p)));
}

bool LooperEngine::setPadFolder (int p, const juce::String& folderKey)
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    if (! isValidPad (p))
        return false;

    auto& pad = *pads[(size_t) p];
    const auto& previous = pad.samples.read();

    auto next = std::make_unique<LooperPadSamples>();
    next->folder = folderKey;
    next->sampleNames = library != nullptr ? library->getFolderSamples (folderKey) : juce::StringArray();
    // Versions only ever grow, so a restored list below never matches a newer adoption.
    next->version = ++pad.lastPublishedVersion;

    // What the audio thread will pick: the key notes, whatever the pad's note source.
    auto outcome = getPadState (p);
    // `adoptFolder` stops the pad and falls back to index 0, so the prediction does the same,
    // using the key notes from the atomic bits.
    outcome.playing = false;
    outcome.currentIndex = 0;

    if (library != nullptr)
    {
        const auto keyNotesNow = notesFromBits (keyNoteBits.load());
        auto pick =
            PadSampleChoice::firstFitting (next->sampleNames, keyNotesNow, shownEntries(), shownOnOtherPads (p));
        if (! pick)
            pick = PadSampleChoice::firstFitting (next->sampleNames, keyNotesNow, shownEntries(), noSampleIsTaken);

        if (pick) // the pad's suspension stays as it was
        {
            outcome.currentIndex = pick->index;
            outcome.transposition = pick->shift;
        }
    }

    auto command = padCommand (Command::Type::adoptFolder);
    command.version = next->version;

    // A copy of the current list is kept so that it can be put back if the push fails.
    auto restore = std::make_unique<LooperPadSamples> (previous);
    // The list is published before the command, so that the audio thread finds this version when
    // it applies the command.
    pad.samples.publish (std::move (next));

    if (pushOperation (p, command, outcome))
        return true;

    // The audio thread would never take the new list over: put the old one back.
    pad.samples.publish (std::move (restore));
    return false;
}

juce::String LooperEngine::getPadFolder (int pad) const
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    return isValidPad (pad) ? pads[(size_t) pad]->samples.read().folder : juce::String();
}

juce::StringArray LooperEngine::getPadSampleNames (int pad) const
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    return isValidPad (pad) ? pads[(size_t) pad]->samples.read().sampleNames : juce::StringArray();
}

juce::String LooperEngine::getPadCurrentSampleName (int p) const
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    if (! isValidPad (p))
        return {};

    const auto& pad = *pads[(size_t) p];
    const auto& samples = pad.samples.read();

    // Once the audio thread has carried out the last operation, the published index counts; it
    // belongs to the list the audio thread took over, which must be the newest one. The version
    // is stored before the operation and after the index, so both read after it are as new.
    if (pad.publishedOperation.load() == pad.lastOperation && pad.publishedAdoptedVersion.load() != samples.version)
        return {};

    // This index comes from `chosen` or from the published state, and it is read against the
    // newest list.
    const int index = getPadState (p).currentIndex;
    return juce::isPositiveAndBelow (index, samples.sampleNames.size()) ? samples.sampleNames[index] : juce::String();
}

bool LooperEngine::isSampleOnOtherPad (int p, const juce::String& sampleName) const
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    for (int q = 0; q < numPads; ++q)
        if (q != p && sampleName.isNotEmpty() && getPadState (q).playing && getPadCurrentSampleName (q) == sampleName)
            return true;

    return false;
}

LooperPadState LooperEngine::getPadState (int p) const
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    if (! isValidPad (p))
        return {};

    const auto& pad = *pads[(size_t) p];

    // The operation number is published last: when it is the newest, every field read after it
    // is from that block or a later one.
    if (pad.publishedOperation.load() != pad.lastOperation)
        return pad.chosen;

    LooperPadState state;
    state.currentIndex = pad.publishedCurrentIndex.load();
    state.transposition = pad.publishedTransposition.load();
    state.playing = pad.publishedPlaying.load();
    state.suspended = pad.publishedSuspended.load();
    return state;
}

bool LooperEngine::isPadPlaying (int pad) const
{
    return getPadState (pad).playing;
}
bool LooperEngine::isPadSuspended (int pad) const
{
    return getPadState (pad).suspended;
}
int LooperEngine::getPadCurrentIndex (int pad) const
{
    return getPadState (pad).currentIndex;
}
int LooperEngine::getPadTransposition (int pad) const
{
    return getPadState (pad).transposition;
}
float LooperEngine::getPadPlayPosition (int pad) const
{
    // Read without the operation check, so this can lag behind a pending operation.
    return isValidPad (pad) ? pads[(size_t) pad]->publishedPlayPosition.load() : 0.0f;
}

//==============================================================================
void LooperEngine::setPadRepeatMode (int pad, int mode)
{
    if (isValidPad (pad))
        pads[(size_t) pad]->repeatMode.store (mode);
}

int LooperEngine::getPadRepeatMode (int pad) const
{
    return isValidPad (pad) ? pads[(size_t) pad]->repeatMode.load() : 0;
}

bool LooperEngine::setPadNoteSource (int pad, int source)
{
    if (! isValidPad (pad))
        return false;

    // Stored before the push, so the audio thread sees the new source when the command arrives. If
    // the push fails, the source is still changed but no refit runs.
    pads[(size_t) pad]->noteSource.store (source);
    return commands.pushNew (Command::Type::noteSourceChanged, [&] (Command& command) { command.pad = pad; });
}

int LooperEngine::getPadNoteSource (int pad) const
{
    return isValidPad (pad) ? pads[(size_t) pad]->noteSource.load() : 0;
}

void LooperEngine::setPadVolume (int pad, float gain)
{
    if (isValidPad (pad))
        pads[(size_t) pad]->volume.store (gain);
}

float LooperEngine::getPadVolume (int pad) const
{
    return isValidPad (pad) ? pads[(size_t) pad]->volume.load() : 0.0f;
}

void LooperEngine::setAllPadsGlideMs (float milliseconds)
{
    // Read only when a refit glides a voice, in `retunePadNow`.
    for (auto& pad : pads)
        pad->glideMs.store (milliseconds);
}

float LooperEngine::getPadGlideMs (int pad) const
{
    return isValidPad (pad) ? pads[(size_t) pad]->glideMs.load() : 0.0f;
}

void LooperEngine::setVolume (float gain)
{
    volume.store (gain);
}
float LooperEngine::getVolume() const
{
    return volume.load();
}

bool LooperEngine::setTranspose (int semitones)
{
    // The getter shows the requested value even when the push fails and the audio thread never
    // applies it.
    transposeSetting.store (semitones);
    return commands.pushNew (Command::Type::transpose, [&] (Command& command) { command.intValue = semitones; });
}

int LooperEngine::getTranspose() const
{
    return transposeSetting.load();
}

bool LooperEngine::setFadeIn (float seconds)
{
    fadeInSetting.store (seconds);
    // The stored value feeds `getFadeIn`; the voices change only when the command is applied.
    return pushVoiceSetting (VoiceSettingChange::fadeIn (seconds));
}

float LooperEngine::getFadeIn() const
{
    return fadeInSetting.load();
}

bool LooperEngine::setGlideType (int type)
{
    glideTypeSetting.store (type);
    return pushVoiceSetting (VoiceSettingChange::glideCurve (type));
}

int LooperEngine::getGlideType() const
{
    return glideTypeSetting.load();
}

bool LooperEngine::setExitEffects (const ExitEffects& effects)
{
    exitEffectsSetting.store (
        (uint8_t) ((effects.stutter ? 1 : 0) | (effects.filter ? 2 : 0) | (effects.doppler ? 4 : 0)));
    return pushVoiceSetting (VoiceSettingChange::exitEffects (effects));
}

ExitEffects LooperEngine::getExitEffects() const
{
    const auto bits = exitEffectsSetting.load();
    ExitEffects effects;
    effects.stutter = (bits & 1) != 0;
    effects.filter = (bits & 2) != 0;
    effects.doppler = (bits & 4) != 0;
    return effects;
}

void LooperEngine::setExitDuration (float seconds)
{
    // Read by the audio thread each time a pad stops gracefully or its current voice exits.
    exitDuration.store (seconds);
}
float LooperEngine::getExitDuration() const
{
    return exitDuration.load();
}

void LooperEngine::setGracefulStop (bool shouldBeGraceful)
{
    gracefulStop.store (shouldBeGraceful);
}
bool LooperEngine::getGracefulStop() const
{
    return gracefulStop.load();
}

bool LooperEngine::setKeyNotes (const PitchClassList& notes)
{
    // The bits are updated only after the push succeeds, so predictions never use notes that the
    // audio thread will not receive.
    if (! commands.pushNew (Command::Type::keyNotes, [&] (Command& command) { command.notes = notes; }))
        return false;

    keyNoteBits.store (noteBits (notes));
    return true;
}

bool LooperEngine::setChordNotes (const PitchClassList& notes)
{
    // Same order as `setKeyNotes`: on a failed push, the chord bits keep their old value.
    if (! commands.pushNew (Command::Type::chordNotes, [&] (Command& command) { command.notes = notes; }))
        return false;

    chordNoteBits.store (noteBits (notes));
    return true;
}

//==============================================================================
const SampleVoice* LooperEngine::getPadVoice (int pad, VoiceSlot slot) const
{
    if (! isValidPad (pad))
        return nullptr;

    const auto& p = *pads[(size_t) pad];
    // `switchTo` rotates which voice fills each slot, so the voice returned depends on when this
    // is read.
    switch (slot)
    {
        case VoiceSlot::current:
            return p.currentVoice;
        case VoiceSlot::fading:
            return p.fadingVoice;
        case VoiceSlot::spare:
            return p.spareVoice;
    }
    return nullptr;
}
