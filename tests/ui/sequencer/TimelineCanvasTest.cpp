/*
 * Drives the timeline canvas directly on a prepared processor whose sequencer works in C major,
 * with a small sample library whose pitch classes fit that key in known ways. Helpers append
 * events and synthesize presses and drags that go straight into mouseDown, mouseDrag and mouseUp,
 * so selection, moving, reordering and wrapping are checked without a message loop. Tracks are 40
 * px tall with bars hit from y 14 to 36 inside each, at 50 px per second unless a test sets
 * another scale. Drawing is checked by rendering the canvas and classifying pixel colours by
 * channel thresholds rather than exact values.
 */
#include "engine/processor/DRISKAudioProcessor.h"
#include "ui/theme/PitchClassColours.h"
#include "ui/sequencer/TimelineCanvas.h"

#include "tests/support/DesktopWindowSupport.h"
#include "tests/support/EditorTestSupport.h"
#include "tests/support/SampleFolderFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace
{
using Mods = juce::ModifierKeys;

/** A prepared processor whose sequencer works in C major (the key notes the processor hands
    over), a library of samples with known fits, and a 400 x 240 canvas at 50 px per second over
    the default 8 s loop. */
class TimelineCanvasTest : public ::testing::Test
{
protected:
    // Fits into C major: "zero" at 0, "up3" only upwards by 3, "down2" at -2, "nofit" nowhere;
    // "plain" has no pitch classes.
    SampleFolderFixture folder { {
        { "zero", { "C", "E", "G" }, 0.5f, 2.0 },
        { "up3", { "G#", "A" }, 0.5f, 2.0 },
        { "down2", { "C#", "D" }, 0.5f, 2.0 },
        { "nofit", { "C", "C#", "D" }, 0.5f, 2.0 },
        { "plain", {}, 0.5f, 2.0 },
    } };
    // Declared after the folder and before the canvas, so the canvas is built from a complete
    // processor; SetUp loads the folder into its library.
    DRISKAudioProcessor processor;
    SequencerEngine& engine = processor.sequencerEngine;
    TimelineCanvas canvas { processor };

    void SetUp() override
    {
        ASSERT_TRUE (folder.loadInto (processor.sampleLibrary, "Test"));
        // The library is filled before preparing, and the first rendered block is what leaves the
        // engine holding the key's notes, seven for C major.
        processor.prepareToPlay (48000.0, 480);
        renderBlock();
        ASSERT_EQ (engine.getActiveNoteSet().size(), 7);
        // 400 px over the default 8 s loop is the 50 px per second the helpers assume.
        canvas.setSize (400, 240);
        canvas.setVisible (true);
    }

    void renderBlock()
    {
        // One stereo block of 480 samples, the size passed to prepareToPlay.
        juce::AudioBuffer<float> block (2, 480);
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
    }

    /** Appends an event and returns its index. */
    int add (const juce::String& sample, double start, double length)
    {
        // The start is stored afterwards, replacing whatever start addEvent gave the event.
        engine.addEvent (sample, length);
        const int index = engine.getNumEvents() - 1;
        engine.getEvent (index)->start.store (start);
        return index;
    }

    /** The middle of event i's bar at time t. */
    static juce::Point<float> onBar (int track, double seconds, float pixelsPerSecond = 50.0f)
    {
        // x is the time on the given scale; y is 25 px into the 40 px track, the middle of the 14
        // to 36 px span presses hit. Example: track 2 at 0.5 s is (25, 105).
        return { (float) seconds * pixelsPerSecond, (float) (track * TimelineCanvas::trackHeight + 25) };
    }

    void click (juce::Point<float> at, Mods mods = Mods::leftButtonModifier)
    {
        canvas.mouseDown (editortest::mouseEvent (canvas, at, mods));
        canvas.mouseUp (editortest::mouseEvent (canvas, at, mods));
    }

    void drag (juce::Point<float> from, juce::Point<float> to, bool release = true)
    {
        canvas.mouseDown (editortest::mouseEvent (canvas, from));
        // The single drag step carries the press point as its down position; release = false
        // leaves the gesture open so a test can inspect isReordering or the reorder target before
        // mouseUp.
        canvas.mouseDrag (editortest::mouseEvent (canvas, to, Mods::leftButtonModifier, 1, from));
        if (release)
            canvas.mouseUp (editortest::mouseEvent (canvas, to, Mods::leftButtonModifier, 1, from));
    }

    juce::String sampleAt (int index) const
    {
        const auto* event = engine.getEvent (index);
        return event != nullptr ? event->sample : juce::String ("<none>");
    }

    // No null check: callers pass indices that exist.
    double startAt (int index) const { return engine.getEvent (index)->start.load(); }
};

//==============================================================================
TEST_F (TimelineCanvasTest, HitTestsFollowTheBarsAndTheirWrap)
{
    add ("zero", 1.0, 2.0);  // track 0: 50..150 px
    add ("plain", 3.0, 0.0); // track 1: no length counts as 1 s: 150..200 px
    add ("zero", 7.0, 2.0);  // track 2: 350..400 px, then 0..50 px from the loop start
    add ("", 0.0, 8.0);      // track 3: no sample, never hit

    struct Case
    {
        const char* what;
        int x, y, expected;
    };
    // Vertically the bar is hit from y 14 through 36 inclusive, with the label band above it;
    // horizontally the start pixel is inside and the end pixel outside. The third event covers 7
    // to 9 s, so its second second falls at 0 to 1 s: x 25 (0.5 s) hits it and x 50 does not.
    const Case cases[] = {
        { "bar top edge", 75, 14, 0 },
        { "label band above the bar", 75, 13, -1 },
        { "bar bottom edge", 75, 36, 0 },
        { "below the bar", 75, 37, -1 },
        { "just before the start", 49, 25, -1 },
        { "at the start", 50, 25, 0 },
        { "last pixel of the bar", 149, 25, 0 },
        { "the end is outside", 150, 25, -1 },
        { "zero length taken as 1 s", 199, 65, 1 },
        { "past that second", 200, 65, -1 },
        { "wrapped tail at 0.5 s", 25, 105, 2 },
        { "head before the loop end", 375, 105, 2 },
        { "after the wrapped tail", 50, 105, -1 },
        { "event without a sample", 100, 145, -1 },
        { "above the canvas", 75, -1, -1 },
        { "below the last track", 75, 185, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (canvas.hitTestEvent (c.x, c.y), c.expected) << c.what;
}

TEST_F (TimelineCanvasTest, SelectionWithShiftRangesAndCommandToggles)
{
    for (int i = 0; i < 6; ++i)
        add ("zero", 0.0, 2.0);

    const auto plain = Mods::leftButtonModifier;
    const auto shift = Mods (Mods::leftButtonModifier | Mods::shiftModifier);
    const auto command = Mods (Mods::leftButtonModifier | Mods::commandModifier);
    const auto shiftCommand = Mods (Mods::leftButtonModifier | Mods::shiftModifier | Mods::commandModifier);

    struct Click
    {
        int track;
        Mods mods;
    };
    struct Case
    {
        const char* what;
        bool startWithAllSelected;
        std::vector<Click> clicks;
        std::set<int> selection;
        int anchor;
    };
    // A plain click selects one event and sets the anchor; shift selects from the anchor in either
    // direction; with no anchor, shift acts like a plain click and shift with command like a
    // command toggle. As the sixth case shows, a command click toggles one event and leaves an
    // existing anchor where it was.
    const Case cases[] = {
        { "plain click", false, { { 2, plain } }, { 2 }, 2 },
        { "shift from track 2 to track 5", false, { { 2, plain }, { 5, shift } }, { 2, 3, 4, 5 }, 2 },
        { "shift range backwards keeps the anchor", false, { { 5, plain }, { 2, shift } }, { 2, 3, 4, 5 }, 5 },
        { "shift without anchor is a plain click", false, { { 3, shift } }, { 3 }, 3 },
        { "shift and command without anchor toggle", true, { { 3, shiftCommand } }, { 0, 1, 2, 4, 5 }, 3 },
        { "command adds and removes", false, { { 1, plain }, { 3, command }, { 1, command } }, { 3 }, 1 },
        { "a press on nothing keeps the selection", false, { { 2, plain }, { -1, plain } }, { 2 }, 2 },
    };

    for (const auto& c : cases)
    {
        // clearSelection must drop the anchor as well, otherwise "shift without anchor" would
        // range from an earlier case's anchor.
        canvas.clearSelection();
        if (c.startWithAllSelected)
            canvas.selectAll();

        for (const auto& clickOn : c.clicks)
            click (clickOn.track >= 0 ? onBar (clickOn.track, 0.5) : juce::Point<float> (20.0f, 5.0f), clickOn.mods);

        EXPECT_EQ (canvas.getSelection(), c.selection) << c.what;
        EXPECT_EQ (canvas.getAnchorIndex(), c.anchor) << c.what;
    }
}

TEST_F (TimelineCanvasTest, RightClickOpensTheMenuAndKeepsTheSelection)
{
    add ("zero", 0.0, 2.0);
    add ("zero", 0.0, 2.0);
    click (onBar (0, 0.5));

    tolerateXErrorsForDesktopWindows();
    // A right press on another track opens the menu without changing the selection;
    // dismissAllActiveMenus returns true only when it dismissed an open menu.
    canvas.mouseDown (editortest::mouseEvent (canvas, onBar (1, 0.5), Mods::rightButtonModifier));
    EXPECT_EQ (canvas.getSelection(), std::set<int> { 0 });
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "the menu was shown";
}

TEST_F (TimelineCanvasTest, SidewaysDragMovesTheStartAndVerticalTravelBeyond15PixelsReorders)
{
    add ("zero", 1.0, 2.0);
    add ("up3", 1.0, 2.0);

    struct Case
    {
        float dx, dy;
        bool reordering;
        double start;
    };
    // The grab is at 2 s (100 px) of an event starting at 1 s; a 100 px move adds 2 s and -25 px
    // takes 0.5 s off. A vertical travel of exactly 15 px still moves the start; 16 px switches to
    // reordering, and the start stays at 1 s.
    const Case cases[] = {
        { 100.0f, 0.0f, false, 3.0 }, { -25.0f, 15.0f, false, 0.5 }, { 10.0f, -15.0f, false, 1.2 },
        { 100.0f, 16.0f, true, 1.0 }, { 100.0f, -16.0f, true, 1.0 },
    };
    for (const auto& c : cases)
    {
        // Reset each case because the previous release kept the moved start.
        engine.getEvent (0)->start.store (1.0);
        const auto from = onBar (0, 2.0);
        drag (from, from.translated (c.dx, c.dy), false);
        EXPECT_EQ (canvas.isReordering(), c.reordering) << c.dx << ", " << c.dy;
        EXPECT_NEAR (startAt (0), c.start, 1.0e-6) << c.dx << ", " << c.dy;
        canvas.mouseUp (editortest::mouseEvent (canvas, from.translated (c.dx, c.dy)));
    }
}

TEST_F (TimelineCanvasTest, ReorderTargetsAreClampedAndTheMovedEventIsSelected)
{
    for (auto* name : { "zero", "up3", "down2", "nofit" })
        add (name, 1.0, 2.0);

    struct Case
    {
        const char* what;
        int from;
        float toY;
        int target;
        std::vector<const char*> order;
    };
    // The target is the pointer's y over 40 px, clamped to 0..3: -30 gives 0, 1000 gives 3, 50
    // gives 1. The dragged event is taken out and reinserted at the target, so those between close
    // up.
    const Case cases[] = {
        { "above the canvas", 2, -30.0f, 0, { "down2", "zero", "up3", "nofit" } },
        { "below the last track", 1, 1000.0f, 3, { "zero", "down2", "nofit", "up3" } },
        { "onto another track", 3, 50.0f, 1, { "zero", "nofit", "up3", "down2" } },
    };
    for (const auto& c : cases)
    {
        // Back to the first order.
        engine.clearEvents();
        for (auto* name : { "zero", "up3", "down2", "nofit" })
            add (name, 1.0, 2.0);

        const auto from = onBar (c.from, 2.0);
        drag (from, { from.x, c.toY }, false);
        EXPECT_EQ (canvas.getReorderTarget(), c.target) << c.what;
        canvas.mouseUp (editortest::mouseEvent (canvas, { from.x, c.toY }));

        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (sampleAt (i), c.order[(size_t) i]) << c.what;
        EXPECT_EQ (canvas.getSelection(), std::set<int> { c.target }) << c.what;
        EXPECT_EQ (canvas.getAnchorIndex(), c.target) << c.what;
        // A reorder changes only the event's track, not its start.
        EXPECT_DOUBLE_EQ (startAt (c.target), 1.0) << c.what << ": the moved event keeps its start";
    }
}

TEST_F (TimelineCanvasTest, ReleaseWrapsTheStartIntoTheLoop)
{
    add ("zero", 1.0, 2.0);
    add ("up3", 7.0, 2.0);

    struct Case
    {
        const char* what;
        int track;
        double grabAt;
        float dx, dy;
        double start;
    };
    // Grabbed at 1.2 s and moved -75 px (-1.5 s), the start reaches -0.5 s and wraps to 7.5 s; the
    // event at 7 s moved 62.5 px (+1.25 s) reaches 8.25 s and wraps to 0.25 s. The third case
    // grabs the first event's head at 7.7 s and releases unmoved. The fourth goes past the 15 px
    // threshold, so it reorders; with two events the target clamps to its own track and only the
    // wrap applies.
    const Case cases[] = {
        { "dragged to -0.5 s", 0, 1.2, -75.0f, 0.0f, 7.5 },
        { "dragged to 8.25 s", 1, 7.2, 62.5f, 0.0f, 0.25 },
        { "released back on its own track", 0, 7.7, 0.0f, 0.0f, 7.5 },
        { "reorder onto its own track only wraps", 1, 0.5, 50.0f, 30.0f, 0.25 },
    };
    for (const auto& c : cases)
    {
        const auto from = onBar (c.track, c.grabAt);
        drag (from, from.translated (c.dx, c.dy), false);
        if (c.dy != 0.0f)
            canvas.mouseDrag (editortest::mouseEvent (canvas, from, Mods::leftButtonModifier, 1, from));
        canvas.mouseUp (editortest::mouseEvent (canvas, from.translated (c.dx, c.dy)));
        EXPECT_NEAR (startAt (c.track), c.start, 1.0e-9) << c.what;
    }
}

TEST_F (TimelineCanvasTest, ReleaseWrapsIntoALoopShortenedDuringTheDrag)
{
    add ("zero", 6.0, 2.0);
    const auto from = onBar (0, 6.5);
    // Grabbed at 6.5 s and moved 25 px (+0.5 s), the start is 6.5 s when the loop is cut to 4 s;
    // release wraps with the loop length at release, 6.5 - 4 = 2.5 s.
    drag (from, from.translated (25.0f, 0.0f), false); // start 6.5 s
    engine.setLoopLength (4.0);
    canvas.mouseUp (editortest::mouseEvent (canvas, from.translated (25.0f, 0.0f)));
    EXPECT_NEAR (startAt (0), 2.5, 1.0e-9);
}

TEST_F (TimelineCanvasTest, DistributeSpreadsTheSelectedEventsOverTheLoop)
{
    for (int i = 0; i < 5; ++i)
        add ("zero", 0.5, 1.0);

    for (int i = 0; i < 4; ++i)
        click (onBar (i, 0.6), Mods (Mods::leftButtonModifier | Mods::commandModifier));
    canvas.handleTimelineMenuResult (TimelineCanvas::distributeItem);

    // Four selected events over the 8 s loop get 2 s steps from 0, in track order; the unselected
    // fifth keeps 0.5 s.
    const double expected[] = { 0.0, 2.0, 4.0, 6.0, 0.5 };
    for (int i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ (startAt (i), expected[i]) << "track " << i;
}

TEST_F (TimelineCanvasTest, KeysAreConsumedAsTheirModifiersAllow)
{
    struct Case
    {
        const char* what;
        juce::KeyPress key;
        std::set<int> selectionBefore;
        bool consumed;
        std::set<int> selectionAfter;
        std::vector<const char*> remaining;
    };
    // JUCE's commandModifier is Cmd on macOS and Ctrl elsewhere.
    const auto ctrl = Mods::commandModifier;
    // Consumed here: plain Escape, Delete and Backspace with a selection, and command with A,
    // shifted or not. Unconsumed and without effect: shifted Escape or Delete, a bare A, and
    // Delete with nothing selected. Deleting {0, 2} closes the list up to "up3" and "nofit" and
    // empties the selection.
    const Case cases[] = {
        { "escape clears",
          juce::KeyPress (juce::KeyPress::escapeKey),
          { 1 },
          true,
          {},
          { "zero", "up3", "down2", "nofit" } },
        { "escape with shift is not ours",
          juce::KeyPress (juce::KeyPress::escapeKey, Mods::shiftModifier, 0),
          { 1 },
          false,
          { 1 },
          { "zero", "up3", "down2", "nofit" } },
        { "ctrl+A selects all",
          juce::KeyPress ('a', ctrl, 'a'),
          {},
          true,
          { 0, 1, 2, 3 },
          { "zero", "up3", "down2", "nofit" } },
        { "ctrl+shift+A selects all",
          juce::KeyPress ('A', Mods (ctrl | Mods::shiftModifier), 'A'),
          { 2 },
          true,
          { 0, 1, 2, 3 },
          { "zero", "up3", "down2", "nofit" } },
        { "A alone is not ours",
          juce::KeyPress ('a', {}, 'a'),
          { 2 },
          false,
          { 2 },
          { "zero", "up3", "down2", "nofit" } },
        { "delete removes the selected",
          juce::KeyPress (juce::KeyPress::deleteKey),
          { 0, 2 },
          true,
          {},
          { "up3", "nofit" } },
        { "backspace removes the selected",
          juce::KeyPress (juce::KeyPress::backspaceKey),
          { 3 },
          true,
          {},
          { "zero", "up3", "down2" } },
        { "delete with nothing selected is not ours",
          juce::KeyPress (juce::KeyPress::deleteKey),
          {},
          false,
          {},
          { "zero", "up3", "down2", "nofit" } },
        { "delete with shift is not ours",
          juce::KeyPress (juce::KeyPress::deleteKey, Mods::shiftModifier, 0),
          { 1 },
          false,
          { 1 },
          { "zero", "up3", "down2", "nofit" } },
    };

    for (const auto& c : cases)
    {
        // Each case rebuilds the same four events and its starting selection by command clicks.
        engine.clearEvents();
        for (auto* name : { "zero", "up3", "down2", "nofit" })
            add (name, 0.0, 1.0);
        canvas.clearSelection();
        for (int index : c.selectionBefore)
            click (onBar (index, 0.5), Mods (Mods::leftButtonModifier | Mods::commandModifier));

        EXPECT_EQ (canvas.keyPressed (c.key), c.consumed) << c.what;
        EXPECT_EQ (canvas.getSelection(), c.selectionAfter) << c.what;
        ASSERT_EQ (engine.getNumEvents(), (int) c.remaining.size()) << c.what;
        for (int i = 0; i < engine.getNumEvents(); ++i)
            EXPECT_EQ (sampleAt (i), c.remaining[(size_t) i]) << c.what;
    }
}

TEST_F (TimelineCanvasTest, MenuNamesTheSelectionCountAndEnablesItsActionsOnlyWithOne)
{
    for (int i = 0; i < 3; ++i)
        add ("zero", 0.0, 1.0);

    struct Item
    {
        int id;
        juce::String text;
        bool enabled;
    };
    // Walks the menu's items, skipping separators, keeping id, text and enabled flag for
    // comparison.
    auto itemsOf = [] (const juce::PopupMenu& menu) {
        std::vector<Item> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (! item.isSeparator)
                items.push_back ({ item.itemID, item.text, item.isEnabled });
        }
        return items;
    };

    struct Case
    {
        std::set<int> selection;
        std::vector<Item> items;
    };
    // Both action items name the selection count and are disabled with none selected; Clear All
    // Tracks is enabled either way.
    const Case cases[] = {
        { {},
          { { 1, "Randomize vertical order (0 selected)", false },
            { 2, "Distribute evenly across timeline (0 selected)", false },
            { 3, "Clear All Tracks", true } } },
        { { 0, 2 },
          { { 1, "Randomize vertical order (2 selected)", true },
            { 2, "Distribute evenly across timeline (2 selected)", true },
            { 3, "Clear All Tracks", true } } },
    };
    for (const auto& c : cases)
    {
        canvas.clearSelection();
        for (int index : c.selection)
            click (onBar (index, 0.5), Mods (Mods::leftButtonModifier | Mods::commandModifier));

        const auto items = itemsOf (canvas.createContextMenu());
        ASSERT_EQ (items.size(), c.items.size());
        for (size_t i = 0; i < items.size(); ++i)
        {
            EXPECT_EQ (items[i].id, c.items[i].id);
            EXPECT_EQ (items[i].text, c.items[i].text);
            EXPECT_EQ (items[i].enabled, c.items[i].enabled) << c.items[i].text;
        }
    }

    // A result of 0, as when the menu is dismissed, changes nothing.
    canvas.handleTimelineMenuResult (0); // dismissed
    EXPECT_EQ (engine.getNumEvents(), 3);
    canvas.handleTimelineMenuResult (TimelineCanvas::clearAllItem);
    EXPECT_EQ (engine.getNumEvents(), 0);
    EXPECT_TRUE (canvas.getSelection().empty());
}

TEST_F (TimelineCanvasTest, RandomizeShufflesSamplesAndPlacesButTrackSettingsStay)
{
    const char* names[] = { "zero", "up3", "down2", "nofit", "plain" };
    for (int i = 0; i < 5; ++i)
    {
        // Event i gets start 0.5 × i and length 1 + i, a colour whose low byte i marks its origin,
        // and note 40 + i and volume 0.1 × (i + 1) that mark its track.
        const int index = add (names[i], 0.5 * i, 1.0 + i);
        auto* event = engine.getEvent (index);
        event->colour.store (0xff000000u + (uint32_t) i);
        event->midiNote.store (40 + i);
        event->volume.store (0.1f * (float) (i + 1));
    }

    // Tracks 1, 2 and 4 swap contents; 0 and 3 are not selected.
    for (int index : { 1, 2, 4 })
        click (onBar (index, 0.5 * index + 0.1), Mods (Mods::leftButtonModifier | Mods::commandModifier));

    bool moved = false;
    // Randomizing repeats, up to 40 times, until a selected track holds another track's content,
    // since a shuffle may leave the order as it was.
    for (int attempt = 0; attempt < 40 && ! moved; ++attempt)
    {
        canvas.handleTimelineMenuResult (TimelineCanvas::randomizeItem);
        std::multiset<juce::String> contents;
        for (int index : { 1, 2, 4 })
        {
            const auto* event = engine.getEvent (index);
            // The colour's low byte names the track this content came from, so sample, start and
            // length are checked against that origin while note and volume must match the current
            // track.
            const int from = (int) (event->colour.load() & 0xff);
            contents.insert (event->sample);
            EXPECT_EQ (event->sample, names[from]) << "sample, start, length and colour travel together";
            EXPECT_DOUBLE_EQ (event->start.load(), 0.5 * from);
            EXPECT_DOUBLE_EQ (event->length.load(), 1.0 + from);
            EXPECT_EQ (event->midiNote.load(), 40 + index) << "the MIDI note stays with its track";
            EXPECT_FLOAT_EQ (event->volume.load(), 0.1f * (float) (index + 1));
            moved = moved || from != index;

            // The shown transposition is the fit of the sample the track now plays.
            if (event->sample == "up3")
            {
                EXPECT_EQ (event->transposition.load(), 3);
            }
            if (event->sample == "down2")
            {
                EXPECT_EQ (event->transposition.load(), -2);
            }
        }
        // The selected contents are permuted among tracks 1, 2 and 4; unselected tracks 0 and 3
        // keep theirs.
        EXPECT_EQ (contents, (std::multiset<juce::String> { "up3", "down2", "plain" }));
        EXPECT_EQ (sampleAt (0), "zero");
        EXPECT_EQ (sampleAt (3), "nofit");
    }
    EXPECT_TRUE (moved);
    EXPECT_EQ (canvas.getSelection(), (std::set<int> { 1, 2, 4 }));

    // One selected event: nothing to shuffle with.
    click (onBar (1, startAt (1) + 0.1));
    ASSERT_EQ (canvas.getSelection(), std::set<int> { 1 });
    const auto before = sampleAt (1);
    canvas.randomizeVerticalOrder();
    EXPECT_EQ (sampleAt (1), before);
}

TEST_F (TimelineCanvasTest, DrawnLengthFollowsTheFitAndTheGlobalTransposition)
{
    add ("up3", 0.0, 2.0);
    add ("down2", 0.0, 2.0);
    add ("nofit", 0.0, 2.0);
    add ("plain", 0.0, 0.0);

    // Shifted up 3 semitones, "up3" plays faster: 2 / 2^(3/12) ≈ 1.68 s; "down2" shifted down 2
    // lasts 2 × 2^(2/12) ≈ 2.24 s.
    EXPECT_NEAR (canvas.getDrawnLength (0), 2.0 / std::pow (2.0, 3.0 / 12.0), 1.0e-9);
    EXPECT_NEAR (canvas.getDrawnLength (1), 2.0 * std::pow (2.0, 2.0 / 12.0), 1.0e-9);
    EXPECT_DOUBLE_EQ (canvas.getDrawnLength (2), 2.0) << "fits nowhere: as stored";
    EXPECT_DOUBLE_EQ (canvas.getDrawnLength (3), 1.0) << "no length: 1 s, no pitch classes: unshifted";

    engine.setTranspose (2);
    // The global transpose adds to the fit, 3 + 2 = 5 semitones: 2 / 2^(5/12) ≈ 1.50 s.
    EXPECT_NEAR (canvas.getDrawnLength (0), 2.0 / std::pow (2.0, 5.0 / 12.0), 1.0e-9);
}

//==============================================================================
// Pixels: a few that only the right drawing gives.

/** Whether the pixel is grey (equal channels). */
bool isGrey (juce::Colour c)
{
    // Any channel difference, however small, makes a pixel count as not grey.
    return c.getRed() == c.getGreen() && c.getGreen() == c.getBlue();
}

/** Counts the pixels in a rectangle whose colour passes the test. */
template <typename Test>
int countPixels (const juce::Image& image, juce::Rectangle<int> area, Test&& test)
{
    // Scans the half-open area row by row, since a juce::Rectangle's right and bottom edges lie
    // outside it.
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += test (image.getPixelAt (x, y)) ? 1 : 0;
    return count;
}

bool isGreenText (juce::Colour c)
{
    return c.getGreen() > 120 && c.getGreen() > c.getRed() + 60;
}
bool isRedText (juce::Colour c)
{
    return c.getRed() > 120 && c.getRed() > c.getGreen() + 60;
}

/** A bar in the accent of root C (0xffff496d), over whatever the track shows below it. */
bool isRootBar (juce::Colour c)
{
    // Tests only that red beats green by more than 60, which the bar colour meets whatever lies
    // beneath.
    return c.getRed() > c.getGreen() + 60;
}

TEST_F (TimelineCanvasTest, SuffixesAndBarColourTellHowTheSampleFits)
{
    canvas.setSize (800, 240);
    // At 100 px per second each 4 s bar spans 400 px on the 800 px canvas.
    canvas.setPixelsPerSecond (100.0f);
    add ("up3", 0.0, 4.0);
    add ("zero", 0.0, 4.0);
    add ("down2", 0.0, 4.0);
    add ("nofit", 0.0, 4.0);
    add ("plain", 0.0, 4.0);

    const auto image = editortest::snapshot (canvas);

    struct Case
    {
        const char* what;
        bool green, red;
    };
    const Case cases[] = {
        { "(+3st) in green", true, false },
        { "(+0st) in green", true, false },
        { "(-2st) in red", false, true },
        { "(muted) in red", false, true },
        { "no pitch classes: no suffix", false, false },
    };
    for (int track = 0; track < 5; ++track)
    {
        // Track t's label band is 11 rows from y 40t + 1 over the first 380 px; requiring more
        // than three matching pixels tolerates stray anti-aliased ones. Tracks follow the add
        // order, matching the cases.
        const juce::Rectangle<int> label (0, track * 40 + 1, 380, 11);
        EXPECT_EQ (countPixels (image, label, isGreenText) > 3, cases[track].green) << cases[track].what;
        EXPECT_EQ (countPixels (image, label, isRedText) > 3, cases[track].red) << cases[track].what;
    }

    // The waveform's middle line: root colour (C, red-pink) for a fit, grey for none.
    const int middle = 14 + 11;
    EXPECT_TRUE (isRootBar (image.getPixelAt (100, 40 + middle)));
    EXPECT_TRUE (isGrey (image.getPixelAt (100, 3 * 40 + middle)))
        << image.getPixelAt (100, 3 * 40 + middle).toString();
}

/** A software renderer that counts the boxes of negative width it is asked about: JUCE's
    drawText checks every text box against the clip before it lays the text out. */
class NegativeWidthBoxCounter : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit NegativeWidthBoxCounter (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

    // Counts each clip query whose box has negative width, then answers as the base renderer would
    // so drawing proceeds unchanged.
    bool clipRegionIntersects (const juce::Rectangle<int>& area) override
    {
        if (area.getWidth() < 0)
            ++numNegativeWidthBoxes;
        return juce::LowLevelGraphicsSoftwareRenderer::clipRegionIntersects (area);
    }

    int numNegativeWidthBoxes = 0;
};

TEST_F (TimelineCanvasTest, ShortBarsAskForNoTextBoxOfNegativeWidth)
{
    // Every kind of label (suffixes of each sign, muted, none) on bars from one pixel to wider
    // than name and suffix together, whole and wrapped at the loop end.
    canvas.setSize (800, 240);
    // 100 px per second gives bars of 1 to 60 px for lengths of 0.01 to 0.60 s.
    canvas.setPixelsPerSecond (100.0f);
    juce::Image image (juce::Image::ARGB, canvas.getWidth(), canvas.getHeight(), true, juce::SoftwareImageType());

    for (const auto* sample : { "zero", "up3", "down2", "nofit", "plain" })
    {
        // 7.97 s is 3 px before the 8 s loop end, so bars longer than 0.03 s cross it and are
        // drawn as a head and a wrapped tail.
        for (const double start : { 1.0, 7.97 })
        {
            // 5 samples × 2 starts × 60 lengths make 600 paints, each counted by a fresh renderer.
            for (int hundredths = 1; hundredths <= 60; ++hundredths)
            {
                engine.clearEvents();
                add (sample, start, hundredths / 100.0);

                NegativeWidthBoxCounter renderer (image);
                {
                    // The inner scope ends the Graphics before the count is read.
                    juce::Graphics g (renderer);
                    canvas.paintEntireComponent (g, true);
                }
                ASSERT_EQ (renderer.numNegativeWidthBoxes, 0)
                    << sample << " from " << start << " s, " << hundredths << " hundredths of a second long";
            }
        }
    }

    // A bar with room for both still shows its name and its suffix.
    engine.clearEvents();
    add ("zero", 1.0, 1.0);
    const auto drawn = editortest::snapshot (canvas);
    // The 1 s bar at 1 s covers x 100 to 200; its label band must show green suffix pixels and
    // near-white name pixels, bright and almost unsaturated.
    EXPECT_GT (countPixels (drawn, { 100, 1, 100, 11 }, isGreenText), 3);
    EXPECT_GT (countPixels (drawn, { 100, 1, 100, 11 },
                            [] (juce::Colour c) { return c.getBrightness() > 0.9f && c.getSaturation() < 0.1f; }),
               3);
}

TEST_F (TimelineCanvasTest, PaintsWrappedBarsSelectionAndPlayhead)
{
    add ("zero", 7.0, 2.0); // 350..400 px, then 0..50 px
    click (onBar (0, 7.5));
    // The playhead is set to 3 s and a block rendered so the position the canvas paints is the
    // engine's.
    engine.setPosition (3.0);
    renderBlock();

    const auto image = editortest::snapshot (canvas);
    const int middle = 14 + 11;
    // y 100 lies in track 2, which has no event.
    const auto background = image.getPixelAt (250, 100); // below every track

    auto isBar = [&] (int x) { return isRootBar (image.getPixelAt (x, middle)); };
    EXPECT_TRUE (isBar (20)) << "the tail from the loop start";
    EXPECT_TRUE (isBar (370)) << "the head before the loop end";
    EXPECT_FALSE (isBar (100));
    EXPECT_FALSE (isBar (300));

    // The selected track is tinted in the root colour, unselected space is not.
    const auto tinted = image.getPixelAt (210, 5);
    // (210, 5) is in track 0's label band, away from its bar, so the red lean there comes from the
    // track being selected.
    EXPECT_GT (tinted.getRed(), tinted.getBlue() + 8) << tinted.toString();
    EXPECT_TRUE (isGrey (background)) << background.toString();

    // The playhead at 3 s (150 px), yellow.
    const auto playhead = image.getPixelAt (150, 100);
    EXPECT_GT (playhead.getRed(), 150);
    EXPECT_GT (playhead.getGreen(), 150);
    EXPECT_LT (playhead.getBlue(), 100);
}

TEST_F (TimelineCanvasTest, StartsPastTheLoopEndAndAClearedLibraryStillDraw)
{
    add ("zero", 6.0, 1.0);
    engine.setLoopLength (4.0);
    canvas.setPixelsPerSecond (100.0f); // the 4 s loop over 400 px

    // Outside the loop: no bar anywhere inside it, only the marker at the loop end.
    auto image = editortest::snapshot (canvas);
    const int middle = 14 + 11;
    // At 100 px per second, no root-coloured pixel appears in track 0's bar band left of the
    // marker, including around x 250, where the bar would lie if 6 s were wrapped to 2 s.
    EXPECT_EQ (countPixels (image, { 0, 14, 380, 22 }, isRootBar), 0);
    EXPECT_EQ (canvas.hitTestEvent (250, middle), -1) << "nothing where a wrapped start would be";
    // The marker near the loop end, x 395, stands for the waiting event and is hit as it.
    ASSERT_EQ (canvas.hitTestEvent (395, middle), 0) << "the marker stands for it";

    // A press on the marker selects it and leaves it where it waits.
    click ({ 395.0f, (float) middle });
    EXPECT_EQ (canvas.getSelection(), std::set<int> { 0 });
    EXPECT_DOUBLE_EQ (startAt (0), 6.0);

    // Dragged far beyond the end, every segment still reads inside the overview.
    drag (onBar (0, 3.95, 100.0f), onBar (0, 3.95, 100.0f).translated (1234.0f, 0.0f), false);
    image = editortest::snapshot (canvas);
    canvas.mouseUp (editortest::mouseEvent (canvas, {}));
    EXPECT_TRUE (TimelineCanvas::startsInsideLoop (startAt (0), 4.0)) << "a moved event lands inside the loop";

    processor.sampleLibrary.clear();
    // With the library cleared, the event at 2 s still paints over 200 to 300 px, as a plain fill.
    engine.getEvent (0)->start.store (2.0);
    image = editortest::snapshot (canvas);
    EXPECT_TRUE (isRootBar (image.getPixelAt (250, middle))) << "without its sample the bar is a plain fill";
}

TEST_F (TimelineCanvasTest, WhatIsDrawnInsideAShortenedLoopIsWhatTheEngineSends)
{
    // Events at 0, 3 and 6 s of an 8 s loop, each with its own MIDI note, then the loop cut to 5 s.
    for (const double start : { 0.0, 3.0, 6.0 })
    {
        const int index = add ("zero", start, 0.5);
        // Notes 60, 61 and 62 let each note-on be traced back to its event index.
        engine.getEvent (index)->midiNote.store (60 + index);
    }

    /** The start of every note-on the engine sends over two passes of the loop, by note. */
    auto sounding = [this] {
        engine.setMidiOutput (true);
        engine.setPosition (0.0);
        engine.play();
        const double loop = engine.getLoopLength();
        std::map<int, std::set<double>> onsets;
        juce::AudioBuffer<float> block (2, 480);
        juce::MidiBuffer midi;
        // Each 480-sample block at 48 kHz is 0.01 s, so 2 × loop × 100 blocks cover two passes;
        // onsets are folded into the loop with fmod, and each note's set keeps a start once.
        for (int b = 0; b < (int) (2 * loop * 100); ++b)
        {
            block.clear();
            midi.clear();
            engine.process (block, midi);
            for (const auto metadata : midi)
                if (metadata.getMessage().isNoteOn())
                    onsets[metadata.getMessage().getNoteNumber() - 60].insert (
                        std::fmod ((b * 480 + metadata.samplePosition) / 48000.0, loop));
        }
        engine.stop();
        juce::AudioBuffer<float> block2 (2, 480);
        engine.process (block2, midi);
        return onsets;
    };

    /** Where the canvas draws each event's bar, by index. */
    auto drawn = [this] {
        std::map<int, std::set<double>> starts;
        for (int i = 0; i < engine.getNumEvents(); ++i)
            if (const auto start = canvas.getDrawnStart (i))
                starts[i].insert (*start);
        return starts;
    };

    for (const double loop : { 5.0, 8.0 })
    {
        SCOPED_TRACE (loop);
        engine.setLoopLength (loop);
        // The loop spans 400 px either way; at 5 s the event at 6 s is absent from both maps, at 8
        // s all three appear.
        canvas.setPixelsPerSecond ((float) (400.0 / loop));
        EXPECT_EQ (drawn(), sounding());
    }

    // The event that waits outside the 5 s loop is kept and drawn nowhere inside it.
    engine.setLoopLength (5.0);
    canvas.setPixelsPerSecond (80.0f);
    ASSERT_EQ (engine.getNumEvents(), 3);
    const auto image = editortest::snapshot (canvas);
    // Track 2's bar band (y 94 to 115) shows no bar, while track 1's event at 3 s lies inside the
    // 5 s loop and does.
    EXPECT_EQ (countPixels (image, { 0, 2 * 40 + 14, 380, 22 }, isRootBar), 0);
    EXPECT_GT (countPixels (image, { 0, 40 + 14, 380, 22 }, isRootBar), 0) << "the event at 3 s";
}

TEST_F (TimelineCanvasTest, IndicesThatNoLongerNameEventsAreSkipped)
{
    for (int i = 0; i < 4; ++i)
        add ("zero", 0.0, 1.0);
    canvas.selectAll();
    // Removing events 3 and 2 leaves the selection naming indices that no longer exist.
    engine.removeEvent (3);
    engine.removeEvent (2);

    editortest::snapshot (canvas);
    // After a paint the selection holds only the indices still present.
    EXPECT_EQ (canvas.getSelection(), (std::set<int> { 0, 1 })) << "the removed events left the selection";
    canvas.handleTimelineMenuResult (TimelineCanvas::distributeItem);
    // Two selected events over the 8 s loop are 4 s apart, so event 1 lands at 4 s.
    EXPECT_DOUBLE_EQ (startAt (1), 4.0) << "two selected: steps of 4 s";
    canvas.handleTimelineMenuResult (TimelineCanvas::randomizeItem);
    EXPECT_TRUE (canvas.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (engine.getNumEvents(), 0);

    // A drag whose event went away under it.
    add ("zero", 0.0, 1.0);
    canvas.mouseDown (editortest::mouseEvent (canvas, onBar (0, 0.5)));
    // The event is cleared between press and drag, so the drag and release find nothing to move
    // and the engine stays empty.
    engine.clearEvents();
    canvas.mouseDrag (editortest::mouseEvent (canvas, onBar (0, 1.5), Mods::leftButtonModifier, 1, onBar (0, 0.5)));
    canvas.mouseUp (editortest::mouseEvent (canvas, onBar (0, 1.5)));
    EXPECT_EQ (engine.getNumEvents(), 0);
}
} // namespace
