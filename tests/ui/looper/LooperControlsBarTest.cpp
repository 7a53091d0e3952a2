/*
 * Checks the looper's controls bar against the processor that LooperPageFixture provides: its
 * fixed layout, the play-all button, the two sliders bound to looper parameters, the glide text
 * and the pad-count box. The bar changes its shown state only when timerCallback is called, and
 * here that happens by hand. The engine acts on commands only inside renderBlocks. So each test
 * sets the order of presses, blocks and ticks itself, and some tests leave out the blocks on
 * purpose. This shows that the bar follows the user's action before the engine has taken it.
 */
#include "tests/support/LooperPageFixture.h"

#include "engine/processor/ParameterIds.h"
#include "ui/looper/LooperControlsBar.h"
#include "ui/looper/LooperPanel.h"

class LooperControlsBarTest : public LooperPageFixture
{
protected:
    // The panel is destroyed first. Queued messages then run with no panel left, and only after
    // that does the base fixture tear down.
    void TearDown() override
    {
        panel.reset();
        runMessages();
        LooperPageFixture::TearDown();
    }

    // Only the play-all test builds a whole panel. The other tests make a bare bar on the stack.
    std::unique_ptr<LooperPanel> panel;
};

//==============================================================================
TEST_F (LooperControlsBarTest, WorkedLayoutAndANarrowBar)
{
    LooperControlsBar bar (processor);
    bar.setSize (900, 36);

    // Worked layout for a 900 x 36 bar. A 4 px inset gives y 4 and height 36 - 2 * 4 = 28. The
    // controls run left to right from x 4: 4 + 55 = 59 leaves a gap to 64, 64 + 28 = 92 to 94, 94
    // + 68 = 162 to 171, 171 + 136 = 307 to 314, and 314 + 35 = 349 to 351.
    EXPECT_EQ (bar.getPlayAllButton().getBounds(), juce::Rectangle<int> (4, 4, 55, 28));
    EXPECT_EQ (bar.getVolumeLabel().getBounds(), juce::Rectangle<int> (64, 4, 28, 28));
    EXPECT_EQ (bar.getVolumeSlider().getBounds(), juce::Rectangle<int> (94, 4, 68, 28));
    EXPECT_EQ (bar.getGlideSlider().getBounds(), juce::Rectangle<int> (171, 4, 136, 28));
    EXPECT_EQ (bar.getPadsLabel().getBounds(), juce::Rectangle<int> (314, 4, 35, 28));
    EXPECT_EQ (bar.getPadCountBox().getBounds(), juce::Rectangle<int> (351, 4, 61, 28));

    // At 7 px the room left after the 4 px insets on both sides is 7 - 8 = -1. Every child must
    // then get width 0, never a negative width.
    bar.setSize (7, 36);
    for (auto* child : bar.getChildren())
        EXPECT_EQ (child->getWidth(), 0);
}

TEST_F (LooperControlsBarTest, PlayAllFollowsAnyOfTheTwelvePadsAndStopsThemAll)
{
    // A folder with one sample is enough for a pad to play.
    const auto folder = writeFolder ("Loops", { { "a", "C" } });
    ASSERT_TRUE (library().loadFolder (folder, "Loops"));

    panel = std::make_unique<LooperPanel> (processor);
    panel->setSize (900, 644);
    auto& bar = panel->getControlsBar();
    // The panel shows only 4 cards, yet pad 7 is started below. The bar must follow every pad of
    // the engine, not only the pads that have a card.
    ASSERT_EQ (panel->getNumPadCards(), 4);

    looper().setPadFolder (7, "Loops");
    looper().startPad (7);
    renderBlocks();

    // The bar updates its button text only in timerCallback. It is called directly here instead of
    // waiting for the timer.
    bar.timerCallback();
    EXPECT_EQ (bar.getPlayAllButton().getButtonText(), juce::String::fromUTF8 ("\xe2\x96\xa0 All"));

    // Pressing while a pad plays stops all pads. One block must run before the engine reports that
    // pad 7 has stopped.
    editortest::press (bar.getPlayAllButton());
    renderBlocks();
    EXPECT_FALSE (looper().isPadPlaying (7));

    bar.timerCallback();
    EXPECT_EQ (bar.getPlayAllButton().getButtonText(), juce::String::fromUTF8 ("\xe2\x96\xb6 All"));

    // Stopped: a click starts every pad that can play.
    bar.toggleAllPads();
    renderBlocks();
    EXPECT_TRUE (looper().isPadPlaying (7));
    // Only pad 7 has a folder, so only pad 7 can start. Every other pad must stay silent.
    for (int pad = 0; pad < LooperEngine::numPads; ++pad)
        if (pad != 7)
        {
            EXPECT_FALSE (looper().isPadPlaying (pad)) << pad;
        }
}

