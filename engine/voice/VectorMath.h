#pragma once

// Four-lane double-precision arithmetic for the voice kernels (GlideRatioKernel,
// ExitEffectKernel), written with the compiler's vector extensions so that one source serves the
// baseline instruction set and AVX2. Only for those kernels' own files: everything here is
// inlined into them, and nothing crosses a call boundary as a vector.
//
// The kernels compute a float result from a double value whose error they know, and keep it only
// where every value within that error rounds to the same float (roundsToOneFloat), so their
// results are the very bits that the maths library gives, without its cost.

#if defined(__GNUC__) || defined(__clang__)
#define DRISK_VECTOR_MATH 1
#else
#define DRISK_VECTOR_MATH 0 // without vector extensions the voices take the per-sample rule
#endif

#if DRISK_VECTOR_MATH

#include <cstring>
#include <limits>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

#define DRISK_INLINE inline __attribute__ ((always_inline))

namespace vectormath
{
constexpr int lanes = 4;
using Doubles = double __attribute__ ((vector_size (lanes * sizeof (double))));
using Bits = unsigned long long __attribute__ ((vector_size (lanes * sizeof (long long))));
using Floats = float __attribute__ ((vector_size (lanes * sizeof (float))));
using FloatBits = unsigned int __attribute__ ((vector_size (lanes * sizeof (float))));

constexpr double pi = 3.14159265358979323846;
constexpr double ln2 = 0.69314718055994530942;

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

/** Stores the first `count` (1..lanes) lanes. */
DRISK_INLINE void storeFloats (const Floats& values, float* destination, int count) noexcept
{
    if (count == lanes)
    {
        std::memcpy (destination, &values, sizeof values);
        return;
    }

    for (int lane = 0; lane < count; ++lane)
        destination[lane] = values[lane];
}

/** 2^t for |t| well inside the normal range: 2^n for the nearest whole n, times a polynomial of
    2^f for the rest f in [-0.5, 0.5] (a Chebyshev fit, relative error below 5e-16). */
DRISK_INLINE Doubles exp2Of (const Doubles& t) noexcept
{
    const double shifter = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to a whole number
    const Doubles shifted = t + shifter;
    const Doubles whole = shifted - shifter;
    const Doubles f = t - whole;

    constexpr double c[] = { 7.072585949269223e-09,
                             1.0208690299958306e-07,
                             1.321544258792169e-06,
                             1.5252657260200837e-05,
                             0.0001540353044173605,
                             0.0013333558230164974,
                             0.009618129107606888,
                             0.05550410866444772,
                             0.24022650695910097,
                             0.69314718055995,
                             1.0 };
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

    constexpr double c[] = { -7.374387503862757e-13, 1.6048168318165643e-10,  -2.505188194671259e-08,
                             2.7557316609073673e-06, -0.00019841269824861897, 0.008333333333282756,
                             -0.16666666666666072,   0.9999999999999999 };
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

/** Where every value within `tolerance` (relative) of `value` rounds to one and the same float,
    that float; elsewhere NaN, and the lane's bit in `undecided` is set. */
DRISK_INLINE Floats roundsToOneFloat (const Doubles& value, double tolerance, FloatBits& undecided) noexcept
{
    const Floats low = __builtin_convertvector(value * (1.0 - tolerance), Floats);
    const Floats high = __builtin_convertvector(value * (1.0 + tolerance), Floats);
    const auto certain = (FloatBits) (low == high);
    undecided |= ~certain;

    FloatBits bits, marker;
    std::memcpy (&bits, &low, sizeof bits);
    const Floats notCertain = Floats {} + std::numeric_limits<float>::quiet_NaN();
    std::memcpy (&marker, &notCertain, sizeof marker);
    bits = (bits & certain) | (marker & ~certain);

    Floats result;
    std::memcpy (&result, &bits, sizeof result);
    return result;
}

DRISK_INLINE bool anySet (const FloatBits& bits) noexcept
{
    for (int lane = 0; lane < lanes; ++lane)
        if (bits[lane] != 0)
            return true;
    return false;
}

#if defined(__x86_64__) || defined(__i386__)
/** Read once when the program (or plug-in) is loaded. */
inline const bool processorHasAvx2AndFma = [] {
    __builtin_cpu_init(); // may run before the runtime's own initialisation
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}();
#define DRISK_WIDE_TARGET __attribute__ ((target ("avx2,fma")))
#else
inline constexpr bool processorHasAvx2AndFma = false;
#define DRISK_WIDE_TARGET
#endif
} // namespace vectormath

#pragma GCC diagnostic pop

#endif
