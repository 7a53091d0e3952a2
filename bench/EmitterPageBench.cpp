#include "engine/processor/DRISKAudioProcessor.h"
#include "engine/processor/ParameterIds.h"
#include "tests/support/CompanionPublisher.h"
#include "ui/theme/DRISKLookAndFeel.h"
#include "ui/emitter/DotLayer.h"
#include "ui/emitter/EmitterPanel.h"
#include "tests/support/ParameterSetting.h"

#include <benchmark/benchmark.h>

#include <cmath>

// The emitter page as the editor shows it (900 x 614 below the header and the tabs, row 0
// expanded) with all 512 voices of the emitter pool sounding: 64 particles of each emitter, each
// a sample of three or four pitch classes, spread over their samples. Measured: one repaint of
// the whole page into an image, the tubes' 33 ms update, and both together (one frame).
//
// Also the dots alone, drawn through the framework's ellipse fill and through the dot layer.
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

    juce::File root =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("drisk-bench-page", "");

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
                    audio.setSample (
                        0, s, 0.6f * std::sin (0.001f * (float) (s * (1 + i % 7))) * std::sin (0.05f * (float) s));

                std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
                    new juce::FileOutputStream (folder.getChildFile (name + ".wav")), 12000.0, 1, 16, {}, 0));
                writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());

                juce::Array<juce::var> notes;
                for (const auto& n : juce::StringArray::fromTokens (shapes[(i + e) % 8], " ", ""))
                    notes.add (n);
                auto* entry = new juce::DynamicObject();
                entry->setProperty ("note_names", notes);
                metadata->setProperty (name, juce::var (entry));
            }
            folder.getChildFile ("samples_data.json")
                .replaceWithText (juce::JSON::toString (juce::var (metadata.get())));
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

    void setParameter (const juce::String& id, float plainValue) { setParameterValue (processor, id, plainValue); }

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
        const auto& voices = processor.emitterEngine.getVoiceDisplays();
        for (int v = 0; v < voices.getNumVoices(); ++v)
            count += voices.getDisplay (v).active ? 1 : 0;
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
/** The ellipses of a full page's dots (glow, body and core of 1792 dots, four trail points for
    every 3.5th), each as the framework fills them and as the dot layer does. */
struct DotEllipse
{
    juce::Rectangle<float> area;
    juce::Colour colour;
};

std::vector<DotEllipse> pageOfDots()
{
    std::vector<DotEllipse> ellipses;
    juce::Random random (42);
    const auto c = juce::Colour (0xff017ae6);
    for (int dot = 0; dot < 1792; ++dot)
    {
        const float cx = 8.0f + random.nextFloat() * 680.0f;
        const float cy = 5.0f + random.nextFloat() * 30.0f;
        const float ry = 1.4f + random.nextFloat() * 3.0f;
        const float rx = ry * (1.0f + 0.25f * random.nextFloat());
        if (dot % 7 < 2)
            for (int i = 1; i <= 4; ++i)
                ellipses.push_back ({ { cx - 0.6f * ry - 3.0f * (float) i, cy - 0.6f * ry, 1.2f * ry, 1.2f * ry },
                                      c.withAlpha (0.0375f * (float) i) });
        ellipses.push_back (
            { { cx - 1.4f * rx, cy - 1.4f * ry, 2.8f * rx, 2.8f * ry }, c.withAlpha ((juce::uint8) 0x40) });
        ellipses.push_back ({ { cx - rx, cy - ry, 2.0f * rx, 2.0f * ry }, c });
        ellipses.push_back ({ { cx - 0.4f * rx, cy - 0.4f * ry, 0.8f * rx, 0.8f * ry }, juce::Colour (0xffb4d7f8) });
    }
    return ellipses;
}

void BM_DotsFrameworkEllipses (benchmark::State& state)
{
    const auto ellipses = pageOfDots();
    juce::Image image (juce::Image::ARGB, 700, 40, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        for (const auto& e : ellipses)
        {
            g.setColour (e.colour);
            g.fillEllipse (e.area);
        }
    }
    state.counters["ellipses"] = (double) ellipses.size();
}

void BM_DotsLayer (benchmark::State& state)
{
    const auto ellipses = pageOfDots();
    juce::Image image (juce::Image::ARGB, 700, 40, true, juce::SoftwareImageType());
    DotLayer layer;
    for (auto _ : state)
    {
        juce::Graphics g (image);
        layer.begin (700, 40, 1.0f);
        for (const auto& e : ellipses)
            layer.fillEllipse (e.area.getX(), e.area.getY(), e.area.getWidth(), e.area.getHeight(), e.colour);
        layer.drawTo (g);
    }
    state.counters["ellipses"] = (double) ellipses.size();
}
} // namespace

BENCHMARK (BM_DotsFrameworkEllipses)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DotsLayer)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EmitterPagePaint)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_EmitterPagePaintSilent)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_EmitterPageTubeUpdate)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_EmitterPageFrame)->Unit (benchmark::kMillisecond)->UseRealTime();
