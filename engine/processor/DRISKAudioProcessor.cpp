/*
 * Mixes the emitter, looper and sequencer engines into the host's stereo output. prepareToPlay
 * sizes the engines and three scratch buffers to the prepared block size, then hands them the
 * current parameter values and the companion's notes. processBlock reads the host's tempo and
 * transport, polls the companion while sync is on, and cuts the block into slices no longer than
 * the prepared size. Each slice renders every engine into its own scratch buffer, adds the three
 * into the output with the master gain and forwards the sequencer's MIDI.
 */
#include "engine/processor/DRISKAudioProcessor.h"
#include "engine/realtime/ThreadOwnerCheck.h"

#include "engine/library/GlobalSettings.h"
#include "engine/processor/ParameterIds.h"

DRISKAudioProcessor::DRISKAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "DRISKParams", createParameterLayout())
{
    // Pointers into the parameter tree, read with one atomic load per block in processBlock.
    masterVolumeValue = parameters.getRawParameterValue (ParameterIds::masterVolume);
    sequencerMidiOutputValue = parameters.getRawParameterValue (ParameterIds::sequencerMidiOutput);
}

DRISKAudioProcessor::~DRISKAudioProcessor() = default;

//==============================================================================
void DRISKAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    DRISK_AUDIO_THREAD_SCOPE (audioThread);
    // A reported size of zero or less still prepares one sample, so the slice loop in processBlock
    // always steps forward.
    const int preparedSize = juce::jmax (1, maximumExpectedSamplesPerBlock);
    preparedBlockSize = preparedSize;

    emitterEngine.prepare (sampleRate, preparedSize);
    looperEngine.prepare (sampleRate, preparedSize);
    sequencerEngine.prepare (sampleRate, preparedSize);

    const int numChannels = getTotalNumOutputChannels();
    // Resized only when channels or length differ, so a repeated prepare with the same layout
    // keeps the buffers it has.
    for (auto* scratch : { &emitterBuffer, &looperBuffer, &sequencerBuffer })
        if (scratch->getNumChannels() != numChannels || scratch->getNumSamples() != preparedSize)
            scratch->setSize (numChannels, preparedSize);

    // Reserves at least 256 bytes, or the sequencer's per-block maximum when that is larger.
    sequencerMidi.ensureSize ((size_t) juce::jmax (256, SequencerEngine::maxMidiBytesPerBlock));
    noIncomingMidi.clear();

    companionPoll.prepare();

    // The current parameter values, then the notes built from the mirrors.
    dispatch.pushPreparedParameters();
    companionPoll.handCurrentNotesToEngines();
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
    DRISK_AUDIO_THREAD_SCOPE (audioThread);
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    // Every slice adds into the output with addFrom, so whatever the host left in the buffer has
    // to go first.
    buffer.clear();

    if (auto* hostPlayHead = getPlayHead())
    {
        if (const auto position = hostPlayHead->getPosition())
        {
            // A position without a tempo leaves the last known tempo in place.
            if (const auto bpm = position->getBpm())
                hostBpm = *bpm;
            hostIsPlaying = position->getIsPlaying();
        }
    }

    // Polled before the early return, so the companion's notes are taken over even for an empty
    // block or one before prepare.
    if (syncEnabled.load())
        companionPoll.poll();

    if (preparedBlockSize <= 0 || numSamples <= 0)
        return;

    const float masterGain = masterVolumeValue->load();
    const bool sendMidi = sequencerMidiOutputValue->load() > 0.5f;

    // A host may hand more samples than it prepared us for: render in prepared-size slices so
    // that no scratch buffer is ever written past its end. Incoming notes belong to the first
    // slice, as they belong to the start of the block.
    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        // With 512 prepared and 1200 handed over, the slices start at 0, 512 and 1024, the last
        // one 176 samples long.
        const int sliceLength = juce::jmin (preparedBlockSize, numSamples - start);
        renderSlice (buffer, start, sliceLength, start == 0 ? midiMessages : noIncomingMidi, midiMessages, masterGain,
                     sendMidi);
    }
}

void DRISKAudioProcessor::renderSlice (juce::AudioBuffer<float>& output, int startSample, int numSamples,
                                       const juce::MidiBuffer& incomingMidi, juce::MidiBuffer& midiOut,
                                       float masterGain, bool sendMidi)
{
    // Only channels present in both the output and the scratch buffers are mixed.
    const int numChannels = juce::jmin (output.getNumChannels(), emitterBuffer.getNumChannels());

    // Only the first numSamples of each scratch buffer are cleared, as the engines see no more
    // than that.
    for (auto* scratch : { &emitterBuffer, &looperBuffer, &sequencerBuffer })
        for (int ch = 0; ch < scratch->getNumChannels(); ++ch)
            scratch->clear (ch, 0, numSamples);
    sequencerMidi.clear();

    // Set on every slice from the switch read once per block in processBlock.
    sequencerEngine.setMidiOutput (sendMidi);

    // Engines see exactly this slice's length, over the start of their scratch buffers.
    juce::AudioBuffer<float> emitterView (emitterBuffer.getArrayOfWritePointers(), emitterBuffer.getNumChannels(),
                                          numSamples);
    juce::AudioBuffer<float> looperView (looperBuffer.getArrayOfWritePointers(), looperBuffer.getNumChannels(),
                                         numSamples);
    juce::AudioBuffer<float> sequencerView (sequencerBuffer.getArrayOfWritePointers(), sequencerBuffer.getNumChannels(),
                                            numSamples);

    emitterEngine.process (emitterView, incomingMidi, hostBpm, hostIsPlaying);
    looperEngine.render (looperView);
    // The sequencer's events are timed within the slice; below they are moved by startSample into
    // the host block's time.
    sequencerEngine.process (sequencerView, sequencerMidi);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        // Each engine adds at the slice's offset in the output, all three scaled by the same
        // master gain.
        output.addFrom (ch, startSample, emitterBuffer, ch, 0, numSamples, masterGain);
        output.addFrom (ch, startSample, looperBuffer, ch, 0, numSamples, masterGain);
        output.addFrom (ch, startSample, sequencerBuffer, ch, 0, numSamples, masterGain);
    }

    // With the switch off the sequencer writes no new notes, only the note-offs of notes it
    // sent earlier: those still go out, or the receiving synth would hold them forever.
    if (! sequencerMidi.isEmpty())
        for (const auto metadata : sequencerMidi)
            if (metadata.samplePosition >= 0 && metadata.samplePosition < numSamples
                && (sendMidi || (metadata.numBytes == 3 && (metadata.data[0] & 0xf0) == 0x80)))
                midiOut.addEvent (metadata.data, metadata.numBytes, startSample + metadata.samplePosition);
}

//==============================================================================
juce::File DRISKAudioProcessor::getSamplesRootFolder() const
{
    // Asked of the program-wide settings on every call, so it returns the root as those settings
    // resolve it now.
    return GlobalSettings::getInstance().getSamplesRoot();
}

void DRISKAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    pluginState.save (destData);
}

void DRISKAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Parameters, library and engine state are all restored by PluginState.
    pluginState.load (data, sizeInBytes);
}
