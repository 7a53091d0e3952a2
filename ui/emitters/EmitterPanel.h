#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class DRISKAudioProcessor;

/** The "Emitter" page. A first version: an empty panel with the operations the editor calls.
    Message thread. */
class EmitterPanel : public juce::Component
{
public:
    explicit EmitterPanel (DRISKAudioProcessor& processorToShow);
    ~EmitterPanel() override;

    /** The scale root, for what the page colours by it; repaints. */
    void setRootPitchClass (int root);

    /** Expands row `index` (0..7) and collapses the others; -1 collapses all. */
    void setExpandedEmitter (int index);

    /** The expanded row, -1 for none. */
    int getExpandedEmitter() const noexcept { return expandedEmitter; }

    void paint (juce::Graphics&) override;

private:
    DRISKAudioProcessor& processor;
    int rootPitchClass = 0;
    int expandedEmitter = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmitterPanel)
};
