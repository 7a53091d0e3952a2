#include "engine/tuning/Scales.h"
#include "engine/voice/VoicePool.h"
#include "tests/support/SampleVoiceTestAccess.h"
#include "tests/support/VoiceReferenceRender.h"

#include <benchmark/benchmark.h>

#include <array>
#include <ctime>
#include <memory>
#include <vector>

namespace
{
constexpr double outputRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numSources = 64;

/** One second of stereo noise per source, recorded at 48 kHz (375 kB each). The benchmarks below
    share the first 64 (24 MB in all), so that the voices read memory the way a real library makes
    them; BM_RenderVoicesByFootprint takes one or all 512. */
const std::vector<std::unique_ptr<SampleEntry>>& sources()
{
    static const auto entries = [] {
        std::vector<std::unique_ptr<SampleEntry>> list;
        juce::Random random (42);
        for (int s = 0; s < VoicePool::numVoices; ++s)
        {
            auto entry = std::make_unique<SampleEntry>();
            entry->name = "source" + juce::String (s);
            entry->sourceRate = outputRate;
            entry->audio.setSize (2, (int) outputRate);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < entry->audio.getNumSamples(); ++i)
                    entry->audio.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
            list.push_back (std::move (entry));
        }
        return list;
    }();
    return entries;
}

int semitonesOf (int voice)
{
    return voice % 15 - 9;
}

void startAll (VoicePool& pool)
{
    for (int v = 0; v < VoicePool::numVoices; ++v)
        if (auto* voice = pool.startVoice (sources()[(size_t) (v % numSources)].get(), semitonesOf (v), -1, true))
            SampleVoiceTestAccess::looping (*voice) = true;
}

/** Every voice whose glide has ended glides back, seven semitones up or down. */
void restartEndedGlides (VoicePool& pool)
{
    for (int v = 0; v < VoicePool::numVoices; ++v)
    {
        auto& voice = pool.getVoice (v);
        if (SampleVoiceTestAccess::glideProgress (voice) >= 1.0)
            voice.glideTo (voice.getSemitones() == semitonesOf (v) ? semitonesOf (v) + 7 : semitonesOf (v));
    }
}

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

void reportVoicesPerCore (benchmark::State& state)
{
    const double audioSeconds = (double) state.iterations() * blockSize / outputRate;
    state.counters["voices_per_core"] =
        benchmark::Counter (VoicePool::numVoices * audioSeconds, benchmark::Counter::kIsRate);
}

