/*
 * Checks the active samples list: one row per event that has a sample name, sorted by name,
 * carrying the library folder, pitch classes and transposition of its sample. Each row's remove
 * button must remove its own event, even after the engine reorders, duplicates or replaces events.
 * ListFixture loads samples into the processor's library under the folder key "Keys", renders one
 * block, and answers removal requests as the page does: record the index, remove the event,
 * rebuild. The list sees engine changes only on rebuild() or refresh(), so each test calls one of
 * them where it wants the list to look again.
 */
#include "tests/support/EditorTestSupport.h"
#include "tests/support/JucePrinters.h"
#include "tests/support/SampleFolderFixture.h"
#include "ui/theme/PitchClassColours.h"
#include "ui/sequencer/ActiveSampleRowComponent.h"
#include "ui/sequencer/ActiveSamplesList.h"

#include <gtest/gtest.h>

using editortest::EditorTestProcessor;

namespace
{
/** A processor whose library holds a few samples, and a list on it sized like the page's. */
struct ListFixture
{
    explicit ListFixture (std::vector<SampleFolderFixture::Sample> samples) : folder (std::move (samples))
    {
        folder.loadInto (fixture.processor.sampleLibrary, "Keys");
        fixture.renderBlock(); // the engine publishes its note set
        list.setSize (600, 120);
        // What the page does with a removal request.
        list.onRemoveRequested = [this] (int index) {
            removed.add (index);
            engine().removeEvent (index);
            list.rebuild();
        };
    }

    SequencerEngine& engine() { return fixture.processor.sequencerEngine; }

    // All events are added before a single rebuild.
    void addEvents (const juce::StringArray& names)
    {
        for (auto& name : names)
            engine().addEvent (name);
        list.rebuild();
    }

    // Throwing turns a missing row into a test error instead of a null dereference.
    // getComponentForRowNumber gives no component for a row that does not exist, as the last
    // remove test checks.
    ActiveSampleRowComponent& row (int index)
    {
        auto* component = dynamic_cast<ActiveSampleRowComponent*> (list.getListBox().getComponentForRowNumber (index));
        if (component == nullptr)
            throw std::runtime_error ("no row component");
        return *component;
    }

    // Read from the list's row data, not from its components, so this also covers rows that have
    // no component.
    juce::StringArray rowNames() const
    {
        juce::StringArray names;
        for (auto& item : list.getRows())
            names.add (item.sampleName);
        return names;
    }

    // Names in the engine's event order, which the move and remove tests compare against.
    juce::StringArray eventNames()
    {
        juce::StringArray names;
        for (int i = 0; i < engine().getNumEvents(); ++i)
            names.add (engine().getEvent (i)->sample);
        return names;
    }

    // Members are built in this order, so the processor exists before the folder loads into it and
    // before the list is given it.
    EditorTestProcessor fixture;
    SampleFolderFixture folder;
    ActiveSamplesList list { fixture.processor };
    juce::Array<int> removed;
};
} // namespace

// Each pitch class wraps into 0 to 11 (-1 to B, 13 to C#, 24 to C), and the text keeps the order
// of the list without sorting it.
TEST (ActiveSamplesList, PitchClassText)
{
    struct Case
    {
        std::vector<int> pitchClasses;
        const char* text;
    };
    const Case cases[] = {
        { { 0, 4, 7 }, "[C, E, G]" },
        { {}, "[]" },
        { { 11, 1, 3, 6, 8, 10 }, "[B, C#, D#, F#, G#, A#]" },
        { { -1, 13, 24 }, "[B, C#, C]" },
    };

    for (auto& c : cases)
    {
        PitchClassList list;
        for (auto pc : c.pitchClasses)
            list.add (pc);
        EXPECT_EQ (ActiveSamplesList::pitchClassText (list), c.text);
    }
}

