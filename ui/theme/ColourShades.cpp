/*
 * Scales each channel's distance from white by factor and truncates: factor 0.5 turns red 100 into
 * 177.
 */
#include "ui/theme/ColourShades.h"

juce::Colour lightenedTowardWhite (juce::Colour colour, float factor) noexcept
{
    auto channel = [factor] (juce::uint8 x) { return (juce::uint8) (255.0f - (255.0f - (float) x) * factor); };
    return juce::Colour (channel (colour.getRed()), channel (colour.getGreen()), channel (colour.getBlue()),
                         colour.getAlpha());
}
