#pragma once

#include "ui/theme/DRISKLookAndFeel.h"
#include "ui/library/LibraryFolderFilter.h"
#include "ui/library/LibraryFolderInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class SampleLibrary;

/** The folder chooser that a FolderSelectorButton shows in a call-out box: the library's sample
    folders below a root with a search box, a pitch-class-count filter, a sort choice and each
    folder's figures and type. A pick hands the name to `onFolderSelected` and closes the box.
    The folders are listed afresh at each opening; each folder's figures come from the shared
    LibraryFolderInfoCache, which reads only the folders whose files changed since the last
    opening. Filtering and sorting touch no file. Message thread only.
*/
class FolderSelectorPopup : public juce::Component, public juce::ListBoxModel, public juce::TextEditor::Listener
{
public:
    FolderSelectorPopup (SampleLibrary* library, const juce::String& rootFolder);
    ~FolderSelectorPopup() override;

    /** Called with the picked folder's name, once per popup. */
    std::function<void (const juce::String&)> onFolderSelected;

    /** The folder the opening button shows; marked in the list. */
    void setCurrentFolder (const juce::String& folderName);

    /** The scale root whose colour the popup's widgets take as their accent. */
    void setRootPitchClass (int root);

    /** The popup's own theme: it lives on the desktop, outside the editor, and may outlast it
        for a moment; its call-out box may use it too (the box goes before its content). */
    juce::LookAndFeel& getThemeLookAndFeel() noexcept { return theme; }

    const juce::StringArray& getAllFolders() const noexcept { return allFolders; }
    const juce::StringArray& getShownFolders() const noexcept { return shownFolders; }
    const LibraryFolderInfo::Map& getFolderInfo() const noexcept { return folderInfo; }
    juce::String getCountText() const { return countLabel.getText(); }

    juce::TextEditor& getSearchBox() noexcept { return searchBox; }
    juce::ComboBox& getPitchClassFilterBox() noexcept { return pitchClassFilterBox; }
    juce::ComboBox& getSortBox() noexcept { return sortBox; }
    juce::ListBox& getListBox() noexcept { return listBox; }

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    /** A typed character goes into the search box. */
    bool keyPressed (const juce::KeyPress& key) override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& event) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent& event) override;

    void textEditorTextChanged (juce::TextEditor& editor) override;

    static constexpr int rowHeight = 24;

private:
    void scanFolders();
    void applyFilter();
    void pick (int row);

    DRISKLookAndFeel theme;
    SampleLibrary* library;
    juce::String rootFolder;
    juce::TextEditor searchBox;
    juce::ComboBox pitchClassFilterBox;
    juce::ListBox listBox;
    juce::Label countLabel;
    juce::StringArray allFolders;
    juce::StringArray shownFolders;
    LibraryFolderInfo::Map folderInfo;
    juce::String currentFolder;
    LibraryFolderFilter filter;
    juce::ComboBox sortBox;
    bool picked = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FolderSelectorPopup)
};
