#include "engine/looper/LooperEngine.h"
#include "engine/realtime/ThreadOwnerCheck.h"

#include "engine/tuning/Scales.h"

namespace
{
constexpr int looperVoiceOwner = -1;
constexpr int padBufferChannels = 2;

/** Sets a flag for as long as it lives, so that a refit cannot run into itself. */
struct ScopedFlag
{
    explicit ScopedFlag (bool& f) noexcept : flag (f) { flag = true; }
    ~ScopedFlag() { flag = false; }
    bool& flag;
};
} // namespace

LooperEngine::LooperEngine (SampleLibrary* libraryToUse) : library (libraryToUse)
{
    jassert (library != nullptr);

    for (int p = 0; p < numPads; ++p)
    {
        auto pad = std::make_unique<LooperPad> (padEpoch);
        pad->currentVoice = &voices[(size_t) (p * voicesPerPad)];
        pad->fadingVoice = &voices[(size_t) (p * voicesPerPad + 1)];
        pad->spareVoice = &voices[(size_t) (p * voicesPerPad + 2)];
        pads[(size_t) p] = std::move (pad);
    }

    if (library != nullptr)
        libraryConsumerSlot = library->registerConsumer();
}

LooperEngine::~LooperEngine()
{
    // No block runs any more: the audio-owned state may be touched directly.
    for (int p = 0; p < numPads; ++p)
        if (pads[(size_t) p]->playing)
            stopPadNow (p);

    if (library != nullptr)
        library->unregisterConsumer (libraryConsumerSlot);
}

//==============================================================================
void LooperEngine::prepare (double sampleRate, int blockSize)
{
    DRISK_AUDIO_THREAD_SCOPE (audioThread);
    const int length = juce::jmax (0, blockSize);

    for (auto& pad : pads)
    {
        // Through the pad's slots, so that voices moved around by switches are all reached.
        for (auto* voice : { pad->currentVoice, pad->fadingVoice, pad->spareVoice })
            voice->setSampleRate (sampleRate);

        pad->currentBuffer.setSize (padBufferChannels, length);
        pad->fadingBuffer.setSize (padBufferChannels, length);
    }
}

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

    SampleLibrary::AudioReader reader (*library);
    RealtimeReadEpoch::ReadScope padScope (padEpoch);
    blockReader = &reader;

    const auto generation = reader.generation();
    if (generation != seenGeneration || !generationAcknowledged)
    {
        releaseVoicesOlderThan (generation);
        seenGeneration = generation;
        generationAcknowledged = true;
        library->acknowledgeGeneration (libraryConsumerSlot, generation);
    }

    Command command;
    while (commands.pop (command))
        applyCommand (command);

    // The pad buffers hold the prepared block; a longer block is rendered in slices of it.
    const int sliceLength = pads[0]->currentBuffer.getNumSamples();
    const int numSamples = output.getNumSamples();

    if (sliceLength > 0)
        for (int start = 0; start < numSamples; start += sliceLength)
            renderSlice (output, start, juce::jmin (sliceLength, numSamples - start));

    publishState();
    blockReader = nullptr;
}

void LooperEngine::renderSlice (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    for (int p = 0; p < numPads; ++p)
    {
        auto& pad = *pads[(size_t) p];
        auto& current = *pad.currentVoice;
        const bool wasActive = current.active;

        if (wasActive)
            renderVoice (pad, current, pad.currentBuffer, output, startSample, numSamples);

        if (wasActive && !current.active && pad.playing && pad.repeatMode.load() == 1)
        {
            // The next sample sounds from the next block: the new current voice is not rendered now.
            if (!switchToNextFittingSample (p) && !pad.suspended)
                if (auto* entry = currentEntry (p))
                    startCurrentVoice (pad, *entry, pad.transposition, false);
        }

        if (pad.fadingVoice->active)
            renderVoice (pad, *pad.fadingVoice, pad.fadingBuffer, output, startSample, numSamples);
    }
}

void LooperEngine::renderVoice (LooperPad& pad, SampleVoice& voice, juce::AudioBuffer<float>& scratch,
                                juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    for (int ch = 0; ch < scratch.getNumChannels(); ++ch)
        scratch.clear (ch, 0, numSamples);

    juce::AudioBuffer<float> view (scratch.getArrayOfWritePointers(), scratch.getNumChannels(), numSamples);
    voice.renderNextBlock (view);

    // Voices stay at volume 1: pad and looper gains are applied here.
    const float gain = pad.volume.load() * volume.load();
    const int channels = juce::jmin (output.getNumChannels(), view.getNumChannels());
    for (int ch = 0; ch < channels; ++ch)
        output.addFrom (ch, startSample, view, ch, 0, numSamples, gain);
}

