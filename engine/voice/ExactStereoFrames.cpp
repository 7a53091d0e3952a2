#include "engine/voice/ExactStereoFrames.h"

#include "engine/voice/ReadAhead.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <type_traits>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define DRISK_VOICE_SSE2 1
#else
 #define DRISK_VOICE_SSE2 0
#endif

// Eight frames at a time where the processor has AVX2, chosen when the program runs: the build
// itself targets every x86-64 processor. Only "avx2", not "fma": a fused multiply-add would round
// once where the four-frame loops round twice, and the bits must stay the same.
#if DRISK_VOICE_SSE2 && (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
 #include <immintrin.h>
 #define DRISK_VOICE_AVX2 1
 #define DRISK_EIGHT_FRAMES __attribute__ ((target ("avx2")))
 #define DRISK_EIGHT_FRAMES_INLINE __attribute__ ((target ("avx2"), always_inline)) inline
#else
 #define DRISK_VOICE_AVX2 0
#endif

// Sixteen frames at a time where the processor has AVX-512 as well, again without fusing: this
// file is built with floating-point contraction off, as AVX-512 brings fused multiply-adds of its own.
#if DRISK_VOICE_AVX2
 #define DRISK_VOICE_AVX512 1
 #define DRISK_SIXTEEN_FRAMES __attribute__ ((target ("avx512f,avx512vl")))
 #define DRISK_SIXTEEN_FRAMES_INLINE __attribute__ ((target ("avx512f,avx512vl"), always_inline)) inline
#else
 #define DRISK_VOICE_AVX512 0
#endif

#if DRISK_VOICE_SSE2
namespace
{
/** Samples k and k + 1 of two frames, two frames to a register: a b of the first, a b of the
    second (__m128i and __m64 may alias the floats). */
inline __m128 samplePairs (const float* source, size_t first, size_t second) noexcept
{
    const __m128 low = _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (source + first)));
    return _mm_loadh_pi (low, reinterpret_cast<const __m64*> (source + second));
}

/** Adds four stereo frames at the read positions given in two pairs, each linearly interpolated
    between sample k = (int) position and k + 1 and scaled by the gain: the float arithmetic of
    the frame-by-frame loop, in the same order, four lanes wide. Every k + 1 must lie inside the
    sample. */
inline void addFourStereoFrames (const float* source0, const float* source1, float* out0, float* out1,
                                 __m128d positions01, __m128d positions23, __m128 gain) noexcept
{
    const __m128i k01 = _mm_cvttpd_epi32 (positions01);
    const __m128i k23 = _mm_cvttpd_epi32 (positions23);
    const __m128 f = _mm_movelh_ps (_mm_cvtpd_ps (_mm_sub_pd (positions01, _mm_cvtepi32_pd (k01))),
                                    _mm_cvtpd_ps (_mm_sub_pd (positions23, _mm_cvtepi32_pd (k23))));

    // Two indices reach a general register in one move; none is negative.
    const auto indices01 = (uint64_t) _mm_cvtsi128_si64 (k01);
    const auto indices23 = (uint64_t) _mm_cvtsi128_si64 (k23);
    const size_t k0 = (uint32_t) indices01, k1 = indices01 >> 32;
    const size_t k2 = (uint32_t) indices23, k3 = indices23 >> 32;

    auto interpolate = [=] (const float* source) noexcept {
        const __m128 x01 = samplePairs (source, k0, k1); // a0 b0 a1 b1
        const __m128 x23 = samplePairs (source, k2, k3); // a2 b2 a3 b3
        const __m128 a = _mm_shuffle_ps (x01, x23, _MM_SHUFFLE (2, 0, 2, 0));
        const __m128 b = _mm_shuffle_ps (x01, x23, _MM_SHUFFLE (3, 1, 3, 1));
        return _mm_add_ps (a, _mm_mul_ps (_mm_sub_ps (b, a), f));
    };

    _mm_storeu_ps (out0, _mm_add_ps (_mm_loadu_ps (out0), _mm_mul_ps (gain, interpolate (source0))));
    _mm_storeu_ps (out1, _mm_add_ps (_mm_loadu_ps (out1), _mm_mul_ps (gain, interpolate (source1))));
}

/** 1 / u for the last bit u of a float as large as the step: 2^(23 - ilogb (step)), built from
    the step's exponent bits where the step is a normal double (the library's calls cost as much
    as the frames of a short run). */
