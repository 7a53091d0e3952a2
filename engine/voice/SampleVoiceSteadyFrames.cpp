#include "engine/voice/SampleVoiceRendering.h"

// The pitch is steady and no exit runs: the step is the same for every frame, and once the
// gain ramp is over the gain is too. Same arithmetic as the per-sample rule, evaluated once.
template <int numChannels>
int SampleVoice::renderSteadyFrames (const BlockContext& context, int index, int numFrames)
{
    const double step = (double) (pitchRatio (glideTargetPitch) * context.rateCorrection);
    const bool loops = looping;
    double position = readPosition;

    auto frame = [&] (int i, float g) noexcept { return addFrame<numChannels> (context, loops, position, step, i, g); };

    bool ended = false;

    // While the gain ramps, or the end of the ramp still has to change the state.
    if (! (state == VoiceState::Playing && ! gain.isSmoothing()))
    {
        // As many steps as the longest run below takes: short host blocks fill few.
        float steps[runLength];
        std::fill (steps, steps + std::min (runLength, numFrames - index), (float) step);
        const StepRun run { steps, nullptr, { (float) step, (float) step } };

        while (index < numFrames && ! ended && ! (state == VoiceState::Playing && ! gain.isSmoothing()))
            index += renderRampFrames<numChannels> (context, position, run, index,
                                                    std::min (runLength, numFrames - index), ended);
    }

    // Playing at a constant gain for the rest of the block.
    if (! ended)
    {
        const float g = gain.getTargetValue();

        if constexpr (numChannels == 2)
        {
            // Several frames at a time where that is exact; frame by frame around the end of the
            // sample (a few frames, then several at a time again after a wrap).
            while (index < numFrames && ! ended)
            {
                index = ExactStereoFrames::renderSteady (context.source0, context.source1, context.out0, context.out1,
                                                         context.length, position, step, g, index, numFrames,
                                                         *context.ahead);
                for (const int end = std::min (numFrames, index + 8); index < end; ++index)
                    if (! frame (index, g))
                    {
                        ended = true;
                        break;
                    }
            }
        }

        for (; index < numFrames && ! ended; ++index)
            if (! frame (index, g))
                ended = true;
    }

    readPosition = position;
    if (ended)
        end();

    return numFrames;
}

template int SampleVoice::renderSteadyFrames<0> (const BlockContext&, int, int);
template int SampleVoice::renderSteadyFrames<1> (const BlockContext&, int, int);
template int SampleVoice::renderSteadyFrames<2> (const BlockContext&, int, int);