void LooperEngine::releaseVoicesOlderThan (uint32_t generation)
{
    for (auto& voice : voices)
        if (voice.sample != nullptr && voice.sample->generation < generation)
            voice.reset();
}

void LooperEngine::publishState()
{
    for (auto& pad : pads)
    {
        pad->publishedPlaying.store (pad->playing);
        pad->publishedSuspended.store (pad->suspended);
        pad->publishedCurrentIndex.store (pad->currentIndex);
        pad->publishedTransposition.store (pad->transposition);
        pad->publishedPlayPosition.store (pad->currentVoice->getPlayPosition());
        pad->publishedAdoptedVersion.store (pad->adoptedVersion); // after the index: see getPadCurrentSampleName
    }
}

//==============================================================================
void LooperEngine::applyCommand (const Command& command)
{
    using Type = Command::Type;
    const int p = command.pad;

    switch (command.type)
    {
        case Type::start:
            startPadNow (p);
            break;
        case Type::stop:
            stopPadNow (p);
            break;
        case Type::toggle:
            if (pads[(size_t) p]->playing)
                stopPadNow (p);
            else
                startPadNow (p);
            break;
        case Type::nextSample:
            switchToNextFittingSample (p);
            break;
        case Type::randomSample:
            switchToRandomSample (p);
            break;
        case Type::retune:
            retunePadNow (p);
            break;
        case Type::noteSourceChanged:
            if (pads[(size_t) p]->playing)
                retunePadNow (p);
            break;
        case Type::adoptFolder:
            adoptFolder (p);
            break;
        case Type::keyNotes:
            keyNotes = command.notes;
            retunePlayingPadsOfSource (0);
            break;
        case Type::chordNotes:
            chordNotes = command.notes;
            retunePlayingPadsOfSource (1);
            break;
        case Type::transpose:
        {
            const int difference = command.intValue - transpose;
            transpose = command.intValue;
            for (auto& pad : pads)
                if (pad->currentVoice->active)
                    pad->currentVoice->glideTo (pad->currentVoice->semitones + difference);
            break;
        }
        case Type::fadeIn:
            for (auto& voice : voices)
                voice.setFadeInTime (command.floatValue);
            break;
        case Type::glideType:
            for (auto& pad : pads)
                pad->currentVoice->setGlideType (command.intValue);
            break;
        case Type::exitEffects:
            exitEffects = command.effects;
            break;
    }
}

void LooperEngine::retunePlayingPadsOfSource (int noteSource)
{
    for (int p = 0; p < numPads; ++p)
        if (pads[(size_t) p]->playing && pads[(size_t) p]->noteSource.load() == noteSource)
            retunePadNow (p);
}

//==============================================================================
void LooperEngine::startPadNow (int p)
{
    auto& pad = *pads[(size_t) p];

    if (currentEntry (p) == nullptr)
        return;

    retunePadNow (p);

    // The refit may have moved the pad on to another sample.
    if (!pad.suspended)
        if (auto* entry = currentEntry (p))
            startCurrentVoice (pad, *entry, pad.transposition, pad.repeatMode.load() == 0);

    pad.playing = true;
}

void LooperEngine::stopPadNow (int p)
{
    auto& pad = *pads[(size_t) p];

    if (gracefulStop.load())
        pad.currentVoice->startExit (exitEffects, exitDuration.load());
    else
        pad.currentVoice->release();

    pad.playing = false;
}

void LooperEngine::retunePadNow (int p)
{
    auto& pad = *pads[(size_t) p];

    if (pad.retuneGuard)
        return;

    const ScopedFlag guard (pad.retuneGuard);

    const auto* entry = currentEntry (p);
    if (entry == nullptr)
        return;

    if (const auto shift = bestTransposition (entry->pitchClasses, noteSetOf (pad)))
    {
        const bool wasSuspended = pad.suspended;
        pad.transposition = *shift;
        pad.suspended = false;

        auto& current = *pad.currentVoice;
        if (current.active)
        {
            current.setGlideTime (pad.glideMs.load() / 1000.0f);
            current.glideTo (*shift + transpose);
        }
        else if (wasSuspended && pad.playing)
        {
            startCurrentVoice (pad, *entry, *shift, pad.repeatMode.load() == 0);
        }
        return;
    }

    if (switchToNextFittingSample (p))
    {
        pad.suspended = false;
        return;
    }

    if (pad.currentVoice->active)
        pad.currentVoice->startExit (exitEffects, exitDuration.load()); // a release when all are off

    pad.suspended = true;
}

