#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The widgets that the pages' control strips share: a dimmed caption before a control, the
    volume slider without a text box, and the bar slider that shows its value as its text.
    Message thread. */
namespace ControlsBarStyle
{
/** The caption's text, dimmed white, right-aligned against its control. */
void styleCaption (juce::Label& caption, const juce::String& text);

/** A horizontal slider without a text box over the dark track. */
void styleVolumeSlider (juce::Slider& slider);

/** A bar slider whose text box cannot be edited: white text over the background, the bar in
    the fill colour. */
void styleValueBar (juce::Slider& slider, juce::Colour background, juce::Colour fill);

/** Makes a slider write its value as whole milliseconds ("50 ms", truncated towards zero) and
    read back the number a text begins with. Call it after creating the slider's parameter
    attachment, which installs the parameter's own text (seven decimals for a continuous range). */
void showWholeMilliseconds (juce::Slider& slider);

/** Takes a group groupWidth wide from the left of the area: the caption takes captionWidth
    at its left and the control the rest, 2 px in from either side; both span the full height. */
void placeCaptioned (juce::Rectangle<int>& area, int groupWidth, int captionWidth, juce::Label& caption,
                     juce::Component& control);
} // namespace ControlsBarStyle
