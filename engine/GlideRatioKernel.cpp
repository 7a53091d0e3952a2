#include "GlideRatioKernel.h"

#include "SampleVoice.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__GNUC__) || defined(__clang__)
 #define DRISK_GLIDE_KERNEL 1
#else
 #define DRISK_GLIDE_KERNEL 0 // without vector extensions every glide takes the per-sample rule
#endif

#if DRISK_GLIDE_KERNEL
// The vectors never cross a call boundary (everything below is inlined), so the note on their
// calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
constexpr int lanes = 4;
using Doubles = double __attribute__ ((vector_size (lanes * sizeof (double))));
using Bits = unsigned long long __attribute__ ((vector_size (lanes * sizeof (long long))));
using Floats = float __attribute__ ((vector_size (lanes * sizeof (float))));
using FloatBits = unsigned int __attribute__ ((vector_size (lanes * sizeof (float))));

constexpr double pi = 3.14159265358979323846;
constexpr double ln2 = 0.69314718055994530942;

// How far the value below may lie from the exact one, relative to it. The polynomials and the
// roundings along the way stay below 1e-13; the margin keeps the certainty argument safe.
constexpr double tolerance = 1.0 / 68719476736.0; // 2^-36

#define DRISK_INLINE inline __attribute__ ((always_inline))

DRISK_INLINE Doubles splat (double value) noexcept
{
    return Doubles {} + value;
}

DRISK_INLINE Doubles asDoubles (const Bits& bits) noexcept
{
    Doubles value;
    std::memcpy (&value, &bits, sizeof value);
    return value;
}

DRISK_INLINE Bits asBits (const Doubles& value) noexcept
{
    Bits bits;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}

/** Lane by lane, `whenTrue` where the comparison result `mask` is set, else `whenFalse`. Spelled
    out in bits because the compiler splits a conditional expression on vectors wider than the
    processor's into single values. */
DRISK_INLINE Doubles select (const Bits& mask, const Doubles& whenTrue, const Doubles& whenFalse) noexcept
{
    return asDoubles ((asBits (whenTrue) & mask) | (asBits (whenFalse) & ~mask));
}

/** The first `count` (1..lanes) values from memory, the rest `padding`. */
DRISK_INLINE Doubles loadDoubles (const double* source, int count, double padding) noexcept
{
    Doubles values;
    if (count == lanes)
    {
        std::memcpy (&values, source, sizeof values);
        return values;
    }

    values = splat (padding);
    for (int lane = 0; lane < count; ++lane)
        values[lane] = source[lane];
    return values;
}

/** Stores the first `count` (1..lanes) lanes as floats. */
DRISK_INLINE void storeFloats (const FloatBits& bits, float* destination, int count) noexcept
{
    if (count == lanes)
    {
        std::memcpy (destination, &bits, sizeof bits);
        return;
    }

    for (int lane = 0; lane < count; ++lane)
        std::memcpy (destination + lane, reinterpret_cast<const char*> (&bits) + (size_t) lane * sizeof (float), sizeof (float));
}

/** 2^t for |t| well inside the normal range: 2^n for the nearest whole n, times a polynomial of
    2^f for the rest f in [-0.5, 0.5] (a Chebyshev fit, relative error below 5e-16). */
DRISK_INLINE Doubles exp2Of (const Doubles& t) noexcept
{
    const double shifter = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to a whole number
    const Doubles shifted = t + shifter;
    const Doubles whole = shifted - shifter;
    const Doubles f = t - whole;

    constexpr double c[] = { 7.072585949269223e-09, 1.0208690299958306e-07, 1.321544258792169e-06,
                             1.5252657260200837e-05, 0.0001540353044173605, 0.0013333558230164974,
                             0.009618129107606888, 0.05550410866444772, 0.24022650695910097,
                             0.69314718055995, 1.0 };
    Doubles poly = splat (c[0]);
    for (int k = 1; k < (int) (sizeof (c) / sizeof (c[0])); ++k)
        poly = poly * f + c[k];

    // The low bits of `shifted` hold n; moved into the exponent field they multiply by 2^n.
    return asDoubles (asBits (poly) + (asBits (shifted) << 52));
}

