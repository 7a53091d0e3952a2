/*
 * Tests EmitterEngine, which spawns sample voices ("particles") per emitter from a folder in a
 * SampleLibrary, either on a tempo clock while the host plays or on a MIDI note. The fixture
 * prepares an engine at 48 kHz with 500-sample blocks in C major, and writes temporary sample
 * folders into the library. It renders block by block and counts new voices by their start order
 * in the engine's VoicePool. The tests cover step timing, the rhythm tables and presets, sample
 * choice and refusal, particle limits, and retuning when the key or chord changes. They also cover
 * stop behaviour, index checks, and volume and glide. A realtime audit checks allocations, a
 * second thread checks cross-thread use, and one test goes through DRISKAudioProcessor.
 */
#include "tests/support/BackgroundAudioThread.h"
#include "tests/support/RealtimeAudit.h"
#include "tests/support/SampleFolderFixture.h"
#include "tests/support/SampleVoiceTestAccess.h"

#include "engine/processor/DRISKAudioProcessor.h"
#include "engine/emitter/EmitterEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

namespace
{
// Pitch classes of C major, with C as 0.
const PitchClassList cMajor { 0, 2, 4, 5, 7, 9, 11 };

juce::MidiBuffer noteOn (int channel, int note, int velocity)
{
    juce::MidiBuffer midi;
    // The note-on sits at sample offset 100 of the block.
    midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity), 100);
    return midi;
}

/** An engine at 48 kHz over a library folder, driven block by block. */
class EmitterEngineTest : public ::testing::Test
{
protected:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 500;

    void SetUp() override
    {
        // The engine keeps a pointer to the library, and the library is declared before the
        // engine, so the engine is destroyed first.
        engine = std::make_unique<EmitterEngine> (&library, nonAudioLock);
        engine->prepare (sampleRate, blockSize);
        // The key must be set before any spawn can find a fit.
        engine->setKeyNotes (cMajor);
        buffer.setSize (2, blockSize);
    }

    struct TestSample
    {
        juce::String name;
        juce::StringArray noteNames;
        int lengthInSamples = 4800;
        float level = 0.5f;
    };

    /** Writes the samples (at the engine's rate) into a temporary folder and loads them under
        the key, which it returns. */
    juce::String loadFolder (const juce::String& key, const std::vector<TestSample>& samples)
    {
        std::vector<SampleFolderFixture::Sample> files;
        for (const auto& s : samples)
            files.push_back ({ s.name, s.noteNames, s.level, (s.lengthInSamples + 0.5) / sampleRate, sampleRate });

        folders.push_back (std::make_unique<SampleFolderFixture> (files));
        // EXPECT rather than ASSERT, because ASSERT can only return from a void function; on
        // failure the key is still returned.
        EXPECT_TRUE (folders.back()->loadInto (library, key));
        return key;
    }

    /** Renders one block and returns how many particles it started. */
    int render (bool hostPlaying, const juce::MidiBuffer& midi = {}, int numSamples = blockSize, double bpm = 120.0)
    {
        // The last argument lets setSize shrink or grow within the existing allocation, so block
        // sizes of 1 or 256 keep reusing one buffer.
        buffer.setSize (2, numSamples, false, false, true);
        buffer.clear();
        engine->process (buffer, midi, bpm, hostPlaying);
        return countNewStarts();
    }

    // Counts active voices whose start order is above the highest counted at the last call, then
    // raises that mark; the first call counts every active voice. A voice that starts and ends
    // within one block is never counted.
    int countNewStarts()
    {
        int started = 0;
        // The new mark is collected apart from newestStart, so every voice is compared against the
        // old mark.
        std::optional<uint64_t> newest = newestStart;
        for (int i = 0; i < pool().getNumVoices(); ++i)
        {
            const auto& voice = pool().getVoice (i);
            if (! voice.isActive())
                continue;
            if (! newestStart.has_value() || voice.getStartOrder() > *newestStart)
            {
                ++started;
                if (! newest.has_value() || voice.getStartOrder() > *newest)
                    newest = voice.getStartOrder();
            }
        }
        newestStart = newest;
        return started;
    }

    const VoicePool& pool() const { return engine->getPool(); }

    int activeVoicesOf (int owner) const
    {
        int count = 0;
        for (int i = 0; i < pool().getNumVoices(); ++i)
            if (pool().getVoice (i).isActive() && pool().getVoice (i).getOwner() == owner)
                ++count;
        return count;
    }

    /** The single active voice of an emitter; fails the test and gives an idle voice when there
        is not exactly one. */
    const SampleVoice& onlyVoiceOf (int owner) const
    {
        // Returned when the expectation fails, so the caller still gets a valid reference.
        static const SampleVoice idle;
        const SampleVoice* found = nullptr;
        for (int i = 0; i < pool().getNumVoices(); ++i)
        {
            const auto& voice = pool().getVoice (i);
            if (voice.isActive() && voice.getOwner() == owner)
            {
                EXPECT_EQ (found, nullptr) << "more than one voice of emitter " << owner;
                found = &voice;
            }
        }
        EXPECT_NE (found, nullptr) << "no voice of emitter " << owner;
        return found != nullptr ? *found : idle;
    }

    juce::String playingSampleOf (int owner) const
    {
        const auto& voice = onlyVoiceOf (owner);
        return voice.getSample() != nullptr ? voice.getSample()->name : juce::String();
    }

    std::vector<std::unique_ptr<SampleFolderFixture>> folders;
    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    std::unique_ptr<EmitterEngine> engine;
    juce::AudioBuffer<float> buffer;
    // The highest start order counted so far; empty until the first voice is seen.
    std::optional<uint64_t> newestStart;
};

