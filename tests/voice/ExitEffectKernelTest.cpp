/*
 * Checks the exit effect kernel's doppler factors, filter cutoffs and filter coefficients against
 * the float maths library. Each kernel output is either NaN, meaning undecided and left for the
 * caller to compute with the library, or must equal the library result bit for bit. The tests also
 * bound how often the kernel gives up, check that runs of odd lengths stop at their last value,
 * check which exits `handles` accepts, and check that `findUndecided` reports NaN indices in
 * order.
 */
#include "engine/voice/ExitEffectKernel.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
bool sameBits (float x, float y)
{
    return std::memcmp (&x, &y, sizeof x) == 0;
}

/** Every 997th float in [0, 1], and 1 itself: about a million exit progress values. */
std::vector<float> exitProgressValues()
{
    std::vector<float> values;
    // Stepping raw bit patterns spreads the samples evenly over the float representation rather
    // than over the value range, so tiny progress values near zero are tested as densely as values
    // near one. Patterns below that of 1.0f are exactly the non-negative floats below one.
    for (uint32_t bits = 0; bits < 0x3f800000u; bits += 997)
    {
        float e;
        std::memcpy (&e, &bits, sizeof e);
        values.push_back (e);
    }
    // The loop stops before the pattern of 1.0f, so the end of the exit is added by hand.
    values.push_back (1.0f);
    return values;
}

// Each test that loops over this array holds the form chosen for this processor and the baseline
// form to the same rule.
const VectorInstructions bothForms[] = { VectorInstructions::best, VectorInstructions::baseline };
} // namespace

// The per-sample rule takes these factors from the maths library's float functions; the kernel
// must give the same bits wherever it decides, and decide almost everywhere.
TEST (ExitEffectKernel, DecidedFactorsEqualTheLibraryAndAlmostAllAreDecided)
{
    const auto progress = exitProgressValues();
    const int count = (int) progress.size();
    std::vector<float> doppler (progress.size()), cutoffs (progress.size()), coefficients (progress.size());
    const float twoPi = juce::MathConstants<float>::twoPi;

    for (auto instructions : bothForms)
        for (float rate : { 48000.0f, 44100.0f, 8000.0f, 192000.0f })
        {
            SCOPED_TRACE ("rate " + std::to_string (rate)
                          + (instructions == VectorInstructions::best ? ", best" : ", baseline"));
            ExitEffectKernel::computeDopplerFactors (progress.data(), doppler.data(), count, instructions);
            ExitEffectKernel::computeFilterSweep (progress.data(), rate, cutoffs.data(), coefficients.data(), count,
                                                  instructions);

            long undecided = 0, wrong = 0;
            for (size_t i = 0; i < progress.size(); ++i)
            {
                const float e = progress[i];
                // The rule sweeps from 20000 at e = 0 down to 20000 * 0.01 = 200 at e = 1. The
                // coefficient below is built from this float cutoff, so an error in the cutoff
                // also shows up in the coefficient.
                const float cutoff = 20000.0f * std::pow (0.01f, e);

                // Each of the three outputs for a progress value is judged on its own: NaN counts
                // as undecided, and any other value must match the library's bits.
                for (auto [value, expected] :
                     { std::pair { doppler[i], std::pow (0.25f, e) }, std::pair { cutoffs[i], cutoff },
                       std::pair { coefficients[i], std::exp (-twoPi * cutoff / rate) } })
                {
                    if (std::isnan (value))
                        ++undecided;
                    else if (! sameBits (value, expected))
                        ++wrong;
                }
            }

            EXPECT_EQ (wrong, 0);
            // There are three outputs per value but the bound is 30% of the value count. With
            // about 1.07 million values, that allows roughly 320 thousand undecided outputs out of
            // about 3.2 million, so about a tenth.
            EXPECT_LT (undecided, count * 3 / 10) << "the kernel gives up too often to be worth it";
        }
}

TEST (ExitEffectKernel, FactorsAtARoundingBoundaryAreLeftToTheLibrary)
{
    // Exit progress values whose exact doppler factor 0.25^e = 2^(-2e) lies within a hair of the
    // midpoint between two floats: the kernel must leave them undecided or match the library.
    std::vector<float> progress;
    // The float factors f cover 0.26 to 0.99 with about 0.0005 skipped between them, which gives
    // roughly 1460 boundaries. For e in [0, 1], 0.25^e lies in [0.25, 1].
    for (float f = 0.26f; f < 0.99f; f = std::nextafter (f, 1.0f) + 0.0005f)
    {
        const double midpoint = 0.5 * ((double) f + (double) std::nextafter (f, 1.0f));
        // Solves 2^(-2e) = midpoint for e. Rounding e to float lands near the boundary rather than
        // on it, so its two neighbours are tested as well.
        const float e = (float) (-0.5 * std::log2 (midpoint));
        for (float near : { std::nextafter (e, 0.0f), e, std::nextafter (e, 1.0f) })
            progress.push_back (near);
    }

    std::vector<float> factors (progress.size());
    for (auto instructions : bothForms)
    {
        ExitEffectKernel::computeDopplerFactors (progress.data(), factors.data(), (int) progress.size(), instructions);
        long undecided = 0;
        for (size_t i = 0; i < progress.size(); ++i)
        {
            if (std::isnan (factors[i]))
                ++undecided;
            else
                EXPECT_TRUE (sameBits (factors[i], std::pow (0.25f, progress[i])))
                    << "at exit progress " << progress[i];
        }
        // For each form, at least one of these near-midpoint inputs must come back as NaN.
        EXPECT_GT (undecided, 0);
    }
}

