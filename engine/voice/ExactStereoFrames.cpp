#include "engine/voice/ExactStereoFrames.h"

#include "engine/voice/EightFrameLoops.h"
#include "engine/voice/FourFrameLoops.h"
#include "engine/voice/ReadAhead.h"
#include "engine/voice/SixteenFrameLoops.h"
#include "engine/voice/StereoFrameGroups.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#if DRISK_VOICE_SSE2
using namespace stereoFrameGroups;

namespace
{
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
    if (! (smallestStep > 0.0) || position < 0.0)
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

/** The most frames at a time this processor's instructions let the loops take. */
int widestFramesOfThisProcessor() noexcept
{
#if DRISK_VOICE_AVX2
    __builtin_cpu_init();
#if DRISK_VOICE_AVX512
    // Intel's first server processors with AVX-512 lower the core's clock while 512-bit
    // instructions run, which would slow everything else the audio thread does as well.
    const bool clockDropsForWideInstructions =
        __builtin_cpu_is ("skylake-avx512") || __builtin_cpu_is ("cascadelake") || __builtin_cpu_is ("cooperlake");
    if (__builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl") && ! clockDropsForWideInstructions)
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
                                     double& position, double step, float gain, int index, int numFrames,
                                     ReadAhead& ahead) noexcept
{
    if (! positionsAreExact (position, step, position + (numFrames - index + 4) * step))
        return index;

    const int count = framesClearOfTheEnd (position, step, length, numFrames - index);
    if (count == 0)
        return index;

    auto fetching = ahead; // in registers, not reloaded after every store of a frame
    const ScopedCopyBack copyBack { fetching, ahead };
    const int end = index + count;
#if DRISK_VOICE_AVX2
    const int width = ::framesAtATime();
#if DRISK_VOICE_AVX512
    if (width >= 16 && sixteenFramesReadNearby (step))
        return SixteenFrameLoops::renderSteady (source0, source1, out0, out1, length, position, step, gain, index, end,
                                                fetching);
#endif
    if (width >= 8)
    {
        const auto pairLoads = eightFramesReadNearby (step) ? PairLoads::pickedFromTwoLoads : PairLoads::onePerFrame;
        return EightFrameLoops::renderSteady (source0, source1, out0, out1, length, position, step, gain, index, end,
                                              pairLoads, fetching);
    }
#endif
    return FourFrameLoops::renderSteady (source0, source1, out0, out1, position, step, gain, index, end, fetching);
}

int ExactStereoFrames::renderVaryingSteps (const float* source0, const float* source1, float* out0, float* out1,
                                           int length, double& position, const float* steps, float smallest,
                                           float largest, const float* gains, float gain, int available,
                                           ReadAhead& ahead) noexcept
{
    if (available < 4)
        return 0;

    if (! positionsAreExact (position, (double) smallest, position + (available + 4) * (double) largest))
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

            // The count above assumed every step within the bounds; this test alone keeps the
            // reads inside the sample whatever the steps are.
            if (! (last < (double) (length - 1)))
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

int ExactStereoFrames::renderStepSums (const float* source0, const float* source1, float* out0, float* out1, int length,
                                       double& position, const double* stepSums, float smallest, float largest,
                                       const float* gains, float gain, int available, ReadAhead& ahead) noexcept
{
    if (available < 4)
        return 0;

    // The sums from the run's first frame to the last one taken stay below the furthest position
    // checked here, so they are exact (multiples of u below 2^53 u), and so is the base below.
    if (! positionsAreExact (position, (double) smallest, position + stepSums[0] + (available + 4) * (double) largest))
        return 0;

    const int count = framesClearOfTheEnd (position, (double) largest, length, available);
    const StepSumsRun run {
        source0, source1, out0, out1, length, position - stepSums[0], stepSums, (double) (length - 1),
        gains,   gain,    count
    };
    auto fetching = ahead; // in registers, not reloaded after every store of a frame
    const ScopedCopyBack copyBack { fetching, ahead };

    // The count above assumed every step within the bounds; the reads are kept inside the sample
    // by the end checks alone. The steps are positive, so the positions grow: where the last
    // frame's lies below the last index, every frame's does, and the loop needs no check of its own.
    const auto endCheck =
        count > 0 && run.base + stepSums[count - 1] < run.lastIndex ? EndCheck::none : EndCheck::beforeEachGroup;
    const int rendered = [&] {
#if DRISK_VOICE_AVX2
        const int width = ::framesAtATime();
#if DRISK_VOICE_AVX512
        if (width >= 16 && sixteenFramesReadNearby ((double) largest))
            return SixteenFrameLoops::renderStepSums (run, endCheck, fetching);
#endif
        if (width >= 8)
        {
            const auto pairLoads =
                eightFramesReadNearby ((double) largest) ? PairLoads::pickedFromTwoLoads : PairLoads::onePerFrame;
            return EightFrameLoops::renderStepSums (run, endCheck, pairLoads, fetching);
        }
#endif
        return FourFrameLoops::renderStepSums (run, endCheck, fetching);
    }();

    position = run.base + stepSums[rendered];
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

int ExactStereoFrames::renderVaryingSteps (const float*, const float*, float*, float*, int, double&, const float*,
                                           float, float, const float*, float, int, ReadAhead&) noexcept
{
    return 0;
}

int ExactStereoFrames::renderStepSums (const float*, const float*, float*, float*, int, double&, const double*, float,
                                       float, const float*, float, int, ReadAhead&) noexcept
{
    return 0;
}
#endif