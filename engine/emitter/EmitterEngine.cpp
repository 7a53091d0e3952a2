/*
 * Runs eight sample emitters over one voice pool, with other threads and the audio thread split by
 * a command queue. Setters on other threads store atomics in `settings` at once, and push a
 * `Command` for anything the audio thread owns: play states, note lists, voices. `process` drains
 * that queue at the start of each block, then spawns from MIDI note-ons and from each clocked
 * emitter's sixteenth-note step clock, then renders the pool. Folder keys are published as whole
 * snapshots under the non-audio lock, and the audio thread reads them only inside a
 * `RealtimeReadEpoch::ReadScope`.
 */
#include "engine/emitter/EmitterEngine.h"
#include "engine/realtime/NonAudioLock.h"

#include "engine/tuning/Scales.h"
#include "engine/tuning/TranspositionFinder.h"

#include <cmath>

//==============================================================================
std::vector<int> expandNoteValues (const std::vector<int>& noteValues)
{
    // Each note value v becomes a hit and round(16 / v) - 1 rests. For example {8, 16, 16} gives
    // {1, 0, 1, 1}, 2 gives a 1 and seven zeros, and 3 gives lround(5.33) = 5, so four rests.
    std::vector<int> steps;
    for (auto value : noteValues)
    {
        steps.push_back (1);
        // A value of 0 or below, or one above 32 (where lround gives 0 and rests would be -1),
        // adds the hit with no rests.
        const int rests = value > 0 ? (int) std::lround (16.0 / value) - 1 : 0;
        for (int i = 0; i < rests; ++i)
            steps.push_back (0);
    }
    return steps;
}

int rhythmPatternIndex (int count, float value) noexcept
{
    if (count <= 0)
        return 0;

    const float scaled = (float) count * value;
    // A NaN value fails this comparison as well, so it picks entry 0 rather than reaching the
    // cast.
    if (! (scaled >= 0.0f)) // below 0, or not a number
        return 0;

    // Truncates, and clamps the top end. With count 8: value 0.5 gives 4, value 0.99 gives 7, and
    // value 1.0 gives 8, which is clamped to 7.
    return scaled >= (float) (count - 1) ? count - 1 : (int) scaled;
}

std::vector<int> chooseRhythmPattern (const std::vector<std::vector<int>>& noteValueTable, float value)
{
    // With no table there is nothing to index, so a single-step pattern that hits on every step
    // stands in.
    if (noteValueTable.empty())
        return { 1 };

    return expandNoteValues (noteValueTable[(size_t) rhythmPatternIndex ((int) noteValueTable.size(), value)]);
}

