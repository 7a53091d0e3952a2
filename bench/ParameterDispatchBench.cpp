#include "engine/processor/DRISKAudioProcessor.h"
#include "engine/processor/PluginStateFormat.h"

#include <benchmark/benchmark.h>

// Host automation of parameters whose dispatch ends in an atomic store: the cost of the
// framework's notification plus the identifier matching, as paid on the audio thread.
static void automationOfListenedParameters (benchmark::State& state)
{
    DRISKAudioProcessor processor;
    juce::AudioProcessorParameter* targets[] = { processor.parameters.getParameter ("emitter_7_midiNote"),
                                                 processor.parameters.getParameter ("looper_pad11_volume"),
                                                 processor.parameters.getParameter ("syncToVantrel") };
    float value = 0.0f;
    for (auto _ : state)
    {
        value = value > 0.9f ? 0.0f : value + 0.01f;
        for (auto* parameter : targets)
            parameter->setValueNotifyingHost (value);
    }
    state.SetItemsProcessed (state.iterations() * 3);
}
BENCHMARK (automationOfListenedParameters);

// Loading a full state (every parameter changed, so every listener fires), alternating between
// two states; a short block after each load carries out the queued engine commands.
static void loadStateWithEveryParameterChanged (benchmark::State& state)
{
    DRISKAudioProcessor processor;
    processor.prepareToPlay (48000.0, 32);

    juce::MemoryBlock states[2];
    processor.getStateInformation (states[0]);
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 0.75f : 0.25f);
    processor.getStateInformation (states[1]);

    juce::AudioBuffer<float> block (2, 32);
    juce::MidiBuffer midi;
    int which = 0;
    for (auto _ : state)
    {
        which ^= 1;
        processor.setStateInformation (states[which].getData(), (int) states[which].getSize());
        processor.processBlock (block, midi);
    }
}
BENCHMARK (loadStateWithEveryParameterChanged)->Unit (benchmark::kMicrosecond);

// The shape check that guards the parser, on a typical saved state.
static void checkSavedStateShape (benchmark::State& state)
{
    DRISKAudioProcessor processor;
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto* text = static_cast<const char*> (saved.getData()) + 8;
    const auto length = saved.getSize() - 9;

    for (auto _ : state)
        benchmark::DoNotOptimize (PluginStateFormat::isPlainXml (text, length, PluginStateFormat::maxNestingDepth));
    state.SetBytesProcessed (state.iterations() * (int64_t) length);
}
BENCHMARK (checkSavedStateShape);
