#pragma once

#include "ui/theme/ThemeColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A small filled figure standing for a scale type (a hexagon for diatonic, a triangle for
    hexatonic, ...), drawn in one colour. Types outside 0..6 draw nothing. Message thread. */
class ScaleShape : public juce::Component
{
public:
    ScaleShape() = default;

    /** Stores the type and colour and repaints. */
    void setScale (int newScaleType, juce::Colour newColour);

    int getScaleType() const noexcept { return scaleType; }
    juce::Colour getColour() const noexcept { return colour; }

    void paint (juce::Graphics&) override;

private:
    int scaleType = 0;
    juce::Colour colour { ThemeColours::transparent };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaleShape)
};
