#include "engine/processor/DRISKAudioProcessor.h"

#include "engine/library/GlobalSettings.h"
#include "engine/processor/ParameterIds.h"
#include "engine/processor/PluginStateFormat.h"
#include "engine/tuning/Scales.h"

#include <cmath>
#include <thread>

DRISKAudioProcessor::DRISKAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "DRISKParams", createParameterLayout())
{
    masterVolumeValue = parameters.getRawParameterValue (ParameterIds::masterVolume);
    sequencerMidiOutputValue = parameters.getRawParameterValue (ParameterIds::sequencerMidiOutput);
}

DRISKAudioProcessor::~DRISKAudioProcessor() = default;

namespace
{
/** What the saved state holds besides the parameters. */
namespace StateNames
{
const char* const emitterFolders = "EmitterFolders";
const char* const folder = "Folder";
const char* const index = "index";
const char* const name = "name";
const char* const uiState = "UIState";
const char* const expandedEmitter = "expandedEmitter";
} // namespace StateNames
} // namespace

void DRISKAudioProcessor::pushPreparedState()
{
    dispatch.pushPreparedParameters();
    handKeyNotesToEngines (buildKeyNotes());
    handChordNotesToEngines (buildChordNotes());
}

//==============================================================================
PitchClassList DRISKAudioProcessor::buildKeyNotes() const
{
    return ::buildKeyNotes (rootPitchClass.load (std::memory_order_relaxed), scaleType.load (std::memory_order_relaxed));
}

PitchClassList DRISKAudioProcessor::buildChordNotes() const
{
    return ::buildChordNotes (chordMask.load (std::memory_order_relaxed), rootPitchClass.load (std::memory_order_relaxed),
                              scaleType.load (std::memory_order_relaxed));
}

void DRISKAudioProcessor::setSharedStateViewForTesting (SharedStateView* view) noexcept
{
    sharedStateViewOverride.store (view);
}

void DRISKAudioProcessor::openCompanionView()
{
    // Opening maps a shared-memory object (system calls, maybe a file created): a job for
    // prepareToPlay, not for a block.
    if (companionView == nullptr)
        companionView = &SharedStateView::get();
}

void DRISKAudioProcessor::pollSharedScaleState()
{
    auto* overrideView = sharedStateViewOverride.load (std::memory_order_relaxed);
    if (overrideView == nullptr)
        openCompanionView(); // only when sync was switched on after playback was prepared
    const auto& view = overrideView != nullptr ? *overrideView : *companionView;

    if (!view.hasView() || !view.hasChangedSince (lastSharedStateCounter))
        return;

    const int previousRoot = rootPitchClass.load (std::memory_order_relaxed);
    const int previousType = scaleType.load (std::memory_order_relaxed);
    const uint16_t previousMask = chordMask.load (std::memory_order_relaxed);

    // No lock and no check beyond the counter: a record that changes meanwhile is taken as
    // read, with the counter read last.
    const int newRoot = view.getRoot();
    const int newType = view.getScaleType();
    const int newChordRoot = view.getChordRoot();
    const uint16_t newMask = view.getChordMask();
    char nameBytes[SharedScaleState::chordNameBytes + 1];
    view.copyChordNameBytes (nameBytes);
    lastSharedStateCounter = view.getChangeCounter();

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
}

void DRISKAudioProcessor::writeScaleMirror (int root, int type, int newChordRoot, uint16_t mask,
                                            const char* nameBytes) noexcept
{
    // Sequence lock with a single writer (this audio thread): odd while writing. The release
    // stores keep each field from showing before the odd count; the final even count
    // publishes the set.
    const auto sequence = scaleMirrorSequence.load (std::memory_order_relaxed);
    scaleMirrorSequence.store (sequence + 1, std::memory_order_relaxed);

    rootPitchClass.store (root, std::memory_order_release);
    scaleType.store (type, std::memory_order_release);
    chordRoot.store (newChordRoot, std::memory_order_release);
    chordMask.store (mask, std::memory_order_release);

    bool ended = false;
    for (auto& byte : chordName)
    {
        const char value = ended ? 0 : *nameBytes++;
        ended = ended || value == 0;
        byte.store (value, std::memory_order_release);
    }
    chordName.back().store (0, std::memory_order_release);

    scaleMirrorSequence.store (sequence + 2, std::memory_order_release);
}

