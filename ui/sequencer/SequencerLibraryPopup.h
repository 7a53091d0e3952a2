#pragma once

#include "ui/theme/DRISKLookAndFeel.h"
#include "ui/library/LibraryFolderFilter.h"
#include "ui/library/LibraryFolderInfo.h"
#include "ui/sequencer/LibrarySampleItem.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class SampleLibrary;

/**
    The sequencer's sample chooser, shown in a call-out box under the transport bar's "Library"
    button: the library's folders (searchable, filtered by pitch-class count, sorted by name or
    type) and, once a folder is opened, its samples.

    It loads nothing itself: the files the user adds go to the two callbacks that the opener sets.
    Each opening lists the folders afresh and takes their figures from the shared
    LibraryFolderInfoCache, which reads only the folders whose files changed. A folder without
    samples_data.json lists, counts and adds the audio files it loads.

    Message thread only.
*/
class SequencerLibraryPopup : public juce::Component, public juce::ListBoxModel, public juce::TextEditor::Listener
{
public:
    /** Receives the file of a sample row's "Add Sample". */
    std::function<void (const juce::File&)> onSampleFileChosen;
    /** Receives the files of a folder's "Add Library" and of "Add Entire Library", in list order. */
    std::function<void (const juce::Array<juce::File>&)> onSampleFilesChosen;

    /** Lists the folders below the root and takes each folder's figures. */
    SequencerLibraryPopup (SampleLibrary& library, const juce::String& libraryRoot);
    ~SequencerLibraryPopup() override;

    /** Sizes the popup and shows it in an asynchronous call-out box pointing at the anchor, which
        then owns it. Without an anchor the popup is discarded. */
    static void show (std::unique_ptr<SequencerLibraryPopup> popup, juce::Component* anchor);

    /** The scale root whose colour the popup's widgets take as their accent. */
    void setRootPitchClass (int root);

    /** The popup's own theme: it lives on the desktop, outside the editor; its call-out box uses
        it too (the box goes before its content). */
    juce::LookAndFeel& getThemeLookAndFeel() noexcept { return theme; }

    static constexpr int popupWidth = 400;
    static constexpr int popupHeight = 420;
    static constexpr int rowHeight = 28;

    //==============================================================================
    /** Shows the samples of a folder (a press on its row). Clears the search. */
    void openFolder (juce::String folderName);
    /** Back to the folder list. Clears the search. */
    void showFolders();
    /** Hands every listed sample of the folder to `onSampleFilesChosen`, whatever the search and
        filter; the popup stays as it is. */
    void addFolder (juce::String folderName);
    /** Hands one sample's file to `onSampleFileChosen` when the file still exists. */
    void addSample (const juce::File& file);
    /** Hands the samples shown in the open folder to `onSampleFilesChosen`, then closes. */
    void addListedSamples();

    //==============================================================================
    bool isShowingFolder() const noexcept { return showingFolder; }
    const juce::StringArray& getAllFolders() const noexcept { return allFolders; }
    const juce::StringArray& getShownFolders() const noexcept { return shownFolders; }
    const std::vector<LibrarySampleItem>& getFolderSamples() const noexcept { return folderSamples; }
    const std::vector<LibrarySampleItem>& getShownSamples() const noexcept { return shownSamples; }
    /** Figures of a listed folder; all zeros for a folder without a record. */
    LibraryFolderInfo getFolderInfo (const juce::String& folderName) const;

    juce::TextEditor& getSearchBox() noexcept { return searchBox; }
    juce::ComboBox& getPitchClassFilterBox() noexcept { return pcFilterBox; }
    juce::ComboBox& getSortBox() noexcept { return sortBox; }
    juce::Label& getCountLabel() noexcept { return countLabel; }
    juce::Label& getFolderTitle() noexcept { return folderTitle; }
    juce::ListBox& getListBox() noexcept { return listBox; }
    juce::TextButton& getBackButton() noexcept { return backButton; }
    juce::TextButton& getAddListedButton() noexcept { return addListedButton; }

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    /** A typed character goes into the search box. */
    bool keyPressed (const juce::KeyPress& key) override;

    int getNumRows() override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int row, bool isRowSelected, juce::Component* existing) override;
    void listBoxItemClicked (int, const juce::MouseEvent&) override {}
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent& e) override { listBoxItemClicked (row, e); }

    void textEditorTextChanged (juce::TextEditor&) override;

private:
    void scanFolders();
    void listFolderSamples (const juce::String& folderName);
    void rebuildList();
    void clearSearch();
    void setFolderViewWidgetsVisible (bool shouldBeVisible);

    juce::File folderDirectory (const juce::String& folderName) const;

    DRISKLookAndFeel theme;
    SampleLibrary* library;
    juce::String libraryRoot;
    bool showingFolder = false;

    juce::TextEditor searchBox;
    juce::ComboBox pcFilterBox;
    juce::ListBox listBox;
    juce::Label countLabel;
    juce::TextButton backButton { "<" };
    juce::TextButton addListedButton { "Add All" };
    juce::Label folderTitle;

    juce::StringArray allFolders;
    juce::StringArray shownFolders;
    LibraryFolderInfo::Map folderInfo;
    std::vector<LibrarySampleItem> folderSamples;
    std::vector<LibrarySampleItem> shownSamples;
    LibraryFolderFilter filter; ///< search text, pitch-class filter and sort choice
    juce::ComboBox sortBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerLibraryPopup)
};
