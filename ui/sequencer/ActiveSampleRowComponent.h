#pragma once

#include "engine/sequencer/SequencerEvent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ActiveSamplesList;

/** One row of the active samples list: "X", folder and sample name, pitch classes and the
    event's transposition in the root colour. Reused by the list box as rows scroll. */
class ActiveSampleRowComponent : public juce::Component
{
public:
    explicit ActiveSampleRowComponent (ActiveSamplesList& owner);

    struct Content
    {
        juce::String sampleName;
        juce::String folderKey;
        int eventIndex = -1;
        int rootPitchClass = 0;
        bool selected = false;
        juce::String pitchText;
        int transposition = 0;
        std::weak_ptr<SequencerEvent> event;
        bool outsideLoop = false;
    };

    void setContent (const Content& newContent);
    const Content& getContent() const noexcept { return content; }

    /** Follows a root change of the list. */
    void setRootPitchClass (int root);
    /** Follows a refit of the event. */
    void setTransposition (int semitones);
    /** Follows the event's start or the loop length. */
    void setOutsideLoop (bool isOutside);

    /** The tag of a row whose event starts outside the loop. */
    static constexpr const char* outsideLoopText = "outside loop";

    juce::TextButton& getRemoveButton() noexcept { return removeButton; }

    /** "+2st", "-3st", "+0st". */
    static juce::String transpositionText (int semitones);

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    ActiveSamplesList& owner;
    Content content;
    juce::TextButton removeButton { "X" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ActiveSampleRowComponent)
};
