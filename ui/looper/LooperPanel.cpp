#include "ui/looper/LooperPanel.h"

#include "engine/processor/DRISKAudioProcessor.h"

LooperPanel::LooperPanel (DRISKAudioProcessor& processorToShow) : processor (processorToShow)
{
}

LooperPanel::~LooperPanel() = default;

void LooperPanel::setRootPitchClass (int root)
{
    rootPitchClass = root;
    repaint();
}

void LooperPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0a0a0f));
}
