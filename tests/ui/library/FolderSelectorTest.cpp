/*
 * Checks the folder selector: a popup that lists a generated library's folders with their sample
 * figures, narrows them by search text and pitch-class count, and sorts them by name or by type,
 * plus a button that opens that popup in a call-out box and reports a pick. Each fixture writes a
 * small library and several broken folders into a temporary directory and builds a SampleLibrary
 * on its own NonAudioLock. Tests drive the popup through its own controls and list rows, then hold
 * the call-out box by SafePointer and run the message loop until it has deleted itself. Showing a
 * popup needs desktop windows allowed first.
 */
#include "tests/support/AudioFixtures.h"
#include "tests/support/DesktopWindowSupport.h"
#include "tests/support/EditorTestSupport.h"
#include "tests/support/GeneratedLibrary.h"

#include "engine/library/SampleLibrary.h"
#include "ui/library/FolderSelectorButton.h"
#include "ui/library/FolderSelectorPopup.h"

#include <gtest/gtest.h>

using fixtures::TempDir;

namespace
{
/** Runs the message loop until the call-out box has closed (or two seconds have passed). */
bool waitUntilClosed (const juce::Component::SafePointer<juce::Component>& box)
{
    // The SafePointer turns null once the box is deleted, so the deletion itself is the stop
    // condition; a false result means the loop gave up before that happened.
    return editortest::runMessageLoopUntil ([&box] { return box == nullptr; });
}

/** Desktop windows (the call-out box) under a bare Xvfb: JUCE opens its X library with the
    desktop's displays, and only then can the error handler go in. */
void allowDesktopWindows()
{
    // The displays are fetched only for their side effect and the result is dropped; this call has
    // to stay ahead of the handler below.
    juce::ignoreUnused (juce::Desktop::getInstance().getDisplays());
    tolerateXErrorsForDesktopWindows();
}

juce::Component* boxOf (FolderSelectorPopup* popup)
{
    // A shown popup sits inside a CallOutBox; a null popup, or one without such a parent, gives
    // nullptr, which the callers' ASSERT_NE checks catch.
    return popup != nullptr ? popup->findParentComponentOfClass<juce::CallOutBox>() : nullptr;
}

juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position, int clicks)
{
    // Every synthetic event carries the left button; clicks sets the click count, so 2 makes a
    // press read as the second click of a double click.
    return editortest::mouseEvent (component, position, juce::ModifierKeys::leftButtonModifier, clicks);
}

/** A click (or a double click) on the row of the popup's list, as the mouse delivers it. */
void clickRow (FolderSelectorPopup& popup, int row, bool doubleClick)
{
    auto& list = popup.getListBox();
    // Hit-tests the list at its horizontal middle, 4 pixels into the row's band: row 2 is probed
    // at y = 2 × rowHeight + 4, which holds only while the list is scrolled to its top.
    auto* rowComponent = list.getComponentAt (list.getWidth() / 2, row * FolderSelectorPopup::rowHeight + 4);
    ASSERT_NE (rowComponent, nullptr);
    // getComponentAt returns the list itself where no row component lies, for example below the
    // last shown row.
    ASSERT_NE (rowComponent, &list);

    const juce::Point<float> position (10.0f, 10.0f);
    // Events go straight to the row component rather than through the desktop, so no real pointer
    // is needed; this press and release form the first click.
    rowComponent->mouseDown (mouseEventAt (*rowComponent, position, 1));
    rowComponent->mouseUp (mouseEventAt (*rowComponent, position, 1));
    if (doubleClick)
    {
        // A second press and release with click count 2, then mouseDoubleClick, so the popup sees
        // both clicks and the double click; the pick test later checks that this still yields only
        // one pick.
        rowComponent->mouseDown (mouseEventAt (*rowComponent, position, 2));
        rowComponent->mouseUp (mouseEventAt (*rowComponent, position, 2));
        rowComponent->mouseDoubleClick (mouseEventAt (*rowComponent, position, 2));
    }
}

class FolderSelector : public ::testing::Test
{
protected:
    FolderSelector()
    {
        // Runs before anything that could open a window, since every test in this fixture may show
        // a call-out box.
        allowDesktopWindows();
        fixtures::writeSmallLibrary (root.get());
        // Together with the small library this gives the eleven folders that the cases below count
        // on.
        fixtures::writeBrokenFolders (root.get());
    }

    juce::String rootPath() const { return root.get().getFullPathName(); }

