/*
 * Tests the sequencer engine, which fires a list of events timed in seconds around a loop. Each
 * fired event can send a MIDI note-on and start a pool voice shifted to fit the active note set.
 * The fixture loads three samples into a library, creates the engine and prepares it at 48 kHz
 * with 480-sample blocks, so one block covers 0.01 s. Its render() sizes the buffers, runs
 * process, and decodes the MIDI into MidiNote records that the tests check for positions, statuses
 * and notes. Tests cover: timing of note-ons and note-offs across blocks and loop wraps; clamping;
 * transposition rules per note source; event-list edits and their version; the note-off store's
 * capacity; real-time audits; a threaded edit race; and a run through the plugin processor.
 */
#include "engine/processor/DRISKAudioProcessor.h"
#include "engine/sequencer/SequencerEngine.h"

#include "tests/support/BackgroundAudioThread.h"
#include "tests/support/RealtimeAudit.h"
#include "tests/support/SampleFolderFixture.h"
#include "tests/support/SampleVoiceTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{
constexpr double rate = 48000.0;

// One decoded three-byte message; status keeps the channel in its low nibble.
struct MidiNote
{
    int position;
    int status;
    int note;
    int velocity;

    // Masks off the channel, so a note-on on any channel counts. A note-on with velocity 0 still
    // counts as a note-on here.
    bool isNoteOn() const { return (status & 0xf0) == 0x90; }
    bool isNoteOff() const { return (status & 0xf0) == 0x80; }
};

// Every message is expected to be three bytes long; the sample position comes along so tests can
// check the offset within the block.
std::vector<MidiNote> notesOf (const juce::MidiBuffer& midi)
{
    std::vector<MidiNote> notes;
    for (const auto metadata : midi)
    {
        EXPECT_EQ (metadata.numBytes, 3);
        notes.push_back ({ metadata.samplePosition, metadata.data[0], metadata.data[1], metadata.data[2] });
    }
    return notes;
}

int countNoteOns (const std::vector<MidiNote>& notes)
{
    return (int) std::count_if (notes.begin(), notes.end(), [] (auto& n) { return n.isNoteOn(); });
}

PitchClassList cMajor()
{
    return { 0, 2, 4, 5, 7, 9, 11 };
}
// D major with C# listed last; order does not matter to the fit checks.
PitchClassList dMajor()
{
    return { 2, 4, 6, 7, 9, 11, 1 };
}
PitchClassList cMajorChord()
{
    return { 0, 4, 7 };
}
PitchClassList dMajorChord()
{
    return { 2, 6, 9 };
}

class SequencerEngineTest : public ::testing::Test
{
protected:
    // "triad" {0,4,7}: 0 in C major, +2 in D major. "semitone" {0,1}: -1 in C major, fits no
    // major triad. "plain" has no pitch classes and fits everything at 0.
    SampleFolderFixture folder { {
        { "triad", { "C", "E", "G" }, 0.25f, 1.0 },
        { "semitone", { "C", "C#" }, 0.5f, 1.0 },
        { "plain", {}, 0.125f, 1.0 },
    } };
    // One lock shared by the library and the engine.
    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    std::unique_ptr<SequencerEngine> engine;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;

    void SetUp() override
    {
        // Loads the three samples under folder "seq"; finding "plain" confirms the load succeeded.
        ASSERT_TRUE (folder.loadInto (library, "seq"));
        ASSERT_NE (library.findSample ("plain"), nullptr);
        engine = std::make_unique<SequencerEngine> (&library, nonAudioLock);
        // 480 samples at 48 kHz is 0.01 s per block. Tests count blocks as time on this basis,
        // e.g. 50 blocks equal half a second.
        prepare (480);
    }

    void prepare (int blockSize)
    {
        engine->prepare (rate, blockSize);
        audio.setSize (2, blockSize);
        // Reserves room for the most MIDI a block can produce, so process can add messages without
        // growing the buffer.
        midi.ensureSize ((size_t) SequencerEngine::maxMidiBytesPerBlock);
    }

    /** Renders one block and returns its MIDI notes. */
    std::vector<MidiNote> render (int numSamples = 480)
    {
        // The fifth argument asks JUCE to reuse existing memory, so sizes up to the current
        // allocation do not reallocate.
        audio.setSize (2, numSamples, false, false, true);
        audio.clear();
        midi.clear();
        engine->process (audio, midi);
        return notesOf (midi);
    }

    // Appends through addEvent and returns the newly added last event, with its start set.
    SequencerEvent& add (const juce::String& name, double start = 0.0)
    {
        engine->addEvent (name);
        auto* event = engine->getEvent (engine->getNumEvents() - 1);
        event->start = start;
        return *event;
    }

    // Scans the pool in index order; tests that compare voices by position rely on that order.
    std::vector<const SampleVoice*> activeVoices() const
    {
        std::vector<const SampleVoice*> voices;
        const auto& pool = engine->getPool();
        for (int i = 0; i < pool.getNumVoices(); ++i)
            if (pool.getVoice (i).isActive())
                voices.push_back (&pool.getVoice (i));
        return voices;
    }

