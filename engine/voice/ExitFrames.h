#pragma once

#include "engine/voice/PerSampleRule.h"
#include "engine/voice/ReadAhead.h"

#include <algorithm>

/** The frames of one run of an exit, rendered as the per-sample rule renders them, with the effects'
    factors of the run worked out beforehand. render() is built once for each combination of
    effects, so that each frame loop carries only its own work.

    Within a stutter segment the read position only grows, so from any frame on the frames that
    stay clear of both the stutter's jump and the sample's last index can be counted: those run
    without either test. The rest (a few frames around each jump and each wrap) takes the rule's
    tests frame by frame.

    Audio thread; nothing allocated. See docs/voice-rendering.md. */
struct ExitFrames
{
    const float* source0;
    const float* source1;
    float* out0; ///< at the run's first frame; null without that output channel
    float* out1;
    int length;
    const float* exits; ///< the exit progress of each frame
    const float* steps; ///< source samples per frame, the doppler factor included
    const float* gains;
    const float* coefficients; ///< the filter's, where it is on
    double sampleRate;

    /** What carries from frame to frame and from run to run. */
    struct Carried
    {
        double position;
        float memory0, memory1; ///< the low-pass memories of the two output channels
        int segment;            ///< the stutter's
        double segmentFrom, segmentSpan;
        ReadAhead fetching; ///< a copy in registers, not reloaded after every store of a frame
    };

    /** Whether the loop runs the stutter's segments and jumps, and the filter. */
    enum class Stutter
    {
        off,
        on
    };
    enum class Filter
    {
        off,
        on
    };

    template <int numChannels, Stutter stutterMode, Filter filterMode>
    void render (Carried& carried, int count) const noexcept
    {
        using namespace perSampleRule;
        constexpr bool stutter = stutterMode == Stutter::on;
        constexpr bool filter = filterMode == Filter::on;

        double position = carried.position;
        float memory0 = carried.memory0, memory1 = carried.memory1;
        int segment = carried.segment;
        double segmentFrom = carried.segmentFrom, segmentSpan = carried.segmentSpan;
        ReadAhead fetching = carried.fetching;

        const float largestStep = largestOf (steps, count);

        auto write = [&] (int i, int k, int n, float f) noexcept {
            if constexpr (numChannels > 0)
            {
                // Everything the frame reads before it writes: the outputs might alias the rest.
                const float g = gains[i];
                const float c = filter ? coefficients[i] : 0.0f;
                const float x = interpolate (source0, k, n, f);
                const float y = numChannels > 1 ? interpolate (source1, k, n, f) : 0.0f;

                out0[i] += g * (filter ? lowpass (x, c, memory0) : x);
                if constexpr (numChannels > 1)
                    out1[i] += g * (filter ? lowpass (y, c, memory1) : y);
            }
        };

        // Frames up to `end`, fetching the next voice's lines after every 32nd frame of the run.
        int i = 0;
        auto frames = [&] (int end, auto frame) noexcept {
            while (i < end)
            {
                const int stop = std::min (end, (i | (ReadAhead::framesPerFetch - 1)) + 1);
                for (; i < stop; ++i)
                    frame (i);
                if ((i & (ReadAhead::framesPerFetch - 1)) == 0)
                    fetching.fetchNextLines();
            }
        };

        auto clearFrame = [&] (int j) noexcept {
            const int k = (int) position;
            write (j, k, k + 1, (float) (position - k));
            position += (double) steps[j];
        };

        auto ruleFrame = [&] (int j) noexcept {
            if constexpr (stutter)
                jumpBackAtSegmentEnd (position, segmentFrom, segmentSpan);

            // An exiting voice wraps at the end of any sample, one-shot or not.
            const int k = wrappedIndex (position, length);
            write (j, k, k + 1 < length ? k + 1 : 0, (float) (position - k));
            position += (double) steps[j];
        };

        while (i < count)
        {
            // The frames in one stutter segment: the exit progress only grows, and so does the
            // segment, which changes where e * 5 first reaches the next whole number.
            int segmentEnd = count;
            if constexpr (stutter)
            {
                enterStutterSegment (exits[i], sampleRate, segment, segmentFrom, segmentSpan, position);

                if (segment < 4)
                {
                    const float next = (float) (segment + 1);
                    segmentEnd = (int) (std::partition_point (exits + i + 1, exits + count,
                                                              [next] (float e) { return e * 5.0f < next; })
                                        - exits);
                }
            }

            while (i < segmentEnd)
            {
                double limit = (double) (length - 1);
                if constexpr (stutter)
                    limit = std::min (limit, segmentFrom + segmentSpan);

                frames (i + framesClear (position, limit, largestStep, segmentEnd - i), clearFrame);
                frames (std::min (segmentEnd, i + 4), ruleFrame);
            }
        }

        carried = { position, memory0, memory1, segment, segmentFrom, segmentSpan, fetching };
    }

    /** The largest of the values, or 0 when there are none or all are below 0. */
    static float largestOf (const float* values, int count) noexcept;

    /** How many of the next `available` frames, from `position` on by steps of at most
        `largestStep`, read below `limit` for certain. A rounded add moves the position by at most
        the step and half the last bit of the sum, so each frame is taken to move that much; the
        step of room kept and the margin below `limit` cover the roundings in this sum, in the
        stutter's subtraction and in `limit` itself. */
    static int framesClear (double position, double limit, float largestStep, int available) noexcept;
};