TEST (ExitEffectKernel, PartialRunsWriteOnlyTheirOwnValues)
{
    std::vector<float> progress;
    for (int i = 1; i <= 70; ++i)
        progress.push_back (0.0137f * (float) i);

    // Counts 1, 3 and 5 are shorter than a group of eight, and 67 leaves three values after 64.
    for (int count : { 1, 3, 5, 64, 67 })
    {
        // One extra slot holds -1 as a sentinel. Progress values 0.0137 to 0.959 stay inside (0,
        // 1), so a written output is not expected to equal -1.
        std::vector<float> doppler ((size_t) count + 1, -1.0f), cutoffs ((size_t) count + 1, -1.0f),
            coefficients ((size_t) count + 1, -1.0f);
        ExitEffectKernel::computeDopplerFactors (progress.data(), doppler.data(), count);
        ExitEffectKernel::computeFilterSweep (progress.data(), 48000.0f, cutoffs.data(), coefficients.data(), count);

        for (const auto* values : { &doppler, &cutoffs, &coefficients })
        {
            EXPECT_EQ (values->back(), -1.0f) << "wrote past a run of " << count;
            // Only checks that the last value of the run was written; a NaN written there also
            // passes.
            EXPECT_NE ((*values)[(size_t) count - 1], -1.0f) << "left the last of " << count;
        }
    }
}

TEST (ExitEffectKernel, HandlesOnlyExitsThatMoveForwardAtUsualRates)
{
    struct Case
    {
        float step, progress;
        double rate;
        bool handled;
    };
    // A step of 1/24000 per sample at 48000 Hz finishes the exit in 24000 samples, which is half a
    // second.
    const Case cases[] = {
        { 1.0f / 24000.0f, 0.0f, 48000.0, true },
        { 1.0f / 24000.0f, 0.5f, 8000.0, true },
        { 0.0f, 0.0f, 48000.0, false },     // never moves
        { -1.0e-4f, 0.5f, 48000.0, false }, // moves backwards
        { std::numeric_limits<float>::infinity(), 0.0f, 48000.0, false },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f, 48000.0, false },
        { 1.0f / 24000.0f, -0.5f, 48000.0, false },
        { 1.0f / 24000.0f, 0.0f, 4000.0, false }, // below the checked range
    };

    for (const auto& c : cases)
        EXPECT_EQ (ExitEffectKernel::handles (c.step, c.progress, c.rate), c.handled)
            << "step " << c.step << " progress " << c.progress << " rate " << c.rate;
}

// The voice finds the values it must take from the library by this scan, eight at a time where it
// can: a NaN in any lane of a group, in the tail after the last whole group, or none at all.
TEST (ExitEffectKernel, FindUndecidedListsEveryNaNInOrder)
{
    struct Case
    {
        const char* name;
        int count;
        std::vector<int> nans;
    };
    // With 13 values, the one whole group covers indices 0 to 7 and the tail covers 8 to 12, so 9
    // and 12 lie only in the tail. With 16 values, the NaNs sit on the edges of both groups.
    const Case cases[] = {
        { "none", 21, {} },
        { "first and last of a group", 16, { 0, 7, 8, 15 } },
        { "neighbours inside groups", 24, { 3, 4, 13 } },
        { "in the tail only", 13, { 9, 12 } },
        { "in a run shorter than a group", 5, { 4 } },
        { "every value", 10, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The extra value past the run is a NaN that must not be reported. `found` has an extra
        // slot, set to -1, so an index written beyond the run's own count is also caught.
        std::vector<float> values ((size_t) c.count + 1, 0.5f);
        for (int i : c.nans)
            values[(size_t) i] = std::numeric_limits<float>::quiet_NaN();
        values.back() = std::numeric_limits<float>::quiet_NaN(); // past the end: never reported

        std::vector<int> found ((size_t) c.count + 1, -1);
        // Trimming to the returned count makes the comparison cover exactly the indices written.
        // Because every expected list is ascending, this also checks the order.
        found.resize ((size_t) ExitEffectKernel::findUndecided (values.data(), c.count, found.data()));

        EXPECT_EQ (found, c.nans);
    }
}