    // Records a failure unless exactly one voice is active; returns the first active voice, or
    // null if none.
    const SampleVoice* onlyVoice() const
    {
        auto voices = activeVoices();
        EXPECT_EQ (voices.size(), 1u);
        return voices.empty() ? nullptr : voices.front();
    }
};
} // namespace

//==============================================================================
TEST_F (SequencerEngineTest, EventAtZeroFiresInFirstBlockWithNoteOnAtOffsetZero)
{
    add ("triad");
    engine->setMidiOutput (true);
    engine->play();

    const auto notes = render();
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].position, 0);
    EXPECT_EQ (notes[0].status, 0x90);
    EXPECT_EQ (notes[0].note, 60);
    EXPECT_EQ (notes[0].velocity, 102);

    ASSERT_NE (onlyVoice(), nullptr);
    EXPECT_EQ (onlyVoice()->getSample(), library.findSample ("triad"));
    // An owner of -1 marks a voice that no pad owns.
    EXPECT_EQ (onlyVoice()->getOwner(), -1);
    EXPECT_GT (audio.getMagnitude (0, 0, 480), 0.0f) << "the voice sounds from the first sample of the block";
    EXPECT_TRUE (engine->isPlaying());
    // One 480-sample block advances the position from 0 to 0.01 s.
    EXPECT_NEAR (engine->getPosition(), 0.01, 1e-12);
}

TEST_F (SequencerEngineTest, WrappingBlockFiresTheEndAndTheStartOfTheLoop)
{
    // One-second blocks. Starting at 7.5 in the 8 s loop, the block covers 7.5..8 and then 0..0.5.
    prepare (48000);
    add ("missing", 7.75);
    add ("missing", 0.25).midiNote = 62;
    add ("missing", 0.6); // beyond this block's end after the wrap
    add ("missing", 7.4); // before the block's start
    engine->setMidiOutput (true);
    engine->setPosition (7.5);
    engine->play();

    // The event at 7.75 lies 0.25 s into the block (sample 12000). The event at 0.25 lies 0.5 +
    // 0.25 = 0.75 s in (sample 36000). The events at 0.6 and 7.4 fall outside the covered spans.
    const auto notes = render (48000);
    std::vector<MidiNote> noteOns;
    for (auto& n : notes)
        if (n.isNoteOn())
            noteOns.push_back (n);

    ASSERT_EQ (noteOns.size(), 2u);
    EXPECT_EQ (noteOns[0].position, 12000);
    EXPECT_EQ (noteOns[0].note, 60);
    EXPECT_EQ (noteOns[1].position, 36000);
    EXPECT_EQ (noteOns[1].note, 62);
    EXPECT_EQ (engine->getLoopCount(), 1);
    EXPECT_NEAR (engine->getPosition(), 0.5, 1e-9);

    // The first note ends half a second later inside this block; the second in the next.
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_EQ (engine->getNumPendingNoteOffs(), 1);
    const auto next = render (48000);
    const auto noteOff = std::find_if (next.begin(), next.end(), [] (auto& n) { return n.isNoteOff(); });
    ASSERT_NE (noteOff, next.end());
    EXPECT_EQ (noteOff->note, 62);
    EXPECT_EQ (noteOff->position, 12000);
}

TEST_F (SequencerEngineTest, LoopWrapsEveryPassAndFiresAgain)
{
    // A 1 s loop with an event at 0.5. Over 2.6 s the event fires at 0.5, 1.5 and 2.5, with two
    // wraps, ending at position 0.6.
    engine->setLoopLength (1.0);
    add ("missing", 0.5);
    engine->setMidiOutput (true);
    engine->play();

    int noteOns = 0;
    for (int block = 0; block < 260; ++block) // 2.6 s
        noteOns += countNoteOns (render());

    EXPECT_EQ (noteOns, 3);
    EXPECT_EQ (engine->getLoopCount(), 2);
    EXPECT_NEAR (engine->getPosition(), 0.6, 1e-9);
}

TEST_F (SequencerEngineTest, EventOnTheLoopPointFiresEveryPassWhenBlocksLandOnIt)
{
    // One-second blocks in an 8 s loop: every pass starts a block exactly at 0.
    prepare (48000);
    // 24 one-second blocks make three 8 s passes. Two events per pass give six note-ons, including
    // the event at exactly 0 at the start of each pass.
    add ("missing", 0.0);
    add ("missing", 3.0);
    engine->setMidiOutput (true);
    engine->play();

    int noteOns = 0;
    for (int block = 0; block < 24; ++block)
        noteOns += countNoteOns (render (48000));
    EXPECT_EQ (noteOns, 6);
}

