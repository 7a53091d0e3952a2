/*
 * Builds the folder chooser shown in a call-out box: the constructor lists the library's folders
 * under the root once, gets each folder's info from the shared cache and shows the filtered list.
 * Every change to the search text, the pitch-class box or the sort box runs applyFilter, which
 * rebuilds shownFolders through LibraryFolderFilter, updates the count label and refreshes the
 * list. The popup is its own ListBoxModel: rows are drawn from shownFolders and folderInfo, and a
 * click or double click goes to pick, which reports the name once and dismisses the enclosing box.
 */
#include "ui/library/FolderSelectorPopup.h"
#include "ui/theme/ThemeColours.h"

#include "engine/library/SampleLibrary.h"
#include "ui/library/LibraryFolderInfoCache.h"
#include "ui/theme/ThemeFonts.h"

namespace
{
const juce::Colour background (ThemeColours::panelBackground);
const juce::Colour outline (ThemeColours::faintLine);
const juce::Colour dimText (ThemeColours::dimText);
const juce::Colour currentFolderColour (ThemeColours::violet);
} // namespace

FolderSelectorPopup::FolderSelectorPopup (SampleLibrary* sampleLibrary, const juce::String& root)
    : library (sampleLibrary),
      rootFolder (root)
{
    // The popup sets its own theme on itself; the destructor clears it again before the theme
    // member is destroyed.
    theme.setLabelsKeepTheirFonts (true);
    setLookAndFeel (&theme);

    // The popup itself takes the focus when it opens, so the search box shows its hint;
    // typing still searches (keyPressed).
    setWantsKeyboardFocus (true);
    LibraryFolderFilter::styleSearchBox (searchBox);
    searchBox.addListener (this);
    addAndMakeVisible (searchBox);

    // The filter fills both combo boxes and owns their onChange handlers; each change calls back
    // into applyFilter.
    filter.attachBoxes (pitchClassFilterBox, sortBox, [this] { applyFilter(); });
    addAndMakeVisible (pitchClassFilterBox);

    countLabel.setColour (juce::Label::textColourId, dimText);
    countLabel.setFont (makeThemeFont (10.0f));
    countLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (countLabel);

    addAndMakeVisible (sortBox);

    listBox.setModel (this);
    listBox.setRowHeight (rowHeight);
    listBox.setColour (juce::ListBox::backgroundColourId, background);
    addAndMakeVisible (listBox);

    // A null library or a root that is not an absolute path leaves the list empty, and scanFolders
    // then skips the cache.
    if (library != nullptr && juce::File::isAbsolutePath (rootFolder))
        allFolders = library->listSampleFolders (juce::File (rootFolder));
    scanFolders();
    applyFilter();
}

FolderSelectorPopup::~FolderSelectorPopup()
{
    searchBox.removeListener (this);
    listBox.setModel (nullptr);
    setLookAndFeel (nullptr);
}

void FolderSelectorPopup::setCurrentFolder (const juce::String& folderName)
{
    currentFolder = folderName;
    listBox.repaint();
}

void FolderSelectorPopup::setRootPitchClass (int root)
{
    theme.setRootPitchClass (root);
    repaint();
}

void FolderSelectorPopup::scanFolders()
{
    // An empty folder list never reaches the shared cache and leaves no info.
    folderInfo = allFolders.isEmpty() ? LibraryFolderInfo::Map()
                                      : LibraryFolderInfoCache::getShared().scan (juce::File (rootFolder), allFolders);
}

void FolderSelectorPopup::applyFilter()
{
    shownFolders = filter.apply (allFolders, folderInfo);
    countLabel.setText (filter.getCountText (shownFolders.size(), allFolders.size(), "folders"),
                        juce::dontSendNotification);
    // updateContent makes the list box read getNumRows again after the shown list changed.
    listBox.updateContent();
    listBox.repaint();
}

