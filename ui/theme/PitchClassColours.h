#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

/** One colour per pitch class, C = 0 ... B = 11: rows, pads, sliders, tabs and sample chips. */
extern const std::array<juce::uint32, 12> pitchClassColours;

/** A pitch class reduced to 0..11 (a non-negative remainder, so -1 is 11 and 14 is 2). */
int reducePitchClass (int pitchClass) noexcept;

/** The colour of any pitch class, reduced into 0..11 first. */
juce::Colour pitchClassColour (int pitchClass) noexcept;
