#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    A transparent image that the particle tube draws its dots into, then puts on screen in one
    image draw. Filling thousands of small ellipses through the framework's path renderer costs
    two allocations and a path flattening each; this fills them row by row with exact
    horizontal and four-fold vertical coverage, blended like the framework's solid fills, and
    works coverage out only for the pixels at each row's ends.

    The layer matches the physical pixels of the context it is drawn into, so dots stay sharp
    on scaled displays. Message thread.
*/
class DotLayer
{
public:
    /** Sizes the layer for a component of this size drawn at this pixel scale and clears it;
        the image is reallocated only when the size changes. */
    void begin (int width, int height, float pixelScale);

    /** Blends a filled ellipse (in component coordinates) of the colour over the layer. */
    void fillEllipse (float x, float y, float width, float height, juce::Colour colour);

    /** Draws the layer, fully opaque whatever the context's colour, with its top left at the
        component's origin. */
    void drawTo (juce::Graphics& g) const;

    const juce::Image& getImage() const noexcept { return image; }

    /** Vertical samples per pixel row. */
    static constexpr int subRows = 4;

private:
    juce::Image image;
    float scale = 1.0f;
    juce::uint8* pixels = nullptr;
    int lineStride = 0;
    int pixelStride = 0;
};