/** sin(theta) for theta in [0, pi]: folded onto [0, pi/2], then x times a polynomial in x^2 (a
    Chebyshev fit, error below 5e-16). */
DRISK_INLINE Doubles sinOf (const Doubles& theta) noexcept
{
    const Doubles mirrored = pi - theta;
    const Doubles x = select ((Bits) (theta < mirrored), theta, mirrored);
    const Doubles x2 = x * x;

    constexpr double c[] = { -7.374387503862757e-13, 1.6048168318165643e-10, -2.505188194671259e-08,
                             2.7557316609073673e-06, -0.00019841269824861897, 0.008333333333282756,
                             -0.16666666666666072, 0.9999999999999999 };
    Doubles poly = splat (c[0]);
    for (int k = 1; k < (int) (sizeof (c) / sizeof (c[0])); ++k)
        poly = poly * x2 + c[k];

    return poly * x;
}

/** ln(y) for y in [1, 2^10): the binary exponent times ln 2, plus the series of
    2 atanh(s), s = (m - 1) / (m + 1), for the mantissa m in [sqrt(1/2), sqrt(2)). */
DRISK_INLINE Doubles logOf (const Doubles& y) noexcept
{
    const Bits bits = asBits (y);
    const Bits mantissaBits = bits & 0x000fffffffffffffULL;
    Doubles m = asDoubles (mantissaBits | 0x3ff0000000000000ULL); // [1, 2)

    // The exponent field, read as a double through the same kind of trick as in exp2Of.
    const Doubles exponentField = asDoubles (((bits >> 52) & 0x7ff) | 0x4330000000000000ULL) - 4503599627370496.0;
    Doubles exponent = exponentField - 1023.0;

    const auto above = (Bits) (m > 1.4142135623730951);
    m = select (above, m * 0.5, m);
    exponent = select (above, exponent + 1.0, exponent);

    const Doubles s = (m - 1.0) / (m + 1.0);
    const Doubles z = s * s;

    // 1 / (2k + 1), k = 8 down to 0: with s^2 below 0.03 the rest of the series is below 1e-15.
    constexpr double c[] = { 1.0 / 17, 1.0 / 15, 1.0 / 13, 1.0 / 11, 1.0 / 9, 1.0 / 7, 1.0 / 5, 1.0 / 3, 1.0 };
    Doubles poly = splat (c[0]);
    for (int k = 1; k < (int) (sizeof (c) / sizeof (c[0])); ++k)
        poly = poly * z + c[k];

    return exponent * ln2 + 2.0 * s * poly;
}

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
DRISK_INLINE bool computeCurveRatios (double a, double b, float rateCorrection, const double* progress,
                                                          float* ratios, int count) noexcept
{
    constexpr int pieceLength = 64;
    alignas (32) double exponents[pieceLength];

    FloatBits notCertain;
    const Floats notCertainValues = Floats {} + std::numeric_limits<float>::quiet_NaN();
    std::memcpy (&notCertain, &notCertainValues, sizeof notCertain);

    FloatBits undecided = {};

    for (int start = 0; start < count; start += pieceLength)
    {
        const int length = std::min (pieceLength, count - start);

        for (int i = 0; i < length; i += lanes)
        {
            // A last, partial vector repeats the last value, so that it cannot widen the range found.
            const Doubles x = loadDoubles (progress + start + i, std::min (lanes, length - i), progress[start + length - 1]);
            const Doubles exponent = pitchOf<glideType> (x, a, b) * (1.0 / 12.0);
            std::memcpy (exponents + i, &exponent, sizeof exponent);
        }

        for (int i = 0; i < length; i += lanes)
        {
            Doubles exponent;
            std::memcpy (&exponent, exponents + i, sizeof exponent);
            const Doubles ratio = exp2Of (exponent);

            // Every value within the tolerance rounds to the same float exactly when both ends do.
            const Floats low = __builtin_convertvector (ratio * (1.0 - tolerance), Floats);
            const Floats high = __builtin_convertvector (ratio * (1.0 + tolerance), Floats);
            const auto certain = (FloatBits) (low == high);

            const Floats scaled = low * rateCorrection;
            FloatBits result;
            std::memcpy (&result, &scaled, sizeof result);
            result = (result & certain) | (notCertain & ~certain);
            storeFloats (result, ratios + start + i, std::min (lanes, length - i));
            undecided |= ~certain;
        }
    }

    bool allDecided = true;
    for (int lane = 0; lane < lanes; ++lane)
        allDecided = allDecided && undecided[lane] == 0;
    return allDecided;
}

