/*
 * A dark rounded badge that shows the processor's scale root as a note name, refreshed only when
 * update is called.
 */
#include "ui/ScaleBadge.h"

#include "engine/processor/DRISKAudioProcessor.h"
#include "ui/PitchClassColours.h"
#include "ui/ThemeFonts.h"

ScaleBadge::ScaleBadge (DRISKAudioProcessor& processorToShow) : processor (processorToShow)
{
}

ScaleBadge::~ScaleBadge() = default;

void ScaleBadge::update()
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // reducePitchClass has to give 0..11 here, one index for each name in the table.
    scaleText = names[reducePitchClass (processor.getScaleMirror().rootPitchClass)];
    repaint();
}

void ScaleBadge::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
    g.setColour (juce::Colours::white);
    g.setFont (makeThemeBoldFont (14.0f));
    g.drawText (scaleText, getLocalBounds().reduced (12, 0), juce::Justification::centredLeft, true);
}
