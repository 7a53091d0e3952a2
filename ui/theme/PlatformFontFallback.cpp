/*
 * Finds installed fonts for characters the embedded faces lack, through fontconfig on Linux and
 * BSD, and keeps each loaded file together with the character set fontconfig reported for it.
 * findTypefaceFor first checks the fonts already loaded for the requested weight. Then, on the
 * message thread only and for characters not yet known to be uncovered, it queries fontconfig and
 * loads a candidate file through findOrLoadFont. Loaded fonts, unreadable paths and uncovered
 * characters build up for the life of the instance, all under FallbackTypeface's face lock. On
 * other platforms no font is ever found.
 */
#include "ui/theme/PlatformFontFallback.h"

#include "ui/theme/FallbackTypeface.h"
#include "ui/theme/ThemeFonts.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
#include <fontconfig/fontconfig.h>
#endif

namespace
{
constexpr int weightIndex (bool bold)
{
    // Index into servesWeight and uncoveredCharacters: 0 for regular, 1 for bold.
    return bold ? 1 : 0;
}

/** Candidates that fontconfig names for one character and that are tried before giving up:
    enough to pass over a font whose file cannot be read, few enough to keep a miss cheap. */
constexpr int maxCandidatesTried = 4;
} // namespace

struct PlatformFontFallback::LoadedFont
{
    juce::String path;
    juce::Typeface::Ptr typeface;
    float lineHeightInEms = 0.0f;
#if JUCE_LINUX || JUCE_BSD
    FcCharSet* characters = nullptr; // what fontconfig says the file covers
#endif
    bool servesWeight[2] = { false, false }; // a query for this weight chose it

    // Releases the character set that queryAndLoad attached.
    ~LoadedFont()
    {
#if JUCE_LINUX || JUCE_BSD
        if (characters != nullptr)
            FcCharSetDestroy (characters);
#endif
    }

    bool covers (juce::juce_wchar character) const
    {
#if JUCE_LINUX || JUCE_BSD
        // Coverage comes from fontconfig's set, so a font without a set covers nothing.
        return characters != nullptr && FcCharSetHasChar (characters, (FcChar32) character);
#else
        juce::ignoreUnused (character);
        return false;
#endif
    }
};

PlatformFontFallback::PlatformFontFallback() = default;
PlatformFontFallback::~PlatformFontFallback() = default;

PlatformFontFallback& PlatformFontFallback::getShared()
{
    static PlatformFontFallback shared;
    return shared;
}

int PlatformFontFallback::getNumFontconfigQueries() const
{
    const juce::ScopedLock sl (FallbackTypeface::getFaceLock());
    return numQueries;
}

int PlatformFontFallback::getNumFontFilesLoaded() const
{
    const juce::ScopedLock sl (FallbackTypeface::getFaceLock());
    return numFilesLoaded;
}

FallbackTypeface::MeasuredFace PlatformFontFallback::findTypefaceFor (juce::juce_wchar character, bool bold)
{
    const juce::ScopedLock sl (FallbackTypeface::getFaceLock());
    const auto* font = findLoadedFontFor (character, bold);

    auto& uncovered = uncoveredCharacters[weightIndex (bold)];
    // Queries only on the message thread and only once per character and weight; a miss on another
    // thread is not recorded, so the message thread asks later.
    if (font == nullptr && juce::MessageManager::existsAndIsCurrentThread() && uncovered.count (character) == 0)
    {
        font = queryAndLoad (character, bold);
        // A failed query marks the character, so later calls skip fontconfig for this weight.
        if (font == nullptr)
            uncovered.insert (character);
    }

    if (font == nullptr)
        return {};
    return { font->typeface, font->lineHeightInEms };
}

const PlatformFontFallback::LoadedFont* PlatformFontFallback::findLoadedFontFor (juce::juce_wchar character,
                                                                                 bool bold) const
{
    // A font qualifies only for a weight that some query chose it for, so a regular pick is not
    // reused for bold; the first match in load order wins.
    for (const auto& font : loadedFonts)
        if (font->servesWeight[weightIndex (bold)] && font->covers (character))
            return font.get();

    return nullptr;
}

