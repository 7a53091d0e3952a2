#include "engine/voice/GlideCurves.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

double sCurve (double a, double d, double x) noexcept
{
    return a + d * std::sin (x * pi / 2.0);
}
} // namespace

double GlideCurves::pitchAt (int type, double start, double target, double x, const PitchClassList& scaleNotes) noexcept
{
    const double a = start;
    const double b = target;
    const double d = b - a;

    if (x >= 1.0)
        return b;

    const double linear = a + d * x;

    switch (type)
    {
        case glideExponential:
            return a + d * (1.0 - std::exp (-5.0 * x)) / (1.0 - std::exp (-5.0));

        case glideLogarithmic:
            return a + d * std::log ((std::exp (5.0) - 1.0) * x + 1.0) / 5.0;

        case glideSteppedChromatic:
            return std::round (linear);

        case glideSteppedScale:
            return steppedScalePitch ((int) linear, scaleNotes);

        case glideSCurve:
            return sCurve (a, d, x);

        case glidePellwyn:
            if (d >= 4.0)
            {
                // A dip of at most a quarter semitone below the start, then up to the target.
                if (x < 0.2)
                    return a - 0.25 * std::sin ((x / 0.2) * pi);
                return a + d * std::sin (((x - 0.2) / 0.8) * pi / 2.0);
            }
            if (d <= -1.0)
            {
                // Half a semitone past the target, then back to it.
                const double beyond = b - 0.5;
                if (x < 0.7)
                    return a + (beyond - a) * std::sin ((x / 0.7) * pi / 2.0);
                return beyond + 0.5 * std::sin (((x - 0.7) / 0.3) * pi / 2.0);
            }
            return sCurve (a, d, x);

        default:
            return linear;
    }
}

double GlideCurves::steppedScalePitch (int whole, const PitchClassList& scaleNotes) noexcept
{
    const int octave = (int) std::floor (whole / 12.0);
    const int pitchClass = whole - 12 * octave;

    // Take the nearest scale note on the side where it lies on the circle, so that a note found
    // across the octave boundary does not throw the pitch an octave away.
    int offset = nearestScalePitchClass (pitchClass, scaleNotes) - pitchClass;
    if (offset > 6)
        offset -= 12;
    else if (offset < -6)
        offset += 12;

    return (double) (whole + offset);
}

int GlideCurves::nearestScalePitchClass (int pitchClass, const PitchClassList& scaleNotes) noexcept
{
    if (scaleNotes.isEmpty())
        return pitchClass;

    int best = scaleNotes[0];
    int bestDistance = std::numeric_limits<int>::max();

    for (auto note : scaleNotes)
    {
        const int difference = std::abs (note - pitchClass);
        const int distance = std::min (difference, 12 - difference);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = note;
        }
    }

    return best;
}

int GlideCurves::fillProgress (double x, double increment, double* progress, int wanted) noexcept
{
    constexpr double binadeTop = 9007199254740992.0; // 2^53 units: the next power of two

    int count = 0;
    while (count < wanted && x < 1.0)
    {
        // x in [2^(exponent - 1), 2^exponent): its unit is 2^(exponent - 53).
        uint64_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        const int exponent = (int) (bits >> 52) - 1022;
        const uint64_t scaleBits = (uint64_t) (53 - exponent + 1023) << 52;
        double unitsPerOne;
        std::memcpy (&unitsPerOne, &scaleBits, sizeof unitsPerOne);

        const double incrementUnits = increment * unitsPerOne; // exact: a power-of-two scale
        const double below = std::floor (incrementUnits);
        const double fraction = incrementUnits - below;
        const double start = x * unitsPerOne; // a whole number in [2^52, 2^53)
        const double room = binadeTop - start - below - 1.0;

        if (x >= 0x1p-900 && increment >= 0.0 && fraction != 0.5 && incrementUnits < 0x1p50 && room >= 0.0)
        {
            const double step = fraction < 0.5 ? below : below + 1.0;

            // Step j starts from start + (j - 1) step and stays in the binade, where the rounding
            // above holds, while start + (j - 1) step + below + 1 <= 2^53.
            int steps = wanted - count;
            if (step > 0.0)
            {
                double whole = std::floor (room / step);
                if (whole * step > room) // the division may have rounded up to a whole number
                    whole -= 1.0;
                steps = (int) std::min ((double) steps, whole + 1.0);
            }

            const double unit = 1.0 / unitsPerOne;
            for (int j = 0; j < steps; ++j)
                progress[count + j] = (start + (double) j * step) * unit;

            count += steps;
            x = (start + (double) steps * step) * unit;
            continue;
        }

        progress[count++] = x;
        x = std::min (x + increment, 1.0);
    }

    progress[count] = x;
    return count;
}
