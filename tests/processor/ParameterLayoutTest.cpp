/*
 * Pins down the parameter layout as the host sees it: count, order, identifier, name, kind, range,
 * default, label and item texts. A table of expected rows in five groups is expanded with emitter
 * and pad indices into the full host order. The first test then walks that expansion and the host
 * list in step. The other tests check the host indices where each family starts and ends, the text
 * of the MIDI note items, and the skewed whole-millisecond range of exit_duration.
 */
#include "engine/processor/DRISKAudioProcessor.h"
#include "engine/processor/ParameterLayout.h"

#include <gtest/gtest.h>

namespace
{
// Which JUCE parameter class a row must be; the layout test checks it with dynamic_cast.
enum class Kind
{
    floating,
    integer,
    boolean,
    choice
};

/** One row of the expected table; "<n>" in the identifier and "<n+1>" in the name stand for the
    index of an emitter or a pad. */
struct ExpectedParameter
{
    const char* identifier;
    Kind kind;
    float minimum, maximum, defaultValue;
    const char* name;
    // An empty list on a choice row means the MIDI note items from makeMidiNoteItems. interval and
    // skew are checked only on floating rows, where 0 and 1 mean a continuous, unskewed range.
    juce::StringArray items = {};
    float interval = 0.0f;
    float skew = 1.0f;
    const char* label = "";
};

// Item texts in index order. A choice's plain value is an index into these, so glide_type's
// default 5 is "S-Curve".
const juce::StringArray emitterModes { "Random", "Alphanumeric" };
const juce::StringArray rhythms { "1/8", "1/4", "1/2", "1" };
const juce::StringArray glideCurves { "Linear",          "Exponential", "Logarithmic", "Stepped (Chromatic)",
                                      "Stepped (Scale)", "S-Curve",     "Pellwyn" };

// Host indices 0 to 7.
const std::vector<ExpectedParameter> globalHead {
    { "masterVolume", Kind::floating, 0, 1, 0.8f, "Master Volume" },
    { "globalTranspose", Kind::integer, -8, 8, 0, "Global Transpose" },
    { "syncToVantrel", Kind::boolean, 0, 1, 1, "Sync to Vantrel" },
    { "gracefulStop", Kind::boolean, 0, 1, 1, "Allow Playing Audio to Finish" },
    { "emitter_rhythmKnob", Kind::floating, 0, 1, 0, "Emitter Rhythm" },
    { "emitter_humanize", Kind::floating, 0, 100, 0, "Emitter Global Humanize" },
    { "emitter_maxParticles", Kind::integer, 1, 64, 8, "Max Particles (Legacy)" },
    { "emitter_mode", Kind::choice, 0, 1, 0, "Emitter Mode (Legacy)", emitterModes },
};

// Seven rows per emitter. Eight emitters fill indices 8 to 63, and emitter n starts at 8 + 7n. The
// MIDI note choice spans 0 to 128 with default 0, the "Off" item.
const std::vector<ExpectedParameter> perEmitter {
    { "emitter_<n>_volume", Kind::floating, 0, 1, 0.7f, "Emitter <n+1> Volume" },
    { "emitter_<n>_humanize", Kind::floating, 0, 100, 0, "Emitter <n+1> Humanize" },
    { "emitter_<n>_maxParticles", Kind::integer, 1, 64, 8, "Emitter <n+1> Max Particles" },
    { "emitter_<n>_mode", Kind::choice, 0, 1, 1, "Emitter <n+1> Mode", emitterModes },
    { "emitter_<n>_rhythm", Kind::choice, 0, 3, 0, "Emitter <n+1> Rhythm", rhythms },
    { "emitter_<n>_glide", Kind::floating, 0, 5000, 1000, "Emitter <n+1> Glide" },
    { "emitter_<n>_midiNote", Kind::choice, 0, 128, 0, "Emitter <n+1> MIDI Note" },
};

// Host indices 64 and 65.
const std::vector<ExpectedParameter> looperHead {
    { "looper_masterVolume", Kind::floating, 0, 1, 0.8f, "Looper Volume" },
    { "looper_glide", Kind::floating, 0, 2000, 50, "Looper Glide" },
};

// Four rows per pad. Twelve pads fill indices 66 to 113, and pad n starts at 66 + 4n.
const std::vector<ExpectedParameter> perPad {
    { "looper_pad<n>_volume", Kind::floating, 0, 1, 0.7f, "Pad <n+1> Volume" },
    { "looper_pad<n>_repeatMode", Kind::choice, 0, 1, 0, "Pad <n+1> Repeat", { "One", "All" } },
    { "looper_pad<n>_noteSource", Kind::choice, 0, 1, 1, "Pad <n+1> Note Source", { "Scale", "Chord" } },
    { "looper_pad<n>_portamento", Kind::floating, 0, 2000, 100, "Pad <n+1> Portamento" },
};

// Host indices 114 to 122. Only exit_duration and fade_in set interval, skew and label, snapping
// to whole milliseconds.
const std::vector<ExpectedParameter> globalTail {
    { "seq_volume", Kind::floating, 0, 1, 0.8f, "Sequencer Volume" },
    { "seq_portamento", Kind::floating, 0, 2000, 50, "Sequencer Portamento" },
    { "seq_midiOutput", Kind::boolean, 0, 1, 0, "MIDI Output" },
    { "exit_stutter", Kind::boolean, 0, 1, 0, "Exit: Stutter Decay" },
    { "exit_filter", Kind::boolean, 0, 1, 0, "Exit: Filter Sweep" },
    { "exit_doppler", Kind::boolean, 0, 1, 0, "Exit: Doppler Drop" },
    { "exit_duration", Kind::floating, 50, 2000, 500, "Exit Duration", {}, 1.0f, 0.5f, "ms" },
    { "fade_in", Kind::floating, 0, 200, 5, "Sample Fade-In", {}, 1.0f, 1.0f, "ms" },
    { "glide_type", Kind::choice, 0, 6, 5, "Glide Curve Type", glideCurves },
};

// A table row paired with its concrete identifier and name after placeholder substitution.
struct ExpandedParameter
{
    ExpectedParameter row;
    juce::String identifier, name;
};

/** The host's whole parameter list as the product defines it, emitters and pads expanded in order. */
std::vector<ExpandedParameter> expectedHostOrder()
{
    std::vector<ExpandedParameter> all;
    // Groups without placeholders pass -1. replace then finds nothing to substitute, and the row's
    // text comes through unchanged.
    auto addRows = [&all] (const std::vector<ExpectedParameter>& rows, int index) {
        for (const auto& row : rows)
            all.push_back ({ row, juce::String (row.identifier).replace ("<n>", juce::String (index)),
                             juce::String (row.name).replace ("<n+1>", juce::String (index + 1)) });
    };

    addRows (globalHead, -1);
    // Emitters, then pads, each in index order, matching the host's order.
    for (int n = 0; n < 8; ++n)
        addRows (perEmitter, n);
    addRows (looperHead, -1);
    for (int n = 0; n < 12; ++n)
        addRows (perPad, n);
    addRows (globalTail, -1);
    return all;
}

class ParameterLayoutTest : public ::testing::Test
{
protected:
    DRISKAudioProcessor processor;
    const juce::Array<juce::AudioProcessorParameter*>& hostParameters = processor.getParameters();
};
} // namespace

