#pragma once

#include "ui/sequencer/LibrarySampleItem.h"

#include <juce_gui_basics/juce_gui_basics.h>

class SequencerLibraryPopup;

/** A row of an open folder in the sequencer library popup: the sample's key, its pitch-class
    count and "Add Sample". */
class SampleRowComponent : public juce::Component
{
public:
    explicit SampleRowComponent (SequencerLibraryPopup& owner);

    void setSample (const LibrarySampleItem& item, bool isSelected);

    const LibrarySampleItem& getSample() const noexcept { return sample; }
    juce::TextButton& getAddButton() noexcept { return addButton; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    SequencerLibraryPopup* owner;
    LibrarySampleItem sample;
    bool selected = false;
    juce::TextButton addButton { "Add Sample" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleRowComponent)
};
