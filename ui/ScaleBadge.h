#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class DRISKAudioProcessor;

/** The header badge: the companion's scale and chord as the processor mirrors them.
    A first version: it shows the current scale root only. Message thread. */
class ScaleBadge : public juce::Component
{
public:
    explicit ScaleBadge (DRISKAudioProcessor& processorToShow);
    ~ScaleBadge() override;

    /** Re-reads the processor and repaints. */
    void update();

    void paint (juce::Graphics&) override;

private:
    DRISKAudioProcessor& processor;
    juce::String scaleText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaleBadge)
};