inline double lastBitScaleOf (double step) noexcept
{
    uint64_t bits;
    std::memcpy (&bits, &step, sizeof bits);
    const int exponent = (int) ((bits >> 52) & 0x7ff) - 1023; // ilogb of a normal double
    if (exponent < -1000 || exponent > 1000)
        return std::ldexp (1.0, 23 - std::ilogb (step));

    const uint64_t scaleBits = (uint64_t) (23 - exponent + 1023) << 52;
    double scale;
    std::memcpy (&scale, &scaleBits, sizeof scale);
    return scale;
}

/** Whether adding steps that are all whole multiples of the last float bit of `smallestStep` to
    `position`, up to `furthest`, rounds nowhere, so that any order of the adds gives the same
    positions. The steps are floats widened to double: a float's last bit is a whole multiple of
    the last bit u of every smaller float. While the position is a whole multiple of u too and
    every sum stays below 2^53 u, each sum is exact. */
inline bool positionsAreExact (double position, double smallestStep, double furthest) noexcept
{
    if (!(smallestStep > 0.0) || position < 0.0)
        return false;

    const double lastBitScale = lastBitScaleOf (smallestStep);
    const double scaled = position * lastBitScale;
    return scaled == std::floor (scaled) && furthest * lastBitScale < 9007199254740992.0; // 2^53
}

/** How many frames from `position` on, stepping by at most `largestStep`, surely keep their index
    k = (int) position below length - 1, with one frame to spare: a multiple of four. */
inline int framesClearOfTheEnd (double position, double largestStep, int length, int available) noexcept
{
    const double room = std::floor (((double) (length - 1) - position) / largestStep) - 1.0;
    return (int) std::min ((double) available, std::max (0.0, room)) & ~3;
}

/** Hands a loop's local copy of the fetch queue back, whichever way the loop ends. */
struct ScopedCopyBack
{
    const ReadAhead& local;
    ReadAhead& original;
    ~ScopedCopyBack() { original = local; }
};

//==============================================================================
/** The gains of a run's frames from a list, as many at a time as a loop takes. */
struct GainList
{
    const float* gains;
    __m128 four (int i) const noexcept { return _mm_loadu_ps (gains + i); }
#if DRISK_VOICE_AVX2
    DRISK_EIGHT_FRAMES __m256 eight (int i) const noexcept { return _mm256_loadu_ps (gains + i); }
#endif
#if DRISK_VOICE_AVX512
    DRISK_SIXTEEN_FRAMES __m512 sixteen (int i) const noexcept { return _mm512_loadu_ps (gains + i); }
#endif
};

/** One gain for every frame of a run. */
struct ConstantGain
{
    float gain;
    __m128 four (int) const noexcept { return _mm_set1_ps (gain); }
#if DRISK_VOICE_AVX2
    DRISK_EIGHT_FRAMES __m256 eight (int) const noexcept { return _mm256_set1_ps (gain); }
#endif
#if DRISK_VOICE_AVX512
    DRISK_SIXTEEN_FRAMES __m512 sixteen (int) const noexcept { return _mm512_set1_ps (gain); }
#endif
};

/** The steady frames index..end (a multiple of four frames), four at a time; `position` is
    that of frame `index` and becomes that of frame `end`. */
int renderSteadyFour (const float* source0, const float* source1, float* out0, float* out1, double& position,
                      double step, float gain, int index, int end, ReadAhead& fetching) noexcept
{
    const __m128d fourSteps = _mm_set1_pd (4.0 * step);
    __m128d positions01 = _mm_set_pd (position + step, position);
    __m128d positions23 = _mm_set_pd (position + 3.0 * step, position + 2.0 * step);
    const __m128 g = _mm_set1_ps (gain);

    auto fourFrames = [&] {
        addFourStereoFrames (source0, source1, out0 + index, out1 + index, positions01, positions23, g);
        positions01 = _mm_add_pd (positions01, fourSteps);
        positions23 = _mm_add_pd (positions23, fourSteps);
        index += 4;
    };

    while (index + ReadAhead::framesPerFetch <= end)
    {
        for (int i = 0; i < ReadAhead::framesPerFetch; i += 4)
            fourFrames();
        fetching.fetchNextLines();
    }
    while (index < end)
        fourFrames();

    position = _mm_cvtsd_f64 (positions01);
    return index;
}

/** The frames 0..count (a multiple of four) of a run at the positions base + offsets[i], four
    at a time; with `guarded`, stops before the first four whose last position is not below
    `lastIndex`. Returns how many it rendered. */
