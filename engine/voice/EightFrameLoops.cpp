/*
 * Renders the exact stereo frames eight at a time with AVX2, turning each runtime choice (end
 * check, way of loading the pairs, per-frame or constant gain) into its own template instance so
 * every inner loop has a single path. renderSteady keeps the positions of eight frames in two
 * vectors of four doubles and adds eight steps to both per group. renderStepSums hands each
 * group's frame index to StepSumFrames, which takes the positions from the run's step sums. Both
 * fetch the next lines of the ReadAhead after each framesPerFetch frames, and finish a last four
 * frames with a group of four.
 */
#include "engine/voice/EightFrameLoops.h"

#include "engine/voice/ReadAhead.h"

#include <algorithm>

#if DRISK_VOICE_AVX2
using namespace stereoFrameGroups;

namespace
{
template <PairLoads pairLoads>
DRISK_EIGHT_FRAMES int renderSteadyEight (const float* source0, const float* source1, float* out0, float* out1,
                                          int length, double& position, double step, float gain, int index, int end,
                                          ReadAhead& fetching) noexcept
{
    // Every sum of the steps is exact here (ExactStereoFrames checked), so the lanes may start from
    // multiples of the step as the four-frame loop's do.
    const __m256d eightSteps = _mm256_set1_pd (8.0 * step);
    // _mm256_set_pd takes the highest lane first, so lane 0 holds frame `index`: with position 10
    // and step 0.5 the lanes are 10, 10.5, 11, 11.5, and those below are 12, 12.5, 13, 13.5.
    __m256d positions0123 = _mm256_set_pd (position + 3.0 * step, position + 2.0 * step, position + step, position);
    __m256d positions4567 =
        _mm256_set_pd (position + 7.0 * step, position + 6.0 * step, position + 5.0 * step, position + 4.0 * step);
    const __m256 g = _mm256_set1_ps (gain);

    // Captures by reference, so the advanced positions and `index` carry over from one group to
    // the next and into the tail below.
    const auto eightFrames = [&]() DRISK_EIGHT_FRAMES {
        if constexpr (pairLoads == PairLoads::pickedFromTwoLoads)
            addEightNearbyStereoFrames (source0, source1, out0 + index, out1 + index, length, positions0123,
                                        positions4567, g);
        else
            addEightStereoFrames (source0, source1, out0 + index, out1 + index, positions0123, positions4567, g);
        positions0123 = _mm256_add_pd (positions0123, eightSteps);
        positions4567 = _mm256_add_pd (positions4567, eightSteps);
        index += 8;
    };

    // Whole stretches of framesPerFetch frames, with the fetch after each, so the fetches fall
    // where FourFrameLoops makes them.
    while (index + ReadAhead::framesPerFetch <= end)
    {
        for (int i = 0; i < ReadAhead::framesPerFetch; i += 8)
            eightFrames();
        fetching.fetchNextLines();
    }
    // Groups of eight left after the last whole stretch, with no fetch of their own.
    while (index + 8 <= end)
        eightFrames();

    // `end - index` is a multiple of four, so at most four frames remain here.
    if (index < end) // four frames left
    {
        addLastFourStereoFrames (source0, source1, out0 + index, out1 + index, positions0123,
                                 _mm256_castps256_ps128 (g));
        index += 4;
        // Lane 0 of positions4567 is four steps past the group of four just rendered, which is the
        // position of frame `end`.
        position = _mm256_cvtsd_f64 (positions4567);
    }
    else
    {
        // No tail: lane 0 of positions0123 already lies at frame `end`.
        position = _mm256_cvtsd_f64 (positions0123);
    }
    return index;
}

// A loop for each end check and each way of loading the pairs, so that the group of frames in the
// loop has a single path: with both kinds of group inlined in one loop and a test between them, the
// compiler stops inlining the group that picks from two loads.
template <EndCheck endCheck, PairLoads pairLoads, typename GainOf>
DRISK_EIGHT_FRAMES int renderStepSumsEight (const StepSumsRun& run, GainOf gainOf, ReadAhead& fetching) noexcept
{
    const StepSumFrames<GainOf> frames { run.source0, run.source1,  run.out0,      run.out1, run.length,
                                         run.base,    run.stepSums, run.lastIndex, gainOf };
    const int count = run.count;
    // The fetch sits in the increment, so it also runs after the last, possibly shorter, stretch.
    for (int i = 0; i < count; fetching.fetchNextLines())
    {
        const int stretchEnd = std::min (count, i + ReadAhead::framesPerFetch);
        // A false result means the end check stopped the run at this group; `i` frames were
        // rendered.
        for (; i + 8 <= stretchEnd; i += 8)
            if (! frames.template addEight<endCheck, pairLoads> (i))
                return i;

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

int EightFrameLoops::renderSteady (const float* source0, const float* source1, float* out0, float* out1, int length,
                                   double& position, double step, float gain, int index, int end, PairLoads pairLoads,
                                   ReadAhead& fetching) noexcept
{
    // Both instances share one signature, so the runtime choice only picks a function and the loop
    // itself stays free of the test.
    const auto loop = pairLoads == PairLoads::pickedFromTwoLoads ? renderSteadyEight<PairLoads::pickedFromTwoLoads>
                                                                 : renderSteadyEight<PairLoads::onePerFrame>;
    return loop (source0, source1, out0, out1, length, position, step, gain, index, end, fetching);
}

int EightFrameLoops::renderStepSums (const StepSumsRun& run, EndCheck endCheck, PairLoads pairLoads,
                                     ReadAhead& fetching) noexcept
{
    // A generic lambda, so each gain kind gets its own set of instances: two end checks times two
    // ways of loading times two gains make eight loops.
    const auto render = [&] (auto gainOf) noexcept {
        using GainOf = decltype (gainOf);
        constexpr auto none = EndCheck::none, eachGroup = EndCheck::beforeEachGroup;
        constexpr auto picked = PairLoads::pickedFromTwoLoads, perFrame = PairLoads::onePerFrame;
        if (endCheck == none)
            return pairLoads == picked ? renderStepSumsEight<none, picked, GainOf> (run, gainOf, fetching)
                                       : renderStepSumsEight<none, perFrame, GainOf> (run, gainOf, fetching);
        return pairLoads == picked ? renderStepSumsEight<eachGroup, picked, GainOf> (run, gainOf, fetching)
                                   : renderStepSumsEight<eachGroup, perFrame, GainOf> (run, gainOf, fetching);
    };
    // With no per-frame gains the run's single gain is used for every frame.
    return run.gains != nullptr ? render (GainList { run.gains }) : render (ConstantGain { run.gain });
}
#endif
