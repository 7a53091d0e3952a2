#pragma once

#include <juce_graphics/juce_graphics.h>

/** The colour with each of red, green and blue moved toward white: 255 - (255 - x) * factor,
    truncated; alpha kept. A factor of 1 leaves the colour, 0 gives white. */
juce::Colour lightenedTowardWhite (juce::Colour colour, float factor) noexcept;
