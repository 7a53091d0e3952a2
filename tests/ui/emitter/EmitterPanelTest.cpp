/*
 * Tests the emitter page over a processor whose library root holds one folder, Drums, with a
 * single sample named as pitch class C. Each test builds one panel at 900 by 614 px and drives it
 * through its expansion setters, clicks on rows, the bar's button and timer, folder choices and
 * the editor's timer tick. It then checks the layout, which row is expanded, the engine's running
 * flags, the loading overlay and what the processor keeps. The root is set before the panel is
 * built, since rows take the root when they are built.
 */
#include "tests/support/AudioFixtures.h"
#include "tests/support/EditorTestSupport.h"

#include "engine/library/GlobalSettings.h"
#include "ui/DRISKAudioProcessorEditor.h"
#include "ui/theme/PitchClassColours.h"
#include "ui/emitter/EmitterPanel.h"

#include <gtest/gtest.h>

namespace
{
class EmitterPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto folder = root["Drums"];
        fixtures::writeAudioFile (folder.getChildFile ("kick.wav"), 4800, 1, 48000.0);
        fixtures::writeSamplesData (folder, R"({ "kick": { "note_names": ["C"] } })");
        // Must come before the panel below is made, or its rows would read the root that was set
        // before this one.
        GlobalSettings::getInstance().setSamplesRoot (root.get());

        panel = std::make_unique<EmitterPanel> (processor());
        panel->setBounds (0, 0, 900, 614);
        panel->setVisible (true);
    }

    DRISKAudioProcessor& processor() { return test.processor; }
    EmitterEngine& engine() { return test.processor.emitterEngine; }

    fixtures::TempDir root;
    editortest::EditorTestProcessor test;
    std::unique_ptr<EmitterPanel> panel;
};

TEST_F (EmitterPanelTest, RowsStackBelowTheBarCutToTheHeightLeft)
{
    // Row 0 is expanded first so the expanded height is the one taken first from the height left.
    panel->setExpandedEmitter (0);
    panel->setSize (500, 300);

    EXPECT_EQ (panel->getBar().getBounds(), juce::Rectangle<int> (0, 0, 500, 36));
    EXPECT_EQ (panel->getOverlay().getBounds(), juce::Rectangle<int> (0, 0, 500, 300));
    // Trace at 500 by 300: rows start at 40, and row 0 takes 140 to 180, then 40 to 220 and 40 to
    // 260. Row 3 is cut to the 36 left and ends at 296, and every later row gets zero height at y
    // 296.
    const int heights[] = { 140, 40, 40, 36, 0, 0, 0, 0 };
    // Rows start 4 px below the 36 px bar.
    int y = 40;
    for (int i = 0; i < EmitterPanel::numRows; ++i)
    {
        SCOPED_TRACE (i);
        // Each row is inset 8 px on both sides: 500 - 16 = 484.
        EXPECT_EQ (panel->getRow (i).getBounds(), juce::Rectangle<int> (8, y, 484, heights[i]));
        y += heights[i];
    }

    panel->setSize (10, 20); // less than the bar
    EXPECT_EQ (panel->getBar().getBounds(), juce::Rectangle<int> (0, 0, 10, 20));
    // y is the 20 px bar plus 4, and the width 10 - 16 is clamped to zero rather than going
    // negative.
    EXPECT_EQ (panel->getRow (0).getBounds(), juce::Rectangle<int> (8, 24, 0, 0));
}

TEST_F (EmitterPanelTest, AtMostOneRowIsExpanded)
{
    // Gathers the indices of the expanded rows as digits, so "3" means row 3 alone and "" means
    // none.
    auto expandedRows = [this] {
        juce::String which;
        for (int i = 0; i < EmitterPanel::numRows; ++i)
            if (panel->getRow (i).isExpanded())
                which << i;
        return which;
    };

    panel->setExpandedEmitter (1);
    // Expanding row 3 must collapse row 1, which was expanded a line earlier.
    panel->setExpandedEmitter (3);
    EXPECT_EQ (expandedRows(), "3");
    EXPECT_EQ (panel->getRow (3).getHeight(), 140);
    EXPECT_EQ (panel->getRow (1).getHeight(), 40);

    // Setting the same index again keeps the row expanded, unlike a toggle.
    panel->setExpandedEmitter (3);
    EXPECT_EQ (expandedRows(), "3");

    // A click on row 3's index slot collapses it; one on row 5's expands that one.
    editortest::click (panel->getRow (3), { 20.0f, 20.0f });
    EXPECT_EQ (panel->getExpandedEmitter(), -1);
    EXPECT_EQ (expandedRows(), "");
    editortest::click (panel->getRow (5), { 20.0f, 20.0f });
    EXPECT_EQ (expandedRows(), "5");

    // A value outside the rows collapses the expanded one and is kept as it is.
    panel->setExpandedEmitter (12);
    EXPECT_EQ (expandedRows(), "");
    EXPECT_EQ (panel->getExpandedEmitter(), 12);
}

