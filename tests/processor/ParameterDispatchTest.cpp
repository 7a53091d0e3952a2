/*
 * Drives the processor's parameters and checks which engine field each one reaches, and when it
 * does. A fixture prepares a processor against a shared-state view with no companion and renders
 * one block. Each test then sets plain parameter values, renders blocks and reads the emitter,
 * looper and sequencer engines back through const accessors. Several tests also change engines
 * directly between parameter changes. This tells values pushed by a listener on change apart from
 * values pushed again by preparation or by another parameter's change. The last two tests check
 * the dispatch path for heap allocation and for automation from another thread while blocks
 * render.
 */
#include "engine/processor/DRISKAudioProcessor.h"

#include "tests/support/AudioFixtures.h"
#include "tests/support/CompanionPublisher.h"
#include "tests/support/RealtimeAudit.h"
#include "tests/support/ParameterSetting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace
{
// Preparation and every rendered block use these; 256 frames at 48 kHz is about 5.3 ms per block.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

// Each test gets a freshly prepared processor that has already rendered one block, so anything set
// up by preparation is in place before the first parameter change.
class ParameterDispatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A companion that never appears, so the poll leaves the notes as the mirrors say.
        processor.setSharedStateViewForTesting (&noCompanion);
        processor.prepareToPlay (sampleRate, blockSize);
        // Rendering once here means the first block a test renders is never the first one after
        // preparation.
        renderBlock();
    }

    // Takes a plain, unnormalised value. The ASSERT returns only from this helper, not from the
    // calling test, so a rejected identifier shows up as a failure tagged with the identifier
    // while the test carries on.
    void setParameter (const juce::String& id, float plainValue)
    {
        ASSERT_TRUE (setParameterValue (processor, id, plainValue)) << id;
    }

    // Plain value as stored by the value tree state, for example 1.0 for the "Chord" item of a
    // note-source choice.
    float plainValue (const juce::String& id) const { return processor.parameters.getRawParameterValue (id)->load(); }

    // Renders one stereo block of blockSize frames with an empty MIDI buffer. Tests call this
    // after a parameter change so that the processor can act on it within processBlock.
    void renderBlock()
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
    }

    // Read-only views of the engines for assertions; tests that must change an engine go through
    // processor directly instead.
    const EmitterEngine& emitter() const { return processor.emitterEngine; }
    const LooperEngine& looper() const { return processor.looperEngine; }
    const SequencerEngine& sequencer() const { return processor.sequencerEngine; }

    UniqueSharedObjectName companionName;
    // Built from companionName, so it must be declared after it. Declaring it before processor
    // also means the processor is destroyed first, while the view it was handed still exists.
    SharedStateView noCompanion { companionName.name };
    DRISKAudioProcessor processor;
};

/** Which preset rhythm an emitter's step pattern is, or -1. */
double presetRhythmOf (const EmitterEngine& engine, int emitter)
{
    // The engine's pattern as a list. Each preset is run through StepPattern the same way, so both
    // sides are compared in one form.
    const auto pattern = engine.getPlayState (emitter).stepPattern.toList();
    const auto& presets = EmitterEngine::rhythmPresets();
    for (size_t i = 0; i < presets.size(); ++i)
        if (StepPattern::fromList (presets[i]).toList() == pattern)
            return (double) i;
    // -1 is no preset index, so a pattern matching none of them fails any case expecting 0 to 3.
    // The return type is double so it fits the Read signature.
    return -1.0;
}
} // namespace

