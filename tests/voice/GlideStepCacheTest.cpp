/*
 * Tests the glide step cache first as a table and then through a voice pool. As a table, `find`
 * returns one run per key, with keys compared down to their bits and scale notes compared by
 * content, and sets `isNew` when the run was just created. A cache with a set capacity returns
 * null once full, `clear` empties it and drops the `next` links that `findAndLink` makes, and
 * `Run::finish` offers step sums only when every step lies within the given bounds. Through the
 * pool, two identically built pools are compared block by block, one rendered with `renderAll` and
 * the other voice by voice with `renderNextBlock`. Their output bits, read positions and glide
 * progress must match under each frame width.
 */
#include "tests/support/FrameWidths.h"
#include "tests/support/SampleVoiceTestAccess.h"
#include "tests/support/VoiceTestSamples.h"
#include "engine/tuning/Scales.h"
#include "engine/voice/GlideStepCache.h"
#include "engine/voice/VoicePool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

//==============================================================================
// The table: a run per key compared bit for bit, a fixed capacity, a cheap clear.
namespace
{
// The reference key: each variant below changes one field from it.
GlideStepCache::Key baseKey()
{
    GlideStepCache::Key key;
    key.glideType = 0;
    key.wanted = 64;
    key.startPitch = -2.0;
    key.targetPitch = 5.0;
    key.progress = 0.25;
    key.increment = 1.0 / 48000.0;
    key.rateCorrection = 0.91875f;
    return key;
}

// ORing a payload into the quiet-NaN pattern gives NaNs that differ only in their low bits, so
// payloads 1 and 2 give two distinct bit patterns.
double nanWithPayload (uint64_t payload)
{
    const uint64_t bits = 0x7ff8000000000000ull | payload;
    double value;
    std::memcpy (&value, &bits, sizeof value);
    return value;
}
} // namespace

TEST (GlideStepCache, EveryInputOfARunKeepsItsOwnRunDownToTheBits)
{
    static const PitchClassList major { 0, 2, 4, 5, 7, 9, 11 };
    static const PitchClassList minor { 0, 2, 3, 5, 7, 8, 10 };

    struct Variant
    {
        const char* name;
        std::function<void (GlideStepCache::Key&)> change;
    };
    // Zeros of both signs and two NaNs are included because == treats the zeros as equal and never
    // matches a NaN. The table must keep -0.0 and 0.0 apart and find a NaN with the same payload
    // again. One-ulp changes to pitch, progress and rate correction must also give new runs.
    const Variant variants[] = {
        { "curve", [] (auto& k) { k.glideType = 5; } },
        { "frames wanted", [] (auto& k) { k.wanted = 37; } },
        { "start pitch", [] (auto& k) { k.startPitch = std::nextafter (-2.0, 0.0); } },
        { "target pitch", [] (auto& k) { k.targetPitch = 4.0; } },
        { "progress", [] (auto& k) { k.progress = std::nextafter (0.25, 1.0); } },
        { "increment", [] (auto& k) { k.increment = 1.0 / 44100.0; } },
        { "rate correction", [] (auto& k) { k.rateCorrection = std::nextafter (0.91875f, 1.0f); } },
        { "scale notes", [] (auto& k) { k.scaleNotes = &major; } },
        { "other scale notes", [] (auto& k) { k.scaleNotes = &minor; } },
        { "negative zero", [] (auto& k) { k.startPitch = -0.0; } },
        { "positive zero", [] (auto& k) { k.startPitch = 0.0; } },
        { "a NaN", [] (auto& k) { k.startPitch = nanWithPayload (1); } },
        { "another NaN", [] (auto& k) { k.startPitch = nanWithPayload (2); } },
    };

    GlideStepCache cache;
    std::vector<const GlideStepCache::Run*> runs;
    bool isNew = false;

    auto* first = cache.find (baseKey(), isNew);
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (isNew);
    runs.push_back (first);

    for (const auto& variant : variants)
    {
        SCOPED_TRACE (variant.name);
        auto key = baseKey();
        variant.change (key);

        auto* run = cache.find (key, isNew);
        ASSERT_NE (run, nullptr);
        EXPECT_TRUE (isNew) << "no run of another key stands for it";
        // A new run must differ from the base run and from the run of every earlier variant.
        for (auto* other : runs)
            EXPECT_NE (run, other);
        runs.push_back (run);

        // The copy points at a different list holding the same notes, so finding the same run
        // shows that scale notes are compared by content rather than by address.
        auto copy = key; // the same bits (a NaN with the same payload too), another list of the same notes
        PitchClassList sameNotes;
        if (key.scaleNotes != nullptr)
            sameNotes = *key.scaleNotes, copy.scaleNotes = &sameNotes;
        EXPECT_EQ (cache.find (copy, isNew), run);
        EXPECT_FALSE (isNew);
    }
}

