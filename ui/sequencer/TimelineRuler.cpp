/*
 * Draws the whole-second marks and turns a press into a seek time, using the length and
 * pixels-per-second scale set by setLengthAndScale.
 */
#include "ui/sequencer/TimelineRuler.h"
#include "ui/theme/ThemeColours.h"

#include "ui/theme/ThemeFonts.h"

#include <algorithm>

TimelineRuler::TimelineRuler() : markFont (makeThemeFont (10.0f)) {}

void TimelineRuler::setLengthAndScale (double newLength, float newPixelsPerSecond)
{
    length = newLength;
    pixelsPerSecond = newPixelsPerSecond;
    repaint();
}

void TimelineRuler::mouseDown (const juce::MouseEvent& event)
{
    if (onSeek == nullptr)
        return;

    // Pixels to seconds: at 50 px/s, a press at x = 125 gives 2.5 s, then clamped to 0..length.
    const double t = event.position.x / pixelsPerSecond;
    onSeek (std::clamp (t, 0.0, length));
}

void TimelineRuler::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff12121a));
    g.setColour (ThemeColours::dimText);
    g.setFont (markFont);

    const int width = getWidth();
    // Stops at the last whole second within the length, or at the first mark past the right edge.
    for (int second = 0; second <= length; ++second)
    {
        const double x = second * (double) pixelsPerSecond;
        if (x > width)
            break;
        if (x >= 0.0)
            g.drawText (juce::String (second) + "s", (int) x + 2, 0, 40, getHeight(), juce::Justification::centredLeft,
                        true);
    }
}
