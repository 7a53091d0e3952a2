/*
 * Shows the library's folders and, once one is opened, that folder's samples, in a single list box
 * whose rows are reused components. The flag showingFolder decides which vector backs the rows,
 * which filter test applies, which header widgets show and how resized lays them out. The
 * constructor lists the folders, takes their figures from the shared cache and builds the first
 * list. openFolder and showFolders flip the flag, clear the search, rebuild and lay out again. The
 * add actions only pass files to the two callbacks and load nothing themselves.
 */
#include "ui/sequencer/SequencerLibraryPopup.h"
#include "ui/theme/ThemeColours.h"

#include "engine/library/SampleFolderFormat.h"
#include "engine/library/SampleLibrary.h"
#include "ui/library/LibraryFolderInfoCache.h"
#include "ui/theme/ThemeFonts.h"
#include "ui/sequencer/FolderRowComponent.h"
#include "ui/sequencer/SampleRowComponent.h"

#include <algorithm>

namespace
{
/** Inside a folder the filter asks for exactly that count (8: eight or more), where the folder
    list asks whether a folder's range holds it. */
bool passesExactCount (int count, int filter)
{
    // A filter of zero or below means no pitch-class filter, so every count passes.
    if (filter <= 0)
        return true;
    // For example, filter 3 passes only a count of 3, while filter 8 passes 8, 9 or any higher
    // count.
    return filter >= 8 ? count >= 8 : count == filter;
}

// Keeps the order of the items, so callbacks receive files in list order.
juce::Array<juce::File> filesOf (const std::vector<LibrarySampleItem>& items)
{
    juce::Array<juce::File> files;
    for (auto& item : items)
        files.add (item.file);
    return files;
}
} // namespace

//==============================================================================
SequencerLibraryPopup::SequencerLibraryPopup (SampleLibrary& libraryToUse, const juce::String& root)
    : library (&libraryToUse),
      libraryRoot (root)
{
    theme.setLabelsKeepTheirFonts (true);
    // The popup and its children draw with its own theme member; the destructor detaches it again.
    setLookAndFeel (&theme);

    // The popup itself takes the focus when it opens, so the search box shows its hint;
    // typing still searches (keyPressed).
    setWantsKeyboardFocus (true);
    LibraryFolderFilter::styleSearchBox (searchBox);
    searchBox.addListener (this);
    addAndMakeVisible (searchBox);

    // Any change in the pitch-class or sort box rebuilds the list through this callback.
    filter.attachBoxes (pcFilterBox, sortBox, [this] { rebuildList(); });
    addAndMakeVisible (pcFilterBox);
    addAndMakeVisible (sortBox);

    countLabel.setColour (juce::Label::textColourId, ThemeColours::dimText);
    countLabel.setFont (makeThemeFont (10.0f));
    countLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (countLabel);

    // The popup is its own list model; the destructor clears the model before the popup goes.
    listBox.setModel (this);
    listBox.setRowHeight (rowHeight);
    listBox.setColour (juce::ListBox::backgroundColourId, ThemeColours::panelBackground);
    addAndMakeVisible (listBox);

    backButton.onClick = [this] { showFolders(); };
    // Added hidden: these header widgets appear only while a folder is open.
    addChildComponent (backButton);

    addListedButton.setButtonText ("Add Entire Library");
    addListedButton.onClick = [this] { addListedSamples(); };
    addChildComponent (addListedButton);

    folderTitle.setColour (juce::Label::textColourId, juce::Colours::white);
    folderTitle.setFont (makeThemeBoldFont (12.0f));
    addChildComponent (folderTitle);

    // Folder names come first because the scan needs them, and the scan precedes rebuildList
    // because the folder filter and sort read folderInfo.
    allFolders = library->listSampleFolders (juce::File (libraryRoot));
    scanFolders();
    rebuildList();
}

SequencerLibraryPopup::~SequencerLibraryPopup()
{
    searchBox.removeListener (this);
    listBox.setModel (nullptr);
    setLookAndFeel (nullptr);
}

void SequencerLibraryPopup::show (std::unique_ptr<SequencerLibraryPopup> popup, juce::Component* anchor)
{
    // With no popup or no anchor the function returns, and the unique_ptr destroys the popup on
    // the way out.
    if (popup == nullptr || anchor == nullptr)
        return;

    // The call-out box takes its size from the content, so the popup is sized before launch.
    popup->setSize (popupWidth, popupHeight);
    // The theme reference is taken before the move, since `popup` is empty afterwards and the box
    // then owns the popup.
    auto& theme = popup->getThemeLookAndFeel();
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (popup), anchor->getScreenBounds(), nullptr);
    box.setLookAndFeel (&theme);
}

