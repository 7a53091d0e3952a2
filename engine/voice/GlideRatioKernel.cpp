#include "engine/voice/GlideRatioKernel.h"

#include "engine/voice/GlideCurves.h"
#include "engine/voice/VectorMath.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

#if DRISK_VECTOR_MATH
#pragma GCC diagnostic ignored "-Wpsabi" // see VectorMath.h

namespace
{
using namespace vectormath;

// How far the kernel's value may lie from the exact one, relative to it. The polynomials and the
// roundings along the way stay below 1e-13, and the library's double pow within one last bit; the
// margin keeps the certainty argument safe.
constexpr double tolerance = 0x1p-36;

/** The pitch on one curve for four progress values. */
template <int glideType>
DRISK_INLINE Doubles pitchOf (const Doubles& x, double a, double b) noexcept
{
    const double d = b - a;

    if constexpr (glideType == glideExponential)
    {
        const double full = 1.0 - std::exp (-5.0);
        return a + d * (1.0 - exp2Of (x * (-5.0 / ln2))) / full;
    }
    else if constexpr (glideType == glideLogarithmic)
    {
        return a + d * logOf ((std::exp (5.0) - 1.0) * x + 1.0) / 5.0;
    }
    else if constexpr (glideType == glideSCurve)
    {
        return a + d * sinOf (x * (pi / 2.0));
    }
    else if constexpr (glideType == glidePellwyn)
    {
        if (d >= 4.0)
        {
            // A dip of a quarter semitone below the start, then up to the target.
            const auto dipping = (Bits) (x < 0.2);
            const Doubles theta = select (dipping, (x / 0.2) * pi, ((x - 0.2) / 0.8) * (pi / 2.0));
            const Doubles amount = select (dipping, splat (-0.25), splat (d));
            return a + amount * sinOf (theta);
        }
        if (d <= -1.0)
        {
            // Half a semitone past the target, then back to it.
            const double beyond = b - 0.5;
            const auto overshooting = (Bits) (x < 0.7);
            const Doubles theta = select (overshooting, (x / 0.7) * (pi / 2.0), ((x - 0.7) / 0.3) * (pi / 2.0));
            const Doubles from = select (overshooting, splat (a), splat (beyond));
            const Doubles amount = select (overshooting, splat (beyond - a), splat (0.5));
            return from + amount * sinOf (theta);
        }
        return a + d * sinOf (x * (pi / 2.0));
    }
    else
    {
        return a + d * x;
    }
}

// Two short passes over a piece of the run rather than one long one: the iterations of a short
// loop are independent of each other, so the processor overlaps them, where a single long chain
// of polynomial steps would keep it waiting on every result.
template <int glideType>
DRISK_INLINE bool computeCurveRatios (double a, double b, float rateCorrection, const double* progress, float* ratios,
                                      int count) noexcept
{
    constexpr int pieceLength = 64;
    alignas (32) double exponents[pieceLength];

    FloatBits undecided = {};

    for (int start = 0; start < count; start += pieceLength)
    {
        const int length = std::min (pieceLength, count - start);

        for (int i = 0; i < length; i += lanes)
        {
            // A last, partial vector is padded with a valid progress value.
            const Doubles x =
                loadDoubles (progress + start + i, std::min (lanes, length - i), progress[start + length - 1]);
            const Doubles exponent = pitchOf<glideType> (x, a, b) * (1.0 / 12.0);
            std::memcpy (exponents + i, &exponent, sizeof exponent);
        }

        for (int i = 0; i < length; i += lanes)
        {
            Doubles exponent;
            std::memcpy (&exponent, exponents + i, sizeof exponent);
            const Floats ratio = roundsToOneFloat (exp2Of (exponent), tolerance, undecided) * rateCorrection;
            storeFloats (ratio, ratios + start + i, std::min (lanes, length - i));
        }
    }

    return ! anySet (undecided);
}

template <int glideType>
bool computeCurveRatiosBaseline (double a, double b, float rateCorrection, const double* progress, float* ratios,
                                 int count) noexcept
{
    return computeCurveRatios<glideType> (a, b, rateCorrection, progress, ratios, count);
}

/** The same, built for processors with AVX2 and FMA, which take four values per instruction where
    the baseline set takes two. Fused multiply-adds round differently, which the tolerance covers. */
template <int glideType>
DRISK_WIDE_TARGET bool computeCurveRatiosWide (double a, double b, float rateCorrection, const double* progress,
                                               float* ratios, int count) noexcept
{
    return computeCurveRatios<glideType> (a, b, rateCorrection, progress, ratios, count);
}
} // namespace
#endif

bool GlideRatioKernel::handles (int glideType, double startPitch, double targetPitch) noexcept
{
#if DRISK_VECTOR_MATH
    const bool smoothCurve = glideType == glideLinear || glideType == glideExponential || glideType == glideLogarithmic
                             || glideType == glideSCurve || glideType == glidePellwyn;
    return smoothCurve && std::abs (startPitch) <= 256.0 && std::abs (targetPitch) <= 256.0;
#else
    juce::ignoreUnused (glideType, startPitch, targetPitch);
    return false;
#endif
}

bool GlideRatioKernel::computeRatios (int glideType, double startPitch, double targetPitch, float rateCorrection,
                                      const double* progress, float* ratios, int count,
                                      VectorInstructions instructions) noexcept
{
#if DRISK_VECTOR_MATH
    const bool wide = instructions == VectorInstructions::best && processorHasAvx2AndFma;
    auto compute = [&] (auto curve) {
        constexpr int type = decltype (curve)::value;
        return wide ? computeCurveRatiosWide<type> (startPitch, targetPitch, rateCorrection, progress, ratios, count)
                    : computeCurveRatiosBaseline<type> (startPitch, targetPitch, rateCorrection, progress, ratios,
                                                        count);
    };

    switch (glideType)
    {
        case glideExponential:
            return compute (std::integral_constant<int, glideExponential>());
        case glideLogarithmic:
            return compute (std::integral_constant<int, glideLogarithmic>());
        case glideSCurve:
            return compute (std::integral_constant<int, glideSCurve>());
        case glidePellwyn:
            return compute (std::integral_constant<int, glidePellwyn>());
        default:
            return compute (std::integral_constant<int, glideLinear>());
    }
#else
    juce::ignoreUnused (glideType, startPitch, targetPitch, rateCorrection, progress, ratios, count, instructions);
    return false;
#endif
}
