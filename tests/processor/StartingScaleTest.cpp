#include "engine/processor/DRISKAudioProcessor.h"
#include "engine/processor/ParameterIds.h"
#include "engine/tuning/Scales.h"

#include "tests/support/SampleFolderFixture.h"

#include <gtest/gtest.h>

// The standalone application without an audio device: the processor is built and the user
// chooses, while no block runs and playback was never prepared. Every engine plays in the
// mirrors' scale (C diatonic, chord C E G B) from its construction.
namespace
{
class StartingScale : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (folder.loadInto (processor.sampleLibrary, "Tones")); }

    void renderBlocks (int count)
    {
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        for (int i = 0; i < count; ++i)
            processor.processBlock (block, midi);
    }

    // In C diatonic: "a" fits as it is, "b" and "c" one semitone down, "d" nowhere.
    SampleFolderFixture folder { {
        { "a", { "C", "E" }, 0.5f, 1.0 },
        { "b", { "C#" }, 0.5f, 1.0 },
        { "c", { "F#" }, 0.5f, 1.0 },
        { "d", { "C", "C#", "D" }, 0.5f, 1.0 },
    } };
    DRISKAudioProcessor processor;
};
} // namespace

TEST_F (StartingScale, PadChoicesBeforeAnyBlockFitTheScaleAndAreWhatTheFirstBlockPlays)
{
    struct Case
    {
        const char* source;
        int noteSource;
        int shiftOfB, shiftOfC; // {C#} and {F#}: into C diatonic both -1; into C E G B -1 and +1
    };
    const Case cases[] = { { "scale", 0, -1, -1 }, { "chord", 1, -1, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.source);
        DRISKAudioProcessor idle;
        ASSERT_TRUE (folder.loadInto (idle.sampleLibrary, "Tones"));
        auto& looper = idle.looperEngine;
        // As the pad card's note-source box sets it: through the parameter.
        idle.parameters.getParameter (ParameterIds::pad (0, ParameterIds::Pad::noteSource))
            ->setValueNotifyingHost ((float) c.noteSource);
        ASSERT_EQ (looper.getPadNoteSource (0), c.noteSource);

        ASSERT_TRUE (looper.setPadFolder (0, "Tones"));
        EXPECT_EQ (looper.getPadCurrentSampleName (0), "a");

        ASSERT_TRUE (looper.nextFittingSample (0));
        EXPECT_EQ (looper.getPadCurrentSampleName (0), "b");
        EXPECT_EQ (looper.getPadTransposition (0), c.shiftOfB) << "the card shows the shift, not +0st";

        ASSERT_TRUE (looper.randomNextSample (0));
        const auto chosen = looper.getPadCurrentSampleName (0);
        ASSERT_TRUE (chosen == "a" || chosen == "c") << chosen;
        EXPECT_EQ (looper.getPadTransposition (0), chosen == "a" ? 0 : c.shiftOfC);

        ASSERT_TRUE (looper.startPad (0));
        const int shownShift = looper.getPadTransposition (0);
        EXPECT_TRUE (looper.isPadPlaying (0));

        // Once a device opens, the first block plays what was chosen.
        idle.prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        for (int i = 0; i < 2; ++i)
            idle.processBlock (block, midi);

        EXPECT_TRUE (looper.isPadPlaying (0));
        EXPECT_FALSE (looper.isPadSuspended (0));
        EXPECT_EQ (looper.getPadCurrentSampleName (0), chosen);
        EXPECT_EQ (looper.getPadTransposition (0), shownShift);
        const auto* voice = looper.getPadVoice (0, LooperEngine::VoiceSlot::current);
        ASSERT_NE (voice, nullptr);
        EXPECT_TRUE (voice->isActive());
    }
}

TEST_F (StartingScale, TheSequencerFitsEventsAndShowsItsNotesBeforeAnyBlock)
{
    auto& sequencer = processor.sequencerEngine;
    EXPECT_EQ (sequencer.getActiveNoteSet(), buildKeyNotes (0, 1));

    struct Case
    {
        const char* sample;
        int transposition;
    };
    const Case cases[] = { { "a", 0 }, { "b", -1 }, { "c", -1 }, { "d", 0 } };
    for (const auto& c : cases)
    {
        sequencer.addEvent (c.sample, 1.0);
        const auto* event = sequencer.getEvent (sequencer.getNumEvents() - 1);
        ASSERT_NE (event, nullptr);
        EXPECT_EQ (event->transposition.load(), c.transposition) << c.sample;
    }

    // Preparing hands the same notes again: nothing moves.
    processor.prepareToPlay (48000.0, 256);
    renderBlocks (1);
    for (int i = 0; i < (int) std::size (cases); ++i)
        EXPECT_EQ (sequencer.getEvent (i)->transposition.load(), cases[i].transposition) << cases[i].sample;
}
