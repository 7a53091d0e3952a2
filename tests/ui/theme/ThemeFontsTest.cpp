/*
 * Checks the theme fonts, which are built on FallbackTypeface. Every character the editor shows
 * must come from a face that really has a glyph for it. Inter draws what it covers, and the
 * fallbacks draw only the rest. Sizes and kerning must be as built. Unreadable embedded font data
 * falls back to the platform sans-serif. Symbol buttons use the platform sans, and names in
 * several world scripts draw from installed fonts. The drawnCharacters helper does the core work:
 * it lays text out through the composite, splits each glyph number into a face index and a glyph
 * within that face, and compares that glyph's outline with the face's outline for a character no
 * font has.
 */
#include "tests/support/EditorTestSupport.h"
#include "tests/support/InstalledFonts.h"

#include "ui/theme/EmojiButtonLookAndFeel.h"
#include "ui/theme/FallbackTypeface.h"
#include "ui/theme/ThemeFonts.h"

#include <BinaryData.h>

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

/** Every character of `text` that `font` draws, with the face it is drawn from and whether that
    face draws it as its missing-glyph box. */
struct DrawnCharacter
{
    juce::juce_wchar character;
    juce::String faceName;
    bool isMissingGlyphBox;
};

std::vector<DrawnCharacter> drawnCharacters (const juce::Font& font, const juce::String& text)
{
    auto typeface = font.getTypefacePtr();
    auto* composite = dynamic_cast<FallbackTypeface*> (typeface.get());
    EXPECT_NE (composite, nullptr);
    // A font that is not a composite records a failure and yields an empty list, so callers check
    // nothing further.
    if (composite == nullptr)
        return {};

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    composite->getGlyphPositions (text, glyphs, offsets);
    // One glyph is expected per character. The loop bound still takes the smaller of the two
    // counts, so a mismatch cannot index past either array.
    EXPECT_EQ (glyphs.size(), text.length());

    std::vector<DrawnCharacter> drawn;
    for (int i = 0; i < glyphs.size() && i < text.length(); ++i)
    {
        const auto character = text[i];
        // Whitespace has no outline worth comparing and is left out of the result.
        if (juce::CharacterFunctions::isWhitespace (character))
            continue;

        // The bits above faceShift select the face. For example, glyph (1 << faceShift) + 5 is
        // glyph 5 of face 1.
        auto face = composite->getFace (glyphs[i] >> FallbackTypeface::faceShift);
        EXPECT_NE (face, nullptr);
        if (face == nullptr)
            continue;

        // What the face draws for the character, against what it draws for a character that
        // no font has.
        juce::Path drawnOutline, missingOutline;
        // The mask keeps only the low faceShift bits, which give the glyph number inside the
        // chosen face.
        face->getOutlineForGlyph (glyphs[i] & ((1 << FallbackTypeface::faceShift) - 1), drawnOutline);
        juce::Array<int> missingGlyphs;
        juce::Array<float> missingOffsets;
        face->getGlyphPositions (juce::String::charToString (FallbackTypeface::unassignedCharacter), missingGlyphs,
                                 missingOffsets);
        // This outline is what this particular face draws for a character it lacks, so each face
        // is compared with its own box.
        face->getOutlineForGlyph (missingGlyphs.getFirst(), missingOutline);

        // Identical outlines mean the character fell back to that face's missing-glyph box.
        drawn.push_back ({ character, face->getName(), drawnOutline == missingOutline });
    }
    return drawn;
}
/** The fonts the editor draws its texts with. */
struct NamedFont
{
    const char* name;
    juce::Font font;
};

std::vector<NamedFont> editorFonts()
{
    // These sizes match those checked elsewhere: 11 px regular, 14 px bold, and 18 px platform
    // sans.
    return { { "theme regular", makeThemeFont (11.0f) },
             { "theme bold", makeThemeBoldFont (14.0f) },
             { "platform sans (symbol buttons)", makePlatformSansFont (18.0f) } };
}

void expectDrawnAsThemselves (const NamedFont& font, const juce::String& text)
{
    for (const auto& drawn : drawnCharacters (font.font, text))
        EXPECT_FALSE (drawn.isMissingGlyphBox)
            << font.name << ": U+" << juce::String::toHexString ((int) drawn.character) << " of \"" << text
            << "\" is the missing-glyph box of " << drawn.faceName;
}
} // namespace

