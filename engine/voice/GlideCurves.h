#pragma once

#include "engine/tuning/PitchClassList.h"

#include <cstdint>

/** The glide curves, in the order of the "glide_type" parameter's items. */
enum GlideCurve : int32_t
{
    glideLinear = 0,
    glideExponential = 1,
    glideLogarithmic = 2,
    glideSteppedChromatic = 3,
    glideSteppedScale = 4,
    glideSCurve = 5,
    glidePellwyn = 6
};

/** The seven glide curves, and the glide's progress from sample to sample.

    A glide moves a voice's pitch from `start` to `target` semitones as its progress x runs from 0
    to 1; the curve types are the voice's glide types (linear 0 .. Pellwyn 6). */
struct GlideCurves
{
    /** The pitch at progress x (the target from 1 on). */
    static double pitchAt (int type, double start, double target, double x, const PitchClassList& scaleNotes) noexcept;

    /** "Stepped (Scale)": the whole linear pitch moved to the nearest scale note on the side
        where it lies on the circle, so that a note across the octave boundary stays near. */
    static double steppedScalePitch (int wholeLinearPitch, const PitchClassList& scaleNotes) noexcept;

    /** The scale note nearest to the pitch class around the circle (the earlier one on a tie);
        the pitch class itself when the scale is empty. */
    static int nearestScalePitchClass (int pitchClass, const PitchClassList& scaleNotes) noexcept;

    /** The glide progress that each of up to `wanted` samples sees before its own step, as the rule's
        rounded adds x = min (x + increment, 1) give it, for as long as it stays below 1. Returns how
        many samples that is, with the progress after the last step in progress[count].
    
        A chain of rounded adds makes every sample wait for the one before. But inside one binade
        [2^(e-1), 2^e) every double is a whole multiple of the same unit u, and x + increment rounds to
        x plus the increment rounded to a whole number of units: the same amount for every x there,
        unless the increment lies exactly halfway between two multiples, where the rounding depends on
        the last bit of x. So up to the top of its binade the progress is an arithmetic series in
        whole units, which needs no chain. Ties, and steps too large for a series, take the rounded add
        itself. */
    static int fillProgress (double x, double increment, double* progress, int wanted) noexcept;
};
