#pragma once

#include "engine/voice/VectorInstructions.h"

/**
    The playback ratio of a gliding voice, float (2^(p / 12)) with p the pitch on the glide curve,
    for a run of glide progress values at once.

    The per-sample rule evaluates the curve and 2^x through the maths library for every sample,
    which is what makes a glide expensive. Here both are polynomials evaluated four values at a
    time, accurate to far better than the float result needs. A float is rounded from a value
    whose error is known, so the float is certain wherever the value does not lie within that
    error of a rounding boundary between two floats. Where it does (a few values in ten
    thousand), the ratio is left as NaN and the caller takes it from the per-sample rule: the
    result is the same bits either way.

    Pure functions; no allocation, no lock; safe on any thread.
*/
class GlideRatioKernel
{
public:
    /** Whether computeRatios() handles this glide: the curves Linear, Exponential, Logarithmic,
        S-Curve and Pellwyn between pitches within 256 semitones of the sample's own. Stepped
        curves change their ratio only now and then, and have no need of it. */
    static bool handles (int glideType, double startPitch, double targetPitch) noexcept;

    /** For every progress value (each in [0, 1)), the ratio of the curve multiplied by the rate
        correction in float, or NaN where the per-sample rule must decide. Returns false when it
        left any NaN. Only for glides that handles() accepts, and for a count of at least 1. */
    static bool computeRatios (int glideType, double startPitch, double targetPitch, float rateCorrection,
                               const double* progress, float* ratios, int count,
                               VectorInstructions instructions = VectorInstructions::best) noexcept;

    GlideRatioKernel() = delete;
};
