#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The look of the looper pads' symbol buttons: JUCE's own version-4 look, with the platform's
    plain sans-serif font at 0.6 times the button's height (the embedded fallback faces draw the
    arrow, dice and repeat symbols it lacks). */
class EmojiButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    EmojiButtonLookAndFeel() = default;

    /** Message thread: the program-wide instance, created on first use. Every button that uses
        it sets its look-and-feel back to none before it is destroyed. */
    static EmojiButtonLookAndFeel& getInstance();

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmojiButtonLookAndFeel)
};
