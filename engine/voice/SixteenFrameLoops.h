#pragma once

#include "engine/voice/StereoFrameGroups.h"

class ReadAhead;

/** The exact stereo loops sixteen frames at a time, with AVX-512 F and VL (ExactStereoFrames calls
    them only on a processor that has them and keeps its clock while they run), for frames whose
    reads lie within 32 floats (sixteenFramesReadNearby): each channel's 32 floats come in two
    loads and each frame's pair is picked out of them by one two-table permute. The same float
    arithmetic as the narrower loops, in the same order, with the same fetches every 32 frames. */
struct SixteenFrameLoops
{
    /** The steady frames index..end (a multiple of four frames); `position` is that of frame
        `index` and becomes that of frame `end`. Returns `end`. */
    static int renderSteady (const float* source0, const float* source1, float* out0, float* out1, int length,
                             double& position, double step, float gain, int index, int end,
                             ReadAhead& fetching) noexcept;

    /** The frames of a run given by its step sums; returns how many it rendered (all of them
        unless an end check stopped it). */
    static int renderStepSums (const stereoFrameGroups::StepSumsRun& run, stereoFrameGroups::EndCheck endCheck,
                               ReadAhead& fetching) noexcept;
};