void SequencerLibraryPopup::setRootPitchClass (int root)
{
    theme.setRootPitchClass (root);
    repaint();
}

//==============================================================================
juce::File SequencerLibraryPopup::folderDirectory (const juce::String& folderName) const
{
    return juce::File (libraryRoot).getChildFile (folderName);
}

void SequencerLibraryPopup::scanFolders()
{
    folderInfo = LibraryFolderInfoCache::getShared().scan (juce::File (libraryRoot), allFolders);
}

LibraryFolderInfo SequencerLibraryPopup::getFolderInfo (const juce::String& folderName) const
{
    auto found = folderInfo.find (folderName);
    // A folder missing from the scan gets a default-constructed LibraryFolderInfo.
    return found != folderInfo.end() ? found->second : LibraryFolderInfo {};
}

void SequencerLibraryPopup::listFolderSamples (const juce::String& folderName)
{
    // Cleared first so samples of an earlier folder never linger.
    folderSamples.clear();

    // The pitch-class count is kept for the exact-count test in rebuildList.
    for (auto& sample : SampleFolderFormat::listSamplesForPopup (folderDirectory (folderName)))
        folderSamples.push_back ({ sample.name, sample.file, sample.pitchClassCount });

    // A merge sort: it stays within the range whatever the comparison does with odd names.
    std::stable_sort (
        folderSamples.begin(), folderSamples.end(),
        [] (const LibrarySampleItem& a, const LibrarySampleItem& b) { return a.name.compareNatural (b.name) < 0; });
}

void SequencerLibraryPopup::rebuildList()
{
    juce::String countText;

    // In a folder the search and the exact pitch-class count decide the list; there is no sort
    // box, so samples keep their natural name order.
    if (showingFolder)
    {
        shownSamples.clear();
        for (auto& item : folderSamples)
            if (filter.matchesSearch (item.name) && passesExactCount (item.pcCount, filter.pitchClassFilter))
                shownSamples.push_back (item);

        countText = filter.getCountText ((int) shownSamples.size(), (int) folderSamples.size(), "samples");
    }
    else
    {
        // The folder list goes through filter.apply, which uses the cached figures for the range
        // test and the sort.
        shownFolders = filter.apply (allFolders, folderInfo);
        countText = filter.getCountText (shownFolders.size(), allFolders.size(), "folders");
    }

    countLabel.setText (countText, juce::dontSendNotification);
    // updateContent makes the list box ask getNumRows again and refresh its row components.
    listBox.updateContent();
    listBox.repaint();
}

//==============================================================================
int SequencerLibraryPopup::getNumRows()
{
    return showingFolder ? (int) shownSamples.size() : shownFolders.size();
}

juce::Component* SequencerLibraryPopup::refreshComponentForRow (int row, bool isRowSelected, juce::Component* existing)
{
    // Rows past the end get no component; any recycled one is deleted here.
    if (row < 0 || row >= getNumRows())
    {
        delete existing;
        return nullptr;
    }

    if (showingFolder)
    {
        // A row is reused only when it is of the right kind. On a switch between folders and
        // samples the old row is deleted, which is why openFolder takes its name by value.
        auto* sampleRow = dynamic_cast<SampleRowComponent*> (existing);
        if (sampleRow == nullptr)
        {
            delete existing;
            sampleRow = new SampleRowComponent (*this);
        }

        sampleRow->setSample (shownSamples[(size_t) row], isRowSelected);
        return sampleRow;
    }

    auto* folderRow = dynamic_cast<FolderRowComponent*> (existing);
    if (folderRow == nullptr)
    {
        delete existing;
        folderRow = new FolderRowComponent (*this);
    }

    const auto& name = shownFolders.getReference (row);
    folderRow->setFolder (name, getFolderInfo (name), isRowSelected);
    return folderRow;
}

//==============================================================================
void SequencerLibraryPopup::textEditorTextChanged (juce::TextEditor& editor)
{
    // Only the search box is listened to.
    if (&editor != &searchBox)
        return;

    filter.searchText = searchBox.getText();
    rebuildList();
}