template <bool guarded, typename GainOf>
int renderSummedFour (const float* source0, const float* source1, float* out0, float* out1, double base,
                      const double* offsets, double lastIndex, GainOf gainOf, int count, ReadAhead& fetching) noexcept
{
    const __m128d bases = _mm_set1_pd (base);
    for (int i = 0; i < count; fetching.fetchNextLines())
    {
        for (const int stretchEnd = std::min (count, i + ReadAhead::framesPerFetch); i < stretchEnd; i += 4)
        {
            const __m128d positions01 = _mm_add_pd (bases, _mm_loadu_pd (offsets + i));
            const __m128d positions23 = _mm_add_pd (bases, _mm_loadu_pd (offsets + i + 2));

            if constexpr (guarded)
                if (!(_mm_cvtsd_f64 (_mm_unpackhi_pd (positions23, positions23)) < lastIndex))
                    return i;

            addFourStereoFrames (source0, source1, out0 + i, out1 + i, positions01, positions23, gainOf.four (i));
        }
    }
    return count;
}

#if DRISK_VOICE_AVX2
//==============================================================================
// The same loops eight frames at a time: the same float arithmetic in the same order, in lanes
// twice as wide, with the same fetches every 32 frames.

/** addFourStereoFrames for eight frames. */
DRISK_EIGHT_FRAMES_INLINE void addEightStereoFrames (const float* source0, const float* source1, float* out0,
                                                     float* out1, __m256d positions0123, __m256d positions4567,
                                                     __m256 gain) noexcept
{
    const __m128i k0123 = _mm256_cvttpd_epi32 (positions0123);
    const __m128i k4567 = _mm256_cvttpd_epi32 (positions4567);
    const __m128 f0123 = _mm256_cvtpd_ps (_mm256_sub_pd (positions0123, _mm256_cvtepi32_pd (k0123)));
    const __m128 f4567 = _mm256_cvtpd_ps (_mm256_sub_pd (positions4567, _mm256_cvtepi32_pd (k4567)));
    const __m256 f = _mm256_insertf128_ps (_mm256_castps128_ps256 (f0123), f4567, 1);

    // Two indices reach a general register in one move; none is negative.
    const auto indices01 = (uint64_t) _mm_cvtsi128_si64 (k0123);
    const auto indices23 = (uint64_t) _mm_extract_epi64 (k0123, 1);
    const auto indices45 = (uint64_t) _mm_cvtsi128_si64 (k4567);
    const auto indices67 = (uint64_t) _mm_extract_epi64 (k4567, 1);
    const size_t k0 = (uint32_t) indices01, k1 = indices01 >> 32;
    const size_t k2 = (uint32_t) indices23, k3 = indices23 >> 32;
    const size_t k4 = (uint32_t) indices45, k5 = indices45 >> 32;
    const size_t k6 = (uint32_t) indices67, k7 = indices67 >> 32;

    const auto addInterpolated = [&] (const float* source, float* out) DRISK_EIGHT_FRAMES {
        // Each half of a register holds the frames its half of the result needs: the shuffles
        // below work within halves.
        const __m256 x = _mm256_insertf128_ps (_mm256_castps128_ps256 (samplePairs (source, k0, k1)),
                                               samplePairs (source, k4, k5), 1); // a0 b0 a1 b1 | a4 b4 a5 b5
        const __m256 y = _mm256_insertf128_ps (_mm256_castps128_ps256 (samplePairs (source, k2, k3)),
                                               samplePairs (source, k6, k7), 1); // a2 b2 a3 b3 | a6 b6 a7 b7
        const __m256 a = _mm256_shuffle_ps (x, y, _MM_SHUFFLE (2, 0, 2, 0));
        const __m256 b = _mm256_shuffle_ps (x, y, _MM_SHUFFLE (3, 1, 3, 1));
        const __m256 value = _mm256_add_ps (a, _mm256_mul_ps (_mm256_sub_ps (b, a), f));
        _mm256_storeu_ps (out, _mm256_add_ps (_mm256_loadu_ps (out), _mm256_mul_ps (gain, value)));
    };
    addInterpolated (source0, out0);
    addInterpolated (source1, out1);
}

/** addFourStereoFrames for four frames whose positions and gains fill the low half of registers
    made for eight: the last four frames of an eight-frame loop. */
DRISK_EIGHT_FRAMES_INLINE void addLastFourStereoFrames (const float* source0, const float* source1, float* out0,
                                                        float* out1, __m256d positions, __m128 gain) noexcept
{
    addFourStereoFrames (source0, source1, out0, out1, _mm256_castpd256_pd128 (positions),
                         _mm256_extractf128_pd (positions, 1), gain);
}

/** Whether eight frames stepping by at most `largestStep` read within 16 floats from the first
    frame's index: k7 + 1 - k0 <= 7 largestStep + 2 <= 15. */
inline bool eightFramesReadNearby (double largestStep) noexcept
{
    return largestStep * 7.0 + 2.0 <= 15.0;
}

