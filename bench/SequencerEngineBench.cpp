#include "engine/sequencer/SequencerEngine.h"

#include <benchmark/benchmark.h>

// One block of the sequencer with every one of its 512 firing slots in use: the cost of the
// event scan, the trigger guard, library lookups and MIDI writing, without voices.
static void sequencerBlockWith512Events (benchmark::State& state)
{
    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    auto engine = std::make_unique<SequencerEngine> (&library, nonAudioLock);
    const int blockSize = (int) state.range (0);
    engine->prepare (48000.0, blockSize);

    for (int i = 0; i < SequencerEngine::maxFiringEvents; ++i)
    {
        engine->addEvent ("event" + juce::String (i));
        auto* event = engine->getEvent (i);
        event->start = i * (8.0 / SequencerEngine::maxFiringEvents);
        event->length = 0.25;
    }
    engine->setMidiOutput (true);
    engine->play();

    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize ((size_t) SequencerEngine::maxMidiBytesPerBlock);

    for (auto _ : state)
    {
        audio.clear();
        midi.clear();
        engine->process (audio, midi);
        benchmark::DoNotOptimize (midi.getNumEvents());
    }
}
BENCHMARK (sequencerBlockWith512Events)->Arg (64)->Arg (512);