TEST (ActiveSamplesList, RowsAreSortedByCodePointAndCarryFolderPitchClassesAndTransposition)
{
    // Three samples in one folder; "A" and "a" differ only in case.
    ListFixture f ({ { "b", { "C", "E", "G" } }, { "A", { "C#" } }, { "a", { "D" } } });
    EXPECT_EQ (f.list.getHeaderLabel().getText(), "Active Samples");

    // Five events: the empty name gets no row, and "ghost" has no sample in the library.
    f.addEvents ({ "b", "", "ghost", "a", "A" });

    // Sorted by code point, upper case before lower: "A", "a", "b", then "ghost".
    EXPECT_EQ (f.rowNames(), juce::StringArray ({ "A", "a", "b", "ghost" }));
    EXPECT_EQ (f.list.getHeaderLabel().getText(), "Active Samples (4)");

    struct Expected
    {
        const char* folder;
        int eventIndex;
        const char* pitchText;
        int transposition;
    };
    // Each row keeps the index of its own event: "A" was added last, so it is index 4. C# alone is
    // transposed, by -1, into the starting C major, while D and C E G fit as they are.
    const Expected expected[] = {
        { "Keys", 4, "[C#]", -1 },
        { "Keys", 3, "[D]", 0 },
        { "Keys", 0, "[C, E, G]", 0 },
        { "", 2, "[]", 0 }, // not in the library: the name alone
    };

    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        auto& content = f.row (i).getContent();
        EXPECT_EQ (content.folderKey, expected[i].folder);
        EXPECT_EQ (content.eventIndex, expected[i].eventIndex);
        EXPECT_EQ (content.pitchText, expected[i].pitchText);
        EXPECT_EQ (content.transposition, expected[i].transposition);
    }

    // The sign is always written, even for zero.
    EXPECT_EQ (ActiveSampleRowComponent::transpositionText (0), "+0st");
    EXPECT_EQ (ActiveSampleRowComponent::transpositionText (2), "+2st");
    EXPECT_EQ (ActiveSampleRowComponent::transpositionText (-3), "-3st");
}

TEST (ActiveSamplesList, EachXRemovesItsOwnEventAfterAReorder)
{
    ListFixture f ({ { "c", { "C" } }, { "a", { "C" } }, { "b", { "C" } } });
    f.addEvents ({ "c", "a", "b" });
    ASSERT_EQ (f.rowNames(), juce::StringArray ({ "a", "b", "c" }));
    // Row 2 is "c", added first as event 0.
    ASSERT_EQ (f.row (2).getContent().eventIndex, 0);

    // The canvas moves c to the end, and the list has not looked yet: c's "X" still finds c.
    f.engine().moveEvent (0, 2);
    ASSERT_EQ (f.eventNames(), juce::StringArray ({ "a", "b", "c" }));
    // The row still holds index 0, yet the press removes index 2, where c now is: the row finds
    // its event itself rather than trusting its stored index.
    editortest::press (f.row (2).getRemoveButton());
    EXPECT_EQ (f.removed, juce::Array<int> ({ 2 }));
    EXPECT_EQ (f.eventNames(), juce::StringArray ({ "a", "b" }));

    // A reorder alone, seen at the next refresh: the rows learn the new indices.
    f.engine().moveEvent (1, 0);
    f.list.refresh();
    EXPECT_EQ (f.row (0).getContent().eventIndex, 1);
    EXPECT_EQ (f.row (1).getContent().eventIndex, 0);

    editortest::press (f.row (0).getRemoveButton());
    // Removing row 0, which is a, leaves b; the rebuild in the removal handler drops a's row.
    EXPECT_EQ (f.eventNames(), juce::StringArray ("b"));
    EXPECT_EQ (f.rowNames(), juce::StringArray ("b"));

    editortest::press (f.row (0).getRemoveButton());
    EXPECT_EQ (f.engine().getNumEvents(), 0);
    EXPECT_EQ (f.list.getHeaderLabel().getText(), "Active Samples (0)");
    // With no events the list has no rows, so row 0 has no component.
    EXPECT_EQ (f.list.getListBox().getComponentForRowNumber (0), nullptr);
}

// Three rows of the same name must still each map to a different event: 0, 2 and 3, in some order.
TEST (ActiveSamplesList, TheSameSampleThreeTimesGivesThreeRowsThatRemoveTheirOwnEvents)
{
    ListFixture f ({ { "kick", { "C" } }, { "snare", { "D" } } });
    f.addEvents ({ "kick", "snare", "kick", "kick" });
    ASSERT_EQ (f.rowNames(), juce::StringArray ({ "kick", "kick", "kick", "snare" }));

    juce::Array<int> indices;
    for (int i = 0; i < 3; ++i)
        indices.add (f.row (i).getContent().eventIndex);
    indices.sort();
    EXPECT_EQ (indices, juce::Array<int> ({ 0, 2, 3 }));

    // The middle kick row; whichever event it holds is the one removed, and the other two kick
    // events stay.
    const int third = f.row (1).getContent().eventIndex;
    editortest::press (f.row (1).getRemoveButton());
    EXPECT_EQ (f.removed, juce::Array<int> ({ third }));
    EXPECT_EQ (f.eventNames().size(), 3);
}

