/*
 * Checks the scale badge against what the engine publishes: the scale and chord texts, the colour
 * and figure of its scale shape, where that shape sits, and the sync text. Each fixture case
 * publishes a scale and chord through the test processor and then calls update() itself, so the
 * badge is read right after a publication rather than on a timer. The editor test instead relies
 * on the editor's own timer tick. Snapshots of the badge are searched with two pixel helpers, and
 * the shape is also drawn on its own.
 */
#include "tests/support/EditorTestSupport.h"
#include "engine/processor/ParameterIds.h"
#include "ui/DRISKAudioProcessorEditor.h"
#include "ui/scalebadge/ScaleBadge.h"
#include "ui/scalebadge/ScaleShape.h"
#include "ui/theme/ThemeFonts.h"

#include <gtest/gtest.h>

namespace
{
class ScaleBadgeTest : public ::testing::Test
{
protected:
    // The width 892 is also the space the centring test divides: the shape's expected x is worked
    // out from it.
    void SetUp() override { badge.setBounds (0, 0, 892, 48); }

    // Publishing and rendering alone change nothing that is shown; the badge reads the new values
    // only in update(), so every case goes through both. An empty name means the companion sends
    // no chord name.
    void publishAndUpdate (int root, int scaleType, int chordRoot, uint16_t mask, const std::string& name = {})
    {
        engine.publishAndRender (root, scaleType, chordRoot, mask, name);
        badge.update();
    }

    // Sync is a normalised parameter, so on and off are 1.0 and 0.0; setValueNotifyingHost also
    // tells the parameter's listeners, which is how the badge learns of the switch.
    void setSync (bool on)
    {
        engine.processor.parameters.getParameter (ParameterIds::syncToVantrel)
            ->setValueNotifyingHost (on ? 1.0f : 0.0f);
    }

    editortest::EditorTestProcessor engine;
    ScaleBadge badge { engine.processor };
};

// Bit n stands for pitch class n, so { 0, 3, 7, 10 } gives 1 + 8 + 128 + 1024 = 1161; a bit above
// 15 is lost in the cast to 16 bits.
uint16_t maskOf (std::initializer_list<int> pitchClasses)
{
    uint16_t mask = 0;
    for (const auto pitchClass : pitchClasses)
        mask = (uint16_t) (mask | (1u << pitchClass));
    return mask;
}

/** Whether some pixel of `area` is clearly green / brighter than half-transparent white on black. */
bool anyGreenPixel (const juce::Image& image, juce::Rectangle<int> area)
{
    // Grey and white pixels have equal red and green, so only a tinted pixel can pass the margin
    // of 40.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (const auto c = image.getPixelAt (x, y); c.getGreen() > c.getRed() + 40)
                return true;
    return false;
}

// Only red is read, which is enough for the grey and white text this measures; an empty area gives
// 0.
int brightestGrey (const juce::Image& image, juce::Rectangle<int> area)
{
    int brightest = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            brightest = juce::jmax (brightest, (int) image.getPixelAt (x, y).getRed());
    return brightest;
}
} // namespace

TEST_F (ScaleBadgeTest, ShowsTheScaleAndTheChordOfTheCompanion)
{
    struct Case
    {
        int root;
        int scaleType;
        int chordRoot;
        uint16_t mask;
        std::string name;
        const char* scaleText;
        const char* chordText;
    };

    // The mask holds absolute pitch classes and the chord is named from chordRoot: { 0, 3, 7, 10 }
    // is C E♭ G B♭, read from C as m7 and from E♭ as 6. The chord root is spelled flat where the
    // scale root is sharp (D# against E♭). A companion name replaces the mask's chord and is shown
    // without what comes before '_' or after '-', with '#' as ♯. In the out-of-range rows 14 wraps
    // to D, 20 to A♭ and -1 to B, type 9 falls to whole tone and -3 to acoustic.
    const Case cases[] = {
        { 2, 1, 2, maskOf ({ 0, 2, 6, 9 }), "", "D diatonic", "D 7" },
        { 0, 1, 0, maskOf ({ 0, 3, 7, 10 }), "", "C diatonic", "C m7" },
        { 3, 3, 3, maskOf ({ 0, 3, 7, 10 }), "", "D# harmonic minor", "E♭ 6" },
        { 9, 0, 9, maskOf ({ 1, 6, 7, 9 }), "", "A acoustic", "A 13" },
        { 0, 1, 0, maskOf ({ 0, 4, 7 }), "", "C diatonic", "" },                // a triad: not in the dictionary
        { 1, 1, 0, 0, "", "C# diatonic", "C#maj" },                             // no chord: the root's major
        { 2, 1, 2, maskOf ({ 0, 4, 7 }), "_13#9-110", "D diatonic", "D 13♯9" }, // the companion's name wins
        { 1, 2, 1, 0, "cs_m7-13", "C# harmonic major", "D♭ m7" },
        // Out-of-range values, brought into range as they arrive: roots modulo 12, the type
        // clamped into the table, as the engines play them; a mask of no pitch class is none.
        { 14, 9, 20, 0, "7", "D whole tone", "A♭ 7" },
        { -1, -3, 0, 0xf000, "", "B acoustic", "Bmaj" },
    };

    for (const auto& c : cases)
    {
        publishAndUpdate (c.root, c.scaleType, c.chordRoot, c.mask, c.name);
        // The streamed text names the failing case, since the loop gives no other trace.
        EXPECT_EQ (badge.getScaleText(), juce::String::fromUTF8 (c.scaleText)) << c.scaleText;
        EXPECT_EQ (badge.getChordText(), juce::String::fromUTF8 (c.chordText)) << c.scaleText << " / " << c.chordText;
    }
}