TEST_F (SequencerEngineTest, ZeroLengthNoteEndsHalfASecondLaterAcrossBlocks)
{
    // 0.1234 s is 5923.2 samples: block 12 (starting at sample 5760), about 163 samples in. The
    // off follows 0.5 s, or 24000 samples, which is exactly 50 blocks later at the same offset.
    add ("triad", 0.1234);
    engine->setMidiOutput (true);
    engine->play();

    int noteOnBlock = -1, noteOnPosition = -1;
    for (int block = 0; block < 100; ++block)
    {
        for (const auto& n : render())
        {
            if (n.isNoteOn())
            {
                ASSERT_EQ (noteOnBlock, -1);
                noteOnBlock = block;
                noteOnPosition = n.position;
            }
            else if (n.isNoteOff())
            {
                ASSERT_NE (noteOnBlock, -1);
                EXPECT_EQ (block, noteOnBlock + 50);
                EXPECT_EQ (n.position, noteOnPosition);
                EXPECT_EQ (n.note, 60);
                EXPECT_EQ (n.velocity, 0);
                return;
            }
        }
    }
    FAIL() << "no note-off";
}

TEST_F (SequencerEngineTest, EventLengthSetsTheNoteOff)
{
    add ("missing", 0.0).length = 1.0 / 256.0; // 187.5 samples
    engine->setMidiOutput (true);
    engine->play();

    const auto notes = render();
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_TRUE (notes[1].isNoteOff());
    // The fractional position 187.5 lands on sample 187.
    EXPECT_EQ (notes[1].position, 187);
}

TEST_F (SequencerEngineTest, ChannelIsClampedAndNoteMaskedToSevenBits)
{
    struct Case
    {
        int channel, note, expectedStatus, expectedNote;
    };
    // Channels clamp to 1..16, so 0 and -5 give 0x90 and 20 gives 0x9f. Notes keep their low seven
    // bits: 200 & 0x7f = 72, and -1 gives 127.
    const Case cases[] = {
        { 1, 60, 0x90, 60 }, { 0, 60, 0x90, 60 },  { -5, 60, 0x90, 60 }, { 10, 64, 0x99, 64 },
        { 16, 0, 0x9f, 0 },  { 20, 60, 0x9f, 60 }, { 3, 200, 0x92, 72 }, { 1, -1, 0x90, 127 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channel) + " / " + juce::String (c.note));
        // Each case starts from an empty list at position 0, so only its own event fires.
        engine->clearEvents();
        auto& event = add ("missing");
        event.midiChannel = c.channel;
        event.midiNote = c.note;
        // 0.001 s is 48 samples, so the note-off lands in the same block.
        event.length = 0.001;
        engine->setMidiOutput (true);
        engine->setPosition (0.0);
        engine->play();

        const auto notes = render();
        ASSERT_EQ (notes.size(), 2u);
        EXPECT_EQ (notes[0].status, c.expectedStatus);
        EXPECT_EQ (notes[0].note, c.expectedNote);
        // The matching note-off uses status 0x80 on the same channel, which is 0x10 below the
        // note-on.
        EXPECT_EQ (notes[1].status, c.expectedStatus - 0x10);
        EXPECT_EQ (notes[1].note, c.expectedNote);
    }
}

TEST_F (SequencerEngineTest, MutedNamelessAndEventsBeyond512NeverFire)
{
    add ("triad").muted = true;
    add ("");
    engine->setMidiOutput (true);
    engine->play();
    EXPECT_TRUE (render().empty());
    EXPECT_TRUE (activeVoices().empty());

    engine->clearEvents();
    for (int i = 0; i < 513; ++i)
        add ("missing").midiNote = i == 511 ? 100 : i == 512 ? 101 : 1;
    engine->setPosition (0.0);
    engine->play();

    const auto notes = render();
    EXPECT_EQ (countNoteOns (notes), 512);
    EXPECT_TRUE (std::any_of (notes.begin(), notes.end(), [] (auto& n) { return n.note == 100; }));
    EXPECT_FALSE (std::any_of (notes.begin(), notes.end(), [] (auto& n) { return n.note == 101; }));
}

TEST_F (SequencerEngineTest, MissingSampleStillSendsMidiAndIsRemembered)
{
    add ("missing", 0.0);
    engine->setMidiOutput (true);
    engine->play();
    EXPECT_EQ (countNoteOns (render()), 1);
    EXPECT_TRUE (activeVoices().empty());
    // The note still goes out, but with no sample there is no voice and the audio stays silent.
    EXPECT_EQ (audio.getMagnitude (0, 0, 480), 0.0f);
}

TEST_F (SequencerEngineTest, NoMidiWhileOutputIsOffButVoicesStillPlay)
{
    add ("triad");
    engine->play();
    // MIDI output starts switched off, yet the event's voice still plays.
    EXPECT_TRUE (render().empty());
    EXPECT_EQ (activeVoices().size(), 1u);
}

