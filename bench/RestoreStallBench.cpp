#include "engine/library/GlobalSettings.h"
#include "engine/processor/DRISKAudioProcessor.h"

#include "SampleFolderWriter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <thread>

// What a host's UI thread meets while a host thread restores a project with the editor open:
// the editor's timers read the library and the emitters there, and may wait only for a
// restore's merge, not for its decoding. The project names eight folders of 2,000 short files
// each, and every restore starts from an empty library, so it decodes all 16,000. Reported:
// "longest_gap_ms", the longest time the message loop stood still, and "restore_ms", how long
// the restore took. Run under xvfb-run.
namespace
{
constexpr int numKits = 8;
constexpr int filesPerKit = 2000;

/** Eight folders of 2,000 mono 50 ms WAV files each below a library root, written once per process. */
class RestoreLibrary
{
public:
    RestoreLibrary()
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getNonexistentChildFile ("drisk-bench-restore", ""))
    {
        juce::AudioBuffer<float> audio (1, 2205);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (0, i, 0.5f * std::sin ((float) i * 0.05f));

        for (int kit = 0; kit < numKits; ++kit)
            writeSampleFolder (root.getChildFile (kitName (kit)), "kit" + juce::String (kit) + "_", filesPerKit, audio,
                               "{\"note_names\": [\"C\", \"E\", \"G\"]}");
    }

    ~RestoreLibrary() { root.deleteRecursively(); }

    static juce::String kitName (int kit) { return "Kit" + juce::String (kit); }

    juce::File root;
};

/** A saved state whose eight emitters have the eight kits. */
juce::MemoryBlock projectState()
{
    DRISKAudioProcessor source;
    for (int kit = 0; kit < numKits; ++kit)
        source.emitterEngine.setFolder (kit, RestoreLibrary::kitName (kit));
    juce::MemoryBlock block;
    source.getStateInformation (block);
    return block;
}
} // namespace

static void BM_RestoreStallWithEditorOpen (benchmark::State& state)
{
    static RestoreLibrary library;
    GlobalSettings::getInstance().setSamplesRoot (library.root);
    const auto project = projectState();

    DRISKAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    double longestGap = 0.0, restoreMilliseconds = 0.0;
    for (auto _ : state)
    {
        processor.sampleLibrary.clear();
        std::atomic<bool> restoring { true };
        const auto start = juce::Time::getMillisecondCounterHiRes();
        std::thread host ([&] {
            processor.setStateInformation (project.getData(), (int) project.getSize());
            restoring = false;
        });

        while (restoring)
        {
            const auto before = juce::Time::getMillisecondCounterHiRes();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            longestGap = std::max (longestGap, juce::Time::getMillisecondCounterHiRes() - before);
        }
        restoreMilliseconds += juce::Time::getMillisecondCounterHiRes() - start;
        host.join();

        if (processor.sampleLibrary.getFolderSize (RestoreLibrary::kitName (numKits - 1)) != filesPerKit)
            state.SkipWithError ("the project's folders did not load");
    }

    state.counters["longest_gap_ms"] = longestGap;
    state.counters["restore_ms"] = restoreMilliseconds / (double) state.iterations();
    editor.reset();
}
BENCHMARK (BM_RestoreStallWithEditorOpen)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