TEST (ThemeFonts, EveryCharacterTheEditorShowsIsDrawnAsItself)
{
    // The "D 13♯9" text is split into two literals because a hex escape runs on through any hex
    // digits that follow. Written as one literal, the digit 9 would become part of the last
    // escape.
    const char* const texts[] = {
        "E\xe2\x99\xad 6", // E♭ 6
        "D 13\xe2\x99\xaf"
        "9",                 // D 13♯9
        "\xe2\x97\x8f",      // ●
        "\xe2\x9c\x93",      // ✓
        "\xc3\x97",          // ×
        "\xe2\x96\xb6 Play", // ▶
        "\xe2\x96\xa0 Stop", // ■
        "\xe2\x97\x80",      // ◀
        "\xe2\x86\x92",      // →
        "\xf0\x9f\x8e\xb2",  // dice
        "\xf0\x9f\x94\x81",  // repeat
        "\xf0\x9f\x94\x82",  // repeat one
        "C# diatonic m7 6/9 7 alt. Quenvale Lumivane Sync",
    };

    // Every font must draw every text, so symbols missing from one face must still reach a
    // fallback within each of the three fonts.
    for (const auto& font : editorFonts())
        for (const auto* text : texts)
            expectDrawnAsThemselves (font, utf8 (text));
}

TEST (ThemeFonts, InterDrawsWhatItHasAndTheFallbacksOnlyTheRest)
{
    auto typeface = makeThemeFont (11.0f).getTypefacePtr();
    auto* composite = dynamic_cast<FallbackTypeface*> (typeface.get());
    ASSERT_NE (composite, nullptr);
    // Without the embedded data loaded, face 0 would be the platform sans, and the Inter checks
    // would not apply.
    ASSERT_TRUE (getThemeTypefaces().loaded);

    EXPECT_TRUE (composite->getFace (0)->getName().startsWith ("Inter"));
    EXPECT_EQ (composite->getFaceIndexFor ('E'), 0);
    EXPECT_EQ (composite->getFaceIndexFor (0xd7), 0); // ×: Inter has it

    // Inter lacks the flat sign and the dice: neither comes from Inter's box.
    EXPECT_FALSE (FallbackTypeface::hasGlyph (*composite->getFace (0), 0x266d));
    EXPECT_NE (composite->getFaceIndexFor (0x266d), 0);
    EXPECT_NE (composite->getFaceIndexFor (0x1f3b2), 0);
}

TEST (ThemeFonts, FontsCarryTheHeightTheKerningAndTheirTypeface)
{
    const auto regular = makeThemeFont (11.0f);
    const auto bold = makeThemeBoldFont (14.0f);

    EXPECT_FLOAT_EQ (regular.getHeight(), 11.0f);
    EXPECT_FLOAT_EQ (bold.getHeight(), 14.0f);
    // Both theme fonts carry the same slight negative extra kerning.
    EXPECT_FLOAT_EQ (regular.getExtraKerningFactor(), -0.005f);
    EXPECT_FLOAT_EQ (bold.getExtraKerningFactor(), -0.005f);
    EXPECT_EQ (regular.getTypefacePtr(), getThemeTypefaces().regular);
    EXPECT_EQ (bold.getTypefacePtr(), getThemeTypefaces().bold);
    EXPECT_GT (bold.getStringWidthFloat ("Emitter"), regular.getStringWidthFloat ("Emitter"));
}

TEST (ThemeFonts, UnreadableFontDataFallsBackToThePlatformSansSerif)
{
    const juce::MemoryBlock garbage (4096, true);
    // One eighth of the bold file is enough to make it unreadable while keeping a plausible start.
    const auto truncatedSize = (size_t) BinaryData::InterBold_otfSize / 8;

    const struct
    {
        const char* name;
        const void* regularData;
        size_t regularSize;
        const void* boldData;
        size_t boldSize;
    } cases[] = {
        { "no data", nullptr, 0, nullptr, 0 },
        { "zeros", garbage.getData(), garbage.getSize(), garbage.getData(), garbage.getSize() },
        { "bold truncated", BinaryData::InterRegular_otf, (size_t) BinaryData::InterRegular_otfSize,
          BinaryData::InterBold_otf, truncatedSize },
        { "regular missing", nullptr, 0, BinaryData::InterBold_otf, (size_t) BinaryData::InterBold_otfSize },
    };

    const auto platformName =
        juce::Font (juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::plain).getTypefacePtr()->getName();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto typefaces = createThemeTypefaces (c.regularData, c.regularSize, c.boldData, c.boldSize);
        // One unreadable file is enough to clear loaded, as the cases with only bold truncated or
        // only regular missing show.
        EXPECT_FALSE (typefaces.loaded);

        for (const auto& typeface : { typefaces.regular, typefaces.bold })
        {
            auto* composite = dynamic_cast<FallbackTypeface*> (typeface.get());
            ASSERT_NE (composite, nullptr);
            // Both the regular and bold composites fall back to the platform sans-serif as face 0.
            EXPECT_EQ (composite->getFace (0)->getName(), platformName);

            // Text still draws: ink inside the text's area.
            juce::Font font (typeface);
            font.setHeight (20.0f);
            const auto image = editortest::paintInto (
                120, 30,
                [&] (juce::Graphics& g) {
                    g.setColour (juce::Colours::white);
                    g.setFont (font);
                    g.drawText ("Looper", 0, 0, 120, 30, juce::Justification::centredLeft, false);
                },
                juce::Colours::black);

            EXPECT_GT (font.getStringWidthFloat ("Looper"), 20.0f);
            EXPECT_FALSE (editortest::anyPixelIs (image, { 0, 0, 1, 30 }, 0xffffffff));
            bool inked = false;
            // A scan of the middle row for any pixel brighter than half confirms that the fallback
            // face actually inks the text.
            for (int x = 0; x < 120 && ! inked; ++x)
                inked = image.getPixelAt (x, 15).getBrightness() > 0.5f;
            EXPECT_TRUE (inked);
        }
    }
}