TEST_F (SequencerEngineTest, LoopLengthAndPositionAreClamped)
{
    // Loop lengths below 1 s are raised to 1.0; NaN also leaves 1.0.
    engine->setLoopLength (0.5);
    EXPECT_EQ (engine->getLoopLength(), 1.0);
    engine->setLoopLength (std::nan (""));
    EXPECT_EQ (engine->getLoopLength(), 1.0);
    engine->setLoopLength (4.0);
    EXPECT_EQ (engine->getLoopLength(), 4.0);

    struct Case
    {
        double requested, expected;
    };
    // Positions clamp to 0..loop length, and NaN gives 0. The engine is not playing, so the render
    // applies the seek without advancing it.
    for (const auto& c : { Case { -3.0, 0.0 }, Case { 100.0, 4.0 }, Case { 2.5, 2.5 }, Case { std::nan (""), 0.0 } })
    {
        engine->setPosition (c.requested);
        render();
        EXPECT_EQ (engine->getPosition(), c.expected) << c.requested;
    }
}

TEST_F (SequencerEngineTest, PositionBeyondAShortenedLoopWrapsInTheNextBlock)
{
    add ("missing", 0.001);
    engine->setMidiOutput (true);
    engine->setPosition (5.0);
    engine->play();
    // One block from 5.0 in the 8 s loop leaves 5.01 with no wrap.
    render();
    EXPECT_EQ (engine->getLoopCount(), 0);

    engine->setLoopLength (2.0);
    // Shortening the loop to 2 s puts 5.01 past its end. The next block wraps once and lands at
    // fmod(5.02, 2) = 1.02, and every MIDI offset still falls within the block.
    const auto notes = render();
    EXPECT_EQ (engine->getLoopCount(), 1);
    EXPECT_NEAR (engine->getPosition(), std::fmod (5.02, 2.0), 1e-9);
    for (const auto& n : notes)
    {
        EXPECT_GE (n.position, 0);
        EXPECT_LT (n.position, 480);
    }
}

TEST_F (SequencerEngineTest, PlayStopAndSeekResetTheLoopCount)
{
    engine->setLoopLength (1.0);
    engine->play();
    // 150 blocks are 1.5 s in a 1 s loop: one wrap.
    for (int i = 0; i < 150; ++i)
        render();
    EXPECT_EQ (engine->getLoopCount(), 1);

    engine->setPosition (0.25);
    render();
    EXPECT_EQ (engine->getLoopCount(), 0);
    // The seek resets the loop count; the block then advances 0.25 to 0.26.
    EXPECT_NEAR (engine->getPosition(), 0.26, 1e-9);

    engine->stop();
    render();
    EXPECT_FALSE (engine->isPlaying());
    // A stop returns the position to 0 and clears the loop count.
    EXPECT_EQ (engine->getPosition(), 0.0);
    EXPECT_EQ (engine->getLoopCount(), 0);

    engine->setPosition (0.5);
    engine->play();
    render();
    EXPECT_NEAR (engine->getPosition(), 0.51, 1e-9) << "play continues from the current position";
}

//==============================================================================
TEST_F (SequencerEngineTest, GracefulStopLeavesVoicesAndHardStopReleasesThem)
{
    for (bool graceful : { true, false })
    {
        SCOPED_TRACE (graceful ? "graceful" : "hard");
        engine->clearEvents();
        render();
        // After clearing, extra blocks let the released voices finish, so each pass starts with an
        // empty pool.
        for (int i = 0; i < 20; ++i) // let the cleared voices end
            render();
        ASSERT_TRUE (activeVoices().empty());

        add ("triad");
        engine->setGracefulStop (graceful);
        engine->setPosition (0.0);
        engine->play();
        render();
        ASSERT_EQ (activeVoices().size(), 1u);

        engine->stop();
        render();
        EXPECT_FALSE (engine->isPlaying());
        auto voices = activeVoices();
        if (graceful)
        {
            ASSERT_EQ (voices.size(), 1u);
            // A graceful stop leaves the voice sounding and not releasing. A hard stop either
            // releases it or has already ended it.
            EXPECT_NE (voices[0]->getState(), VoiceState::Releasing);
        }
        else
        {
            EXPECT_TRUE (voices.empty() || voices[0]->getState() == VoiceState::Releasing);
        }
    }
}

TEST_F (SequencerEngineTest, HalfLoopGuardKeepsANudgedEventFromFiringTwice)
{
    struct Case
    {
        double nudgedStart;
        bool firesAgain;
    };
    // The block after the first firing covers 1.005 .. 1.015.
    for (const auto& c : { Case { 1.007, false }, Case { 1.012, true } })
    {
        SCOPED_TRACE (c.nudgedStart);
        engine->clearEvents();
        auto& event = add ("missing", 1.0);
        engine->setMidiOutput (true);
        // The first block covers 0.995..1.005 and fires the event at 1.0. Both nudged starts lie
        // inside the next block, but only 1.012 fires again.
        engine->setPosition (0.995);
        engine->play();
        ASSERT_EQ (countNoteOns (render()), 1);

        event.start = c.nudgedStart;
        EXPECT_EQ (countNoteOns (render()), c.firesAgain ? 1 : 0);
    }
}

