#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A translucent veil with a turning hexagon and an optional line of text, laid over its owner
    while something slow runs on the message thread. Clicks pass through to what lies below.
    The owner adds it, keeps its bounds on the owner's whole area and shows or hides it.
    Message thread. */
class LoadingOverlay : public juce::Component, private juce::Timer
{
public:
    LoadingOverlay();
    ~LoadingOverlay() override;

    /** Shows the veil and the spinner, restarted at 0, without text. */
    void show();

    /** Shows the veil and the spinner with `text` under it. */
    void showMessage (const juce::String& text);

    /** Hides the overlay and stops the spinner. */
    void hide();

    /** Hides the overlay after the delay, unless it has been destroyed by then. */
    void hideAfter (int milliseconds);

    bool isActive() const noexcept { return active; }
    float getAngle() const noexcept { return angle; }
    const juce::String& getMessage() const noexcept { return message; }

    void paint (juce::Graphics&) override;

    /** One spinner step (what each 16 ms tick does). */
    void advanceSpinner();

    static constexpr float angleStep = 0.05235988f; // 3 degrees
    static constexpr float fullTurn = 6.2831855f;

private:
    bool active = false;
    float angle = 0.0f;
    juce::String message;

    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoadingOverlay)
};
