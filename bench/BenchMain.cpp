#include "engine/voice/ExactStereoFrames.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstring>

int main (int argc, char** argv)
{
    // --frames=4 keeps the voices' loops to four frames at a time, as on a processor without
    // AVX2, so that one build can compare both widths on this machine.
    int kept = 1;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--frames=4") == 0)
            ExactStereoFrames::allowEightAtATime (false);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;

    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
