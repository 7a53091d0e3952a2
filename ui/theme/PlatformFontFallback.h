#pragma once

#include "ui/theme/FallbackTypeface.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <set>
#include <unordered_set>
#include <vector>

/** The platform's installed fonts as the last fallback of the theme typefaces: names from
    users' libraries come in any script, and the embedded faces cover only Latin, Greek,
    Cyrillic and symbols.

    JUCE 7 on Linux neither substitutes fonts nor reads collections (.ttc), so the font for a
    character is asked of the Linux font configuration (fontconfig) and its file is loaded here.
    What is found is kept: each font file is loaded once with the set of characters fontconfig
    says it covers, so a character that a loaded font covers asks nothing more, and a character
    that no font covers is asked only once.

    Loading a font file happens on the message thread only (painting is on the message thread);
    other threads get the fonts already loaded. Every call is guarded by the lock under which
    FallbackTypeface uses its faces, as the faces found here are shared with it. */
class PlatformFontFallback
{
public:
    PlatformFontFallback();
    ~PlatformFontFallback();

    /** The program-wide instance that the theme typefaces use. */
    static PlatformFontFallback& getShared();

    /** A typeface of an installed font that draws `character` as itself, preferring a bold one
        when `bold`, with its line height; none when no installed font has it, or when it would
        take loading a font file on a thread other than the message thread. */
    FallbackTypeface::MeasuredFace findTypefaceFor (juce::juce_wchar character, bool bold);

    /** For tests: how often fontconfig was asked, and how many font files were loaded. */
    int getNumFontconfigQueries() const;
    int getNumFontFilesLoaded() const;

private:
    struct LoadedFont;

    const LoadedFont* findLoadedFontFor (juce::juce_wchar character, bool bold) const;
    const LoadedFont* queryAndLoad (juce::juce_wchar character, bool bold);
    LoadedFont* findOrLoadFont (const juce::String& path);

    std::vector<std::unique_ptr<LoadedFont>> loadedFonts;
    std::set<juce::String> unusableFiles;
    std::unordered_set<juce::juce_wchar> uncoveredCharacters[2]; // per weight: regular, bold
    int numQueries = 0;
    int numFilesLoaded = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlatformFontFallback)
};
