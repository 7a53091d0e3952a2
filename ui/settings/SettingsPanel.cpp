#include "ui/settings/SettingsPanel.h"

#include "engine/processor/DRISKAudioProcessor.h"

SettingsPanel::SettingsPanel (DRISKAudioProcessor& processorToShow) : processor (processorToShow)
{
}

SettingsPanel::~SettingsPanel() = default;

void SettingsPanel::setRootPitchClass (int root)
{
    rootPitchClass = root;
    repaint();
}

void SettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0a0a0f));
}