ScaleMirror DRISKAudioProcessor::getScaleMirror() const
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

        mirror.rootPitchClass = rootPitchClass.load (std::memory_order_acquire);
        mirror.scaleType = scaleType.load (std::memory_order_acquire);
        mirror.chordRoot = chordRoot.load (std::memory_order_acquire);
        mirror.chordMask = chordMask.load (std::memory_order_acquire);
        for (size_t i = 0; i < chordName.size(); ++i)
            nameBytes[i] = chordName[i].load (std::memory_order_acquire);
        // The sync switch has another writer; read inside the window it held together with the
        // values above.
        mirror.syncEnabled = syncEnabled.load (std::memory_order_acquire);

        if (scaleMirrorSequence.load (std::memory_order_acquire) == before)
            break;
    }

    mirror.chordName = SharedStateView::chordNameFromBytes (nameBytes, SharedScaleState::chordNameBytes);
    return mirror;
}

void DRISKAudioProcessor::handKeyNotesToEngines (const PitchClassList& keyNotes)
{
    emitterEngine.setKeyNotes (keyNotes);
    looperEngine.setKeyNotes (keyNotes);
    sequencerEngine.setKeyNotes (keyNotes);
    notesHandedToEngines.keyNotes = keyNotes;
    ++notesHandedToEngines.numKeyNotePushes;
}

void DRISKAudioProcessor::handChordNotesToEngines (const PitchClassList& chordNotes)
{
    emitterEngine.setChordNotes (chordNotes);
    looperEngine.setChordNotes (chordNotes);
    sequencerEngine.setChordNotes (chordNotes);
    notesHandedToEngines.chordNotes = chordNotes;
    ++notesHandedToEngines.numChordNotePushes;
}

void DRISKAudioProcessor::raiseNotifications (uint32_t flags) noexcept
{
    // Only marks them: the handlers run on the message thread (dispatchPendingNotifications).
    pendingNotifications.fetch_or (flags, std::memory_order_acq_rel);
}

void DRISKAudioProcessor::dispatchPendingNotifications()
{
    // Both flags are taken in one step, so a scale and a chord change of the same poll are
    // never split across two dispatches.
    const auto raised = pendingNotifications.exchange (0, std::memory_order_acq_rel);

    if ((raised & scaleChangedFlag) != 0 && onScaleChanged)
        onScaleChanged();
    if ((raised & chordChangedFlag) != 0 && onChordChanged)
        onChordChanged();
}

//==============================================================================
void DRISKAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const int preparedSize = juce::jmax (1, maximumExpectedSamplesPerBlock);
    preparedBlockSize = preparedSize;

    emitterEngine.prepare (sampleRate, preparedSize);
    looperEngine.prepare (sampleRate, preparedSize);
    sequencerEngine.prepare (sampleRate, preparedSize);

    const int numChannels = getTotalNumOutputChannels();
    for (auto* scratch : { &emitterBuffer, &looperBuffer, &sequencerBuffer })
        if (scratch->getNumChannels() != numChannels || scratch->getNumSamples() != preparedSize)
            scratch->setSize (numChannels, preparedSize);

    sequencerMidi.ensureSize ((size_t) juce::jmax (256, SequencerEngine::maxMidiBytesPerBlock));
    noIncomingMidi.clear();

    if (syncEnabled.load() && sharedStateViewOverride.load() == nullptr)
        openCompanionView();

    pushPreparedState();
}

void DRISKAudioProcessor::releaseResources()
{
    emitterEngine.releaseAllVoices();
    looperEngine.silenceAllVoices();
    sequencerEngine.releaseAllVoices();
}

