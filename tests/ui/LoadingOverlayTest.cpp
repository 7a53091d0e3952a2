/*
 * Tests the loading overlay on its own: showing it with and without a message, hiding it, stepping
 * its spinner by hand and by its timer, letting clicks pass through, and where it paints. Painting
 * is checked by rendering paint() into an image and scanning rows for bright pixels, using an
 * image taller than the overlay when the text may fall below it.
 */
#include "tests/support/EditorTestSupport.h"

#include "ui/LoadingOverlay.h"

using namespace editortest;

namespace
{
// Row limits are clamped to the image, so ranges outside it or empty ranges return false; the scan
// stops at the first pixel brighter than 0.5.
bool rowsHaveInk (const juce::Image& image, int top, int bottom)
{
    for (int y = juce::jmax (0, top); y < juce::jmin (bottom, image.getHeight()); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.5f)
                return true;
    return false;
}

// The image is as wide as the overlay but can be taller, so text drawn under the overlay's bottom
// edge still lands in it.
juce::Image paintOverlay (LoadingOverlay& overlay, int imageHeight)
{
    return paintInto (overlay.getWidth(), imageHeight, [&] (juce::Graphics& g) { overlay.paint (g); });
}
} // namespace

TEST (LoadingOverlay, MessageShowsUnderTheSpinnerUntilTheNextShow)
{
    LoadingOverlay overlay;
    overlay.setBounds (0, 0, 300, 200);
    EXPECT_FALSE (overlay.isVisible());

    overlay.showMessage ("Loading Drums...");
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_TRUE (overlay.isActive());
    EXPECT_EQ (overlay.getMessage(), "Loading Drums...");
    EXPECT_TRUE (rowsHaveInk (paintOverlay (overlay, 200), 150, 174)); // text from H/2 + 50

    // Showing again without a message clears the earlier message, so only the spinner is drawn.
    overlay.show();
    EXPECT_TRUE (overlay.getMessage().isEmpty());
    EXPECT_FALSE (rowsHaveInk (paintOverlay (overlay, 200), 150, 174));
    EXPECT_TRUE (rowsHaveInk (paintOverlay (overlay, 200), 69, 131)); // the hexagon around (150, 100)

    overlay.hide();
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (overlay.isActive());
    EXPECT_FALSE (rowsHaveInk (paintOverlay (overlay, 200), 0, 200));
    EXPECT_EQ (pixelAt (paintOverlay (overlay, 200), 5, 5), 0u); // no veil once hidden
}

TEST (LoadingOverlay, HidingAHiddenOverlayChangesNothing)
{
    // Shown with a message and turned a few steps, then hidden: a second hide keeps that state.
    LoadingOverlay overlay;
    overlay.setBounds (0, 0, 300, 200);
    overlay.showMessage ("Loading Drums...");
    // Five steps move the angle off zero, so the check below can tell whether a later hide resets
    // it.
    for (int step = 0; step < 5; ++step)
        overlay.advanceSpinner();
    overlay.hide();
    const float angleWhenHidden = overlay.getAngle();
    ASSERT_GT (angleWhenHidden, 0.0f);

    overlay.hide();
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (overlay.isActive());
    EXPECT_TRUE (overlay.getMessage().isEmpty());
    EXPECT_EQ (overlay.getAngle(), angleWhenHidden);
    EXPECT_FALSE (rowsHaveInk (paintOverlay (overlay, 200), 0, 200));

    // Its spinner stays where it stopped: no spinner tick (16 ms) comes due any more.
    ASSERT_TRUE (runMessageLoopPastDelay (50));
    EXPECT_EQ (overlay.getAngle(), angleWhenHidden);
}

TEST (LoadingOverlay, ClicksReachTheComponentBelow)
{
    juce::Component owner;
    owner.setBounds (0, 0, 200, 100);
    owner.setVisible (true);
    juce::TextButton below ("below");
    owner.addAndMakeVisible (below);
    below.setBounds (50, 30, 100, 40);
    LoadingOverlay overlay;
    owner.addAndMakeVisible (overlay);
    overlay.setBounds (owner.getLocalBounds());
    overlay.show();

    // A hit test at the button returns the button and elsewhere returns the owner, never the
    // overlay, so the overlay does not take clicks.
    EXPECT_EQ (owner.getComponentAt (100, 50), &below);
    EXPECT_EQ (owner.getComponentAt (10, 10), &owner);
}

TEST (LoadingOverlay, SpinnerStaysWithinOneTurnAndStartsAgainAtZero)
{
    LoadingOverlay overlay;
    overlay.setBounds (0, 0, 100, 100);
    overlay.show();

    float previous = overlay.getAngle();
    int wraps = 0;
    for (int i = 0; i < 10000; ++i)
    {
        overlay.advanceSpinner();
        const float angle = overlay.getAngle();
        ASSERT_GE (angle, 0.0f);
        ASSERT_LE (angle, LoadingOverlay::fullTurn);
        // A wrap shows up as an angle smaller than the one before it; 10000 steps at 120 per turn
        // give about 83 of them.
        wraps += angle < previous ? 1 : 0;
        previous = angle;
    }
    EXPECT_GE (wraps, 80); // 3 degrees a step: 120 steps a turn

    // The 16 ms timer turns it while the message loop runs.
    overlay.show();
    EXPECT_EQ (overlay.getAngle(), 0.0f);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return overlay.getAngle() > 0.0f; }));
}

TEST (LoadingOverlay, SmallOwnerCentresTheSpinnerAndPlacesTheTextBelowItsEdge)
{
    LoadingOverlay overlay;
    overlay.setBounds (0, 0, 100, 100);
    overlay.showMessage ("Loading...");

    const auto image = paintOverlay (overlay, 130);
    // Corners at 30 px from (50, 50): the first straight above the centre.
    EXPECT_GT (image.getPixelAt (50, 20).getBrightness(), 0.5f);
    // Row 79 is just inside the bottom corner at 50 + 30 = 80.
    EXPECT_GT (image.getPixelAt (50, 79).getBrightness(), 0.5f);
    EXPECT_LT (image.getPixelAt (50, 50).getBrightness(), 0.5f);
    // The gap between the spinner and the text is left empty.
    EXPECT_FALSE (rowsHaveInk (image, 82, 100));
    // The text starts at H/2 + 50 = 100, so a 130 px image is needed to see it.
    EXPECT_TRUE (rowsHaveInk (image, 100, 124)); // the text starts at y 100, outside the owner
}
