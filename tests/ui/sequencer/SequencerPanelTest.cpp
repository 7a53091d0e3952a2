/*
 * Exercises the sequencer page on a prepared processor held by a test host: where its children sit
 * at the editor's size, how the loop length and viewport width set the pixels-per-second scale,
 * how the canvas and the active samples list follow engine edits, how sample files become events,
 * and how ruler presses seek. The tests edit the engine directly and then call the panel's
 * timerCallback by hand, so each change reaches the page in a known tick without a running message
 * loop. Seeks are read back only after host.renderBlock, and one test puts the page on the desktop
 * to open its real context menu.
 */
#include "ui/theme/DRISKLookAndFeel.h"
#include "ui/sequencer/ActiveSampleRowComponent.h"
#include "ui/sequencer/SequencerPanel.h"

#include "tests/support/AudioFixtures.h"
#include "tests/support/DesktopWindowSupport.h"
#include "tests/support/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
/** The page at the size the editor gives it (900 x 614), on a prepared processor. */
class SequencerPanelTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so the host and the processor and engine references
    // into it exist before panel is constructed from the processor; moving panel above them would
    // hand it an unbuilt object.
    editortest::EditorTestProcessor host;
    DRISKAudioProcessor& processor = host.processor;
    SequencerEngine& engine = processor.sequencerEngine;
    SequencerPanel panel { processor };
    // dir[path] yields the file at that relative path inside this temporary folder, as writeFile
    // and the failure test use it.
    fixtures::TempDir dir;

    // The layout cases and their 8 px margins (900 - 2 × 8 = 884 wide) are measured at this size;
    // some tests resize to 656 wide for a 640 px viewport.
    void SetUp() override { panel.setSize (900, 614); }

    /** A mono WAV file of the given length under the temp folder. */
    juce::File writeFile (const juce::String& relativePath, int numSamples, double rate = 48000.0)
    {
        const auto file = dir[relativePath];
        // EXPECT rather than ASSERT because gtest's fatal assertions only compile in functions
        // returning void; a failed write is reported and the file is still returned, so the
        // caller's later checks fail too.
        EXPECT_TRUE (fixtures::writeAudioFile (file, numSamples, 1, rate));
        return file;
    }
};

