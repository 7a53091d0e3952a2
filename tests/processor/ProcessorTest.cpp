/*
 * Tests of DRISKAudioProcessor's host-facing behaviour. They cover its identity, its bus layouts,
 * blocks of any length that stay inside their buffers, MIDI passed through unchanged, master
 * volume, and tempo and transport read from the play head. ProcessorTest prepares a fresh
 * processor at 48 kHz with 512-sample blocks before each test body. GuardedBlock supplies the
 * audio with guard samples that expose writes outside the block, and eventsOf turns MIDI into
 * ordered position and byte lists for comparison. No sample is loaded, so every rendered block is
 * expected to be silent.
 */
#include "engine/processor/DRISKAudioProcessor.h"
#include "tests/support/ParameterSetting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int preparedBlockSize = 512;
// Rendered output here is zero, so any write that lands in a guard sample changes it away from
// this value.
constexpr float guardValue = 12345.0f;
constexpr int guardLength = 64;

/** A stereo block whose channels lie inside larger arrays, so that a write past the block's end
    shows up in the guard samples around it. The block starts filled with noise, which the
    processor must replace. */
struct GuardedBlock
{
    explicit GuardedBlock (int length) : numSamples (length)
    {
        for (auto& channel : storage)
        {
            channel.assign ((size_t) (numSamples + 2 * guardLength), guardValue);
            std::fill (channel.begin() + guardLength, channel.begin() + guardLength + numSamples, 0.37f);
        }
        channelPointers[0] = storage[0].data() + guardLength;
        channelPointers[1] = storage[1].data() + guardLength;
        // The buffer refers to storage without copying, so the processor writes straight into it.
        // The vectors must not be resized afterwards, or channelPointers would dangle.
        buffer.setDataToReferTo (channelPointers, 2, numSamples);
    }

    bool guardsIntact() const
    {
        for (const auto& channel : storage)
            for (int i = 0; i < guardLength; ++i)
                if (channel[(size_t) i] != guardValue || channel[(size_t) (guardLength + numSamples + i)] != guardValue)
                    return false;
        return true;
    }

    int numSamples;
    std::vector<float> storage[2];
    float* channelPointers[2] {};
    juce::AudioBuffer<float> buffer;
};

juce::MidiBuffer notesAcross (int numSamples)
{
    juce::MidiBuffer midi;
    // The step is a fifth of the block, but at least 1, so a 1-sample block still gets one pair at
    // position 0. For 512 samples the step is 102, giving note pairs at 0, 102, 204, 306, 408 and
    // 510.
    for (int position = 0; position < numSamples; position += juce::jmax (1, numSamples / 5))
    {
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + position % 12, (juce::uint8) 100), position);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60 + position % 12), position);
    }
    // A controller on a second channel at the last sample, clamped to 0 for an empty block. MIDI
    // at the very end of the block must survive too.
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 64), juce::jmax (0, numSamples - 1));
    return midi;
}

// Copies each event's position and bytes, so the result outlives changes to the buffer and
// compares with ==. The comparison is order-sensitive.
std::vector<std::pair<int, std::vector<juce::uint8>>> eventsOf (const juce::MidiBuffer& midi)
{
    std::vector<std::pair<int, std::vector<juce::uint8>>> events;
    for (const auto metadata : midi)
        events.push_back (
            { metadata.samplePosition, std::vector<juce::uint8> (metadata.data, metadata.data + metadata.numBytes) });
    return events;
}

class ProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override { processor.prepareToPlay (sampleRate, preparedBlockSize); }

    void setParameter (const char* id, float plainValue)
    {
        // A fatal assertion inside this void helper returns only from the helper; the calling test
        // goes on running.
        ASSERT_TRUE (setParameterValue (processor, id, plainValue)) << id;
    }

    DRISKAudioProcessor processor;
};
} // namespace

TEST (ProcessorIdentity, NameTailProgramsAndMidi)
{
    DRISKAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "DRISK");
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 2.0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_TRUE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.hasEditor()); // the plug-in's processor adds the editor
    EXPECT_EQ (processor.createEditor(), nullptr);

    // No input buses and a single enabled stereo bus named Output.
    EXPECT_EQ (processor.getBusCount (true), 0);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabled());
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
}

