/*
 * Tests the sequencer library popup against library roots built on disk for each test. LibraryRoot
 * writes folders holding samples_data.json metadata and empty audio files, and Popup builds a
 * SampleLibrary and a popup over that root at a fixed size. The tests drive the popup through its
 * filter, search and sort boxes, its row components, its buttons and its static show, then compare
 * folder info, shown lists, count-label text, chosen-file callbacks, visibility and bounds. The
 * helpers turn items and files into name lists, so results compare as a whole with StringArray
 * equality.
 */
#include "tests/support/AudioFixtures.h"
#include "tests/support/DesktopWindowSupport.h"
#include "tests/support/EditorTestSupport.h"
#include "tests/support/JucePrinters.h"
#include "engine/library/SampleLibrary.h"
#include "ui/theme/ThemeFonts.h"
#include "ui/sequencer/FolderRowComponent.h"
#include "ui/sequencer/SampleRowComponent.h"
#include "ui/sequencer/SequencerLibraryPopup.h"

#include <gtest/gtest.h>

namespace
{
/** A library root of sample folders. Audio files are empty: the popup only looks for them. */
class LibraryRoot
{
public:
    // Returns the file under the temporary root at a relative path; tests pass nested paths such
    // as "Pads/samples/warm.flac" as well as folder names.
    juce::File folder (const juce::String& name) const { return root[name]; }

    /** A folder whose samples_data.json gives each sample a "pitch_classes" array of the given
        length (-1: "note_names" only), plus an optional library type. */
    void addFolder (const juce::String& name, const std::vector<std::pair<juce::String, int>>& samples,
                    const juce::String& libraryType = {}, bool writeAudio = true)
    {
        // The object is given to a juce::var at the end, which holds it by reference count. The
        // _library_type key sits beside the sample keys in the same object.
        auto* metadata = new juce::DynamicObject();
        if (libraryType.isNotEmpty())
            metadata->setProperty ("_library_type", libraryType);

        for (auto& [key, pcCount] : samples)
        {
            auto* entry = new juce::DynamicObject();
            juce::Array<juce::var> values;
            // A negative count writes a one-entry note_names array and no pitch_classes, so the
            // sample adds nothing to the folder's range: the "Names" case expects 0..0.
            if (pcCount < 0)
            {
                values.add ("C");
                entry->setProperty ("note_names", values);
            }
            else
            {
                // Only the array's length matters to the popup; a count of 3 writes [0, 1, 2].
                for (int i = 0; i < pcCount; ++i)
                    values.add (i);
                entry->setProperty ("pitch_classes", values);
            }
            metadata->setProperty (key, juce::var (entry));

            // A key already ending in .wav, in any case, names its file as is; "a" becomes
            // "a.wav". With writeAudio false the keys have no audio, which the missing-sample
            // cases use.
            if (writeAudio)
                touch (name + "/" + (key.endsWithIgnoreCase (".wav") ? key : key + ".wav"));
        }

        // Written once, after every entry has been added, so the file holds the whole object.
        fixtures::writeSamplesData (folder (name), juce::JSON::toString (juce::var (metadata)));
    }

    void writeJson (const juce::String& folderName, const juce::String& json) const
    {
        fixtures::writeSamplesData (folder (folderName), json);
    }

    // Creates the parent folders first, so a path may reach into folders that do not exist yet;
    // the file is left empty.
    juce::File touch (const juce::String& relativePath) const
    {
        auto file = root[relativePath];
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("");
        return file;
    }

    juce::String path() const { return root.get().getFullPathName(); }

private:
    fixtures::TempDir root;
};

// Keeps the items' order, so the comparisons below also check the display order.
juce::StringArray namesOf (const std::vector<LibrarySampleItem>& items)
{
    juce::StringArray names;
    for (auto& item : items)
        names.add (item.name);
    return names;
}

juce::StringArray fileNamesOf (const juce::Array<juce::File>& files)
{
    juce::StringArray names;
    for (auto& file : files)
        names.add (file.getFileName());
    return names;
}

void selectFilter (SequencerLibraryPopup& popup, int pitchClassFilter)
{
    // The combo id is the filter value plus one, so filter 0 is id 1 and means no filter; the
    // states test reads id 3 back after filter 2. The synchronous notification lets the popup
    // refilter before this returns.
    popup.getPitchClassFilterBox().setSelectedId (pitchClassFilter + 1, juce::sendNotificationSync);
}

/** Types into the search box: the box tells its listeners at once, as a key stroke does. */
void search (SequencerLibraryPopup& popup, const juce::String& text)
{
    // Because setText is asked not to notify, the popup's handler is called directly so that it
    // refilters at once.
    popup.getSearchBox().setText (text, false);
    popup.textEditorTextChanged (popup.getSearchBox());
}

// Members are built in declaration order: the lock, then the library that takes it, then the popup
// that takes the library. Reordering them would hand the popup a library that has not been built
// yet.
struct Popup
{
    // The layout test's bounds assume this 400 by 420 size: the list box is 392 wide, that is 400
    // minus 4 on each side.
    explicit Popup (const LibraryRoot& root) : popup (library, root.path()) { popup.setSize (400, 420); }

    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    SequencerLibraryPopup popup;
};
} // namespace

