/*
 * Tests DotLayer, which draws ellipses into an image of its own: its coverage and alpha against
 * the framework's ellipse fill, the order in which overlapping dots blend, a layer sized in
 * physical pixels for a scaled context, and drawing the finished layer back through a scaled
 * Graphics. Each frame starts with begin(width, height, scale), which also clears the layer.
 */
#include "ui/emitter/DotLayer.h"

#include <gtest/gtest.h>

namespace
{
/** The layer's dots against the framework's own ellipse fill, on the same transparent image:
    both must cover the same pixels with nearly the same alpha, or the tube's look changed. */
TEST (DotLayer, DotsLookLikeTheFrameworksEllipses)
{
    struct Case
    {
        juce::Rectangle<float> area;
        juce::uint32 colour;
    };
    // The cases cover fractional positions, translucent colours, a dot under one pixel wide and a
    // dot cut off by the left edge.
    const Case cases[] = {
        { { 10.3f, 7.6f, 5.0f, 5.0f }, 0xff017ae6 },   // a body
        { { 4.1f, 2.2f, 14.0f, 11.2f }, 0x40017ae6 },  // a glow
        { { 20.45f, 12.5f, 1.6f, 1.3f }, 0xffd0e6ff }, // a core
        { { 30.0f, 3.0f, 0.3f, 0.3f }, 0xffff496d },   // a dot almost gone
        { { 33.7f, 14.25f, 3.6f, 3.6f }, 0x26ff496d }, // a trail point
        { { -3.0f, 15.0f, 8.0f, 8.0f }, 0xffffffff },  // cut by the edge
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.area.toString());
        DotLayer layer;
        layer.begin (40, 20, 1.0f);
        layer.fillEllipse (c.area.getX(), c.area.getY(), c.area.getWidth(), c.area.getHeight(),
                           juce::Colour (c.colour));

        // A cleared, transparent ARGB image the same size as the layer, so both start from the
        // same background.
        juce::Image reference (juce::Image::ARGB, 40, 20, true, juce::SoftwareImageType());
        {
            juce::Graphics g (reference);
            g.setColour (juce::Colour (c.colour));
            g.fillEllipse (c.area);
        }

        int largestDifference = 0;
        double alphaSum = 0.0, referenceAlphaSum = 0.0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x)
            {
                const int a = layer.getImage().getPixelAt (x, y).getAlpha();
                const int b = reference.getPixelAt (x, y).getAlpha();
                largestDifference = juce::jmax (largestDifference, std::abs (a - b));
                alphaSum += a;
                referenceAlphaSum += b;
            }

        // A single pixel may differ by up to 32 of 255 in alpha, which allows for different
        // antialiasing at the edges.
        EXPECT_LE (largestDifference, 32);
        // The total alpha must match within 2 %, plus 8, which keeps near-empty cases such as the
        // 0.3 px dot from failing on rounding.
        EXPECT_NEAR (alphaSum, referenceAlphaSum, 0.02 * referenceAlphaSum + 8.0);
    }
}

TEST (DotLayer, OverlappingDotsBlendInOrder)
{
    DotLayer layer;
    layer.begin (10, 10, 1.0f);
    layer.fillEllipse (0.0f, 0.0f, 10.0f, 10.0f, juce::Colour (0x40ff0000));
    layer.fillEllipse (2.0f, 2.0f, 6.0f, 6.0f, juce::Colour (0xff00ff00));
    const auto centre = layer.getImage().getPixelAt (5, 5);
    // An opaque dot drawn last fully hides the translucent red under it.
    EXPECT_EQ (centre.getARGB(), 0xff00ff00u);

    layer.fillEllipse (3.0f, 3.0f, 4.0f, 4.0f, juce::Colour (0x800000ff));
    const auto mixed = layer.getImage().getPixelAt (5, 5);
    // Blue at alpha 128 over opaque green leaves about 255 * 127 / 255 = 127 green and puts 128
    // blue on top.
    EXPECT_NEAR (mixed.getGreen(), 127, 2);
    EXPECT_NEAR (mixed.getBlue(), 128, 2);
    EXPECT_EQ (mixed.getAlpha(), 255);

    // Whole runs of pixels blend exactly as the framework's pixel blend does.
    const auto under = juce::Colour (0xff2080c0), over = juce::Colour (0x6633ff99);
    DotLayer wide;
    wide.begin (40, 12, 1.0f);
    // Centred at (20, 6) with radii 40 and 16, the ellipse fully covers row 6 from x 10 to 29, so
    // no edge coverage enters the comparison.
    wide.fillEllipse (-20.0f, -10.0f, 80.0f, 32.0f, under);
    wide.fillEllipse (-20.0f, -10.0f, 80.0f, 32.0f, over);
    auto expected = under.getPixelARGB();
    expected.blend (over.getPixelARGB());
    // getImage() returns a const reference, but BitmapData takes a non-const image; the data is
    // only read here.
    juce::Image::BitmapData pixels (const_cast<juce::Image&> (wide.getImage()), juce::Image::BitmapData::readOnly);
    for (int x = 10; x < 30; ++x)
        EXPECT_EQ (reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, 6))->getNativeARGB(),
                   expected.getNativeARGB())
            << x;

    // A new frame starts clear.
    layer.begin (10, 10, 1.0f);
    EXPECT_EQ (layer.getImage().getPixelAt (5, 5).getAlpha(), 0);
}

TEST (DotLayer, AScaledContextGetsALayerOfItsPhysicalPixels)
{
    DotLayer layer;
    layer.begin (30, 10, 2.0f);
    EXPECT_EQ (layer.getImage().getWidth(), 60);
    EXPECT_EQ (layer.getImage().getHeight(), 20);
    layer.fillEllipse (10.0f, 2.0f, 6.0f, 6.0f, juce::Colours::white);
    // At scale 2 the image is 60 x 20 pixels, and the dot's centre (13, 5) falls on pixel (26,
    // 10).
    EXPECT_EQ (layer.getImage().getPixelAt (26, 10).getAlpha(), 255); // centre (13, 5) doubled
    EXPECT_EQ (layer.getImage().getPixelAt (13, 5).getAlpha(), 0);

    juce::Image target (juce::Image::ARGB, 60, 20, true, juce::SoftwareImageType());
    {
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        g.setColour (juce::Colour (0x1affffff)); // what the tube drew its outline with
        // The target ends up with full alpha, so the layer's own pixels are drawn and the faint
        // colour left in the context is not applied to them.
        layer.drawTo (g);
    }
    EXPECT_EQ (target.getPixelAt (26, 10).getAlpha(), 255);
}
} // namespace