/** addEightStereoFrames for frames whose reads lie within the 16 floats from the first frame's
    index (eightFramesReadNearby): two loads of each channel, and the samples picked out of them
    in registers instead of eight loads of a pair each. Where those 16 floats would reach past the
    sample's end, the pairs are loaded one by one. */
DRISK_EIGHT_FRAMES_INLINE void addEightNearbyStereoFrames (const float* source0, const float* source1, float* out0,
                                                           float* out1, int length, __m256d positions0123,
                                                           __m256d positions4567, __m256 gain) noexcept
{
    const __m128i k0123 = _mm256_cvttpd_epi32 (positions0123);
    const int first = _mm_cvtsi128_si32 (k0123);
    if (first + 16 > length)
    {
        addEightStereoFrames (source0, source1, out0, out1, positions0123, positions4567, gain);
        return;
    }

    const __m128i k4567 = _mm256_cvttpd_epi32 (positions4567);
    const __m128 f0123 = _mm256_cvtpd_ps (_mm256_sub_pd (positions0123, _mm256_cvtepi32_pd (k0123)));
    const __m128 f4567 = _mm256_cvtpd_ps (_mm256_sub_pd (positions4567, _mm256_cvtepi32_pd (k4567)));
    const __m256 f = _mm256_insertf128_ps (_mm256_castps128_ps256 (f0123), f4567, 1);

    // Each frame's two samples as offsets from the first frame's index (0..14 and 1..15): an
    // offset below 8 picks from the first load, the others from the second.
    const __m256i k = _mm256_inserti128_si256 (_mm256_castsi128_si256 (k0123), k4567, 1);
    const __m256i ia = _mm256_sub_epi32 (k, _mm256_set1_epi32 (first));
    const __m256i ib = _mm256_add_epi32 (ia, _mm256_set1_epi32 (1));
    const __m256i seven = _mm256_set1_epi32 (7);
    const __m256 highA = _mm256_castsi256_ps (_mm256_cmpgt_epi32 (ia, seven));
    const __m256 highB = _mm256_castsi256_ps (_mm256_cmpgt_epi32 (ib, seven));

    const auto addInterpolated = [&] (const float* source, float* out) DRISK_EIGHT_FRAMES {
        const __m256 low = _mm256_loadu_ps (source + first);
        const __m256 high = _mm256_loadu_ps (source + first + 8);
        const auto pick = [&] (__m256i indices, __m256 fromHigh) DRISK_EIGHT_FRAMES {
            return _mm256_blendv_ps (_mm256_permutevar8x32_ps (low, indices), _mm256_permutevar8x32_ps (high, indices),
                                     fromHigh);
        };
        const __m256 a = pick (ia, highA);
        const __m256 b = pick (ib, highB);
        const __m256 value = _mm256_add_ps (a, _mm256_mul_ps (_mm256_sub_ps (b, a), f));
        _mm256_storeu_ps (out, _mm256_add_ps (_mm256_loadu_ps (out), _mm256_mul_ps (gain, value)));
    };
    addInterpolated (source0, out0);
    addInterpolated (source1, out1);
}

/** renderSteadyFour, eight frames at a time (and four for a last four); `nearby` when
    eightFramesReadNearby (step). */
template <bool nearby>
DRISK_EIGHT_FRAMES int renderSteadyEight (const float* source0, const float* source1, float* out0, float* out1,
                                          int length, double& position, double step, float gain, int index, int end,
                                          ReadAhead& fetching) noexcept
{
    // Every sum of the steps is exact here (positionsAreExact), so the lanes may start from
    // multiples of the step as the four-frame loop's do.
    const __m256d eightSteps = _mm256_set1_pd (8.0 * step);
    __m256d positions0123 = _mm256_set_pd (position + 3.0 * step, position + 2.0 * step, position + step, position);
    __m256d positions4567 = _mm256_set_pd (position + 7.0 * step, position + 6.0 * step, position + 5.0 * step,
                                           position + 4.0 * step);
    const __m256 g = _mm256_set1_ps (gain);

    const auto eightFrames = [&] () DRISK_EIGHT_FRAMES {
        if constexpr (nearby)
            addEightNearbyStereoFrames (source0, source1, out0 + index, out1 + index, length, positions0123,
                                        positions4567, g);
        else
            addEightStereoFrames (source0, source1, out0 + index, out1 + index, positions0123, positions4567, g);
        positions0123 = _mm256_add_pd (positions0123, eightSteps);
        positions4567 = _mm256_add_pd (positions4567, eightSteps);
        index += 8;
    };

    while (index + ReadAhead::framesPerFetch <= end)
    {
        for (int i = 0; i < ReadAhead::framesPerFetch; i += 8)
            eightFrames();
        fetching.fetchNextLines();
    }
    while (index + 8 <= end)
        eightFrames();

    if (index < end) // four frames left
    {
        addLastFourStereoFrames (source0, source1, out0 + index, out1 + index, positions0123,
                                 _mm256_castps256_ps128 (g));
        index += 4;
        position = _mm256_cvtsd_f64 (positions4567);
    }
    else
    {
        position = _mm256_cvtsd_f64 (positions0123);
    }
    return index;
}