//==============================================================================
TEST (SequencerLibraryPopupFolders, FiguresAreWhatTheFolderLoads)
{
    LibraryRoot root;
    root.addFolder ("Three", { { "a", 3 }, { "b", 3 } }, "loop");
    root.addFolder ("Range", { { "a", 2 }, { "b", 4 } }, "PHRASE");
    root.addFolder ("Names", { { "a", -1 }, { "b", -1 } }, "oneshot");
    // Truncated JSON that the reader cannot parse, with an audio file beside it.
    root.writeJson ("Broken", "{ \"a\": ");
    root.touch ("Broken/a.wav");
    // A folder with audio and no metadata at all.
    root.touch ("Plain/a.wav");
    // The expected count of 2 out of four keys shows that keys starting with an underscore are not
    // counted as samples.
    root.writeJson ("Odd", R"({ "_library_type": 3, "a": 1, "b": { "pitch_classes": [0, 1] }, "_c": {} })");

    Popup p (root);

    struct Case
    {
        const char* folder;
        int count, smallest, largest, type;
        const char* figures;
    };
    // Type codes as expected here: loop 1, phrase 2 (matched regardless of case, as "PHRASE"
    // shows), oneshot 3, and 0 for none. The figures text is the count, then "(3pc)" when the
    // smallest and largest agree or "(2-4pc)" when they differ, and is left out when no sample has
    // pitch classes.
    const Case cases[] = {
        { "Three", 2, 3, 3, 1, "2 (3pc)" },
        { "Range", 2, 2, 4, 2, "2 (2-4pc)" },
        { "Names", 2, 0, 0, 3, "2" },
        // Metadata the reader refuses loads nothing and says so; without metadata the audio loads.
        { "Broken", 0, 0, 0, 0, "unreadable" },
        { "Plain", 1, 0, 0, 0, "1" },
        // Values that are not objects still count; a type that is not a string is no type.
        { "Odd", 2, 2, 2, 0, "2 (2pc)" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.folder);
        auto info = p.popup.getFolderInfo (c.folder);
        EXPECT_EQ (info.sampleCount, c.count);
        EXPECT_EQ (info.minPitchClasses, c.smallest);
        EXPECT_EQ (info.maxPitchClasses, c.largest);
        EXPECT_EQ (info.libraryType, c.type);
        EXPECT_EQ (info.getFiguresText(), c.figures);
    }

    // With no search and no filter the label takes the "N folders" form, counting every folder,
    // including Broken and Plain.
    EXPECT_EQ (p.popup.getCountLabel().getText(), "6 folders");
}

TEST (SequencerLibraryPopupFolders, PitchClassFilterTestsTheFolderRange)
{
    LibraryRoot root;
    // A folder passes the filter when the filter value lies within its smallest..largest count.
    // Filter 7 shows Seven and OneToNine (1..9) but not Eight (8..8), and Names, which has no
    // range, shows only under filter 0.
    root.addFolder ("TwoToFive", { { "a", 2 }, { "b", 5 } });
    root.addFolder ("Three", { { "a", 3 } });
    root.addFolder ("OneToNine", { { "a", 1 }, { "b", 9 } });
    root.addFolder ("Seven", { { "a", 7 } });
    root.addFolder ("Eight", { { "a", 8 } });
    root.addFolder ("Names", { { "a", -1 } });

    Popup p (root);

    struct Case
    {
        int filter;
        juce::StringArray shown;
        const char* count;
    };
    const Case cases[] = {
        { 0, { "Eight", "Names", "OneToNine", "Seven", "Three", "TwoToFive" }, "6 folders" },
        { 1, { "OneToNine" }, "1/6" },
        { 3, { "OneToNine", "Three", "TwoToFive" }, "3/6" },
        { 7, { "OneToNine", "Seven" }, "2/6" },
        { 8, { "Eight", "OneToNine" }, "2/6" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.filter);
        selectFilter (p.popup, c.filter);
        EXPECT_EQ (p.popup.getShownFolders(), c.shown);
        EXPECT_EQ (p.popup.getCountLabel().getText(), c.count);
        // The list box's row count follows the shown folders.
        EXPECT_EQ (p.popup.getNumRows(), c.shown.size());
    }
}