//==============================================================================
// Each case first moves the parameter to `away` (the engine field must then differ from the
// expectation, so a value that merely stayed from preparation cannot pass), then to `value`,
// and reads the engine field back after one block.
TEST_F (ParameterDispatchTest, EachParameterReachesItsEngineFieldConverted)
{
    using Read = std::function<double (const DRISKAudioProcessor&)>;
    // One row per route from a parameter to an engine field. A parameter feeding several engines
    // gets one row per engine, so each route fails on its own. read returns double so that ints,
    // bools and floats all compare through one type.
    struct Case
    {
        const char* id;
        float away;
        float value;
        const char* field;
        Read read;
        // Written as a float literal where the field is a float. Both sides then widen the same
        // float to double, and EXPECT_DOUBLE_EQ can match exactly, whereas 0.3 as a double differs
        // from 0.3f widened.
        double expected;
    };

    // Name an engine inside the row lambdas; each returns a const reference, so reading a field
    // cannot change the processor.
    const auto& E = [] (const DRISKAudioProcessor& p) -> const EmitterEngine& { return p.emitterEngine; };
    const auto& L = [] (const DRISKAudioProcessor& p) -> const LooperEngine& { return p.looperEngine; };
    const auto& S = [] (const DRISKAudioProcessor& p) -> const SequencerEngine& { return p.sequencerEngine; };

    // Expected values show each route's conversion. A MIDI note choice index i becomes note i - 1:
    // 61 gives 60, 0 ("Off") gives -1, and 128 gives 127. Fade-in and exit duration go from
    // milliseconds to seconds: 5 gives 0.005 and 500 gives 0.5. A rhythm index must leave the
    // emitter on that preset pattern.
    const Case cases[] = {
        { "looper_pad11_volume", 0.9f, 0.3f, "pad 11 volume", [&] (auto& p) { return L (p).getPadVolume (11); }, 0.3f },
        { "looper_pad0_volume", 0.9f, 0.45f, "pad 0 volume", [&] (auto& p) { return L (p).getPadVolume (0); }, 0.45f },
        { "looper_pad7_noteSource", 1.0f, 0.0f, "pad 7 note source",
          [&] (auto& p) { return L (p).getPadNoteSource (7); }, 0 },
        { "emitter_3_midiNote", 10.0f, 61.0f, "emitter 3 MIDI note",
          [&] (auto& p) { return E (p).getSettings (3).midiNote.load(); }, 60 },
        { "emitter_3_midiNote", 10.0f, 0.0f, "emitter 3 MIDI note",
          [&] (auto& p) { return E (p).getSettings (3).midiNote.load(); }, -1 },
        { "emitter_7_midiNote", 10.0f, 128.0f, "emitter 7 MIDI note",
          [&] (auto& p) { return E (p).getSettings (7).midiNote.load(); }, 127 },
        { "emitter_7_volume", 0.9f, 0.25f, "emitter 7 volume",
          [&] (auto& p) { return E (p).getSettings (7).volume.load(); }, 0.25f },
        { "emitter_2_humanize", 10.0f, 40.0f, "emitter 2 humanize",
          [&] (auto& p) { return E (p).getSettings (2).humanizeMs.load(); }, 40.0f },
        { "emitter_0_maxParticles", 3.0f, 17.0f, "emitter 0 max particles",
          [&] (auto& p) { return E (p).getSettings (0).maxParticles.load(); }, 17 },
        { "emitter_5_mode", 1.0f, 0.0f, "emitter 5 mode", [&] (auto& p) { return E (p).getSettings (5).mode.load(); },
          0 },
        { "emitter_6_rhythm", 0.0f, 2.0f, "emitter 6 rhythm", [&] (auto& p) { return presetRhythmOf (E (p), 6); }, 2 },
        { "emitter_4_glide", 100.0f, 2500.0f, "emitter 4 glide", [&] (auto& p) { return E (p).getGlideMs (4); },
          2500.0f },
        { "fade_in", 50.0f, 5.0f, "emitter fade-in", [&] (auto& p) { return E (p).getPool().getFadeIn(); }, 0.005f },
        { "fade_in", 50.0f, 5.0f, "looper fade-in", [&] (auto& p) { return L (p).getFadeIn(); }, 0.005f },
        { "fade_in", 50.0f, 5.0f, "sequencer fade-in", [&] (auto& p) { return S (p).getPool().getFadeIn(); }, 0.005f },
        { "exit_duration", 1000.0f, 500.0f, "emitter exit duration",
          [&] (auto& p) { return E (p).getPool().getExitDuration(); }, 0.5f },
        { "exit_duration", 1000.0f, 500.0f, "looper exit duration", [&] (auto& p) { return L (p).getExitDuration(); },
          0.5f },
        { "exit_duration", 1000.0f, 500.0f, "sequencer exit duration",
          [&] (auto& p) { return S (p).getPool().getExitDuration(); }, 0.5f },
        { "glide_type", 5.0f, 2.0f, "emitter glide curve", [&] (auto& p) { return E (p).getPool().getGlideType(); },
          2 },
        { "glide_type", 5.0f, 2.0f, "looper glide curve", [&] (auto& p) { return L (p).getGlideType(); }, 2 },
        { "glide_type", 5.0f, 2.0f, "sequencer glide curve", [&] (auto& p) { return S (p).getPool().getGlideType(); },
          2 },
        { "globalTranspose", 2.0f, -3.0f, "emitter transpose", [&] (auto& p) { return E (p).getPool().getTranspose(); },
          -3 },
        { "globalTranspose", 2.0f, -3.0f, "looper transpose", [&] (auto& p) { return L (p).getTranspose(); }, -3 },
        { "globalTranspose", 2.0f, -3.0f, "sequencer transpose",
          [&] (auto& p) { return S (p).getPool().getTranspose(); }, -3 },
        { "gracefulStop", 1.0f, 0.0f, "emitter graceful stop", [&] (auto& p) { return E (p).isGracefulStop(); }, 0 },
        { "gracefulStop", 1.0f, 0.0f, "looper graceful stop", [&] (auto& p) { return L (p).getGracefulStop(); }, 0 },
        { "gracefulStop", 1.0f, 0.0f, "sequencer graceful stop", [&] (auto& p) { return S (p).getGracefulStop(); }, 0 },
        { "exit_stutter", 0.0f, 1.0f, "emitter stutter",
          [&] (auto& p) { return E (p).getPool().getExitEffects().stutter; }, 1 },
        { "exit_filter", 0.0f, 1.0f, "looper filter", [&] (auto& p) { return L (p).getExitEffects().filter; }, 1 },
        { "exit_doppler", 0.0f, 1.0f, "sequencer doppler",
          [&] (auto& p) { return S (p).getPool().getExitEffects().doppler; }, 1 },
        { "seq_portamento", 50.0f, 300.0f, "sequencer glide", [&] (auto& p) { return S (p).getPool().getGlideMs(); },
          300.0f },
        { "seq_volume", 0.8f, 0.35f, "sequencer volume", [&] (auto& p) { return S (p).getVolume(); }, 0.35f },
        { "looper_glide", 50.0f, 700.0f, "pad 0 glide", [&] (auto& p) { return L (p).getPadGlideMs (0); }, 700.0f },
        { "looper_glide", 50.0f, 700.0f, "pad 11 glide", [&] (auto& p) { return L (p).getPadGlideMs (11); }, 700.0f },
        { "looper_masterVolume", 0.8f, 0.6f, "looper volume", [&] (auto& p) { return L (p).getVolume(); }, 0.6f },
        { "masterVolume", 0.8f, 0.4f, "emitter master volume", [&] (auto& p) { return E (p).getMasterVolume(); },
          0.4f },
        { "syncToVantrel", 1.0f, 0.0f, "sync switch", [&] (auto& p) { return p.getScaleMirror().syncEnabled; }, 0 },
    };

    for (const auto& c : cases)
    {
        // Failures inside the loop carry both the identifier and the field label, since several
        // rows share one identifier.
        SCOPED_TRACE (juce::String (c.id) + " -> " + c.field);

        setParameter (c.id, c.away);
        renderBlock();
        EXPECT_NE (c.read (processor), c.expected) << "the field did not move away first";

        setParameter (c.id, c.value);
        renderBlock();
        // Reading after one block accepts a route that applies on change as well as one the block
        // applies.
        EXPECT_DOUBLE_EQ (c.read (processor), c.expected);
    }
}

