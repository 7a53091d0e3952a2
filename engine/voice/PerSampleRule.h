#pragma once

#include <algorithm>
#include <cmath>

/** The per-sample rule's arithmetic for one frame of a voice, shared by the render paths that
    must give its bits: the stutter, the interpolation, the exit's low-pass and the wrap at the
    sample's end. */
namespace perSampleRule
{
// Stutter segment lengths per fifth of an exit, in seconds.
inline constexpr double stutterSegmentSeconds[5] = { 0.1, 0.05, 0.025, 0.012, 0.006 };

/** The stutter's segment at exit progress e: each fifth of the exit starts a segment where the
    read position then is. */
inline void enterStutterSegment (float e, double rate, int& segment, double& segmentStart, double& segmentLength,
                                 double position) noexcept
{
    const int current = std::min ((int) (e * 5.0f), 4);
    if (current != segment)
    {
        segmentStart = position;
        segment = current;
        segmentLength = rate * stutterSegmentSeconds[current];
    }
}

/** The stutter's jump: the position goes back to the segment's start once it has moved a
    segment's length past it. */
inline void jumpBackAtSegmentEnd (double& position, double segmentStart, double segmentLength) noexcept
{
    if (position - segmentStart >= segmentLength)
        position = segmentStart;
}

/** The stutter at exit progress e, frame by frame. */
inline void stutterAt (float e, double rate, int& segment, double& segmentStart, double& segmentLength,
                       double& position) noexcept
{
    enterStutterSegment (e, rate, segment, segmentStart, segmentLength, position);
    jumpBackAtSegmentEnd (position, segmentStart, segmentLength);
}

/** The sample between indices k and n at fraction f, interpolated as the rule says. */
inline float interpolate (const float* source, int k, int n, float f) noexcept
{
    return source[k] + (source[n] - source[k]) * f;
}

/** One step of the exit's one-pole low-pass, with the memory of one output channel. */
inline float lowpass (float x, float coefficient, float& memory) noexcept
{
    memory = (1.0f - coefficient) * x + coefficient * memory;
    return memory;
}

/** The index of the sample under the read position, after wrapping the position to the start
    once the index has reached the last sample (as a looping or exiting voice does). */
inline int wrappedIndex (double& position, int length) noexcept
{
    int k = (int) position;
    if (k >= length - 1)
    {
        position = std::fmod (position, (double) length);
        k = std::max ((int) position, 0);
    }
    return k;
}
} // namespace perSampleRule