bool DRISKAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void DRISKAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    buffer.clear();

    if (auto* hostPlayHead = getPlayHead())
    {
        if (const auto position = hostPlayHead->getPosition())
        {
            if (const auto bpm = position->getBpm())
                hostBpm = *bpm;
            hostIsPlaying = position->getIsPlaying();
        }
    }

    if (syncEnabled.load())
        pollSharedScaleState();

    if (preparedBlockSize <= 0 || numSamples <= 0)
        return;

    const float masterGain = masterVolumeValue->load();
    const bool sendMidi = sequencerMidiOutputValue->load() > 0.5f;

    // A host may hand more samples than it prepared us for: render in prepared-size slices so
    // that no scratch buffer is ever written past its end. Incoming notes belong to the first
    // slice, as they belong to the start of the block.
    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        const int sliceLength = juce::jmin (preparedBlockSize, numSamples - start);
        renderSlice (buffer, start, sliceLength, start == 0 ? midiMessages : noIncomingMidi, midiMessages,
                     masterGain, sendMidi);
    }
}

void DRISKAudioProcessor::renderSlice (juce::AudioBuffer<float>& output, int startSample, int numSamples,
                                       const juce::MidiBuffer& incomingMidi, juce::MidiBuffer& midiOut,
                                       float masterGain, bool sendMidi)
{
    const int numChannels = juce::jmin (output.getNumChannels(), emitterBuffer.getNumChannels());

    for (auto* scratch : { &emitterBuffer, &looperBuffer, &sequencerBuffer })
        for (int ch = 0; ch < scratch->getNumChannels(); ++ch)
            scratch->clear (ch, 0, numSamples);
    sequencerMidi.clear();

    sequencerEngine.setMidiOutput (sendMidi);

    // Engines see exactly this slice's length, over the start of their scratch buffers.
    juce::AudioBuffer<float> emitterView (emitterBuffer.getArrayOfWritePointers(), emitterBuffer.getNumChannels(), numSamples);
    juce::AudioBuffer<float> looperView (looperBuffer.getArrayOfWritePointers(), looperBuffer.getNumChannels(), numSamples);
    juce::AudioBuffer<float> sequencerView (sequencerBuffer.getArrayOfWritePointers(), sequencerBuffer.getNumChannels(), numSamples);

    emitterEngine.process (emitterView, incomingMidi, hostBpm, hostIsPlaying);
    looperEngine.render (looperView);
    sequencerEngine.process (sequencerView, sequencerMidi);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        output.addFrom (ch, startSample, emitterBuffer, ch, 0, numSamples, masterGain);
        output.addFrom (ch, startSample, looperBuffer, ch, 0, numSamples, masterGain);
        output.addFrom (ch, startSample, sequencerBuffer, ch, 0, numSamples, masterGain);
    }

    // With the switch off the sequencer writes no new notes, only the note-offs of notes it
    // sent earlier: those still go out, or the receiving synth would hold them forever.
    if (!sequencerMidi.isEmpty())
        for (const auto metadata : sequencerMidi)
            if (metadata.samplePosition >= 0 && metadata.samplePosition < numSamples
                && (sendMidi || (metadata.numBytes == 3 && (metadata.data[0] & 0xf0) == 0x80)))
                midiOut.addEvent (metadata.data, metadata.numBytes, startSample + metadata.samplePosition);
}

//==============================================================================
juce::File DRISKAudioProcessor::getSamplesRootFolder() const
{
    return GlobalSettings::getInstance().getSamplesRoot();
}

void DRISKAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto xml = parameters.copyState().createXml();
    if (xml == nullptr)
        return;

    // Only the parameters come from the tree; the rest is written fresh below.
    xml->deleteAllChildElementsWithTagName (StateNames::emitterFolders);
    xml->deleteAllChildElementsWithTagName (StateNames::uiState);

    auto* emitterFolders = xml->createNewChildElement (StateNames::emitterFolders);
    for (int i = 0; i < EmitterEngine::numEmitters; ++i)
    {
        const auto folder = emitterEngine.getFolder (i);
        if (folder.isEmpty())
            continue;

        auto* element = emitterFolders->createNewChildElement (StateNames::folder);
        element->setAttribute (StateNames::index, i);
        element->setAttribute (StateNames::name, folder);
    }

    xml->createNewChildElement (StateNames::uiState)->setAttribute (StateNames::expandedEmitter, expandedEmitterIndex.load());

    copyXmlToBinary (*xml, destData);
}

void DRISKAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A saved state is outside input: anything the reader refuses changes nothing.
    const auto xml = PluginStateFormat::readXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType().toString()))
        return;

    // Calls parameterChanged on this thread for every listened parameter that changes. The
    // tree takes only the parameters: folders and UI state kept in it would be saved again,
    // stale, ahead of the current ones.
    auto tree = juce::ValueTree::fromXml (*xml);
    for (auto* type : { StateNames::emitterFolders, StateNames::uiState })
        for (auto child = tree.getChildWithName (type); child.isValid(); child = tree.getChildWithName (type))
            tree.removeChild (child, nullptr);

    // The parameter classes limit values to their ranges but let NaN through (it would reach
    // the output as the master gain); such a value counts as missing.
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (const auto child = tree.getChild (i); child.hasType ("PARAM") && std::isnan ((double) child.getProperty ("value")))
            tree.removeChild (i, nullptr);

    // A parameter the state does not mention keeps its current value (the framework would
    // reset it to its default).
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || tree.getChildWithProperty ("id", ranged->paramID).isValid())
            continue;
        if (auto* current = parameters.getRawParameterValue (ranged->paramID))
            tree.appendChild (juce::ValueTree ("PARAM", { { "id", ranged->paramID }, { "value", (double) current->load() } }), nullptr);
    }

    parameters.replaceState (tree);

    migrateLegacyParameters();
    dispatch.pushEmitterParameters();

    if (const auto* emitterFolders = xml->getChildByName (StateNames::emitterFolders))
        restoreEmitterFolders (*emitterFolders);

    if (const auto* uiState = xml->getChildByName (StateNames::uiState))
        expandedEmitterIndex.store (uiState->hasAttribute (StateNames::expandedEmitter)
                                        ? PluginStateFormat::parseIntegerLikeAtoi (uiState->getStringAttribute (StateNames::expandedEmitter))
                                        : -1);
}

void DRISKAudioProcessor::migrateLegacyParameters()
{
    // Older versions had one max-particles value and one mode for the single emitter they had.
    const auto migrate = [this] (const char* legacyID, float unchangedValue, const juce::String& replacementID)
    {
        auto* legacy = parameters.getParameter (legacyID);
        auto* replacement = dynamic_cast<juce::RangedAudioParameter*> (parameters.getParameter (replacementID));
        auto* legacyValue = parameters.getRawParameterValue (legacyID);
        if (legacy == nullptr || replacement == nullptr || legacyValue == nullptr)
            return;

        const int value = ParameterDispatch::truncateToInt (legacyValue->load());
        if (value != (int) unchangedValue)
            replacement->setValueNotifyingHost (replacement->convertTo0to1 ((float) value));
    };

    migrate (ParameterIds::emitterMaxParticles, 8.0f, ParameterIds::emitter (0, ParameterIds::Emitter::maxParticles));
    migrate (ParameterIds::emitterMode, 0.0f, ParameterIds::emitter (0, ParameterIds::Emitter::mode));
}

void DRISKAudioProcessor::restoreEmitterFolders (const juce::XmlElement& emitterFolders)
{
    const auto root = getSamplesRootFolder();

    for (const auto* folderElement : emitterFolders.getChildWithTagNameIterator (StateNames::folder))
    {
        const int index = folderElement->hasAttribute (StateNames::index)
                              ? PluginStateFormat::parseIntegerLikeAtoi (folderElement->getStringAttribute (StateNames::index))
                              : -1;
        const auto name = folderElement->getStringAttribute (StateNames::name);

        if (index < 0 || index >= EmitterEngine::numEmitters || name.isEmpty())
            continue;

        // Only a direct sub-folder of the library root: a saved name never reaches outside it.
        if (root == juce::File() || ! PluginStateFormat::isPlainChildName (name))
            continue;

        const auto folder = root.getChildFile (name);
        if (folder.getParentDirectory() != root || ! folder.isDirectory())
            continue;

        sampleLibrary.loadFolder (folder, name);
        emitterEngine.setFolder (index, name);
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new DRISKAudioProcessor();
}