TEST (SequencerLibraryPopupFolders, SearchIgnoresCaseAndAnySearchShowsTheShownOfTotalForm)
{
    LibraryRoot root;
    root.addFolder ("Soft pads", { { "a", 1 } });
    root.addFolder ("Drums", { { "a", 1 } });

    Popup p (root);

    // "PAD" matches "Soft pads", so the match ignores case.
    search (p.popup, "PAD");
    EXPECT_EQ (p.popup.getShownFolders(), juce::StringArray ("Soft pads"));
    EXPECT_EQ (p.popup.getCountLabel().getText(), "1/2");

    // "s" matches both names, and the label keeps the shown/total form even when nothing is
    // hidden.
    search (p.popup, "s");
    EXPECT_EQ (p.popup.getShownFolders().size(), 2);
    EXPECT_EQ (p.popup.getCountLabel().getText(), "2/2");

    // Clearing the search returns the label to the "N folders" form.
    search (p.popup, "");
    EXPECT_EQ (p.popup.getCountLabel().getText(), "2 folders");
}

TEST (SequencerLibraryPopupFolders, AToZComparesCharactersAndByTypeGroupsTheTypes)
{
    LibraryRoot root;
    root.addFolder ("Folder2", { { "a", 1 } });
    root.addFolder ("Folder10", { { "a", 1 } });
    root.addFolder ("bells", { { "a", 1 } }, "oneshot");
    root.addFolder ("Arps", { { "a", 1 } }, "loop");
    root.addFolder ("chops", { { "a", 1 } }, "loop");
    root.addFolder ("Bass", { { "a", 1 } }, "phrase");

    Popup p (root);

    // Sort id 1, the default, compares characters without regard to case: "Folder10" comes before
    // "Folder2", and "bells" falls between "Bass" and "chops".
    EXPECT_EQ (p.popup.getShownFolders(),
               juce::StringArray ({ "Arps", "Bass", "bells", "chops", "Folder10", "Folder2" }));

    // Sort id 2 groups by type code: untyped first, then loop, phrase and oneshot, with A-Z order
    // inside each group.
    p.popup.getSortBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (p.popup.getShownFolders(),
               juce::StringArray ({ "Folder10", "Folder2", "Arps", "chops", "Bass", "bells" }));
}

//==============================================================================
TEST (SequencerLibraryPopupSamples, FilterInsideAFolderTestsTheExactCount)
{
    LibraryRoot root;
    root.addFolder ("Mixed",
                    { { "two", 2 }, { "three", 3 }, { "five", 5 }, { "eight", 8 }, { "nine", 9 }, { "none", -1 } });

    Popup p (root);
    // Filter 3 shows the folder, since its range 2..9 holds 3; opening it then filters each
    // sample.
    selectFilter (p.popup, 3);
    ASSERT_EQ (p.popup.getShownFolders(), juce::StringArray ("Mixed")); // the range 2..9 holds 3

    p.popup.openFolder ("Mixed");
    EXPECT_EQ (namesOf (p.popup.getShownSamples()), juce::StringArray ("three"));
    // Inside a folder, the label's total is the folder's six samples, not its folder count.
    EXPECT_EQ (p.popup.getCountLabel().getText(), "1/6");

    // Filter 8 takes nine as well as eight, so the top filter value takes counts of 8 and above.
    // Below that, as with 3, a sample must have exactly the filter value.
    selectFilter (p.popup, 8);
    EXPECT_EQ (namesOf (p.popup.getShownSamples()), juce::StringArray ({ "eight", "nine" }));

    selectFilter (p.popup, 0);
    EXPECT_EQ (p.popup.getCountLabel().getText(), "6 samples");
    EXPECT_EQ (namesOf (p.popup.getShownSamples()),
               juce::StringArray ({ "eight", "five", "nine", "none", "three", "two" }));
    // Index 3 in A-Z order is "none".
    EXPECT_EQ (p.popup.getShownSamples()[3].pcCount, 0); // note names only: no count
}

