#include "ui/sequencer/FolderRowComponent.h"

#include "ui/sequencer/SequencerLibraryPopup.h"

FolderRowComponent::FolderRowComponent (SequencerLibraryPopup& ownerToUse) : owner (&ownerToUse)
{
    addButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff222222u));
    addButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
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

juce::String FolderRowComponent::figuresText (const LibraryFolderInfo& figures)
{
    const juce::String count (figures.sampleCount);
    if (figures.minPitchClasses <= 0 || figures.maxPitchClasses <= 0)
        return count;
    if (figures.minPitchClasses == figures.maxPitchClasses)
        return count + " (" + juce::String (figures.minPitchClasses) + "pc)";
    return count + " (" + juce::String (figures.minPitchClasses) + "-" + juce::String (figures.maxPitchClasses) + "pc)";
}

juce::String FolderRowComponent::typeTag (int libraryType)
{
    switch (libraryType)
    {
        case 1: return "LOOP";
        case 2: return "PHRASE";
        case 3: return "ONESHOT";
        default: return {};
    }
}

juce::Colour FolderRowComponent::typeTagColour (int libraryType)
{
    switch (libraryType)
    {
        case 1: return juce::Colour (0xffaa66ffu);
        case 2: return juce::Colour (0xff66cc66u);
        case 3: return juce::Colour (0xffccaa44u);
        default: return juce::Colours::transparentBlack;
    }
}

void FolderRowComponent::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = SequencerLibraryPopup::rowHeight;

    if (selected)
        g.fillAll (juce::Colour (0x4c222222u));

    g.setColour (juce::Colour (0x80ffffffu));
    g.setFont (10.0f);
    g.drawText (figuresText (info), w - 128, 0, 50, h, juce::Justification::centredRight, true);

    if (auto tag = typeTag (info.libraryType); tag.isNotEmpty())
    {
        g.setColour (typeTagColour (info.libraryType));
        g.setFont (9.0f);
        g.drawText (tag, w - 182, 0, 50, h, juce::Justification::centredRight, true);
    }

    g.setColour (juce::Colours::white);
    g.setFont (12.0f);
    g.drawText (folderName, 4, 0, w - 190, h, juce::Justification::centredLeft, true);
}

void FolderRowComponent::resized()
{
    addButton.setBounds (getWidth() - 74, 2, 70, 24);
}

void FolderRowComponent::mouseDown (const juce::MouseEvent&)
{
    // Opening the folder deletes this row (the list switches to sample rows): touch nothing after.
    owner->openFolder (folderName);
}