//==============================================================================
const std::vector<std::vector<int>>& EmitterEngine::rhythmPresets()
{
    // Built once on first call and shared by every engine. Its four entries match the size of
    // `presetSteps`, which the constructor fills by index.
    static const std::vector<std::vector<int>> presets {
        { 1, 0 },
        { 1, 0, 0, 0 },
        { 1, 0, 0, 0, 0, 0, 0, 0 },
        { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
    };
    return presets;
}

// The eight note-value patterns here are what `setRhythmAll` chooses between, in this order.
EmitterEngine::EmitterEngine (SampleLibrary* libraryToUse, NonAudioLock& nonAudioLockToUse,
                              const ScaleNotes& startingNotes)
    : library (libraryToUse),
      nonAudioLock (nonAudioLockToUse),
      noteValueTable { { 4 },       { 8, 8 },    { 8, 16, 16 }, { 16, 16, 8 }, { 16, 16, 16, 16 },
                       { 4, 8, 8 }, { 8, 8, 4 }, { 2 } }
{
    // Checked only in debug builds: `process` still copes with a null library by rendering without
    // spawning.
    jassert (library != nullptr && library->isGuardedBy (nonAudioLock));
    keyNotes = startingNotes.keyNotes;
    chordNotes = startingNotes.chordNotes;
    // Gives the pool its starting key notes, so the pool's own fitting agrees with `keyNotes`
    // before any command arrives.
    pool.setScaleNotes (keyNotes);

    // Expanded here, on the message thread, so that the setters never allocate.
    for (const auto& noteValues : noteValueTable)
        noteValueSteps.push_back (StepPattern::fromList (expandNoteValues (noteValues)));

    // Converted to `StepPattern` once here, so `setRhythmPreset` can copy a pattern into a command
    // without allocating.
    for (size_t i = 0; i < presetSteps.size(); ++i)
        presetSteps[i] = StepPattern::fromList (rhythmPresets()[i]);
}

EmitterEngine::~EmitterEngine()
{
    // Clears every running flag and queues a stop command per emitter.
    stopAll();
}

void EmitterEngine::prepare (double newSampleRate, int maximumBlockSize)
{
    // Declares the caller as the audio thread for the thread checks. The sample rate set here is
    // what the step length and the humanize offset are measured in.
    DRISK_AUDIO_THREAD_SCOPE (audioThread);
    sampleRate = newSampleRate;
    pool.prepare (newSampleRate, maximumBlockSize);
}

//==============================================================================
void EmitterEngine::process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, double bpm,
                             bool hostPlaying)
{
    DRISK_AUDIO_THREAD_SCOPE (audioThread);
    // With no library nothing can spawn, but commands are still carried out and sounding voices
    // keep rendering.
    if (library == nullptr)
    {
        applyPendingCommands();
        pool.renderAll (buffer);
        return;
    }

    // Keeps the folder snapshot this block reads alive until the block ends, so a publish on
    // another thread cannot free it mid-block.
    RealtimeReadEpoch::ReadScope folderScope (readEpoch);
    SampleLibrary::AudioReader reader (*library);

    // Done before the commands: voices whose samples belong to an older library generation are
    // dropped before anything new can start.
    libraryConsumer.followGeneration (reader, [this] (uint32_t generation) { pool.resetVoicesOlderThan (generation); });
    applyPendingCommands();

    // One step is a sixteenth note, i.e. bpm/60 × 4 steps per second. For example 120 bpm at 48
    // kHz gives 48000 / 8 = 6000 samples. A tempo of 0 or below keeps the last step length.
    if (bpm > 0.0)
        samplesPerStep = sampleRate / ((bpm / 60.0) * 4.0);

    for (const auto event : midi)
    {
        // Only note-ons are used. A note-on with velocity 0 counts as a note-off and is skipped.
        if (event.numBytes < 3 || (event.data[0] & 0xf0) != 0x90 || event.data[2] == 0)
            continue;

        const int note = event.data[1];
        // Scales MIDI velocity by about 1/127, so velocity 127 gives about 1.0.
        const float velocity = (float) event.data[2] * 0.007874016f;

        // Several emitters may share one trigger note, and each of them gets its own spawn
        // attempt. This does not depend on the running flag.
        for (int e = 0; e < numEmitters; ++e)
        {
            const int trigger = settings[(size_t) e].midiNote.load();
            if (trigger >= 0 && trigger == note)
                spawn (e, velocity, reader);
        }
    }

    // An emitter with a MIDI trigger (note ≥ 0) is played only by MIDI and never by the clock,
    // even while running.
    if (hostPlaying)
        for (int e = 0; e < numEmitters; ++e)
            if (settings[(size_t) e].running.load() && settings[(size_t) e].midiNote.load() < 0)
                advanceStepClock (e, buffer.getNumSamples(), reader);

    pool.renderAll (buffer);
}

