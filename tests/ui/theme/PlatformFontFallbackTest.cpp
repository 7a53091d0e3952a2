#include "tests/support/EditorTestSupport.h"
#include "tests/support/InstalledFonts.h"

#include "ui/theme/FallbackTypeface.h"
#include "ui/theme/PlatformFontFallback.h"
#include "ui/theme/ThemeFonts.h"

#include <BinaryData.h>

#include <set>
#include <thread>

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

const char* const chineseName = "\xe9\xbc\x93\xe5\xa3\xb0\xe9\x87\x87\xe6\xa0\xb7";             // 鼓声采样
const char* const moreChinese = "\xe6\x98\xa5\xe5\xa4\xa9\xe7\x9a\x84\xe9\x92\xa2\xe7\x90\xb4"; // 春天的钢琴

/** Inter with a platform fallback of its own, so that what it loads and asks is counted from
    nothing, whatever other tests have drawn. */
class PlatformFontFallbackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! installedfonts::coverCharacter (0x9f13)) // 鼓
            GTEST_SKIP() << "no installed font covers Chinese: " << installedfonts::packageHint();

        auto inter = createTypefaceFromFontData (BinaryData::InterRegular_otf,
                                                 (size_t) BinaryData::InterRegular_otfSize, &interLineHeightInEms);
        ASSERT_NE (inter, nullptr);
        static int serial = 0;
        typeface = new FallbackTypeface (
            "Platform fallback test " + juce::String (++serial), "Regular", { inter },
            [this] (juce::juce_wchar c) { return platformFonts.findTypefaceFor (c, false); }, interLineHeightInEms);
        composite = dynamic_cast<FallbackTypeface*> (typeface.get());
    }

    /** Lays `text` out and draws it, as a paint routine would. */
    void drawText (const juce::String& text)
    {
        juce::Font font (typeface);
        font.setHeight (14.0f);
        editortest::paintInto (200, 20, [&] (juce::Graphics& g) {
            g.setColour (juce::Colours::white);
            g.setFont (font);
            g.drawText (text, 0, 0, 200, 20, juce::Justification::centredLeft, true);
        });
    }

    /** The faces the characters of `text` are drawn from. */
    std::vector<int> facesOf (const juce::String& text)
    {
        std::vector<int> faces;
        for (auto t = text.getCharPointer(); ! t.isEmpty();)
            faces.push_back (composite->getFaceIndexFor (t.getAndAdvance()));
        return faces;
    }

    PlatformFontFallback platformFonts;
    float interLineHeightInEms = 0.0f;
    juce::Typeface::Ptr typeface;
    FallbackTypeface* composite = nullptr;
};
} // namespace

TEST_F (PlatformFontFallbackTest, AFontFileIsLoadedOnceAndAskedForOncePerScript)
{
    drawText (utf8 (chineseName));
    EXPECT_EQ (platformFonts.getNumFontconfigQueries(), 1);
    EXPECT_EQ (platformFonts.getNumFontFilesLoaded(), 1);
    const auto faces = facesOf (utf8 (chineseName));
    EXPECT_NE (faces.front(), 0);
    EXPECT_EQ (std::set<int> (faces.begin(), faces.end()).size(), 1u); // one face for the whole name

    // Repainting, and other characters the loaded font covers, ask and load nothing more.
    for (int paint = 0; paint < 3; ++paint)
    {
        drawText (utf8 (chineseName));
        drawText (utf8 (moreChinese) + " Pads");
    }
    EXPECT_EQ (platformFonts.getNumFontconfigQueries(), 1);
    EXPECT_EQ (platformFonts.getNumFontFilesLoaded(), 1);
    EXPECT_EQ (composite->getNumFaces(), 2);
}

TEST_F (PlatformFontFallbackTest, ACharacterNoFontHasIsAskedForOnceAndDrawnAsTheBox)
{
    const auto unassigned = juce::String::charToString (FallbackTypeface::unassignedCharacter);
    drawText (unassigned);
    drawText (unassigned);

    EXPECT_EQ (composite->getFaceIndexFor (FallbackTypeface::unassignedCharacter), 0);
    EXPECT_EQ (platformFonts.getNumFontconfigQueries(), 1);
    EXPECT_EQ (platformFonts.getNumFontFilesLoaded(), 0);
}

TEST_F (PlatformFontFallbackTest, OnlyTheMessageThreadLoadsAFont)
{
    const juce::juce_wchar drum = 0x9f13; // 鼓
    int faceOffTheMessageThread = -1;
    std::thread ([&] { faceOffTheMessageThread = composite->getFaceIndexFor (drum); }).join();

    // The box for now, nothing loaded and nothing remembered ...
    EXPECT_EQ (faceOffTheMessageThread, 0);
    EXPECT_EQ (platformFonts.getNumFontFilesLoaded(), 0);

    // ... so the message thread's paint loads the font, and every thread draws from it after.
    drawText (utf8 (chineseName));
    const int face = composite->getFaceIndexFor (drum);
    EXPECT_NE (face, 0);
    EXPECT_EQ (platformFonts.getNumFontFilesLoaded(), 1);

    int laterOffTheMessageThread = -1;
    std::thread ([&] { laterOffTheMessageThread = composite->getFaceIndexFor (0x91c7); }).join(); // 采
    EXPECT_EQ (laterOffTheMessageThread, face);
}

TEST_F (PlatformFontFallbackTest, AnInstalledFontIsDrawnAtTheEmSizeOfTheFirstFace)
{
    // Inter's ascent plus descent is 1.21 em. An ideograph is one em wide, so at a font height
    // of 1 (Inter's line) it is 1 / 1.21 wide, whatever line height its own font has.
    ASSERT_NEAR (interLineHeightInEms, 1.21f, 0.01f);
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    composite->getGlyphPositions (juce::String::charToString (0x9f13), glyphs, offsets); // 鼓
    ASSERT_EQ (offsets.size(), 2);
    EXPECT_NEAR (offsets[1], 1.0f / interLineHeightInEms, 0.005f);

    juce::Path outline;
    ASSERT_TRUE (composite->getOutlineForGlyph (glyphs[0], outline));
    EXPECT_LT (outline.getBounds().getWidth(), 1.0f / interLineHeightInEms);
    EXPECT_GT (outline.getBounds().getWidth(), 0.7f / interLineHeightInEms);
}
