#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class DRISKAudioProcessor;

/** The strip across the top of the emitter page: one button that starts every emitter that has
    a folder, or stops them all while any runs; the strip is tinted in the root's colour while
    an emitter runs. Follows the engine's running flags on a 100 ms timer. Message thread. */
class EmitterControlsBar final : public juce::Component, public juce::Timer
{
public:
    explicit EmitterControlsBar (DRISKAudioProcessor& processor);
    ~EmitterControlsBar() override;

    /** Stops all emitters when any runs at this moment, else starts all that have a folder. */
    void toggleAll();

    /** The scale root, taken modulo 12; repaints. */
    void setRootPitchClass (int root);
    int getRootPitchClass() const noexcept { return rootPitchClass; }

    bool isShownAnyRunning() const noexcept { return shownAnyRunning; }

    juce::TextButton& getToggleButton() noexcept { return toggleButton; }

    void timerCallback() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    DRISKAudioProcessor& processor;
    int rootPitchClass = 0;
    bool shownAnyRunning = false;
    juce::TextButton toggleButton { "Start All" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmitterControlsBar)
};
