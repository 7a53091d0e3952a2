/*
 * Renders linearly interpolated stereo frames sixteen at a time with AVX-512 and adds them, scaled
 * by a gain, into two output channels. Both loops, one for evenly stepped positions and one for
 * positions given as base plus step sums, walk the frames in stretches of
 * ReadAhead::framesPerFetch and call fetchNextLines after each stretch. Frames left over go to
 * narrower groups: those of EightFrameLoops and of StepSumFrames. Each sixteen-frame group loads
 * 32 floats of each channel from the first frame's index and picks every frame's pair out of them.
 */
#include "engine/voice/SixteenFrameLoops.h"

#include "engine/voice/EightFrameLoops.h"
#include "engine/voice/ReadAhead.h"

#include <algorithm>

#if DRISK_VOICE_AVX512
using namespace stereoFrameGroups;

namespace
{
/** addEightNearbyStereoFrames for sixteen frames. Where the 32 floats would reach past the
    sample's end, the frames go eight at a time. */
DRISK_SIXTEEN_FRAMES_INLINE void addSixteenNearbyStereoFrames (const float* source0, const float* source1, float* out0,
                                                               float* out1, int length, __m512d positions0to7,
                                                               __m512d positions8to15, __m512 gain) noexcept
{
    const __m256i k0to7 = _mm512_cvttpd_epi32 (positions0to7);
    const int first = _mm_cvtsi128_si32 (_mm256_castsi256_si128 (k0to7));
    // The loads reach source[first + 31], so this path needs first + 32 <= length; with length 100
    // that holds up to first 68. Otherwise each half goes through addEightNearbyStereoFrames,
    // which makes its own check against 16 floats.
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
    // The fraction is taken in double, as position minus its truncated index, and only then
    // rounded to float, as in the narrower groups.
    const __m256 f0to7 = _mm512_cvtpd_ps (_mm512_sub_pd (positions0to7, _mm512_cvtepi32_pd (k0to7)));
    const __m256 f8to15 = _mm512_cvtpd_ps (_mm512_sub_pd (positions8to15, _mm512_cvtepi32_pd (k8to15)));
    const __m512 f = _mm512_castpd_ps (
        _mm512_insertf64x4 (_mm512_castpd256_pd512 (_mm256_castps_pd (f0to7)), _mm256_castps_pd (f8to15), 1));

    // Each frame's two samples as offsets from the first frame's index (0..30 and 1..31) into
    // the two loads taken as one table.
    const __m512i k = _mm512_inserti64x4 (_mm512_castsi256_si512 (k0to7), k8to15, 1);
    const __m512i ia = _mm512_sub_epi32 (k, _mm512_set1_epi32 (first));
    const __m512i ib = _mm512_add_epi32 (ia, _mm512_set1_epi32 (1));

    const auto addInterpolated = [&] (const float* source, float* out) DRISK_SIXTEEN_FRAMES {
        const __m512 low = _mm512_loadu_ps (source + first);
        const __m512 high = _mm512_loadu_ps (source + first + 16);
        // permutex2var reads index bit 4 as the choice of table, so offsets 0..15 pick from low
        // and 16..31 from high. For example, step 1.5 from 10.25 puts frame 15 at 32.75, so k =
        // 32, ia = 22 and ib = 23, both taken from high.
        const __m512 a = _mm512_permutex2var_ps (low, ia, high);
        const __m512 b = _mm512_permutex2var_ps (low, ib, high);
        // The interpolation a + (b - a) f is formed first, and gain times that is then added to
        // out. Each multiply and add is rounded separately.
        const __m512 value = _mm512_add_ps (a, _mm512_mul_ps (_mm512_sub_ps (b, a), f));
        _mm512_storeu_ps (out, _mm512_add_ps (_mm512_loadu_ps (out), _mm512_mul_ps (gain, value)));
    };
    addInterpolated (source0, out0);
    addInterpolated (source1, out1);
}

/** The steady frames, sixteen at a time; what a stretch of 32 leaves goes by the eight-frame loop. */
DRISK_SIXTEEN_FRAMES int renderSteadySixteen (const float* source0, const float* source1, float* out0, float* out1,
                                              int length, double& position, double step, float gain, int index, int end,
                                              ReadAhead& fetching) noexcept
{
    const __m512d steps = _mm512_set_pd (7.0, 6.0, 5.0, 4.0, 3.0, 2.0, 1.0, 0.0);
    const __m512d sixteenSteps = _mm512_set1_pd (16.0 * step);
    // Frame i of a group starts at position + i step. After each group every lane adds 16 step,
    // rather than being recomputed from the index.
    __m512d positions0to7 = _mm512_add_pd (_mm512_set1_pd (position), _mm512_mul_pd (steps, _mm512_set1_pd (step)));
    __m512d positions8to15 = _mm512_add_pd (
        _mm512_set1_pd (position), _mm512_mul_pd (_mm512_add_pd (steps, _mm512_set1_pd (8.0)), _mm512_set1_pd (step)));
    const __m512 g = _mm512_set1_ps (gain);

    // Only whole stretches of framesPerFetch frames run here, each followed by fetchNextLines. The
    // frames after the last whole stretch go to EightFrameLoops::renderSteady.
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

    // Lane 0 now holds the position of frame `index`, which the eight-frame loop continues from
    // and writes back through `position`.
    position = _mm512_cvtsd_f64 (positions0to7);
    return EightFrameLoops::renderSteady (source0, source1, out0, out1, length, position, step, gain, index, end,
                                          PairLoads::pickedFromTwoLoads, fetching);
}

/** The frames of a run given by its step sums, sixteen at a time; what a stretch of 32 leaves goes
    eight and four at a time in the eight-frame loop's groups. */
template <EndCheck endCheck, typename GainOf>
DRISK_SIXTEEN_FRAMES int renderStepSumsSixteen (const StepSumsRun& run, GainOf gainOf, ReadAhead& fetching) noexcept
{
    const float* const source0 = run.source0;
    const float* const source1 = run.source1;
    float* const out0 = run.out0;
    float* const out1 = run.out1;
    const int length = run.length;
    const double base = run.base;
    const double* const stepSums = run.stepSums;
    const double lastIndex = run.lastIndex;
    const int count = run.count;

    const __m512d bases = _mm512_set1_pd (base);
    const StepSumFrames<GainOf> frames { source0, source1, out0, out1, length, base, stepSums, lastIndex, gainOf };
    // Each pass covers one stretch ending at stretchEnd and fetches after it. For example, count
    // 44 with stretches of 32 gives two sixteen-frame groups, then 32..40 as eight frames and
    // 40..44 as four.
    for (int i = 0; i < count; fetching.fetchNextLines())
    {
        const int stretchEnd = std::min (count, i + ReadAhead::framesPerFetch);
        for (; i + 16 <= stretchEnd; i += 16)
        {
            // Positions only grow, so testing a group's last frame is enough. On failure the break
            // hands the frames to the eight- and four-frame groups, which test their own last
            // frames and return the first index they do not render.
            if constexpr (endCheck == EndCheck::beforeEachGroup)
                if (! (stepSums[i + 15] + base < lastIndex))
                    break;

            addSixteenNearbyStereoFrames (
                source0, source1, out0 + i, out1 + i, length, _mm512_add_pd (bases, _mm512_loadu_pd (stepSums + i)),
                _mm512_add_pd (bases, _mm512_loadu_pd (stepSums + i + 8)), gainOf.sixteen (i));
        }

        if (i + 8 <= stretchEnd)
        {
            // Returning i reports the frames rendered so far; the failing group is left untouched.
            if (! frames.template addEight<endCheck, PairLoads::pickedFromTwoLoads> (i))
                return i;
            i += 8;
        }

        if (i < stretchEnd) // four frames left
        {
            if (! frames.template addFour<endCheck> (i))
                return i;
            i += 4;
        }
    }
    return count;
}
} // namespace

int SixteenFrameLoops::renderSteady (const float* source0, const float* source1, float* out0, float* out1, int length,
                                     double& position, double step, float gain, int index, int end,
                                     ReadAhead& fetching) noexcept
{
    return renderSteadySixteen (source0, source1, out0, out1, length, position, step, gain, index, end, fetching);
}

int SixteenFrameLoops::renderStepSums (const StepSumsRun& run, EndCheck endCheck, ReadAhead& fetching) noexcept
{
    // Each pairing of end check and gain source gets its own instantiation, so neither choice is
    // tested inside the loop.
    const auto render = [&] (auto gainOf) noexcept {
        return endCheck == EndCheck::none ? renderStepSumsSixteen<EndCheck::none> (run, gainOf, fetching)
                                          : renderStepSumsSixteen<EndCheck::beforeEachGroup> (run, gainOf, fetching);
    };
    // A null gains list means one gain for every frame.
    return run.gains != nullptr ? render (GainList { run.gains }) : render (ConstantGain { run.gain });
}
#endif
