/*
 * Checks the theme look-and-feel in two ways: by asking it directly for fonts and texts, and by
 * painting its widgets into images and reading the pixels back. The helpers in the anonymous
 * namespace each reduce an image to one fact: the most opaque pixel in an area, a per-channel
 * tolerance match, a count of inked rows, or whether any near-white pixel exists. Many tests set a
 * root pitch class first, because the accent colour used for slider fills, ticks and highlights
 * follows that root. Tests that attach the look-and-feel to a component set it back to nullptr
 * before they return.
 */
#include "tests/support/EditorTestSupport.h"

#include "ui/theme/DRISKLookAndFeel.h"
#include "ui/theme/PitchClassColours.h"
#include "ui/theme/ThemeFonts.h"

using namespace editortest;

namespace
{
/** The most opaque pixel inside `area`. */
juce::Colour mostOpaquePixel (const juce::Image& image, juce::Rectangle<int> area)
{
    // Starting from fully transparent black means an area with nothing drawn, or one lying wholly
    // outside the image, yields 0x00000000. Because the comparison is strict, ties keep the first
    // pixel found in row order.
    juce::Colour best (0x00000000);
    // Clipping to the image bounds keeps every getPixelAt call inside the image when the requested
    // area overhangs an edge.
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                best = image.getPixelAt (x, y);
    return best;
}

/** True when every channel of `actual` lies within `tolerance` of `expected` (unpremultiplying
    a translucent pixel rounds). */
::testing::AssertionResult colourNear (juce::Colour actual, juce::uint32 expected, int tolerance = 3)
{
    const juce::Colour wanted (expected);
    // Each channel, alpha included, is compared on its own. With the default tolerance of 3, an
    // expected 0x4c017ae6 accepts an alpha of 0x4f but rejects 0x50.
    const bool near = std::abs (actual.getAlpha() - wanted.getAlpha()) <= tolerance
                      && std::abs (actual.getRed() - wanted.getRed()) <= tolerance
                      && std::abs (actual.getGreen() - wanted.getGreen()) <= tolerance
                      && std::abs (actual.getBlue() - wanted.getBlue()) <= tolerance;
    if (near)
        return ::testing::AssertionSuccess();
    // Both colours are printed in hex, so a failing EXPECT_TRUE shows the values and not just
    // "false".
    return ::testing::AssertionFailure() << "0x" << actual.toString() << " is not near 0x" << wanted.toString();
}

/** The number of rows of `image` that hold a pixel brighter than half. */
int inkedRows (const juce::Image& image)
{
    int rows = 0;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        // A row counts once however many pixels it has above half brightness. The inner loop stops
        // at the first one, so the result on a dark background is the height of the ink in rows.
        bool inked = false;
        for (int x = 0; x < image.getWidth() && ! inked; ++x)
            inked = image.getPixelAt (x, y).getBrightness() > 0.5f;
        rows += inked ? 1 : 0;
    }
    return rows;
}

/** True when some pixel is close to white in every channel: text, not a coloured fill. */
bool anyWhitishPixel (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            // Alpha must also exceed 0xc0, so faint antialiased white edges and translucent
            // overlays do not count.
            if (pixel.getAlpha() > 0xc0 && pixel.getRed() > 0xc0 && pixel.getGreen() > 0xc0 && pixel.getBlue() > 0xc0)
                return true;
        }
    return false;
}
} // namespace

TEST (DRISKLookAndFeel, AccentIsTheColourOfTheRootReducedIntoTheOctave)
{
    const struct
    {
        int root;
        juce::uint32 accent;
    } cases[] = {
        { 0, 0xffff496d },  { 4, 0xff017ae6 },  { 11, 0xff03a6d0 },  { 12, 0xffff496d },
        { 14, 0xffda8eff }, { -1, 0xff03a6d0 }, { -13, 0xff03a6d0 }, { -24, 0xffff496d },
    };

    // A newly made look-and-feel must already carry the accent of root 0 before any root is set.
    DRISKLookAndFeel lookAndFeel;
    EXPECT_EQ (lookAndFeel.accentColour().getARGB(), 0xffff496du);

    for (const auto& c : cases)
    {
        // The cases include roots of 12 and above and negative roots. 12 and -24 match 0, while -1
        // and -13 match 11, so the reduction always lands in 0..11, counting down from 0 for
        // negatives.
        lookAndFeel.setRootPitchClass (c.root);
        EXPECT_EQ (lookAndFeel.accentColour().getARGB(), c.accent) << "root " << c.root;
        // The free function must give the same colour as the look-and-feel for the unreduced root,
        // so both accept any integer.
        EXPECT_EQ (pitchClassColour (c.root).getARGB(), c.accent) << "root " << c.root;
        EXPECT_TRUE (juce::isPositiveAndBelow (lookAndFeel.getRootPitchClass(), 12));
    }
}

