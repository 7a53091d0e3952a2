/*
 * Tests the particle tube, which draws one emitter's sounding voices as dots inside a horizontal
 * band. A fixture runs a real emitter engine over a small library, one block of 10 ms at a time,
 * spawns particles and hands the engine's voice displays to a tube. Each timer tick of the tube
 * turns those displays into dots and per-voice tracks. The tests check dot heights by transposed
 * pitch class, filtering by emitter, retuning glides and follow speed, exits, library clears and
 * missing displays. The static look helpers are tested without an engine: the name jitter, the
 * exit shrink, the spreading of close dots and the empty background.
 */
#include "tests/support/SampleFolderFixture.h"

#include "engine/emitter/EmitterEngine.h"
#include "ui/emitter/ParticleTube.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Pitch-class sets for the key. D major is listed with 1 last, so the set's order is not sorted.
const PitchClassList cMajor { 0, 2, 4, 5, 7, 9, 11 };
const PitchClassList dMajor { 2, 4, 6, 7, 9, 11, 1 };

/** An emitter engine over a small library, rendered block by block on the test's thread, and
    a tube for one of its emitters. Each emitter gets its own folder, so a spawn picks the
    sample the test means. */
class ParticleTubeTest : public ::testing::Test
{
protected:
    static constexpr double sampleRate = 48000.0;
    // 480 frames at 48 kHz is 10 ms per block, so render (20) is 0.2 s and render (200) is 2 s.
    static constexpr int blockSize = 480;

    void SetUp() override
    {
        // One render after setting the key lets the engine take it up before any spawn.
        engine.prepare (sampleRate, blockSize);
        engine.setKeyNotes (cMajor);
        render();
    }

    /** Loads one folder of a single sample (1 s at the engine's rate) and gives it to the emitter. */
    void giveEmitterSample (int emitter, const juce::String& name, const juce::StringArray& noteNames)
    {
        folders.push_back (std::make_unique<SampleFolderFixture> (
            std::vector<SampleFolderFixture::Sample> { { name, noteNames, 0.5f, 1.0, sampleRate } }));
        // Gives each emitter its own folder key, so a spawn can only pick that emitter's sample.
        const auto key = "Folder" + juce::String (emitter);
        ASSERT_TRUE (folders.back()->loadInto (library, key));
        ASSERT_TRUE (engine.setFolder (emitter, key));
    }

    void render (int blocks = 1)
    {
        for (int b = 0; b < blocks; ++b)
        {
            // Each block is cleared first, because the engine's output is only used to advance its
            // state.
            buffer.clear();
            engine.process (buffer, {}, 120.0, false);
        }
    }

    /** One particle of the emitter, published after a block. */
    void spawn (int emitter)
    {
        ASSERT_TRUE (engine.spawnParticle (emitter, 1.0f));
        render();
    }

    std::unique_ptr<ParticleTube> makeTube (int emitter)
    {
        auto tube = std::make_unique<ParticleTube> (emitter);
        // The tube reads voices from the displays and glide times from the engine. Either may be
        // null.
        tube->setVoiceDisplays (&engine.getVoiceDisplays());
        tube->setEmitterEngine (&engine);
        tube->setSize (200, 40);
        return tube;
    }

    // Shared by the library and the engine. The library is declared before the engine so it is
    // built before the engine takes its address.
    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    EmitterEngine engine { &library, nonAudioLock };
    juce::AudioBuffer<float> buffer { 2, blockSize };
    std::vector<std::unique_ptr<SampleFolderFixture>> folders;
};

TEST_F (ParticleTubeTest, EveryPitchClassOfAVoiceIsADotAtItsTransposedHeight)
{
    giveEmitterSample (0, "triad", { "C", "E", "G" });
    // Moving C, E and G up two gives D, F# and A, which all lie in D major.
    engine.setKeyNotes (dMajor); // C, E, G fit D major best two semitones up
    render();
    spawn (0);

    auto tube = makeTube (0);
    tube->timerCallback();

    const auto& dots = tube->getParticles();
    ASSERT_EQ (dots.size(), 3u);
    const float jitter = ParticleTube::jitterForName ("triad");
    // Height is the transposed pitch class over 12 plus the sample's jitter: 2/12, 6/12 and 9/12.
    EXPECT_NEAR (dots[0].y, 2.0f / 12.0f + jitter, 1.0e-5f);
    EXPECT_NEAR (dots[1].y, 6.0f / 12.0f + jitter, 1.0e-5f);
    EXPECT_NEAR (dots[2].y, 9.0f / 12.0f + jitter, 1.0e-5f);
    // Only the voice's first dot carries the trail, and a voice makes one track.
    EXPECT_FALSE (dots[0].trail.isEmpty());
    EXPECT_TRUE (dots[1].trail.isEmpty());
    EXPECT_TRUE (dots[2].trail.isEmpty());
    EXPECT_EQ (tube->getTracks().size(), 1u);
}