TEST_F (ParameterDispatchTest, NoteSourceParameterRefitsAPlayingPad)
{
    // Key notes C major, chord notes {C, E, G, B}: {D, F} fits the key as it is and the chord
    // only two semitones up.
    fixtures::TempDir dir;
    // A mono file whose every sample is 0.25, enough for the pad to load and play.
    fixtures::writeAudioFile (dir["Pad/df.wav"], 48000, 1, sampleRate, [] (int, int) { return 0.25f; });
    // The sample's notes are declared as D and F; these decide how far the pad must be transposed
    // to fit.
    fixtures::writeSamplesData (dir["Pad"], R"({ "df": { "note_names": ["D", "F"] } })");
    ASSERT_TRUE (processor.sampleLibrary.loadFolder (dir["Pad"], "Pad"));

    // The parameter starts at Chord, and the engine is put in Chord directly. The later switch to
    // Scale is then a real change for both.
    ASSERT_EQ (plainValue ("looper_pad7_noteSource"), 1.0f); // "Chord"
    processor.looperEngine.setPadNoteSource (7, 1);
    processor.looperEngine.setPadFolder (7, "Pad");
    renderBlock();
    processor.looperEngine.startPad (7);
    renderBlock();
    ASSERT_TRUE (looper().isPadPlaying (7));
    ASSERT_EQ (looper().getPadTransposition (7), 2);

    // Only the parameter changes here. The pad must drop from 2 to transposition 0 while it keeps
    // playing, so the refit happens without a restart.
    setParameter ("looper_pad7_noteSource", 0.0f); // "Scale"
    renderBlock();
    EXPECT_EQ (looper().getPadNoteSource (7), 0);
    EXPECT_EQ (looper().getPadTransposition (7), 0);
    EXPECT_TRUE (looper().isPadPlaying (7));
}