// Types 4, 5 and 6 take a grey that depends on the root; every other type takes the root's colour.
// Some roots share a grey, such as type 4 at 0 and 3, or type 6 at 1 and -1. The type 9 row is
// clamped to 6 and, with root 4, gets the same grey as type 6 at root 0.
TEST_F (ScaleBadgeTest, ShapeTakesTheRootColourOrTheGreyOfASymmetricScale)
{
    struct Case
    {
        int scaleType;
        int root;
        juce::uint32 colour;
        int shownType = -1; ///< when the type is out of range: the one it is clamped to
    };

    const Case cases[] = {
        { 4, 0, 0xffc8c8c8 },  { 4, 1, 0xffa7a7a7 },    { 4, 2, 0xff858585 },  { 4, 3, 0xffc8c8c8 },
        { 5, 0, 0xffa7a7a7 },  { 5, 3, 0xffc8c8c8 },    { 5, -1, 0xffc8c8c8 }, { 6, 0, 0xffc8c8c8 },
        { 6, 1, 0xff969696 },  { 6, -1, 0xff969696 },   { 1, 4, 0xff017ae6 },  { 0, 14, 0xffda8eff },
        { 3, -1, 0xff03a6d0 }, { 9, 4, 0xffc8c8c8, 6 },
    };

    for (const auto& c : cases)
    {
        // Chord root and mask are zero: only the scale matters to the shape.
        publishAndUpdate (c.root, c.scaleType, 0, 0);
        EXPECT_EQ (badge.getShape().getScaleType(), c.shownType >= 0 ? c.shownType : c.scaleType);
        EXPECT_EQ (badge.getShape().getColour().getARGB(), c.colour) << "type " << c.scaleType << " root " << c.root;
    }
}

TEST_F (ScaleBadgeTest, ShapeSitsCentredBeforeTheTexts)
{
    publishAndUpdate (0, 1, 0, maskOf ({ 0, 3, 7, 10 }));
    const auto narrow = badge.getShape().getBounds();
    // 48 - 36 = 12 leaves 6 above and below, so the 36-pixel figure is centred in the badge's
    // height.
    EXPECT_EQ (narrow.getY(), 6);
    EXPECT_EQ (narrow.getWidth(), 36);
    EXPECT_EQ (narrow.getHeight(), 36);

    // A longer text widens the block of figure and texts, which stays centred: the figure moves left.
    publishAndUpdate (0, 3, 0, 0, "_7 alt.-91 and a rather long tail");
    const auto wide = badge.getShape().getBounds();
    const int textWidth = (int) makeThemeFont (9.0f).getStringWidthFloat (badge.getChordText());
    EXPECT_LT (wide.getX(), narrow.getX());
    // The chord text sets the block's width: its width in the 9-point theme font plus 48. That
    // block is centred in 892, so the figure starts at half of what is left.
    EXPECT_EQ (wide.getX(), (892 - (textWidth + 48)) / 2);
}

TEST_F (ScaleBadgeTest, SyncTextFollowsTheSwitchNotTheCompanion)
{
    // The right-hand strip of the badge, where the sync text is drawn.
    const juce::Rectangle<int> syncArea (700, 0, 180, 48);

    publishAndUpdate (0, 1, 0, 0);
    EXPECT_TRUE (badge.isSynced());
    EXPECT_TRUE (anyGreenPixel (editortest::snapshot (badge), syncArea));

    setSync (false);
    // With sync off the badge keeps the scale it had: root 4 is published, but the text stays C.
    publishAndUpdate (4, 1, 4, 0); // the companion keeps publishing
    EXPECT_FALSE (badge.isSynced());
    EXPECT_EQ (badge.getScaleText(), "C diatonic");
    const auto image = editortest::snapshot (badge);
    EXPECT_FALSE (anyGreenPixel (image, syncArea));
    const int brightest = brightestGrey (image, syncArea);
    EXPECT_GT (brightest, 0x40); // "Not connected" is drawn ...
    EXPECT_LE (brightest, 0x82); // ... at half-transparent white
}

