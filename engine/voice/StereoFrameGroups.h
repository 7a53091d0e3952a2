#pragma once

#include <cstddef>
#include <cstdint>

/*  The groups of frames that the exact stereo loops (FourFrameLoops, EightFrameLoops,
    SixteenFrameLoops) are made of: four or eight stereo frames interpolated at given read
    positions and added at their gains, in the float arithmetic of the per-sample rule and in its order, and the choices that
    tell the loops apart. Only for the files of those loops and of ExactStereoFrames, which are
    built without floating-point contraction (CMakeLists.txt): a fused multiply-add would round
    once where the rule rounds twice. */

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

// Sixteen frames at a time where the processor has AVX-512 as well, again without fusing, which
// AVX-512 would otherwise bring of its own.
#if DRISK_VOICE_AVX2
#define DRISK_VOICE_AVX512 1
#define DRISK_SIXTEEN_FRAMES __attribute__ ((target ("avx512f,avx512vl")))
#define DRISK_SIXTEEN_FRAMES_INLINE __attribute__ ((target ("avx512f,avx512vl"), always_inline)) inline
#else
#define DRISK_VOICE_AVX512 0
#endif

namespace stereoFrameGroups
{
/** Whether a loop over a run tests, before each group of frames, that the group's last read
    position lies below the sample's last index. `none` where one test before the loop showed
    that the run's last frame does, and so every frame (the positions only grow). */
enum class EndCheck
{
    beforeEachGroup,
    none
};

/** How a group of eight or sixteen frames loads the pairs of samples it interpolates: a load of
    a pair for each frame, or, where the group's reads lie close together (eightFramesReadNearby,
    sixteenFramesReadNearby), two wide loads of each channel from which the pairs are picked in
    registers. */
enum class PairLoads
{
    onePerFrame,
    pickedFromTwoLoads
};

/** A run of frames whose read positions are base + stepSums[i] (the sums exact), with a gain per
    frame from `gains`, or `gain` for all of them where `gains` is null. */
struct StepSumsRun
{
    const float* source0;
    const float* source1;
    float* out0;
    float* out1;
    int length;
    double base;
    const double* stepSums;
    double lastIndex; ///< the sample's last index, which no frame's position may reach
    const float* gains;
    float gain;
    int count; ///< a multiple of four
};

/** Whether eight frames stepping by at most `largestStep` read within 16 floats from the first
    frame's index: k7 + 1 - k0 <= 7 largestStep + 2 <= 15. */
inline bool eightFramesReadNearby (double largestStep) noexcept
{
    return largestStep * 7.0 + 2.0 <= 15.0;
}

/** Whether sixteen frames stepping by at most `largestStep` read within 32 floats from the first
    frame's index (k15 + 1 - k0 <= 15 largestStep + 2 <= 31), and the eight frames a stretch may end
    with read nearby too. */
inline bool sixteenFramesReadNearby (double largestStep) noexcept
{
    return eightFramesReadNearby (largestStep) && largestStep * 15.0 + 2.0 <= 31.0;
}

#if DRISK_VOICE_SSE2
/** Samples k and k + 1 of two frames, two frames to a register: a b of the first, a b of the
    second (__m128i and __m64 may alias the floats). */
inline __m128 samplePairs (const float* source, size_t first, size_t second) noexcept
{
    const __m128 low = _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (source + first)));
    return _mm_loadh_pi (low, reinterpret_cast<const __m64*> (source + second));
}

/** Adds four stereo frames at the read positions given in two pairs, each linearly interpolated
    between sample k = (int) position and k + 1 and scaled by the gain: the float arithmetic of
    the per-sample rule, in the same order, four lanes wide. Every k + 1 must lie inside the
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

/** The gains of a run's frames from a list, as many at a time as a loop takes. */
struct GainList
{
    const float* gains;
    __m128 four (int i) const noexcept { return _mm_loadu_ps (gains + i); }
#if DRISK_VOICE_AVX2
    DRISK_EIGHT_FRAMES __m256 eight (int i) const noexcept
    {
        return _mm256_loadu_ps (gains + i);
    }
#endif
#if DRISK_VOICE_AVX512
    DRISK_SIXTEEN_FRAMES __m512 sixteen (int i) const noexcept
    {
        return _mm512_loadu_ps (gains + i);
    }
#endif
};

/** One gain for every frame of a run. */
struct ConstantGain
{
    float gain;
    __m128 four (int) const noexcept { return _mm_set1_ps (gain); }
#if DRISK_VOICE_AVX2
    DRISK_EIGHT_FRAMES __m256 eight (int) const noexcept
    {
        return _mm256_set1_ps (gain);
    }
#endif
#if DRISK_VOICE_AVX512
    DRISK_SIXTEEN_FRAMES __m512 sixteen (int) const noexcept
    {
        return _mm512_set1_ps (gain);
    }
#endif
};

#if DRISK_VOICE_AVX2
//==============================================================================
// Eight frames: the same float arithmetic in the same order, in lanes twice as wide.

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

/** Eight or four frames of a run given by its step sums, at the positions base + stepSums[i]: the
    groups of the eight- and sixteen-frame loops over such a run. With EndCheck::beforeEachGroup
    they render nothing and answer false where their last position is not below `lastIndex`. */
template <typename GainOf>
struct StepSumFrames
{
    const float* source0;
    const float* source1;
    float* out0;
    float* out1;
    int length;
    double base;
    const double* stepSums;
    double lastIndex;
    GainOf gainOf;

    template <EndCheck endCheck, PairLoads pairLoads>
    DRISK_EIGHT_FRAMES_INLINE bool addEight (int i) const noexcept
    {
        const __m256d bases = _mm256_set1_pd (base);
        const __m256d positions0123 = _mm256_add_pd (bases, _mm256_loadu_pd (stepSums + i));
        const __m256d positions4567 = _mm256_add_pd (bases, _mm256_loadu_pd (stepSums + i + 4));

        if constexpr (endCheck == EndCheck::beforeEachGroup)
            if (! (stepSums[i + 7] + base < lastIndex))
                return false;

        if constexpr (pairLoads == PairLoads::pickedFromTwoLoads)
            addEightNearbyStereoFrames (source0, source1, out0 + i, out1 + i, length, positions0123, positions4567,
                                        gainOf.eight (i));
        else
            addEightStereoFrames (source0, source1, out0 + i, out1 + i, positions0123, positions4567, gainOf.eight (i));
        return true;
    }

    template <EndCheck endCheck>
    DRISK_EIGHT_FRAMES_INLINE bool addFour (int i) const noexcept
    {
        const __m256d positions = _mm256_add_pd (_mm256_set1_pd (base), _mm256_loadu_pd (stepSums + i));
        if constexpr (endCheck == EndCheck::beforeEachGroup)
            if (! (stepSums[i + 3] + base < lastIndex))
                return false;

        addLastFourStereoFrames (source0, source1, out0 + i, out1 + i, positions, gainOf.four (i));
        return true;
    }
};
#endif
#endif
} // namespace stereoFrameGroups
