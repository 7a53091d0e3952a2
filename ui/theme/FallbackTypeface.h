#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <unordered_map>
#include <vector>

/** A typeface made of several: each character is drawn from the first face that has a glyph
    for it, and the first face gives the metrics.

    JUCE 7 on Linux substitutes nothing for a character that a typeface lacks: it draws that
    typeface's missing-glyph box. A face counts as having a character when its outline (or
    advance) for it differs from what it gives for a private-use character that no font has.
    When none of the given faces has a character, the platform lookup (if any) may name an
    installed font's typeface for it, which joins the faces. A character that no face has comes
    from the first face (as its box).

    Glyph numbers carry the index of their face in the bits above `faceShift`; faces are only
    ever appended, so a glyph number keeps its meaning. The choices are cached. Faces are shared
    between typefaces, and JUCE's own typefaces load glyphs without a lock, so every call is
    guarded by one lock for all of them (`getFaceLock`): fonts using them may be measured from
    any thread. */
class FallbackTypeface final : public juce::Typeface
{
public:
    /** A face with its line height (ascent plus descent) in ems; 0 when not known. */
    struct MeasuredFace
    {
        juce::Typeface::Ptr typeface;
        float lineHeightInEms = 0.0f;
    };

    /** Names a typeface that draws the character, or none. It may load a font only on the
        message thread, so a character that finds nothing elsewhere is asked again later. */
    using PlatformLookup = std::function<MeasuredFace (juce::juce_wchar)>;

    /** `faces` in order of preference; null or unusable entries are left out. A face that the
        platform lookup adds is drawn at the first face's em size when both line heights are
        known (`firstFaceLineHeightInEms`), as JUCE sizes every face by its own line height. */
    FallbackTypeface (const juce::String& name, const juce::String& style,
                      const juce::Array<juce::Typeface::Ptr>& faces, PlatformLookup platformLookup = {},
                      float firstFaceLineHeightInEms = 0.0f);
    ~FallbackTypeface() override;

    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform,
                                           float fontHeight) override;

    /** How many faces it holds: the embedded ones and the platform fonts loaded so far. */
    int getNumFaces() const;
    juce::Typeface::Ptr getFace (int index) const;

    /** The face that draws `character`, as an index into the faces; 0 when none has it. */
    int getFaceIndexFor (juce::juce_wchar character);

    /** True when `face` draws `character` as something other than its missing-glyph box. */
    static bool hasGlyph (juce::Typeface& face, juce::juce_wchar character);

    /** A typeface that can draw text at all: it has a name and a glyph for "A". */
    static bool isUsable (const juce::Typeface::Ptr& face);

    /** The lock under which every face of every FallbackTypeface is used. */
    static juce::CriticalSection& getFaceLock();

    /** A character of the last private-use plane that no font draws. */
    static constexpr juce::juce_wchar unassignedCharacter = 0x10fffd;

    static constexpr int faceShift = 21; // above every Unicode code point

private:
    struct Face
    {
        juce::Typeface::Ptr typeface;
        juce::Path missingGlyph;
        float missingGlyphAdvance = 0.0f;
        float scale = 1.0f; // of its outlines and advances
    };

    std::vector<Face> faces;
    juce::Typeface::Ptr metricsFace; // the first face, fixed at construction
    PlatformLookup platformLookup;
    float firstFaceLineHeightInEms = 0.0f;
    std::unordered_map<juce::juce_wchar, int> faceForCharacter;

    void addFace (const juce::Typeface::Ptr& typeface, float scale = 1.0f);
    int choosePlatformFace (juce::juce_wchar character);

    static bool outlineAndAdvance (juce::Typeface& face, juce::juce_wchar character, juce::Path& outline,
                                   float& advance);
    static bool differsFromMissingGlyph (juce::Typeface& face, juce::juce_wchar character,
                                         const juce::Path& missingGlyph, float missingGlyphAdvance);
    int chooseFace (juce::juce_wchar character);
    bool splitGlyph (int glyphNumber, Face*& face, int& faceGlyph);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FallbackTypeface)
};
