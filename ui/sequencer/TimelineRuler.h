#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    The strip of whole-second marks above the sequencer's timeline. A press on it asks the page
    to seek to the time under the mouse (within the timeline).

    Message thread only.
*/
class TimelineRuler : public juce::Component
{
public:
    TimelineRuler();

    /** Raised by a press, with a time in 0..length seconds. */
    std::function<void (double)> onSeek;

    void setLengthAndScale (double newLength, float newPixelsPerSecond);
    double getLength() const noexcept { return length; }
    float getPixelsPerSecond() const noexcept { return pixelsPerSecond; }

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

private:
    double length = 8.0;
    float pixelsPerSecond = 50.0f;
    const juce::Font markFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimelineRuler)
};
