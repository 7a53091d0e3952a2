#include "engine/voice/ExactStereoFrames.h"

#include "engine/voice/ReadAhead.h"

#include <algorithm>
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

#if DRISK_VOICE_SSE2
namespace
{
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
        // Each sample with the one after it, two frames to a register (__m128i and __m64 may alias the floats).
        const auto pairs = [source] (size_t first, size_t second) {
            const __m128 low = _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (source + first)));
            return _mm_loadh_pi (low, reinterpret_cast<const __m64*> (source + second));
        };
        const __m128 x01 = pairs (k0, k1); // a0 b0 a1 b1
        const __m128 x23 = pairs (k2, k3); // a2 b2 a3 b3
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
} // namespace

int ExactStereoFrames::renderSteady (const float* source0, const float* source1, float* out0, float* out1, int length,
                                     double& position, double step, float gain, int index, int numSamples,
                                     ReadAhead& ahead) noexcept
{
    if (!positionsAreExact (position, step, position + (numSamples - index + 4) * step))
        return index;

    const int count = framesClearOfTheEnd (position, step, length, numSamples - index);
    if (count == 0)
        return index;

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

    auto fetching = ahead; // in registers, not reloaded after every store of a frame
    const int end = index + count;
    while (index + ReadAhead::framesPerFetch <= end)
    {
        for (int i = 0; i < ReadAhead::framesPerFetch; i += 4)
            fourFrames();
        fetching.fetchNextLines();
    }
    while (index < end)
        fourFrames();
    ahead = fetching;

    position = _mm_cvtsd_f64 (positions01);
    return index;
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
    const __m128d bases = _mm_set1_pd (base);
    const double lastIndex = (double) (length - 1);
    auto fetching = ahead; // in registers, not reloaded after every store of a frame
    const ScopedCopyBack copyBack { fetching, ahead };

    // The count above rests on the bound of the steps; the reads rest on nothing but this guard.
    // The steps are positive, so the positions grow: where the last frame's is inside the
    // sample, every frame's is, and the loop needs no guard of its own.
    const bool allInside = count > 0 && base + offsets[count - 1] < lastIndex;

    auto render = [&] (auto gainOf, auto guarded) noexcept {
        for (int i = 0; i < count; fetching.fetchNextLines())
        {
            for (const int stretchEnd = std::min (count, i + ReadAhead::framesPerFetch); i < stretchEnd; i += 4)
            {
                const __m128d positions01 = _mm_add_pd (bases, _mm_loadu_pd (offsets + i));
                const __m128d positions23 = _mm_add_pd (bases, _mm_loadu_pd (offsets + i + 2));

                if constexpr (decltype (guarded)::value)
                    if (!(_mm_cvtsd_f64 (_mm_unpackhi_pd (positions23, positions23)) < lastIndex))
                        return i;

                addFourStereoFrames (source0, source1, out0 + i, out1 + i, positions01, positions23, gainOf (i));
            }
        }
        return count;
    };
    auto renderWithGains = [&] (auto gainOf) noexcept {
        return allInside ? render (gainOf, std::false_type()) : render (gainOf, std::true_type());
    };

    const int rendered = gains != nullptr ? renderWithGains ([gains] (int i) noexcept { return _mm_loadu_ps (gains + i); })
                                          : renderWithGains ([g = _mm_set1_ps (gain)] (int) noexcept { return g; });
    position = base + offsets[rendered];
    return rendered;
}

#else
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