TEST (DRISKLookAndFeel, EveryLabelDrawsInTheThemeFontAtElevenPixels)
{
    DRISKLookAndFeel lookAndFeel;
    juce::Label label ({}, "H");
    // The label asks for 20 px, so an 11 px result can only come from the look-and-feel overriding
    // it.
    label.setFont (juce::Font (20.0f));
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setBounds (0, 0, 60, 30);
    label.setLookAndFeel (&lookAndFeel);

    const auto font = lookAndFeel.getLabelFont (label);
    EXPECT_FLOAT_EQ (font.getHeight(), 11.0f);
    // This compares pointers, so the font must hold the shared theme typeface instance itself and
    // not an equal copy.
    EXPECT_EQ (font.getTypefacePtr(), getThemeTypefaces().regular);

    // Drawn, a capital at 11 px is about 8 px tall; at the label's own 20 px it would be 14.
    const auto image = paintInto (
        60, 30, [&] (juce::Graphics& g) { label.paintEntireComponent (g, true); }, juce::Colours::black);
    // The 6 to 10 row window brackets the capital's height, with room for antialiased edge rows.
    // The label's own 20 px font would ink about 14 rows and fail the upper bound.
    EXPECT_GE (inkedRows (image), 6);
    EXPECT_LE (inkedRows (image), 10);

    label.setLookAndFeel (nullptr);
}

TEST (DRISKLookAndFeel, APopupThemeLetsLabelsKeepTheirFontsButNotComboBoxTexts)
{
    struct Case
    {
        bool keepFonts;
        bool inComboBox;
        float height;
    };
    // Only the case that keeps fonts and is outside a combo box keeps the label's 20 px. A combo
    // box's text is forced to 11 px even when labels keep their fonts.
    const Case cases[] = {
        { false, false, 11.0f },
        { false, true, 11.0f },
        { true, false, 20.0f },
        { true, true, 11.0f },
    };

    for (const auto& c : cases)
    {
        // A new look-and-feel for each case stops the keep-fonts setting of one case from carrying
        // into the next.
        DRISKLookAndFeel lookAndFeel;
        lookAndFeel.setLabelsKeepTheirFonts (c.keepFonts);
        juce::ComboBox box;
        juce::Label label ({}, "H");
        label.setFont (juce::Font (20.0f));
        // The label becomes the box's child only here, so the look-and-feel can tell combo box
        // text apart only through the label's parent.
        if (c.inComboBox)
            box.addAndMakeVisible (label);

        EXPECT_FLOAT_EQ (lookAndFeel.getLabelFont (label).getHeight(), c.height)
            << "keep " << c.keepFonts << ", in a combo box " << c.inComboBox;

        box.removeChildComponent (&label);
    }
}

TEST (DRISKLookAndFeel, TextButtonFontGrowsAboveTwentyFourPixels)
{
    const struct
    {
        int buttonHeight;
        float fontHeight;
    } cases[] = { { 10, 10.0f }, { 24, 10.0f }, { 25, 13.0f }, { 40, 13.0f } };

    DRISKLookAndFeel lookAndFeel;
    juce::TextButton button ("Play");

    for (const auto& c : cases)
    {
        // The button is sized to the same height that is passed in, so the font is the same
        // whichever of the two heights the look-and-feel reads.
        button.setSize (80, c.buttonHeight);
        EXPECT_FLOAT_EQ (lookAndFeel.getTextButtonFont (button, c.buttonHeight).getHeight(), c.fontHeight)
            << c.buttonHeight << " px";
    }
}

