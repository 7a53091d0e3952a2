#pragma once

#include "engine/voice/VectorInstructions.h"

/**
    The per-sample factors of a voice's exit effects for a run of exit progress values at once:
    the doppler drop 0.25^e and the filter sweep's cutoff 20000 * 0.01^e with its one-pole
    coefficient exp(-2 pi cutoff / rate), each in float as the per-sample rule computes them
    through the maths library.

    As in GlideRatioKernel, each float comes from a double value of known error and is kept only
    where every value within that error rounds to it; elsewhere it is NaN, and the caller takes it
    from the library. The library's float functions round a double result of their own, which
    lies within 1e-10 of the exact value over the range used here (checked for every float
    argument), so the tolerance is wider than that.

    Pure functions; no allocation, no lock; safe on any thread.
*/
class ExitEffectKernel
{
public:
    /** Whether the kernel serves an exit: its progress grows by a positive increment each frame, and
        the output rate is at least 8 kHz (so the filter's argument stays within -16..0). */
    static bool handles (float exitIncrement, float exitProgress, double sampleRate) noexcept;

    /** powf (0.25f, e) for every exit progress e in [0, 1], or NaN where the library must decide.
        Returns false when it left any NaN. */
    static bool computeDopplerFactors (const float* exitProgress, float* factors, int count,
                                       VectorInstructions instructions = VectorInstructions::best) noexcept;

    /** For every exit progress e in [0, 1]: cutoff = 20000.0f * powf (0.01f, e) and
        coefficient = expf (-2 pi * cutoff / rate), in float arithmetic; NaN where the library must
        decide (a NaN cutoff brings a NaN coefficient). Returns false when it left any NaN. */
    static bool computeFilterSweep (const float* exitProgress, float sampleRate, float* cutoffs, float* coefficients,
                                    int count, VectorInstructions instructions = VectorInstructions::best) noexcept;

    /** Writes the indices of the NaNs (the values the library must decide) among the first
        `count` values into `indices`, in order, and returns how many there are. */
    static int findUndecided (const float* values, int count, int* indices) noexcept;

    ExitEffectKernel() = delete;
};