void EmitterEngine::advanceStepClock (int index, int numSamples, SampleLibrary::AudioReader& reader) noexcept
{
    // Zero until a block has seen a positive tempo; without a step length there is no clock to
    // advance.
    if (samplesPerStep <= 0.0)
        return;

    auto& state = playStates[(size_t) index];
    const double humanizeMs = settings[(size_t) index].humanizeMs.load();

    // Walks the block in chunks that end at the next step boundary. Example: step 6000,
    // accumulator 5000, block 512 advances 512 with no step. The next block waits 488 samples,
    // reaches 6000, steps, keeps 0, and counts on with the remaining 24.
    for (int64_t counted = 0; counted < numSamples;)
    {
        double untilStep = samplesPerStep - state.stepAccumulator;

        if (humanizeMs > 0.0)
        {
            // r is kept below 1, so the offset lies in [-h, +h) samples for a humanize of h ms.
            const double r = juce::jmin (random.nextFloat(), 0.9999999f);
            untilStep += (2.0 * r - 1.0) * (humanizeMs / 1000.0 * sampleRate);
            // Keeps each chunk at least one sample long, so a large negative offset cannot stall
            // the loop.
            untilStep = juce::jmax (untilStep, 1.0);
        }

        const auto advance = juce::jmin ((int64_t) numSamples - counted, (int64_t) std::ceil (untilStep));
        counted += advance;
        state.stepAccumulator += (double) advance;

        // A step fires only when the accumulator reaches the step length. A shortened wait just
        // ends the chunk earlier, and the next pass draws a new offset. A lengthened one
        // overshoots, and the overshoot is kept in the remainder.
        if (state.stepAccumulator >= samplesPerStep)
        {
            state.stepAccumulator -= samplesPerStep;

            const auto& pattern = state.stepPattern;
            if (pattern.spawnsAt (state.stepIndex))
                spawn (index, 1.0f, reader);

            // An empty pattern pins the index at 0 rather than dividing by zero.
            state.stepIndex = pattern.length > 0 ? (state.stepIndex + 1) % pattern.length : 0;
        }
    }
}

bool EmitterEngine::spawnParticle (int index, float velocity)
{
    DRISK_ASSERT_AUDIO_THREAD (audioThread);
    if (! isValidIndex (index) || library == nullptr)
        return false;

    // `spawn` reads the folder snapshot, so a call made outside `process` needs its own read scope
    // and reader.
    RealtimeReadEpoch::ReadScope folderScope (readEpoch);
    SampleLibrary::AudioReader reader (*library);
    return spawn (index, velocity, reader);
}

bool EmitterEngine::spawn (int index, float velocity, SampleLibrary::AudioReader& reader) noexcept
{
    // An emitter with no folder key never spawns.
    const auto& folder = folders.read()[(size_t) index];
    if (folder.isEmpty())
        return false;

    auto& emitter = settings[(size_t) index];
    // Counts only this emitter's sounding voices against its own limit; the pool is shared with
    // the other emitters.
    if (pool.countVoicesOfOwner (index) >= emitter.maxParticles.load())
        return false;

    const auto& notes = noteSetFor (emitter.noteSource.load());
    auto& state = playStates[(size_t) index];

    const SampleEntry* entry = nullptr;
    int shift = 0;

    // Mode 0 picks any sample from the folder and then looks for a transposition into the note
    // set. Mode 1 lets the reader walk the folder in order from `roundRobinIndex` to the next
    // sample that fits. Any other mode never spawns.
    switch (emitter.mode.load())
    {
        case 0:
        {
            entry = reader.randomSample (folder);
            if (entry == nullptr)
                return false;

            const auto fit = bestTransposition (entry->pitchClasses, notes);
            // A random pick that cannot fit the notes ends this attempt; there is no second draw.
            if (! fit.has_value())
                return false;

            shift = *fit;
            break;
        }
        case 1:
        {
            const auto pick = reader.nextFittingSample (folder, state.roundRobinIndex, notes);
            if (pick.entry == nullptr)
                return false;

            entry = pick.entry;
            shift = pick.shift;
            // Saves where the walk stopped, so the next spawn goes on from the following sample.
            state.roundRobinIndex = pick.nextStart;
            break;
        }
        default:
            return false;
    }

    // The same sample never sounds twice at once for one emitter.
    if (pool.isSamplePlayingForOwner (entry->name, index))
        return false;

    auto* voice = pool.startVoice (entry, shift, index, false);
    if (voice == nullptr)
    {
        // The pool has no free voice. The oldest one starts releasing so that a later attempt can
        // find a voice, but this attempt still counts as failed.
        pool.releaseOldest();
        return false;
    }

    // Clock spawns pass velocity 1, so only MIDI spawns are scaled by velocity.
    voice->setVolume (emitter.volume.load() * masterVolume.load() * velocity);
    voice->setGlideTime (emitter.glideMs.load() / 1000.0f);
    return true;
}

