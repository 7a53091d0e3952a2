/*
 * Presents a list of typefaces as one typeface in which each character is drawn by the first
 * listed face that really has a glyph for it, and by face 0 when none does. A face counts as
 * having a character when its glyph differs, in outline or advance, from the glyph it gives for
 * unassignedCharacter; that placeholder is recorded per face in the constructor. Each glyph number
 * handed out packs the face's index above faceShift bits and that face's own glyph number below
 * them, and splitGlyph undoes the packing for outline and edge-table requests. Chosen faces are
 * cached per character in faceForCharacter, which is read and written only under lock.
 */
#include "ui/FallbackTypeface.h"

FallbackTypeface::FallbackTypeface (const juce::String& typefaceName, const juce::String& typefaceStyle,
                                    const juce::Array<juce::Typeface::Ptr>& candidates)
    : juce::Typeface (typefaceName, typefaceStyle)
{
    for (const auto& candidate : candidates)
    {
        // A candidate is dropped when it fails isUsable, and every further one is dropped once
        // another face index could no longer be shifted left by faceShift without reaching the
        // int's sign bit.
        if (! isUsable (candidate) || (int) faces.size() >= (1 << (31 - faceShift)))
            continue;

        Face face;
        face.typeface = candidate;
        // Records what this face draws for a character it lacks, so that chooseFace can tell its
        // real glyphs from its placeholder.
        outlineAndAdvance (*candidate, unassignedCharacter, face.missingGlyph, face.missingGlyphAdvance);
        faces.push_back (std::move (face));
    }
}

FallbackTypeface::~FallbackTypeface() = default;

bool FallbackTypeface::isUsable (const juce::Typeface::Ptr& face)
{
    // A typeface made from data that FreeType cannot read still exists, without a name and
    // without glyphs.
    return face != nullptr && face->getName().isNotEmpty() && hasGlyph (*face, 'A');
}

bool FallbackTypeface::outlineAndAdvance (juce::Typeface& face, juce::juce_wchar character,
                                          juce::Path& outline, float& advance)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    face.getGlyphPositions (juce::String::charToString (character), glyphs, offsets);
    outline.clear();
    advance = 0.0f;

    if (glyphs.isEmpty())
        return false;

    // The second offset is where the first glyph ends, so the difference is its advance; with a
    // single offset the advance stays 0.
    advance = offsets.size() > 1 ? offsets[1] - offsets[0] : 0.0f;
    face.getOutlineForGlyph (glyphs.getFirst(), outline);
    return true;
}

bool FallbackTypeface::differsFromMissingGlyph (juce::Typeface& face, juce::juce_wchar character,
                                                const juce::Path& missingGlyph, float missingGlyphAdvance)
{
    juce::Path outline;
    float advance = 0.0f;
    // False when the face yields no glyph at all; a face that draws its placeholder for the
    // character gives the same outline and advance, and so also counts as lacking it.
    return outlineAndAdvance (face, character, outline, advance)
        && (outline != missingGlyph || advance != missingGlyphAdvance);
}

bool FallbackTypeface::hasGlyph (juce::Typeface& face, juce::juce_wchar character)
{
    juce::Path missing;
    float missingAdvance = 0.0f;
    outlineAndAdvance (face, unassignedCharacter, missing, missingAdvance);
    return differsFromMissingGlyph (face, character, missing, missingAdvance);
}

juce::Typeface::Ptr FallbackTypeface::getFace (int index) const
{
    return juce::isPositiveAndBelow (index, (int) faces.size()) ? faces[(size_t) index].typeface : nullptr;
}

int FallbackTypeface::getFaceIndexFor (juce::juce_wchar character)
{
    const juce::ScopedLock sl (lock);
    return chooseFace (character);
}

int FallbackTypeface::chooseFace (juce::juce_wchar character)
{
    // Callers hold lock, since the cache is written here.
    const auto known = faceForCharacter.find (character);
    if (known != faceForCharacter.end())
        return known->second;

    // With no face holding the character, face 0 is kept, and that result is cached like any
    // other, so the search runs once per character.
    int chosen = 0;
    for (int i = 0; i < (int) faces.size(); ++i)
    {
        const auto& face = faces[(size_t) i];

        if (differsFromMissingGlyph (*face.typeface, character, face.missingGlyph, face.missingGlyphAdvance))
        {
            chosen = i;
            break;
        }
    }

    faceForCharacter.emplace (character, chosen);
    return chosen;
}

bool FallbackTypeface::splitGlyph (int glyphNumber, Face*& face, int& faceGlyph)
{
    const int index = glyphNumber >> faceShift;
    if (glyphNumber < 0 || index >= (int) faces.size())
        return false;

    face = &faces[(size_t) index];
    faceGlyph = glyphNumber & ((1 << faceShift) - 1);
    return true;
}

//==============================================================================
float FallbackTypeface::getAscent() const
{
    return faces.empty() ? 0.8f : faces.front().typeface->getAscent();
}

float FallbackTypeface::getDescent() const
{
    return faces.empty() ? 0.2f : faces.front().typeface->getDescent();
}

float FallbackTypeface::getHeightToPointsFactor() const
{
    return faces.empty() ? 1.0f : faces.front().typeface->getHeightToPointsFactor();
}

float FallbackTypeface::getStringWidth (const juce::String& text)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    getGlyphPositions (text, glyphs, offsets);
    return offsets.isEmpty() ? 0.0f : offsets.getLast();
}

void FallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    const juce::ScopedLock sl (lock);
    xOffsets.add (0.0f);

    if (faces.empty())
        return;

    // Runs of characters from one face are laid out by that face, so that its kerning holds.
    float x = 0.0f;
    juce::Array<int> runGlyphs;
    juce::Array<float> runOffsets;
    auto t = text.getCharPointer();

    while (! t.isEmpty())
    {
        const auto runStart = t;
        const int faceIndex = chooseFace (*t);
        int runLength = 0;

        while (! t.isEmpty() && chooseFace (*t) == faceIndex)
        {
            t.getAndAdvance();
            ++runLength;
        }

        runGlyphs.clearQuick();
        runOffsets.clearQuick();
        faces[(size_t) faceIndex].typeface->getGlyphPositions (juce::String (runStart, (size_t) runLength),
                                                               runGlyphs, runOffsets);

        for (int i = 0; i < runGlyphs.size(); ++i)
        {
            // Example: glyph 37 of face 1 becomes (1 << faceShift) | 37, from which splitGlyph
            // gets back index 1 by shifting and 37 by masking.
            glyphs.add ((faceIndex << faceShift) | (runGlyphs.getUnchecked (i) & ((1 << faceShift) - 1)));
            // runOffsets[i + 1] is where glyph i of the run ends; adding x places it after the
            // runs before.
            xOffsets.add (x + runOffsets[i + 1]);
        }

        // The run's last offset is its width, so the next run starts there.
        x += runOffsets.isEmpty() ? 0.0f : runOffsets.getLast();
    }
}

bool FallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    const juce::ScopedLock sl (lock);
    Face* face = nullptr;
    int faceGlyph = 0;
    return splitGlyph (glyphNumber, face, faceGlyph) && face->typeface->getOutlineForGlyph (faceGlyph, path);
}

juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight)
{
    const juce::ScopedLock sl (lock);
    Face* face = nullptr;
    int faceGlyph = 0;
    return splitGlyph (glyphNumber, face, faceGlyph) ? face->typeface->getEdgeTableForGlyph (faceGlyph, transform, fontHeight)
                                                     : nullptr;
}
