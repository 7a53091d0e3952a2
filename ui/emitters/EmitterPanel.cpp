/*
 * Paints a solid dark background and stores the root pitch class and the expanded row; any index
 * outside 0..7 becomes -1, and only the root setter repaints.
 */
#include "ui/emitters/EmitterPanel.h"

#include "engine/processor/DRISKAudioProcessor.h"

EmitterPanel::EmitterPanel (DRISKAudioProcessor& processorToShow) : processor (processorToShow)
{
}

EmitterPanel::~EmitterPanel() = default;

void EmitterPanel::setRootPitchClass (int root)
{
    rootPitchClass = root;
    repaint();
}

void EmitterPanel::setExpandedEmitter (int index)
{
    expandedEmitter = juce::isPositiveAndBelow (index, 8) ? index : -1;
}

void EmitterPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0a0a0f));
}