TEST_F (SequencerPanelTest, LaysOutBarReadoutRulerViewportAndList)
{
    struct Case
    {
        const char* what;
        juce::Component& child;
        juce::Rectangle<int> bounds;
    };
    // Rows stack with 8 px gaps: the ruler at 82 + 30 ends where the viewport starts (112), the
    // viewport ends at 478 and the list starts at 486, ending at 606, 8 px above the 614 bottom;
    // the readout's right edge, 812 + 80 = 892, matches the ruler's 8 + 884.
    const Case cases[] = {
        { "transport bar", panel.getControlsBar(), { 0, 0, 900, 36 } },
        { "position readout", panel.getPositionLabel(), { 812, 44, 80, 30 } },
        { "ruler", panel.getRuler(), { 8, 82, 884, 30 } },
        { "viewport", panel.getViewport(), { 8, 112, 884, 366 } },
        { "active samples", panel.getActiveSamplesList(), { 8, 486, 884, 120 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.child.getBounds(), c.bounds) << c.what;
}

TEST_F (SequencerPanelTest, ScaleIsTheLoopOverTheViewportWidthAndFollowsTheBar)
{
    // 656 wide minus the 8 px margin on each side leaves 640 px; with the default 8 s loop that is
    // 640 / 8 = 80 px per second, and the ruler reports the loop as its length.
    panel.setSize (640 + 16, 614); // a 640 px wide viewport
    ASSERT_EQ (panel.getViewport().getWidth(), 640);
    EXPECT_FLOAT_EQ (panel.getRuler().getPixelsPerSecond(), 80.0f);
    EXPECT_FLOAT_EQ (panel.getCanvas().getPixelsPerSecond(), 80.0f);
    EXPECT_DOUBLE_EQ (panel.getRuler().getLength(), 8.0);

    // What the bar's stepper does: the engine's loop first, then the callback.
    engine.setLoopLength (4.0);
    ASSERT_TRUE (panel.getControlsBar().onLengthChanged != nullptr);
    panel.getControlsBar().onLengthChanged (4.0);
    // 640 px over the 4 s loop gives 160 px per second, and ruler and canvas must agree on it.
    EXPECT_FLOAT_EQ (panel.getRuler().getPixelsPerSecond(), 160.0f);
    EXPECT_FLOAT_EQ (panel.getCanvas().getPixelsPerSecond(), 160.0f);
    EXPECT_DOUBLE_EQ (panel.getRuler().getLength(), 4.0);
}

TEST_F (SequencerPanelTest, CanvasFillsTheViewportAndGrowsWithTheTracks)
{
    EXPECT_EQ (panel.getCanvas().getHeight(), panel.getViewport().getHeight());
    EXPECT_EQ (panel.getCanvas().getWidth(), panel.getViewport().getWidth());

    for (int i = 0; i < 20; ++i)
        engine.addEvent ("missing");
    panel.timerCallback();
    // 20 tracks of 40 px give 800 px, taller than the 366 px viewport, so the vertical scroll bar
    // appears.
    EXPECT_EQ (panel.getCanvas().getHeight(), 800);

    // The vertical scroll bar narrows the loop instead of pushing its end out of view.
    auto& viewport = panel.getViewport();
    EXPECT_TRUE (viewport.getVerticalScrollBar().isVisible());
    EXPECT_FALSE (viewport.getHorizontalScrollBar().isVisible());
    EXPECT_EQ (panel.getCanvas().getWidth(), viewport.getMaximumVisibleWidth());
    // The 8 s loop now spans only the width left beside the scroll bar, so the scale drops below
    // the 884 / 8 it had instead of letting the canvas overflow sideways.
    EXPECT_FLOAT_EQ (panel.getRuler().getPixelsPerSecond(), (float) viewport.getMaximumVisibleWidth() / 8.0f);
    EXPECT_FLOAT_EQ (panel.getCanvas().getPixelsPerSecond(), panel.getRuler().getPixelsPerSecond());

    // Deleting on the canvas: the height follows within one tick.
    panel.getCanvas().selectAll();
    // Delete is consumed only with something selected, which is why selectAll comes first.
    ASSERT_TRUE (panel.getCanvas().keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    panel.timerCallback();
    // One tick after the tracks are gone, the canvas shrinks back to the viewport and, with the
    // scroll bar hidden, regains its full width.
    EXPECT_EQ (panel.getCanvas().getHeight(), panel.getViewport().getHeight());
    EXPECT_EQ (panel.getCanvas().getWidth(), panel.getViewport().getWidth());
}

TEST_F (SequencerPanelTest, ListFollowsEditsOnTheCanvasThatKeepTheCount)
{
    for (auto* name : { "a", "b", "c" })
        engine.addEvent (name);
    panel.timerCallback();

    // Finds a row by sample name and returns the event index it shows, or -1 when no row has that
    // name.
    const auto rowIndexOf = [this] (const juce::String& name) {
        for (auto& row : panel.getActiveSamplesList().getRows())
            if (row.sampleName == name)
                return row.eventIndex;
        return -1;
    };
    ASSERT_EQ (rowIndexOf ("a"), 0);

    // A move to another track, then a removal and an addition between two ticks.
    engine.moveEvent (0, 2);
    panel.timerCallback();
    EXPECT_EQ (rowIndexOf ("a"), 2);
    EXPECT_EQ (rowIndexOf ("b"), 0);

    engine.removeEvent (0);
    // The removal drops "b" and "d" is appended at index 2, so the count is 3 before and after the
    // tick; the list is expected to follow the contents, not just a change of count.
    engine.addEvent ("d");
    panel.timerCallback();
    EXPECT_EQ (rowIndexOf ("b"), -1);
    EXPECT_EQ (rowIndexOf ("d"), 2);
    EXPECT_EQ (panel.getActiveSamplesList().getHeaderLabel().getText(), "Active Samples (3)");
}

TEST_F (SequencerPanelTest, RemovalRequestedByTheListRemovesThatEvent)
{
    for (auto* name : { "a", "b", "c" })
        engine.addEvent (name);
    panel.timerCallback();

    ASSERT_TRUE (panel.getActiveSamplesList().onRemoveRequested != nullptr);
    // Index 1 names "b"; the remaining events close up so "c" moves to index 1.
    panel.getActiveSamplesList().onRemoveRequested (1);
    ASSERT_EQ (engine.getNumEvents(), 2);
    EXPECT_EQ (engine.getEvent (0)->sample, "a");
    EXPECT_EQ (engine.getEvent (1)->sample, "c");

    panel.getActiveSamplesList().onRemoveRequested (7); // names no event
    EXPECT_EQ (engine.getNumEvents(), 2);
}

TEST_F (SequencerPanelTest, AddedFilesBecomeEventsFiledUnderTheirFolderKeys)
{
    struct Case
    {
        const char* path;
        const char* key;
    };
    // The key is the file's parent folder, except that a parent named exactly "samples" gives way
    // to its own parent; "Samples" with a capital is kept, so the match is case-sensitive.
    const Case cases[] = {
        { "Pads/samples/kick.wav", "Pads" },
        { "Pads/snare.wav", "Pads" },
        { "Pads/Samples/hat.wav", "Samples" },
    };
    for (const auto& c : cases)
    {
        // 4800 samples at the default 48 kHz make a 0.1 s mono file.
        const auto file = writeFile (c.path, 4800);
        const int before = engine.getNumEvents();
        panel.addSampleFile (file);

        ASSERT_EQ (engine.getNumEvents(), before + 1) << c.path;
        const auto name = file.getFileNameWithoutExtension();
        EXPECT_EQ (engine.getEvent (before)->sample, name);
        const auto* entry = processor.sampleLibrary.findSample (name);
        ASSERT_NE (entry, nullptr);
        EXPECT_EQ (entry->folder, c.key) << c.path;
    }
}

TEST_F (SequencerPanelTest, NewEventStartsAtTheLoopStartAndLastsAsLongAsItsSample)
{
    // 120000 samples at 48 kHz is 2.5 s, so the event lasts 2.5 s from 0, the loop start.
    panel.addSampleFile (writeFile ("Long/long.wav", 120000, 48000.0));
    ASSERT_EQ (engine.getNumEvents(), 1);
    EXPECT_DOUBLE_EQ (engine.getEvent (0)->start.load(), 0.0);
    EXPECT_DOUBLE_EQ (engine.getEvent (0)->length.load(), 2.5);

    // The same name again, from another folder and longer: the entry loaded first counts.
    panel.addSampleFile (writeFile ("Other/long.wav", 48000 * 4, 48000.0));
    ASSERT_EQ (engine.getNumEvents(), 2);
    // The second file is 4 s long but shares the name "long"; its event still gets 2.5 s because
    // the library keeps the entry loaded first under that name.
    EXPECT_DOUBLE_EQ (engine.getEvent (1)->length.load(), 2.5);
}

TEST_F (SequencerPanelTest, FilesThatDoNotLoadAddNoEvents)
{
    const auto garbage = dir["Bad/noise.wav"];
    garbage.getParentDirectory().createDirectory();
    garbage.replaceWithText ("not audio at all");

    panel.addSampleFile (dir["Bad/absent.wav"]);
    panel.addSampleFile (garbage);
    EXPECT_EQ (engine.getNumEvents(), 0);

    juce::Array<juce::File> files { writeFile ("Mixed/one.wav", 4800), garbage, writeFile ("Mixed/two.wav", 9600) };
    // The unreadable file in the middle is skipped and the other two keep their order; 9600
    // samples at 48 kHz give "two" its 0.2 s.
    panel.addSampleFiles (files);
    ASSERT_EQ (engine.getNumEvents(), 2);
    EXPECT_EQ (engine.getEvent (0)->sample, "one");
    EXPECT_EQ (engine.getEvent (1)->sample, "two");
    EXPECT_DOUBLE_EQ (engine.getEvent (1)->length.load(), 0.2);

    panel.addSampleFiles ({});
    EXPECT_EQ (engine.getNumEvents(), 2);
}

TEST_F (SequencerPanelTest, RulerPressesSeekWithinTheLoop)
{
    panel.setSize (640 + 16, 614); // 80 px per second

    struct Case
    {
        float x;
        double seconds;
    };
    const Case cases[] = {
        { 0.0f, 0.0 }, { 200.0f, 2.5 }, { 639.0f, 639.0 / 80.0 }, { 5000.0f, 8.0 }, { -20.0f, 0.0 },
    };
    for (const auto& c : cases)
    {
        editortest::click (panel.getRuler(), { c.x, 15.0f });
        // The position is read only after a rendered block, as the engine reports it after
        // processing.
        host.renderBlock();
        EXPECT_NEAR (engine.getPosition(), c.seconds, 1.0e-6) << c.x;
    }
}

TEST_F (SequencerPanelTest, ReadoutShowsThePositionWithTwoDecimals)
{
    panel.timerCallback();
    EXPECT_EQ (panel.getPositionLabel().getText(), "0.00s");

    panel.seek (3.25);
    // The block lets the engine take the new position and the tick then refreshes the readout from
    // it.
    host.renderBlock();
    panel.timerCallback();
    EXPECT_EQ (panel.getPositionLabel().getText(), "3.25s");
}

TEST_F (SequencerPanelTest, RootReachesTheCanvasReduced)
{
    // 14 reduces modulo 12 to 2, and the reduced value is what the canvas receives.
    panel.setRootPitchClass (14);
    EXPECT_EQ (panel.getRootPitchClass(), 2);
    EXPECT_EQ (panel.getCanvas().getRootPitchClass(), 2);
}
TEST_F (SequencerPanelTest, EmptyingAScrolledTimelineLeavesNoScrollBarAndShowsThePlayhead)
{
    struct Case
    {
        const char* what;
        std::function<void (TimelineCanvas&)> empty;
    };
    const Case cases[] = {
        { "Clear All Tracks",
          [] (TimelineCanvas& canvas) { canvas.handleTimelineMenuResult (TimelineCanvas::clearAllItem); } },
        { "select all, Delete",
          [] (TimelineCanvas& canvas) {
              canvas.selectAll();
              canvas.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // 20 tracks make an 800 px canvas, so scrolling 300 px down is within its range.
        for (int i = 0; i < 20; ++i)
            engine.addEvent ("missing");
        panel.timerCallback();

        auto& viewport = panel.getViewport();
        viewport.setViewPosition (0, 300);
        ASSERT_EQ (viewport.getViewPositionY(), 300);

        c.empty (panel.getCanvas());
        panel.timerCallback();

        EXPECT_FALSE (viewport.getVerticalScrollBar().isVisible());
        EXPECT_FALSE (viewport.getHorizontalScrollBar().isVisible());
        // With no tracks the view returns to the top and the canvas takes the viewport's own
        // bounds, so no scroll range is left over.
        EXPECT_EQ (viewport.getViewPosition(), juce::Point<int> (0, 0));
        EXPECT_EQ (panel.getCanvas().getBounds(), viewport.getLocalBounds());

        // The playhead's marker at the top left of the timeline, in yellow.
        const auto image = editortest::snapshot (panel);
        // One pixel in and two down from the viewport's top-left corner, where the playhead at
        // position 0 draws its marker; high red and green with low blue reads as yellow.
        const auto marker = image.getPixelAt (viewport.getX() + 1, viewport.getY() + 2);
        EXPECT_GT (marker.getRed(), 150) << marker.toString();
        EXPECT_GT (marker.getGreen(), 150) << marker.toString();
        EXPECT_LT (marker.getBlue(), 100) << marker.toString();
    }
}

TEST_F (SequencerPanelTest, ListTagsTheEventsThatStartOutsideTheLoop)
{
    for (const double start : { 0.0, 3.0, 6.0 })
    {
        // Each event is named after its start with no decimals, "0", "3" and "6", so the returned
        // names say which starts are outside.
        engine.addEvent (juce::String (start, 0));
        engine.getEvent (engine.getNumEvents() - 1)->start.store (start);
    }
    panel.timerCallback();

    auto outsideRows = [this] {
        juce::StringArray names;
        auto& list = panel.getActiveSamplesList();
        for (int row = 0; row < (int) list.getRows().size(); ++row)
        {
            // The list box builds its row components itself; the cast reaches a row's content to
            // read its outsideLoop flag.
            auto* component =
                dynamic_cast<ActiveSampleRowComponent*> (list.getListBox().getComponentForRowNumber (row));
            EXPECT_NE (component, nullptr);
            if (component != nullptr && component->getContent().outsideLoop)
                names.add (component->getContent().sampleName);
        }
        return names;
    };
    EXPECT_EQ (outsideRows(), juce::StringArray());

    struct Case
    {
        double loop;
        juce::StringArray outside;
    };
    // A start equal to the loop length counts as outside: with a 3 s loop the event at 3 s is
    // tagged along with the one at 6 s.
    const Case cases[] = { { 5.0, { "6" } }, { 3.0, { "3", "6" } }, { 8.0, {} } };
    for (const auto& c : cases)
    {
        engine.setLoopLength (c.loop);
        panel.timerCallback();
        EXPECT_EQ (outsideRows(), c.outside) << c.loop;
    }

    // A start moved out of the loop in place (no new list) is seen at the next tick too.
    engine.getEvent (0)->start.store (8.5);
    panel.timerCallback();
    EXPECT_EQ (outsideRows(), juce::StringArray ("0"));
    EXPECT_EQ (engine.getNumEvents(), 3) << "nothing is lost";
}

TEST_F (SequencerPanelTest, ContextMenuWearsTheTheme)
{
    tolerateXErrorsForDesktopWindows();
    DRISKLookAndFeel theme;
    panel.setLookAndFeel (&theme);
    panel.addToDesktop (0);
    panel.setVisible (true);

    auto& desktop = juce::Desktop::getInstance();
    // The menu is taken as the newest desktop window, and only once it has a nonzero width.
    const int windowsBefore = desktop.getNumComponents();
    panel.getCanvas().showContextMenu();

    juce::Component* menu = nullptr;
    ASSERT_TRUE (editortest::runMessageLoopUntil ([&] {
        if (desktop.getNumComponents() > windowsBefore)
            menu = desktop.getComponent (desktop.getNumComponents() - 1);
        return menu != nullptr && menu->getWidth() > 0;
    }));

    // A menu is a window of its own: it takes the theme only when it is given it.
    EXPECT_EQ (&menu->getLookAndFeel(), &theme);
    const auto image = menu->createComponentSnapshot (menu->getLocalBounds());
    // The top-centre pixel lies in the menu's background, so it shows the fill the theme paints.
    EXPECT_EQ (image.getPixelAt (menu->getWidth() / 2, 2).getARGB(), 0xff323232u) << "the theme's menu fill";

    // Cleanup runs in this order: the menu is closed and waited for, the panel leaves the desktop,
    // and its look-and-feel is reset before the local theme is destroyed while the fixture's panel
    // still exists.
    juce::PopupMenu::dismissAllActiveMenus();
    editortest::runMessageLoopUntil ([&] { return desktop.getNumComponents() == windowsBefore; }, 5000);
    panel.removeFromDesktop();
    panel.setLookAndFeel (nullptr);
}
} // namespace