TEST (GlideStepCache, RefusesRunsBeyondItsCapacityUntilCleared)
{
    // A capacity of four lets the fifth distinct key reach the limit.
    GlideStepCache cache (4);
    bool isNew = false;
    auto keyOf = [] (int i) {
        auto key = baseKey();
        // Progress values i/16 (0, 0.0625, 0.125, and so on) make each key distinct.
        key.progress = i / 16.0;
        return key;
    };

    for (int i = 0; i < 4; ++i)
        ASSERT_NE (cache.find (keyOf (i), isNew), nullptr);
    EXPECT_EQ (cache.find (keyOf (4), isNew), nullptr) << "full: the voice works its steps out alone";
    // A full table still returns runs it already holds, and does not mark them as new.
    EXPECT_NE (cache.find (keyOf (3), isNew), nullptr) << "runs already stored are still found";
    EXPECT_FALSE (isNew);

    cache.clear();
    ASSERT_NE (cache.find (keyOf (3), isNew), nullptr);
    EXPECT_TRUE (isNew) << "a cleared table holds nothing of the last block";
    // Clearing frees the capacity: keyOf(3) takes one slot again, and keyOf(4) now fits.
    EXPECT_NE (cache.find (keyOf (4), isNew), nullptr);
}

TEST (GlideStepCache, TheRunAfterAnotherIsLinkedForTheFramesItWasAskedFor)
{
    GlideStepCache cache;
    bool isNew = false;
    auto* first = cache.find (baseKey(), isNew);
    auto next = baseKey();
    next.progress = 0.5;

    auto* second = cache.findAndLink (first, next, isNew);
    ASSERT_NE (second, nullptr);
    EXPECT_TRUE (isNew);
    // The same key linked from the same run a second time returns the stored run rather than a new
    // one.
    EXPECT_EQ (cache.findAndLink (first, next, isNew), second);
    EXPECT_FALSE (isNew);

    // Changing only `wanted` makes a different key, so it gets its own run rather than the one
    // already linked.
    next.wanted = 20; // a block that ends sooner asks for another run
    auto* shorter = cache.findAndLink (first, next, isNew);
    EXPECT_TRUE (isNew);
    EXPECT_NE (shorter, second);

    cache.clear();
    first = cache.find (baseKey(), isNew);
    ASSERT_TRUE (isNew);
    // A run created after `clear` starts with no `next` link.
    EXPECT_EQ (first->next, nullptr) << "no link survives into the next block";
}

TEST (GlideStepCache, StepSumsAreOfferedOnlyForStepsWithinTheirBounds)
{
    GlideStepCache::Run run;
    run.count = 6;
    const float steps[] = { 1.0f, 1.25f, 0.75f, 1.5f, 1.0f, 0.875f };
    std::copy (std::begin (steps), std::end (steps), run.steps);

    // The bounds are inclusive: 0.75 and 1.5 are both steps here, and both are accepted.
    run.finish (0.75f, 1.5f);
    ASSERT_NE (run.stepSumsWithinBounds(), nullptr);
    // Entry n is the sum of the first n steps, so there are count + 1 entries. For example, entry
    // 3 is 1 + 1.25 + 0.75 = 3.0.
    const double expected[] = { 0.0, 1.0, 2.25, 3.0, 4.5, 5.5, 6.375 };
    for (int n = 0; n <= 6; ++n)
        EXPECT_EQ (run.stepSumsWithinBounds()[n], expected[n]) << n;

    // Calling `finish` again with a tighter lower bound re-checks the steps of the same run.
    run.finish (0.8f, 1.5f);
    EXPECT_EQ (run.stepSumsWithinBounds(), nullptr) << "0.75 lies below the bound";
    run.steps[2] = std::numeric_limits<float>::quiet_NaN();
    // A NaN step fails the bounds check, so no sums are offered.
    run.finish (0.75f, 1.5f);
    EXPECT_EQ (run.stepSumsWithinBounds(), nullptr);
}

