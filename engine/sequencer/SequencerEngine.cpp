/*
 * Runs a looping sequencer for two sides. The non-audio side edits a list of shared events under
 * the non-audio lock by copying the published list, changing the copy and publishing it. It sends
 * transport, note-set and voice changes to the audio thread as queued commands. On the audio
 * thread `process` drains those commands, follows the library's generation, writes note-offs held
 * from earlier blocks, fires events whose start falls in the block, renders the voice pool, and
 * publishes position, loop count, playing state and active notes for other threads. The active
 * notes are the chord notes when the source is 1 and chords exist, else the key notes.
 */
#include "engine/sequencer/SequencerEngine.h"
#include "engine/realtime/NonAudioLock.h"

#include "engine/tuning/Scales.h"

#include <algorithm>
#include <cmath>

//==============================================================================
SequencerEngine::SequencerEngine (SampleLibrary* libraryToUse, NonAudioLock& nonAudioLockToUse,
                                  const ScaleNotes& startingNotes)
    : library (libraryToUse),
      nonAudioLock (nonAudioLockToUse)
{
    // `fitOfSample` dereferences `library` without a test, so a null library or one guarded by
    // another lock breaks every later call.
    jassert (library != nullptr && library->isGuardedBy (nonAudioLock));
    // No block runs yet: the audio thread's notes may be set and published here.
    keyNotes = startingNotes.keyNotes;
    chordNotes = startingNotes.chordNotes;
    // Clearing `activeNotesChanged` after storing the notes keeps the first `publishState` from
    // storing them again.
    pool.setScaleNotes (activeNotes());
    publishedActiveNotes.store (activeNotes());
    activeNotesChanged = false;
    // A negative last trigger means the slot has not fired, so `fireEvents` skips its double-fire
    // test.
    lastTrigger.fill (-1.0);
    lastTriggerTime.fill (0.0);
}

SequencerEngine::~SequencerEngine()
{
    // This only queues the stop; it is applied only if the audio thread processes another block.
    stop();
}

void SequencerEngine::prepare (double newSampleRate, int blockSize)
{
    DRISK_AUDIO_THREAD_SCOPE (audioThread);
    // A non-positive rate keeps the previous one, so the pool and the block timing never divide by
    // zero.
    if (newSampleRate > 0.0)
        sampleRate = newSampleRate;
    pool.prepare (sampleRate, blockSize);
}

//==============================================================================
bool SequencerEngine::push (const Command& command) noexcept
{
    // Every setter that queues returns false when the queue is full, and then the change is lost.
    return commands.push (command);
}

bool SequencerEngine::play()
{
    return commands.pushNew (Command::Type::play);
}

bool SequencerEngine::stop()
{
    Command c;
    c.type = Command::Type::stop;
    // With a graceful stop the flag is false and playing voices are left to finish; otherwise
    // `apply` releases them all.
    c.flag = ! gracefulStop.load(); // release the voices
    return push (c);
}

bool SequencerEngine::setPosition (double seconds)
{
    // A non-finite target becomes 0; `apply` later clamps it to the loop length current at that
    // block.
    const double target = std::isfinite (seconds) ? seconds : 0.0;
    return commands.pushNew (Command::Type::setPosition, [&] (Command& c) { c.number = target; });
}

void SequencerEngine::setLoopLength (double seconds)
{
    // Written so that NaN also gives the minimum.
    loopLength.store (seconds >= minimumLoopLength ? seconds : minimumLoopLength);
}

bool SequencerEngine::setNoteSource (int source)
{
    return commands.pushNew (Command::Type::setNoteSource, [&] (Command& c) { c.integer = source; });
}

bool SequencerEngine::setKeyNotes (const PitchClassList& notes)
{
    return commands.pushNew (Command::Type::setKeyNotes, [&] (Command& c) { c.notes = notes; });
}

bool SequencerEngine::setChordNotes (const PitchClassList& notes)
{
    return commands.pushNew (Command::Type::setChordNotes, [&] (Command& c) { c.notes = notes; });
}

PitchClassList SequencerEngine::getActiveNoteSet() const noexcept
{
    return publishedActiveNotes.load();
}

bool SequencerEngine::setVolume (float newVolume)
{
    // The atomic is read by `fire`, which multiplies each event's volume by it; the queued setting
    // carries the same value to the pool.
    volume.store (newVolume);
    return pushVoiceSetting (VoiceSettingChange::volume (newVolume));
}