bool LooperEngine::switchToNextFittingSample (int p)
{
    const auto& names = padSampleNames (p);
    const int n = names.size();
    if (n == 0)
        return false;

    const auto& notes = noteSetOf (*pads[(size_t) p]);
    const int current = pads[(size_t) p]->currentIndex;

    // The current sample itself comes last.
    for (int j = 0; j < n; ++j)
    {
        const int k = ((current + 1 + j) % n + n) % n;
        const auto& name = names.getReference (k);

        if (isSampleOnOtherPadNow (p, name))
            continue;

        if (auto* entry = findEntry (name))
        {
            if (const auto shift = bestTransposition (entry->pitchClasses, notes))
            {
                switchTo (p, k, *shift, *entry);
                return true;
            }
        }
    }

    return false;
}

void LooperEngine::switchToRandomSample (int p)
{
    const auto& names = padSampleNames (p);
    const auto& pad = *pads[(size_t) p];
    const auto& notes = noteSetOf (pad);

    // Two passes over the list instead of a list of candidates: nothing to allocate.
    auto isCandidate = [&] (int k) -> const SampleEntry*
    {
        if (k == pad.currentIndex || isSampleOnOtherPadNow (p, names.getReference (k)))
            return nullptr;
        auto* entry = findEntry (names.getReference (k));
        return entry != nullptr && bestTransposition (entry->pitchClasses, notes) ? entry : nullptr;
    };

    int count = 0;
    for (int k = 0; k < names.size(); ++k)
        if (isCandidate (k) != nullptr)
            ++count;

    if (count == 0)
        return;

    int remaining = random.nextInt (count);
    for (int k = 0; k < names.size(); ++k)
    {
        if (auto* entry = isCandidate (k))
        {
            if (remaining-- == 0)
            {
                switchTo (p, k, *bestTransposition (entry->pitchClasses, notes), *entry);
                return;
            }
        }
    }
}

void LooperEngine::switchTo (int p, int index, int shift, const SampleEntry& entry)
{
    auto& pad = *pads[(size_t) p];

    if (index < 0 || index >= padSampleNames (p).size())
        return;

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

    if (pad.playing)
        startCurrentVoice (pad, entry, shift, pad.repeatMode.load() == 0);
}

void LooperEngine::adoptFolder (int p)
{
    auto& pad = *pads[(size_t) p];

    if (pad.playing)
        stopPadNow (p);

    // The newest list: a later folder change queued behind this one adopts its own again.
    pad.adoptedVersion = pad.samples.read().version;
    pad.currentIndex = 0;

    const auto& names = padSampleNames (p);

    auto firstFitting = [&] (bool skipOtherPads)
    {
        for (int k = 0; k < names.size(); ++k)
        {
            const auto& name = names.getReference (k);
            if (skipOtherPads && isSampleOnOtherPadNow (p, name))
                continue;

            if (auto* entry = findEntry (name))
            {
                if (const auto shift = bestTransposition (entry->pitchClasses, keyNotes))
                {
                    pad.currentIndex = k;
                    pad.transposition = *shift;
                    return true;
                }
            }
        }
        return false;
    };

    // Key notes whatever the pad's note source.
    if (!firstFitting (true))
        firstFitting (false);
}

void LooperEngine::startCurrentVoice (LooperPad& pad, const SampleEntry& entry, int shift, bool shouldLoop)
{
    pad.currentVoice->start (&entry, shift + transpose, shouldLoop, looperVoiceOwner);
}

//==============================================================================
const juce::StringArray& LooperEngine::padSampleNames (int p) const noexcept
{
    // Until the audio thread has taken over a newly published list the pad's play state still
    // refers to the old one; it acts as if it had no samples meanwhile.
    const auto& samples = pads[(size_t) p]->samples.read();
    return samples.version == pads[(size_t) p]->adoptedVersion ? samples.sampleNames : noSampleNames;
}

const SampleEntry* LooperEngine::findEntry (const juce::String& name) const noexcept
{
    return blockReader != nullptr ? blockReader->findSample (name) : nullptr;
}

const SampleEntry* LooperEngine::currentEntry (int p) const noexcept
{
    const auto& names = padSampleNames (p);
    const int index = pads[(size_t) p]->currentIndex;
    return juce::isPositiveAndBelow (index, names.size()) ? findEntry (names.getReference (index)) : nullptr;
}

