#pragma once

#include "engine/voice/StereoFrameGroups.h"

class ReadAhead;

/** The exact stereo loops four frames at a time, with SSE2, which every x86-64 processor has.
    ExactStereoFrames calls them only where the sums of the steps are exact and the frames stay
    clear of the sample's end; they fetch lines of `fetching` every 32 frames. */
struct FourFrameLoops
{
    /** The steady frames index..end (a multiple of four frames); `position` is that of frame
        `index` and becomes that of frame `end`. Returns `end`. */
    static int renderSteady (const float* source0, const float* source1, float* out0, float* out1, double& position,
                             double step, float gain, int index, int end, ReadAhead& fetching) noexcept;

    /** The frames of a run given by its step sums; returns how many it rendered (all of them
        unless an end check stopped it). */
    static int renderStepSums (const stereoFrameGroups::StepSumsRun& run, stereoFrameGroups::EndCheck endCheck,
                               ReadAhead& fetching) noexcept;
};