bool SequencerEngine::setGlideMs (float milliseconds)
{
    return pushVoiceSetting (VoiceSettingChange::glideTime (milliseconds));
}

bool SequencerEngine::setTranspose (int semitones)
{
    // The atomic is the copy other threads can read; the pool changes only when the command is
    // applied.
    transpose.store (semitones);
    return commands.pushNew (Command::Type::setTranspose, [&] (Command& c) { c.integer = semitones; });
}

bool SequencerEngine::setFadeIn (float seconds)
{
    return pushVoiceSetting (VoiceSettingChange::fadeIn (seconds));
}
bool SequencerEngine::setGlideType (int type)
{
    return pushVoiceSetting (VoiceSettingChange::glideCurve (type));
}
bool SequencerEngine::setExitEffects (const ExitEffects& effects)
{
    return pushVoiceSetting (VoiceSettingChange::exitEffects (effects));
}
bool SequencerEngine::setExitDuration (float seconds)
{
    return pushVoiceSetting (VoiceSettingChange::exitDuration (seconds));
}

bool SequencerEngine::pushVoiceSetting (const VoiceSettingChange& change)
{
    return commands.pushNew (Command::Type::voiceSetting, [&] (Command& c) { c.voiceSetting = change; });
}

bool SequencerEngine::releaseAllVoices()
{
    return commands.pushNew (Command::Type::releaseAll);
}

//==============================================================================
void SequencerEngine::publishEvents (EventList next)
{
    DRISK_ASSERT_NON_AUDIO_LOCK_HELD (nonAudioLock);
    // Each publish raises the version, including a clear, so a caller comparing versions sees
    // every edit.
    eventList.publish (std::make_unique<const EventList> (std::move (next)));
    ++eventListVersion;
}

std::optional<int> SequencerEngine::fitOfSample (const juce::String& sampleName) const
{
    if (sampleName.isEmpty())
        return {};

    // The fit is against the notes published after the last block, not against note changes still
    // queued.
    if (const auto* entry = library->findSample (sampleName))
        return bestTransposition (entry->pitchClasses, getActiveNoteSet());

    return {};
}

void SequencerEngine::addEvent (const juce::String& sampleName, double length)
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    auto event = std::make_shared<SequencerEvent> (sampleName);
    event->length.store (length);

    // The audio thread refits transpositions only when the note set changes, so a new event
    // gets its fit here, before anyone else can see it.
    if (const auto fit = fitOfSample (sampleName))
        event->transposition.store (*fit);

    // The copy shares the event objects with the published list; only the list itself is new, and
    // fields edited through a handle stay visible in both.
    EventList next (eventList.read());
    next.push_back (std::move (event));
    publishEvents (std::move (next));
}

bool SequencerEngine::removeEvent (int index)
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    const auto& current = eventList.read();
    // Nothing to remove counts as success; false means only that the release command found the
    // queue full.
    if (index < 0 || index >= (int) current.size())
        return true;

    bool queued = true;
    const auto& name = current[(size_t) index]->sample;
    if (name.isNotEmpty())
    {
        // No voice can play a sample the library no longer has: a cleared library resets them.
        if (const auto* entry = library->findSample (name))
        {
            Command c;
            c.type = Command::Type::releaseSample;
            c.entry = entry;
            // The command names a sample, not the event, so voices of that sample started by other
            // events are released too.
            queued = push (c);
        }
    }

    EventList next (current);
    next.erase (next.begin() + index);
    publishEvents (std::move (next));
    return queued;
}

void SequencerEngine::moveEvent (int from, int to)
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    const auto& current = eventList.read();
    const int size = (int) current.size();
    // For example, A B C D moved from 0 to 2: erasing gives B C D, inserting at 2 gives B C A D.
    if (from == to || from < 0 || to < 0 || from >= size || to >= size)
        return;

    EventList next (current);
    auto moved = std::move (next[(size_t) from]);
    next.erase (next.begin() + from);
    next.insert (next.begin() + to, std::move (moved));
    publishEvents (std::move (next));
}