TEST (ThemeFonts, SymbolButtonsUseThePlatformSansSerifWithTheFallbacks)
{
    auto& lookAndFeel = EmojiButtonLookAndFeel::getInstance();
    // Each call returns the same instance.
    EXPECT_EQ (&lookAndFeel, &EmojiButtonLookAndFeel::getInstance());

    juce::TextButton button;
    // A 30 px button gets an 18 px, non-bold font on the shared platform-sans composite.
    const auto font = lookAndFeel.getTextButtonFont (button, 30);
    EXPECT_FLOAT_EQ (font.getHeight(), 18.0f);
    EXPECT_FALSE (font.isBold());
    EXPECT_EQ (font.getTypefacePtr(), getThemeTypefaces().platformSans);

    auto* composite = dynamic_cast<FallbackTypeface*> (font.getTypefacePtr().get());
    ASSERT_NE (composite, nullptr);
    const auto platformName =
        juce::Font (juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::plain).getTypefacePtr()->getName();
    EXPECT_EQ (composite->getFace (0)->getName(), platformName);
}

//==============================================================================
namespace
{
/** A name from a user's library in a script that the embedded faces do not cover. */
struct WorldScriptName
{
    const char* script;
    const char* name; // UTF-8
};

// Failure messages and parameter listings print the script name instead of the raw UTF-8 bytes.
void PrintTo (const WorldScriptName& name, std::ostream* out)
{
    *out << name.script;
}

class WorldScriptNames : public ::testing::TestWithParam<WorldScriptName>
{};
} // namespace

TEST_P (WorldScriptNames, DrawFromAnInstalledFontWithoutAMissingGlyphBox)
{
    const auto name = utf8 (GetParam().name);
    // The test is skipped unless an installed font covers the name's first character.
    if (! installedfonts::coverCharacter (name[0]))
        GTEST_SKIP() << "no installed font covers " << GetParam().script << ": " << installedfonts::packageHint();

    for (const auto& font : editorFonts())
    {
        EXPECT_FALSE (drawnCharacters (font.font, name).empty());
        expectDrawnAsThemselves (font, name);

        // Measured as text, not as nothing: the name takes room beside Latin text.
        EXPECT_GT (font.font.getStringWidthFloat ("ab" + name), font.font.getStringWidthFloat ("ab") + 2.0f);
    }
}

// The last argument names each instantiation after its script, so each case appears under its
// script name in test output.
INSTANTIATE_TEST_SUITE_P (
    ThemeFonts, WorldScriptNames,
    ::testing::Values (
        WorldScriptName {
            "Japanese",
            "\xe3\x83\x89\xe3\x83\xa9\xe3\x83\xa0\xe3\x83\xbb\xe6\x98\xa5\xe3\x81\xae\xe9\x9f\xb3" }, // ドラム・春の音
        WorldScriptName { "Chinese", "\xe9\xbc\x93\xe5\xa3\xb0\xe9\x87\x87\xe6\xa0\xb7 \xe4\xba\x8c" }, // 鼓声采样 二
        WorldScriptName { "Korean", "\xeb\x93\x9c\xeb\x9f\xbc \xec\x83\x98\xed\x94\x8c" },              // 드럼 샘플
        WorldScriptName {
            "Thai", "\xe0\xb8\x81\xe0\xb8\xa5\xe0\xb8\xad\xe0\xb8\x87\xe0\xb8\x8a\xe0\xb8\xb8\xe0\xb8\x94" }, // กลองชุด
        WorldScriptName {
            "Devanagari",
            "\xe0\xa4\xa2\xe0\xa5\x8b\xe0\xa4\xb2 \xe0\xa4\xa8\xe0\xa4\xae\xe0\xa5\x82\xe0\xa4\xa8\xe0\xa4\xbe" }), // ढोल नमूना
    [] (const ::testing::TestParamInfo<WorldScriptName>& caseInfo) { return std::string (caseInfo.param.script); });
