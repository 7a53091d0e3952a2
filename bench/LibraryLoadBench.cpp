#include "engine/library/SampleLibrary.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
/** A folder of one-second stereo 16-bit WAV files with a samples_data.json listing them all,
    written once per process and removed at exit. */
class WavFolder
{
public:
    static constexpr int numFiles = 100;

    WavFolder() : dir (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("drisk-bench", ""))
    {
        auto samples = dir.getChildFile ("samples");
        samples.createDirectory();

        juce::AudioBuffer<float> audio (2, 44100);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, 0.5f * std::sin ((float) i * 0.03f * (float) (ch + 1)));

        juce::WavAudioFormat wav;
        juce::String json = "{";
        for (int n = 0; n < numFiles; ++n)
        {
            auto name = "sample" + juce::String (n);
            auto file = samples.getChildFile (name + ".wav");
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (file.createOutputStream().release(), 44100.0, 2, 16, {}, 0));
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
            json << (n > 0 ? "," : "") << "\"" << name << "\": {\"note_names\": [\"C\", \"E\", \"G\"]}";
        }
        dir.getChildFile ("samples_data.json").replaceWithText (json + "}");
    }

    ~WavFolder() { dir.deleteRecursively(); }

    juce::File dir;
};

const WavFolder& wavFolder()
{
    static WavFolder folder;
    return folder;
}

void loadFolderOf100Wavs (benchmark::State& state)
{
    const auto& folder = wavFolder();
    for (auto _ : state)
    {
        SampleLibrary library;
        if (! library.loadFolder (folder.dir, "bench") || library.getFolderSize ("bench") != WavFolder::numFiles)
            state.SkipWithError ("folder did not load");
        benchmark::DoNotOptimize (library.findSample ("sample0"));
    }
    state.SetItemsProcessed (state.iterations() * WavFolder::numFiles);
    state.SetBytesProcessed (state.iterations() * WavFolder::numFiles * 44100 * 2 * 2);
}
BENCHMARK (loadFolderOf100Wavs)->Unit (benchmark::kMillisecond);

/** Metadata parsing cost against the number of sample keys (JUCE files keys by linear search). */
void readSamplesDataWithKeys (benchmark::State& state)
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("drisk-bench", ".json");
    juce::String json = "{";
    for (int n = 0; n < state.range (0); ++n)
        json << (n > 0 ? "," : "") << "\"sample" << n << "\": {\"note_names\": [\"C\", \"E\", \"G\"]}";
    file.replaceWithText (json + "}");

    for (auto _ : state)
        benchmark::DoNotOptimize (SampleLibrary::readSamplesData (file));

    file.deleteFile();
}
BENCHMARK (readSamplesDataWithKeys)->Arg (1000)->Arg (10000)->Arg (20000)->Unit (benchmark::kMillisecond);
} // namespace
