/*
 * A shared version-4 look whose text buttons use the platform sans font at 0.6 of their height (18
 * for 30 pixels).
 */
#include "ui/theme/EmojiButtonLookAndFeel.h"

#include "ui/theme/ThemeFonts.h"

EmojiButtonLookAndFeel& EmojiButtonLookAndFeel::getInstance()
{
    static EmojiButtonLookAndFeel instance;
    return instance;
}

juce::Font EmojiButtonLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return makePlatformSansFont ((float) buttonHeight * 0.6f);
}
