#pragma once

#include "ui/theme/DRISKLookAndFeel.h"

/** While at least one scope exists, a program-wide theme is JUCE's default look-and-feel.

    Windows that the editor opens without a parent of their own (JUCE's folder chooser on Linux,
    menus and call-out boxes on the desktop) take the default look-and-feel, and JUCE asks the
    default look-and-feel for the typeface of every text in its default font, typed text
    included. With the theme as the default, all of them draw through the theme's typefaces and
    their fallbacks, so names in any script show as themselves.

    The first scope installs the theme, the last one puts back the default that was there
    before (JUCE's own when that one has gone meanwhile). Each editor holds one, so the theme
    stays while any editor of the process is open. Message thread. */
class DefaultLookAndFeelScope
{
public:
    DefaultLookAndFeelScope();
    ~DefaultLookAndFeelScope();

    /** The installed theme; its labels keep their own fonts, as in any window outside the
        editor. */
    DRISKLookAndFeel& getTheme() noexcept;

    /** How many scopes exist; for tests. */
    static int getNumScopes() noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE (DefaultLookAndFeelScope)
};