    TempDir root;
    NonAudioLock nonAudioLock;
    // Declared after nonAudioLock, which it is built on; members are constructed in declaration
    // order, so swapping the two would hand the library an unconstructed lock.
    SampleLibrary library { nonAudioLock };
};
} // namespace

//==============================================================================
TEST_F (FolderSelector, PopupSearchFilterAndSort)
{
    struct Case
    {
        const char* search;
        int filterItem; // 1 "All PCs" ... 4 "3 PCs" ... 9 "8+ PCs"
        int sortItem;   // 1 "A-Z", 2 "By Type"
        juce::StringArray shown;
        const char* countText;
    };

    // The count text is "11 folders" when nothing is hidden and "shown/total" otherwise; "PAD"
    // keeps only Soft pads, so search ignores letter case and gives 1/11. Sorting by type lists
    // the untyped and broken folders by name, then Drum loops (LOOP), Soft pads (PHRASE) and Bells
    // (ONESHOT).
    const Case cases[] = {
        { "",
          1,
          1,
          { "Bells", "Broken cut off", "Broken list", "Broken nesting", "Broken pitch classes", "Broken size",
            "Clusters", "Drum loops", "Field recordings", "Soft pads", "Voices" },
          "11 folders" },
        { "PAD", 1, 1, { "Soft pads" }, "1/11" },
        { "", 4, 1, { "Bells", "Soft pads" }, "2/11" }, // 3 PCs: all three, and two to four
        { "", 3, 1, { "Soft pads" }, "1/11" },          // 2 PCs
        { "", 2, 1, { "Drum loops" }, "1/11" },         // 1 PC
        { "", 8, 1, { "Clusters" }, "1/11" },           // 7 PCs: 7 to 10
        { "", 9, 1, { "Clusters" }, "1/11" },           // 8+ PCs
        { "", 7, 1, {}, "0/11" },                       // 6 PCs
        { "",
          1,
          2,
          { "Broken cut off", "Broken list", "Broken nesting", "Broken pitch classes", "Broken size", "Clusters",
            "Field recordings", "Voices", "Drum loops", "Soft pads", "Bells" },
          "11 folders" },
        { "o",
          1,
          2,
          { "Broken cut off", "Broken list", "Broken nesting", "Broken pitch classes", "Broken size",
            "Field recordings", "Voices", "Drum loops", "Soft pads" },
          "9/11" },
    };

    for (auto& c : cases)
    {
        // A fresh popup for each case, so no search, filter or sort from an earlier case carries
        // over.
        FolderSelectorPopup popup (&library, rootPath());
        // 396 is the largest height the button gives the popup (see the height test), so no row is
        // left unlaid out.
        popup.setSize (FolderSelectorButton::popupWidth, 396);

        // The text is set without notification and the change handler is called directly, so the
        // filtering runs exactly once and synchronously before the checks.
        popup.getSearchBox().setText (c.search, juce::dontSendNotification);
        popup.textEditorTextChanged (popup.getSearchBox());
        // sendNotificationSync makes the combo boxes' change handlers run before the next line
        // rather than later on the message loop.
        popup.getPitchClassFilterBox().setSelectedId (c.filterItem, juce::sendNotificationSync);
        popup.getSortBox().setSelectedId (c.sortItem, juce::sendNotificationSync);

        EXPECT_EQ (popup.getShownFolders(), c.shown)
            << "search '" << c.search << "', filter " << c.filterItem << ", sort " << c.sortItem;
        EXPECT_EQ (popup.getCountText(), juce::String (c.countText)) << c.search << " " << c.filterItem;
        // getNumRows must agree with the shown list, or the list box would draw rows for folders
        // that are hidden.
        EXPECT_EQ (popup.getNumRows(), c.shown.size());

        // Emptying the search and going back to "All PCs" returns to the plain count.
        popup.getSearchBox().setText ({}, juce::dontSendNotification);
        popup.textEditorTextChanged (popup.getSearchBox());
        popup.getPitchClassFilterBox().setSelectedId (1, juce::sendNotificationSync);
        EXPECT_EQ (popup.getCountText(), juce::String ("11 folders"));
    }
}