TEST_F (ParameterLayoutTest, HostSeesEveryParameterInOrderWithItsKindRangeDefaultAndName)
{
    const auto expected = expectedHostOrder();
    // 8 + 7 × 8 + 2 + 4 × 12 + 9 = 123. Asserting the expansion's size first separates a wrong
    // table from a wrong processor.
    ASSERT_EQ (expected.size(), 123u);
    ASSERT_EQ (hostParameters.size(), 123);

    for (int index = 0; index < hostParameters.size(); ++index)
    {
        const auto& [row, identifier, name] = expected[(size_t) index];
        auto* parameter = hostParameters[index];
        SCOPED_TRACE ("host index " + std::to_string (index) + " " + identifier.toStdString());

        auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), identifier);
        // getName with a limit of 100 characters is longer than any expected name, so none is cut
        // short.
        EXPECT_EQ (parameter->getName (100), name);
        EXPECT_EQ (withId->getVersionHint(), 1);
        EXPECT_EQ (parameter->getLabel(), juce::String (row.label));
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
        // The value tree state's lookup by identifier must return the very object held at this
        // host index.
        EXPECT_EQ (processor.parameters.getParameter (identifier), parameter);

        const auto& range = withId->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.minimum);
        EXPECT_FLOAT_EQ (range.end, row.maximum);
        // Both the declared default and the current value are mapped back to plain units; a fresh
        // processor must still sit on its default.
        EXPECT_FLOAT_EQ (withId->convertFrom0to1 (parameter->getDefaultValue()), row.defaultValue);
        EXPECT_FLOAT_EQ (withId->convertFrom0to1 (parameter->getValue()), row.defaultValue);

        switch (row.kind)
        {
            case Kind::floating:
                ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (parameter), nullptr);
                EXPECT_FLOAT_EQ (range.interval, row.interval);
                EXPECT_FLOAT_EQ (range.skew, row.skew);
                EXPECT_FALSE (range.symmetricSkew);
                break;
            case Kind::integer:
                EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (parameter), nullptr);
                break;
            case Kind::boolean:
                EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (parameter), nullptr);
                break;
            case Kind::choice:
            {
                auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter);
                ASSERT_NE (choice, nullptr);
                // Rows with no items are the MIDI note choices.
                EXPECT_EQ (choice->choices, row.items.isEmpty() ? makeMidiNoteItems() : row.items);
                break;
            }
        }
    }
}

