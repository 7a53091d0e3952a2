#include "engine/processor/DRISKAudioProcessor.h"
#include "tests/support/CompanionPublisher.h"
#include "tests/support/ParameterSetting.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

// End-to-end cost of processBlock at 48 kHz / 512 with the engines as full as they get: both
// 512-voice pools sounding stereo samples (steady, or all gliding) and the looper's twelve pads;
// the worst single block (a companion scale change that refits every sounding voice at once);
// and a block that spawns 64 particles. Only processBlock is timed (manual time): refilling
// the pools between measurements is not.
//
// Counters: voices_per_core is how many such voices one core renders in real time;
// deadline_fraction is the block's time over its deadline (512 / 48000 s), on average and
// (max_deadline_fraction) for the slowest block measured. The cpu_ counters measure the same
// blocks by the thread's CPU clock, which does not count the time other processes take the core
// away (on a shared machine the wall time scatters with the load; the CPU time much less);
// p99_cpu_deadline_fraction is the time that 99 % of the blocks stayed within, which a single
// interruption of the machine does not move as it moves the slowest block.

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double deadlineSeconds = blockSize / sampleRate;
constexpr int numEmitters = 8;
constexpr int samplesPerEmitter = 64; // 8 x 64 distinct samples fill the emitter pool

/** The library on disk: one folder per emitter of 64 distinct stereo tones (1 s, 16-bit, of
    varied pitch classes, so that a scale change refits them to different shifts), and a folder
    of twelve for the pads. Written once per process, removed at exit. */
class BenchLibrary
{
public:
    static const BenchLibrary& get()
    {
        static const BenchLibrary library;
        return library;
    }

    ~BenchLibrary() { root.deleteRecursively(); }

    static juce::String emitterFolder (int e) { return "E" + juce::String (e); }

    juce::File root =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("drisk-bench-block", "");

private:
    BenchLibrary()
    {
        const char* shapes[] = { "C E G", "D F A", "E", "G B D", "A C E", "F# A#", "B D F", "C# F" };
        for (int e = 0; e < numEmitters; ++e)
            writeFolder (emitterFolder (e), samplesPerEmitter, e, shapes);
        writeFolder ("Pads", 12, 8, shapes);
    }

    void writeFolder (const juce::String& name, int count, int seed, const char* const* shapes) const
    {
        auto folder = root.getChildFile (name);
        folder.createDirectory();
        juce::DynamicObject::Ptr metadata (new juce::DynamicObject());
        juce::WavAudioFormat wav;

        for (int i = 0; i < count; ++i)
        {
            const auto sampleName = name + "_" + juce::String (i);
            juce::AudioBuffer<float> audio (2, (int) sampleRate);
            const float w = 0.01f + 0.0007f * (float) (i + 64 * seed);
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < audio.getNumSamples(); ++s)
                    audio.setSample (ch, s, 0.3f * std::sin (w * (float) s * (float) (ch + 1)));

            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
                new juce::FileOutputStream (folder.getChildFile (sampleName + ".wav")), sampleRate, 2, 16, {}, 0));
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());

            juce::Array<juce::var> notes;
            for (const auto& n : juce::StringArray::fromTokens (shapes[(i + seed) % 8], " ", ""))
                notes.add (n);
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("note_names", notes);
            metadata->setProperty (sampleName, juce::var (entry));
        }
        folder.getChildFile ("samples_data.json").replaceWithText (juce::JSON::toString (juce::var (metadata.get())));
    }
};

/** A processor with a companion of its own, the bench library loaded, emitters 0..7 triggered by
    MIDI note 60 (64 particles each at most, round robin over their own folder), 512 sequencer
    events at the start of the timeline, and twelve looping pads. */