TEST_F (EmitterPanelTest, TheBarFollowsTheEnginesFlags)
{
    auto& bar = panel->getBar();
    auto& button = bar.getToggleButton();

    // Nothing to start: the button stays as it is.
    editortest::press (button);
    // The button's text changes only on a timer tick, so each check of the text follows one.
    bar.timerCallback();
    EXPECT_FALSE (engine().isAnyRunning());
    EXPECT_EQ (button.getButtonText(), "Start All");

    engine().setFolder (0, "Drums");
    engine().setFolder (5, "Drums");
    // Only emitters 0 and 5 have a folder, so only those two may start.
    editortest::press (button);
    for (int e = 0; e < EmitterEngine::numEmitters; ++e)
        EXPECT_EQ (engine().isRunning (e), e == 0 || e == 5) << e;

    bar.timerCallback();
    EXPECT_EQ (button.getButtonText(), "Stop All");

    // Tinted in the root's colour: root 14 is pitch class 2.
    panel->setRootPitchClass (14);
    EXPECT_EQ (bar.getRootPitchClass(), 2);
    const auto image = editortest::snapshot (bar);
    // A pixel in the middle of the bar. Red and blue are compared with a margin of 12 because the
    // tint is partly transparent over the bar's background.
    const auto tint = image.getPixelAt (300, 10);
    EXPECT_EQ (tint.getAlpha(), 0x1a);
    EXPECT_NEAR (tint.getRed(), pitchClassColour (2).getRed(), 12);
    EXPECT_NEAR (tint.getBlue(), pitchClassColour (2).getBlue(), 12);

    // Whatever the button says, a click stops everything while anything runs.
    engine().stopAll();
    bar.timerCallback();
    engine().setFolder (2, "Drums");
    engine().startEmitter (2);
    // No tick has run since emitter 2 was started, so the text is stale. The press below still has
    // to stop it.
    EXPECT_EQ (button.getButtonText(), "Start All");
    editortest::press (button);
    EXPECT_FALSE (engine().isAnyRunning());
}

TEST_F (EmitterPanelTest, ALoadingRowCoversThePageWithTheFolderName)
{
    panel->getRow (4).chooseFolder ("Drums");
    EXPECT_TRUE (panel->getOverlay().isVisible());
    // The message names the folder the row chose.
    EXPECT_EQ (panel->getOverlay().getMessage(), "Loading Drums...");

    // The overlay hides only once the delayed load has run on the message thread.
    ASSERT_TRUE (editortest::runMessageLoopUntil ([this] { return ! panel->getOverlay().isVisible(); }));
    EXPECT_EQ (engine().getFolder (4), "Drums");
}

TEST_F (EmitterPanelTest, AFolderLoadDueAfterThePageIsGoneTouchesNothing)
{
    panel->getRow (4).chooseFolder ("Drums");
    // The page is destroyed while row 4's load is still waiting for its delay.
    panel.reset();
    ASSERT_TRUE (editortest::runMessageLoopPastDelay (EmitterRow::folderLoadDelayMs));
    // An empty folder name shows the pending load did nothing once its row was gone.
    EXPECT_EQ (engine().getFolder (4), "");
}

TEST_F (EmitterPanelTest, TheEditorKeepsTheExpandedRowInTheProcessor)
{
    // Drops the fixture's own page, so only the editor's page reads and writes the processor's
    // index.
    panel.reset();
    // Stored before the editor opens, so the new page has to pick it up when it is built.
    processor().expandedEmitterIndex.store (3);
    {
        auto hosted = editortest::openEditor (processor());
        auto& editor = dynamic_cast<DRISKAudioProcessorEditor&> (*hosted);
        auto& page = *editor.getEmitterPanel();
        EXPECT_TRUE (page.getRow (3).isExpanded());

        // One tick of the editor's timer copies the page's choice into the processor.
        page.toggleExpandedEmitter (3);
        editor.runTimerTick();
        EXPECT_EQ (processor().expandedEmitterIndex.load(), -1);
        page.setExpandedEmitter (6);
        editor.runTimerTick();
        EXPECT_EQ (processor().expandedEmitterIndex.load(), 6);
    }

    // Saved with the state and restored by the next editor.
    juce::MemoryBlock state;
    processor().getStateInformation (state);
    // Cleared so that only the restored state can bring row 6 back.
    processor().expandedEmitterIndex.store (-1);
    processor().setStateInformation (state.getData(), (int) state.getSize());
    auto hosted = editortest::openEditor (processor());
    EXPECT_TRUE (dynamic_cast<DRISKAudioProcessorEditor&> (*hosted).getEmitterPanel()->getRow (6).isExpanded());
}
} // namespace
