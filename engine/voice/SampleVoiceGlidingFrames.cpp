#include "engine/voice/SampleVoiceRendering.h"

// A glide outside an exit: the steps of a run of frames come from the kernel at once (or from the
// voices that glide alike), the rest is the per-sample rule. Hands back to the caller once the pitch
// has become steady.
template <int numChannels>
int SampleVoice::renderGlidingFrames (const BlockContext& context, int index, int numFrames)
{
    double localProgress[runLength + 1];
    float localSteps[runLength];
    StepBounds localBounds {};
    bool localBoundsKnown = false;
    const bool loops = looping;

    GlideRun run {};

    while (index < numFrames && glideProgress < 1.0)
    {
        run = nextGlideRun (context, std::min (runLength, numFrames - index), &run, localProgress, localSteps,
                            localBounds, localBoundsKnown);
        const int count = run.count;

        double position = readPosition;
        bool ended = false;
        int i = 0;

        // While the gain ramps, or the end of the ramp still has to change the state.
        while (i < count && ! ended && ! (state == VoiceState::Playing && ! gain.isSmoothing()))
            i += renderRampFrames<numChannels> (context, position, run.steps.from (i), index + i, count - i, ended);

        // Playing at a constant gain for the rest of the run.
        if (! ended && i < count)
        {
            const int written = addFrames<numChannels> (context, loops, position, run.steps.from (i), nullptr,
                                                        gain.getTargetValue(), index + i, count - i);
            ended = written < count - i;
            i += ended ? written + 1 : written;
        }

        readPosition = position;

        if (ended)
        {
            // The sample that ended the voice had taken its glide step already.
            glideProgress = run.progress[i];
            end();
            return numFrames;
        }

        glideProgress = run.progress[count];
        index += count;
    }

    return index;
}

template int SampleVoice::renderGlidingFrames<0> (const BlockContext&, int, int);
template int SampleVoice::renderGlidingFrames<1> (const BlockContext&, int, int);
template int SampleVoice::renderGlidingFrames<2> (const BlockContext&, int, int);