void SequencerEngine::rewriteEvents (const std::vector<std::pair<int, EventContent>>& changes)
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    const auto& current = eventList.read();
    EventList next (current);
    bool changed = false;

    // Out-of-range indices are skipped. When one index appears twice, the later change reads the
    // event the earlier one made as `old`.
    for (const auto& [index, content] : changes)
    {
        if (index < 0 || index >= (int) next.size())
            continue;

        const auto& old = *next[(size_t) index];
        // A fresh object replaces the old one, so weak handles to the old event no longer follow
        // this slot.
        auto event = std::make_shared<SequencerEvent> (content.sample);
        event->start.store (content.start);
        event->length.store (content.length);
        event->colour.store (content.colour);
        event->volume.store (old.volume.load());
        event->muted.store (old.muted.load());
        event->midiNote.store (old.midiNote.load());
        event->midiChannel.store (old.midiChannel.load());

        if (content.sample == old.sample)
            event->transposition.store (old.transposition.load());
        else
            event->transposition.store (fitOfSample (content.sample).value_or (0));

        next[(size_t) index] = std::move (event);
        changed = true;
    }

    if (changed)
        publishEvents (std::move (next));
}

SequencerEvent* SequencerEngine::getEvent (int index) const
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    const auto& current = eventList.read();
    if (index < 0 || index >= (int) current.size())
        return nullptr;
    // The raw pointer outlives the lock only as long as some list still owns the event;
    // `getEventHandle` gives a handle that can tell.
    return current[(size_t) index].get();
}

int SequencerEngine::getNumEvents() const
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    return (int) eventList.read().size();
}

std::weak_ptr<SequencerEvent> SequencerEngine::getEventHandle (int index) const
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    const auto& current = eventList.read();
    if (index < 0 || index >= (int) current.size())
        return {};
    return current[(size_t) index];
}

int SequencerEngine::indexOfEvent (const SequencerEvent* event) const
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    const auto& current = eventList.read();
    for (size_t i = 0; i < current.size(); ++i)
        if (current[i].get() == event)
            return (int) i;
    // The match is by identity, so an event removed or replaced by `rewriteEvents` gives -1.
    return -1;
}

uint64_t SequencerEngine::getEventListVersion() const
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    return eventListVersion;
}

bool SequencerEngine::clearEvents()
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    publishEvents ({});
    // The return tells only whether the reset reached the queue; the empty list is published
    // either way.
    return commands.pushNew (Command::Type::resetAfterClear);
}

//==============================================================================
void SequencerEngine::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    DRISK_AUDIO_THREAD_SCOPE (audioThread);
    const int numSamples = buffer.getNumSamples();

    SampleLibrary::AudioReader reader (*library);
    // The read scope keeps this block's event list alive until `process` returns, even if the
    // non-audio side publishes a new one meanwhile.
    RealtimeReadEpoch::ReadScope eventScope (eventEpoch);
    const auto& events = eventList.read();

    // Commands may name entries of an older library generation: they are applied before this
    // block lets go of that generation.
    applyCommands (reader, events);
    libraryConsumer.followGeneration (reader, [this] (uint32_t generation) { pool.resetVoicesOlderThan (generation); });

    // Held note-offs go out before new notes so their slots are free for notes that fire in this
    // block.
    writeDueNoteOffs (midi, numSamples);

    if (playing)
        fireEvents (reader, events, midi, numSamples);

    pool.renderAll (buffer);
    // Published last, so other threads see the state this block ended in.
    publishState();
}

void SequencerEngine::applyCommands (const SampleLibrary::AudioReader& reader, const EventList& events)
{
    Command command;
    // Every waiting command is applied at the start of the block.
    while (commands.pop (command))
        apply (command, reader, events);
}

void SequencerEngine::apply (const Command& command, const SampleLibrary::AudioReader& reader, const EventList& events)
{
    using Type = Command::Type;

    switch (command.type)
    {
        case Type::play:
            playing = true;
            // Play keeps the position, so playback resumes where a stop or `setPosition` left it.
            lastTrigger.fill (-1.0);
            loopCount = 0;
            break;

        case Type::stop:
            playing = false;
            if (command.flag)
                pool.releaseAll();
            resetTransport (0.0);
            break;

        case Type::setPosition:
            // Clamping with the loop length of this block keeps the position inside the loop.
            resetTransport (std::clamp (command.number, 0.0, loopLength.load()));
            break;

        case Type::resetAfterClear:
            pool.releaseAll();
            resetTransport (0.0);
            break;

        case Type::releaseAll:
            pool.releaseAll();
            break;

        case Type::releaseSample:
            if (command.entry != nullptr)
                pool.releaseVoicesOfSample (command.entry->name);
            break;

        case Type::setNoteSource:
        {
            noteSource = command.integer;
            activeNotesChanged = true;
            const auto& notes = activeNotes();
            if (! notes.isEmpty())
                pool.updateScale (notes);
            // Passing false keeps the stored transposition of events whose sample fits none of the
            // new notes.
            retuneEvents (reader, events, notes, false);
            break;
        }

        case Type::setKeyNotes:
        {
            keyNotes = command.notes;
            activeNotesChanged = true;
            // For example, source 1 with no chord notes: the pool follows the new keys, but events
            // are retuned only when the source is 0.
            const bool keyNotesActive = noteSource == 0 || (noteSource == 1 && chordNotes.isEmpty());
            if (keyNotesActive)
                pool.updateScale (keyNotes);
            if (noteSource == 0 && ! keyNotes.isEmpty())
                retuneEvents (reader, events, keyNotes, true);
            break;
        }

        case Type::setChordNotes:
            chordNotes = command.notes;
            activeNotesChanged = true;
            if (noteSource == 1 && ! chordNotes.isEmpty())
            {
                pool.updateScale (chordNotes);
                retuneEvents (reader, events, chordNotes, true);
            }
            break;

        case Type::setTranspose:
            pool.setTranspose (command.integer);
            break;

        case Type::voiceSetting:
            command.voiceSetting.applyTo (pool);
            break;
    }
}

