/*
 * Draws one sample row of an open folder in the library popup. The popup fills a reused row
 * through setSample, and the button hands the sample's file to the popup's addSample. Presses
 * outside the button reach the list box instead of this row.
 */
#include "ui/sequencer/SampleRowComponent.h"
#include "ui/theme/ThemeColours.h"

#include "ui/theme/ThemeFonts.h"
#include "ui/sequencer/SequencerLibraryPopup.h"

SampleRowComponent::SampleRowComponent (SequencerLibraryPopup& ownerToUse) : owner (&ownerToUse)
{
    // Presses beside the button reach the list box, which selects the row.
    setInterceptsMouseClicks (false, true);

    addButton.setColour (juce::TextButton::buttonColourId, ThemeColours::controlDown);
    addButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    // sample is read at click time, so a reused row adds the file it shows now.
    addButton.onClick = [this] { owner->addSample (sample.file); };
    addAndMakeVisible (addButton);
}

void SampleRowComponent::setSample (const LibrarySampleItem& item, bool isSelected)
{
    sample = item;
    selected = isSelected;
    repaint();
}

void SampleRowComponent::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = SequencerLibraryPopup::rowHeight;

    if (selected)
        g.fillAll (ThemeColours::rowHighlight);

    // Keys without pitch classes show no count.
    if (sample.pcCount > 0)
    {
        g.setColour (ThemeColours::dimText);
        g.setFont (makeThemeFont (10.0f));
        g.drawText (juce::String (sample.pcCount) + "pc", w - 113, 0, 30, h, juce::Justification::centredRight, true);
    }

    g.setColour (juce::Colours::white);
    g.setFont (makeThemeFont (12.0f));
    // The name ends at w - 117, before the count at w - 113 to w - 83 and the button from w - 79.
    g.drawText (sample.name, 4, 0, w - 121, h, juce::Justification::centredLeft, true);
}

void SampleRowComponent::resized()
{
    addButton.setBounds (getWidth() - 79, 2, 75, 24);
}