class FullProcessor
{
public:
    explicit FullProcessor (int glideCurve = 0)
    {
        processor.setSharedStateViewForTesting (&view);
        processor.prepareToPlay (sampleRate, blockSize);
        midi.ensureSize (64 * 1024);

        const auto& library = BenchLibrary::get();
        for (int e = 0; e < numEmitters; ++e)
            processor.sampleLibrary.loadFolder (library.root.getChildFile (BenchLibrary::emitterFolder (e)),
                                                BenchLibrary::emitterFolder (e));
        processor.sampleLibrary.loadFolder (library.root.getChildFile ("Pads"), "Pads");

        setParameter ("glide_type", (float) glideCurve);
        setParameter ("seq_portamento", 1000.0f);
        setParameter ("exit_stutter", 1.0f);
        setParameter ("exit_filter", 1.0f);
        setParameter ("exit_doppler", 1.0f);
        for (int e = 0; e < numEmitters; ++e)
        {
            const auto prefix = "emitter_" + juce::String (e) + "_";
            setParameter (prefix + "maxParticles", (float) samplesPerEmitter);
            setParameter (prefix + "mode", 1.0f);      // round robin: 64 distinct samples
            setParameter (prefix + "midiNote", 61.0f); // item 61 is note 60
            setParameter (prefix + "glide", 1000.0f);
            processor.emitterEngine.setFolder (e, BenchLibrary::emitterFolder (e));
        }

        auto& sequencer = processor.sequencerEngine;
        sequencer.setLoopLength (8.0);
        for (int i = 0; i < SequencerEngine::maxFiringEvents; ++i)
            sequencer.addEvent (BenchLibrary::emitterFolder (i % numEmitters) + "_" + juce::String (i / numEmitters));

        for (int pad = 0; pad < LooperEngine::numPads; ++pad)
        {
            processor.looperEngine.setPadFolder (pad, "Pads");
            processor.looperEngine.startPad (pad);
        }

        render();
        refill();
    }

    void setParameter (const juce::String& id, float plainValue) { setParameterValue (processor, id, plainValue); }

    /** One block, untimed, with `noteOns` note-ons of `note` at its start. */
    void render (int noteOns = 0, int note = 60)
    {
        midi.clear();
        for (int i = 0; i < noteOns; ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        processor.processBlock (buffer, midi);
    }

    /** One block; returns its wall time in seconds and keeps its CPU time in lastCpuSeconds. */
    double timedRender (int noteOns = 0, int note = 60)
    {
        midi.clear();
        for (int i = 0; i < noteOns; ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        const double cpuStart = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        processor.processBlock (buffer, midi);
        const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        lastCpuSeconds = threadCpuSeconds() - cpuStart;
        return wall;
    }

    static double threadCpuSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
    }

    /** Untimed: lets every pool voice go, then starts 512 particles and 512 sequencer voices, all
        fresh (a second of sound each), past their fade-in. */
    void refill()
    {
        processor.emitterEngine.releaseAllVoices();
        processor.sequencerEngine.releaseAllVoices();
        processor.sequencerEngine.stop();
        render();
        render();
        processor.sequencerEngine.play(); // every event starts at 0: all 512 fire in the next block
        render (samplesPerEmitter);
        render();
        blocksSinceRefill = 0;
    }

    /** Untimed, when the voices are about to end. */
    void refillWhenDue()
    {
        if (++blocksSinceRefill >= 40) // the samples last 93 blocks
            refill();
    }

    int countPoolVoices() const
    {
        int count = 0;
        for (int v = 0; v < VoicePool::numVoices; ++v)
            count += (processor.emitterEngine.getPool().getVoice (v).isActive() ? 1 : 0)
                     + (processor.sequencerEngine.getPool().getVoice (v).isActive() ? 1 : 0);
        return count;
    }

    int countSoundingVoices() const
    {
        int count = countPoolVoices();
        for (int v = 0; v < LooperEngine::numVoices; ++v)
            count += processor.looperEngine.getVoice (v).isActive() ? 1 : 0;
        return count;
    }

    UniqueSharedObjectName objectName;
    SharedStateView view { objectName.name };
    CompanionPublisher companion { objectName.name };
    DRISKAudioProcessor processor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    int blocksSinceRefill = 0;
    double lastCpuSeconds = 0.0;
};

/** The wall and CPU times of the timed blocks. */
struct BlockTimes
{
    double total = 0.0, worst = 0.0, cpuTotal = 0.0, cpuWorst = 0.0;
    std::vector<double> cpuTimes;