void SequencerEngine::resetTransport (double newPosition) noexcept
{
    position = newPosition;
    lastTrigger.fill (-1.0);
    loopCount = 0;
}

const PitchClassList& SequencerEngine::activeNotes() const noexcept
{
    // Chord notes count only while non-empty, so source 1 with no chords falls back to the key
    // notes.
    return (noteSource == 1 && ! chordNotes.isEmpty()) ? chordNotes : keyNotes;
}

void SequencerEngine::retuneEvents (const SampleLibrary::AudioReader& reader, const EventList& events,
                                    const PitchClassList& notes, bool zeroWhenNothingFits) noexcept
{
    // The retuning writes the atomics of the shared event objects, so the non-audio side sees it
    // through the same events. Events with no sample, or a sample the library lacks, keep their
    // value.
    const TranspositionFinder finder (notes);
    for (const auto& shared : events)
    {
        auto& event = *shared;
        if (event.sample.isEmpty())
            continue;

        const auto* entry = reader.findSample (event.sample);
        if (entry == nullptr)
            continue;

        if (const auto fit = finder.best (entry->pitchClasses))
            event.transposition.store (*fit);
        else if (zeroWhenNothingFits)
            event.transposition.store (0);
    }
}

//==============================================================================
void SequencerEngine::writeDueNoteOffs (juce::MidiBuffer& midi, int numSamples) noexcept
{
    // The kept note-offs are compacted in place in their order. For example, a distance of 300 in
    // a block of 256 stays with 44 left and is written at offset 44 in the next block.
    int kept = 0;
    for (int i = 0; i < numPendingNoteOffs; ++i)
    {
        auto pending = pendingNoteOffs[(size_t) i];
        if (pending.distance < numSamples)
        {
            const uint8_t bytes[3] = { pending.status, pending.note, 0 };
            midi.addEvent (bytes, 3, (int) pending.distance);
        }
        else
        {
            pending.distance -= numSamples;
            pendingNoteOffs[(size_t) kept++] = pending;
        }
    }
    numPendingNoteOffs = kept;
}