//==============================================================================
TEST_F (EmitterEngineTest, ClockedEmitterSpawnsOnItsPatternOnlyWhileTheHostPlays)
{
    const auto folder = loadFolder ("Samples", { { "one", { "C" } }, { "two", { "E" } } });

    engine->setFolder (0, folder);
    // At 120 BPM and 48 kHz a step is 48000 × 60 / 120 / 4 = 6000 samples.
    engine->setRhythmPreset (0, 0); // {1, 0}
    engine->setMaxParticles (0, 16);
    ASSERT_TRUE (engine->startEmitter (0));

    // A step is 6000 samples (12 blocks of 500) at 120 BPM and 48 kHz; the first step falls
    // after one step length and every other step rests.
    std::vector<int> spawnBlocks;
    for (int block = 0; block < 96; ++block)
        if (render (true) > 0)
            spawnBlocks.push_back (block);

    // Steps that play fall every 48 blocks apart from the rests, so spawns land 24 blocks apart,
    // starting when the first 6000 samples are complete in block 11.
    EXPECT_EQ (spawnBlocks, (std::vector<int> { 11, 35, 59, 83 }));

    int whileStopped = 0;
    for (int block = 0; block < 96; ++block)
        whileStopped += render (false);
    EXPECT_EQ (whileStopped, 0);
    // 96 stopped blocks would have been eight steps; the index stays where the running loop left
    // it.
    EXPECT_EQ (engine->getPlayState (0).stepIndex, 0) << "the clock stood still while the host was stopped";

    // Picking up where it stood: the accumulator holds 0 samples after block 95.
    spawnBlocks.clear();
    for (int block = 0; block < 24; ++block)
        if (render (true) > 0)
            spawnBlocks.push_back (block);
    // From an empty accumulator, the next step again needs 12 blocks, and the one after would fall
    // at block 35.
    EXPECT_EQ (spawnBlocks, (std::vector<int> { 11 }));
}

TEST_F (EmitterEngineTest, TempoSetsTheStepLengthAndAZeroTempoKeepsTheLastOne)
{
    const auto folder = loadFolder ("Samples", { { "one", { "C" }, 2000 } });
    engine->setFolder (0, folder);
    // 0.5 selects pattern 4 of the note-value table, where every step plays.
    engine->setRhythmAll (0.5f); // {1, 1, 1, 1}
    engine->startEmitter (0);

    // 240 BPM: 3000 samples per step, so 6 blocks of 500.
    std::vector<int> spawnBlocks;
    for (int block = 0; block < 24; ++block)
        if (render (true, {}, blockSize, block < 12 ? 240.0 : 0.0) > 0)
            spawnBlocks.push_back (block);

    // The first 12 blocks give spawns in blocks 5 and 11. From block 12 the tempo is 0, so the
    // 3000-sample step stays, giving blocks 17 and 23.
    EXPECT_EQ (spawnBlocks, (std::vector<int> { 5, 11, 17, 23 }));
}

TEST_F (EmitterEngineTest, MidiNoteEmittersSpawnOncePerNoteOnOfAnyChannelAndAreNeverClocked)
{
    const auto folder = loadFolder ("Samples", { { "a", { "C" } }, { "b", { "D" } }, { "c", { "E" } } });

    engine->setFolder (2, folder);
    engine->setMode (2, 1);
    engine->setMidiNote (2, 60);
    engine->setRhythmAll (0.5f);

    // Running and host playing, but the clock never drives an emitter with a MIDI note.
    engine->startEmitter (2);
    int clocked = 0;
    for (int block = 0; block < 60; ++block)
        clocked += render (true);
    // Emitter 2 listens to note 60, so the clock never spawns for it even though it is running and
    // the host plays.
    EXPECT_EQ (clocked, 0);

    engine->stopEmitter (2);
    // One block lets the stop take effect before the note tests.
    render (false);

    EXPECT_EQ (render (false, noteOn (1, 60, 64)), 1) << "a stopped emitter still answers its note";
    // 0.7 is the emitter volume when none is set, times a master of 1.0 and velocity 64 of 127.
    EXPECT_FLOAT_EQ (SampleVoiceTestAccess::volume (onlyVoiceOf (2)), 0.7f * 1.0f * 64.0f / 127.0f);

    EXPECT_EQ (render (false, noteOn (10, 60, 127)), 1) << "any channel";
    // A note-on with velocity 0 is not a note-on in JUCE, so the emitter ignores it.
    EXPECT_EQ (render (false, noteOn (1, 60, 0)), 0) << "velocity 0 is a note-off";
    EXPECT_EQ (render (false, noteOn (1, 61, 100)), 0) << "another note";

    juce::MidiBuffer noteOff;
    noteOff.addEvent (juce::MidiMessage::noteOff (1, 60, (juce::uint8) 64), 0);
    // Note-offs never spawn.
    EXPECT_EQ (render (false, noteOff), 0);
}

TEST_F (EmitterEngineTest, OneNoteTriggersEveryEmitterListeningToIt)
{
    const auto first = loadFolder ("First", { { "f", { "C" } } });
    const auto second = loadFolder ("Second", { { "s", { "G" } } });

    engine->setFolder (0, first);
    engine->setFolder (5, second);
    engine->setMidiNote (0, 48);
    engine->setMidiNote (5, 48);
    engine->setMidiNote (3, 48); // no folder: nothing

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (3, 48, (juce::uint8) 127), 0);
    // Emitter 3 listens to the note on channel 3, but it has no folder, so only emitters 0 and 5
    // spawn.
    EXPECT_EQ (render (false, midi), 2);
    EXPECT_EQ (playingSampleOf (0), "f");
    EXPECT_EQ (playingSampleOf (5), "s");
}