TEST_F (LooperControlsBarTest, PlayAllShowsAtOnceWhileNoBlockRuns)
{
    const auto folder = writeFolder ("Loops", { { "a", "C" } });
    ASSERT_TRUE (library().loadFolder (folder, "Loops"));
    looper().setPadFolder (7, "Loops");

    LooperControlsBar bar (processor);
    const auto playAll = juce::String::fromUTF8 ("\xe2\x96\xb6 All");
    const auto stopAll = juce::String::fromUTF8 ("\xe2\x96\xa0 All");

    // No block runs between the press and the tick. The text must therefore follow the press
    // itself and not wait for the engine to act on it.
    editortest::press (bar.getPlayAllButton());
    bar.timerCallback();
    EXPECT_EQ (bar.getPlayAllButton().getButtonText(), stopAll);

    // A second press before any block undoes the first, so the text goes back to the play-all
    // form.
    editortest::press (bar.getPlayAllButton());
    bar.timerCallback();
    EXPECT_EQ (bar.getPlayAllButton().getButtonText(), playAll);

    // The third press is followed by blocks. The pad really plays, the fixture's output buffer
    // carries signal, and the text still shows the stop-all form.
    editortest::press (bar.getPlayAllButton());
    renderBlocks();
    bar.timerCallback();
    EXPECT_TRUE (looper().isPadPlaying (7));
    EXPECT_GT (testProcessor.buffer.getMagnitude (0, testProcessor.buffer.getNumSamples()), 0.0f);
    EXPECT_EQ (bar.getPlayAllButton().getButtonText(), stopAll);
}

TEST_F (LooperControlsBarTest, PlayAllWithoutFoldersChangesNothing)
{
    // No pad has a folder, so toggling all pads has nothing to start. The engine stays silent and
    // the text keeps its play form.
    LooperControlsBar bar (processor);
    bar.toggleAllPads();
    renderBlocks();
    bar.timerCallback();

    for (int pad = 0; pad < LooperEngine::numPads; ++pad)
        EXPECT_FALSE (looper().isPadPlaying (pad)) << pad;
    EXPECT_EQ (bar.getPlayAllButton().getButtonText(), juce::String::fromUTF8 ("\xe2\x96\xb6 All"));
}

TEST_F (LooperControlsBarTest, SlidersAreBoundToTheLooperParameters)
{
    LooperControlsBar bar (processor);

    struct Case
    {
        juce::Slider& slider;
        const char* parameterId;
    };
    // Each case pairs a slider of the bar with the parameter ID it must be bound to.
    for (const Case testCase : { Case { bar.getVolumeSlider(), ParameterIds::looperMasterVolume },
                                 Case { bar.getGlideSlider(), ParameterIds::looperGlide } })
    {
        auto* parameter = processor.parameters.getParameter (testCase.parameterId);
        ASSERT_NE (parameter, nullptr);
        const auto range = processor.parameters.getParameterRange (testCase.parameterId);
        // The target is taken at a quarter of the normalised range and converted into the
        // parameter's real units. A skewed or offset range is then compared in the same terms on
        // both sides.
        const double target = range.convertFrom0to1 (0.25f);

        testCase.slider.setValue (target, juce::sendNotificationSync);
        // The slider-to-parameter direction holds at once, because setValue sends its notification
        // synchronously.
        EXPECT_NEAR (range.convertFrom0to1 (parameter->getValue()), target, 1.0e-3) << testCase.parameterId;

        // The opposite direction: a host change to 0.75 must reach the slider, but only once the
        // queued messages have run.
        parameter->setValueNotifyingHost (0.75f);
        runMessages(); // the attachment follows the parameter asynchronously
        EXPECT_NEAR (testCase.slider.getValue(), range.convertFrom0to1 (0.75f), 1.0e-3) << testCase.parameterId;
    }
}

TEST_F (LooperControlsBarTest, GlideBarShowsWholeMilliseconds)
{
    LooperControlsBar bar (processor);
    // Values are shown with no decimals, for example 1234.4 shows as "1234 ms".
    EXPECT_EQ (bar.getGlideSlider().getTextFromValue (50.0), "50 ms");
    EXPECT_EQ (bar.getGlideSlider().getTextFromValue (1234.4), "1234 ms");
}

TEST_F (LooperControlsBarTest, PadCountBoxReportsTheChosenCount)
{
    LooperControlsBar bar (processor);
    juce::Array<int> reported;
    // Every notification is recorded, so the test sees how many arrive and in what order.
    bar.onPadCountChanged = [&reported] (int n) { reported.add (n); };

    runMessages();
    EXPECT_EQ (reported, juce::Array<int> { 4 }); // the first, delayed notification

    // A synchronous selection reports at once, with no message run. Selecting ID 9 reports 9, so
    // item IDs stand directly for pad counts, and the box offers 12 of them.
    bar.getPadCountBox().setSelectedId (9, juce::sendNotificationSync);
    EXPECT_EQ (reported, (juce::Array<int> { 4, 9 }));
    EXPECT_EQ (bar.getPadCountBox().getNumItems(), 12);
}