/** Eight or four frames of a run at the positions base + offsets[i]: the steps of the loops
    below. With `guarded`, they render nothing and answer false where their last position is not
    below `lastIndex`. */
template <typename GainOf>
struct SummedFrames
{
    const float* source0;
    const float* source1;
    float* out0;
    float* out1;
    int length;
    double base;
    const double* offsets;
    double lastIndex;
    GainOf gainOf;

    template <bool guarded, bool nearby>
    DRISK_EIGHT_FRAMES_INLINE bool addEight (int i) const noexcept
    {
        const __m256d bases = _mm256_set1_pd (base);
        const __m256d positions0123 = _mm256_add_pd (bases, _mm256_loadu_pd (offsets + i));
        const __m256d positions4567 = _mm256_add_pd (bases, _mm256_loadu_pd (offsets + i + 4));

        if constexpr (guarded)
            if (!(offsets[i + 7] + base < lastIndex))
                return false;

        if constexpr (nearby)
            addEightNearbyStereoFrames (source0, source1, out0 + i, out1 + i, length, positions0123, positions4567,
                                        gainOf.eight (i));
        else
            addEightStereoFrames (source0, source1, out0 + i, out1 + i, positions0123, positions4567, gainOf.eight (i));
        return true;
    }

    template <bool guarded>
    DRISK_EIGHT_FRAMES_INLINE bool addFour (int i) const noexcept
    {
        const __m256d positions = _mm256_add_pd (_mm256_set1_pd (base), _mm256_loadu_pd (offsets + i));
        if constexpr (guarded)
            if (!(offsets[i + 3] + base < lastIndex))
                return false;

        addLastFourStereoFrames (source0, source1, out0 + i, out1 + i, positions, gainOf.four (i));
        return true;
    }
};

/** renderSummedFour, eight frames at a time (and four for a last four); `gainOf` gives the
    gains of eight frames. */
template <bool guarded, bool nearby, typename GainOf>
DRISK_EIGHT_FRAMES int renderSummedEight (const float* source0, const float* source1, float* out0, float* out1,
                                          int length, double base, const double* offsets, double lastIndex,
                                          GainOf gainOf, int count, ReadAhead& fetching) noexcept
{
    const SummedFrames<GainOf> frames { source0, source1, out0, out1, length, base, offsets, lastIndex, gainOf };
    for (int i = 0; i < count; fetching.fetchNextLines())
    {
        const int stretchEnd = std::min (count, i + ReadAhead::framesPerFetch);
        for (; i + 8 <= stretchEnd; i += 8)
            if (!frames.template addEight<guarded, nearby> (i))
                return i;

        if (i < stretchEnd) // four frames left
        {
            if (!frames.template addFour<guarded> (i))
                return i;
            i += 4;
        }
    }
    return count;
}

 #if DRISK_VOICE_AVX512
//==============================================================================
// Sixteen frames at a time where the processor has AVX-512, for frames that read nearby: the same
// float arithmetic in the same order again, and the pairs picked out of two loads of sixteen
// floats by one two-table permute each.

/** Whether sixteen frames stepping by at most `largestStep` read within 32 floats from the first
    frame's index (k15 + 1 - k0 <= 15 largestStep + 2 <= 31), and the eight frames a stretch may end
    with read nearby too. */
inline bool sixteenFramesReadNearby (double largestStep) noexcept
{
    return eightFramesReadNearby (largestStep) && largestStep * 15.0 + 2.0 <= 31.0;
}

/** addEightNearbyStereoFrames for sixteen frames. Where the 32 floats would reach past the
    sample's end, the frames go eight at a time. */