TEST_F (ParameterDispatchTest, AnExitSwitchAlsoReappliesGlideCurveFadeInAndDuration)
{
    // Plain values in the host's units: curve index 3, a 20 ms fade-in and an 800 ms exit
    // duration. The engines must hold 0.02 s and 0.8 s for them.
    setParameter ("glide_type", 3.0f);
    setParameter ("fade_in", 20.0f);
    setParameter ("exit_duration", 800.0f);

    // Something other than the parameters changed the engines meanwhile.
    processor.emitterEngine.setGlideType (0);
    processor.emitterEngine.setFadeIn (0.1f);
    processor.looperEngine.setGlideType (0);
    processor.looperEngine.setFadeIn (0.1f);
    processor.sequencerEngine.setGlideType (0);
    processor.sequencerEngine.setFadeIn (0.1f);
    // Only the sequencer's exit duration is overwritten, so its 0.8 s check below is the one that
    // depends on the reapply.
    processor.sequencerEngine.setExitDuration (0.1f);
    renderBlock();
    // The direct change survived a block, so the block itself does not push glide_type back; only
    // the exit switch below may restore it.
    ASSERT_EQ (sequencer().getPool().getGlideType(), 0);

    // Turning one exit effect on is the trigger. Stutter and filter keep their default off and
    // must still read false.
    setParameter ("exit_doppler", 1.0f);
    renderBlock();

    // Values are copied out when readings is built, so all three engines are sampled at the same
    // point after the block.
    struct Reading
    {
        const char* engine;
        ExitEffects effects;
        float exitDuration;
        int glideType;
        float fadeIn;
    };
    const Reading readings[] = {
        { "emitter", emitter().getPool().getExitEffects(), emitter().getPool().getExitDuration(),
          emitter().getPool().getGlideType(), emitter().getPool().getFadeIn() },
        { "looper", looper().getExitEffects(), looper().getExitDuration(), looper().getGlideType(),
          looper().getFadeIn() },
        { "sequencer", sequencer().getPool().getExitEffects(), sequencer().getPool().getExitDuration(),
          sequencer().getPool().getGlideType(), sequencer().getPool().getFadeIn() },
    };
    for (const auto& r : readings)
    {
        SCOPED_TRACE (r.engine);
        EXPECT_FALSE (r.effects.stutter);
        EXPECT_FALSE (r.effects.filter);
        EXPECT_TRUE (r.effects.doppler);
        EXPECT_FLOAT_EQ (r.exitDuration, 0.8f);
        EXPECT_EQ (r.glideType, 3);
        EXPECT_FLOAT_EQ (r.fadeIn, 0.02f);
    }
}