TEST (ProcessorBusLayout, OnlyAStereoMainOutputIsAccepted)
{
    struct Case
    {
        const char* what;
        juce::AudioChannelSet output;
        std::optional<juce::AudioChannelSet> input;
        bool accepted;
    };
    // Two discrete channels are rejected although they have stereo's channel count, so the check
    // is on the channel set, not the count. An input bus beside a stereo output does not change
    // acceptance.
    const Case cases[] = {
        { "stereo", juce::AudioChannelSet::stereo(), std::nullopt, true },
        { "stereo with a mono input beside it", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), true },
        { "mono", juce::AudioChannelSet::mono(), std::nullopt, false },
        { "two discrete channels", juce::AudioChannelSet::discreteChannels (2), std::nullopt, false },
        { "5.1", juce::AudioChannelSet::create5point1(), std::nullopt, false },
        { "disabled", juce::AudioChannelSet::disabled(), std::nullopt, false },
    };

    DRISKAudioProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (c.output);
        if (c.input)
            layout.inputBuses.add (*c.input);
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.accepted) << c.what;
    }

    juce::AudioProcessor::BusesLayout mono;
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    // A rejected layout leaves the existing stereo output in place.
    EXPECT_FALSE (processor.setBusesLayout (mono));
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
}

TEST_F (ProcessorTest, BlocksOfAnyLengthStayInsideTheirBuffersAndPassMidiThrough)
{
    struct Case
    {
        const char* what;
        int numSamples;
    };
    // All cases run on one prepared processor in this order. Blocks longer than the prepared 512
    // are followed by shorter ones, so any state left by a long block must not spill into the
    // next.
    const Case cases[] = {
        { "shorter than prepared", 100 },
        { "exactly prepared", preparedBlockSize },
        { "one sample", 1 },
        { "three times the prepared size", 3 * preparedBlockSize },
        { "prepared size plus one", preparedBlockSize + 1 },
        { "shorter again after a long one", 37 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        GuardedBlock block (c.numSamples);
        auto midi = notesAcross (c.numSamples);
        const auto incoming = eventsOf (midi);

        processor.processBlock (block.buffer, midi);

        EXPECT_TRUE (block.guardsIntact());
        EXPECT_EQ (block.buffer.getNumSamples(), c.numSamples);
        // No sample is loaded, so every engine is silent: what the host left in the block is gone.
        EXPECT_EQ (block.buffer.getMagnitude (0, c.numSamples), 0.0f);
        // Incoming events must come back unchanged, both in sample position and in bytes.
        EXPECT_EQ (eventsOf (midi), incoming);
    }
}

TEST_F (ProcessorTest, ZeroLengthBlockChangesNothing)
{
    // A stereo buffer with zero samples.
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 0);
    const auto incoming = eventsOf (midi);

    processor.processBlock (empty, midi);
    EXPECT_EQ (eventsOf (midi), incoming);

    // And the next ordinary block still renders.
    GuardedBlock block (preparedBlockSize);
    juce::MidiBuffer none;
    processor.processBlock (block.buffer, none);
    EXPECT_TRUE (block.guardsIntact());
    EXPECT_EQ (block.buffer.getMagnitude (0, preparedBlockSize), 0.0f);
}