TEST_F (EmitterEngineTest, AlphanumericPicksTheOnlyFittingSampleAndSkipsItWhileItSounds)
{
    // C, C# and D together fit no shift of C major; a lone C fits at 0.
    const juce::StringArray noFit { "C", "C#", "D" };
    // C major has only two neighbouring semitones in a row (E-F, B-C), so no shift fits three in a
    // row.
    const auto folder =
        loadFolder ("Samples", { { "s1", noFit }, { "s2", noFit }, { "s3", { "C" }, 1500 }, { "s4", noFit } });

    engine->setFolder (1, folder);
    engine->setMode (1, 1);
    engine->setMidiNote (1, 72);

    EXPECT_EQ (render (false, noteOn (1, 72, 100)), 1);
    EXPECT_EQ (playingSampleOf (1), "s3");
    // s3 is in folder position 2, and the round robin stands one past it.
    EXPECT_EQ (engine->getPlayState (1).roundRobinIndex, 3);

    // The walk passes s4, s1 and s2, which do not fit, and s3, which still sounds, so the index
    // comes back to 3 with no spawn.
    EXPECT_EQ (render (false, noteOn (1, 72, 100)), 0) << "s3 still sounds for this emitter";
    EXPECT_EQ (engine->getPlayState (1).roundRobinIndex, 3);

    // Four blocks are 2000 samples, enough for the 1500-sample s3 and its release to end.
    for (int block = 0; block < 4; ++block)
        render (false);
    ASSERT_EQ (activeVoicesOf (1), 0);

    EXPECT_EQ (render (false, noteOn (1, 72, 100)), 1);
    EXPECT_EQ (playingSampleOf (1), "s3");
    EXPECT_EQ (engine->getPlayState (1).roundRobinIndex, 3);

    // Changing the mode rewinds the round robin.
    engine->setMode (1, 1);
    render (false);
    EXPECT_EQ (engine->getPlayState (1).roundRobinIndex, 0);
}

TEST_F (EmitterEngineTest, AlphanumericWalksTheFolderInNaturalOrder)
{
    // In natural order x2 comes before x10, unlike plain string order; the fourth note wraps back
    // to x1.
    const auto folder =
        loadFolder ("Samples", { { "x10", { "C" }, 800 }, { "x2", { "D" }, 800 }, { "x1", { "E" }, 800 } });

    engine->setFolder (0, folder);
    engine->setMode (0, 1);
    engine->setMidiNote (0, 60);

    juce::StringArray picked;
    for (int i = 0; i < 4; ++i)
    {
        render (false, noteOn (1, 60, 100));
        picked.add (playingSampleOf (0));
        render (false);
        render (false); // gone before the next note
    }
    EXPECT_EQ (picked, (juce::StringArray { "x1", "x2", "x10", "x1" }));
}

TEST_F (EmitterEngineTest, MaxParticlesCountsReleasingVoices)
{
    const auto folder =
        loadFolder ("Samples", { { "a", { "C" }, 48000 }, { "b", { "D" }, 48000 }, { "c", { "E" }, 48000 } });

    engine->setFadeIn (0.05f); // releases take 2400 samples
    engine->setFolder (0, folder);
    engine->setMode (0, 1);
    engine->setMidiNote (0, 60);
    // At most two voices of emitter 0 may be active at once.
    engine->setMaxParticles (0, 2);

    EXPECT_EQ (render (false, noteOn (1, 60, 100)), 1);
    EXPECT_EQ (render (false, noteOn (1, 60, 100)), 1);
    // Samples are a second long, so both earlier voices still sound.
    EXPECT_EQ (render (false, noteOn (1, 60, 100)), 0) << "at its maximum";

    // With graceful stop off, stopping puts the emitter's voices into release at once.
    engine->setGracefulStop (false);
    engine->stopEmitter (0);
    render (false);
    ASSERT_EQ (activeVoicesOf (0), 2);
    EXPECT_EQ (render (false, noteOn (1, 60, 100)), 0) << "releasing voices still count";

    // Six blocks are 3000 samples, more than the 2400-sample release.
    for (int block = 0; block < 6; ++block)
        render (false);
    ASSERT_EQ (activeVoicesOf (0), 0);
    EXPECT_EQ (render (false, noteOn (1, 60, 100)), 1);
}

TEST_F (EmitterEngineTest, ASampleSoundingForAnotherEmitterIsRefusedAndTheOldestVoiceLeaves)
{
    const auto shared = loadFolder ("Shared", { { "pad", { "C" }, 48000 } });
    const auto other = loadFolder ("Other", { { "bell", { "E" }, 48000 } });

    engine->setFolder (0, other);
    engine->setFolder (1, shared);
    engine->setFolder (2, shared);
    engine->setMidiNote (0, 40);
    engine->setMidiNote (1, 41);
    engine->setMidiNote (2, 42);

    EXPECT_EQ (render (false, noteOn (1, 40, 100)), 1); // the oldest voice: "bell"
    EXPECT_EQ (render (false, noteOn (1, 41, 100)), 1);
    // Emitters 1 and 2 share the folder whose only sample, pad, already sounds for emitter 1.
    EXPECT_EQ (render (false, noteOn (1, 42, 100)), 0) << "pad already sounds for emitter 1";

    EXPECT_EQ (activeVoicesOf (2), 0);
    // The refusal also sends the pool's oldest voice, emitter 0's bell, into release, while
    // emitter 1's pad keeps sounding.
    EXPECT_EQ (onlyVoiceOf (0).getState(), VoiceState::Releasing);
    EXPECT_NE (onlyVoiceOf (1).getState(), VoiceState::Releasing);
}