TEST (DRISKLookAndFeel, LinearSliderTexts)
{
    const struct
    {
        double minimum, maximum, value;
        const char* suffix;
        const char* text;
    } cases[] = {
        { 0.0, 1.0, 0.5, "", "50%" },
        { 0.0, 1.0, 0.125, "", "12%" }, // a half goes to the even neighbour
        { 0.0, 1.0, 0.375, "", "38%" },
        { -1.0, 1.0, 0.0, "", "50%" }, // a share of the range, not of the value
        { 0.0, 2000.0, 1000.0, " ms", "1000.000 ms" },
        { 0.0, 20.0, 12.5, " st", "12.5 st" }, // any other suffix: the slider's own text
    };

    for (const auto& c : cases)
    {
        juce::Slider slider (juce::Slider::LinearBar, juce::Slider::NoTextBox);
        slider.setRange (c.minimum, c.maximum);
        slider.setTextValueSuffix (c.suffix);
        // One decimal place is set in every case. The " ms" text therefore shows that its three
        // decimals come from the look-and-feel, while the " st" text shows the slider's own single
        // decimal.
        slider.setNumDecimalPlacesToDisplay (1);
        slider.setValue (c.value, juce::dontSendNotification);
        EXPECT_EQ (DRISKLookAndFeel::linearSliderText (slider), juce::String (c.text)) << c.text;
    }
}

TEST (DRISKLookAndFeel, LinearSliderFillsItsShareInTheAccent)
{
    DRISKLookAndFeel lookAndFeel;
    lookAndFeel.setRootPitchClass (4);
    juce::Slider slider (juce::Slider::LinearBar, juce::Slider::NoTextBox);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.25, juce::dontSendNotification);

    const auto image = paintInto (200, 20, [&] (juce::Graphics& g) {
        // A slider position of 50 is passed directly and matches 0.25 of the 200 px width. So x =
        // 2 lies in the accent fill, while x = 60 and the bottom-right corner lie on the bare
        // track.
        lookAndFeel.drawLinearSlider (g, 0, 0, 200, 20, 50.0f, 0.0f, 200.0f, juce::Slider::LinearBar, slider);
    });

    EXPECT_EQ (pixelAt (image, 2, 2), 0xff017ae6u);
    EXPECT_EQ (pixelAt (image, 60, 2), 0xff1a1a24u);
    EXPECT_EQ (pixelAt (image, 197, 17), 0xff1a1a24u);
}

TEST (DRISKLookAndFeel, BarSliderFillShowsThroughItsTextBoxUnderOneText)
{
    const struct
    {
        juce::Slider::TextEntryBoxPosition textBox;
        bool barDrawsItsOwnText;
    } cases[] = {
        { juce::Slider::TextBoxLeft, false }, // the box over the bar shows the value
        { juce::Slider::NoTextBox, true },
    };

    DRISKLookAndFeel lookAndFeel;
    lookAndFeel.setRootPitchClass (4);

    for (const auto& c : cases)
    {
        juce::Slider slider (juce::Slider::LinearBar, c.textBox);
        slider.setLookAndFeel (&lookAndFeel);
        slider.setRange (0.0, 100.0);
        slider.setValue (50.0, juce::dontSendNotification);
        // With an empty value text, any whitish pixel in the snapshot can only be text that the
        // bar draws itself.
        slider.textFromValueFunction = [] (double) { return juce::String(); }; // an empty box
        // updateText pushes the new text function into the text box. Without it, the box would
        // keep the text made before the function was replaced.
        slider.updateText();
        slider.setBounds (0, 0, 200, 20);

        const auto image = snapshot (slider);
        slider.setLookAndFeel (nullptr);

        SCOPED_TRACE (c.barDrawsItsOwnText ? "without text box" : "with text box");
        // Pixel (10, 10) lies under the left text box when there is one. Finding the accent there
        // in both cases shows that the box over a bar slider is see-through.
        EXPECT_EQ (pixelAt (image, 10, 10), 0xff017ae6u);
        EXPECT_EQ (anyWhitishPixel (image), c.barDrawsItsOwnText);
    }
}

TEST (DRISKLookAndFeel, TextBoxBesideASliderKeepsItsPanel)
{
    DRISKLookAndFeel lookAndFeel;
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
    slider.setLookAndFeel (&lookAndFeel);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 60, 20);
    slider.textFromValueFunction = [] (double) { return juce::String(); };
    slider.updateText();
    slider.setBounds (0, 0, 200, 20);

    const auto image = snapshot (slider);
    slider.setLookAndFeel (nullptr);

    // The 60 px box on the right spans x = 140..200. Panel colour at x = 170 shows that a box
    // beside a non-bar slider stays opaque.
    EXPECT_EQ (pixelAt (image, 170, 10), 0xff1a1a24u);
}

