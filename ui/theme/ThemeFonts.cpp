#include "ui/theme/ThemeFonts.h"

#include "ui/theme/FallbackTypeface.h"
#include "ui/theme/PlatformFontFallback.h"

#include <BinaryData.h>

#include <atomic>

#if JUCE_LINUX || JUCE_BSD
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace
{
/** JUCE 7's FreeType typefaces dereference a null face when FreeType cannot read the data, so
    the data is tried here first, with the same library; it also gives the line height in ems
    (0 when the face has no em), which JUCE keeps to itself. */
bool isReadableFontData (const void* data, size_t size, float& lineHeightInEms)
{
    lineHeightInEms = 0.0f;
    if (data == nullptr || size == 0)
        return false;

#if JUCE_LINUX || JUCE_BSD
    FT_Library library = nullptr;
    if (FT_Init_FreeType (&library) != 0)
        return false;

    FT_Face face = nullptr;
    const bool readable =
        FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), (FT_Long) size, 0, &face) == 0;
    if (face != nullptr)
    {
        if (readable && face->units_per_EM > 0)
            lineHeightInEms = (float) (face->ascender - face->descender) / (float) face->units_per_EM;
        FT_Done_Face (face);
    }
    FT_Done_FreeType (library);
    return readable;
#else
    return true;
#endif
}

/** An embedded face: readable, and able to draw Latin text. */
juce::Typeface::Ptr typefaceFromMemory (const void* data, size_t size, float* lineHeightInEms = nullptr)
{
    auto face = createTypefaceFromFontData (data, size, lineHeightInEms);
    return FallbackTypeface::isUsable (face) ? face : nullptr;
}

juce::Typeface::Ptr platformSansTypeface()
{
    // Asked of the platform, not of the default look-and-feel: while the theme is the default,
    // that answers with these very typefaces.
    return juce::Font::getDefaultTypefaceForFont (
        juce::Font (juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::plain));
}

/** The embedded faces that draw what the first face lacks: musical signs, arrows, symbols. */
juce::Array<juce::Typeface::Ptr> fallbackFaces (bool bold)
{
    static const juce::Typeface::Ptr dejaVu =
        typefaceFromMemory (BinaryData::DejaVuSans_ttf, (size_t) BinaryData::DejaVuSans_ttfSize);
    static const juce::Typeface::Ptr dejaVuBold =
        typefaceFromMemory (BinaryData::DejaVuSansBold_ttf, (size_t) BinaryData::DejaVuSansBold_ttfSize);
    static const juce::Typeface::Ptr symbola =
        typefaceFromMemory (BinaryData::Symbola_ttf, (size_t) BinaryData::Symbola_ttfSize);

    return bold ? juce::Array<juce::Typeface::Ptr> { dejaVuBold, dejaVu, symbola }
                : juce::Array<juce::Typeface::Ptr> { dejaVu, symbola };
}

juce::Typeface::Ptr withFallbacks (const juce::String& name, const juce::String& style, juce::Typeface::Ptr first,
                                   float firstLineHeightInEms, bool bold)
{
    auto faces = fallbackFaces (bold);
    faces.insert (0, first);
    // After the embedded faces, the installed fonts: names from users' libraries in any script.
    return new FallbackTypeface (
        name, style, faces,
        [bold] (juce::juce_wchar character) {
            return PlatformFontFallback::getShared().findTypefaceFor (character, bold);
        },
        firstLineHeightInEms);
}

juce::Font themeFont (const juce::Typeface::Ptr& typeface, float height)
{
    juce::Font font (typeface);
    font.setHeight (height);
    font.setExtraKerningFactor (-0.005f);
    return font;
}
} // namespace

juce::Typeface::Ptr createTypefaceFromFontData (const void* data, size_t size, float* lineHeightInEms)
{
    float measured = 0.0f;
    if (lineHeightInEms != nullptr)
        *lineHeightInEms = 0.0f;
    if (! isReadableFontData (data, size, measured))
        return nullptr;

    auto face = juce::Typeface::createSystemTypefaceFor (data, size);
    if (face == nullptr || face->getName().isEmpty())
        return nullptr;

    if (lineHeightInEms != nullptr)
        *lineHeightInEms = measured;
    return face;
}

ThemeTypefaces createThemeTypefaces (const void* regularData, size_t regularSize, const void* boldData, size_t boldSize)
{
    juce::Typeface::Ptr regular, bold;
    float regularLineHeight = 0.0f, boldLineHeight = 0.0f; // in ems; 0 for the platform's face
    bool loaded = false;

    try
    {
        regular = typefaceFromMemory (regularData, regularSize, &regularLineHeight);
        bold = typefaceFromMemory (boldData, boldSize, &boldLineHeight);
        loaded = regular != nullptr && bold != nullptr;
    }
    catch (...)
    {
        loaded = false;
    }

    const auto platformSans = platformSansTypeface();

    if (! loaded)
    {
        regular = platformSans;
        bold = platformSans;
        regularLineHeight = boldLineHeight = 0.0f;
    }

    if (regular == nullptr)
        regular = platformSans;
    if (bold == nullptr)
        bold = regular;

    // Every composite carries a name of its own: JUCE's glyph cache tells fonts apart by name
    // and style only, so two sets made in one process must not share names.
    static std::atomic<int> serial { 0 };
    const auto suffix = " " + juce::String (++serial);

    ThemeTypefaces result;
    result.regular = withFallbacks ("DRISK Theme" + suffix, "Regular", regular, regularLineHeight, false);
    result.bold = withFallbacks ("DRISK Theme" + suffix, "Bold", bold, boldLineHeight, true);
    result.loaded = loaded;
    result.platformSans = withFallbacks ("DRISK Platform Sans" + suffix, "Regular", platformSans, 0.0f, false);
    return result;
}

const ThemeTypefaces& getThemeTypefaces()
{
    static const ThemeTypefaces typefaces =
        createThemeTypefaces (BinaryData::InterRegular_otf, (size_t) BinaryData::InterRegular_otfSize,
                              BinaryData::InterBold_otf, (size_t) BinaryData::InterBold_otfSize);
    return typefaces;
}

juce::Font makeThemeFont (float height)
{
    return themeFont (getThemeTypefaces().regular, height);
}

juce::Font makeThemeBoldFont (float height)
{
    return themeFont (getThemeTypefaces().bold, height);
}

juce::Font makePlatformSansFont (float height)
{
    juce::Font font (getThemeTypefaces().platformSans);
    font.setHeight (height);
    return font;
}
