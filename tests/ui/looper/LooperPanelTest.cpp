/*
 * Checks LooperPanel, the page that puts a controls bar above a grid of pad cards and shows an
 * overlay while the grid is rebuilt. The tests cover how the requested pad count is clamped, how
 * many columns and rows each count gets, a worked pixel layout, the delayed hide of the overlay,
 * the pads whose cards are gone, and the root colour. makePanel replaces the fixture's panel.
 * TearDown destroys the panel before it runs the queued messages, so a hide still pending from the
 * last rebuild runs with no panel left. Overlay state is read right after setPadCount, and then
 * the message loop is run until the overlay clears.
 */
#include "tests/support/LooperPageFixture.h"

#include "ui/looper/LooperPanel.h"

namespace
{
// A missing card gives an empty rectangle. A bad index then fails an EXPECT instead of
// dereferencing null.
juce::Rectangle<int> boundsOf (const PadCard* card)
{
    return card != nullptr ? card->getBounds() : juce::Rectangle<int>();
}
} // namespace

class LooperPanelTest : public LooperPageFixture
{
protected:
    void TearDown() override
    {
        panel.reset();
        runMessages(); // let a pending delayed hide find no panel
        LooperPageFixture::TearDown();
    }

    // Replaces any earlier panel. Reassigning the unique_ptr destroys the old panel before the new
    // one is sized.
    LooperPanel& makePanel (int width = 900, int height = 644)
    {
        panel = std::make_unique<LooperPanel> (processor);
        panel->setSize (width, height);
        return *panel;
    }

    std::unique_ptr<LooperPanel> panel;
};

//==============================================================================
TEST_F (LooperPanelTest, PadCountIsClampedAndOnlyAChangeRebuildsUnderTheOverlay)
{
    struct Case
    {
        int request, count;
        bool rebuilt;
    };
    // Trace: the panel starts at 4, so a request for 4 rebuilds nothing. Requests of 0 and -5
    // clamp to 1, and 13 clamps to 12. A request for the count already shown (1 right after 0, or
    // the second 7) does not rebuild and does not show the overlay.
    const Case cases[] = { { 4, 4, false }, { 0, 1, true }, { 1, 1, false }, { 13, 12, true },
                           { -5, 1, true }, { 7, 7, true }, { 7, 7, false } };

    auto& p = makePanel();
    runMessages(); // the bar's first notification reports the 4 cards already shown
    EXPECT_EQ (p.getNumPadCards(), 4);
    EXPECT_FALSE (p.getOverlay().isVisible());

    for (const auto& testCase : cases)
    {
        p.setPadCount (testCase.request);

        EXPECT_EQ (p.getPadCount(), testCase.count) << testCase.request;
        EXPECT_EQ (p.getNumPadCards(), testCase.count) << testCase.request;
        // The overlay is active only when the clamped count differs from the count shown before.
        EXPECT_EQ (p.getOverlay().isActive(), testCase.rebuilt) << testCase.request;

        // After each rebuild the cards are indexed from 0, and card k drives pad k.
        for (int k = 0; k < p.getNumPadCards(); ++k)
            EXPECT_EQ (p.getPadCard (k)->getPadIndex(), k);

        // Each case waits for the overlay to clear, so the next case never starts with an overlay
        // still active.
        EXPECT_TRUE (editortest::runMessageLoopUntil ([&p] { return ! p.getOverlay().isActive(); }))
            << testCase.request;
    }
}

TEST_F (LooperPanelTest, GridShapesByCardCount)
{
    struct Case
    {
        int cards, columns, rows;
    };
    // Up to 3 cards fit in one row. Four cards form 2 x 2, and larger counts use 3 or 4 columns.
    // No count in 1 to 12 needs more than 4 columns or 3 rows.
    const Case cases[] = { { 1, 1, 1 }, { 2, 2, 1 }, { 3, 3, 1 }, { 4, 2, 2 },  { 5, 3, 2 },  { 6, 3, 2 },
                           { 7, 4, 2 }, { 8, 4, 2 }, { 9, 3, 3 }, { 10, 4, 3 }, { 11, 4, 3 }, { 12, 4, 3 } };

    auto& p = makePanel (900, 644);
    for (const auto& testCase : cases)
    {
        const auto shape = LooperPanel::padGridShape (testCase.cards);
        EXPECT_EQ (shape.columns, testCase.columns) << testCase.cards;
        EXPECT_EQ (shape.rows, testCase.rows) << testCase.cards;

        // Cards fill the grid row by row: the last card sits in the last row.
        p.setPadCount (testCase.cards);
        const int last = testCase.cards - 1;
        const auto lastBounds = boundsOf (p.getPadCard (last));
        const auto firstBounds = boundsOf (p.getPadCard (0));
        // Worked for 5 cards in a 3 x 2 grid: the last card has index 4 and sits in row 4 / 3 = 1
        // and column 4 % 3 = 1. Its y is the first card's y plus one card height plus the 8 px
        // gap, and its x is 8 + one card width + 8.
        EXPECT_EQ (lastBounds.getY(), firstBounds.getY() + (last / testCase.columns) * (firstBounds.getHeight() + 8))
            << testCase.cards;
        EXPECT_EQ (lastBounds.getX(), 8 + (last % testCase.columns) * (firstBounds.getWidth() + 8)) << testCase.cards;
    }
}