//==============================================================================
const PitchClassList& EmitterEngine::noteSetFor (int noteSource) const noexcept
{
    // Chord source with no chord notes falls back to the key notes, so a chord emitter still has
    // something to fit to.
    return noteSource == 1 && ! chordNotes.isEmpty() ? chordNotes : keyNotes;
}

void EmitterEngine::refitVoice (SampleVoice& voice, const TranspositionFinder& finder,
                                bool exitWhenNothingFits) noexcept
{
    // The fit is relative to the notes, so the pool's global transposition is added on top before
    // gliding.
    if (const auto fit = finder.best (voice.getSample()->pitchClasses))
        voice.glideTo (*fit + pool.getTranspose());
    else if (exitWhenNothingFits)
        voice.startExit (pool.getExitEffects(), pool.getExitDuration());
    else
        voice.release();
}

void EmitterEngine::refitEmitterVoices (int noteSource, const PitchClassList& notes) noexcept
{
    const TranspositionFinder finder (notes);
    for (int i = 0; i < pool.getNumVoices(); ++i)
    {
        auto& voice = pool.getVoice (i);
        // Voices without pitch classes cannot be fitted and keep their pitch.
        if (! voice.isActive() || voice.getSample() == nullptr || voice.getSample()->pitchClasses.isEmpty())
            continue;
        // Only voices owned by an emitter whose current note source matches are moved, so a key
        // change leaves chord-source particles alone.
        if (! isValidIndex (voice.getOwner()) || settings[(size_t) voice.getOwner()].noteSource.load() != noteSource)
            continue;

        refitVoice (voice, finder, true);
    }
}

void EmitterEngine::refitOwnerVoices (int index, const PitchClassList& notes) noexcept
{
    const TranspositionFinder finder (notes);
    for (int i = 0; i < pool.getNumVoices(); ++i)
    {
        auto& voice = pool.getVoice (i);
        // Unlike a key or chord change, a voice that no longer fits after a source switch is
        // released, not sent out with the exit effects.
        if (voice.isActive() && voice.getOwner() == index && voice.getSample() != nullptr
            && ! voice.getSample()->pitchClasses.isEmpty())
            refitVoice (voice, finder, false);
    }
}

void EmitterEngine::refreshVolumes (int index) noexcept
{
    const float master = masterVolume.load();
    for (int i = 0; i < pool.getNumVoices(); ++i)
    {
        auto& voice = pool.getVoice (i);
        // An index of -1 (from `setMasterVolume`) updates every emitter's voices; otherwise only
        // that emitter's voices change.
        if (voice.isActive() && isValidIndex (voice.getOwner()) && (index < 0 || voice.getOwner() == index))
            voice.setVolume (settings[(size_t) voice.getOwner()].volume.load() * master);
    }
}

void EmitterEngine::refreshGlide (int index) noexcept
{
    // Indexes without a check: the only command that leads here is pushed by `setGlideMs` after it
    // has validated the index.
    const float seconds = settings[(size_t) index].glideMs.load() / 1000.0f;
    for (int i = 0; i < pool.getNumVoices(); ++i)
    {
        auto& voice = pool.getVoice (i);
        if (voice.isActive() && voice.getOwner() == index)
            voice.setGlideTime (seconds);
    }
}

//==============================================================================
void EmitterEngine::applyPendingCommands() noexcept
{
    Command command;
    // Drains the whole queue each block, in push order, so a later setting of the same kind wins.
    while (commands.pop (command))
        apply (command);
}