TEST_F (FolderSelector, PopupFiguresOfEveryFolder)
{
    struct Case
    {
        const char* folder;
        const char* figures;
        const char* tag;
    };

    // Figures are the sample count, followed by the pitch-class count in brackets, or by a range
    // such as "2-4pc" where samples differ; a refused metadata file shows "unreadable" rather than
    // a count.
    const Case cases[] = {
        { "Bells", "12 (3pc)", "ONESHOT" },
        { "Soft pads", "12 (2-4pc)", "PHRASE" },
        { "Drum loops", "8 (1pc)", "LOOP" },
        { "Clusters", "5 (7-10pc)", "" },
        { "Voices", "6", "" },               // note names only: no range
        { "Field recordings", "4", "" },     // no samples_data.json: its audio files
        { "Broken list", "unreadable", "" }, // refused by the reader: never shown as 0
        { "Broken cut off", "unreadable", "" },
        { "Broken nesting", "unreadable", "" },
        { "Broken size", "unreadable", "" },
        { "Broken pitch classes", "2", "" },
    };

    FolderSelectorPopup popup (&library, rootPath());
    // Every folder of the library gets exactly one record when the popup is constructed; a missing
    // or extra folder fails here before the per-folder checks.
    ASSERT_EQ (popup.getFolderInfo().size(), std::size (cases));

    for (auto& c : cases)
    {
        // getFolderInfo is looked up by folder name, so a renamed fixture folder shows up here as
        // a missing record.
        auto record = popup.getFolderInfo().find (c.folder);
        ASSERT_NE (record, popup.getFolderInfo().end()) << c.folder;
        EXPECT_EQ (record->second.getFiguresText(), juce::String (c.figures)) << c.folder;
        EXPECT_EQ (record->second.getTypeTag(), juce::String (c.tag)) << c.folder;
    }
}

TEST_F (FolderSelector, FilteringAndSortingReadNoFile)
{
    FolderSelectorPopup popup (&library, rootPath());
    // The whole library is deleted once the popup exists, so the checks below can pass only if
    // filtering and sorting reuse the records read at construction.
    ASSERT_TRUE (root.get().deleteRecursively());

    popup.getPitchClassFilterBox().setSelectedId (4, juce::sendNotificationSync); // "3 PCs"
    popup.getSortBox().setSelectedId (2, juce::sendNotificationSync);
    // Under "3 PCs" only Bells and Soft pads remain, and sorting by type puts PHRASE before
    // ONESHOT.
    EXPECT_EQ (popup.getShownFolders(), juce::StringArray ({ "Soft pads", "Bells" }));
    EXPECT_EQ (popup.getFolderInfo().at ("Bells").getFiguresText(), juce::String ("12 (3pc)"));
}

TEST (FolderSelectorPopupHeight, SixToFifteenRowsHigh)
{
    struct Case
    {
        int folders;
        int height;
        bool scrolls;
    };

    // Heights stay at 180 up to six rows, then grow by 24 pixels a row, 180 + 4 × 24 = 276 for ten
    // and 180 + 9 × 24 = 396 for fifteen; beyond fifteen the height stays at 396 and the list
    // scrolls.
    const Case cases[] = { { 0, 180, false },  { 3, 180, false },  { 6, 180, false },
                           { 10, 276, false }, { 15, 396, false }, { 40, 396, true } };

    for (auto& c : cases)
    {
        // Called in every case, because each case shows a real call-out box.
        allowDesktopWindows();
        TempDir root;
        // One silent WAV per folder is enough for the folder to be listed and counted.
        for (int i = 0; i < c.folders; ++i)
            fixtures::writeSilentWavs (root["Folder " + juce::String (i)], "take", 1);

        NonAudioLock nonAudioLock;
        SampleLibrary library { nonAudioLock };
        FolderSelectorButton button (&library, root.get().getFullPathName());
        button.setBounds (0, 0, 120, 24);
        button.showPopup();

        auto* popup = button.getOpenPopup();
        ASSERT_NE (popup, nullptr);
        EXPECT_EQ (popup->getWidth(), 300);
        EXPECT_EQ (popup->getHeight(), c.height) << c.folders << " folders";
        EXPECT_EQ (popup->getCountText(), juce::String (c.folders) + " folders");
        EXPECT_EQ (popup->getListBox().getViewport()->canScrollVertically(), c.scrolls) << c.folders << " folders";

        juce::Component::SafePointer<juce::Component> box (boxOf (popup));
        ASSERT_NE (box, nullptr);
        // exitModalState dismisses the box, and waiting lets it be deleted before this iteration's
        // library and TempDir go out of scope.
        box->exitModalState (0);
        EXPECT_TRUE (waitUntilClosed (box));
    }
}