DRISK_SIXTEEN_FRAMES_INLINE void addSixteenNearbyStereoFrames (const float* source0, const float* source1, float* out0,
                                                               float* out1, int length, __m512d positions0to7,
                                                               __m512d positions8to15, __m512 gain) noexcept
{
    const __m256i k0to7 = _mm512_cvttpd_epi32 (positions0to7);
    const int first = _mm_cvtsi128_si32 (_mm256_castsi256_si128 (k0to7));
    if (first + 32 > length)
    {
        const __m256 gain0to7 = _mm512_castps512_ps256 (gain);
        const __m256 gain8to15 = _mm256_castpd_ps (_mm512_extractf64x4_pd (_mm512_castps_pd (gain), 1));
        addEightNearbyStereoFrames (source0, source1, out0, out1, length, _mm512_castpd512_pd256 (positions0to7),
                                    _mm512_extractf64x4_pd (positions0to7, 1), gain0to7);
        addEightNearbyStereoFrames (source0, source1, out0 + 8, out1 + 8, length,
                                    _mm512_castpd512_pd256 (positions8to15), _mm512_extractf64x4_pd (positions8to15, 1),
                                    gain8to15);
        return;
    }

    const __m256i k8to15 = _mm512_cvttpd_epi32 (positions8to15);
    const __m256 f0to7 = _mm512_cvtpd_ps (_mm512_sub_pd (positions0to7, _mm512_cvtepi32_pd (k0to7)));
    const __m256 f8to15 = _mm512_cvtpd_ps (_mm512_sub_pd (positions8to15, _mm512_cvtepi32_pd (k8to15)));
    const __m512 f = _mm512_castpd_ps (_mm512_insertf64x4 (_mm512_castpd256_pd512 (_mm256_castps_pd (f0to7)),
                                                           _mm256_castps_pd (f8to15), 1));

    // Each frame's two samples as offsets from the first frame's index (0..30 and 1..31) into
    // the two loads taken as one table.
    const __m512i k = _mm512_inserti64x4 (_mm512_castsi256_si512 (k0to7), k8to15, 1);
    const __m512i ia = _mm512_sub_epi32 (k, _mm512_set1_epi32 (first));
    const __m512i ib = _mm512_add_epi32 (ia, _mm512_set1_epi32 (1));

    const auto addInterpolated = [&] (const float* source, float* out) DRISK_SIXTEEN_FRAMES {
        const __m512 low = _mm512_loadu_ps (source + first);
        const __m512 high = _mm512_loadu_ps (source + first + 16);
        const __m512 a = _mm512_permutex2var_ps (low, ia, high);
        const __m512 b = _mm512_permutex2var_ps (low, ib, high);
        const __m512 value = _mm512_add_ps (a, _mm512_mul_ps (_mm512_sub_ps (b, a), f));
        _mm512_storeu_ps (out, _mm512_add_ps (_mm512_loadu_ps (out), _mm512_mul_ps (gain, value)));
    };
    addInterpolated (source0, out0);
    addInterpolated (source1, out1);
}

/** renderSteadyEight<true>, sixteen frames at a time (and eight and four for what is left). */
DRISK_SIXTEEN_FRAMES int renderSteadySixteen (const float* source0, const float* source1, float* out0, float* out1,
                                              int length, double& position, double step, float gain, int index,
                                              int end, ReadAhead& fetching) noexcept
{
    const __m512d steps = _mm512_set_pd (7.0, 6.0, 5.0, 4.0, 3.0, 2.0, 1.0, 0.0);
    const __m512d sixteenSteps = _mm512_set1_pd (16.0 * step);
    __m512d positions0to7 = _mm512_add_pd (_mm512_set1_pd (position), _mm512_mul_pd (steps, _mm512_set1_pd (step)));
    __m512d positions8to15 = _mm512_add_pd (_mm512_set1_pd (position),
                                            _mm512_mul_pd (_mm512_add_pd (steps, _mm512_set1_pd (8.0)),
                                                           _mm512_set1_pd (step)));
    const __m512 g = _mm512_set1_ps (gain);

    while (index + ReadAhead::framesPerFetch <= end)
    {
        for (int i = 0; i < ReadAhead::framesPerFetch; i += 16)
        {
            addSixteenNearbyStereoFrames (source0, source1, out0 + index, out1 + index, length, positions0to7,
                                          positions8to15, g);
            positions0to7 = _mm512_add_pd (positions0to7, sixteenSteps);
            positions8to15 = _mm512_add_pd (positions8to15, sixteenSteps);
            index += 16;
        }
        fetching.fetchNextLines();
    }

    position = _mm512_cvtsd_f64 (positions0to7);
    return renderSteadyEight<true> (source0, source1, out0, out1, length, position, step, gain, index, end, fetching);
}

/** renderSummedEight<guarded, true>, sixteen frames at a time (and eight and four for what is
    left of a stretch). */