TEST_F (ParticleTubeTest, DotsShowOnlyTheirOwnEmittersVoicesAndTracksEndWithTheirVoices)
{
    giveEmitterSample (0, "mine", { "C" });
    giveEmitterSample (1, "other", { "E" });
    spawn (0);
    spawn (1);

    auto tube = makeTube (0);
    tube->timerCallback();
    // Emitter 1's voice is playing too, but the tube for emitter 0 shows only its own.
    EXPECT_EQ (tube->getParticles().size(), 1u);
    EXPECT_EQ (tube->getTracks().size(), 1u);

    engine.releaseAllVoices();
    // 50 blocks is 0.5 s.
    render (50); // past the release ramp
    tube->timerCallback();
    EXPECT_TRUE (tube->getParticles().empty());
    EXPECT_TRUE (tube->getTracks().empty());
}

TEST_F (ParticleTubeTest, ARetunedVoiceMovesItsHeightTheShortWayRound)
{
    giveEmitterSample (0, "bnote", { "B" });
    spawn (0);

    auto tube = makeTube (0);
    tube->timerCallback();
    ASSERT_EQ (tube->getTracks().size(), 1u);
    // B is pitch class 11, so the height starts at 11/12.
    EXPECT_NEAR (tube->getTracks().begin()->second.pitchHeight, 11.0f / 12.0f, 1.0e-6f);

    // With the key C and F, B moves to C. Going up one semitone is shorter than going down eleven.
    engine.setKeyNotes ({ 0, 5 }); // B now fits only a semitone up, at C
    render();
    tube->timerCallback();

    const float follow = tube->getFollowSpeed();
    // One tick closes the follow-speed share of the 1/12 gap, so the height goes up, not down
    // toward 0.
    EXPECT_NEAR (tube->getTracks().begin()->second.pitchHeight, 11.0f / 12.0f + follow / 12.0f, 1.0e-6f);

    // Many ticks later it has arrived at C from below, one twelfth above B.
    for (int tick = 0; tick < 200; ++tick)
        tube->timerCallback();
    // The height ends at 12/12, not 0, so the track did not wrap.
    EXPECT_NEAR (tube->getTracks().begin()->second.pitchHeight, 1.0f, 1.0e-4f);
}

