/*
 * Times the looper engine's audio rendering. A setup writes one stereo WAV per pad to a temporary
 * folder with note metadata and loads it into a sample library. It then builds an engine over that
 * library and starts every pad on that folder. One benchmark times steady blocks at two sizes; the
 * other changes the key before every block.
 */
#include "engine/looper/LooperEngine.h"
#include "engine/library/SampleLibrary.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
/** A folder of twelve one-second stereo samples of three note shapes, loaded into a library. */
struct LooperBenchSetup
{
    LooperBenchSetup()
    {
        // Pad i is listed with shapes[i % 3], so the note sets repeat every three pads: pads 0, 3,
        // 6 and 9 are C E G.
        const juce::StringArray shapes[] = { { "C", "E", "G" }, { "D", "F#" }, { "C", "F#" } };
        juce::DynamicObject::Ptr metadata (new juce::DynamicObject());
        folder.createDirectory();

        for (int i = 0; i < LooperEngine::numPads; ++i)
        {
            const auto name = "s" + juce::String (i);
            juce::AudioBuffer<float> audio (2, 48000);
            // Sample i steps 0.01 × (i + 1) radians per sample, so each pad's tone differs: pad 0
            // steps 0.01, pad 11 steps 0.12.
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < audio.getNumSamples(); ++s)
                    audio.setSample (ch, s, 0.2f * std::sin ((float) s * 0.01f * (float) (i + 1)));

            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
                new juce::FileOutputStream (folder.getChildFile (name + ".wav")), 48000.0, 2, 16, {}, 0));
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());

            juce::Array<juce::var> notes;
            for (const auto& n : shapes[i % 3])
                notes.add (n);
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("note_names", notes);
            metadata->setProperty (name, juce::var (entry));
        }

        // Written after every WAV exists, with entries keyed by file name without ".wav", just
        // before the folder is loaded as "bench".
        folder.getChildFile ("samples_data.json").replaceWithText (juce::JSON::toString (juce::var (metadata.get())));
        library.loadFolder (folder, "bench");
    }

    ~LooperBenchSetup()
    {
        // The body runs before members are destroyed, so the engine is dropped here, before the
        // files its library was loaded from are deleted.
        engine.reset();
        folder.deleteRecursively();
    }

    void startAllPads (int blockSize)
    {
        // A fresh engine per call; it keeps a pointer to library, which is declared before it and
        // so outlives it.
        engine = std::make_unique<LooperEngine> (&library, nonAudioLock);
        engine->prepare (48000.0, blockSize);
        engine->setKeyNotes ({ 0, 2, 4, 6, 7, 9, 11 });
        juce::AudioBuffer<float> out (2, blockSize);
        for (int p = 0; p < LooperEngine::numPads; ++p)
        {
            engine->setPadFolder (p, "bench");
            engine->render (out);
            engine->startPad (p);
            engine->render (out);
        }
    }

    juce::File folder { juce::File::createTempFile ("looper_bench") };
    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    std::unique_ptr<LooperEngine> engine;
};
} // namespace

// Twelve looping pads: the steady cost of a block.
static void BM_LooperRenderTwelvePads (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    LooperBenchSetup setup;
    setup.startAllPads (blockSize);
    juce::AudioBuffer<float> out (2, blockSize);

    for (auto _ : state)
    {
        out.clear();
        setup.engine->render (out);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
    // Items are frames per block, so the rate reads as frames rendered per second.
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_LooperRenderTwelvePads)->Arg (64)->Arg (512);

// A scale change every block: twelve refits (glides and switches) on top of the render.
static void BM_LooperRenderWithRefits (benchmark::State& state)
{
    LooperBenchSetup setup;
    setup.startAllPads (256);
    juce::AudioBuffer<float> out (2, 256);
    const PitchClassList scales[] = { { 0, 2, 4, 6, 7, 9, 11 }, { 1, 3, 5, 7, 8, 10, 0 } };
    int block = 0;

    for (auto _ : state)
    {
        // ++block & 1 alternates, starting with scales[1], so every block really changes key;
        // scales[1] is scales[0] raised a semitone, with 11 + 1 wrapping to 0.
        setup.engine->setKeyNotes (scales[++block & 1]);
        out.clear();
        setup.engine->render (out);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
}
BENCHMARK (BM_LooperRenderWithRefits);