TEST_F (EmitterEngineTest, SpawnsNeedAFolderAListAndAFit)
{
    // Three neighbouring semitones, which no shift of C major holds.
    const auto folder = loadFolder ("Samples", { { "cluster", { "C", "C#", "D" } } });

    engine->setMidiNote (0, 60);
    EXPECT_EQ (render (false, noteOn (1, 60, 100)), 0) << "no folder";

    engine->setFolder (0, "Missing");
    EXPECT_EQ (render (false, noteOn (1, 60, 100)), 0) << "folder not in the library";

    engine->setFolder (0, folder);
    // No mode spawns a sample that fits nowhere.
    for (int mode : { 0, 1, 2 })
    {
        engine->setMode (0, mode);
        EXPECT_EQ (render (false, noteOn (1, 60, 100)), 0) << "mode " << mode;
    }
}

//==============================================================================
TEST (EmitterRhythm, NoteValuePatternsExpandToSixteenthSteps)
{
    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    EmitterEngine engine (&library, nonAudioLock);
    const auto& table = engine.noteValuePatterns();
    // Each entry of the table is a list of note values, and expandNoteValues turns it into
    // sixteenth steps where 1 plays and 0 rests.
    ASSERT_EQ (table.size(), 8u);

    const std::vector<std::vector<int>> expected {
        { 1, 0, 0, 0 },
        { 1, 0, 1, 0 },
        { 1, 0, 1, 1 },
        { 1, 1, 1, 0 },
        { 1, 1, 1, 1 },
        { 1, 0, 0, 0, 1, 0, 1, 0 },
        { 1, 0, 1, 0, 1, 0, 0, 0 },
        { 1, 0, 0, 0, 0, 0, 0, 0 },
    };
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ (expandNoteValues (table[i]), expected[i]) << "pattern " << i;
}

