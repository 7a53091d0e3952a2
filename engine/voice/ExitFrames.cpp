/*
 * Helpers for ExitFrames::render. One finds the largest per-frame step of a run. The other counts,
 * conservatively, how many frames keep their read position below a limit, so that those frames can
 * skip the jump and wrap tests.
 */
#include "engine/voice/ExitFrames.h"

#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

float ExitFrames::largestOf (const float* values, int count) noexcept
{
    float largest = 0.0f;
    int i = 0;
#if defined(__SSE2__)
    // Starting the lanes at zero gives 0 when every value is negative, which matches the scalar
    // tail.
    __m128 group = _mm_setzero_ps();
    for (; i + 4 <= count; i += 4)
        group = _mm_max_ps (_mm_loadu_ps (values + i), group);
    group = _mm_max_ps (group, _mm_movehl_ps (group, group));
    largest = _mm_cvtss_f32 (_mm_max_ss (group, _mm_shuffle_ps (group, group, 1)));
#endif
    for (; i < count; ++i)
        largest = values[i] > largest ? values[i] : largest;
    return largest;
}

int ExitFrames::framesClear (double position, double limit, float largestStep, int available) noexcept
{
    if (! (largestStep > 0.0f))
        return 0;
    const double perFrame = (double) largestStep + 0x1p-52 * (std::abs (position) + std::abs (limit));
    // A whole frame of room is held back and the cast truncates: a gap of 10 at 2 per frame gives
    // 5 - 1 = 4 frames.
    const double room = (limit - 1.0e-9 * (1.0 + std::abs (limit)) - position) / perFrame - 1.0;
    return room > 0.0 ? (int) std::min ((double) available, room) : 0;
}
