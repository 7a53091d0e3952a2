#pragma once

// Whether the machine has a font for a script, asked of fontconfig directly (not through the
// code under test), so that a test of a script without an installed font skips instead of failing.

#include <juce_core/juce_core.h>

#include <fontconfig/fontconfig.h>

namespace installedfonts
{
/** True when some installed scalable font covers `character`. */
inline bool coverCharacter (juce::juce_wchar character)
{
    auto* wanted = FcCharSetCreate();
    FcCharSetAddChar (wanted, (FcChar32) character);
    auto* pattern = FcPatternCreate();
    FcPatternAddCharSet (pattern, FC_CHARSET, wanted);
    FcPatternAddBool (pattern, FC_SCALABLE, FcTrue);
    auto* objects = FcObjectSetBuild (FC_FILE, nullptr);
    auto* fonts = FcFontList (nullptr, pattern, objects);
    const bool covered = fonts != nullptr && fonts->nfont > 0;

    if (fonts != nullptr)
        FcFontSetDestroy (fonts);
    FcObjectSetDestroy (objects);
    FcPatternDestroy (pattern);
    FcCharSetDestroy (wanted);
    return covered;
}

/** The Debian packages that the tests install for each script (scripts/packages.sh). */
inline const char* packageHint()
{
    return "install fonts-wqy-microhei, fonts-tlwg-loma and fonts-lohit-deva (scripts/packages.sh)";
}
} // namespace installedfonts