void BM_RenderSteadyVoices (benchmark::State& state)
{
    auto pool = std::make_unique<VoicePool>();
    pool->setFadeIn (0.005f);
    pool->prepare (outputRate, blockSize);
    startAll (*pool);

    juce::AudioBuffer<float> buffer (2, blockSize);
    for (auto _ : state)
    {
        buffer.clear();
        pool->renderAll (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    reportVoicesPerCore (state);
}

void BM_RenderGlidingVoices (benchmark::State& state)
{
    auto pool = std::make_unique<VoicePool>();
    pool->setFadeIn (0.005f);
    pool->setGlideMs (2000.0f);
    pool->setGlideType ((int) state.range (0));
    pool->updateScale (buildKeyNotes (0, 1));
    pool->prepare (outputRate, blockSize);
    startAll (*pool);

    juce::AudioBuffer<float> buffer (2, blockSize);
    for (auto _ : state)
    {
        restartEndedGlides (*pool);

        buffer.clear();
        pool->renderAll (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetLabel (juce::StringArray { "Linear", "Exponential", "Logarithmic", "Stepped (Chromatic)",
                                        "Stepped (Scale)", "S-Curve", "Pellwyn" }[(int) state.range (0)]
                        .toStdString());
    reportVoicesPerCore (state);
}

void BM_RenderExitingVoices (benchmark::State& state)
{
    auto pool = std::make_unique<VoicePool>();
    pool->setFadeIn (0.005f);
    pool->prepare (outputRate, blockSize);
    const ExitEffects everyEffect { true, true, true };

    juce::AudioBuffer<float> buffer (2, blockSize);
    for (auto _ : state)
    {
        for (int v = 0; v < VoicePool::numVoices; ++v)
        {
            auto& voice = pool->getVoice (v);
            if (! voice.isActive())
            {
                voice.start (sources()[(size_t) (v % numSources)].get(), semitonesOf (v), true, -1);
                voice.startExit (everyEffect, 2.0f + 0.001f * (float) v);
            }
        }

        buffer.clear();
        pool->renderAll (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    reportVoicesPerCore (state);
}

/** 512 looping voices (S-Curve glides of 2 s when they glide) reading `numDistinct` sources in
    turn: 1 (375 kB), 64 (24 MB, as the benchmarks above) or 512 (192 MB, a source each). */
std::unique_ptr<VoicePool> makeFootprintPool (int numDistinct)
{
    auto pool = std::make_unique<VoicePool>();
    pool->setFadeIn (0.005f);
    pool->setGlideMs (2000.0f);
    pool->setGlideType (glideSCurve);
    pool->prepare (outputRate, blockSize);
    for (int v = 0; v < VoicePool::numVoices; ++v)
        if (auto* voice = pool->startVoice (sources()[(size_t) (v % numDistinct)].get(), semitonesOf (v), -1, true))
            SampleVoiceTestAccess::looping (*voice) = true;
    return pool;
}

// What the memory a pool reads costs: the same 512 looping voices, steady or gliding, read one
// shared source (375 kB: it stays in the core's cache) or a source each (192 MB: every voice's
// reads come from memory, as in a full pool of a real library). The time per voice of the two
// footprints differs only by the wait for memory.
void BM_RenderVoicesByFootprint (benchmark::State& state)
{
    const bool gliding = state.range (0) != 0;
    const bool distinct = state.range (1) != 0;

    auto pool = makeFootprintPool (distinct ? VoicePool::numVoices : 1);

    juce::AudioBuffer<float> buffer (2, blockSize);
    for (auto _ : state)
    {
        if (gliding)
            restartEndedGlides (*pool);

        buffer.clear();
        pool->renderAll (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetLabel (std::string (gliding ? "gliding (S-Curve)" : "steady")
                    + (distinct ? ", 512 distinct sources, 192 MB" : ", one shared source, 375 kB"));
    reportVoicesPerCore (state);
}

// The same comparison with the noise of a shared machine taken out: the footprints are rendered
// in turns within one run, a few blocks each (the first two of a turn untimed, so that a shared
// source is back in the cache), and timed by the thread's CPU clock. Three footprints: one source
// (the core's cache holds it), the 64 sources that the benchmarks above share (24 MB: the cached
// case that a library of a few dozen samples makes), and a source each. distinct_over_shared is
// the cost of a voice of the last over one of the second; distinct_over_one_source over the first.
void BM_FootprintCostRatio (benchmark::State& state)
{
    const bool gliding = state.range (0) != 0;
    constexpr int untimedBlocks = 2, timedBlocks = 6;
    constexpr int footprints[] = { 1, numSources, VoicePool::numVoices };
    constexpr int numFootprints = (int) std::size (footprints);

    std::unique_ptr<VoicePool> pools[numFootprints];
    for (int f = 0; f < numFootprints; ++f)
        pools[f] = makeFootprintPool (footprints[f]);
    double cpuSeconds[numFootprints] = {};

    juce::AudioBuffer<float> buffer (2, blockSize);
    for (auto _ : state)
    {
        double iterationSeconds = 0.0;
        for (int footprint = 0; footprint < numFootprints; ++footprint)
        {
            auto& pool = *pools[footprint];
            for (int block = 0; block < untimedBlocks + timedBlocks; ++block)
            {
                if (gliding)
                    restartEndedGlides (pool);
                buffer.clear();
                const double start = threadCpuSeconds();
                pool.renderAll (buffer);
                const double seconds = threadCpuSeconds() - start;
                benchmark::DoNotOptimize (buffer.getReadPointer (0));
                if (block >= untimedBlocks)
                {
                    cpuSeconds[footprint] += seconds;
                    iterationSeconds += seconds;
                }
            }
        }
        state.SetIterationTime (iterationSeconds);
    }

    const double blocks = (double) state.iterations() * timedBlocks;
    state.counters["one_source_ms"] = 1000.0 * cpuSeconds[0] / blocks;
    state.counters["shared_ms"] = 1000.0 * cpuSeconds[1] / blocks;
    state.counters["distinct_ms"] = 1000.0 * cpuSeconds[2] / blocks;
    state.counters["distinct_over_shared"] = cpuSeconds[2] / cpuSeconds[1];
    state.counters["distinct_over_one_source"] = cpuSeconds[2] / cpuSeconds[0];
    state.SetLabel (gliding ? "gliding (S-Curve)" : "steady");
}

// The same voices rendered by the per-sample rules followed literally and by the voice's fast
// paths, which give the same bits (SampleVoiceTest): what the fast paths save, as the ratio of
// the two times (docs/voice-rendering.md). Fewer voices than above: the rules are slow.
constexpr int comparedVoices = 64;

enum class Motion
{
    steady,
    gliding,
    exiting
};

void BM_RulesAgainstFastPaths (benchmark::State& state)
{
    const auto motion = (Motion) state.range (0);
    const bool byTheRules = state.range (1) != 0;
    const ExitEffects everyEffect { true, true, true };

    auto voicesHeld = std::make_unique<std::array<SampleVoice, comparedVoices>>();
    auto& voices = *voicesHeld;
    auto startVoice = [&] (int v) {
        auto& voice = voices[(size_t) v];
        voice.start (sources()[(size_t) (v % numSources)].get(), semitonesOf (v), true, -1);
        if (motion == Motion::exiting)
            voice.startExit (everyEffect, 2.0f + 0.001f * (float) v);
    };

    for (int v = 0; v < comparedVoices; ++v)
    {
        auto& voice = voices[(size_t) v];
        voice.setSampleRate (outputRate);
        voice.setFadeInTime (0.005f);
        voice.setGlideType (glideSCurve);
        voice.setGlideTime (2.0f);
        voice.setScaleNotes (buildKeyNotes (0, 1));
        startVoice (v);
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    for (auto _ : state)
    {
        for (int v = 0; v < comparedVoices; ++v)
        {
            auto& voice = voices[(size_t) v];
            if (! voice.isActive())
                startVoice (v);
            else if (motion == Motion::gliding && SampleVoiceTestAccess::glideProgress (voice) >= 1.0)
                voice.glideTo (voice.getSemitones() == semitonesOf (v) ? semitonesOf (v) + 7 : semitonesOf (v));
        }

        buffer.clear();
        for (auto& voice : voices)
            byTheRules ? referenceRender (voice, buffer) : voice.renderNextBlock (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const char* motions[] = { "steady", "gliding (S-Curve)", "exiting (every effect)" };
    state.SetLabel (std::string (motions[(int) motion]) + (byTheRules ? ", per-sample rules" : ", fast paths"));
    const double audioSeconds = (double) state.iterations() * blockSize / outputRate;
    state.counters["voices_per_core"] = benchmark::Counter (comparedVoices * audioSeconds, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (BM_RulesAgainstFastPaths)->ArgsProduct ({ { 0, 1, 2 }, { 1, 0 } })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RenderSteadyVoices)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RenderGlidingVoices)->DenseRange (0, 6)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RenderExitingVoices)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RenderVoicesByFootprint)->ArgsProduct ({ { 0, 1 }, { 0, 1 } })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FootprintCostRatio)->Arg (0)->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond);

#include "engine/voice/GlideRatioKernel.h"

namespace
{
void BM_GlideRatioKernel (benchmark::State& state)
{
    const int type = (int) state.range (0);
    std::vector<double> progress (blockSize);
    std::vector<float> ratios (blockSize);
    for (int i = 0; i < blockSize; ++i)
        progress[(size_t) i] = 0.3 + i / 24000.0;

    for (auto _ : state)
    {
        GlideRatioKernel::computeRatios (type, -2.0, 5.0, 0.91875f, progress.data(), ratios.data(), blockSize);
        benchmark::DoNotOptimize (ratios.data());
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
} // namespace

BENCHMARK (BM_GlideRatioKernel)
    ->Arg (glideLinear)
    ->Arg (glideExponential)
    ->Arg (glideLogarithmic)
    ->Arg (glideSCurve)
    ->Arg (glidePellwyn);

#include "engine/voice/ExitEffectKernel.h"

namespace
{
void BM_ExitEffectKernel (benchmark::State& state)
{
    const bool filter = state.range (0) != 0;
    std::vector<float> progress (blockSize), first (blockSize), second (blockSize);
    for (int i = 0; i < blockSize; ++i)
        progress[(size_t) i] = 0.2f + (float) i / 24000.0f;

    for (auto _ : state)
    {
        if (filter)
            ExitEffectKernel::computeFilterSweep (progress.data(), 48000.0f, first.data(), second.data(), blockSize);
        else
            ExitEffectKernel::computeDopplerFactors (progress.data(), first.data(), blockSize);
        benchmark::DoNotOptimize (first.data());
        benchmark::DoNotOptimize (second.data());
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.SetLabel (filter ? "filter sweep" : "doppler");
}
} // namespace

BENCHMARK (BM_ExitEffectKernel)->Arg (0)->Arg (1);
