#pragma once

#include "engine/voice/StereoFrameGroups.h"

class ReadAhead;

/** The exact stereo loops eight frames at a time, with AVX2 (ExactStereoFrames calls them only on
    a processor that has it); a last four frames go as a group of four. The same float
    arithmetic as FourFrameLoops, in the same order, with the same fetches every 32 frames. */
struct EightFrameLoops
{
    /** The steady frames index..end (a multiple of four frames); `position` is that of frame
        `index` and becomes that of frame `end`. PairLoads::pickedFromTwoLoads only where
        eightFramesReadNearby (step). Returns `end`. */
    static int renderSteady (const float* source0, const float* source1, float* out0, float* out1, int length,
                             double& position, double step, float gain, int index, int end,
                             stereoFrameGroups::PairLoads pairLoads, ReadAhead& fetching) noexcept;

    /** The frames of a run given by its step sums; returns how many it rendered (all of them
        unless an end check stopped it). PairLoads::pickedFromTwoLoads only where
        eightFramesReadNearby holds for the run's largest step. */
    static int renderStepSums (const stereoFrameGroups::StepSumsRun& run, stereoFrameGroups::EndCheck endCheck,
                               stereoFrameGroups::PairLoads pairLoads, ReadAhead& fetching) noexcept;
};