//==============================================================================
// A pool whose voices share their glides' steps renders the very bits that the same voices give
// one by one without the cache (which SampleVoiceTest holds to the per-sample rules).
namespace
{
constexpr double outputRate = 48000.0;

struct PoolCase
{
    const char* name;
    int blockSize = 512;
    int blocks = 12;
    int outputChannels = 2;
    int glideType = glideLinear;
    float glideMs = 100.0f;
    float fadeIn = 0.005f;
    int oneShotEvery = 0; ///< every n-th voice plays a short one-shot instead of a loop
    std::function<void (SampleVoice&, int)> setUp = nullptr;      ///< each voice v after its start
    std::function<void (VoicePool&, int block)> before = nullptr; ///< before each block
};

/** The samples the voices play: looping noise at the output rate, at another rate, and short
    one-shot material (set apart by the voice's index). */
struct PoolSamples
{
    PoolSamples()
    {
        // A fixed seed makes the noise the same on every run of the test.
        juce::Random random (7);
        auto noise = [&] (int length, double rate, const char* name) {
            std::vector<std::vector<float>> data (2, std::vector<float> ((size_t) length));
            for (auto& channel : data)
                for (auto& value : channel)
                    value = random.nextFloat() * 2.0f - 1.0f;
            return makeTestSample (data, rate, name);
        };
        // 48000 frames last one second at the output rate, 30000 frames at 44100 Hz last about
        // 0.68 s, and 2500 frames last about 52 ms.
        entries.push_back (noise (48000, outputRate, "a"));
        entries.push_back (noise (30000, 44100.0, "b"));
        entries.push_back (noise (2500, outputRate, "short"));
    }

    std::vector<std::unique_ptr<SampleEntry>> entries;
};

int shiftOf (int voice)
{
    // Shifts range from -9 to 5, and voices whose indices differ by a multiple of 15 share a shift
    // and so can share glides.
    return voice % 15 - 9;
}

/** Every voice glides to its shift plus `by` at the block given. */
std::function<void (VoicePool&, int)> everyVoiceGlidesAt (int block, int by)
{
    // Only voices still active are sent gliding; each one's target is its own shift plus `by`.
    return [block, by] (VoicePool& pool, int b) {
        if (b == block)
            for (int v = 0; v < VoicePool::numVoices; ++v)
                if (pool.getVoice (v).isActive())
                    pool.getVoice (v).glideTo (shiftOf (v) + by);
    };
}

void startPool (VoicePool& pool, const PoolCase& test, const PoolSamples& samples)
{
    // The pool is configured before `prepare`, and every voice is then started in index order, so
    // both pools begin in the same state.
    pool.setFadeIn (test.fadeIn);
    pool.setGlideMs (test.glideMs);
    pool.setGlideType (test.glideType);
    pool.setScaleNotes (buildKeyNotes (0, 1));
    pool.prepare (outputRate, test.blockSize);

    for (int v = 0; v < VoicePool::numVoices; ++v)
    {
        const bool oneShot = test.oneShotEvery > 0 && v % test.oneShotEvery == 0;
        // Voice parity picks the sample at the output rate or the one at 44100 Hz, unless the
        // voice is due to play the short one-shot.
        auto* voice = pool.startVoice (samples.entries[oneShot ? 2 : (size_t) (v % 2)].get(), shiftOf (v), -1, true);
        ASSERT_NE (voice, nullptr);
        SampleVoiceTestAccess::looping (*voice) = ! oneShot;
        if (test.setUp)
            test.setUp (*voice, v);
    }
}

void expectSharedGlidesGiveTheSameBits (const std::vector<PoolCase>& cases)
{
    // Both pools play the same sample objects, built once for all cases.
    const PoolSamples samples;

    for (const auto& test : cases)
    {
        SCOPED_TRACE (std::string (test.name) + ", curve " + std::to_string (test.glideType));
        auto shared = std::make_unique<VoicePool>();
        auto alone = std::make_unique<VoicePool>();
        startPool (*shared, test, samples);
        startPool (*alone, test, samples);

        juce::AudioBuffer<float> sharedOut (test.outputChannels, test.blockSize);
        juce::AudioBuffer<float> aloneOut (test.outputChannels, test.blockSize);

        for (int block = 0; block < test.blocks; ++block)
        {
            if (test.before)
            {
                // Both pools receive the same events before the same block, so any difference must
                // come from rendering.
                test.before (*shared, block);
                test.before (*alone, block);
            }

            sharedOut.clear();
            aloneOut.clear();
            shared->renderAll (sharedOut);
            // The reference adds each active voice into the buffer in index order.
            for (int v = 0; v < VoicePool::numVoices; ++v)
                if (alone->getVoice (v).isActive())
                    alone->getVoice (v).renderNextBlock (aloneOut);

            for (int c = 0; c < test.outputChannels; ++c)
                ASSERT_EQ (std::memcmp (sharedOut.getReadPointer (c), aloneOut.getReadPointer (c),
                                        sizeof (float) * (size_t) test.blockSize),
                           0)
                    << "block " << block << " channel " << c;

            for (int v = 0; v < VoicePool::numVoices; ++v)
            {
                using Access = SampleVoiceTestAccess;
                const auto& a = shared->getVoice (v);
                const auto& b = alone->getVoice (v);
                ASSERT_EQ (a.isActive(), b.isActive()) << "block " << block << " voice " << v;
                // Comparing voice state bit by bit means a drift that has not yet reached the
                // output still fails the block where it starts.
                ASSERT_EQ (std::memcmp (&Access::readPosition (a), &Access::readPosition (b), sizeof (double)), 0)
                    << "block " << block << " voice " << v;
                ASSERT_EQ (std::memcmp (&Access::glideProgress (a), &Access::glideProgress (b), sizeof (double)), 0)
                    << "block " << block << " voice " << v;
            }
        }
    }
}
} // namespace