TEST_F (SequencerEngineTest, VoicesTakeEventVolumeTimesEngineVolume)
{
    add ("triad").volume = 0.5f;
    engine->setVolume (0.5f);
    engine->play();
    render();
    ASSERT_NE (onlyVoice(), nullptr);
    // Event volume 0.5 times engine volume 0.5 gives 0.25.
    EXPECT_FLOAT_EQ (SampleVoiceTestAccess::volume (*onlyVoice()), 0.25f);

    engine->setVolume (0.8f);
    render();
    EXPECT_FLOAT_EQ (SampleVoiceTestAccess::volume (*onlyVoice()), 0.8f) << "a volume change reaches sounding voices";
    EXPECT_FLOAT_EQ (engine->getVolume(), 0.8f);
}

TEST_F (SequencerEngineTest, VoicesStartShiftedToTheActiveNoteSetWithTheGlobalTranspose)
{
    // In D major the triad fits at +2, so with transpose -12 it plays at -10. "plain" fits at 0
    // and plays at -12.
    engine->setKeyNotes (dMajor());
    engine->setTranspose (-12);
    add ("triad");
    add ("triad"); // duplicates are allowed
    add ("plain");
    engine->play();
    render();

    auto voices = activeVoices();
    ASSERT_EQ (voices.size(), 3u);
    EXPECT_EQ (voices[0]->getSemitones(), 2 - 12);
    EXPECT_EQ (voices[1]->getSemitones(), 2 - 12);
    EXPECT_EQ (voices[2]->getSemitones(), -12);
    EXPECT_EQ (engine->getTranspose(), -12);
}

TEST_F (SequencerEngineTest, EventThatFitsNoShiftFiresWithoutSound)
{
    // Source 1 is the chord notes. "semitone" fits no major triad, so the note goes out without a
    // voice.
    engine->setNoteSource (1);
    engine->setChordNotes (cMajorChord());
    add ("semitone").length = 0.001;
    engine->setMidiOutput (true);
    engine->play();
    EXPECT_EQ (countNoteOns (render()), 1);
    EXPECT_TRUE (activeVoices().empty());
}

//==============================================================================
TEST_F (SequencerEngineTest, KeyChordAndSourceChangesRetuneEventsByTheirOwnRules)
{
    // Every event starts at 5.0, so none fires during these few blocks; the renders only carry the
    // note-set changes.
    auto& semitone = add ("semitone", 5.0);
    auto& triad = add ("triad", 5.0);
    auto& missing = add ("missing", 5.0);
    missing.transposition = 7;

    engine->setKeyNotes (cMajor());
    render();
    // In C major, "semitone" fits at -1 and "triad" at 0, as the fixture's comment gives.
    EXPECT_EQ (semitone.transposition, -1);
    EXPECT_EQ (triad.transposition, 0);
    EXPECT_EQ (missing.transposition, 7) << "samples the library lacks are left alone";

    // A chord change under the key source changes nothing; switching to the chord source keeps
    // the previous transposition of an event that fits no chord shift.
    engine->setChordNotes (dMajorChord());
    render();
    EXPECT_EQ (triad.transposition, 0);
    engine->setNoteSource (1);
    render();
    EXPECT_EQ (semitone.transposition, -1);
    EXPECT_EQ (triad.transposition, 2);
    EXPECT_EQ (engine->getActiveNoteSet(), dMajorChord());

    // A chord change under the chord source shows 0 for an event that fits nothing.
    engine->setChordNotes (cMajorChord());
    render();
    EXPECT_EQ (semitone.transposition, 0);
    EXPECT_EQ (triad.transposition, 0);

    // A key change under the chord source leaves the transpositions.
    engine->setKeyNotes (dMajor());
    render();
    EXPECT_EQ (triad.transposition, 0);
    EXPECT_EQ (engine->getActiveNoteSet(), cMajorChord());

    // Back on the key source: the key notes apply.
    engine->setNoteSource (0);
    render();
    EXPECT_EQ (triad.transposition, 2);
    EXPECT_EQ (engine->getActiveNoteSet(), dMajor());
}

TEST_F (SequencerEngineTest, KeyChangeWithChordSourceMovesNoVoiceAndViceVersa)
{
    struct Case
    {
        int source;
        bool changeKey;
        int expectedSemitones;
    };
    const Case cases[] = {
        { 1, true, 0 },  // chord source, key change: stays
        { 0, false, 0 }, // key source, chord change: stays
        { 0, true, 2 },  // key source, key change: glides to D major
        { 1, false, 2 }, // chord source, chord change: glides to the D major chord
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.source) + (c.changeKey ? " key" : " chord"));
        // Each case builds a fresh engine, so the voice and note sets of earlier cases cannot leak
        // in.
        engine = std::make_unique<SequencerEngine> (&library, nonAudioLock);
        prepare (480);
        engine->setKeyNotes (cMajor());
        engine->setChordNotes (cMajorChord());
        engine->setNoteSource (c.source);
        add ("triad");
        engine->play();
        render();
        ASSERT_NE (onlyVoice(), nullptr);
        ASSERT_EQ (onlyVoice()->getSemitones(), 0);

        if (c.changeKey)
            engine->setKeyNotes (dMajor());
        else
            engine->setChordNotes (dMajorChord());
        render();
        ASSERT_NE (onlyVoice(), nullptr);
        EXPECT_EQ (onlyVoice()->getSemitones(), c.expectedSemitones);
    }
}

