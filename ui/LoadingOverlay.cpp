/*
 * Draws a dimmed veil with a hexagon that a 16 ms timer turns by angleStep each tick, plus an
 * optional message; show, showMessage and hide switch it on and off, and paint draws nothing while
 * it is inactive.
 */
#include "ui/LoadingOverlay.h"

#include "ui/theme/ThemeFonts.h"

#include <cmath>

LoadingOverlay::LoadingOverlay()
{
    setInterceptsMouseClicks (false, false);
}

LoadingOverlay::~LoadingOverlay()
{
    stopTimer();
}

void LoadingOverlay::show()
{
    active = true;
    angle = 0.0f;
    message.clear();
    setVisible (true);
    // Raises it over its siblings without taking keyboard focus.
    toFront (false);
    startTimer (16);
    repaint();
}

void LoadingOverlay::showMessage (const juce::String& text)
{
    show();
    // Set after show, because show clears the message.
    message = text;
}

void LoadingOverlay::hide()
{
    active = false;
    message.clear();
    setVisible (false);
    stopTimer();
}

void LoadingOverlay::hideAfter (int milliseconds)
{
    juce::Timer::callAfterDelay (milliseconds, [safeOverlay = juce::Component::SafePointer<LoadingOverlay> (this)] {
        if (safeOverlay != nullptr)
            safeOverlay->hide();
    });
}

void LoadingOverlay::advanceSpinner()
{
    angle += angleStep;
    // Keeps the angle within about one turn: after 120 steps of 3 degrees it passes fullTurn and
    // drops back to about 0.
    if (angle > fullTurn)
        angle -= fullTurn;
}

void LoadingOverlay::timerCallback()
{
    advanceSpinner();
    repaint();
}

void LoadingOverlay::paint (juce::Graphics& g)
{
    if (! active)
        return;

    const float w = (float) getWidth();
    const float h = (float) getHeight();
    g.fillAll (juce::Colour (0x99000000));

    const float centreX = w / 2.0f, centreY = h / 2.0f;
    constexpr float radius = 30.0f;
    juce::Path hexagon;

    for (int i = 0; i < 6; ++i)
    {
        // Vertices lie every 60 degrees, rotated by angle; subtracting a quarter turn puts the
        // first vertex straight above the centre when angle is 0.
        const float a = juce::degreesToRadians ((float) i * 60.0f) + angle - juce::MathConstants<float>::halfPi;
        const float px = centreX + std::cos (a) * radius;
        const float py = centreY + std::sin (a) * radius;

        if (i == 0)
            hexagon.startNewSubPath (px, py);
        else
            hexagon.lineTo (px, py);
    }

    hexagon.closeSubPath();
    g.setColour (juce::Colours::white);
    g.strokePath (hexagon, juce::PathStrokeType (2.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    if (message.isNotEmpty())
    {
        g.setFont (makeThemeFont (11.0f));
        // The message starts 50 px below the centre, 20 px under the hexagon's 30 px radius.
        g.drawText (message, juce::Rectangle<float> (0.0f, h / 2.0f + 50.0f, w, 24.0f), juce::Justification::centredTop,
                    true);
    }
}