template <bool guarded, typename GainOf>
DRISK_SIXTEEN_FRAMES int renderSummedSixteen (const float* source0, const float* source1, float* out0, float* out1,
                                              int length, double base, const double* offsets, double lastIndex,
                                              GainOf gainOf, int count, ReadAhead& fetching) noexcept
{
    const __m512d bases = _mm512_set1_pd (base);
    const SummedFrames<GainOf> frames { source0, source1, out0, out1, length, base, offsets, lastIndex, gainOf };
    for (int i = 0; i < count; fetching.fetchNextLines())
    {
        const int stretchEnd = std::min (count, i + ReadAhead::framesPerFetch);
        for (; i + 16 <= stretchEnd; i += 16)
        {
            if constexpr (guarded)
                if (!(offsets[i + 15] + base < lastIndex))
                    break;

            addSixteenNearbyStereoFrames (source0, source1, out0 + i, out1 + i, length,
                                          _mm512_add_pd (bases, _mm512_loadu_pd (offsets + i)),
                                          _mm512_add_pd (bases, _mm512_loadu_pd (offsets + i + 8)), gainOf.sixteen (i));
        }

        if (i + 8 <= stretchEnd)
        {
            if (!frames.template addEight<guarded, true> (i))
                return i;
            i += 8;
        }

        if (i < stretchEnd) // four frames left
        {
            if (!frames.template addFour<guarded> (i))
                return i;
            i += 4;
        }
    }
    return count;
}
 #endif
#endif

/** The most frames at a time this processor's instructions let the loops take. */
int widestFramesOfThisProcessor() noexcept
{
#if DRISK_VOICE_AVX2
    __builtin_cpu_init();
 #if DRISK_VOICE_AVX512
    // Intel's first server processors with AVX-512 lower the core's clock while 512-bit
    // instructions run, which would slow everything else the audio thread does as well.
    const bool clockDropsForWideInstructions = __builtin_cpu_is ("skylake-avx512") || __builtin_cpu_is ("cascadelake")
                                               || __builtin_cpu_is ("cooperlake");
    if (__builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl") && !clockDropsForWideInstructions)
        return 16;
 #endif
    if (__builtin_cpu_supports ("avx2"))
        return 8;
#endif
    return 4;
}

const int widestFrames = widestFramesOfThisProcessor();
std::atomic<int> framesLimit { 16 };

int framesAtATime() noexcept
{
    return std::min (widestFrames, framesLimit.load (std::memory_order_relaxed));
}
} // namespace

int ExactStereoFrames::framesAtATime() noexcept
{
    return ::framesAtATime();
}

void ExactStereoFrames::limitFramesAtATime (int frames) noexcept
{
    framesLimit.store (frames, std::memory_order_relaxed);
}

int ExactStereoFrames::renderSteady (const float* source0, const float* source1, float* out0, float* out1, int length,
                                     double& position, double step, float gain, int index, int numSamples,
                                     ReadAhead& ahead) noexcept
{
    if (!positionsAreExact (position, step, position + (numSamples - index + 4) * step))
        return index;

    const int count = framesClearOfTheEnd (position, step, length, numSamples - index);
    if (count == 0)
        return index;

    auto fetching = ahead; // in registers, not reloaded after every store of a frame
    const ScopedCopyBack copyBack { fetching, ahead };
#if DRISK_VOICE_AVX2
    const int width = ::framesAtATime();
 #if DRISK_VOICE_AVX512
    if (width >= 16 && sixteenFramesReadNearby (step))
        return renderSteadySixteen (source0, source1, out0, out1, length, position, step, gain, index, index + count,
                                    fetching);
 #endif
    if (width >= 8)
    {
        const auto loop = eightFramesReadNearby (step) ? renderSteadyEight<true> : renderSteadyEight<false>;
        return loop (source0, source1, out0, out1, length, position, step, gain, index, index + count, fetching);
    }
#endif
    return renderSteadyFour (source0, source1, out0, out1, position, step, gain, index, index + count, fetching);
}

int ExactStereoFrames::renderVaryingSteps (const float* source0, const float* source1, float* out0, float* out1,
                                           int length, double& position, const float* steps, float smallest,
                                           float largest, const float* gains, float gain, int available,
                                           ReadAhead& ahead) noexcept
{
    if (available < 4)
        return 0;

    if (!positionsAreExact (position, (double) smallest, position + (available + 4) * (double) largest))
        return 0;

    const int count = framesClearOfTheEnd (position, (double) largest, length, available);
    const __m128 constantGain = _mm_set1_ps (gain);
    auto fetching = ahead; // in registers, not reloaded after every store of a frame
    const ScopedCopyBack copyBack { fetching, ahead };

    for (int i = 0; i < count; fetching.fetchNextLines())
    {
        for (const int stretchEnd = std::min (count, i + ReadAhead::framesPerFetch); i < stretchEnd; i += 4)
        {
            // Exact sums: grouped so that only one add per four frames waits on the previous four.
            const double s0 = steps[i], s1 = steps[i + 1], s2 = steps[i + 2], s3 = steps[i + 3];
            const double s01 = s0 + s1;
            const double last = position + (s01 + s2);

            // The count above rests on the bound of the steps; the reads rest on nothing but this.
            if (!(last < (double) (length - 1)))
                return i;

            const __m128d positions01 = _mm_set_pd (position + s0, position);
            const __m128d positions23 = _mm_set_pd (last, position + s01);
            const __m128 g = gains != nullptr ? _mm_loadu_ps (gains + i) : constantGain;
            addFourStereoFrames (source0, source1, out0 + i, out1 + i, positions01, positions23, g);
            position += s01 + (s2 + s3);
        }
    }

    return count;
}

