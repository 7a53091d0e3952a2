/*
 * Computes an exit's doppler factors and its filter sweep (cutoffs and one-pole coefficients) for
 * a run of exit progress values with vector maths, keeping a float only where the double
 * approximation settles it and leaving NaN elsewhere. Each computation has one inlined body,
 * compiled twice: once for the baseline instructions and once for the wide target, and the public
 * functions pick the wide one when asked for the best and the processor has AVX2 and FMA. handles
 * decides whether the kernel serves an exit, and findUndecided lists the NaN positions for the
 * caller to fill from the library. Without DRISK_VECTOR_MATH every function but findUndecided
 * returns false.
 */
#include "engine/voice/ExitEffectKernel.h"

#include "engine/voice/VectorMath.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <juce_core/juce_core.h>

#if DRISK_VECTOR_MATH
#pragma GCC diagnostic ignored "-Wpsabi" // see VectorMath.h

namespace
{
using namespace vectormath;

// The library's float functions stay within 1e-10 of the exact value before their final rounding;
// the kernel's own values within 1e-14. Ten times the former keeps the argument safe.
constexpr double tolerance = 0x1p-30;

// log2 (e), used to turn exp (x) into exp2 (x * log2 (e)).
constexpr double log2OfE = 1.4426950408889634074;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// For a partial group (`count` below lanes, at least 1) the spare lanes repeat the last value, so
// they compute a value in range; only `n` results are stored.
DRISK_INLINE Floats loadFloats (const float* source, int count) noexcept
{
    Floats values;
    if (count == lanes)
    {
        std::memcpy (&values, source, sizeof values);
        return values;
    }

    // Adding a scalar to a zero vector broadcasts it to every lane.
    values = Floats {} + source[count - 1];
    for (int lane = 0; lane < count; ++lane)
        values[lane] = source[lane];
    return values;
}

DRISK_INLINE Doubles widen (const Floats& values) noexcept
{
    return __builtin_convertvector(values, Doubles);
}

DRISK_INLINE bool dopplerFactors (const float* exitProgress, float* factors, int count) noexcept
{
    // Gathers the undecided lanes of every group, so a single unsettled value anywhere makes the
    // result false.
    FloatBits undecided = {};
    for (int i = 0; i < count; i += lanes)
    {
        const int n = std::min (lanes, count - i);
        const Doubles e = widen (loadFloats (exitProgress + i, n));
        storeFloats (roundsToOneFloat (exp2Of (-2.0 * e), tolerance, undecided), factors + i, n); // 0.25^e = 2^(-2e)
    }
    return ! anySet (undecided);
}

// Two passes, each a short loop whose iterations the processor overlaps (see GlideRatioKernel).
DRISK_INLINE bool filterSweep (const float* exitProgress, float sampleRate, float* cutoffs, float* coefficients,
                               int count) noexcept
{
    // With e = 1 the cutoff is 20000 times 0.01f, about 200 Hz; the multiply by 20000.0f happens
    // in float after rounding, as in the rule.
    const double log2OfBase = std::log2 ((double) 0.01f); // the float's own value, as the library takes it
    FloatBits undecided = {};

    for (int i = 0; i < count; i += lanes)
    {
        const int n = std::min (lanes, count - i);
        const Doubles e = widen (loadFloats (exitProgress + i, n));
        storeFloats (20000.0f * roundsToOneFloat (exp2Of (e * log2OfBase), tolerance, undecided), cutoffs + i, n);
    }

    // Needs the cutoffs the first pass stored, already rounded to float, so the two passes must
    // run in this order; a NaN cutoff gives a NaN argument and so a NaN coefficient.
    for (int i = 0; i < count; i += lanes)
    {
        const int n = std::min (lanes, count - i);
        const Floats argument = -twoPi * loadFloats (cutoffs + i, n) / sampleRate; // the rule's own float operations
        storeFloats (roundsToOneFloat (exp2Of (widen (argument) * log2OfE), tolerance, undecided), coefficients + i, n);
    }

    return ! anySet (undecided);
}

// The same body built for the baseline instructions; the Wide twins below differ only in
// DRISK_WIDE_TARGET.
bool dopplerFactorsBaseline (const float* e, float* factors, int count) noexcept
{
    return dopplerFactors (e, factors, count);
}

DRISK_WIDE_TARGET bool dopplerFactorsWide (const float* e, float* factors, int count) noexcept
{
    return dopplerFactors (e, factors, count);
}

bool filterSweepBaseline (const float* e, float rate, float* cutoffs, float* coefficients, int count) noexcept
{
    return filterSweep (e, rate, cutoffs, coefficients, count);
}

DRISK_WIDE_TARGET bool filterSweepWide (const float* e, float rate, float* cutoffs, float* coefficients,
                                        int count) noexcept
{
    return filterSweep (e, rate, cutoffs, coefficients, count);
}
} // namespace
#endif