void EmitterEngine::apply (const Command& command) noexcept
{
    // Emitter indices were checked by the setters before the push; -1 only reaches the cases that
    // handle it.
    const int index = command.index;

    switch (command.type)
    {
        case CommandType::startClock:
            playStates[(size_t) index].stepAccumulator = 0.0;
            playStates[(size_t) index].stepIndex = 0;
            break;

        case CommandType::stop:
        {
            auto& state = playStates[(size_t) index];
            // The flag was taken from `gracefulStop` when the stop was pushed. True releases the
            // emitter's voices; false leaves them sounding and only rewinds the clock and round
            // robin.
            if (command.flag)
                pool.releaseVoicesOfOwner (index);
            state.stepIndex = 0;
            state.stepAccumulator = 0.0;
            state.roundRobinIndex = 0;
            break;
        }

        case CommandType::resetRoundRobin:
            playStates[(size_t) index].roundRobinIndex = 0;
            break;

        case CommandType::setPattern:
            for (int e = 0; e < numEmitters; ++e)
            {
                // Index -1 (from `setRhythmAll`) sets every emitter. Presets carry flag true and
                // restart at step 0, while the knob keeps each emitter's step position.
                if (index >= 0 && e != index)
                    continue;
                playStates[(size_t) e].stepPattern = command.pattern;
                if (command.flag)
                    playStates[(size_t) e].stepIndex = 0;
            }
            break;

        case CommandType::refreshVolumes:
            refreshVolumes (index);
            break;

        case CommandType::refreshGlide:
            refreshGlide (index);
            break;

        case CommandType::setKeyNotes:
            keyNotes = command.notes;
            // Not the pool's refit: that would move the chord-source particles too.
            pool.setScaleNotes (keyNotes);
            // New key notes change which samples fit, so every emitter's round robin walk starts
            // over.
            for (auto& state : playStates)
                state.roundRobinIndex = 0;
            // An empty note list leaves sounding voices where they are instead of sending them all
            // out.
            if (! keyNotes.isEmpty())
                refitEmitterVoices (0, keyNotes);
            break;

        case CommandType::setChordNotes:
            chordNotes = command.notes;
            if (! chordNotes.isEmpty())
                refitEmitterVoices (1, chordNotes);
            break;

        case CommandType::setNoteSource:
        {
            // Refits to the set the new source stands for, with the chord-to-key fallback of
            // `noteSetFor`.
            const auto& notes = noteSetFor (command.intValue);
            if (! notes.isEmpty())
                refitOwnerVoices (index, notes);
            break;
        }

        case CommandType::setTranspose:
            pool.setTranspose (command.intValue);
            break;

        case CommandType::voiceSetting:
            command.voiceSetting.applyTo (pool);
            break;

        case CommandType::releaseAll:
            pool.releaseAll();
            break;
    }
}

//==============================================================================
bool EmitterEngine::releaseAllVoices()
{
    // Only queues the request; voices fade in the next block. False when the queue is full.
    return commands.pushNew (CommandType::releaseAll);
}

bool EmitterEngine::isRunning (int index) const noexcept
{
    return isValidIndex (index) && settings[(size_t) index].running.load();
}

bool EmitterEngine::isAnyRunning() const noexcept
{
    for (const auto& emitter : settings)
        if (emitter.running.load())
            return true;
    return false;
}

bool EmitterEngine::startEmitter (int index)
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    // Reads the folder snapshot, hence the non-audio scope. An emitter with no folder is refused
    // and stays stopped.
    if (! isValidIndex (index) || folders.read()[(size_t) index].isEmpty())
        return false;

    // Rewind first, so that a block that sees the clock running also sees it at its first step.
    Command command;
    command.type = CommandType::startClock;
    command.index = index;
    if (! push (command))
        return false;

    // Set only after the rewind is queued. If the queue is full the flag stays as it was and the
    // call returns false.
    settings[(size_t) index].running.exchange (true);
    return true;
}

void EmitterEngine::startAll()
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    // Emitters without a folder are skipped without notice; the individual results are not
    // collected.
    for (int e = 0; e < numEmitters; ++e)
        startEmitter (e);
}

bool EmitterEngine::stopEmitter (int index)
{
    if (! isValidIndex (index))
        return false;

    // Cleared first and without the queue, so the clock halts at the next block even when the stop
    // command cannot be queued.
    settings[(size_t) index].running.exchange (false);

    return commands.pushNew (CommandType::stop, [&] (Command& command) {
        command.index = index;
        // Graceful stop is read now, so a later `setGracefulStop` does not change stops already
        // queued.
        command.flag = ! gracefulStop.load();
    });
}

void EmitterEngine::stopAll()
{
    for (int e = 0; e < numEmitters; ++e)
        stopEmitter (e);
}

