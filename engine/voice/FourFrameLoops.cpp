/*
 * SSE2 stereo loops that add four interpolated, gain-scaled frames per addFourStereoFrames call.
 * renderSteady handles a constant step: it keeps the positions of four frames in two double pairs
 * and advances them together by four steps. renderStepSums takes each position as the run's base
 * plus a precomputed step sum, choosing the end-check variant and the gain source at compile time.
 * Both loops call fetchNextLines on the shared ReadAhead after each stretch of framesPerFetch
 * frames.
 */
#include "engine/voice/FourFrameLoops.h"

#include "engine/voice/ReadAhead.h"

#include <algorithm>

#if DRISK_VOICE_SSE2
using namespace stereoFrameGroups;

int FourFrameLoops::renderSteady (const float* source0, const float* source1, float* out0, float* out1,
                                  double& position, double step, float gain, int index, int end,
                                  ReadAhead& fetching) noexcept
{
    const __m128d fourSteps = _mm_set1_pd (4.0 * step);
    // _mm_set_pd takes the high lane first, so lane 0 holds frame index and lane 1 holds index +
    // 1.
    __m128d positions01 = _mm_set_pd (position + step, position);
    __m128d positions23 = _mm_set_pd (position + 3.0 * step, position + 2.0 * step);
    const __m128 g = _mm_set1_ps (gain);

    auto fourFrames = [&] {
        addFourStereoFrames (source0, source1, out0 + index, out1 + index, positions01, positions23, g);
        positions01 = _mm_add_pd (positions01, fourSteps);
        positions23 = _mm_add_pd (positions23, fourSteps);
        index += 4;
    };

    // Full stretches fetch after each one; the shorter tail below adds four frames at a time
    // without fetching, so end - index must be a multiple of four.
    while (index + ReadAhead::framesPerFetch <= end)
    {
        for (int i = 0; i < ReadAhead::framesPerFetch; i += 4)
            fourFrames();
        fetching.fetchNextLines();
    }
    while (index < end)
        fourFrames();

    // Lane 0 of positions01 now holds the position of frame end.
    position = _mm_cvtsd_f64 (positions01);
    return index;
}

namespace
{
/** The frames of a run given by its step sums; with EndCheck::beforeEachGroup, stops before the
    first four whose last position is not below the sample's last index. */
template <EndCheck endCheck, typename GainOf>
int renderStepSumsFour (const StepSumsRun& run, GainOf gainOf, ReadAhead& fetching) noexcept
{
    const float* const source0 = run.source0;
    const float* const source1 = run.source1;
    float* const out0 = run.out0;
    float* const out1 = run.out1;
    const double base = run.base;
    const double* const stepSums = run.stepSums;
    const double lastIndex = run.lastIndex;
    const int count = run.count;

    const __m128d bases = _mm_set1_pd (base);
    // The fetch runs after every stretch, including a final partial one.
    for (int i = 0; i < count; fetching.fetchNextLines())
    {
        for (const int stretchEnd = std::min (count, i + ReadAhead::framesPerFetch); i < stretchEnd; i += 4)
        {
            const __m128d positions01 = _mm_add_pd (bases, _mm_loadu_pd (stepSums + i));
            const __m128d positions23 = _mm_add_pd (bases, _mm_loadu_pd (stepSums + i + 2));

            if constexpr (endCheck == EndCheck::beforeEachGroup)
                if (! (_mm_cvtsd_f64 (_mm_unpackhi_pd (positions23, positions23)) < lastIndex))
                    return i;

            addFourStereoFrames (source0, source1, out0 + i, out1 + i, positions01, positions23, gainOf.four (i));
        }
    }
    return count;
}
} // namespace

int FourFrameLoops::renderStepSums (const StepSumsRun& run, EndCheck endCheck, ReadAhead& fetching) noexcept
{
    const auto render = [&] (auto gainOf) noexcept {
        return endCheck == EndCheck::none ? renderStepSumsFour<EndCheck::none> (run, gainOf, fetching)
                                          : renderStepSumsFour<EndCheck::beforeEachGroup> (run, gainOf, fetching);
    };
    // A per-frame gain list takes precedence; without one, the run's single gain is used for every
    // frame.
    return run.gains != nullptr ? render (GainList { run.gains }) : render (ConstantGain { run.gain });
}
#endif
