// The timeline's selection follows its events through every change of the event list, so
// Delete removes exactly the events the user selected.

#include "ui/sequencer/ActiveSampleRowComponent.h"
#include "ui/sequencer/SequencerPanel.h"

#include "tests/support/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace
{
using Mods = juce::ModifierKeys;
using Names = std::multiset<juce::String>;

/** The sequencer page with events a, b, c and d on tracks 0 to 3, starting at 0, 1, 2 and 3 s
    (their samples are not loaded: each bar is 1 s long). */
class TimelineSelection
{
public:
    // Members are initialised in declaration order, so host must stay first: engine and panel both
    // refer to host.processor, and canvas is taken from the already built panel.
    editortest::EditorTestProcessor host;
    SequencerEngine& engine = host.processor.sequencerEngine;
    SequencerPanel panel { host.processor };
    TimelineCanvas& canvas = panel.getCanvas();

    TimelineSelection()
    {
        panel.setSize (900, 614);
        for (auto* name : { "a", "b", "c", "d" })
            add (name);
        // The timer callback is called directly instead of waiting for a timer, so the page has
        // taken in all four events before a case starts.
        panel.timerCallback();
    }

    void add (const juce::String& name)
    {
        engine.addEvent (name);
        // The last index is taken as the new event's, which relies on addEvent appending. The
        // start equals that index in seconds; for example, a fifth event "e" gets index 4 and
        // starts at 4.0 s.
        const int index = engine.getNumEvents() - 1;
        engine.getEvent (index)->start.store ((double) index);
    }

    int indexOf (const juce::String& name) const
    {
        // The first event with a matching sample name wins, so duplicate names resolve to the
        // lowest index. The result is -1 when no event matches.
        for (int i = 0; i < engine.getNumEvents(); ++i)
            if (engine.getEvent (i)->sample == name)
                return i;
        return -1;
    }

    /** A command click on the event's bar, as the user adds it to the selection. */
    void select (const juce::String& name)
    {
        const int i = indexOf (name);
        // An ASSERT inside a helper returns only from the helper; the calling case carries on and
        // fails at its next check.
        ASSERT_GE (i, 0) << name;
        const auto start = engine.getEvent (i)->start.load();
        // The click lands half a second into the bar and 25 px down the track given by the event's
        // index. For example, c at index 2 starting at 2 s is clicked at x = 2.5 *
        // pixelsPerSecond, y = 2 * trackHeight + 25.
        const juce::Point<float> onBar ((float) ((start + 0.5) * canvas.getPixelsPerSecond()),
                                        (float) (i * TimelineCanvas::trackHeight + 25));
        editortest::click (canvas, onBar, Mods (Mods::leftButtonModifier | Mods::commandModifier));
    }

    /** The "X" of the event's row in the active samples list. */
    void pressListX (const juce::String& name)
    {
        auto& list = panel.getActiveSamplesList();
        const auto& rows = list.getRows();
        // Rows are matched by sample name instead of assuming row order equals event order.
        for (int row = 0; row < (int) rows.size(); ++row)
        {
            if (rows[(size_t) row].sampleName != name)
                continue;
            // A row with no component yields null, which fails this lookup instead of pressing
            // nothing.
            auto* component =
                dynamic_cast<ActiveSampleRowComponent*> (list.getListBox().getComponentForRowNumber (row));
            ASSERT_NE (component, nullptr) << name;
            editortest::press (component->getRemoveButton());
            return;
        }
        FAIL() << "no row for " << name;
    }

    Names selectedNames() const
    {
        Names names;
        // Each selected index is turned back into a name through the engine, so an index that no
        // longer points at an event is left out. A multiset keeps a name selected twice visible as
        // two entries.
        for (const int i : canvas.getSelection())
            if (const auto* event = engine.getEvent (i))
                names.insert (event->sample);
        return names;
    }

    Names eventNames() const
    {
        Names names;
        for (int i = 0; i < engine.getNumEvents(); ++i)
            names.insert (engine.getEvent (i)->sample);
        return names;
    }
};

TEST (TimelineSelection, FollowsItsEventsThroughEveryChangeOfTheListAndDeleteRemovesOnlyThose)
{
    struct Case
    {
        // Each case gives the events to select, a change to the event list, the selection expected
        // afterwards, and the events expected to remain after Delete.
        const char* what;
        std::vector<juce::String> selected;
        std::function<void (TimelineSelection&)> change;
        Names selectedAfter;
        Names leftAfterDelete;
    };
    const Case cases[] = {
        { "list X above the selection (the third of four selected, the first removed)",
          { "c" },
          [] (auto& f) { f.pressListX ("a"); },
          { "c" },
          { "b", "d" } },
        { "list X below the selection", { "b" }, [] (auto& f) { f.pressListX ("d"); }, { "b" }, { "a", "c" } },
        { "list X on the selected event: nothing left to delete",
          { "b" },
          [] (auto& f) { f.pressListX ("b"); },
          {},
          { "a", "c", "d" } },
        { "list X on one of two selected", { "a", "c" }, [] (auto& f) { f.pressListX ("a"); }, { "c" }, { "b", "d" } },
        { "removal elsewhere, before the page looked",
          { "d" },
          [] (auto& f) { f.engine.removeEvent (1); },
          { "d" },
          { "a", "c" } },
        { "another event moved across the selection",
          { "c" },
          [] (auto& f) { f.engine.moveEvent (0, 3); },
          { "c" },
          { "a", "b", "d" } },
        { "the selected event moved to another track",
          { "b" },
          [] (auto& f) { f.engine.moveEvent (1, 3); },
          { "b" },
          { "a", "c", "d" } },
        { "a new event inserted above the selection",
          { "c" },
          [] (auto& f) {
              f.add ("e");
              f.engine.moveEvent (4, 0);
          },
          { "c" },
          { "a", "b", "d", "e" } },
        { "a new event appended",
          { "d" },
          [] (auto& f) {
              f.add ("e");
              f.panel.timerCallback();
          },
          { "d" },
          { "a", "b", "c", "e" } },
        { "shuffle of the selected tracks keeps those tracks",
          { "b", "c" },
          [] (auto& f) { f.canvas.handleTimelineMenuResult (TimelineCanvas::randomizeItem); },
          { "b", "c" },
          { "a", "d" } },
        { "distribute keeps every event",
          { "a", "d" },
          [] (auto& f) { f.canvas.handleTimelineMenuResult (TimelineCanvas::distributeItem); },
          { "a", "d" },
          { "b", "c" } },
        { "Clear All Tracks, then the same samples again",
          { "b" },
          [] (auto& f) {
              f.canvas.handleTimelineMenuResult (TimelineCanvas::clearAllItem);
              for (auto* name : { "a", "b", "c", "d" })
                  f.add (name);
          },
          {},
          { "a", "b", "c", "d" } },
        { "cleared elsewhere, then the same samples again",
          { "a", "b", "c", "d" },
          [] (auto& f) {
              f.engine.clearEvents();
              for (auto* name : { "a", "b", "c", "d" })
                  f.add (name);
              f.panel.timerCallback();
          },
          {},
          { "a", "b", "c", "d" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets a new fixture, so no selection or event list carries over between cases.
        TimelineSelection f;
        for (const auto& name : c.selected)
            f.select (name);
        // ASSERT_EQ in the test body returns from the whole test, so a failed initial selection
        // also skips the remaining cases.
        ASSERT_EQ (f.selectedNames(), Names (c.selected.begin(), c.selected.end()));

        c.change (f);
        EXPECT_EQ (f.selectedNames(), c.selectedAfter);

        const bool consumed = f.canvas.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
        // Delete is consumed exactly when something stays selected. With nothing selected, the
        // event list must come through unchanged.
        EXPECT_EQ (consumed, ! c.selectedAfter.empty()) << "Delete is taken only with something selected";
        EXPECT_EQ (f.eventNames(), c.leftAfterDelete);
    }
}

TEST (TimelineSelection, HighlightAndShiftRangeFollowTheSelectedEvent)
{
    TimelineSelection f;
    f.select ("c");
    f.pressListX ("a"); // c moves up to track 1

    // The tint in the root colour lies on c's track, far right of every bar.
    const auto image = editortest::snapshot (f.canvas);
    // One pixel is sampled at x = 800, 20 px into the track, and counts as tinted when its red
    // exceeds its blue by more than 8.
    const auto isTinted = [&image] (int track) {
        const auto colour = image.getPixelAt (800, track * TimelineCanvas::trackHeight + 20);
        return colour.getRed() > colour.getBlue() + 8;
    };
    EXPECT_TRUE (isTinted (1));
    EXPECT_FALSE (isTinted (2));
    // The anchor moved with c from index 2 to index 1.
    EXPECT_EQ (f.canvas.getAnchorIndex(), 1);

    // A shift click ranges from c where it is now.
    const juce::Point<float> onD ((float) (3.5 * f.canvas.getPixelsPerSecond()),
                                  2.0f * TimelineCanvas::trackHeight + 25.0f);
    editortest::click (f.canvas, onD, Mods (Mods::leftButtonModifier | Mods::shiftModifier));
    // The range runs from the anchor at index 1 to d at index 2, so it covers c and d and nothing
    // else.
    EXPECT_EQ (f.selectedNames(), (Names { "c", "d" }));
}
} // namespace