bool EmitterEngine::setFolder (int index, const juce::String& folderKey)
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    if (! isValidIndex (index))
        return false;

    // Copies the current snapshot and changes one key, so the other seven stay as they were. For
    // index 3 the mask is 0b1000.
    auto next = folders.read();
    next[(size_t) index] = folderKey;
    return publishFolders (next, 1u << index);
}

bool EmitterEngine::setFolders (const FolderNames& folderKeys)
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    const auto& previous = folders.read();
    uint32_t set = 0;
    // An emitter counts as set when its old or new key is non-empty. One that stays empty keeps
    // its change count and its round robin.
    for (int index = 0; index < numEmitters; ++index)
        if (folderKeys[(size_t) index].isNotEmpty() || previous[(size_t) index].isNotEmpty())
            set |= 1u << index;
    return publishFolders (folderKeys, set);
}

bool EmitterEngine::publishFolders (const FolderNames& folderKeys, uint32_t emittersSet)
{
    DRISK_ASSERT_NON_AUDIO_LOCK_HELD (nonAudioLock);
    // Replaces the whole array at once, so a block sees either all the old keys or all the new
    // ones.
    folders.publish (std::make_unique<const FolderNames> (folderKeys));

    bool pushed = true;
    for (int index = 0; index < numEmitters; ++index)
    {
        if ((emittersSet & (1u << index)) == 0)
            continue;

        // The count moves even when the command cannot be queued, so a view still sees the change.
        ++folderChanges[(size_t) index];
        // The push is made before `&& pushed`, so every masked emitter gets its attempt even after
        // one fails. The result is false if any push failed.
        pushed = commands.pushNew (CommandType::resetRoundRobin, [&] (Command& command) { command.index = index; })
                 && pushed;
    }
    return pushed;
}

uint64_t EmitterEngine::getFolderChangeCount (int index) const noexcept
{
    return isValidIndex (index) ? folderChanges[(size_t) index].load() : 0;
}

juce::String EmitterEngine::getFolder (int index) const
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    // Returns a copy taken under the lock, so the caller never holds a reference into a snapshot
    // that may be replaced.
    return isValidIndex (index) ? folders.read()[(size_t) index] : juce::String();
}

EmitterEngine::FolderNames EmitterEngine::getFolders() const
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    return folders.read();
}

bool EmitterEngine::setNoteSource (int index, int source)
{
    if (! isValidIndex (index))
        return false;

    // Stored at once, so spawns in the next block already use the new source. The refit of
    // sounding voices waits for the command.
    settings[(size_t) index].noteSource.store (source);

    return commands.pushNew (CommandType::setNoteSource, [&] (Command& command) {
        command.index = index;
        command.intValue = source;
    });
}

bool EmitterEngine::setVolume (int index, float newVolume)
{
    if (! isValidIndex (index))
        return false;

    // Stored before the push, so new spawns take the level even when the refresh command is
    // dropped.
    settings[(size_t) index].volume.store (newVolume);

    return commands.pushNew (CommandType::refreshVolumes, [&] (Command& command) { command.index = index; });
}

bool EmitterEngine::setMasterVolume (float newMasterVolume)
{
    masterVolume.store (newMasterVolume);

    // Index -1 makes the refresh cover every emitter's voices.
    return commands.pushNew (CommandType::refreshVolumes, [&] (Command& command) { command.index = -1; });
}

bool EmitterEngine::setGlideMs (int index, float milliseconds)
{
    if (! isValidIndex (index))
        return false;

    settings[(size_t) index].glideMs.store (milliseconds);

    return commands.pushNew (CommandType::refreshGlide, [&] (Command& command) { command.index = index; });
}

float EmitterEngine::getGlideMs (int index) const noexcept
{
    // 500 ms is also what a bad index reads as, matching the neutral settings record's role.
    return isValidIndex (index) ? settings[(size_t) index].glideMs.load() : 500.0f;
}

void EmitterEngine::setHumanize (int index, float milliseconds)
{
    // No command is needed: the clock reads the humanize value anew on every block.
    if (isValidIndex (index))
        settings[(size_t) index].humanizeMs.store (milliseconds);
}

void EmitterEngine::setMaxParticles (int index, int maximum)
{
    if (isValidIndex (index))
        settings[(size_t) index].maxParticles.store (maximum);
}

