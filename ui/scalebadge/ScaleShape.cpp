#include "ui/scalebadge/ScaleShape.h"

namespace
{
/** A regular polygon around (cx, cy); corner angles in degrees, clockwise from the top. */
juce::Path polygon (float cx, float cy, float radius, std::initializer_list<float> cornerDegrees)
{
    juce::Path path;
    bool first = true;
    for (const auto degrees : cornerDegrees)
    {
        const auto angle = juce::degreesToRadians (degrees);
        const juce::Point<float> corner (cx + radius * std::sin (angle), cy - radius * std::cos (angle));
        if (first)
            path.startNewSubPath (corner);
        else
            path.lineTo (corner);
        first = false;
    }
    path.closeSubPath();
    return path;
}

juce::Path quadrilateral (juce::Point<float> a, juce::Point<float> b, juce::Point<float> c, juce::Point<float> d)
{
    juce::Path path;
    path.startNewSubPath (a);
    path.lineTo (b);
    path.lineTo (c);
    path.lineTo (d);
    path.closeSubPath();
    return path;
}
} // namespace

void ScaleShape::setScale (int newScaleType, juce::Colour newColour)
{
    scaleType = newScaleType;
    colour = newColour;
    repaint();
}

void ScaleShape::paint (juce::Graphics& g)
{
    const int wi = getWidth();
    const int hi = getHeight();
    const auto w = (float) wi;
    const auto h = (float) hi;
    g.setColour (colour);

    switch (scaleType)
    {
        case 0: // acoustic: a horizontal bar
        {
            const int barHeight = (int) (hi * 0.7);
            g.fillRect (0, (hi - barHeight) / 2, wi, barHeight);
            break;
        }
        case 1: // diatonic: a hexagon standing on a corner
            g.fillPath (polygon (w / 2, h / 2, w / 2, { 0.0f, 60.0f, 120.0f, 180.0f, 240.0f, 300.0f }));
            break;
        case 2: // harmonic major: a band rising to the right
            g.fillPath (quadrilateral ({ 0.0f, h }, { 0.0f, 0.3f * h }, { w, 0.0f }, { w, 0.7f * h }));
            break;
        case 3: // harmonic minor: its mirror image
            g.fillPath (quadrilateral ({ w, h }, { w, 0.3f * h }, { 0.0f, 0.0f }, { 0.0f, 0.7f * h }));
            break;
        case 4: // octatonic: twelve corners
            g.fillPath (polygon (
                w / 2, h / 2, w / 2,
                { 0.0f, 30.0f, 60.0f, 90.0f, 120.0f, 150.0f, 180.0f, 210.0f, 240.0f, 270.0f, 300.0f, 330.0f }));
            break;
        case 5: // hexatonic: a triangle pointing left
            g.fillPath (polygon (w / 2, h / 2, w / 2, { -90.0f, 30.0f, 150.0f }));
            break;
        case 6: // whole tone: a vertical bar
        {
            const int barWidth = (int) (wi * 0.7);
            g.fillRect ((wi - barWidth) / 2, 0, barWidth, hi);
            break;
        }
        default:
            break;
    }
}
