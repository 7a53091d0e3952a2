#include "tests/support/SampleVoiceTestAccess.h"
#include "engine/voice/GlideRatioKernel.h"
#include "engine/voice/SampleVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr float rateCorrection = 0.91875f; // 44.1 kHz played at 48 kHz

/** The per-sample rule: the curve through the maths library, then 2^(p / 12) rounded to float. */
float ruleRatio (int type, double a, double b, double progress)
{
    SampleVoice voice;
    SampleVoiceTestAccess::glideType (voice) = type;
    SampleVoiceTestAccess::glideStartPitch (voice) = a;
    SampleVoiceTestAccess::glideTargetPitch (voice) = b;
    SampleVoiceTestAccess::glideProgress (voice) = progress;
    return (float) std::pow (2.0, voice.currentGlidePitch() / 12.0) * rateCorrection;
}

bool sameBits (float x, float y)
{
    return std::memcmp (&x, &y, sizeof x) == 0;
}

struct Tally
{
    long decided = 0;
    long undecided = 0;
    long wrong = 0;
};

/** Runs both forms of the kernel, the one this processor takes and the baseline one, and counts
    what the first decided; the two must agree on every value they both decide. */
Tally compareWithTheRule (int type, double a, double b, const std::vector<double>& progress)
{
    const int count = (int) progress.size();
    std::vector<float> ratios (progress.size()), baseline (progress.size());
    const bool allDecided =
        GlideRatioKernel::computeRatios (type, a, b, rateCorrection, progress.data(), ratios.data(), count);
    GlideRatioKernel::computeRatios (type, a, b, rateCorrection, progress.data(), baseline.data(), count,
                                     VectorInstructions::baseline);

    for (size_t i = 0; i < progress.size(); ++i)
        if (! std::isnan (ratios[i]) && ! std::isnan (baseline[i]))
        {
            EXPECT_TRUE (sameBits (ratios[i], baseline[i])) << "at progress " << progress[i];
        }

    Tally tally;
    for (size_t i = 0; i < progress.size(); ++i)
    {
        if (std::isnan (ratios[i]))
            ++tally.undecided;
        else if (++tally.decided; ! sameBits (ratios[i], ruleRatio (type, a, b, progress[i])))
            ++tally.wrong;
    }

    EXPECT_EQ (allDecided, tally.undecided == 0);
    return tally;
}

const int fastCurves[] = { glideLinear, glideExponential, glideLogarithmic, glideSCurve, glidePellwyn };
} // namespace

TEST (GlideRatioKernel, DecidedRatiosEqualTheRuleAndAlmostAllAreDecided)
{
    // Whole-semitone glides of every size the engines make, fractional starts (a glide that
    // interrupts another), both Pellwyn shapes and its S-Curve middle, and the edges of the range.
    const std::pair<double, double> glides[] = { { 0, 7 },   { -9, 5 },     { 5, -9 },       { 2.3721, -1 }, { 0, 4 },
                                                 { 0, 3.5 }, { 0, -1 },     { 0, -0.5 },     { -24, 24 },    { 12, 0 },
                                                 { 0, 0 },   { -256, 256 }, { 255.75, -256 } };

    std::mt19937 random (7);
    std::uniform_real_distribution<double> anywhere (0.0, 1.0);
    std::vector<double> progress;
    for (double x = 0.0; x < 1.0; x += 1.0 / 24000.0)
        progress.push_back (x);
    for (int i = 0; i < 20000; ++i)
        progress.push_back (anywhere (random));

    for (int type : fastCurves)
        for (auto [a, b] : glides)
        {
            SCOPED_TRACE ("curve " + std::to_string (type) + " from " + std::to_string (a) + " to "
                          + std::to_string (b));
            const auto tally = compareWithTheRule (type, a, b, progress);
            EXPECT_EQ (tally.wrong, 0);
            EXPECT_LT (tally.undecided, tally.decided / 500) << "the kernel gives up too often to be worth it";
        }
}

TEST (GlideRatioKernel, RatiosAtARoundingBoundaryAreLeftToTheRule)
{
    // Progress values whose exact ratio lies on, or within a hair of, the midpoint between two
    // floats: there the kernel's own error could round either way, so it must not decide, or
    // decide exactly as the rule does.
    const double a = -5.0, b = 7.0;
    std::vector<double> progress;
    for (float f = 0.6f; f < 1.4f; f = std::nextafter (f, 2.0f) + 0.001f)
    {
        const double midpoint = 0.5 * ((double) f + (double) std::nextafter (f, 2.0f));
        const double x = (12.0 * std::log2 (midpoint) - a) / (b - a);
        if (x > 0.0 && x < 1.0)
            for (double nudge : { -2e-15, 0.0, 2e-15 })
                progress.push_back (x + nudge);
    }
    ASSERT_GT (progress.size(), 1000u);

    const auto tally = compareWithTheRule (glideLinear, a, b, progress);
    EXPECT_EQ (tally.wrong, 0);
    EXPECT_GT (tally.undecided, (long) progress.size() * 9 / 10);
}

TEST (GlideRatioKernel, EveryCountGivesTheSameRatios)
{
    // Runs that end inside a vector of the kernel, and runs longer than one of its pieces.
    std::vector<double> progress;
    for (int i = 0; i < 200; ++i)
        progress.push_back (0.003 * i);

    for (int type : fastCurves)
    {
        std::vector<float> whole (progress.size());
        GlideRatioKernel::computeRatios (type, -3.0, 6.0, rateCorrection, progress.data(), whole.data(),
                                         (int) progress.size());

        for (int count : { 1, 2, 3, 5, 7, 63, 64, 65, 129 })
        {
            std::vector<float> part ((size_t) count + 1, -1.0f);
            GlideRatioKernel::computeRatios (type, -3.0, 6.0, rateCorrection, progress.data(), part.data(), count);
            for (int i = 0; i < count; ++i)
                EXPECT_TRUE (sameBits (part[(size_t) i], whole[(size_t) i]))
                    << "curve " << type << " count " << count << " at " << i;
            EXPECT_EQ (part[(size_t) count], -1.0f) << "wrote past the run";
        }
    }
}

TEST (GlideRatioKernel, HandlesOnlySmoothCurvesWithinItsRange)
{
    struct Case
    {
        int type;
        double a, b;
        bool handled;
    };
    const Case cases[] = {
        { glideLinear, 0, 7, true },
        { glidePellwyn, -256, 256, true },
        { glideSteppedChromatic, 0, 7, false },
        { glideSteppedScale, 0, 7, false },
        { glideSCurve, 0, 257, false },
        { glideExponential, -300, 0, false },
        { 9, 0, 7, false }, // other values glide linearly, through the rule
    };

    for (const auto& c : cases)
        EXPECT_EQ (GlideRatioKernel::handles (c.type, c.a, c.b), c.handled)
            << "curve " << c.type << " " << c.a << " to " << c.b;
}
