/*
 * Reference-counts one program-wide theme as JUCE's default look-and-feel. A function-local static
 * record holds the theme, the default it replaced and the number of live scopes. The first scope
 * creates the record and installs the theme, and later scopes only add to the count. The last
 * destructor puts the earlier default back and drops the record. Both of these steps clear JUCE's
 * typeface cache, so fonts resolve again under the new default.
 */
#include "ui/theme/DefaultLookAndFeelScope.h"

#include <memory>

namespace
{
struct InstalledTheme
{
    DRISKLookAndFeel theme;
    juce::WeakReference<juce::LookAndFeel> previousDefault;
    int numScopes = 0;
};

std::unique_ptr<InstalledTheme>& installedTheme()
{
    static std::unique_ptr<InstalledTheme> installed;
    return installed;
}

void forgetResolvedTypefaces()
{
    // Fonts resolved under the old default keep their typeface (and glyphs) in JUCE's caches.
    juce::Typeface::clearTypefaceCache();
}
} // namespace

DefaultLookAndFeelScope::DefaultLookAndFeelScope()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& installed = installedTheme();
    if (installed == nullptr)
    {
        installed = std::make_unique<InstalledTheme>();
        installed->theme.setLabelsKeepTheirFonts (true);
        // Weak, so a previous default that is destroyed meanwhile reads back as null.
        installed->previousDefault = &juce::LookAndFeel::getDefaultLookAndFeel();
        juce::LookAndFeel::setDefaultLookAndFeel (&installed->theme);
        forgetResolvedTypefaces();
    }
    ++installed->numScopes;
}

DefaultLookAndFeelScope::~DefaultLookAndFeelScope()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& installed = installedTheme();
    jassert (installed != nullptr);
    if (installed == nullptr || --installed->numScopes > 0)
        return;

    // Another default set meanwhile stays; null gives JUCE's own back.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &installed->theme)
        juce::LookAndFeel::setDefaultLookAndFeel (installed->previousDefault.get());
    installed.reset();
    forgetResolvedTypefaces();
}

DRISKLookAndFeel& DefaultLookAndFeelScope::getTheme() noexcept
{
    // Dereferences the record without a check, so it needs a live scope.
    return installedTheme()->theme;
}

int DefaultLookAndFeelScope::getNumScopes() noexcept
{
    const auto& installed = installedTheme();
    return installed != nullptr ? installed->numScopes : 0;
}
