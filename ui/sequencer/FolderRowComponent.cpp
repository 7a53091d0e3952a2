/*
 * Draws a folder row of the library popup and routes its two actions to the popup: the button adds
 * the whole folder and a press elsewhere opens it. The popup fills a reused row through setFolder.
 * paint places the figures, type tag and name at fixed offsets from the right edge.
 */
#include "ui/sequencer/FolderRowComponent.h"
#include "ui/theme/ThemeColours.h"

#include "ui/theme/ThemeFonts.h"
#include "ui/sequencer/SequencerLibraryPopup.h"

FolderRowComponent::FolderRowComponent (SequencerLibraryPopup& ownerToUse) : owner (&ownerToUse)
{
    addButton.setColour (juce::TextButton::buttonColourId, ThemeColours::controlDown);
    addButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    // folderName is read at click time, so a reused row adds the folder it shows now.
    addButton.onClick = [this] { owner->addFolder (folderName); };
    addAndMakeVisible (addButton);
}

void FolderRowComponent::setFolder (const juce::String& name, const LibraryFolderInfo& newInfo, bool isSelected)
{
    folderName = name;
    info = newInfo;
    selected = isSelected;
    repaint();
}

void FolderRowComponent::paint (juce::Graphics& g)
{
    const int w = getWidth();
    // The popup's fixed row height is used rather than getHeight(), so text stays centred on one
    // row band.
    const int h = SequencerLibraryPopup::rowHeight;

    if (selected)
        g.fillAll (ThemeColours::rowHighlight);

    g.setColour (info.getFiguresColour());
    g.setFont (makeThemeFont (10.0f));
    g.drawText (info.getFiguresText(), w - 128, 0, 50, h, juce::Justification::centredRight, true);

    if (auto tag = info.getTypeTag(); tag.isNotEmpty())
    {
        g.setColour (info.getTypeTagColour());
        g.setFont (makeThemeFont (9.0f));
        // The tag column ends at w - 132, just left of the figures at w - 128.
        g.drawText (tag, w - 182, 0, 50, h, juce::Justification::centredRight, true);
    }

    g.setColour (juce::Colours::white);
    g.setFont (makeThemeFont (12.0f));
    // The name stops at w - 186, before the tag column; long names are cut with an ellipsis.
    g.drawText (folderName, 4, 0, w - 190, h, juce::Justification::centredLeft, true);
}

void FolderRowComponent::resized()
{
    // The button sits 4 px from the right edge, clear of the figures, which end at w - 78.
    addButton.setBounds (getWidth() - 74, 2, 70, 24);
}

void FolderRowComponent::mouseDown (const juce::MouseEvent&)
{
    // Opening the folder deletes this row (the list switches to sample rows): touch nothing after.
    owner->openFolder (folderName);
}
