#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class DRISKAudioProcessor;

/** The "Settings" page. A first version: an empty panel with the operations the editor calls.
    Message thread. */
class SettingsPanel : public juce::Component
{
public:
    explicit SettingsPanel (DRISKAudioProcessor& processorToShow);
    ~SettingsPanel() override;

    /** The scale root, for what the page colours by it; repaints. */
    void setRootPitchClass (int root);

    void paint (juce::Graphics&) override;

private:
    DRISKAudioProcessor& processor;
    int rootPitchClass = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanel)
};