// Rejects a zero, negative, infinite or NaN increment. At 8000 Hz the 20 kHz cutoff gives an
// argument of -2 pi * 20000 / 8000, about -15.7, still inside -16..0.
bool ExitEffectKernel::handles (float exitIncrement, float exitProgress, double sampleRate) noexcept
{
#if DRISK_VECTOR_MATH
    return exitIncrement > 0.0f && std::isfinite (exitIncrement) && exitProgress >= 0.0f && sampleRate >= 8000.0
           && sampleRate <= 1.0e7;
#else
    juce::ignoreUnused (exitIncrement, exitProgress, sampleRate);
    return false;
#endif
}

bool ExitEffectKernel::computeDopplerFactors (const float* exitProgress, float* factors, int count,
                                              VectorInstructions instructions) noexcept
{
#if DRISK_VECTOR_MATH
    if (instructions == VectorInstructions::best && processorHasAvx2AndFma)
        return dopplerFactorsWide (exitProgress, factors, count);
    return dopplerFactorsBaseline (exitProgress, factors, count);
#else
    juce::ignoreUnused (exitProgress, factors, count, instructions);
    return false;
#endif
}

bool ExitEffectKernel::computeFilterSweep (const float* exitProgress, float sampleRate, float* cutoffs,
                                           float* coefficients, int count, VectorInstructions instructions) noexcept
{
#if DRISK_VECTOR_MATH
    if (instructions == VectorInstructions::best && processorHasAvx2AndFma)
        return filterSweepWide (exitProgress, sampleRate, cutoffs, coefficients, count);
    return filterSweepBaseline (exitProgress, sampleRate, cutoffs, coefficients, count);
#else
    juce::ignoreUnused (exitProgress, sampleRate, cutoffs, coefficients, count, instructions);
    return false;
#endif
}

// `indices` needs room for up to `count` entries.
int ExitEffectKernel::findUndecided (const float* values, int count, int* indices) noexcept
{
    int found = 0, i = 0;
#if defined(__SSE2__)
    // Eight at a time, in one pass: most runs hold a few undecided values among hundreds.
    for (; i + 8 <= count; i += 8)
    {
        const __m128 low = _mm_loadu_ps (values + i), high = _mm_loadu_ps (values + i + 4);
        // A value compares unordered with itself only when it is NaN; the two four-bit masks join
        // into one eight-bit mask, so 0b00100100 yields i + 2 and i + 5.
        auto notNumbers = (unsigned) (_mm_movemask_ps (_mm_cmpunord_ps (low, low))
                                      | (_mm_movemask_ps (_mm_cmpunord_ps (high, high)) << 4));
        for (; notNumbers != 0; notNumbers &= notNumbers - 1)
            indices[found++] = i + __builtin_ctz (notNumbers);
    }
#endif
    // The frames past the last group of eight, or all of them without SSE2.
    for (; i < count; ++i)
        if (std::isnan (values[i]))
            indices[found++] = i;
    return found;
}
