#pragma once

#include "ui/scalebadge/ScaleShape.h"

#include <juce_gui_basics/juce_gui_basics.h>

class DRISKAudioProcessor;

/** The header badge: the companion's name, a figure of the scale type in the root's colour, the
    scale and the chord as the processor mirrors them, and whether sync is on. It reads the
    processor only in `update`; between updates it repaints from its own copies. Message thread. */
class ScaleBadge : public juce::Component, private juce::Timer
{
public:
    explicit ScaleBadge (DRISKAudioProcessor& processorToShow);
    ~ScaleBadge() override;

    /** Re-reads the processor's scale, chord and sync switch, lays out and repaints. */
    void update();

    const juce::String& getScaleText() const noexcept { return scaleText; }
    const juce::String& getChordText() const noexcept { return chordText; }
    bool isSynced() const noexcept { return synced; }
    const ScaleShape& getShape() const noexcept { return shape; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    /** Switching sync raises no notification: catch it here so the sync text never goes stale. */
    void timerCallback() override;

    /** Where the texts and the figure go for the current texts and size. */
    struct Layout
    {
        int textWidth = 0;
        int x0 = 0;
        int y0 = 0;
    };
    Layout computeLayout() const;

    DRISKAudioProcessor& processor;
    ScaleShape shape;
    juce::String scaleText;
    juce::String chordText;
    bool synced = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaleBadge)
};