TEST (SequencerLibraryPopupSamples, KeysResolveToFilesInTheDocumentedOrder)
{
    struct Case
    {
        const char* name;
        const char* key;
        juce::StringArray files; // present in the folder
        const char* expected;    // file name found, empty for none
    };
    // The cases show the lookup order: key plus .wav first, then other extensions with mp3 before
    // ogg and ogg before aiff and flac. A key ending in .WAV is first tried exactly as written,
    // then with its last four characters replaced. Only audio extensions are tried, .aif among
    // them.
    const Case cases[] = {
        { "key without extension", "kick", { "kick.wav", "kick.mp3" }, "kick.wav" },
        { "first other extension in order", "kick", { "kick.aiff", "kick.flac", "kick.ogg" }, "kick.ogg" },
        { "mp3 before ogg", "kick", { "kick.ogg", "kick.mp3" }, "kick.mp3" },
        { "upper-case .WAV is tried as written first", "Pad.WAV", { "Pad.WAV", "Pad.wav" }, "Pad.WAV" },
        { "then without those four characters", "Pad.WAV", { "Pad.flac", "Pad.ogg" }, "Pad.ogg" },
        { "a key ending in .wav", "snare.wav", { "snare.wav.wav", "snare.wav" }, "snare.wav" },
        { "every extension a folder count takes, .aif too, and no other", "hat", { "hat.aif", "hat.txt" }, "hat.aif" },
        { "no extension but the audio ones", "tom", { "tom.txt" }, "" },
        { "nothing found", "ride", {}, "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case builds its own root and popup, so files from one case never reach the next.
        LibraryRoot root;
        // One key with a single pitch class, so exactly one sample can be listed.
        root.writeJson ("F", juce::String ("{ \"") + c.key + "\": { \"pitch_classes\": [0] } }");
        for (auto& file : c.files)
            root.touch ("F/" + file);

        Popup p (root);
        p.popup.openFolder ("F");

        // A key whose file cannot be found is left out of the folder's samples entirely, rather
        // than being listed without a file.
        if (juce::String (c.expected).isEmpty())
        {
            EXPECT_TRUE (p.popup.getFolderSamples().empty());
            continue;
        }

        ASSERT_EQ (p.popup.getFolderSamples().size(), 1u);
        auto& item = p.popup.getFolderSamples().front();
        // The item's name keeps the key as written, "Pad.WAV" included, while its file is the one
        // actually found.
        EXPECT_EQ (item.name, c.key);
        EXPECT_EQ (item.file, root.folder ("F").getChildFile (c.expected));
    }
}

TEST (SequencerLibraryPopupSamples, AudioInTheSamplesSubFolderIsFoundThereOnly)
{
    LibraryRoot root;
    // The metadata names two samples but writes no audio next to it; the files are placed by hand
    // below.
    root.addFolder ("Pads", { { "warm", 2 }, { "cold", 2 } }, {}, false);
    root.touch ("Pads/samples/warm.flac");
    root.touch ("Pads/cold.wav"); // beside the metadata: not looked at once "samples" exists

    Popup p (root);
    p.popup.openFolder ("Pads");

    ASSERT_EQ (p.popup.getFolderSamples().size(), 1u);
    // Only warm is listed: once the samples subfolder exists, a key's file is looked for there, so
    // cold.wav is never found.
    EXPECT_EQ (p.popup.getFolderSamples().front().file, root.folder ("Pads/samples/warm.flac"));
    EXPECT_EQ (p.popup.getFolderInfo ("Pads").sampleCount, 2); // the row still counts the missing one
}

TEST (SequencerLibraryPopupSamples, KeysNeverReachOutsideTheirFolder)
{
    LibraryRoot root;
    root.touch ("secret.wav");
    root.touch ("F/sub/x.wav");
    root.touch ("F/ok.wav");
    // The absolute path of a real file beside F, used below as a key both with and without its
    // extension.
    const auto outside = root.folder ("secret.wav").getFullPathName();

    auto* metadata = new juce::DynamicObject();
    // Each key tries to leave F or reach a subfolder: parent references, absolute paths, either
    // slash, ".", "..", and "~" forms. "sub/x" is refused even though F/sub/x.wav exists.
    for (auto key :
         { juce::String ("../secret"), juce::String ("../secret.wav"), outside, outside.dropLastCharacters (4),
           juce::String ("sub/x"), juce::String ("sub\\x"), juce::String (".."), juce::String ("."), juce::String ("~"),
           juce::String ("~/x"), juce::String ("ok") })
        metadata->setProperty (key, juce::var (new juce::DynamicObject()));
    root.writeJson ("F", juce::JSON::toString (juce::var (metadata)));

    Popup p (root);
    p.popup.openFolder ("F");

    // Only "ok" survives, and the loop below checks that every listed file sits directly in F.
    EXPECT_EQ (namesOf (p.popup.getFolderSamples()), juce::StringArray ("ok"));
    for (auto& item : p.popup.getFolderSamples())
        EXPECT_EQ (item.file.getParentDirectory(), root.folder ("F"));
}

TEST (SequencerLibraryPopupSamples, BadMetadataListsNothingAndNeverHangs)
{
    LibraryRoot root;
    // A top-level array instead of an object.
    root.writeJson ("NotObject", "[1, 2, 3]");
    root.touch ("NotObject/a.wav");
    // Values that are a number, a string, and an object whose pitch_classes is not an array.
    root.writeJson ("Values", R"({ "a": 1, "b": "x", "c": { "pitch_classes": "no" } })");
    root.touch ("Values/a.wav");
    root.touch ("Values/b.wav");
    root.touch ("Values/c.wav");
    // 100000 nested brackets, deep enough to test that reading stops instead of hanging.
    root.writeJson ("Deep", juce::String::repeatedString ("[", 100000));
    root.touch ("Deep/a.wav");
    root.touch ("Huge/a.wav");
    {
        // Larger than any real metadata: refused unread.
        juce::FileOutputStream out (root.folder ("Huge/samples_data.json"));
        out << "{ \"a\": { \"pitch_classes\": [";
        // About three million entries, so the file is several megabytes.
        for (int i = 0; i < 3000000; ++i)
            out << "0, ";
        out << "0] } }";
    }

    // The stream's scope has ended, so its destructor has flushed the file before the popup reads
    // the root.
    Popup p (root);

    for (auto* name : { "NotObject", "Deep", "Huge" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (p.popup.getFolderInfo (name).sampleCount, 0);
        EXPECT_TRUE (p.popup.getFolderInfo (name).unreadable);
        // Opening a refused folder lists nothing and shows "0 samples"; showFolders returns to the
        // folder list before the next name.
        p.popup.openFolder (name);
        EXPECT_TRUE (p.popup.getFolderSamples().empty());
        EXPECT_EQ (p.popup.getCountLabel().getText(), "0 samples");
        p.popup.showFolders();
    }

    // Only object values are listed; every key counts in the row.
    EXPECT_EQ (p.popup.getFolderInfo ("Values").sampleCount, 3);
    p.popup.openFolder ("Values");
    ASSERT_EQ (namesOf (p.popup.getFolderSamples()), juce::StringArray ("c"));
    // A pitch_classes value that is not an array gives a count of 0 rather than refusing the
    // sample.
    EXPECT_EQ (p.popup.getFolderSamples().front().pcCount, 0);
}

TEST (SequencerLibraryPopupSamples, AFolderWithoutMetadataListsAndAddsItsAudioFiles)
{
    LibraryRoot root;
    // Raw has no metadata and mixes audio with a text file; Nested keeps its only audio inside a
    // samples subfolder.
    for (auto* file : { "Raw/take10.wav", "Raw/take2.aif", "Raw/notes.txt", "Nested/samples/deep.flac" })
        root.touch (file);

    Popup p (root);
    juce::Array<juce::File> added;
    p.popup.onSampleFilesChosen = [&added] (const juce::Array<juce::File>& files) { added.addArray (files); };

    p.popup.openFolder ("Raw");
    // Without metadata, names drop their extension, the text file is skipped, and the order is
    // natural: take2 before take10.
    EXPECT_EQ (namesOf (p.popup.getFolderSamples()), juce::StringArray ({ "take2", "take10" }));
    EXPECT_EQ (p.popup.getFolderSamples().front().pcCount, 0);
    p.popup.showFolders();

    // Adding a folder without metadata looks in its samples subfolder as opening it does, and
    // passes the file found there.
    p.popup.addFolder ("Nested");
    EXPECT_EQ (fileNamesOf (added), juce::StringArray ("deep.flac"));
    EXPECT_EQ (p.popup.getFolderInfo ("Nested").sampleCount, 1);
}

//==============================================================================
TEST (SequencerLibraryPopupAdding, AddLibraryPassesTheWholeFolderInNaturalOrderAndStaysOpen)
{
    LibraryRoot root;
    // S2 holds 4 pitch classes and the others 1; missing.wav is deleted below so that its key has
    // no file.
    root.addFolder ("Keys", { { "s10", 1 }, { "S2", 4 }, { "s1", 1 }, { "missing", 1 } });
    root.folder ("Keys/missing.wav").deleteFile();

    Popup p (root);
    juce::Array<juce::Array<juce::File>> calls;
    p.popup.onSampleFilesChosen = [&calls] (const juce::Array<juce::File>& files) { calls.add (files); };

    // Search and filter 1 only decide which row is shown; the add below ignores them.
    search (p.popup, "key");
    selectFilter (p.popup, 1);
    ASSERT_EQ (p.popup.getShownFolders(), juce::StringArray ("Keys"));

    // refreshComponentForRow with no existing component returns a new row that the caller owns,
    // hence the delete once its button has been used.
    auto* row = dynamic_cast<FolderRowComponent*> (p.popup.refreshComponentForRow (0, false, nullptr));
    ASSERT_NE (row, nullptr);
    row->getAddButton().onClick();
    delete row;

    ASSERT_EQ (calls.size(), 1);
    // Every existing file of the folder is passed in one call, in natural order ignoring case (s1,
    // S2, s10). S2 is included despite the filter, and the missing key is skipped.
    EXPECT_EQ (fileNamesOf (calls[0]), juce::StringArray ({ "s1.wav", "S2.wav", "s10.wav" }));
    // The popup stays on the folder list with its search kept.
    EXPECT_FALSE (p.popup.isShowingFolder());
    EXPECT_EQ (p.popup.getSearchBox().getText(), "key");

    // A folder with nothing to add, or no callback: nothing passes.
    root.addFolder ("Empty", { { "gone", 1 } }, {}, false);
    // Empty's key has no audio, so there is nothing to pass.
    p.popup.addFolder ("Empty");
    // An empty folder name passes nothing.
    p.popup.addFolder ({});
    p.popup.onSampleFilesChosen = nullptr;
    // With the callback cleared, even a folder with files passes nothing.
    p.popup.addFolder ("Keys");
    EXPECT_EQ (calls.size(), 1);
}

TEST (SequencerLibraryPopupAdding, AddSamplePassesAnExistingFileOnly)
{
    LibraryRoot root;
    root.addFolder ("Keys", { { "a", 1 }, { "b", 1 } });

    Popup p (root);
    juce::Array<juce::File> chosen;
    p.popup.onSampleFileChosen = [&chosen] (const juce::File& file) { chosen.add (file); };

    p.popup.openFolder ("Keys");
    // Row 1 in A-Z order is "b".
    auto* row = dynamic_cast<SampleRowComponent*> (p.popup.refreshComponentForRow (1, false, nullptr));
    ASSERT_NE (row, nullptr);
    row->getAddButton().onClick();
    EXPECT_EQ (fileNamesOf (chosen), juce::StringArray ("b.wav"));

    root.folder ("Keys/b.wav").deleteFile();
    // The same row clicked again after its file is deleted passes nothing, so the file's presence
    // is checked at click time.
    row->getAddButton().onClick();
    delete row;
    EXPECT_EQ (chosen.size(), 1);
    EXPECT_TRUE (p.popup.isShowingFolder());
}

TEST (SequencerLibraryPopupAdding, AddEntireLibraryPassesTheShownSamplesAndCloses)
{
    LibraryRoot root;
    root.addFolder ("Keys", { { "b2", 3 }, { "a1", 3 }, { "c3", 2 } });

    struct Case
    {
        const char* name;
        int filter;
        const char* search;
        juce::StringArray expected; // empty: no call
    };
    // Filter 3 keeps a1 and b2 (3 each) and drops c3 (2), and the files keep the display order. A
    // search that shows nothing makes no call.
    const Case cases[] = {
        { "everything", 0, "", { "a1.wav", "b2.wav", "c3.wav" } },
        { "filtered, display order", 3, "", { "a1.wav", "b2.wav" } },
        { "nothing shown", 0, "zzz", {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NonAudioLock nonAudioLock;
        SampleLibrary library { nonAudioLock };
        // Each case needs its own popup, because show takes ownership and the box deletes the
        // popup when it closes; the SafePointer turns null at that point.
        auto popup = std::make_unique<SequencerLibraryPopup> (library, root.path());
        juce::Component::SafePointer<SequencerLibraryPopup> watch (popup.get());
        juce::Array<juce::Array<juce::File>> calls;
        popup->onSampleFilesChosen = [&calls] (const juce::Array<juce::File>& files) { calls.add (files); };

        // Putting the anchor on the desktop opens a real window, so X errors from that are
        // tolerated.
        tolerateXErrorsForDesktopWindows();
        juce::Component anchor;
        anchor.setBounds (100, 100, 70, 28);
        anchor.addToDesktop (0);
        // Given an anchor, show places the popup in a CallOutBox at the fixed popup size, as the
        // checks below expect.
        SequencerLibraryPopup::show (std::move (popup), &anchor);
        ASSERT_NE (watch, nullptr);
        ASSERT_NE (watch->findParentComponentOfClass<juce::CallOutBox>(), nullptr);
        EXPECT_EQ (watch->getBounds().getWidth(), SequencerLibraryPopup::popupWidth);
        EXPECT_EQ (watch->getBounds().getHeight(), SequencerLibraryPopup::popupHeight);

        watch->openFolder ("Keys");
        selectFilter (*watch, c.filter);
        search (*watch, c.search);
        // The button passes the samples the folder view is showing, not the whole folder.
        watch->getAddListedButton().onClick();

        if (c.expected.isEmpty())
            EXPECT_TRUE (calls.isEmpty());
        else
        {
            ASSERT_EQ (calls.size(), 1);
            EXPECT_EQ (fileNamesOf (calls[0]), c.expected);
        }

        // The call-out box closes and takes the popup with it.
        EXPECT_TRUE (editortest::runMessageLoopUntil ([&watch] { return watch == nullptr; }));
    }
}

TEST (SequencerLibraryPopupAdding, ShowWithoutAnAnchorShowsNothing)
{
    LibraryRoot root;
    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    auto popup = std::make_unique<SequencerLibraryPopup> (library, root.path());
    juce::Component::SafePointer<SequencerLibraryPopup> watch (popup.get());

    // Without an anchor the popup is deleted at once, before any message loop runs.
    SequencerLibraryPopup::show (std::move (popup), nullptr);
    EXPECT_EQ (watch, nullptr);
}

//==============================================================================
TEST (SequencerLibraryPopupStates, PressingAFolderRowOpensItAndEachTransitionClearsTheSearch)
{
    LibraryRoot root;
    root.addFolder ("Alpha", { { "a1", 2 }, { "a2", 2 } });
    root.addFolder ("Beta", { { "b1", 2 }, { "xb", 3 } });

    Popup p (root);
    // Sort id 2 and filter 2 are set so the test can check later that leaving a folder keeps both.
    p.popup.getSortBox().setSelectedId (2, juce::sendNotificationSync);
    selectFilter (p.popup, 2);
    search (p.popup, "alp");
    // Forces the list box to build its row components, so the row below is the list's own, not a
    // new one.
    p.popup.getListBox().updateContent();

    // A real press on the row: the row is deleted while its own mouse handler runs.
    auto* row = dynamic_cast<FolderRowComponent*> (p.popup.getListBox().getComponentForRowNumber (0));
    // Pressing the row opens the folder, which rebuilds the list and deletes this row while its
    // mouseDown is still running; the row is not touched again after the press.
    ASSERT_NE (row, nullptr);
    ASSERT_EQ (row->getFolderName(), "Alpha");
    row->mouseDown (editortest::mouseEvent (*row, { 10.0f, 10.0f }));

    EXPECT_TRUE (p.popup.isShowingFolder());
    EXPECT_EQ (p.popup.getFolderTitle().getText(), "Alpha");
    // Opening the folder clears the search "alp", which would otherwise hide a1 and a2.
    EXPECT_TRUE (p.popup.getSearchBox().getText().isEmpty());
    EXPECT_EQ (namesOf (p.popup.getShownSamples()), juce::StringArray ({ "a1", "a2" }));
    EXPECT_TRUE (p.popup.getBackButton().isVisible());
    // In the folder view the back and add buttons appear and the sort box is hidden; the add
    // button is named "Add All" though its text reads "Add Entire Library".
    EXPECT_TRUE (p.popup.getAddListedButton().isVisible());
    EXPECT_FALSE (p.popup.getSortBox().isVisible());
    EXPECT_EQ (p.popup.getAddListedButton().getName(), "Add All");
    EXPECT_EQ (p.popup.getAddListedButton().getButtonText(), "Add Entire Library");
    EXPECT_NE (dynamic_cast<SampleRowComponent*> (p.popup.getListBox().getComponentForRowNumber (0)), nullptr);

    search (p.popup, "a2");
    // Going back clears the search "a2" but keeps the filter id 3 (filter 2) and the sort id 2.
    p.popup.getBackButton().onClick();
    EXPECT_FALSE (p.popup.isShowingFolder());
    EXPECT_TRUE (p.popup.getSearchBox().getText().isEmpty());
    EXPECT_FALSE (p.popup.getBackButton().isVisible());
    EXPECT_TRUE (p.popup.getSortBox().isVisible());
    EXPECT_EQ (p.popup.getPitchClassFilterBox().getSelectedId(), 3);
    EXPECT_EQ (p.popup.getSortBox().getSelectedId(), 2);
    EXPECT_NE (dynamic_cast<FolderRowComponent*> (p.popup.getListBox().getComponentForRowNumber (0)), nullptr);

    search (p.popup, "bet");
    // Opening a folder directly also clears the search set just before.
    p.popup.openFolder ("Beta");
    EXPECT_TRUE (p.popup.getSearchBox().getText().isEmpty());
    EXPECT_EQ (namesOf (p.popup.getShownSamples()), juce::StringArray ("b1")); // the filter stays at 2
}

TEST (SequencerLibraryPopupStates, LayoutOfBothViews)
{
    LibraryRoot root;
    root.addFolder ("Alpha", { { "a1", 2 } });
    Popup p (root);
    p.popup.resized();

    // Folder view, one row at y 4, height 24, with 4-pixel gaps: 4+100+4 = 108, 108+70+4 = 182,
    // 182+65+4 = 251, and the label fills to 396, that is 400 minus 4.
    EXPECT_EQ (p.popup.getSearchBox().getBounds(), juce::Rectangle<int> (4, 4, 100, 24));
    EXPECT_EQ (p.popup.getPitchClassFilterBox().getBounds(), juce::Rectangle<int> (108, 4, 70, 24));
    EXPECT_EQ (p.popup.getSortBox().getBounds(), juce::Rectangle<int> (182, 4, 65, 24));
    EXPECT_EQ (p.popup.getCountLabel().getBounds(), juce::Rectangle<int> (251, 4, 145, 24));
    // The list starts at 4+24+4 = 32 and ends at 420-4 = 416, giving a height of 384.
    EXPECT_EQ (p.popup.getListBox().getBounds(), juce::Rectangle<int> (4, 32, 392, 384));

    p.popup.openFolder ("Alpha");
    // Folder view, top row: back button 30 wide, the add button 100 wide against the right edge
    // (296..396), and the title filling the 254 between them.
    EXPECT_EQ (p.popup.getBackButton().getBounds(), juce::Rectangle<int> (4, 4, 30, 24));
    EXPECT_EQ (p.popup.getAddListedButton().getBounds(), juce::Rectangle<int> (296, 4, 100, 24));
    EXPECT_EQ (p.popup.getFolderTitle().getBounds(), juce::Rectangle<int> (38, 4, 254, 24));
    // Second row at y 32: search 120, filter 70 from 128, and the label from 202 to 396; the list
    // then starts at 60, a height of 356.
    EXPECT_EQ (p.popup.getSearchBox().getBounds(), juce::Rectangle<int> (4, 32, 120, 24));
    EXPECT_EQ (p.popup.getPitchClassFilterBox().getBounds(), juce::Rectangle<int> (128, 32, 70, 24));
    EXPECT_EQ (p.popup.getCountLabel().getBounds(), juce::Rectangle<int> (202, 32, 194, 24));
    EXPECT_EQ (p.popup.getListBox().getBounds(), juce::Rectangle<int> (4, 60, 392, 356));
}

TEST (SequencerLibraryPopupStates, LabelsAndSearchBoxDrawInTheirOwnThemeFonts)
{
    LibraryRoot root;
    root.addFolder ("Alpha", { { "a1", 2 } });
    Popup p (root);
    p.popup.openFolder ("Alpha");

    // Through the look-and-feel in force, as the labels draw themselves.
    auto drawnFont = [&] (juce::Label& label) { return label.getLookAndFeel().getLabelFont (label); };
    const auto count = drawnFont (p.popup.getCountLabel());
    // The count label is expected at 10 in the regular typeface, the folder title at 12 in bold.
    EXPECT_FLOAT_EQ (count.getHeight(), 10.0f);
    EXPECT_EQ (count.getTypefacePtr(), getThemeTypefaces().regular);
    const auto title = drawnFont (p.popup.getFolderTitle());
    EXPECT_FLOAT_EQ (title.getHeight(), 12.0f);
    EXPECT_EQ (title.getTypefacePtr(), getThemeTypefaces().bold);

    EXPECT_EQ (p.popup.getSearchBox().getFont().getTypefacePtr(), getThemeTypefaces().regular);
}