TEST (EmitterRhythm, ChooseRhythmPatternMapsTheKnobOntoTheTable)
{
    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    EmitterEngine engine (&library, nonAudioLock);

    const struct
    {
        float value;
        std::vector<int> steps;
    } cases[] = {
        { 0.0f, { 1, 0, 0, 0 } },
        { 0.124f, { 1, 0, 0, 0 } },
        { 0.125f, { 1, 0, 1, 0 } },
        { 0.5f, { 1, 1, 1, 1 } },
        { 1.0f, { 1, 0, 0, 0, 0, 0, 0, 0 } },
        { -0.5f, { 1, 0, 0, 0 } },
        { 7.0f, { 1, 0, 0, 0, 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (chooseRhythmPattern (engine.noteValuePatterns(), c.value), c.steps) << "value " << c.value;

    // An empty table gives a single playing step.
    EXPECT_EQ (chooseRhythmPattern ({}, 0.5f), (std::vector<int> { 1 }));
}

TEST_F (EmitterEngineTest, RhythmPresetsAreLimitedToTheirFourChoices)
{
    const struct
    {
        int choice;
        int preset;
    } cases[] = { { -1, 0 }, { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 }, { 7, 3 } };

    for (const auto& c : cases)
    {
        engine->setRhythmPreset (4, c.choice);
        // The new preset reaches the play state only during a processed block.
        render (false);
        EXPECT_EQ (engine->getPlayState (4).stepPattern.toList(), EmitterEngine::rhythmPresets()[(size_t) c.preset])
            << "choice " << c.choice;
    }
    EXPECT_EQ (EmitterEngine::rhythmPresets()[3].size(), 16u);
}

TEST_F (EmitterEngineTest, APresetRestartsThePatternWhileTheKnobKeepsThePosition)
{
    const auto folder = loadFolder ("Samples", { { "one", { "C" }, 100 } });
    engine->setFolder (0, folder);
    engine->setRhythmAll (0.5f);
    engine->startEmitter (0);

    // 24 blocks of 500 at 120 BPM are two 6000-sample steps of the four-step pattern.
    for (int block = 0; block < 24; ++block) // two steps
        render (true);
    ASSERT_EQ (engine->getPlayState (0).stepIndex, 2);

    // 1.0 picks the eight-step pattern, but the step index stays at 2.
    engine->setRhythmAll (1.0f);
    render (true);
    EXPECT_EQ (engine->getPlayState (0).stepIndex, 2);
    EXPECT_EQ (engine->getPlayState (0).stepPattern.length, 8);

    // A preset, unlike the knob, restarts at step 0.
    engine->setRhythmPreset (0, 1);
    render (true);
    EXPECT_EQ (engine->getPlayState (0).stepIndex, 0);
    EXPECT_EQ (engine->getPlayState (0).stepPattern.length, 4);
}

TEST_F (EmitterEngineTest, HumanizeKeepsStepsApartAndInPatternOrder)
{
    // Four samples long, a particle is gone before the round robin comes back to its sample.
    const auto folder = loadFolder ("Samples", { { "a", { "C" }, 4 }, { "b", { "D" }, 4 }, { "c", { "E" }, 4 } });
    engine->setFolder (0, folder);
    engine->setMode (0, 1);
    engine->setMaxParticles (0, 64);
    // 400 ms of jitter is more than three times a 125 ms step.
    engine->setHumanize (0, 400.0f); // jitter far beyond a step: many steps shrink to one sample
    engine->setRhythmPreset (0, 0);  // {1, 0}
    engine->startEmitter (0);
    // One sample is rendered first, so the loop begins after the start has taken effect.
    render (true, {}, 1);

    int steps = 0, spawns = 0;
    // 60000 one-sample blocks are ten steps' worth of samples at 120 BPM.
    for (int sample = 0; sample < 60000; ++sample)
    {
        const int before = engine->getPlayState (0).stepIndex;
        const int started = render (true, {}, 1);
        const int after = engine->getPlayState (0).stepIndex;

        if (after != before)
        {
            ++steps;
            ASSERT_EQ (after, (before + 1) % 2) << "one step per sample, in order";
            EXPECT_EQ (started, before == 0 ? 1 : 0) << "only the first entry spawns";
            spawns += started;
        }
        else
        {
            ASSERT_EQ (started, 0);
        }
    }
    EXPECT_GT (steps, 4);
    // Steps alternate 0→1, 1→0 from index 0, and only the steps leaving 0 spawn, so there are
    // (steps + 1) / 2 spawns.
    EXPECT_EQ (spawns, (steps + 1) / 2);
}

//==============================================================================
TEST_F (EmitterEngineTest, KeyChangeGlidesParticlesToTheirNewFitPlusTheGlobalTransposition)
{
    const auto folder = loadFolder ("Samples", { { "csharp", { "C#" }, 48000 } });

    engine->setTranspose (2);
    // C# major holds pitch class 1, so the C# sample fits unshifted, and a transposition of 2
    // gives 2 semitones.
    engine->setKeyNotes ({ 1, 3, 5, 6, 8, 10, 0 }); // C# major: fits at 0
    engine->setFolder (0, folder);
    engine->setMidiNote (0, 60);
    ASSERT_EQ (render (false, noteOn (1, 60, 100)), 1);
    ASSERT_EQ (onlyVoiceOf (0).getSemitones(), 2);

    // The fit of -1 plus the transposition of 2 gives 1.
    engine->setKeyNotes (cMajor); // best fit of C# is now -1
    render (false);
    EXPECT_EQ (onlyVoiceOf (0).getSemitones(), 1);
}

TEST_F (EmitterEngineTest, RetunesFollowEachEmittersNoteSource)
{
    const auto folder = loadFolder ("Key", { { "k", { "C" }, 48000 } });
    const auto chordFolder = loadFolder ("Chord", { { "q", { "E" }, 48000 } });

    engine->setChordNotes ({ 0, 4, 7 });
    engine->setFolder (0, folder);
    engine->setMidiNote (0, 60);
    engine->setFolder (1, chordFolder);
    // Note source 1 fits emitter 1 to the chord notes, and 0 to the key.
    engine->setNoteSource (1, 1);
    engine->setMidiNote (1, 61);
    render (false, noteOn (1, 60, 100));
    render (false, noteOn (1, 61, 100));
    ASSERT_EQ (onlyVoiceOf (0).getSemitones(), 0);
    ASSERT_EQ (onlyVoiceOf (1).getSemitones(), 0);

    // A key change moves only the key-source particle; a chord change only the chord-source one.
    engine->setKeyNotes ({ 1, 3, 5, 6, 8, 10, 0 });
    render (false);
    EXPECT_EQ (onlyVoiceOf (0).getSemitones(), 0);
    EXPECT_EQ (onlyVoiceOf (1).getSemitones(), 0);

    engine->setKeyNotes ({ 1, 3, 6, 8, 10 }); // C: +1 (C#) beats -2 (A#)
    engine->setChordNotes ({ 2, 5, 9 });      // E: +1 (F) beats -2 (D)
    render (false);
    EXPECT_EQ (onlyVoiceOf (0).getSemitones(), 1);
    EXPECT_EQ (onlyVoiceOf (1).getSemitones(), 1);

    // Switching emitter 1 to the key notes refits it there: E in {1,3,6,8,10} fits at -1.
    engine->setNoteSource (1, 0);
    render (false);
    // The E sample, pitch class 4, lies between 3 (-1) and 6 (+2) in the key, so it goes to -1.
    EXPECT_EQ (onlyVoiceOf (1).getSemitones(), -1);
}

TEST_F (EmitterEngineTest, ParticlesThatNoLongerFitLeave)
{
    const auto folder = loadFolder ("Samples", { { "triad", { "C", "E", "G" }, 48000 } });

    for (const bool exitEffectOn : { false, true })
    {
        SCOPED_TRACE (exitEffectOn ? "with an exit effect" : "plain release");
        engine->setKeyNotes (cMajor);
        engine->setExitEffects (ExitEffects { exitEffectOn, false, false });
        engine->setGracefulStop (false);
        engine->setFolder (0, folder);
        engine->setMidiNote (0, 60);
        ASSERT_EQ (render (false, noteOn (1, 60, 100)), 1);

        // The triad's intervals 0, 4 and 7 cannot all land in three neighbouring pitch classes.
        engine->setKeyNotes ({ 0, 1, 2 }); // no shift puts C, E and G in here
        render (false);
        EXPECT_EQ (onlyVoiceOf (0).getState(), exitEffectOn ? VoiceState::Exiting : VoiceState::Releasing);

        // Clears the voices for the next pass; the loop stops early once emitter 0 is silent.
        engine->releaseAllVoices();
        for (int block = 0; block < 400 && activeVoicesOf (0) > 0; ++block)
            render (false);
    }

    // A note-source change that finds no fit releases plainly, whatever the exit effects.
    engine->setKeyNotes (cMajor);
    // Pitch classes 1 and 2 hold no shift of C, E and G either.
    engine->setChordNotes ({ 1, 2 });
    render (false, noteOn (1, 60, 100));
    engine->setNoteSource (0, 1);
    render (false);
    EXPECT_EQ (onlyVoiceOf (0).getState(), VoiceState::Releasing);
}

//==============================================================================
TEST_F (EmitterEngineTest, StopIsGracefulUnlessSwitchedOff)
{
    const auto folder = loadFolder ("Samples", { { "long", { "C" }, 96000 }, { "long2", { "D" }, 96000 } });
    engine->setFolder (0, folder);
    engine->setMode (0, 1);
    engine->setRhythmAll (0.5f);

    for (const bool graceful : { true, false })
    {
        SCOPED_TRACE (graceful ? "graceful" : "hard");
        engine->releaseAllVoices();
        for (int block = 0; block < 20; ++block)
            render (false);

        engine->setGracefulStop (graceful);
        ASSERT_TRUE (engine->startEmitter (0));
        EXPECT_TRUE (engine->isRunning (0));
        EXPECT_TRUE (engine->isAnyRunning());
        // With every step playing at 120 BPM, 18 blocks hold one step at block 11, so there is one
        // voice, step 1 and round robin 1.
        for (int block = 0; block < 18; ++block)
            render (true);
        ASSERT_EQ (activeVoicesOf (0), 1);
        ASSERT_EQ (engine->getPlayState (0).stepIndex, 1);
        ASSERT_EQ (engine->getPlayState (0).roundRobinIndex, 1);

        engine->stopEmitter (0);
        EXPECT_FALSE (engine->isRunning (0));
        EXPECT_FALSE (engine->isAnyRunning());
        // One block runs after the stop. A graceful stop leaves the voice sounding, while a hard
        // one releases it, and both reset the clock and the round robin.
        render (true);

        EXPECT_EQ (onlyVoiceOf (0).getState() == VoiceState::Releasing, ! graceful);
        EXPECT_EQ (engine->getPlayState (0).stepIndex, 0);
        EXPECT_EQ (engine->getPlayState (0).roundRobinIndex, 0);
        EXPECT_EQ (engine->getPlayState (0).stepAccumulator, 0.0);
    }
}

TEST_F (EmitterEngineTest, OnlyEmittersWithAFolderStart)
{
    const auto folder = loadFolder ("Samples", { { "x", { "C" } } });
    engine->setFolder (3, folder);
    engine->setFolder (6, folder);

    // Emitter 0 has no folder, so it cannot start.
    EXPECT_FALSE (engine->startEmitter (0));
    engine->startAll();
    for (int e = 0; e < EmitterEngine::numEmitters; ++e)
        EXPECT_EQ (engine->isRunning (e), e == 3 || e == 6) << "emitter " << e;

    // An empty name clears the folder of emitter 6 alone.
    engine->setFolder (6, {});
    EXPECT_EQ (engine->getFolder (6), juce::String());
    EXPECT_EQ (engine->getFolder (3), folder);

    engine->stopAll();
    EXPECT_FALSE (engine->isAnyRunning());
}

// A row shows its folder again only when its own emitter's folder was set: eight rows that
// all refreshed on any set would read the library eight times over.
TEST_F (EmitterEngineTest, EachEmitterCountsOnlyTheSetsOfItsOwnFolder)
{
    // The folder change count of each emitter, in emitter order.
    const auto counts = [this] {
        std::vector<uint64_t> all;
        for (int e = 0; e < EmitterEngine::numEmitters; ++e)
            all.push_back (engine->getFolderChangeCount (e));
        return all;
    };
    // The emitters whose count differs from the snapshot.
    const auto moved = [&counts] (const std::vector<uint64_t>& before) {
        std::vector<int> emitters;
        const auto after = counts();
        for (int e = 0; e < EmitterEngine::numEmitters; ++e)
            if (after[(size_t) e] != before[(size_t) e])
                emitters.push_back (e);
        return emitters;
    };

    auto before = counts();
    engine->setFolder (3, "Pads");
    EXPECT_EQ (moved (before), (std::vector<int> { 3 }));

    before = counts();
    // Setting a folder counts as a change even when the name is the same.
    engine->setFolder (3, "Pads"); // set again: its row reads the folder's samples again
    EXPECT_EQ (moved (before), (std::vector<int> { 3 }));

    // All eight at once: those named, and those whose folder goes.
    engine->setFolder (5, "Keys");
    before = counts();
    EmitterEngine::FolderNames named;
    named[0] = "Bells";
    named[3] = "Pads";
    ASSERT_TRUE (engine->setFolders (named));
    // Emitter 0 and emitter 3 are named, and emitter 5 loses Keys, so all three count; an emitter
    // with no folder before or after does not.
    EXPECT_EQ (moved (before), (std::vector<int> { 0, 3, 5 }));
    EXPECT_EQ (engine->getFolders(), named);
    // An index past the last emitter gives 0.
    EXPECT_EQ (engine->getFolderChangeCount (8), 0u);
}

TEST_F (EmitterEngineTest, BadIndicesAreIgnored)
{
    for (int index : { -1, 8, 100 })
    {
        EXPECT_FALSE (engine->isRunning (index));
        EXPECT_FALSE (engine->startEmitter (index));
        EXPECT_FALSE (engine->stopEmitter (index));
        EXPECT_FALSE (engine->setFolder (index, "x"));
        EXPECT_EQ (engine->getFolder (index), juce::String());
        // A bad index reads back 500 ms, while a valid emitter that was never set reads back 1000
        // ms.
        EXPECT_EQ (engine->getGlideMs (index), 500.0f);
        EXPECT_FALSE (engine->setVolume (index, 0.1f));
        EXPECT_FALSE (engine->setRhythmPreset (index, 1));
        EXPECT_FALSE (engine->spawnParticle (index, 1.0f));
        engine->setMidiNote (index, 60);
        engine->setHumanize (index, 5.0f);
        engine->setMaxParticles (index, 1);
    }
    EXPECT_EQ (engine->getGlideMs (0), 1000.0f);
    // The setters with no result, given bad indices, left emitter 0 untouched.
    EXPECT_EQ (engine->getSettings (0).midiNote.load(), -1);
}

TEST_F (EmitterEngineTest, VolumeAndGlideReachTheSoundingParticlesOfTheirEmitter)
{
    const auto first = loadFolder ("First", { { "f", { "C" }, 48000 } });
    const auto second = loadFolder ("Second", { { "s", { "E" }, 48000 } });
    engine->setFolder (0, first);
    engine->setFolder (1, second);
    engine->setMidiNote (0, 60);
    engine->setMidiNote (1, 60);
    engine->setGlideMs (1, 250.0f);
    ASSERT_EQ (render (false, noteOn (1, 60, 127)), 2);
    // Glide milliseconds reach the voice in seconds: 1000 ms gives 1.0 and 250 ms gives 0.25.
    EXPECT_FLOAT_EQ (SampleVoiceTestAccess::glideTime (onlyVoiceOf (0)), 1.0f);
    EXPECT_FLOAT_EQ (SampleVoiceTestAccess::glideTime (onlyVoiceOf (1)), 0.25f);

    engine->setVolume (0, 0.4f);
    engine->setGlideMs (0, 100.0f);
    render (false);
    // Changes reach voices that already sound, on the next block, and only those of the emitter
    // that was changed.
    EXPECT_FLOAT_EQ (SampleVoiceTestAccess::volume (onlyVoiceOf (0)), 0.4f);
    EXPECT_FLOAT_EQ (SampleVoiceTestAccess::glideTime (onlyVoiceOf (0)), 0.1f);
    EXPECT_FLOAT_EQ (SampleVoiceTestAccess::volume (onlyVoiceOf (1)), 0.7f);
    EXPECT_FLOAT_EQ (SampleVoiceTestAccess::glideTime (onlyVoiceOf (1)), 0.25f);

    engine->setMasterVolume (0.5f);
    render (false);
    // The master scales every emitter: 0.4 × 0.5 = 0.2 and 0.7 × 0.5 = 0.35.
    EXPECT_FLOAT_EQ (SampleVoiceTestAccess::volume (onlyVoiceOf (0)), 0.2f);
    EXPECT_FLOAT_EQ (SampleVoiceTestAccess::volume (onlyVoiceOf (1)), 0.35f);
}

TEST_F (EmitterEngineTest, SpawnsGiveTheRenderedLevelOfVolumeMasterAndVelocity)
{
    const auto folder = loadFolder ("Samples", { { "dc", { "C" }, 48000, 0.5f } });
    engine->setFadeIn (0.0f);
    engine->setFolder (0, folder);
    engine->setMidiNote (0, 60);
    engine->setVolume (0, 0.8f);
    engine->setMasterVolume (0.5f);

    render (false, noteOn (1, 60, 127));
    // With no fade-in and a constant sample level of 0.5, the output is 0.5 × 0.8 volume × 0.5
    // master × 1.0 for velocity 127, that is 0.2, in both channels.
    EXPECT_NEAR (buffer.getSample (0, 10), 0.5f * 0.8f * 0.5f, 1.0e-4f);
    EXPECT_NEAR (buffer.getSample (1, 10), 0.5f * 0.8f * 0.5f, 1.0e-4f);
}

TEST_F (EmitterEngineTest, ALibraryClearResetsTheParticlesBeforeTheOldEntriesAreFreed)
{
    const auto folder = loadFolder ("Samples", { { "x", { "C" }, 48000 } });
    engine->setFolder (0, folder);
    engine->setMidiNote (0, 60);
    ASSERT_EQ (render (false, noteOn (1, 60, 100)), 1);

    library.clear();
    library.collectGarbage();
    // Garbage collection keeps cleared entries while a voice may still point at them.
    EXPECT_GT (library.getNumRetiredEntries(), 0u) << "a voice may still point at the entry";

    // The engine resets its particles in this block, and only after that can the entries be freed.
    render (false);
    EXPECT_EQ (activeVoicesOf (0), 0);
    library.collectGarbage();
    EXPECT_EQ (library.getNumRetiredEntries(), 0u);

    EXPECT_EQ (render (false, noteOn (1, 60, 100)), 0) << "the folder name finds nothing now";
    // The emitter keeps the folder name after the clear.
    EXPECT_EQ (engine->getFolder (0), folder);
}

TEST_F (EmitterEngineTest, BlocksThatSpawnAndRetuneNeitherAllocateNorLock)
{
    const auto folder =
        loadFolder ("Samples", { { "a", { "C" }, 2000 }, { "b", { "D" }, 2000 }, { "c", { "E" }, 2000 } });
    engine->setFolder (0, folder);
    engine->setMaxParticles (0, 32);
    engine->setRhythmAll (0.5f);
    engine->setHumanize (0, 10.0f);
    engine->startEmitter (0);
    engine->setFolder (1, folder);
    engine->setMode (1, 1);
    engine->setMidiNote (1, 60);
    // One block first, before measuring, so the emitters are already running.
    render (true);

    const auto midi = noteOn (1, 60, 90);
    const juce::MidiBuffer noMidi; // both arms of the choice below must be lvalues, or it copies (allocates)
    int started = 0;
    RealtimeAudit::Counts counts;
    {
        RealtimeAudit::Scope scope;
        // The notes every 10 blocks and the clocked steps spawn voices, and block 100 also retunes
        // them and swaps the pattern.
        for (int block = 0; block < 200; ++block)
        {
            if (block == 100)
            {
                engine->setKeyNotes ({ 1, 3, 6, 8, 10 }); // pushed on this thread, as the poll does
                engine->setRhythmPreset (0, 2);
            }
            buffer.clear();
            engine->process (buffer, block % 10 == 0 ? midi : noMidi, 120.0, true);
            started += countNewStarts();
        }
        counts = scope.counts();
    }
    EXPECT_GT (started, 10);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.deallocations, 0);
    // Lock acquisitions are checked only where the audit can count them.
    if (RealtimeAudit::isLockCountingAvailable())
    {
        EXPECT_EQ (counts.lockAcquisitions, 0);
    }
}

// Run under ThreadSanitizer, this shows the hand-over between the two threads free of races.
TEST_F (EmitterEngineTest, MessageThreadOperationsWhileTheAudioThreadRenders)
{
    const auto first = loadFolder ("First", { { "a", { "C" }, 3000 }, { "b", { "E" }, 3000 } });
    const auto second = loadFolder ("Second", { { "c", { "G" }, 3000 }, { "d", { "D" }, 3000 } });
    for (int e = 0; e < EmitterEngine::numEmitters; ++e)
    {
        engine->setFolder (e, first);
        engine->setRhythmAll (0.5f);
    }
    engine->setMidiNote (7, 60);

    // Only the audio thread uses this buffer until it stops.
    juce::AudioBuffer<float> audioBuffer (2, 256); // audio thread until stopped
    const auto midi = noteOn (1, 60, 100);
    const juce::MidiBuffer noMidi;
    BackgroundAudioThread audio ([&] (int block) {
        audioBuffer.clear();
        engine->process (audioBuffer, block % 8 == 0 ? midi : noMidi, 480.0, true);
        engine->setChordNotes ({ 0, 4, 7 }); // as the companion poll does on this thread
    });

    std::array<juce::String, EmitterEngine::numEmitters> lastFolder;
    lastFolder.fill (first);
    // Holds each emitter's current volume, so emitters the loop never picks still compare
    // correctly at the end.
    std::array<float, EmitterEngine::numEmitters> lastVolume {};
    for (int e = 0; e < EmitterEngine::numEmitters; ++e)
        lastVolume[(size_t) e] = engine->getSettings (e).volume.load();

    // A fixed seed gives the same sequence of emitters and volumes on every run.
    juce::Random random (7);
    for (int round = 0; round < 300; ++round)
    {
        const int e = random.nextInt (EmitterEngine::numEmitters);
        lastFolder[(size_t) e] = round % 2 == 0 ? first : second;
        lastVolume[(size_t) e] = random.nextFloat();
        engine->setFolder (e, lastFolder[(size_t) e]);
        engine->startEmitter (e);
        engine->setVolume (e, lastVolume[(size_t) e]);
        engine->setGlideMs (e, 50.0f);
        engine->setMode (e, round % 2);
        engine->setNoteSource (e, round % 3 == 0 ? 1 : 0);
        engine->setHumanize (e, 5.0f);
        engine->setRhythmPreset (e, round % 4);
        engine->setKeyNotes (round % 2 == 0 ? cMajor : PitchClassList { 1, 3, 6, 8, 10 });
        engine->setTranspose (round % 5 - 2);
        engine->setMasterVolume (0.9f);
        EXPECT_EQ (engine->getFolder (e), round % 2 == 0 ? first : second);
        if (round % 7 == 0)
            engine->stopEmitter (e);
        // Lets the audio thread render two blocks between rounds, so the changes overlap with
        // rendering.
        audio.waitForBlocks (2);
    }
    engine->stopAll();
    audio.stop();

    // Once the audio thread stops, the engine holds what the message thread set last, nothing
    // runs, and every particle ends with its sample (3000 samples, then the release).
    for (int e = 0; e < EmitterEngine::numEmitters; ++e)
    {
        EXPECT_EQ (engine->getFolder (e), lastFolder[(size_t) e]);
        EXPECT_EQ (engine->getSettings (e).volume.load(), lastVolume[(size_t) e]);
    }
    // 40 blocks of 256 are 10240 samples, more than a 3000-sample particle plus its release.
    for (int block = 0; block < 40; ++block)
        render (false, {}, 256);
    EXPECT_FALSE (engine->isAnyRunning());
    for (int v = 0; v < pool().getNumVoices(); ++v)
        EXPECT_FALSE (pool().getVoice (v).getDisplay().active) << "voice " << v;
}

//==============================================================================
// The standalone application has no host transport: a MIDI note must still sound.
TEST (EmitterInProcessor, MidiNoteSoundsWithoutHostTransport)
{
    // A one-second sample at level 0.5 in folder Tones.
    SampleFolderFixture folder ({ { "tone", { "C" }, 0.5f, 1.0 } });

    DRISKAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (folder.loadInto (processor.sampleLibrary, "Tones"));
    processor.emitterEngine.setFolder (0, "Tones");
    processor.emitterEngine.setMidiNote (0, 60);

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    // A block with no MIDI must stay silent.
    EXPECT_EQ (block.getMagnitude (0, 512), 0.0f);

    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    processor.processBlock (block, midi);
    // The note sounds in the next block, even with no MIDI and no transport.
    processor.processBlock (block, midi = {});
    EXPECT_GT (block.getMagnitude (0, 512), 0.0f);
}
} // namespace