TEST_F (ProcessorTest, MasterVolumeZeroSilencesTheOutputButMidiStillPassesThrough)
{
    setParameter ("masterVolume", 0.0f);
    // Reads the raw value back to confirm that the plain value 0 was stored.
    EXPECT_EQ (processor.parameters.getRawParameterValue ("masterVolume")->load(), 0.0f);

    for (bool sequencerMidiOutput : { false, true })
    {
        SCOPED_TRACE (sequencerMidiOutput ? "sequencer MIDI output on" : "sequencer MIDI output off");
        setParameter ("seq_midiOutput", sequencerMidiOutput ? 1.0f : 0.0f);

        // Several consecutive blocks, so silence must hold beyond the first block after each
        // change.
        for (int blockIndex = 0; blockIndex < 4; ++blockIndex)
        {
            GuardedBlock block (preparedBlockSize);
            auto midi = notesAcross (preparedBlockSize);
            const auto incoming = eventsOf (midi);

            processor.processBlock (block.buffer, midi);

            EXPECT_EQ (block.buffer.getMagnitude (0, preparedBlockSize), 0.0f);
            // The sequencer's notes may join the incoming ones, which all stay as they were.
            const auto outgoing = eventsOf (midi);
            for (const auto& event : incoming)
                EXPECT_NE (std::find (outgoing.begin(), outgoing.end(), event), outgoing.end());
            // Only with sequencer MIDI output off must the buffer equal the incoming events
            // exactly; with it on, containment alone is checked.
            if (! sequencerMidiOutput)
            {
                EXPECT_EQ (outgoing, incoming);
            }
        }
    }
}

namespace
{
/** A play head that reports whatever the test sets, or nothing at all. */
struct ScriptedPlayHead final : juce::AudioPlayHead
{
    // An empty Optional stands for a host play head that reports no position.
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};

// Leaving bpm unset yields a position without a tempo, from which the processor must keep its
// previous tempo.
juce::Optional<juce::AudioPlayHead::PositionInfo> makePosition (std::optional<double> bpm, bool playing)
{
    juce::AudioPlayHead::PositionInfo info;
    if (bpm)
        info.setBpm (*bpm);
    info.setIsPlaying (playing);
    return info;
}
} // namespace

TEST_F (ProcessorTest, TempoAndTransportFollowThePlayHeadAndAreKeptWithoutOne)
{
    EXPECT_DOUBLE_EQ (processor.getHostBpm(), 120.0);
    EXPECT_FALSE (processor.isHostPlaying());

    ScriptedPlayHead playHead;
    struct Step
    {
        const char* what;
        bool attached;
        juce::Optional<juce::AudioPlayHead::PositionInfo> position;
        double expectedBpm;
        bool expectedPlaying;
    };
    // Steps run in order on one processor, and kept values carry over. After 140 and playing, both
    // a play head with no position and a detached one keep 140 and playing. The detached step's 90
    // bpm must be ignored. "Transport without tempo" then keeps 97.5 while taking playing as true.
    const Step steps[] = {
        { "no play head yet", false, {}, 120.0, false },
        { "tempo and playing", true, makePosition (140.0, true), 140.0, true },
        { "play head without a position", true, {}, 140.0, true },
        { "play head detached", false, makePosition (90.0, false), 140.0, true },
        { "tempo but no transport", true, makePosition (97.5, false), 97.5, false },
        { "transport without tempo", true, makePosition (std::nullopt, true), 97.5, true },
        { "position with neither", true, makePosition (std::nullopt, false), 97.5, false },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        playHead.position = step.position;
        processor.setPlayHead (step.attached ? &playHead : nullptr);

        juce::AudioBuffer<float> block (2, 64);
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);

        EXPECT_DOUBLE_EQ (processor.getHostBpm(), step.expectedBpm);
        EXPECT_EQ (processor.isHostPlaying(), step.expectedPlaying);
    }
    // Detaches the stack-local play head before it is destroyed, so the processor keeps no pointer
    // to it.
    processor.setPlayHead (nullptr);
}

TEST_F (ProcessorTest, PreparingAgainWithAnotherBlockSizeAndReleasingAreSafe)
{
    for (int blockSize : { 64, 2048, 0, 256 })
    {
        SCOPED_TRACE (blockSize);
        processor.prepareToPlay (44100.0, blockSize);
        // The block is always 10 samples longer than the prepared size, which exercises blocks
        // over the prepared length. A prepared size of 0 becomes an 11-sample block through jmax.
        GuardedBlock block (juce::jmax (1, blockSize) + 10);
        auto midi = notesAcross (block.numSamples);
        processor.processBlock (block.buffer, midi);
        EXPECT_TRUE (block.guardsIntact());
        // Releasing after each round means the next prepareToPlay starts from a released
        // processor.
        processor.releaseResources();
    }
}
