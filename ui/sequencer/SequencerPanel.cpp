#include "ui/sequencer/SequencerPanel.h"

#include "engine/processor/DRISKAudioProcessor.h"

SequencerPanel::SequencerPanel (DRISKAudioProcessor& processorToShow) : processor (processorToShow)
{
}

SequencerPanel::~SequencerPanel() = default;

void SequencerPanel::setRootPitchClass (int root)
{
    rootPitchClass = root;
    repaint();
}

void SequencerPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0a0a0f));
}