const PitchClassList& LooperEngine::noteSetOf (const LooperPad& pad) const noexcept
{
    return pad.noteSource.load() == 1 && !chordNotes.isEmpty() ? chordNotes : keyNotes;
}

bool LooperEngine::isSampleOnOtherPadNow (int p, const juce::String& sampleName) const noexcept
{
    for (int q = 0; q < numPads; ++q)
    {
        if (q == p || !pads[(size_t) q]->playing)
            continue;

        const auto& names = padSampleNames (q);
        const int index = pads[(size_t) q]->currentIndex;
        if (juce::isPositiveAndBelow (index, names.size()) && names.getReference (index) == sampleName)
            return true;
    }
    return false;
}

//==============================================================================
bool LooperEngine::push (const Command& command)
{
    return commands.push (command);
}

bool LooperEngine::pushPadCommand (Command::Type type, int pad)
{
    if (!isValidPad (pad))
        return false;

    return commands.pushNew (type, [&] (Command& command) { command.pad = pad; });
}

bool LooperEngine::startPad (int pad) { return pushPadCommand (Command::Type::start, pad); }
bool LooperEngine::stopPad (int pad) { return pushPadCommand (Command::Type::stop, pad); }
bool LooperEngine::togglePad (int pad) { return pushPadCommand (Command::Type::toggle, pad); }
bool LooperEngine::nextFittingSample (int pad) { return pushPadCommand (Command::Type::nextSample, pad); }
bool LooperEngine::randomNextSample (int pad) { return pushPadCommand (Command::Type::randomSample, pad); }
bool LooperEngine::retunePad (int pad) { return pushPadCommand (Command::Type::retune, pad); }

bool LooperEngine::setPadFolder (int p, const juce::String& folderKey)
{
    DRISK_ASSERT_MESSAGE_THREAD();
    if (!isValidPad (p))
        return false;

    auto& pad = *pads[(size_t) p];
    const auto& previous = pad.samples.read();

    auto next = std::make_unique<LooperPadSamples>();
    next->folder = folderKey;
    next->sampleNames = library != nullptr ? library->getFolderSamples (folderKey) : juce::StringArray();
    next->version = ++pad.lastPublishedVersion;

    auto restore = std::make_unique<LooperPadSamples> (previous);
    pad.samples.publish (std::move (next));

    Command command;
    command.type = Command::Type::adoptFolder;
    command.pad = p;

    if (push (command))
        return true;

    // The audio thread would never take the new list over: put the old one back.
    pad.samples.publish (std::move (restore));
    return false;
}

juce::String LooperEngine::getPadFolder (int pad) const
{
    DRISK_ASSERT_MESSAGE_THREAD();
    return isValidPad (pad) ? pads[(size_t) pad]->samples.read().folder : juce::String();
}

juce::StringArray LooperEngine::getPadSampleNames (int pad) const
{
    DRISK_ASSERT_MESSAGE_THREAD();
    return isValidPad (pad) ? pads[(size_t) pad]->samples.read().sampleNames : juce::StringArray();
}

juce::String LooperEngine::getPadCurrentSampleName (int p) const
{
    DRISK_ASSERT_MESSAGE_THREAD();
    if (!isValidPad (p))
        return {};

    const auto& pad = *pads[(size_t) p];
    const auto& samples = pad.samples.read();

    // The published index belongs to the list the audio thread last adopted, which lags behind a
    // list just published here. The version is stored after the index, so reading it first and
    // finding it equal to the newest list means the index read next belongs to that list too.
    if (pad.publishedAdoptedVersion.load() != samples.version)
        return {};

    const int index = pad.publishedCurrentIndex.load();
    return juce::isPositiveAndBelow (index, samples.sampleNames.size()) ? samples.sampleNames[index] : juce::String();
}

bool LooperEngine::isSampleOnOtherPad (int p, const juce::String& sampleName) const
{
    DRISK_ASSERT_MESSAGE_THREAD();
    // Through getPadCurrentSampleName: a pad's published index only names a sample of the list
    // the audio thread has taken over.
    for (int q = 0; q < numPads; ++q)
        if (q != p && pads[(size_t) q]->publishedPlaying.load() && sampleName.isNotEmpty()
            && getPadCurrentSampleName (q) == sampleName)
            return true;

    return false;
}