//==============================================================================
void FolderSelectorPopup::paint (juce::Graphics& g)
{
    g.fillAll (background);
    g.setColour (outline);
    g.drawRect (getLocalBounds(), 1);
}

void FolderSelectorPopup::resized()
{
    auto area = getLocalBounds().reduced (4);
    auto strip = area.removeFromTop (24);

    searchBox.setBounds (strip.removeFromLeft (100));
    strip.removeFromLeft (4);
    pitchClassFilterBox.setBounds (strip.removeFromLeft (70));
    strip.removeFromLeft (4);
    sortBox.setBounds (strip.removeFromLeft (65));
    strip.removeFromLeft (4);
    countLabel.setBounds (strip);

    area.removeFromTop (4);
    listBox.setBounds (area);
}

//==============================================================================
int FolderSelectorPopup::getNumRows()
{
    return shownFolders.size();
}

void FolderSelectorPopup::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    // Any row index outside shownFolders paints nothing.
    if (! juce::isPositiveAndBelow (row, shownFolders.size()))
        return;

    const auto& name = shownFolders[row];
    const bool isCurrent = name == currentFolder;

    if (rowIsSelected)
        g.fillAll (ThemeColours::controlDown);
    else if (isCurrent)
        g.fillAll (ThemeColours::rowHighlight);

    // A folder the cache has no record for draws with a default LibraryFolderInfo.
    LibraryFolderInfo info;
    if (auto record = folderInfo.find (name); record != folderInfo.end())
        info = record->second;

    g.setColour (info.getFiguresColour());
    g.setFont (makeThemeFont (10.0f));
    // Right to left: the figures take the last 74 pixels, a type tag the 50 before them, and the
    // name what remains; in a 280-pixel row with a tag and the current mark the name gets 280 - 18
    // - 50 - 82 = 130 pixels.
    g.drawText (info.getFiguresText(), width - 74, 0, 70, height, juce::Justification::centredRight, true);

    int tagWidth = 0;
    if (auto tag = info.getTypeTag(); tag.isNotEmpty())
    {
        g.setColour (info.getTypeTagColour());
        g.setFont (makeThemeFont (9.0f));
        g.drawText (tag, width - 128, 0, 50, height, juce::Justification::centredRight, true);
        tagWidth = 50;
    }

    int nameX = 4;
    if (isCurrent)
    {
        // The current folder gets a mark in the left 18 pixels, which pushes its name right, and
        // the name takes the accent colour.
        g.setColour (currentFolderColour);
        g.setFont (makeThemeFont (12.0f));
        g.drawText (juce::String::fromUTF8 ("\xe2\x9c\x93"), 2, 0, 14, height, juce::Justification::centred, false);
        nameX = 18;
    }
    else
    {
        g.setColour (juce::Colours::white);
    }

    g.setFont (makeThemeFont (12.0f));
    g.drawText (name, nameX, 0, width - nameX - tagWidth - 82, height, juce::Justification::centredLeft, true);
}

void FolderSelectorPopup::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    pick (row);
}

void FolderSelectorPopup::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    pick (row);
}

void FolderSelectorPopup::pick (int row)
{
    // The box closes on a message of its own: clicks that arrive before it has closed (the
    // second click of a double click) must not hand the folder over again.
    if (picked || ! juce::isPositiveAndBelow (row, shownFolders.size()))
        return;

    picked = true;
    const auto name = shownFolders[row];

    // The callback runs before dismiss, while the popup is still inside its box.
    if (onFolderSelected)
        onFolderSelected (name);

    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

void FolderSelectorPopup::textEditorTextChanged (juce::TextEditor& editor)
{
    if (&editor != &searchBox)
        return;

    filter.searchText = searchBox.getText();
    applyFilter();
}

bool FolderSelectorPopup::keyPressed (const juce::KeyPress& key)
{
    // A key the search box does not take returns false and is left for other handlers.
    return LibraryFolderFilter::typeIntoSearchBox (searchBox, key);
}