//==============================================================================
TEST_F (FolderSelector, ButtonTextAndUnpitchedDot)
{
    // Bells is loaded as a folder, while Field recordings is loaded one file at a time; those
    // samples come without pitch classes, which the dot case expects.
    ASSERT_TRUE (library.loadFolder (root["Bells"], "Bells"));
    for (auto& file : root["Field recordings"].findChildFiles (juce::File::findFiles, false, "*.wav"))
        ASSERT_TRUE (library.loadSample (file, {}, "Field recordings"));

    struct Case
    {
        const char* folder;
        const char* text;
        int count;
        bool dot;
    };

    // The "(n)" suffix appears only when the library holds samples for the chosen folder; an empty
    // name gives the placeholder text.
    const Case cases[] = {
        { "Bells", "Bells (12)", 12, false },
        { "Soft pads", "Soft pads", 0, false },                  // chosen, nothing loaded yet
        { "Field recordings", "Field recordings (4)", 4, true }, // samples without pitch classes
        { "", "Select folder...", 0, false },
    };

    for (auto& c : cases)
    {
        FolderSelectorButton button (&library, rootPath());
        button.setBounds (0, 0, 160, 24);
        // Every new button starts with the placeholder text, whatever the library holds.
        EXPECT_EQ (button.getButtonText(), juce::String ("Select folder..."));

        button.setFolder (c.folder);
        EXPECT_EQ (button.getButtonText(), juce::String (c.text)) << c.folder;
        EXPECT_EQ (button.getSampleCount(), c.count) << c.folder;
        EXPECT_EQ (button.hasUnpitchedSample(), c.dot) << c.folder;

        // The dot is looked for at 8 pixels from the right edge and 8 pixels down; the pixel must
        // match the dot colour exactly when, and only when, a sample lacks pitch classes.
        auto image = button.createComponentSnapshot (button.getLocalBounds());
        EXPECT_EQ (image.getPixelAt (button.getWidth() - 8, 8)
                       == juce::Colour (FolderSelectorButton::unpitchedDotColour),
                   c.dot)
            << c.folder;
    }
}

TEST_F (FolderSelector, ButtonCountFollowsLoadingThroughRefresh)
{
    FolderSelectorButton button (&library, rootPath());
    button.setFolder ("Bells");
    EXPECT_EQ (button.getButtonText(), juce::String ("Bells"));

    ASSERT_TRUE (library.loadFolder (root["Bells"], "Bells"));
    // Loading alone leaves the text at "Bells"; the count appears only after refresh() reads the
    // library again.
    button.refresh();
    EXPECT_EQ (button.getButtonText(), juce::String ("Bells (12)"));
}

TEST_F (FolderSelector, APickCallsTheOwnerOnceAndClosesTheBox)
{
    // Runs once for a single click and once for a double click, which must both pick once and
    // close the box.
    for (bool doubleClick : { false, true })
    {
        FolderSelectorButton button (&library, rootPath());
        button.setBounds (0, 0, 160, 24);

        juce::StringArray picks;
        button.onFolderSelected = [&] (const juce::String& name) { picks.add (name); };

        button.showPopup();
        auto* popup = button.getOpenPopup();
        ASSERT_NE (popup, nullptr);
        juce::Component::SafePointer<juce::Component> box (boxOf (popup));

        const int row = popup->getShownFolders().indexOf ("Bells");
        ASSERT_GE (row, 0);

        // Row getNumRows() is one past the last row, so the click must be ignored and must not
        // call the owner.
        popup->listBoxItemClicked (popup->getNumRows(), mouseEventAt (*popup, {}, 1)); // no such row
        EXPECT_TRUE (picks.isEmpty());

        clickRow (*popup, row, doubleClick);

        EXPECT_EQ (picks, juce::StringArray ("Bells")) << (doubleClick ? "double click" : "click");
        EXPECT_EQ (button.getFolder(), juce::String ("Bells"));
        EXPECT_TRUE (waitUntilClosed (box)) << "the call-out box stays open";
        EXPECT_EQ (button.getOpenPopup(), nullptr);
        // Checked after the box has closed, so a late second call, for example from the double
        // click, would also be caught.
        EXPECT_EQ (picks.size(), 1);
    }
}