TEST_F (ParameterLayoutTest, HostIndicesOfFamilyBoundaries)
{
    // First and last host index of each group, following the counts in the table comments above.
    const std::pair<int, const char*> cases[] = {
        { 0, "masterVolume" },
        { 8, "emitter_0_volume" },
        { 14, "emitter_0_midiNote" },
        { 63, "emitter_7_midiNote" },
        { 64, "looper_masterVolume" },
        { 66, "looper_pad0_volume" },
        { 69, "looper_pad0_portamento" },
        { 113, "looper_pad11_portamento" },
        { 114, "seq_volume" },
        { 122, "glide_type" },
    };

    for (const auto& [index, identifier] : cases)
    {
        auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*> (hostParameters[index]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->paramID, identifier) << "host index " << index;
    }
}

TEST_F (ParameterLayoutTest, MidiNoteItemsNameEveryNoteWithItsOctave)
{
    auto* lastEmitterNote =
        dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("emitter_7_midiNote"));
    ASSERT_NE (lastEmitterNote, nullptr);
    EXPECT_EQ (lastEmitterNote->getName (100), "Emitter 8 MIDI Note");

    const auto& items = lastEmitterNote->choices;
    // "Off" plus all 128 MIDI notes.
    ASSERT_EQ (items.size(), 129);

    // Item i names note i - 1, with octave note / 12 - 2. Note 60 is C3, and 70 is 70 % 12 = 10,
    // A#, in octave 70 / 12 - 2 = 3, which gives "A#3".
    const std::pair<int, const char*> cases[] = {
        { 0, "Off" },      { 1, "0 (C-2)" },  { 2, "1 (C#-2)" },  { 12, "11 (B-2)" },  { 13, "12 (C-1)" },
        { 25, "24 (C0)" }, { 61, "60 (C3)" }, { 71, "70 (A#3)" }, { 128, "127 (G8)" },
    };
    for (const auto& [index, text] : cases)
        EXPECT_EQ (items[index], text) << "item " << index;
}

TEST_F (ParameterLayoutTest, ExitDurationIsSkewedTowardsShortTimesInWholeMilliseconds)
{
    auto* exitDuration = dynamic_cast<juce::AudioParameterFloat*> (processor.parameters.getParameter ("exit_duration"));
    ASSERT_NE (exitDuration, nullptr);

    const auto& range = exitDuration->range;
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (0.0f), 50.0f);
    // With skew 0.5, JUCE maps p to 50 + 1950 × p², so 0.5 gives 50 + 487.5 = 537.5. The interval
    // of 1 then snaps that to a whole millisecond, hence the 0.5 tolerance. Half the knob covers
    // only the first quarter of the span.
    EXPECT_NEAR (range.convertFrom0to1 (0.5f), 537.5f, 0.5f);
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (1.0f), 2000.0f);

    // The host may send any normalised value; the plain value always lands on a whole millisecond.
    for (auto* id : { "exit_duration", "fade_in" })
    {
        auto* parameter = processor.parameters.getParameter (id);
        for (float normalised : { 0.0f, 0.123f, 0.4567f, 0.5f, 0.891f, 1.0f })
        {
            // The host passes normalised values. The plain value read back must already be
            // snapped, for the odd values in the list as well as the ends.
            parameter->setValueNotifyingHost (normalised);
            const float plain = processor.parameters.getRawParameterValue (id)->load();
            EXPECT_FLOAT_EQ (plain, std::round (plain)) << id << " at " << normalised;
        }
    }
}
