#include "engine/voice/ExactStereoFrames.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <cstring>

int main (int argc, char** argv)
{
    // --frames=4 or --frames=8 keeps the voices' loops to that many frames at a time, as on a
    // processor without AVX2 or without AVX-512, so that one build can compare the widths here.
    int kept = 1;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp (argv[i], "--frames=", 9) == 0)
            ExactStereoFrames::limitFramesAtATime (std::atoi (argv[i] + 9));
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