TEST_F (ParticleTubeTest, FollowSpeedComesFromTheEmittersGlideTime)
{
    struct Case
    {
        const char* what;
        int emitter;
        bool withEngine;
        float glideMs;
        double expectedGlideMs;
    };
    const Case cases[] = {
        { "default glide", 0, true, 1000.0f, 1000.0 },
        { "short glide", 2, true, 20.0f, 33.3 }, // one tick at least
        { "no engine", 0, false, 1000.0f, 100.0 },
        { "index outside the emitters", 9, true, 1000.0f, 500.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        engine.setGlideMs (c.emitter, c.glideMs);
        ParticleTube tube (c.emitter);
        tube.setEmitterEngine (c.withEngine ? &engine : nullptr);
        // The expected speed leaves 5% of a gap after the glide's number of 33.3 ms ticks. 20 ms
        // is raised to one tick, which gives 0.95.
        const double ticks = juce::jmax (1.0, c.expectedGlideMs / 33.3);
        // Without an engine the glide is 100 ms, and for an index outside the emitters it is 500
        // ms.
        EXPECT_NEAR (tube.getFollowSpeed(), 1.0 - std::pow (0.05, 1.0 / ticks), 1.0e-6);
    }

    ParticleTube defaultTube (0);
    defaultTube.setEmitterEngine (&engine);
    engine.setGlideMs (0, 1000.0f);
    // 1000 ms is about 30 ticks, and 1 - 0.05^(1/30.03) comes to about 0.095.
    EXPECT_NEAR (defaultTube.getFollowSpeed(), 0.095f, 0.001f);
}

TEST_F (ParticleTubeTest, ASampleWithoutPitchClassesSitsAtItsTransposition)
{
    folders.push_back (std::make_unique<SampleFolderFixture> (
        std::vector<SampleFolderFixture::Sample> { { "unpitched", {}, 0.5f, 1.0, sampleRate } }));
    // The load's result is not asserted here. findSample below checks the sample came in.
    folders.back()->loadInto (library, "Plain"); // the folder's metadata lists nothing
    ASSERT_NE (library.findSample ("unpitched"), nullptr);
    ASSERT_TRUE (engine.setFolder (0, "Plain"));
    engine.setTranspose (3);
    render();
    spawn (0);

    auto tube = makeTube (0);
    tube->timerCallback();
    ASSERT_EQ (tube->getParticles().size(), 1u);
    // With no pitch classes, the height is just the transposition, 3/12, plus the jitter.
    EXPECT_NEAR (tube->getParticles()[0].y, 3.0f / 12.0f + ParticleTube::jitterForName ("unpitched"), 1.0e-5f);
}

TEST_F (ParticleTubeTest, AnExitingVoiceCarriesItsExitProgress)
{
    giveEmitterSample (0, "leaving", { "C", "C#" });
    // C and C# fit a key with three neighbouring semitones, so the voice starts normally.
    engine.setKeyNotes ({ 0, 1, 2 });
    render();
    spawn (0);
    engine.setExitEffects ({ false, true, false });
    engine.setExitDuration (1.0f);
    engine.setKeyNotes ({ 0, 6 }); // no two neighbouring semitones: fits nowhere
    // No shift puts both C and C# into {0, 6}, so the voice goes into its exit.
    render (20);                   // 0.2 s into a 1 s exit

    auto tube = makeTube (0);
    tube->timerCallback();
    ASSERT_EQ (tube->getParticles().size(), 2u);
    // Both of the voice's dots share the same progress, 0.2 of the 1 s exit.
    for (const auto& dot : tube->getParticles())
        EXPECT_NEAR (dot.exit, 0.2f, 0.02f);
}

TEST_F (ParticleTubeTest, AClearedLibraryLeavesNothingToShow)
{
    giveEmitterSample (0, "gone", { "C", "E" });
    spawn (0);
    auto tube = makeTube (0);
    tube->timerCallback();
    ASSERT_EQ (tube->getParticles().size(), 2u);

    // Until the audio thread lets go, the voice still shows its (retired, not freed) entry.
    library.clear();
    tube->timerCallback();
    EXPECT_EQ (tube->getParticles().size(), 2u);

    render();
    // Garbage can be collected only after a render has let the audio side let go of the entry.
    library.collectGarbage();
    tube->timerCallback();
    EXPECT_TRUE (tube->getParticles().empty());
    EXPECT_TRUE (tube->getTracks().empty());
}

TEST_F (ParticleTubeTest, WithoutVoiceDisplaysNothingChanges)
{
    giveEmitterSample (0, "triad", { "C", "E", "G" });
    spawn (0);
    auto tube = makeTube (0);
    tube->timerCallback();
    const auto particles = tube->getParticles();
    const auto tracks = tube->getTracks();
    ASSERT_EQ (particles.size(), 3u);

    // Without its voices the tube keeps what it showed, though the voice plays on and then ends.
    tube->setVoiceDisplays (nullptr);
    render (10);
    tube->timerCallback();
    ASSERT_EQ (tube->getParticles().size(), particles.size());
    for (size_t i = 0; i < particles.size(); ++i)
    {
        EXPECT_EQ (tube->getParticles()[i].x, particles[i].x);
        EXPECT_EQ (tube->getParticles()[i].y, particles[i].y);
    }
    EXPECT_EQ (tube->getTracks().size(), tracks.size());

    // 200 blocks is 2 s, well past the 1 s sample.
    render (200); // past the sample's end
    tube->timerCallback();
    EXPECT_EQ (tube->getParticles().size(), particles.size());
    EXPECT_EQ (tube->getTracks().size(), tracks.size());
}

//==============================================================================
TEST (ParticleTubeLook, JitterComesFromTheSampleNamesHash)
{
    struct Case
    {
        const char* name;
        float jitter;
    };
    // h = h * 31 + c over the code points; m = h ^ (h >> 16); low 16 bits of m * -13717.
    const Case cases[] = { { "a", 0.0059233f },
                           { "tone1", -0.0117320f },
                           { "Bell_C4", 0.0057114f },
                           { "\xc3\xa9", -0.0080405f } };
    for (const auto& c : cases)
        EXPECT_NEAR (ParticleTube::jitterForName (juce::String::fromUTF8 (c.name)), c.jitter, 1.0e-6f) << c.name;
}

TEST (ParticleTubeLook, AnExitShrinksAndDarkensTheDot)
{
    const auto colour = juce::Colour (0xffff496d);
    struct Case
    {
        float exit;
        float radiusFactor;
        float blackShare;
        bool core;
    };
    // The factors fit (1 - exit)^1.5, for example 0.5^1.5 = 0.35355 and 0.3^1.5 = 0.16432. The
    // black share is exit / 0.7, capped at 1. Only an exit of zero keeps the core.
    const Case cases[] = {
        { 0.0f, 1.0f, 0.0f, true },
        { 0.5f, 0.35355f, 0.5f / 0.7f, false },
        { 0.7f, 0.16432f, 1.0f, false },
        { 0.9f, 0.03162f, 1.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.exit);
        TubeParticle dot;
        dot.level = 0.5f;
        dot.size = 1.2f;
        dot.colour = colour;
        dot.exit = c.exit;

        const auto look = ParticleTube::dotLook (dot);
        // The 2.5 radius goes with level 0.5. The x radius is the y radius stretched by the dot's
        // size of 1.2.
        EXPECT_NEAR (look.radiusY, 2.5f * c.radiusFactor, 1.0e-4f);
        EXPECT_NEAR (look.radiusX, 2.5f * c.radiusFactor * 1.2f, 1.0e-4f);
        EXPECT_EQ (look.colour, colour.interpolatedWith (juce::Colours::black, c.blackShare));
        EXPECT_EQ (look.hasCore, c.core);
    }

    TubeParticle black;
    black.colour = colour;
    black.exit = 0.7f;
    // At exit 0.7 the blend is all black, whatever the colour.
    EXPECT_EQ (ParticleTube::dotLook (black).colour, juce::Colour (0xff000000));

    TubeParticle vanished;
    vanished.exit = 0.99f;
    // Near the end of its exit a dot is not drawn at all.
    EXPECT_FALSE (ParticleTube::dotLook (vanished).drawn);
}

TEST (ParticleTubeLook, CloseDotsArePushedApart)
{
    struct Case
    {
        const char* what;
        std::vector<juce::Point<float>> in;  // (x, y) in list order
        std::vector<juce::Point<float>> out; // after sorting and spreading
    };
    // Dots come out sorted by x. Each close pair moves each dot 0.01 away from the other, so 0.40
    // and 0.43 become 0.39 and 0.44. The middle of the chain is pushed both ways equally and stays
    // at 0.45. Pairs 0.09 apart in y, or 0.03 apart in x, are left alone.
    const Case cases[] = {
        { "close pair", { { 0.51f, 0.43f }, { 0.50f, 0.40f } }, { { 0.50f, 0.39f }, { 0.51f, 0.44f } } },
        { "far in y", { { 0.50f, 0.40f }, { 0.51f, 0.49f } }, { { 0.50f, 0.40f }, { 0.51f, 0.49f } } },
        { "far in x", { { 0.53f, 0.40f }, { 0.50f, 0.41f } }, { { 0.50f, 0.41f }, { 0.53f, 0.40f } } },
        { "chain of three",
          { { 0.5f, 0.40f }, { 0.5f, 0.45f }, { 0.5f, 0.50f } },
          { { 0.5f, 0.39f }, { 0.5f, 0.45f }, { 0.5f, 0.51f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<TubeParticle> dots;
        for (auto p : c.in)
        {
            TubeParticle dot;
            dot.x = p.x;
            dot.y = p.y;
            dots.push_back (dot);
        }
        // A temporary tube is enough, since only the list passed in is changed.
        ParticleTube (0).arrangeParticles (dots);
        ASSERT_EQ (dots.size(), c.out.size());
        for (size_t i = 0; i < dots.size(); ++i)
        {
            EXPECT_FLOAT_EQ (dots[i].x, c.out[i].x);
            EXPECT_NEAR (dots[i].y, c.out[i].y, 1.0e-6f);
        }
    }

    // Three dots whose order is not transitive still stay in the list.
    std::vector<TubeParticle> dots (3);
    // Neighbouring dots are 0.015 apart in x but the outer two are 0.03 apart, so the nearness
    // test differs from pair to pair.
    dots[0].x = 0.00f, dots[0].y = 0.9f;
    dots[1].x = 0.015f, dots[1].y = 0.1f;
    dots[2].x = 0.03f, dots[2].y = 0.5f;
    ParticleTube (0).arrangeParticles (dots);
    EXPECT_EQ (dots.size(), 3u);
}

TEST (ParticleTubeLook, AnEmptyTubeShowsItsBackgroundOnly)
{
    ParticleTube tube (0);
    tube.setSize (100, 30);
    // With no voice displays or engine, the snapshot shows only the background, checked at the
    // middle and near a corner.
    const auto image = tube.createComponentSnapshot (tube.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (50, 15), juce::Colour (0xff323232));
    EXPECT_EQ (image.getPixelAt (10, 5), juce::Colour (0xff323232));
}
} // namespace
