/*
 * Shows a sample folder's name and loaded-sample count as the button text, and opens a
 * FolderSelectorPopup in a call-out box on click. refresh reads the count and the unpitched flag
 * from the library's folder summary, then picks the text and the warning colour; setFolder and
 * setMarksMissingFolder both end in it. The root the popup lists follows the library's generation
 * counter: once that moves on, getRootFolder takes the samples root from GlobalSettings. The open
 * box is held through a SafePointer, so the destructor and getOpenPopup see null once the box has
 * gone.
 */
#include "ui/library/FolderSelectorButton.h"

#include "engine/library/GlobalSettings.h"
#include "engine/library/SampleLibrary.h"
#include "ui/theme/DRISKLookAndFeel.h"
#include "ui/library/FolderSelectorPopup.h"

FolderSelectorButton::FolderSelectorButton (SampleLibrary* sampleLibrary, const juce::String& root)
    : library (sampleLibrary),
      rootFolder (root)
{
    // The generation at construction marks the root given here as current; getRootFolder compares
    // later generations against it.
    if (library != nullptr)
        rootGeneration = library->getGeneration();
    setButtonText ("Select folder...");
}

FolderSelectorButton::~FolderSelectorButton()
{
    // The box closes on its own message; until then its popup no longer reaches this button.
    if (auto* box = openBox.getComponent())
        box->dismiss();
}

void FolderSelectorButton::setFolder (const juce::String& folderName)
{
    folder = folderName;
    refresh();
}

void FolderSelectorButton::refresh()
{
    // Both are cleared first, so an empty folder or a null library keeps no count or dot from the
    // previous folder.
    sampleCount = 0;
    unpitchedSample = false;

    if (folder.isEmpty())
    {
        showMissing (false);
        setButtonText ("Select folder...");
        repaint();
        return;
    }

    if (library != nullptr)
    {
        // One hold of the library's lock, however many samples the folder has.
        const auto summary = library->getFolderSummary (folder);
        sampleCount = summary.numSamples;
        unpitchedSample = summary.hasUnpitchedSample;
    }

    // A narrow button cuts its text short: a missing folder shows in the warning colour too.
    const bool missing = sampleCount == 0 && marksMissingFolder && ! folderExists (folder);
    showMissing (missing);

    // Example: a folder "Drums" with 12 samples reads "Drums (12)"; with none, and missing, it
    // reads "Drums (missing)".
    if (sampleCount > 0)
        setButtonText (folder + " (" + juce::String (sampleCount) + ")");
    else if (missing)
        setButtonText (folder + " (missing)");
    else
        setButtonText (folder);
    repaint();
}

void FolderSelectorButton::showMissing (bool missing)
{
    if (missing)
    {
        setColour (juce::TextButton::textColourOffId, missingFolderColour);
        setTooltip (folder + " is not in the sample library");
    }
    else
    {
        removeColour (juce::TextButton::textColourOffId);
        setTooltip ({});
    }
}

void FolderSelectorButton::setMarksMissingFolder (bool shouldMark)
{
    marksMissingFolder = shouldMark;
    refresh();
}

bool FolderSelectorButton::folderExists (const juce::String& folderName)
{
    const auto root = getRootFolder();
    return juce::File::isAbsolutePath (root) && juce::File (root).getChildFile (folderName).isDirectory();
}

juce::String FolderSelectorButton::getRootFolder()
{
    // Only a new library root empties the library; the settings file then holds that root.
    if (library != nullptr && library->getGeneration() != rootGeneration)
    {
        rootFolder = GlobalSettings::getInstance().getSamplesRoot().getFullPathName();
        rootGeneration = library->getGeneration();
    }
    return rootFolder;
}

int FolderSelectorButton::getPopupHeight (int numShownFolders) noexcept
{
    // Example: 3 folders still give 6 rows, 6 * 24 + 36 = 180 pixels; 40 folders stop at 15 rows,
    // 396 pixels.
    return juce::jlimit (6, 15, numShownFolders) * FolderSelectorPopup::rowHeight + 36;
}

void FolderSelectorButton::clicked()
{
    showPopup();
}

void FolderSelectorButton::showPopup()
{
    auto popup = std::make_unique<FolderSelectorPopup> (library, getRootFolder());
    popup->setCurrentFolder (folder);
    if (auto* editorTheme = dynamic_cast<DRISKLookAndFeel*> (&getLookAndFeel()))
        popup->setRootPitchClass (editorTheme->getRootPitchClass());

    // The SafePointer makes the callback do nothing if the button was deleted while the popup
    // stayed open.
    popup->onFolderSelected =
        [safeThis = juce::Component::SafePointer<FolderSelectorButton> (this)] (const juce::String& name) {
            // The list was taken when the popup opened: a folder deleted since then is refused.
            if (auto* button = safeThis.getComponent(); button != nullptr && button->folderExists (name))
            {
                button->setFolder (name);
                if (button->onFolderSelected)
                    button->onFolderSelected (name);
            }
        };

    popup->setSize (popupWidth, getPopupHeight (popup->getNumRows()));
    auto& theme = popup->getThemeLookAndFeel();
    // The box takes the popup and is given the popup's own theme, which lasts as long as the box
    // because the box goes before its content.
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (popup), getScreenBounds(), nullptr);
    box.setLookAndFeel (&theme);
    openBox = &box;
}

FolderSelectorPopup* FolderSelectorButton::getOpenPopup() const
{
    // The popup is found among the box's children by type, not held directly.
    if (auto* box = openBox.getComponent())
        for (auto* child : box->getChildren())
            if (auto* popup = dynamic_cast<FolderSelectorPopup*> (child))
                return popup;
    return nullptr;
}

void FolderSelectorButton::paint (juce::Graphics& g)
{
    juce::TextButton::paint (g);

    if (unpitchedSample)
    {
        g.setColour (unpitchedDotColour);
        g.fillEllipse ((float) getWidth() - 12.0f, 4.0f, 8.0f, 8.0f);
    }
}