void SequencerLibraryPopup::clearSearch()
{
    filter.searchText.clear();
    // No notification, so the text change triggers no rebuild; every caller rebuilds once itself.
    searchBox.setText ({}, juce::dontSendNotification);
}

void SequencerLibraryPopup::setFolderViewWidgetsVisible (bool shouldBeVisible)
{
    backButton.setVisible (shouldBeVisible);
    addListedButton.setVisible (shouldBeVisible);
    folderTitle.setVisible (shouldBeVisible);
}

void SequencerLibraryPopup::openFolder (juce::String folderName)
{
    // Taken by value: the row that asks is deleted while the list switches to sample rows.
    showingFolder = true;
    // showingFolder is set before the rebuild so it takes the folder branch. resized is called
    // directly because the popup's size does not change, yet the layout depends on the mode.
    clearSearch();
    setFolderViewWidgetsVisible (true);
    folderTitle.setText (folderName, juce::dontSendNotification);
    listFolderSamples (folderName);
    rebuildList();
    resized();
}

void SequencerLibraryPopup::showFolders()
{
    // Returns to the folder list with the names and figures from opening, with no rescan.
    showingFolder = false;
    clearSearch();
    setFolderViewWidgetsVisible (false);
    rebuildList();
    resized();
}

void SequencerLibraryPopup::addFolder (juce::String folderName)
{
    if (folderName.isEmpty())
        return;

    // Refills folderSamples for the named folder and passes all of it on, ignoring the search and
    // the filter.
    listFolderSamples (folderName);

    if (onSampleFilesChosen != nullptr && ! folderSamples.empty())
        onSampleFilesChosen (filesOf (folderSamples));
}

void SequencerLibraryPopup::addSample (const juce::File& file)
{
    // The file is checked on disk at click time.
    if (file.existsAsFile() && onSampleFileChosen != nullptr)
        onSampleFileChosen (file);
}

void SequencerLibraryPopup::addListedSamples()
{
    // Uses shownSamples, so only what the search and filter left goes out.
    if (onSampleFilesChosen != nullptr && ! shownSamples.empty())
        onSampleFilesChosen (filesOf (shownSamples));

    // Dismissing only posts the close: the box deletes this popup after the click has returned.
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

//==============================================================================
void SequencerLibraryPopup::paint (juce::Graphics& g)
{
    g.fillAll (ThemeColours::panelBackground);
    g.setColour (ThemeColours::faintLine);
    g.drawRect (getLocalBounds(), 1);
}

void SequencerLibraryPopup::resized()
{
    constexpr int rowHeightOfControls = 24;
    constexpr int gap = 4;
    // Inner area of the popup. For example, with width 400 and gap 4 it is 392 wide.
    auto area = getLocalBounds().reduced (gap);

    if (showingFolder)
    {
        // Folder mode only: back button 30 px at the left, add button 100 px at the right, and the
        // title takes the rest.
        auto titleRow = area.removeFromTop (rowHeightOfControls);
        backButton.setBounds (titleRow.removeFromLeft (30));
        titleRow.removeFromLeft (gap);
        addListedButton.setBounds (titleRow.removeFromRight (100));
        titleRow.removeFromRight (gap);
        folderTitle.setBounds (titleRow);
        area.removeFromTop (gap);
    }

    // The folder list has the sort box in its search row; an open folder a wider search box.
    sortBox.setVisible (! showingFolder);
    auto searchRow = area.removeFromTop (rowHeightOfControls);
    // With 392 px, the folder list gives the count label 392 - (100+4+70+4+65+4) = 145 px, and a
    // folder gives it 392 - (120+4+70+4) = 194 px.
    searchBox.setBounds (searchRow.removeFromLeft (showingFolder ? 120 : 100));
    searchRow.removeFromLeft (gap);
    pcFilterBox.setBounds (searchRow.removeFromLeft (70));
    searchRow.removeFromLeft (gap);
    if (! showingFolder)
    {
        sortBox.setBounds (searchRow.removeFromLeft (65));
        searchRow.removeFromLeft (gap);
    }
    countLabel.setBounds (searchRow);

    area.removeFromTop (gap);
    listBox.setBounds (area);
}

bool SequencerLibraryPopup::keyPressed (const juce::KeyPress& key)
{
    // The popup holds focus from the start, so typed keys arrive here first and are passed on to
    // the search box.
    return LibraryFolderFilter::typeIntoSearchBox (searchBox, key);
}