// A value of -1 or below puts the emitter back on the step clock; any note number takes it off.
void EmitterEngine::setMidiNote (int index, int noteNumberOrMinusOne)
{
    if (isValidIndex (index))
        settings[(size_t) index].midiNote.store (noteNumberOrMinusOne);
}

bool EmitterEngine::setMode (int index, int newMode)
{
    if (! isValidIndex (index))
        return false;

    settings[(size_t) index].mode.store (newMode);

    // A mode change restarts the round robin, so alphanumeric order begins at the start of the
    // folder.
    return commands.pushNew (CommandType::resetRoundRobin, [&] (Command& command) { command.index = index; });
}

bool EmitterEngine::setRhythmPreset (int index, int choice)
{
    if (! isValidIndex (index))
        return false;

    return commands.pushNew (CommandType::setPattern, [&] (Command& command) {
        command.index = index;
        // Out-of-range choices clamp, for example 7 becomes 3 and -1 becomes 0. The pattern is a
        // copy of a prebuilt one, so the push does not allocate.
        command.pattern = presetSteps[(size_t) juce::jlimit (0, (int) presetSteps.size() - 1, choice)];
        command.flag = true;
    });
}

bool EmitterEngine::setRhythmAll (float value)
{
    Command command;
    command.type = CommandType::setPattern;
    command.index = -1;
    // Example: value 0.5 over the 8 table entries picks index 4, {4, 8, 8}, which gives the steps
    // {1,0,0,0,1,0,1,0}.
    command.pattern = noteValueSteps.empty()
                          ? StepPattern { { 1 }, 1 }
                          : noteValueSteps[(size_t) rhythmPatternIndex ((int) noteValueSteps.size(), value)];
    command.flag = false;
    return push (command);
}

bool EmitterEngine::setKeyNotes (const PitchClassList& notes)
{
    // The command carries its own copy of the notes, and the audio thread adopts it at the start
    // of the next block.
    return commands.pushNew (CommandType::setKeyNotes, [&] (Command& command) { command.notes = notes; });
}

bool EmitterEngine::setChordNotes (const PitchClassList& notes)
{
    return commands.pushNew (CommandType::setChordNotes, [&] (Command& command) { command.notes = notes; });
}

bool EmitterEngine::setTranspose (int semitones)
{
    // The value is absolute, not a step from the current transposition; the pool decides how
    // sounding voices follow it.
    return commands.pushNew (CommandType::setTranspose, [&] (Command& command) { command.intValue = semitones; });
}

bool EmitterEngine::setFadeIn (float seconds)
{
    return pushVoiceSetting (VoiceSettingChange::fadeIn (seconds));
}
bool EmitterEngine::setGlideType (int glideType)
{
    return pushVoiceSetting (VoiceSettingChange::glideCurve (glideType));
}
bool EmitterEngine::setExitEffects (const ExitEffects& effects)
{
    return pushVoiceSetting (VoiceSettingChange::exitEffects (effects));
}
bool EmitterEngine::setExitDuration (float seconds)
{
    return pushVoiceSetting (VoiceSettingChange::exitDuration (seconds));
}

bool EmitterEngine::pushVoiceSetting (const VoiceSettingChange& change)
{
    // All four pool-wide settings share one command type; the change object applies itself to the
    // pool.
    return commands.pushNew (CommandType::voiceSetting, [&] (Command& command) { command.voiceSetting = change; });
}

void EmitterEngine::setGracefulStop (bool shouldStopGracefully) noexcept
{
    // Affects only stops pushed after this call.
    gracefulStop.store (shouldStopGracefully);
}

const EmitterSettings& EmitterEngine::getSettings (int index) const noexcept
{
    // A static default returned for bad indices, so callers always get a valid reference.
    static const EmitterSettings neutral;
    return isValidIndex (index) ? settings[(size_t) index] : neutral;
}

const EmitterPlayState& EmitterEngine::getPlayState (int index) const noexcept
{
    // Shared default state for bad indices; the real play states change only on the audio thread.
    static const EmitterPlayState neutral;
    return isValidIndex (index) ? playStates[(size_t) index] : neutral;
}