TEST_F (ScaleBadgeTest, SwitchingSyncShowsWithoutAScaleChange)
{
    publishAndUpdate (0, 1, 0, 0);
    ASSERT_TRUE (badge.isSynced());

    setSync (false);
    // No publication follows the switch: the badge must pick the parameter change up from the
    // message loop, which runMessageLoopUntil spins until the condition holds.
    EXPECT_TRUE (editortest::runMessageLoopUntil ([this] { return ! badge.isSynced(); }));
    setSync (true);
    EXPECT_TRUE (editortest::runMessageLoopUntil ([this] { return badge.isSynced(); }));
}

// Every step publishes root 0 and the diatonic type, so the scale text must never change while the
// chord text follows one field at a time. The last step, with no mask and no name, falls back to
// the root's major.
TEST_F (ScaleBadgeTest, EditorBadgeFollowsEachSingleFieldChangeWithinOneTick)
{
    // Each publication changes one field of the chord; the editor's next tick must show it.
    struct Step
    {
        const char* change;
        int chordRoot;
        uint16_t mask;
        const char* name;
        const char* chordText;
    };
    const uint16_t minorSeventh = maskOf ({ 0, 3, 7, 10 });
    const Step steps[] = {
        { "mask", 0, minorSeventh, "", "C m7" },
        { "chord root", 3, minorSeventh, "", "E\u266d 6" },
        { "name set", 3, minorSeventh, "maj7", "E\u266d maj7" },
        { "name changed", 3, minorSeventh, "7#9", "E\u266d 7\u266f9" },
        { "chord root under a name", 5, minorSeventh, "7#9", "F 7\u266f9" },
        { "chord root back", 3, minorSeventh, "7#9", "E\u266d 7\u266f9" },
        { "name cleared", 3, minorSeventh, "", "E\u266d 6" },
        { "mask cleared", 3, 0, "", "Cmaj" },
    };

    auto editor = editortest::openEditor (engine.processor);
    auto* shell = dynamic_cast<DRISKAudioProcessorEditor*> (editor.get());
    ASSERT_NE (shell, nullptr);
    // The badge the editor owns; it is read after each tick and never updated here.
    const auto& shown = *shell->getScaleBadge();

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.change);
        engine.publishAndRender (0, 1, step.chordRoot, step.mask, step.name);
        // One timer tick must be enough to show the change.
        shell->runTimerTick();
        EXPECT_EQ (shown.getChordText(), juce::String (juce::CharPointer_UTF8 (step.chordText)));
        EXPECT_EQ (shown.getScaleText(), "C diatonic");
    }
}

// Each figure is drawn in red into 36 by 36 pixels; one point must be fully red and another fully
// transparent. Type 7 draws nothing, so its filled point is -1, -1 and only the empty check runs.
TEST (ScaleShape, DrawsTheFigureOfEachScaleType)
{
    struct Case
    {
        int scaleType;
        juce::Point<int> filled;
        juce::Point<int> empty;
    };

    const Case cases[] = {
        { 0, { 18, 18 }, { 18, 2 } },  // horizontal bar
        { 1, { 18, 2 }, { 2, 2 } },    // hexagon on a corner
        { 2, { 34, 2 }, { 2, 2 } },    // band rising to the right
        { 3, { 2, 2 }, { 34, 2 } },    // its mirror image
        { 4, { 18, 1 }, { 3, 3 } },    // twelve corners
        { 5, { 3, 18 }, { 33, 18 } },  // triangle pointing left
        { 6, { 18, 34 }, { 2, 18 } },  // vertical bar
        { 7, { -1, -1 }, { 18, 18 } }, // nothing
    };

    for (const auto& c : cases)
    {
        ScaleShape shape;
        shape.setBounds (0, 0, 36, 36);
        shape.setScale (c.scaleType, juce::Colour (0xffff0000));
        const auto image = editortest::snapshot (shape);
        if (c.filled.x >= 0)
        {
            EXPECT_EQ (editortest::pixelAt (image, c.filled.x, c.filled.y), 0xffff0000u) << "type " << c.scaleType;
        }
        EXPECT_EQ (image.getPixelAt (c.empty.x, c.empty.y).getAlpha(), 0) << "type " << c.scaleType;
    }
}
