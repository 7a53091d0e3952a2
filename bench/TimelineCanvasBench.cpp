#include "engine/processor/DRISKAudioProcessor.h"
#include "ui/sequencer/TimelineCanvas.h"

#include "tests/support/AudioFixtures.h"

#include <benchmark/benchmark.h>

#include <cmath>

// One repaint of the sequencer's timeline with 256 events: every event looks its sample up by
// name, fits it (15 candidate shifts) and draws a mirrored 200-point waveform with its label;
// some bars wrap at the loop end and a few tracks are selected. The page repaints every 33 ms.
namespace
{
struct TimelineScene
{
    static constexpr int numEvents = 256;
    static constexpr int width = 884;

    fixtures::TempDir dir;
    DRISKAudioProcessor processor;
    TimelineCanvas canvas { processor };

    TimelineScene()
    {
        // Eight samples with shaped waveforms and different fits into C major.
        const char* noteNames[] = { "[\"C\",\"E\",\"G\"]",  "[\"G#\",\"A\"]", "[\"C#\",\"D\"]", "[\"D\",\"F\",\"A\"]",
                                    "[\"C\",\"C#\",\"D\"]", "[\"E\"]",        "[\"B\",\"D\"]",  "[]" };
        juce::String json ("{");
        for (int s = 0; s < 8; ++s)
        {
            const auto name = "sample" + juce::String (s);
            const float rate = 0.01f + 0.004f * (float) s;
            fixtures::writeAudioFile (dir[name + ".wav"], 24000 + 6000 * s, 1, 48000.0, [rate] (int, int i) {
                return std::exp (-(float) i / 12000.0f) * std::sin ((float) i * rate)
                       * (0.5f + 0.5f * std::sin ((float) i * 0.0007f));
            });
            json << (s > 0 ? "," : "") << "\"" << name << "\":{\"note_names\":" << noteNames[s] << "}";
        }
        json << "}";
        dir["samples_data.json"].replaceWithText (json);
        processor.sampleLibrary.loadFolder (dir.get(), "Bench");

        processor.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        processor.processBlock (block, midi); // publishes the key notes

        auto& engine = processor.sequencerEngine;
        for (int i = 0; i < numEvents; ++i)
        {
            engine.addEvent ("sample" + juce::String (i % 8), 0.5 + 0.25 * (i % 9));
            engine.getEvent (i)->start.store (std::fmod (i * 0.37, 8.0)); // about a quarter wrap
        }
        engine.setPosition (3.2);
        processor.processBlock (block, midi);

        canvas.setPixelsPerSecond ((float) width / 8.0f);
        canvas.setSize (width, numEvents * TimelineCanvas::trackHeight);
        canvas.selectAll();
    }
};

void paintFrames (benchmark::State& state, int imageHeight)
{
    TimelineScene scene;
    juce::Image image (juce::Image::ARGB, TimelineScene::width, imageHeight, true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        juce::Graphics g (image);
        scene.canvas.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
    state.counters["framesPer33ms"] = benchmark::Counter (33.0e-3, benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

/** Every one of the 256 tracks in one image (884 x 10240, all selected): an upper bound that
    the page never paints (its viewport shows about ten tracks). Most of it is filling the
    tracks' backgrounds, nine million pixels three times over. */
static void timelineCanvasAll256Tracks (benchmark::State& state)
{
    paintFrames (state, TimelineScene::numEvents * TimelineCanvas::trackHeight);
}
BENCHMARK (timelineCanvasAll256Tracks)->Unit (benchmark::kMillisecond);

/** One frame of the page's 33 ms tick: what its viewport shows of the 256 (884 x 366, ten
    tracks); the tracks outside the clip cost nothing. */
static void timelineCanvasViewportOf256 (benchmark::State& state)
{
    paintFrames (state, 366);
}
BENCHMARK (timelineCanvasViewportOf256)->Unit (benchmark::kMillisecond);