TEST_F (SequencerEngineTest, AddedEventGetsItsFitAtOnce)
{
    engine->setKeyNotes (dMajor());
    render();
    EXPECT_EQ (engine->getActiveNoteSet(), dMajor());

    add ("triad");
    add ("semitone");
    add ("missing");
    // The fit is set at add time with no render. "semitone" shifted by +1 becomes {1,2}, both in D
    // major; "missing" gets 0.
    EXPECT_EQ (engine->getEvent (0)->transposition, 2);
    EXPECT_EQ (engine->getEvent (1)->transposition, 1); // {1,2} in D major
    EXPECT_EQ (engine->getEvent (2)->transposition, 0);
}

//==============================================================================
TEST_F (SequencerEngineTest, EventListOperations)
{
    add ("a");
    add ("b");
    add ("c");
    const auto names = [this] {
        juce::String s;
        for (int i = 0; i < engine->getNumEvents(); ++i)
            s << engine->getEvent (i)->sample;
        return s;
    };

    // Moving index 0 to 2 takes "a" to the end: "abc" becomes "bca".
    engine->moveEvent (0, 2);
    EXPECT_EQ (names(), "bca");
    engine->moveEvent (2, 0);
    EXPECT_EQ (names(), "abc");
    // Same-index and out-of-range moves leave the order as it is.
    engine->moveEvent (1, 1);
    engine->moveEvent (-1, 0);
    engine->moveEvent (0, 3);
    EXPECT_EQ (names(), "abc");

    auto* b = engine->getEvent (1);
    EXPECT_EQ (b->start.load(), 0.0);
    EXPECT_EQ (b->length.load(), 0.0);
    EXPECT_EQ (b->volume.load(), 1.0f);
    EXPECT_FALSE (b->muted.load());
    EXPECT_EQ (b->colour.load(), 0xff808080u);
    EXPECT_EQ (b->midiNote.load(), 60);
    EXPECT_EQ (b->midiChannel.load(), 1);

    // Out-of-range removals change nothing.
    engine->removeEvent (5);
    engine->removeEvent (-1);
    EXPECT_EQ (names(), "abc");
    engine->removeEvent (1);
    EXPECT_EQ (names(), "ac");
    EXPECT_EQ (engine->getEvent (2), nullptr);
    EXPECT_EQ (engine->getEvent (-1), nullptr);

    engine->clearEvents();
    EXPECT_EQ (engine->getNumEvents(), 0);
}

TEST_F (SequencerEngineTest, EventListVersionMovesOnWithEveryNewListOnly)
{
    add ("a");
    add ("b");

    struct Case
    {
        const char* what;
        std::function<void()> edit;
        bool newList;
    };
    // The version moves only when an edit builds a new list. In-place writes to an event's fields,
    // and calls that are out of range or move onto themselves, leave it unchanged.
    const Case cases[] = {
        { "add", [this] { add ("c"); }, true },
        { "move", [this] { engine->moveEvent (0, 2); }, true },
        { "rewrite",
          [this] {
              engine->rewriteEvents ({ { 0, { "d", 1.0, 2.0, 0xff112233u } } });
          },
          true },
        { "remove", [this] { engine->removeEvent (1); }, true },
        { "start edited in place", [this] { engine->getEvent (0)->start.store (3.0); }, false },
        { "move onto itself", [this] { engine->moveEvent (0, 0); }, false },
        { "move out of range", [this] { engine->moveEvent (0, 9); }, false },
        { "remove out of range", [this] { engine->removeEvent (9); }, false },
        { "rewrite out of range",
          [this] {
              engine->rewriteEvents ({ { 9, { "e" } } });
          },
          false },
        { "clear", [this] { engine->clearEvents(); }, true },
    };

    for (const auto& c : cases)
    {
        const auto before = engine->getEventListVersion();
        c.edit();
        EXPECT_EQ (engine->getEventListVersion() != before, c.newList) << c.what;
    }
}

TEST_F (SequencerEngineTest, RemovingAnEventReleasesOnlyItsSampleVoices)
{
    add ("triad");
    add ("plain");
    engine->play();
    render();
    ASSERT_EQ (activeVoices().size(), 2u);

    // Only voices playing the removed event's sample are released; the "plain" voice keeps
    // sounding.
    engine->removeEvent (0);
    render();
    for (auto* voice : activeVoices())
    {
        if (voice->getSample() == library.findSample ("triad"))
            EXPECT_EQ (voice->getState(), VoiceState::Releasing);
        else
            EXPECT_NE (voice->getState(), VoiceState::Releasing);
    }
}

