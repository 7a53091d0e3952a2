/*
 * A bar whose one button starts or stops every emitter; it polls the engine every 100 ms to
 * relabel the button and to tint the bar while any emitter runs.
 */
#include "ui/emitter/EmitterControlsBar.h"
#include "ui/theme/ThemeColours.h"

#include "engine/processor/DRISKAudioProcessor.h"
#include "ui/theme/PitchClassColours.h"

EmitterControlsBar::EmitterControlsBar (DRISKAudioProcessor& p) : processor (p)
{
    toggleButton.onClick = [this] { toggleAll(); };
    addAndMakeVisible (toggleButton);
    startTimer (100);
}

EmitterControlsBar::~EmitterControlsBar()
{
    stopTimer();
}

void EmitterControlsBar::toggleAll()
{
    // The engine's flags decide, not the button's text, which may be up to a tick behind.
    auto& engine = processor.emitterEngine;
    if (engine.isAnyRunning())
        engine.stopAll();
    else
        engine.startAll();
}

void EmitterControlsBar::setRootPitchClass (int root)
{
    rootPitchClass = reducePitchClass (root);
    repaint();
}

void EmitterControlsBar::timerCallback()
{
    const bool any = processor.emitterEngine.isAnyRunning();
    // Only a change of state relabels and repaints, so a quiet tick costs one query.
    if (any == shownAnyRunning)
        return;

    shownAnyRunning = any;
    toggleButton.setButtonText (any ? "Stop All" : "Start All");
    repaint();
}

void EmitterControlsBar::paint (juce::Graphics& g)
{
    // A one-pixel line at the bottom, and none when the bar has no height.
    const int lineHeight = juce::jmin (getHeight(), 1);
    g.setColour (ThemeColours::faintLine);
    g.fillRect (0, getHeight() - lineHeight, getWidth(), lineHeight);

    // The tint is drawn after the line, so it covers the line too.
    if (shownAnyRunning)
        g.fillAll (pitchClassColour (rootPitchClass).withAlpha ((juce::uint8) 0x1a));
}

void EmitterControlsBar::resized()
{
    // The button is at most 76 px wide, shrinks on narrow bars and never goes below zero.
    toggleButton.setBounds (6, 4, juce::jmax (0, juce::jmin (80, getWidth() - 8) - 4), juce::jmax (0, getHeight() - 8));
}