TEST (DRISKLookAndFeel, TickBoxMarksWithTheAccentOrDimmedWhenDisabled)
{
    const struct
    {
        bool ticked, enabled;
        juce::uint32 centre, outline;
    } cases[] = {
        { true, true, 0xff877df9, 0xffffffff }, // root A
        { true, false, 0x80ffffff, 0x80ffffff },
        { false, true, 0x00000000, 0xffffffff },
        { false, false, 0x00000000, 0x80ffffff },
    };

    DRISKLookAndFeel lookAndFeel;
    // Root 9 sets the accent expected for a ticked, enabled box.
    lookAndFeel.setRootPitchClass (9);
    juce::ToggleButton owner;

    for (const auto& c : cases)
    {
        const auto image = paintInto (40, 40, [&] (juce::Graphics& g) {
            lookAndFeel.drawTickBox (g, owner, 4.0f, 4.0f, 32.0f, 32.0f, c.ticked, c.enabled, false, false);
        });

        SCOPED_TRACE (juce::String ("ticked ") + (c.ticked ? "yes" : "no") + ", enabled " + (c.enabled ? "yes" : "no"));
        // The 6 by 6 probe sits at the centre (20, 20) of the 4..36 box. Its most opaque pixel is
        // the mark. An unticked box leaves it fully transparent, and a disabled box draws it in
        // half-alpha white.
        EXPECT_TRUE (colourNear (mostOpaquePixel (image, { 17, 17, 6, 6 }), c.centre));
        EXPECT_TRUE (colourNear (image.getPixelAt (4, 20), c.outline)); // the left edge of the 2 px frame
    }
}

TEST (DRISKLookAndFeel, PopupItemHighlightsOnlyWhenActive)
{
    DRISKLookAndFeel lookAndFeel;
    lookAndFeel.setRootPitchClass (4);

    const auto drawItem = [&] (bool active, bool highlighted) {
        return paintInto (200, 24, [&] (juce::Graphics& g) {
            // Four capital I's give vertical strokes that reach near-full coverage, so alpha
            // comparisons within the text area are meaningful.
            lookAndFeel.drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, active, highlighted, false, false, "IIII", {},
                                           nullptr, nullptr);
        });
    };

    const auto activeHighlighted = drawItem (true, true);
    const auto inactiveHighlighted = drawItem (false, true);
    const auto activePlain = drawItem (true, false);

    // An active, highlighted item fills its background with the accent at alpha 0x4c.
    EXPECT_TRUE (colourNear (activeHighlighted.getPixelAt (1, 1), 0x4c017ae6));
    // An inactive item draws no highlight at all, even when highlighted.
    EXPECT_EQ (pixelAt (inactiveHighlighted, 1, 1), 0u);

    // Small text never covers a whole pixel: the inactive text is white at 0x4c of what the
    // active white text gives on the same pixels.
    const juce::Rectangle<int> textArea { 16, 0, 40, 24 };
    const auto plain = mostOpaquePixel (activePlain, textArea);
    const auto dimmed = mostOpaquePixel (inactiveHighlighted, textArea);
    // The expected alpha uses integer arithmetic on the plain text's alpha. For example, 0xff
    // gives 0x4c, and 0x80 gives 128 * 76 / 255 = 38, which is 0x26.
    EXPECT_TRUE (
        colourNear (dimmed, juce::Colours::white.withAlpha ((juce::uint8) (plain.getAlpha() * 0x4c / 0xff)).getARGB()));
}

TEST (DRISKLookAndFeel, PopupItemTickAndSeparator)
{
    DRISKLookAndFeel lookAndFeel;
    lookAndFeel.setRootPitchClass (2);

    const auto ticked = paintInto (200, 24, [&] (juce::Graphics& g) {
        lookAndFeel.drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, true, false, true, false, "Chord", {}, nullptr,
                                       nullptr);
    });
    // The tick's alpha is forced to 0xff before comparing, so only its hue must match root 2's
    // accent, within a wider tolerance of 6 for antialiasing.
    EXPECT_TRUE (colourNear (mostOpaquePixel (ticked, { 6, 6, 12, 12 }).withAlpha ((juce::uint8) 0xff), 0xffda8eff, 6));

    const auto separator = paintInto (200, 9, [&] (juce::Graphics& g) {
        lookAndFeel.drawPopupMenuItem (g, { 0, 0, 200, 9 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
    });
    // In a 9 px item, the separator is a faint white line on row 4. The empty row 3 shows that it
    // is one pixel high, and the empty x = 2 shows that it stops short of the left edge.
    EXPECT_TRUE (colourNear (separator.getPixelAt (100, 4), 0x1affffff, 12));
    EXPECT_EQ (pixelAt (separator, 100, 3), 0u);
    EXPECT_EQ (pixelAt (separator, 2, 4), 0u);
}