TEST_F (FolderSelector, OpenPopupMarksTheCurrentFolder)
{
    FolderSelectorButton button (&library, rootPath());
    button.setBounds (0, 0, 160, 24);
    button.setFolder ("Voices");
    button.showPopup();

    auto* popup = button.getOpenPopup();
    ASSERT_NE (popup, nullptr);
    juce::Component::SafePointer<juce::Component> box (boxOf (popup));

    // The check mark and the name of the current folder are drawn in the mark colour; no other row is.
    auto rowHasMarkColour = [popup] (const juce::String& folder) {
        // A transparent image one row high (the true argument clears it), wide enough to hold the
        // check mark and the name.
        juce::Image image (juce::Image::ARGB, 292, FolderSelectorPopup::rowHeight, true);
        juce::Graphics g (image);
        // rowIsSelected is false, so any mark colour found comes from marking the current folder
        // and not from a selection highlight.
        popup->paintListBoxItem (popup->getShownFolders().indexOf (folder), g, image.getWidth(), image.getHeight(),
                                 false);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < 120; ++x)
                if (image.getPixelAt (x, y).getARGB() == 0xff6d5fbf)
                    return true;
        return false;
    };

    EXPECT_TRUE (rowHasMarkColour ("Voices"));
    EXPECT_FALSE (rowHasMarkColour ("Bells"));

    box->exitModalState (0);
    EXPECT_TRUE (waitUntilClosed (box));
}

TEST_F (FolderSelector, AFolderThatVanishedBeforeThePickIsRefused)
{
    FolderSelectorButton button (&library, rootPath());
    button.setFolder ("Voices");
    juce::StringArray picks;
    button.onFolderSelected = [&] (const juce::String& name) { picks.add (name); };

    button.showPopup();
    auto* popup = button.getOpenPopup();
    ASSERT_NE (popup, nullptr);
    juce::Component::SafePointer<juce::Component> box (boxOf (popup));

    // The folder is removed after the popup has listed it, so its row is still there to be
    // clicked.
    ASSERT_TRUE (root["Bells"].deleteRecursively());
    // The pick is refused: no owner call and the button keeps "Voices", yet the box still closes.
    popup->listBoxItemClicked (popup->getShownFolders().indexOf ("Bells"), mouseEventAt (*popup, {}, 1));

    EXPECT_TRUE (picks.isEmpty());
    EXPECT_EQ (button.getFolder(), juce::String ("Voices"));
    EXPECT_EQ (button.getButtonText(), juce::String ("Voices"));
    EXPECT_TRUE (waitUntilClosed (box));
}

TEST_F (FolderSelector, EachOpeningListsTheFoldersAsTheyAreNow)
{
    FolderSelectorButton button (&library, rootPath());
    button.setBounds (0, 0, 160, 24);

    auto openAndClose = [&button] {
        button.showPopup();
        auto* popup = button.getOpenPopup();
        juce::StringArray folders;
        // A missing popup returns an empty list, so the ASSERT on "Bells" fails rather than the
        // box pointer being dereferenced.
        if (popup == nullptr)
            return folders;
        folders = popup->getAllFolders();
        juce::Component::SafePointer<juce::Component> box (boxOf (popup));
        box->exitModalState (0);
        waitUntilClosed (box);
        return folders;
    };

    const auto first = openAndClose();
    ASSERT_TRUE (first.contains ("Bells"));

    ASSERT_TRUE (root["Bells"].deleteRecursively());
    // One folder removed and one added, so the second listing keeps the same size but not the same
    // names.
    fixtures::writeSilentWavs (root["New kit"], "kit", 3);
    const auto second = openAndClose();
    EXPECT_FALSE (second.contains ("Bells"));
    EXPECT_TRUE (second.contains ("New kit"));
    EXPECT_EQ (second.size(), first.size());
}

TEST_F (FolderSelector, ButtonGoneWhileItsPopupIsOpen)
{
    juce::StringArray picks;
    auto button = std::make_unique<FolderSelectorButton> (&library, rootPath());
    button->onFolderSelected = [&] (const juce::String& name) { picks.add (name); };
    button->showPopup();

    // Typed as a SafePointer to the popup, so the check below notices if destroying the button
    // also deleted it.
    juce::Component::SafePointer<FolderSelectorPopup> popup (button->getOpenPopup());
    ASSERT_NE (popup, nullptr);
    juce::Component::SafePointer<juce::Component> box (boxOf (popup));

    button.reset();
    // The click is sent only if the popup outlived its button; either way no pick may reach the
    // owner and the box must close.
    if (popup != nullptr)
        popup->listBoxItemClicked (0, mouseEventAt (*popup, {}, 1));

    EXPECT_TRUE (picks.isEmpty());
    EXPECT_TRUE (waitUntilClosed (box));
}
