/*
 * Applies the shared control-strip styling to labels and sliders and lays out caption-plus-control
 * groups from left to right. Each call changes the widget passed in and keeps no state of its own,
 * so repeated placeCaptioned calls on one area use it up group by group.
 */
#include "ui/theme/ControlsBarStyle.h"
#include "ui/theme/ThemeColours.h"

namespace ControlsBarStyle
{
void styleCaption (juce::Label& caption, const juce::String& text)
{
    caption.setText (text, juce::dontSendNotification);
    caption.setColour (juce::Label::textColourId, ThemeColours::dimText);
    caption.setJustificationType (juce::Justification::centredRight);
}

void styleVolumeSlider (juce::Slider& slider)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setColour (juce::Slider::backgroundColourId, ThemeColours::control);
}

void styleValueBar (juce::Slider& slider, juce::Colour background, juce::Colour fill)
{
    slider.setSliderStyle (juce::Slider::LinearBar);
    slider.setTextBoxIsEditable (false);
    slider.setColour (juce::Slider::backgroundColourId, background);
    slider.setColour (juce::Slider::textBoxTextColourId, ThemeColours::text);
    slider.setColour (juce::Slider::thumbColourId, fill);
    slider.setColour (juce::Slider::trackColourId, fill);
}

void showWholeMilliseconds (juce::Slider& slider)
{
    // The cast to int64 truncates toward zero, so a value of 49.9 shows as "49" before the suffix
    // is added.
    slider.textFromValueFunction = [] (double value) { return juce::String ((juce::int64) value); };
    // Without a function of its own the slider drops the suffix and reads the leading number.
    slider.valueFromTextFunction = nullptr;
    slider.setTextValueSuffix (" ms");
    slider.updateText();
}

void placeCaptioned (juce::Rectangle<int>& area, int groupWidth, int captionWidth, juce::Label& caption,
                     juce::Component& control)
{
    auto group = area.removeFromLeft (groupWidth);
    caption.setBounds (group.removeFromLeft (captionWidth));
    // reduced (2, 0) trims 2 px from the left and right only, so a 200 px group with a 60 px
    // caption gives the control 136 px.
    control.setBounds (group.reduced (2, 0));
}
} // namespace ControlsBarStyle