int ExactStereoFrames::renderSummedSteps (const float* source0, const float* source1, float* out0, float* out1,
                                          int length, double& position, const double* offsets, float smallest,
                                          float largest, const float* gains, float gain, int available,
                                          ReadAhead& ahead) noexcept
{
    if (available < 4)
        return 0;

    // The sums from the run's first frame to the last one taken stay below the furthest position
    // checked here, so they are exact (multiples of u below 2^53 u), and so is the base below.
    if (!positionsAreExact (position, (double) smallest, position + offsets[0] + (available + 4) * (double) largest))
        return 0;

    const int count = framesClearOfTheEnd (position, (double) largest, length, available);
    const double base = position - offsets[0];
    const double lastIndex = (double) (length - 1);
    auto fetching = ahead; // in registers, not reloaded after every store of a frame
    const ScopedCopyBack copyBack { fetching, ahead };

    // The count above rests on the bound of the steps; the reads rest on nothing but this guard.
    // The steps are positive, so the positions grow: where the last frame's is inside the
    // sample, every frame's is, and the loop needs no guard of its own.
    const bool allInside = count > 0 && base + offsets[count - 1] < lastIndex;

    auto render = [&] (auto gainOf) noexcept {
        return allInside ? renderSummedFour<false> (source0, source1, out0, out1, base, offsets, lastIndex, gainOf,
                                                    count, fetching)
                         : renderSummedFour<true> (source0, source1, out0, out1, base, offsets, lastIndex, gainOf,
                                                   count, fetching);
    };
#if DRISK_VOICE_AVX2
    // A loop for each case, so that the frame step in the loop has a single path.
    auto renderEight = [&] (auto gainOf) noexcept {
        const auto loop = [&] (auto guarded, auto nearby) noexcept {
            return renderSummedEight<decltype (guarded)::value, decltype (nearby)::value> (
                source0, source1, out0, out1, length, base, offsets, lastIndex, gainOf, count, fetching);
        };
        if (eightFramesReadNearby ((double) largest))
            return allInside ? loop (std::false_type(), std::true_type()) : loop (std::true_type(), std::true_type());
        return allInside ? loop (std::false_type(), std::false_type()) : loop (std::true_type(), std::false_type());
    };
#endif
#if DRISK_VOICE_AVX512
    auto renderSixteen = [&] (auto gainOf) noexcept {
        return allInside ? renderSummedSixteen<false> (source0, source1, out0, out1, length, base, offsets, lastIndex,
                                                       gainOf, count, fetching)
                         : renderSummedSixteen<true> (source0, source1, out0, out1, length, base, offsets, lastIndex,
                                                      gainOf, count, fetching);
    };
#endif
    const auto renderAtWidth = [&] (auto gainOf) noexcept {
#if DRISK_VOICE_AVX2
        const int width = ::framesAtATime();
 #if DRISK_VOICE_AVX512
        if (width >= 16 && sixteenFramesReadNearby ((double) largest))
            return renderSixteen (gainOf);
 #endif
        if (width >= 8)
            return renderEight (gainOf);
#endif
        return render (gainOf);
    };

    const int rendered = gains != nullptr ? renderAtWidth (GainList { gains }) : renderAtWidth (ConstantGain { gain });
    position = base + offsets[rendered];
    return rendered;
}

#else
int ExactStereoFrames::framesAtATime() noexcept
{
    return 1;
}

void ExactStereoFrames::limitFramesAtATime (int) noexcept {}

int ExactStereoFrames::renderSteady (const float*, const float*, float*, float*, int, double&, double, float, int index,
                                     int, ReadAhead&) noexcept
{
    return index;
}

int ExactStereoFrames::renderVaryingSteps (const float*, const float*, float*, float*, int, double&, const float*, float,
                                           float, const float*, float, int, ReadAhead&) noexcept
{
    return 0;
}

int ExactStereoFrames::renderSummedSteps (const float*, const float*, float*, float*, int, double&, const double*, float,
                                          float, const float*, float, int, ReadAhead&) noexcept
{
    return 0;
}
#endif