//==============================================================================
bool LooperEngine::isPadPlaying (int pad) const { return isValidPad (pad) && pads[(size_t) pad]->publishedPlaying.load(); }
bool LooperEngine::isPadSuspended (int pad) const { return isValidPad (pad) && pads[(size_t) pad]->publishedSuspended.load(); }
int LooperEngine::getPadCurrentIndex (int pad) const { return isValidPad (pad) ? pads[(size_t) pad]->publishedCurrentIndex.load() : 0; }
int LooperEngine::getPadTransposition (int pad) const { return isValidPad (pad) ? pads[(size_t) pad]->publishedTransposition.load() : 0; }
float LooperEngine::getPadPlayPosition (int pad) const { return isValidPad (pad) ? pads[(size_t) pad]->publishedPlayPosition.load() : 0.0f; }

//==============================================================================
void LooperEngine::setPadRepeatMode (int pad, int mode)
{
    if (isValidPad (pad))
        pads[(size_t) pad]->repeatMode.store (mode);
}

int LooperEngine::getPadRepeatMode (int pad) const { return isValidPad (pad) ? pads[(size_t) pad]->repeatMode.load() : 0; }

bool LooperEngine::setPadNoteSource (int pad, int source)
{
    if (!isValidPad (pad))
        return false;

    pads[(size_t) pad]->noteSource.store (source);
    return pushPadCommand (Command::Type::noteSourceChanged, pad);
}

int LooperEngine::getPadNoteSource (int pad) const { return isValidPad (pad) ? pads[(size_t) pad]->noteSource.load() : 0; }

void LooperEngine::setPadVolume (int pad, float gain)
{
    if (isValidPad (pad))
        pads[(size_t) pad]->volume.store (gain);
}

float LooperEngine::getPadVolume (int pad) const { return isValidPad (pad) ? pads[(size_t) pad]->volume.load() : 0.0f; }

void LooperEngine::setAllPadsGlideMs (float milliseconds)
{
    for (auto& pad : pads)
        pad->glideMs.store (milliseconds);
}

float LooperEngine::getPadGlideMs (int pad) const { return isValidPad (pad) ? pads[(size_t) pad]->glideMs.load() : 0.0f; }

void LooperEngine::setVolume (float gain) { volume.store (gain); }
float LooperEngine::getVolume() const { return volume.load(); }

bool LooperEngine::setTranspose (int semitones)
{
    transposeSetting.store (semitones);
    return commands.pushNew (Command::Type::transpose, [&] (Command& command) { command.intValue = semitones; });
}

int LooperEngine::getTranspose() const { return transposeSetting.load(); }

bool LooperEngine::setFadeIn (float seconds)
{
    fadeInSetting.store (seconds);
    return commands.pushNew (Command::Type::fadeIn, [&] (Command& command) { command.floatValue = seconds; });
}

float LooperEngine::getFadeIn() const { return fadeInSetting.load(); }

bool LooperEngine::setGlideType (int type)
{
    glideTypeSetting.store (type);
    return commands.pushNew (Command::Type::glideType, [&] (Command& command) { command.intValue = type; });
}

int LooperEngine::getGlideType() const { return glideTypeSetting.load(); }

bool LooperEngine::setExitEffects (const ExitEffects& effects)
{
    exitEffectsSetting.store ((uint8_t) ((effects.stutter ? 1 : 0) | (effects.filter ? 2 : 0) | (effects.doppler ? 4 : 0)));
    return commands.pushNew (Command::Type::exitEffects, [&] (Command& command) { command.effects = effects; });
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

void LooperEngine::setExitDuration (float seconds) { exitDuration.store (seconds); }
float LooperEngine::getExitDuration() const { return exitDuration.load(); }

void LooperEngine::setGracefulStop (bool shouldBeGraceful) { gracefulStop.store (shouldBeGraceful); }
bool LooperEngine::getGracefulStop() const { return gracefulStop.load(); }

bool LooperEngine::setKeyNotes (const PitchClassList& notes)
{
    return commands.pushNew (Command::Type::keyNotes, [&] (Command& command) { command.notes = notes; });
}

bool LooperEngine::setChordNotes (const PitchClassList& notes)
{
    return commands.pushNew (Command::Type::chordNotes, [&] (Command& command) { command.notes = notes; });
}

//==============================================================================
const SampleVoice* LooperEngine::getPadVoice (int pad, VoiceSlot slot) const
{
    if (!isValidPad (pad))
        return nullptr;

    const auto& p = *pads[(size_t) pad];
    switch (slot)
    {
        case VoiceSlot::current: return p.currentVoice;
        case VoiceSlot::fading: return p.fadingVoice;
        case VoiceSlot::spare: return p.spareVoice;
    }
    return nullptr;
}