TEST (ActiveSamplesList, RowsOfEventsThatAreGoneRemoveNothing)
{
    ListFixture f ({ { "kick", { "C" } }, { "snare", { "D" } } });
    f.addEvents ({ "kick", "snare" });

    // Replaced by new events of the same names before the list looked: the old rows name
    // events that no longer exist, though their indices are valid again.
    f.engine().clearEvents();
    f.engine().addEvent ("snare");
    f.engine().addEvent ("kick");
    // Both rows point at events that clearEvents() removed, so neither press sends a request.
    editortest::press (f.row (0).getRemoveButton());
    editortest::press (f.row (1).getRemoveButton());
    EXPECT_TRUE (f.removed.isEmpty());
    EXPECT_EQ (f.eventNames(), juce::StringArray ({ "snare", "kick" }));

    // After refresh the rows name the new events: "kick", first by name, is now event 1.
    f.list.refresh();
    EXPECT_EQ (f.row (0).getContent().eventIndex, 1);
    editortest::press (f.row (0).getRemoveButton());
    EXPECT_EQ (f.eventNames(), juce::StringArray ("snare"));
}

TEST (ActiveSamplesList, TranspositionsFollowARefitWithoutARebuild)
{
    ListFixture f ({ { "sharp", { "C#" } }, { "plain", { "C", "E", "G" } } });
    f.addEvents ({ "sharp", "plain" });
    ASSERT_EQ (f.rowNames(), juce::StringArray ({ "plain", "sharp" }));
    ASSERT_EQ (f.row (1).getContent().transposition, -1); // C# into C major

    // D major: C# fits as it is, C E G fits two semitones up (as D F# A).
    f.fixture.publishAndRender (2);
    // Transposition is an atomic read with load(); the refit after a root change writes it.
    ASSERT_EQ (f.engine().getEvent (0)->transposition.load(), 0);
    ASSERT_EQ (f.engine().getEvent (1)->transposition.load(), 2);

    // refresh() alone updates both the components and getRows(). Rows are sorted plain then sharp,
    // so row 0 is event 1.
    f.list.refresh();
    EXPECT_EQ (f.row (1).getContent().transposition, 0);
    EXPECT_EQ (f.row (0).getContent().transposition, 2);
    EXPECT_EQ (f.list.getRows()[0].transposition, 2);
}

TEST (ActiveSamplesList, RowLayoutAndRootColourFollowingARootChange)
{
    ListFixture f ({ { "pad", { "C", "E", "G" } } });
    f.addEvents ({ "pad" });

    auto& row = f.row (0);
    ASSERT_EQ (row.getHeight(), ActiveSamplesList::rowHeight);
    // With the list at 600 by 120, the header and the list box keep 4 pixels from each edge. Both
    // are 592 wide, and the box runs from 25 to 116.
    EXPECT_EQ (row.getRemoveButton().getBounds(), juce::Rectangle<int> (2, 2, 20, 22));
    EXPECT_EQ (f.list.getHeaderLabel().getBounds(), juce::Rectangle<int> (4, 4, 592, 18));
    EXPECT_EQ (f.list.getListBox().getBounds(), juce::Rectangle<int> (4, 25, 592, 91));

    // The last 35 pixels of the row less a 4-pixel margin, where the transposition is drawn in the
    // root's colour.
    const auto transpositionArea = juce::Rectangle<int> (row.getWidth() - 35, 0, 31, row.getHeight());
    auto rootColourShows = [&] (int root) {
        return editortest::anyPixelIs (editortest::snapshot (row), transpositionArea,
                                       pitchClassColour (root).getARGB());
    };

    EXPECT_TRUE (rootColourShows (0));

    // 16 wraps to 4; the row's content and colour change without a rebuild.
    f.list.setRootPitchClass (16); // E, without a rebuild
    EXPECT_EQ (f.list.getRootPitchClass(), 4);
    EXPECT_EQ (row.getContent().rootPitchClass, 4);
    EXPECT_TRUE (rootColourShows (4));
    EXPECT_FALSE (rootColourShows (0));
}