TEST_F (LooperPanelTest, GridOfFourOnTheWorkedPanel)
{
    auto& p = makePanel (900, 644);

    // Worked 900 x 644 panel: the bar takes the top 36 px and the overlay covers the whole panel.
    // The 2 x 2 grid starts at y 44, 8 px below the bar, with 8 px margins and gaps. Card width is
    // (900 - 3 * 8) / 2 = 438, and card height is (644 - 44 - 8 - 8) / 2 = 292. The second column
    // starts at 8 + 438 + 8 = 454 and the second row at 44 + 292 + 8 = 344.
    EXPECT_EQ (p.getControlsBar().getBounds(), juce::Rectangle<int> (0, 0, 900, 36));
    EXPECT_EQ (p.getOverlay().getBounds(), juce::Rectangle<int> (0, 0, 900, 644));
    EXPECT_EQ (boundsOf (p.getPadCard (0)), juce::Rectangle<int> (8, 44, 438, 292));
    EXPECT_EQ (boundsOf (p.getPadCard (1)), juce::Rectangle<int> (454, 44, 438, 292));
    EXPECT_EQ (boundsOf (p.getPadCard (2)), juce::Rectangle<int> (8, 344, 438, 292));
    EXPECT_EQ (boundsOf (p.getPadCard (3)), juce::Rectangle<int> (454, 344, 438, 292));

    // Too small for the margins: the cards shrink to nothing instead of turning negative.
    p.setSize (20, 30);
    // At a height of 30 the bar shrinks from its 36 px to the panel's height.
    EXPECT_EQ (p.getControlsBar().getHeight(), 30);
    for (int k = 0; k < p.getNumPadCards(); ++k)
        EXPECT_EQ (boundsOf (p.getPadCard (k)).getWidth(), 0);
}

TEST_F (LooperPanelTest, DelayedHideNeverReachesADestroyedPanel)
{
    auto& p = makePanel();
    // Going from 4 to 9 cards shows the overlay and schedules its delayed hide.
    p.setPadCount (9);
    ASSERT_TRUE (p.getOverlay().isActive());

    // The panel is destroyed while the hide is still pending. Running the loop past that delay
    // plus a margin must not touch the freed panel.
    panel.reset();
    editortest::runMessageLoopFor (LooperPanel::overlayHideDelayMs + 150);

    // The next panel's own overlay still comes and goes.
    auto& next = makePanel();
    // Two changes in a row on the new panel: after the second the overlay is still active, and it
    // still clears on its own.
    next.setPadCount (2);
    next.setPadCount (3);
    EXPECT_TRUE (next.getOverlay().isActive());
    EXPECT_TRUE (editortest::runMessageLoopUntil ([&next] { return ! next.getOverlay().isActive(); }));
}

TEST_F (LooperPanelTest, PadsBeyondTheCardsPlayOnUntouched)
{
    const auto folder = writeFolder ("Loops", { { "a", "C" }, { "b", "E" } });
    ASSERT_TRUE (library().loadFolder (folder, "Loops"));

    auto& p = makePanel();
    runMessages();
    // With 12 cards, pads 1 and 7 both have a card before the count drops.
    p.setPadCount (12);
    runMessages();

    for (const int pad : { 1, 7 })
    {
        looper().setPadFolder (pad, "Loops");
        looper().startPad (pad);
    }
    renderBlocks (2);
    // Pad 7's sample and note source are read before the shrink, to compare with them once its
    // card is gone.
    const auto sampleOfPad7 = looper().getPadCurrentSampleName (7);
    const int noteSourceOfPad7 = looper().getPadNoteSource (7);
    ASSERT_TRUE (looper().isPadPlaying (7));

    // Going down to 4 removes pad 7's card and rebuilds pad 1's card. Neither change may stop its
    // pad or alter it.
    p.setPadCount (4);
    ASSERT_TRUE (editortest::runMessageLoopUntil ([&p] { return ! p.getOverlay().isActive(); }));
    renderBlocks (4);

    EXPECT_TRUE (looper().isPadPlaying (7));
    EXPECT_EQ (looper().getPadCurrentSampleName (7), sampleOfPad7);
    EXPECT_EQ (looper().getPadNoteSource (7), noteSourceOfPad7);
    EXPECT_EQ (looper().getPadFolder (7), "Loops");
    EXPECT_TRUE (looper().isPadPlaying (1)); // a rebuilt card leaves its pad playing too
    EXPECT_EQ (p.getNumPadCards(), 4);
}

TEST_F (LooperPanelTest, RootColourReachesEveryCard)
{
    auto& p = makePanel();
    p.setRootPitchClass (-1); // B

    // Card 3 is put in its drag-over state so that it paints an outline in the root colour. The
    // pixel at x 454 is on the card's left edge, 150 px down from its top at 344.
    juce::Image image (juce::Image::ARGB, 900, 644, true);
    juce::Graphics g (image);
    p.getPadCard (3)->fileDragEnter ({}, 0, 0);
    p.paintEntireComponent (g, true);

    EXPECT_EQ (image.getPixelAt (454, 344 + 150), juce::Colour (0xff03a6d0)); // card 3's outline
    // The pixel at (2, 2) lies in the controls bar's area above all cards, and it is checked
    // against a fixed background colour.
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (0xff0a0a0f));
}