TEST_F (ParameterDispatchTest, MasterVolumeOverwritesLooperAndSequencerUntilTheirOwnChangeOrPreparation)
{
    setParameter ("looper_masterVolume", 0.7f);
    // masterVolume is set after looper_masterVolume, so its 0.5 overwrites the looper's 0.7 as
    // well as the sequencer's volume.
    setParameter ("masterVolume", 0.5f);
    renderBlock();
    EXPECT_FLOAT_EQ (emitter().getMasterVolume(), 0.5f);
    EXPECT_FLOAT_EQ (looper().getVolume(), 0.5f);
    EXPECT_FLOAT_EQ (sequencer().getVolume(), 0.5f);

    // The looper's own parameter takes its engine back. The sequencer gets no change of its own
    // and keeps the master's 0.5.
    setParameter ("looper_masterVolume", 0.8f);
    renderBlock();
    EXPECT_FLOAT_EQ (emitter().getMasterVolume(), 0.5f);
    EXPECT_FLOAT_EQ (looper().getVolume(), 0.8f);
    EXPECT_FLOAT_EQ (sequencer().getVolume(), 0.5f);

    // Preparing again hands the sequencer its own volume back; the master stays as it was.
    processor.prepareToPlay (sampleRate, blockSize);
    renderBlock();
    // 0.8 is seq_volume's default, never changed in this test.
    EXPECT_FLOAT_EQ (sequencer().getVolume(), 0.8f);
    EXPECT_FLOAT_EQ (looper().getVolume(), 0.8f);
    EXPECT_FLOAT_EQ (emitter().getMasterVolume(), 0.5f);
}

TEST_F (ParameterDispatchTest, ParametersNobodyListensToChangeNothing)
{
    // Wraps the vector so the check is one equality over fields read in a fixed order. A route
    // that moved any single field breaks it.
    struct Snapshot
    {
        std::vector<double> values;
        bool operator== (const Snapshot& other) const { return values == other.values; }
    };
    // Reads every emitter's settings and glide, every pad's volume, note source, repeat mode and
    // glide, and the engine-wide values. A parameter leaking into any of them changes the vector.
    const auto take = [this] {
        Snapshot s;
        for (int n = 0; n < EmitterEngine::numEmitters; ++n)
        {
            const auto& settings = emitter().getSettings (n);
            s.values.insert (s.values.end(), { settings.volume.load(), settings.humanizeMs.load(),
                                               (double) settings.maxParticles.load(), (double) settings.mode.load(),
                                               (double) settings.midiNote.load(), emitter().getGlideMs (n) });
        }
        for (int pad = 0; pad < LooperEngine::numPads; ++pad)
            s.values.insert (s.values.end(),
                             { looper().getPadVolume (pad), (double) looper().getPadNoteSource (pad),
                               (double) looper().getPadRepeatMode (pad), looper().getPadGlideMs (pad) });
        s.values.insert (s.values.end(),
                         { emitter().getMasterVolume(), looper().getVolume(), sequencer().getVolume(),
                           sequencer().getPool().getGlideMs(), (double) sequencer().getPool().getTranspose(),
                           emitter().getPool().getFadeIn(), looper().getFadeIn(),
                           (double) processor.getScaleMirror().syncEnabled });
        return s;
    };

    const auto before = take();
    // None of these may move a snapshot field, including pad 3's repeat mode and glide, which the
    // snapshot reads.
    setParameter ("emitter_humanize", 60.0f);
    setParameter ("emitter_maxParticles", 30.0f);
    setParameter ("emitter_mode", 1.0f);
    setParameter ("looper_pad3_repeatMode", 1.0f);
    setParameter ("looper_pad3_portamento", 1500.0f);
    setParameter ("seq_midiOutput", 1.0f);
    renderBlock();

    EXPECT_TRUE (take() == before);
    EXPECT_TRUE (sequencer().isMidiOutputOn()) << "the block itself follows the MIDI switch";
}