void SequencerEngine::fireEvents (const SampleLibrary::AudioReader& reader, const EventList& events,
                                  juce::MidiBuffer& midi, int numSamples)
{
    const double loop = loopLength.load();
    const double span = numSamples / sampleRate;

    const double from = position;
    double to = from + span;
    bool wrapped = false;
    // For example, a 4 s loop at 3.9 s with a 0.2 s block gives a `to` of 4.1, which wraps to 0.1:
    // the span is [3.9, 4) then [0, 0.1).
    if (to >= loop)
    {
        ++loopCount;
        wrapped = true;
        to = std::fmod (to, loop);
    }

    // Events past `maxFiringEvents` in the list never fire.
    const int numFiring = std::min ((int) events.size(), maxFiringEvents);
    for (int i = 0; i < numFiring; ++i)
    {
        const auto& event = *events[(size_t) i];
        if (event.muted.load() || event.sample.isEmpty())
            continue;

        const double start = event.start.load();
        double offsetSeconds;
        if (from <= start && start < (wrapped ? loop : to))
            offsetSeconds = start - from;
        else if (wrapped && 0.0 <= start && start < to)
            offsetSeconds = loop - from + start;
        else
            continue;

        // An event that fired less than half a loop ago at (nearly) this start does not fire
        // again: an edit that nudges its start into the next block must not double it. The
        // time since then is measured on a clock that does not wrap, so that an event on a
        // block boundary still fires a whole loop later.
        const double previous = lastTrigger[(size_t) i];
        if (previous >= 0.0)
        {
            const double sincePrevious = playedSeconds - lastTriggerTime[(size_t) i];
            // For example, with a 4 s loop, an event that fired at 1.000 and was nudged to 1.003
            // is skipped when the gap is under the block span and under 2 s of play.
            if (sincePrevious < loop * 0.5 && std::abs (previous - start) < span)
                continue;
        }

        fire (event, reader);
        lastTrigger[(size_t) i] = start;
        // The fire time is recorded at its place within the block, on the clock `playedSeconds`
        // keeps.
        lastTriggerTime[(size_t) i] = playedSeconds + offsetSeconds;

        if (midiOut.load() && numSamples > 0)
        {
            // A position beyond a shortened loop can put the offset outside the block.
            const double offsetSamples = std::clamp (offsetSeconds * sampleRate, 0.0, (double) (numSamples - 1));
            sendNote (event, (int) offsetSamples, midi, numSamples);
        }
    }

    playedSeconds += span;
    position = from + span;
    // Only one wrap is taken, as at the start of the block.
    if (position >= loop)
        position = std::fmod (position, loop);
}

void SequencerEngine::fire (const SequencerEvent& event, const SampleLibrary::AudioReader& reader)
{
    const auto* entry = reader.findSample (event.sample);
    if (entry == nullptr)
        return;

    // The shift is worked out here from the active notes, not read from the event's stored
    // transposition. A sample without pitch classes, or an empty note set, plays with no shift;
    // the event is silent when notes exist but none fits.
    std::optional<int> shift = 0;
    const auto& notes = activeNotes();
    if (! entry->pitchClasses.isEmpty() && ! notes.isEmpty())
        shift = bestTransposition (entry->pitchClasses, notes);

    if (! shift)
        return;

    if (auto* voice = pool.startVoice (entry, *shift, -1, true))
        voice->setVolume (event.volume.load() * volume.load());
}

void SequencerEngine::sendNote (const SequencerEvent& event, int offset, juce::MidiBuffer& midi,
                                int numSamples) noexcept
{
    // Channels 1 to 16 become indices 0 to 15; out-of-range values clamp, so 0 gives 0 and 20
    // gives 15. The note is masked, so 130 becomes 2.
    const auto channelIndex = (uint8_t) std::clamp ((int64_t) event.midiChannel.load() - 1, (int64_t) 0, (int64_t) 15);
    const auto note = (uint8_t) (event.midiNote.load() & 0x7f);

    const uint8_t noteOn[3] = { (uint8_t) (0x90 + channelIndex), note, (uint8_t) noteOnVelocity };
    midi.addEvent (noteOn, 3, offset);

    const double length = event.length.load();
    // A length of zero or less plays a half-second note.
    const double noteSeconds = length > 0.0 ? length : 0.5;
    // Far beyond any loop, but keeps the conversion defined for absurd lengths.
    const double noteSamples = std::min (std::trunc (noteSeconds * sampleRate), 1.0e15);
    // For example, at 48000 Hz a 0.25 s note is 12000 samples; at offset 100 in a 512-sample block
    // the note-off falls at 12100, so it is held with 11588 samples to go.
    const int64_t noteOffAt = offset + (int64_t) noteSamples;
    const auto status = (uint8_t) (0x80 + channelIndex);

    if (noteOffAt < numSamples)
    {
        const uint8_t noteOff[3] = { status, note, 0 };
        midi.addEvent (noteOff, 3, (int) noteOffAt);
    }
    else if (numPendingNoteOffs < pendingNoteOffCapacity)
    {
        pendingNoteOffs[(size_t) numPendingNoteOffs++] = { noteOffAt - numSamples, status, note };
    }
    else
    {
        // No room to wait: end the note now rather than leave it hanging.
        const uint8_t noteOff[3] = { status, note, 0 };
        midi.addEvent (noteOff, 3, numSamples - 1);
    }
}

void SequencerEngine::publishState() noexcept
{
    publishedPosition.store (position);
    publishedLoopCount.store (loopCount);
    publishedPlaying.store (playing);

    // The note list is stored only when it changed, so blocks without note changes skip that copy.
    if (activeNotesChanged)
    {
        publishedActiveNotes.store (activeNotes());
        activeNotesChanged = false;
    }
}