TEST_F (SequencerEngineTest, ClearingEventsReleasesVoicesAndReturnsToZero)
{
    add ("triad");
    engine->play();
    for (int i = 0; i < 10; ++i)
        render();

    engine->clearEvents();
    render();
    EXPECT_TRUE (engine->isPlaying()) << "clearing does not stop the transport";
    // Clearing returns the position to 0, and the next block advances it to 0.01 rather than
    // continuing from 0.1.
    EXPECT_NEAR (engine->getPosition(), 0.01, 1e-12);
    for (auto* voice : activeVoices())
        EXPECT_EQ (voice->getState(), VoiceState::Releasing);
}

//==============================================================================
TEST_F (SequencerEngineTest, NoteOffsOfSentNotesSurviveMidiSwitchOffClearAndStop)
{
    enum class Interruption
    {
        midiOff,
        clear,
        hardStop
    };

    for (auto interruption : { Interruption::midiOff, Interruption::clear, Interruption::hardStop })
    {
        SCOPED_TRACE ((int) interruption);
        engine = std::make_unique<SequencerEngine> (&library, nonAudioLock);
        prepare (480);
        add ("triad");
        engine->setMidiOutput (true);
        engine->setGracefulStop (false);
        engine->play();
        // The one note-on is sent; each interruption below must still let its off out, 0.5 s (50
        // blocks) later, with no new note-ons.
        ASSERT_EQ (countNoteOns (render()), 1);

        if (interruption == Interruption::midiOff)
            engine->setMidiOutput (false);
        else if (interruption == Interruption::clear)
            engine->clearEvents();
        else
            engine->stop();

        int noteOffs = 0, noteOns = 0;
        for (int block = 1; block <= 60; ++block)
        {
            for (const auto& n : render())
            {
                noteOns += n.isNoteOn() ? 1 : 0;
                if (n.isNoteOff())
                {
                    ++noteOffs;
                    EXPECT_EQ (block, 50);
                }
            }
        }
        EXPECT_EQ (noteOffs, 1);
        EXPECT_EQ (noteOns, 0);
    }
}

TEST_F (SequencerEngineTest, FullNoteOffStoreEndsTheNoteInItsOwnBlock)
{
    prepare (48000);
    // 512 events, 1 ms apart, each 100 s long, with a 2 s loop and one-second blocks. Six blocks
    // make three passes, each firing all 512 notes in its first block.
    for (int i = 0; i < 512; ++i)
    {
        auto& event = add ("missing", i * 0.001);
        event.length = 100.0;
        // Notes wrap every 128 events so each stays a valid MIDI note.
        event.midiNote = i % 128;
    }
    engine->setLoopLength (2.0);
    engine->setMidiOutput (true);
    engine->play();

    // Three passes of 512 long notes: 1024 note-offs wait, the third pass's end at once.
    int endedAtOnce = 0;
    for (int block = 0; block < 6; ++block)
        for (const auto& n : render (48000))
            endedAtOnce += (n.isNoteOff() && n.position == 47999) ? 1 : 0;

    EXPECT_EQ (engine->getNumPendingNoteOffs(), SequencerEngine::pendingNoteOffCapacity);
    EXPECT_EQ (endedAtOnce, 3 * 512 - SequencerEngine::pendingNoteOffCapacity);
}

TEST_F (SequencerEngineTest, LibraryClearResetsTheSequencersVoices)
{
    add ("triad");
    engine->play();
    render();
    ASSERT_EQ (activeVoices().size(), 1u);

    // The block after the clear drops the sequencer's voices; garbage collection then leaves no
    // retired entries.
    library.clear();
    render();
    EXPECT_TRUE (activeVoices().empty());
    library.collectGarbage();
    EXPECT_EQ (library.getNumRetiredEntries(), 0u);

    render(); // the event now names a sample the library lacks: no sound, no crash
}

TEST_F (SequencerEngineTest, ProcessAllocatesNothing)
{
    for (int i = 0; i < 40; ++i)
    {
        // 40 events 0.05 s apart, alternating a sounding sample and a missing one, each 0.3 s
        // long, so note-offs and voice starts overlap across the 1 s loop.
        auto& event = add (i % 2 == 0 ? "triad" : "missing", i * 0.05);
        event.length = 0.3;
    }
    engine->setKeyNotes (cMajor());
    engine->setMidiOutput (true);
    engine->setLoopLength (1.0);
    engine->play();
    // One block before the audit so that first-block work is not counted.
    render();

    // The chord and source changes at blocks 100 and 150 run inside the audit scope, so they are
    // counted too.
    RealtimeAudit::Scope audit;
    for (int block = 0; block < 300; ++block)
    {
        if (block == 100)
            engine->setChordNotes (cMajorChord());
        if (block == 150)
            engine->setNoteSource (1);
        audio.clear();
        midi.clear();
        engine->process (audio, midi);
    }
    EXPECT_EQ (audit.counts().allocations, 0);
    EXPECT_EQ (audit.counts().deallocations, 0);
    if (RealtimeAudit::isLockCountingAvailable())
    {
        EXPECT_EQ (audit.counts().lockAcquisitions, 0);
    }
}

