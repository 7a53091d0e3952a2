#include "ui/theme/ControlsBarStyle.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

// A continuous parameter's attachment writes seven decimals; the slider must read whole
// milliseconds however it was attached.
TEST (ControlsBarStyle, WholeMillisecondsReplaceTheAttachmentsText)
{
    juce::AudioParameterFloat glide (juce::ParameterID { "glide", 1 }, "Glide",
                                     juce::NormalisableRange<float> (0.0f, 2000.0f), 50.0f);
    juce::Slider slider (juce::Slider::LinearBar, juce::Slider::TextBoxLeft);
    juce::SliderParameterAttachment attachment (glide, slider);

    ControlsBarStyle::showWholeMilliseconds (slider);

    const struct
    {
        double value;
        const char* text;
    } cases[] = {
        { 0.0, "0 ms" },
        { 50.0, "50 ms" },
        { 50.9, "50 ms" }, // truncated, never rounded up
        { 1999.99, "1999 ms" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (slider.getTextFromValue (c.value), juce::String (c.text)) << c.value;

    EXPECT_DOUBLE_EQ (slider.getValueFromText ("125 ms"), 125.0);
    EXPECT_DOUBLE_EQ (slider.getValueFromText ("7.5"), 7.5);
}