TEST (GlideStepCache, VoicesGlidingTogetherRenderTheBitsTheyGiveAlone)
{
    std::vector<PoolCase> cases;

    // Every case below is built once for each of the glide types 0 to 6.
    for (int type = 0; type <= 6; ++type)
    {
        PoolCase together { "every voice glides at once, same time and curve" };
        together.glideType = type;
        // All voices glide at block 1, so voices of the same shift can share their runs.
        together.before = everyVoiceGlidesAt (1, 5);
        cases.push_back (together);

        // Interrupted halfway: the new glides start from fractional pitches (which voices of the
        // same shift still share), in blocks that end inside the runs.
        PoolCase interrupted { "interrupted glides from fractional pitches, odd blocks" };
        interrupted.glideType = type;
        // A 30 ms glide at 48 kHz lasts 1440 frames, which is 14.4 blocks of 100. Starting at
        // block 1 and being interrupted at block 8 leaves 700 frames done, about 49% of the glide.
        interrupted.blockSize = 100;
        interrupted.blocks = 30;
        interrupted.glideMs = 30.0f;
        interrupted.before = [] (VoicePool& pool, int block) {
            everyVoiceGlidesAt (1, 7) (pool, block);
            everyVoiceGlidesAt (8, -3) (pool, block);
        };
        cases.push_back (interrupted);
    }

    // Curves, times, scale notes and output rates mixed in one pool: voices differing in any one
    // of them must not take each other's steps.
    PoolCase mixed { "curves, glide times and scale notes mixed in one pool" };
    mixed.setUp = [] (SampleVoice& voice, int v) {
        // Curve changes every 15 voices while shift repeats every 15, so voices of the same shift
        // differ in curve. Glide time and scale notes vary on other strides.
        voice.setGlideType ((v / 15) % 7);
        voice.setGlideTime (v % 4 == 0 ? 0.05f : 0.1f);
        if (v % 3 == 0)
            voice.setScaleNotes (buildKeyNotes (2, 0));
    };
    mixed.before = everyVoiceGlidesAt (1, 4);
    cases.push_back (mixed);

    PoolCase steppedScale { "Stepped (Scale) with a note set per voice" };
    steppedScale.glideType = glideSteppedScale;
    steppedScale.setUp = [] (SampleVoice& voice, int v) {
        // Each voice takes its own key from v % 12, with the second argument alternating by
        // parity.
        voice.setScaleNotes (v % 2 == 0 ? buildKeyNotes (v % 12, 1) : buildKeyNotes (v % 12, 0));
    };
    steppedScale.before = everyVoiceGlidesAt (1, 9);
    cases.push_back (steppedScale);

    // More distinct runs in a block than the table holds: the voices left over work alone.
    PoolCase overfull { "more distinct glides than the table holds" };
    // Glide times grow by 0.1 ms per voice (voice 0 takes 50 ms, voice 10 takes 51 ms), so no two
    // voices share a key.
    overfull.setUp = [] (SampleVoice& voice, int v) { voice.setGlideTime (0.05f + 0.0001f * (float) v); };
    overfull.before = everyVoiceGlidesAt (1, 3);
    overfull.blocks = 8;
    cases.push_back (overfull);

    // Glides that start during the fade-in (per-frame gains), one-shots that end inside a run,
    // and releases that end while gliding.
    PoolCase ramps { "glides during fade-ins and releases, one-shots ending mid-run" };
    ramps.fadeIn = 0.03f;
    ramps.blockSize = 256;
    ramps.blocks = 20;
    // A 200 ms glide lasts 9600 frames, longer than the 5120 frames of 20 blocks of 256, so glides
    // are still running when the test ends.
    ramps.glideMs = 200.0f;
    ramps.oneShotEvery = 5;
    ramps.before = [] (VoicePool& pool, int block) {
        everyVoiceGlidesAt (0, -4) (pool, block);
        if (block == 5)
            for (int v = 1; v < VoicePool::numVoices; v += 7)
                pool.getVoice (v).release();
    };
    cases.push_back (ramps);

    // A stereo sample into one output channel takes no four-frame path, and must share all the same.
    PoolCase mono { "into one output channel" };
    mono.outputChannels = 1;
    mono.glideType = glideSCurve;
    mono.before = everyVoiceGlidesAt (1, -6);
    cases.push_back (mono);

    // The whole comparison is repeated under each setting that `forEachFrameWidth` applies.
    forEachFrameWidth ([&] { expectSharedGlidesGiveTheSameBits (cases); });
}
