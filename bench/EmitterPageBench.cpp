#include "engine/processor/DRISKAudioProcessor.h"
#include "engine/processor/ParameterIds.h"
#include "tests/CompanionPublisher.h"
#include "ui/DRISKLookAndFeel.h"
#include "ui/emitters/EmitterPanel.h"

#include <benchmark/benchmark.h>

#include <cmath>

// The emitter page as the editor shows it (900 x 614 below the header and the tabs, row 0
// expanded) with all 512 voices of the emitter pool sounding: 64 particles of each emitter, each
// a sample of three or four pitch classes, spread over their samples. Measured: one repaint of
// the whole page into an image, the tubes' 33 ms update, and both together (one frame).
//
// Counters: frame_ms is the time of one call; tick_share is that time over the 33 ms tick;
// dots is the number of dots the tubes draw.

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numEmitters = 8;
constexpr int samplesPerEmitter = 64;
constexpr double tickSeconds = 0.033;

/** One folder per emitter of 64 short mono tones (12 kHz, 1 s, so that the 512 of them stay
    small in memory), each listed with three or four note names. Written once per process. */
class PageBenchLibrary
{
public:
    static const PageBenchLibrary& get()
    {
        static const PageBenchLibrary library;
        return library;
    }

    ~PageBenchLibrary() { root.deleteRecursively(); }

    static juce::String folderName (int e) { return "Page" + juce::String (e); }

    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("drisk-bench-page", "");

private:
    PageBenchLibrary()
    {
        // All of them fit the default chord (C E G B) at some shift.
        const char* shapes[] = { "C E G", "D F# A C#", "E G B", "F A C E", "G B D", "A C# E G#", "Bb D F", "C E G B" };
        juce::WavAudioFormat wav;
        for (int e = 0; e < numEmitters; ++e)
        {
            auto folder = root.getChildFile (folderName (e));
            folder.createDirectory();
            juce::DynamicObject::Ptr metadata (new juce::DynamicObject());

            for (int i = 0; i < samplesPerEmitter; ++i)
            {
                const auto name = folderName (e) + "_" + juce::String (i);
                juce::AudioBuffer<float> audio (1, 12000);
                for (int s = 0; s < audio.getNumSamples(); ++s)
                    audio.setSample (0, s, 0.6f * std::sin (0.001f * (float) (s * (1 + i % 7))) * std::sin (0.05f * (float) s));

                std::unique_ptr<juce::AudioFormatWriter> writer (
                    wav.createWriterFor (new juce::FileOutputStream (folder.getChildFile (name + ".wav")), 12000.0, 1, 16, {}, 0));
                writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());

                juce::Array<juce::var> notes;
                for (const auto& n : juce::StringArray::fromTokens (shapes[(i + e) % 8], " ", ""))
                    notes.add (n);
                auto* entry = new juce::DynamicObject();
                entry->setProperty ("note_names", notes);
                metadata->setProperty (name, juce::var (entry));
            }
            folder.getChildFile ("samples_data.json").replaceWithText (juce::JSON::toString (juce::var (metadata.get())));
        }
    }
};

/** A processor whose emitter pool is full, and the emitter page over it. */
class SoundingPage
{
public:
    explicit SoundingPage (bool sounding = true)
    {
        processor.setSharedStateViewForTesting (&view);
        processor.prepareToPlay (sampleRate, blockSize);

        const auto& library = PageBenchLibrary::get();
        for (int e = 0; e < numEmitters; ++e)
        {
            const auto name = PageBenchLibrary::folderName (e);
            processor.sampleLibrary.loadFolder (library.root.getChildFile (name), name);
            processor.emitterEngine.setFolder (e, name);
            setParameter (ParameterIds::emitter (e, ParameterIds::Emitter::maxParticles), (float) samplesPerEmitter);
            setParameter (ParameterIds::emitter (e, ParameterIds::Emitter::mode), 1.0f);      // round robin
            setParameter (ParameterIds::emitter (e, ParameterIds::Emitter::midiNote), 61.0f); // note 60
        }

        panel.setLookAndFeel (&lookAndFeel);
        panel.setBounds (0, 0, 900, 614);
        panel.setRootPitchClass (4);
        panel.setExpandedEmitter (0);
        render (0); // the rows' note sources reach the engine

        // One particle per emitter and block, so that they spread over their samples.
        for (int i = 0; i < samplesPerEmitter; ++i)
            render (sounding ? 1 : 0);

        // Ticks enough for full trails, as on screen.
        for (int tick = 0; tick < 5; ++tick)
            updateTubes();
    }

    ~SoundingPage() { panel.setLookAndFeel (nullptr); }

    void setParameter (const juce::String& id, float plainValue)
    {
        if (auto* parameter = processor.parameters.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    void render (int noteOns)
    {
        midi.clear();
        for (int i = 0; i < noteOns; ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        processor.processBlock (buffer, midi);
    }

    void updateTubes()
    {
        for (int e = 0; e < numEmitters; ++e)
            panel.getRow (e).getTube().timerCallback();
    }

    void paint()
    {
        juce::Graphics g (image);
        panel.paintEntireComponent (g, true);
    }

    int countActiveVoices() const
    {
        int count = 0;
        for (int v = 0; v < VoicePool::numVoices; ++v)
            count += processor.emitterEngine.getPool().getVoice (v).getDisplay().active ? 1 : 0;
        return count;
    }

    int countDots()
    {
        size_t count = 0;
        for (int e = 0; e < numEmitters; ++e)
            count += panel.getRow (e).getTube().getParticles().size();
        return (int) count;
    }

    UniqueSharedObjectName objectName;
    SharedStateView view { objectName.name };
    DRISKAudioProcessor processor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    DRISKLookAndFeel lookAndFeel;
    EmitterPanel panel { processor };
    juce::Image image { juce::Image::ARGB, 900, 614, true, juce::SoftwareImageType() };
};

void reportFrame (benchmark::State& state, SoundingPage& page)
{
    state.counters["frame_ms"] = benchmark::Counter ((double) state.iterations() * 1.0e-3,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["tick_share"] = benchmark::Counter ((double) state.iterations() * tickSeconds,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["dots"] = page.countDots();
    state.counters["voices"] = page.countActiveVoices();
}

void BM_EmitterPagePaint (benchmark::State& state)
{
    SoundingPage page;
    for (auto _ : state)
    {
        page.paint();
        benchmark::DoNotOptimize (page.image.getPixelAt (450, 300));
    }
    reportFrame (state, page);
}

/** The same page with no particle: what the widgets cost. */
void BM_EmitterPagePaintSilent (benchmark::State& state)
{
    SoundingPage page (false);
    for (auto _ : state)
    {
        page.paint();
        benchmark::DoNotOptimize (page.image.getPixelAt (450, 300));
    }
    reportFrame (state, page);
}

void BM_EmitterPageTubeUpdate (benchmark::State& state)
{
    SoundingPage page;
    for (auto _ : state)
        page.updateTubes();
    reportFrame (state, page);
}

void BM_EmitterPageFrame (benchmark::State& state)
{
    SoundingPage page;
    for (auto _ : state)
    {
        page.updateTubes();
        page.paint();
        benchmark::DoNotOptimize (page.image.getPixelAt (450, 300));
    }
    reportFrame (state, page);
}
} // namespace

BENCHMARK (BM_EmitterPagePaint)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_EmitterPagePaintSilent)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_EmitterPageTubeUpdate)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_EmitterPageFrame)->Unit (benchmark::kMillisecond)->UseRealTime();