TEST_F (SequencerEngineTest, EditorThreadEditsWhileAudioPlays)
{
    engine->setLoopLength (1.0);
    engine->setMidiOutput (true);
    engine->play();

    juce::AudioBuffer<float> buffer (2, 480); // audio thread until stopped
    juce::MidiBuffer notes;
    notes.ensureSize ((size_t) SequencerEngine::maxMidiBytesPerBlock);
    // Runs on the audio thread: it processes a block, then sets key notes.
    BackgroundAudioThread audioThread ([&] (int) {
        buffer.clear();
        notes.clear();
        engine->process (buffer, notes);
        engine->setKeyNotes (cMajor()); // as the companion poll does
    });
    audioThread.waitUntilRendered (1); // the edits below race with blocks, not with a thread start

    for (int i = 0; i < 200; ++i)
    {
        add (i % 3 == 0 ? "triad" : "semitone", (i % 10) * 0.1);
        // getEvent(i / 2) returns null once that index is past the end, which removals can cause.
        if (auto* event = engine->getEvent (i / 2))
        {
            event->start = 0.05 * (i % 20);
            event->muted = i % 7 == 0;
        }
        if (i % 5 == 0)
            engine->removeEvent (0);
        if (i % 11 == 0)
            engine->moveEvent (0, engine->getNumEvents() - 1);
        engine->setPosition (0.1 * (i % 10));
        engine->setNoteSource (i % 2);
        (void) engine->getActiveNoteSet();
        (void) engine->getPosition();
        if (i == 150)
            engine->clearEvents();
    }
    // After this, only the test thread calls process.
    audioThread.stop();

    // The audio thread plays the list the editor left: 49 events added after the clear, 9 of
    // them removed. Over one whole loop (100 blocks of 480 samples at 48 kHz) every unmuted
    // event sends its note once; the loop before lets the last edits settle.
    render();
    EXPECT_TRUE (engine->isPlaying());
    // After the clear at i = 150, adds at 151..199 give 49 events; removals at 155, 160, …, 195
    // take 9.
    ASSERT_EQ (engine->getNumEvents(), 40);
    int unmuted = 0;
    for (int i = 0; i < engine->getNumEvents(); ++i)
        unmuted += engine->getEvent (i)->muted.load() ? 0 : 1;

    // One full 100-block loop first lets the last edits settle. Each event starts between 0 and
    // 0.95 s, so the next 100 blocks fire every unmuted event exactly once.
    for (int block = 0; block < 100; ++block)
        render();
    int noteOns = 0;
    for (int block = 0; block < 100; ++block)
        for (const auto& note : render())
            noteOns += note.isNoteOn() ? 1 : 0;
    EXPECT_EQ (noteOns, unmuted);
}

//==============================================================================
TEST (SequencerMidiThroughProcessor, NoteOffStillLeavesAfterMidiOutputIsSwitchedOff)
{
    DRISKAudioProcessor processor;
    processor.prepareToPlay (rate, 480);
    // The processor's parameter drives the sequencer's MIDI output switch.
    auto* midiOutput = processor.parameters.getParameter ("seq_midiOutput");
    ASSERT_NE (midiOutput, nullptr);
    midiOutput->setValueNotifyingHost (1.0f);

    processor.sequencerEngine.addEvent ("missing");
    processor.sequencerEngine.play();

    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    auto first = notesOf (midi);
    ASSERT_EQ (first.size(), 1u);
    EXPECT_TRUE (first[0].isNoteOn());

    midiOutput->setValueNotifyingHost (0.0f);
    // A 1 s loop means the event reaches its start again at block 100, so the zero note-on count
    // shows nothing new is sent while the switch is off.
    processor.sequencerEngine.setLoopLength (1.0);
    int noteOffs = 0, noteOns = 0;
    for (int block = 1; block <= 150; ++block)
    {
        midi.clear();
        processor.processBlock (buffer, midi);
        for (const auto& n : notesOf (midi))
        {
            noteOns += n.isNoteOn() ? 1 : 0;
            if (n.isNoteOff())
            {
                ++noteOffs;
                // The off of the note sent before the switch-off still leaves, 0.5 s (50 blocks)
                // after its note-on.
                EXPECT_EQ (block, 50);
            }
        }
    }
    EXPECT_EQ (noteOffs, 1);
    EXPECT_EQ (noteOns, 0) << "nothing new is sent while the switch is off";
}