PlatformFontFallback::LoadedFont* PlatformFontFallback::findOrLoadFont (const juce::String& path)
{
    for (auto& font : loadedFonts)
        if (font->path == path)
            return font.get();

    // Paths that failed before are not read again.
    if (unusableFiles.count (path) != 0)
        return nullptr;

    juce::MemoryBlock data;
    juce::Typeface::Ptr typeface;
    float lineHeightInEms = 0.0f;
    if (juce::File (path).loadFileAsData (data))
        typeface = createTypefaceFromFontData (data.getData(), data.getSize(), &lineHeightInEms);

    // A file that cannot be read or turned into a typeface is remembered as unusable.
    if (typeface == nullptr)
    {
        unusableFiles.insert (path);
        return nullptr;
    }

    ++numFilesLoaded;
    auto font = std::make_unique<LoadedFont>();
    font->path = path;
    font->typeface = typeface;
    font->lineHeightInEms = lineHeightInEms;
    loadedFonts.push_back (std::move (font));
    // Fonts are held by unique_ptr, so the returned pointers stay valid as the vector grows.
    return loadedFonts.back().get();
}

const PlatformFontFallback::LoadedFont* PlatformFontFallback::queryAndLoad (juce::juce_wchar character, bool bold)
{
#if JUCE_LINUX || JUCE_BSD
    ++numQueries;

    auto* wanted = FcCharSetCreate();
    FcCharSetAddChar (wanted, (FcChar32) character);

    // Asks for a scalable, roman, sans-serif face at the requested weight that contains the
    // character.
    auto* pattern = FcPatternCreate();
    FcPatternAddString (pattern, FC_FAMILY, reinterpret_cast<const FcChar8*> ("sans-serif"));
    FcPatternAddCharSet (pattern, FC_CHARSET, wanted);
    FcPatternAddBool (pattern, FC_SCALABLE, FcTrue);
    FcPatternAddInteger (pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger (pattern, FC_SLANT, FC_SLANT_ROMAN);
    // Applies the user's configuration and the defaults to the pattern before matching.
    FcConfigSubstitute (nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute (pattern);

    FcResult result = FcResultNoMatch;
    // Without trimming, the sorted set lists fonts by closeness, including fonts that lack the
    // character.
    auto* sorted = FcFontSort (nullptr, pattern, FcFalse, nullptr, &result);
    const LoadedFont* found = nullptr;

    // Stops at the first usable font, or after maxCandidatesTried candidates that reached a file.
    for (int i = 0, tried = 0; sorted != nullptr && i < sorted->nfont && tried < maxCandidatesTried && found == nullptr;
         ++i)
    {
        const auto* candidate = sorted->fonts[i];

        FcCharSet* covered = nullptr;
        if (FcPatternGetCharSet (candidate, FC_CHARSET, 0, &covered) != FcResultMatch
            || ! FcCharSetHasChar (covered, (FcChar32) character))
            continue; // the sorted list goes on with fonts that are merely close

        FcBool outline = FcTrue;
        FcChar8* file = nullptr;
        int index = 0;
        FcPatternGetBool (candidate, FC_OUTLINE, 0, &outline);
        FcPatternGetInteger (candidate, FC_INDEX, 0, &index);
        // JUCE reads only the first face of a file, so a collection's other faces are passed over.
        if (! outline || index != 0 || FcPatternGetString (candidate, FC_FILE, 0, &file) != FcResultMatch)
            continue;

        // Only candidates that get as far as loading a file count toward the limit.
        ++tried;
        auto* font = findOrLoadFont (juce::String (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (file))));
        // The loaded typeface must draw the character as itself; otherwise the loop moves on to
        // the next candidate.
        if (font == nullptr || ! FallbackTypeface::hasGlyph (*font->typeface, character))
            continue;

        // The set kept is the one from the first query that chose this file; later queries leave
        // it as it is.
        if (font->characters == nullptr)
            font->characters = FcCharSetCopy (covered);
        // Marks the font for this weight, so findLoadedFontFor answers later characters it covers
        // without a query.
        font->servesWeight[weightIndex (bold)] = true;
        found = font;
    }

    // Frees the fontconfig objects whether or not a font was found.
    if (sorted != nullptr)
        FcFontSetDestroy (sorted);
    FcPatternDestroy (pattern);
    FcCharSetDestroy (wanted);
    return found;
#else
    juce::ignoreUnused (character, bold);
    return nullptr;
#endif
}