    /** Takes the block that `full` has just rendered in `wallSeconds`. */
    void add (benchmark::State& state, double wallSeconds, const FullProcessor& full)
    {
        state.SetIterationTime (wallSeconds);
        total += wallSeconds;
        worst = std::max (worst, wallSeconds);
        cpuTotal += full.lastCpuSeconds;
        cpuWorst = std::max (cpuWorst, full.lastCpuSeconds);
        cpuTimes.push_back (full.lastCpuSeconds);
    }

    /** The time that the given share of the blocks took at most. */
    static double percentile (std::vector<double> times, double share)
    {
        if (times.empty())
            return 0.0;
        const auto rank = std::min (times.size() - 1, (size_t) (share * (double) times.size()));
        std::nth_element (times.begin(), times.begin() + (std::ptrdiff_t) rank, times.end());
        return times[rank];
    }

    void report (benchmark::State& state, int voices) const
    {
        const double mean = total / (double) state.iterations();
        const double cpuMean = cpuTotal / (double) state.iterations();
        state.counters["deadline_fraction"] = mean / deadlineSeconds;
        state.counters["max_deadline_fraction"] = worst / deadlineSeconds;
        state.counters["cpu_deadline_fraction"] = cpuMean / deadlineSeconds;
        state.counters["max_cpu_deadline_fraction"] = cpuWorst / deadlineSeconds;
        state.counters["p99_cpu_deadline_fraction"] = percentile (cpuTimes, 0.99) / deadlineSeconds;
        if (voices > 0)
        {
            state.counters["voices"] = voices;
            state.counters["voices_per_core"] = voices * deadlineSeconds / mean;
            state.counters["cpu_voices_per_core"] = voices * deadlineSeconds / cpuMean;
        }
    }
};

/** Both pools full and the twelve pads playing; steady pitches, or every pool voice gliding
    (a transposition change restarts the glides after each refill). */
void BM_ProcessBlockFullPools (benchmark::State& state)
{
    const bool gliding = state.range (0) != 0;
    FullProcessor full;
    int transpose = 0;
    BlockTimes times;
    int voices = 0;

    for (auto _ : state)
    {
        if (full.blocksSinceRefill == 0 && gliding)
        {
            transpose = transpose == 0 ? 5 : 0;
            full.setParameter ("globalTranspose", (float) transpose);
            full.render(); // every voice now glides for a second
        }
        voices = full.countSoundingVoices();
        times.add (state, full.timedRender(), full);
        full.refillWhenDue();
    }

    state.SetLabel (gliding ? "gliding" : "steady");
    times.report (state, voices);
}

/** The worst block: with both pools full and steady, the companion publishes another scale and
    the block refits every sounding voice (gliding to new shifts, exiting where nothing fits). */
void BM_ProcessBlockScaleChangeRefitsEveryVoice (benchmark::State& state)
{
    FullProcessor full;
    bool alternate = false;
    BlockTimes times;
    int voices = 0;

    for (auto _ : state)
    {
        full.refill();
        alternate = ! alternate;
        full.companion.publish (alternate ? 2 : 0, alternate ? 4 : 1, 0, 0, "");
        full.view.refresh();
        voices = full.countSoundingVoices();
        times.add (state, full.timedRender(), full);
    }

    times.report (state, voices);
}

/** 64 particles spawned in one block by one emitter, into a pool that the seven others (448
    particles), the full sequencer pool and the pads already keep busy. */
void BM_ProcessBlockSpawning64Particles (benchmark::State& state)
{
    FullProcessor full;
    full.setParameter ("emitter_7_midiNote", 62.0f); // emitter 7 answers note 61 only
    full.setParameter ("gracefulStop", 0.0f);
    BlockTimes times;

    for (auto _ : state)
    {
        full.refill();
        full.processor.emitterEngine.stopEmitter (7); // its particles fade out (graceful stop off)
        full.render();
        full.render();

        times.add (state, full.timedRender (samplesPerEmitter, 61), full);
    }

    times.report (state, 0);
}
} // namespace

BENCHMARK (BM_ProcessBlockFullPools)->Arg (0)->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (BM_ProcessBlockScaleChangeRefitsEveryVoice)->UseManualTime()->Unit (benchmark::kMillisecond)->MinTime (0.3);
BENCHMARK (BM_ProcessBlockSpawning64Particles)->UseManualTime()->Unit (benchmark::kMillisecond)->MinTime (0.3);
