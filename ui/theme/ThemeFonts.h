#pragma once

#include <juce_graphics/juce_graphics.h>

/** The typefaces of the whole editor. Each is a FallbackTypeface: its first face draws what it
    can, the embedded fallback faces (DejaVu Sans, Symbola) draw the characters it lacks, and
    the platform's installed fonts (PlatformFontFallback) whatever those lack in turn. */
struct ThemeTypefaces
{
    juce::Typeface::Ptr regular;      ///< Inter Regular, or the platform sans-serif when unusable
    juce::Typeface::Ptr bold;         ///< Inter Bold, or the same as regular's face when unusable
    bool loaded = false;              ///< true when both Inter faces came from the embedded data
    juce::Typeface::Ptr platformSans; ///< the platform's default sans-serif typeface
};

/** Any thread: the program-wide typefaces, made from the embedded data on the first call. */
const ThemeTypefaces& getThemeTypefaces();

/** Builds the typefaces from the given font files' bytes; when either cannot be read, both
    theme typefaces start from the platform's default sans-serif typeface. */
ThemeTypefaces createThemeTypefaces (const void* regularData, size_t regularSize, const void* boldData,
                                     size_t boldSize);

/** A typeface from a font file's bytes (the first face of a collection), or null when FreeType
    cannot read them. `lineHeightInEms`, when given, receives its ascent plus descent in ems
    (0 when unknown). */
juce::Typeface::Ptr createTypefaceFromFontData (const void* data, size_t size, float* lineHeightInEms = nullptr);

/** Theme text in the regular / bold typeface at the given height, extra kerning -0.005.
    Cheap: the typefaces are parsed once. */
juce::Font makeThemeFont (float height);
juce::Font makeThemeBoldFont (float height);

/** Plain text in the platform's default sans-serif typeface (with the embedded fallbacks). */
juce::Font makePlatformSansFont (float height);