TEST_F (ParameterDispatchTest, PreparationPushesParametersButNotTheOnesOnlyTheListenerCarries)
{
    setParameter ("emitter_2_volume", 0.2f);
    setParameter ("looper_pad4_volume", 0.15f);
    setParameter ("looper_glide", 900.0f);
    setParameter ("seq_volume", 0.3f);
    setParameter ("exit_filter", 1.0f);
    setParameter ("seq_portamento", 1200.0f);
    setParameter ("emitter_1_glide", 3000.0f);

    // Overwritten behind the parameters' backs.
    processor.emitterEngine.setVolume (2, 1.0f);
    processor.looperEngine.setPadVolume (4, 1.0f);
    processor.looperEngine.setAllPadsGlideMs (10.0f);
    processor.sequencerEngine.setVolume (1.0f);
    processor.looperEngine.setExitEffects ({});
    processor.sequencerEngine.setGlideMs (5.0f);
    processor.emitterEngine.setGlideMs (1, 20.0f);
    // masterVolume was never set through its parameter in this test, so the engine can only drop
    // this 0.9 if something pushes the parameter's 0.8 default.
    processor.emitterEngine.setMasterVolume (0.9f);
    renderBlock();

    // Preparation must restore the first five parameters over the direct writes and leave the last
    // three as written.
    processor.prepareToPlay (sampleRate, blockSize);
    renderBlock();

    EXPECT_FLOAT_EQ (emitter().getSettings (2).volume.load(), 0.2f);
    EXPECT_FLOAT_EQ (looper().getPadVolume (4), 0.15f);
    // This glide comes from the looper-wide looper_glide at 900 ms, not from the pad's own
    // portamento.
    EXPECT_FLOAT_EQ (looper().getPadGlideMs (4), 900.0f);
    EXPECT_FLOAT_EQ (sequencer().getVolume(), 0.3f);
    EXPECT_TRUE (looper().getExitEffects().filter);

    // Reach the engines only when they change.
    EXPECT_FLOAT_EQ (sequencer().getPool().getGlideMs(), 5.0f);
    EXPECT_FLOAT_EQ (emitter().getGlideMs (1), 20.0f);
    EXPECT_FLOAT_EQ (emitter().getMasterVolume(), 0.9f);
}

TEST_F (ParameterDispatchTest, DispatchFromTheAudioThreadAllocatesNothing)
{
    // Skips rather than passes when counting is off, so a green run always means allocations were
    // counted.
    if (! RealtimeAudit::isAllocationCountingAvailable())
        GTEST_SKIP() << "allocations are not counted in this build";

    const char* ids[] = { "masterVolume",        "globalTranspose",        "gracefulStop",
                          "looper_pad11_volume", "looper_pad7_noteSource", "emitter_3_midiNote",
                          "emitter_5_glide",     "exit_doppler",           "fade_in",
                          "glide_type",          "seq_portamento" };
    // Parameters are looked up and the vector grown before the audit scope opens, so neither is
    // counted.
    std::vector<juce::AudioProcessorParameter*> targets;
    for (auto* id : ids)
        targets.push_back (processor.parameters.getParameter (id));

    RealtimeAudit::Scope audit;
    for (int round = 0; round < 4; ++round)
        for (auto* parameter : targets)
            parameter->setValueNotifyingHost ((float) (round % 2) * 0.75f + 0.1f);
    EXPECT_EQ (audit.counts().allocations, 0);
}

TEST_F (ParameterDispatchTest, AutomationFromAnotherThreadWhileBlocksRender)
{
    // Every host parameter, so the automation thread exercises all routes at once.
    std::vector<juce::AudioProcessorParameter*> listened;
    for (auto* parameter : processor.getParameters())
        listened.push_back (parameter);

    std::atomic<bool> done { false };
    std::thread automation ([&] {
        for (int round = 0; round < 20; ++round)
            for (size_t i = 0; i < listened.size(); ++i)
                listened[i]->setValueNotifyingHost ((float) ((round + (int) i) % 5) / 4.0f);
        done = true;
    });

    int blocks = 0;
    // Keeps rendering until the thread finishes, and for at least 10 blocks even if it finishes
    // first, so blocks run alongside the automation.
    while (! done.load() || blocks < 10)
    {
        renderBlock();
        ++blocks;
    }
    automation.join();
    // One more block after join gives the last values their chance to reach the engines.
    renderBlock();

    // Once the race is over, each engine field must equal the plain value its parameter ended on.
    EXPECT_FLOAT_EQ (emitter().getSettings (7).volume.load(), plainValue ("emitter_7_volume"));
    EXPECT_FLOAT_EQ (looper().getPadVolume (11), plainValue ("looper_pad11_volume"));
}
