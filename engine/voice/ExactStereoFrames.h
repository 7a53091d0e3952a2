#pragma once

class ReadAhead;

/** Stereo frames four, eight or sixteen at a time, with exactly the bits the per-sample rule
    gives.

    Frame by frame the read position grows by a rounded add per frame, which ties each frame to
    the one before. Where those adds are exact (`positionsAreExact`), the positions of several
    frames follow from the first without waiting for each other; the frames taken also stay clear
    of the sample's last index, where the rule ends or wraps. Each function checks that, takes
    the widest loop the processor has (FourFrameLoops, EightFrameLoops, SixteenFrameLoops),
    renders what it can and hands the rest back to the per-sample rule; without SSE2 it renders
    nothing. See docs/voice-rendering.md.
*/
struct ExactStereoFrames
{
    /** The most frames the loops take at a time: 16 on a processor with AVX-512 (for frames that
        read nearby), 8 with AVX2, else 4; the same bits at every width, in fewer instructions the
        wider it is. */
    static int framesAtATime() noexcept;

    /** For tests and benchmarks: keeps the loops to at most `frames` (4, 8 or 16) at a time, or
        lets them take as many as the processor can again (16). */
    static void limitFramesAtATime (int frames) noexcept;

    /** Frames `index` onwards of a block of `numFrames` at one step and a constant gain; returns
        the first frame it did not render (`index` itself when it cannot take any). Fetches lines
        of `ahead` as it goes. */
    static int renderSteady (const float* source0, const float* source1, float* out0, float* out1, int length,
                             double& position, double step, float gain, int index, int numFrames,
                             ReadAhead& ahead) noexcept;

    /** A run of steps that differ from frame to frame, all within [smallest, largest], at per-frame
        gains (or one gain when `gains` is null); returns how many of the `available` frames it
        rendered. Fetches lines of `ahead` as it goes. */
    static int renderVaryingSteps (const float* source0, const float* source1, float* out0, float* out1, int length,
                                   double& position, const float* steps, float smallest, float largest,
                                   const float* gains, float gain, int available, ReadAhead& ahead) noexcept;

    /** The same run given by its step sums (stepSums[n] = the steps before frame n, counted from
        some frame at or before the run's first, so stepSums[0] need not be 0), each exact where it
        is used: one add per frame gives its position, as in the steady loop. The steps must lie
        within [smallest, largest]. Returns how many of the `available` frames it rendered; fetches
        lines of `ahead` as it goes. */
    static int renderStepSums (const float* source0, const float* source1, float* out0, float* out1, int length,
                               double& position, const double* stepSums, float smallest, float largest,
                               const float* gains, float gain, int available, ReadAhead& ahead) noexcept;
};