template <int glideType>
bool computeCurveRatiosBaseline (double a, double b, float rateCorrection, const double* progress, float* ratios, int count) noexcept
{
    return computeCurveRatios<glideType> (a, b, rateCorrection, progress, ratios, count);
}

#if defined(__x86_64__) || defined(__i386__)
/** The same kernel built for processors with AVX2 and FMA, which take four values per instruction
    where the baseline instruction set takes two. Fused multiply-adds round differently, which the
    tolerance covers. */
template <int glideType>
__attribute__ ((target ("avx2,fma"))) bool computeCurveRatiosWide (double a, double b, float rateCorrection,
                                                                   const double* progress, float* ratios, int count) noexcept
{
    return computeCurveRatios<glideType> (a, b, rateCorrection, progress, ratios, count);
}

const bool processorHasAvx2AndFma = [] {
    __builtin_cpu_init(); // may run before the runtime's own initialisation
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}();
#else
template <int glideType>
bool computeCurveRatiosWide (double a, double b, float rateCorrection, const double* progress, float* ratios, int count) noexcept
{
    return computeCurveRatiosBaseline<glideType> (a, b, rateCorrection, progress, ratios, count);
}

constexpr bool processorHasAvx2AndFma = false;
#endif

template <bool baseline>
bool computeRatiosOf (int glideType, double a, double b, float rateCorrection, const double* progress, float* ratios, int count) noexcept
{
    auto compute = [&] (auto curve) {
        constexpr int type = decltype (curve)::value;
        if (!baseline && processorHasAvx2AndFma)
            return computeCurveRatiosWide<type> (a, b, rateCorrection, progress, ratios, count);
        return computeCurveRatiosBaseline<type> (a, b, rateCorrection, progress, ratios, count);
    };

    switch (glideType)
    {
        case glideExponential: return compute (std::integral_constant<int, glideExponential>());
        case glideLogarithmic: return compute (std::integral_constant<int, glideLogarithmic>());
        case glideSCurve: return compute (std::integral_constant<int, glideSCurve>());
        case glidePellwyn: return compute (std::integral_constant<int, glidePellwyn>());
        default: return compute (std::integral_constant<int, glideLinear>());
    }
}
} // namespace
#endif

bool GlideRatioKernel::handles (int glideType, double startPitch, double targetPitch) noexcept
{
#if DRISK_GLIDE_KERNEL
    const bool fastCurve = glideType == glideLinear || glideType == glideExponential || glideType == glideLogarithmic
                           || glideType == glideSCurve || glideType == glidePellwyn;
    return fastCurve && std::abs (startPitch) <= 256.0 && std::abs (targetPitch) <= 256.0;
#else
    juce::ignoreUnused (glideType, startPitch, targetPitch);
    return false;
#endif
}


bool GlideRatioKernel::computeRatios (int glideType, double startPitch, double targetPitch, float rateCorrection,
                                      const double* progress, float* ratios, int count) noexcept
{
#if DRISK_GLIDE_KERNEL
    return computeRatiosOf<false> (glideType, startPitch, targetPitch, rateCorrection, progress, ratios, count);
#else
    juce::ignoreUnused (glideType, startPitch, targetPitch, rateCorrection, progress, ratios, count);
    return false;
#endif
}

bool GlideRatioKernel::computeRatiosOnBaseline (int glideType, double startPitch, double targetPitch, float rateCorrection,
                                                const double* progress, float* ratios, int count) noexcept
{
#if DRISK_GLIDE_KERNEL
    return computeRatiosOf<true> (glideType, startPitch, targetPitch, rateCorrection, progress, ratios, count);
#else
    juce::ignoreUnused (glideType, startPitch, targetPitch, rateCorrection, progress, ratios, count);
    return false;
#endif
}
