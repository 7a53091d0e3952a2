/*
 * Builds one typeface from an ordered list of faces plus faces the platform finds, drawing each
 * character from the first face whose glyph differs from that face's own missing-glyph box.
 * Construction keeps the usable faces and fixes the first as the source of metrics. chooseFace
 * picks and caches a face per character and falls back to the platform lookup, which may append a
 * scaled face. getGlyphPositions splits text into runs of one face, lays each run out with that
 * face and packs the face index into the glyph numbers; getOutlineForGlyph and
 * getEdgeTableForGlyph unpack them through splitGlyph. Every access to a face goes through one
 * static lock shared by all instances.
 */
#include "ui/theme/FallbackTypeface.h"

#include <juce_events/juce_events.h>

FallbackTypeface::FallbackTypeface (const juce::String& typefaceName, const juce::String& typefaceStyle,
                                    const juce::Array<juce::Typeface::Ptr>& candidates, PlatformLookup lookup,
                                    float firstLineHeightInEms)
    : juce::Typeface (typefaceName, typefaceStyle),
      platformLookup (std::move (lookup)),
      firstFaceLineHeightInEms (firstLineHeightInEms)
{
    // Held even in the constructor, since addFace asks each face for glyphs and those faces may be
    // shared with other instances.
    const juce::ScopedLock sl (getFaceLock());
    for (const auto& candidate : candidates)
        if (isUsable (candidate))
            addFace (candidate);

    // With no usable face, metricsFace stays null and the metric getters return fixed values.
    if (! faces.empty())
        metricsFace = faces.front().typeface;
}

void FallbackTypeface::addFace (const juce::Typeface::Ptr& typeface, float scale)
{
    // Caps the face count so the index fits above faceShift in a positive int: 1 << (31 - 21)
    // allows 1024 faces, and any face past that is dropped without notice.
    if ((int) faces.size() >= (1 << (31 - faceShift)))
        return;

    Face face;
    face.typeface = typeface;
    face.scale = scale;
    // Records once how this face draws the unassigned character, so later checks compare against
    // that instead of asking again.
    outlineAndAdvance (*typeface, unassignedCharacter, face.missingGlyph, face.missingGlyphAdvance);
    faces.push_back (std::move (face));
}

FallbackTypeface::~FallbackTypeface() = default;

juce::CriticalSection& FallbackTypeface::getFaceLock()
{
    static juce::CriticalSection faceLock;
    return faceLock;
}

bool FallbackTypeface::isUsable (const juce::Typeface::Ptr& face)
{
    // A typeface made from data that FreeType cannot read still exists, without a name and
    // without glyphs.
    return face != nullptr && face->getName().isNotEmpty() && hasGlyph (*face, 'A');
}

bool FallbackTypeface::outlineAndAdvance (juce::Typeface& face, juce::juce_wchar character, juce::Path& outline,
                                          float& advance)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    face.getGlyphPositions (juce::String::charToString (character), glyphs, offsets);
    outline.clear();
    advance = 0.0f;

    if (glyphs.isEmpty())
        return false;

    // The advance is the gap between the first two offsets; a face that returns only one offset
    // gives 0.
    advance = offsets.size() > 1 ? offsets[1] - offsets[0] : 0.0f;
    face.getOutlineForGlyph (glyphs.getFirst(), outline);
    return true;
}

bool FallbackTypeface::differsFromMissingGlyph (juce::Typeface& face, juce::juce_wchar character,
                                                const juce::Path& missingGlyph, float missingGlyphAdvance)
{
    juce::Path outline;
    float advance = 0.0f;
    return outlineAndAdvance (face, character, outline, advance)
           && (outline != missingGlyph || advance != missingGlyphAdvance);
}

bool FallbackTypeface::hasGlyph (juce::Typeface& face, juce::juce_wchar character)
{
    const juce::ScopedLock sl (getFaceLock());
    juce::Path missing;
    float missingAdvance = 0.0f;
    // Measured on each call, unlike the value stored in Face, because this face need not belong to
    // any instance.
    outlineAndAdvance (face, unassignedCharacter, missing, missingAdvance);
    return differsFromMissingGlyph (face, character, missing, missingAdvance);
}

int FallbackTypeface::getNumFaces() const
{
    const juce::ScopedLock sl (getFaceLock());
    return (int) faces.size();
}

juce::Typeface::Ptr FallbackTypeface::getFace (int index) const
{
    const juce::ScopedLock sl (getFaceLock());
    return juce::isPositiveAndBelow (index, (int) faces.size()) ? faces[(size_t) index].typeface : nullptr;
}

int FallbackTypeface::getFaceIndexFor (juce::juce_wchar character)
{
    const juce::ScopedLock sl (getFaceLock());
    return chooseFace (character);
}

int FallbackTypeface::chooseFace (juce::juce_wchar character)
{
    const auto known = faceForCharacter.find (character);
    if (known != faceForCharacter.end())
        return known->second;

    int chosen = -1;
    // Stops at the first face that draws the character, so faces earlier in the list win.
    for (int i = 0; i < (int) faces.size() && chosen < 0; ++i)
    {
        const auto& face = faces[(size_t) i];

        if (differsFromMissingGlyph (*face.typeface, character, face.missingGlyph, face.missingGlyphAdvance))
            chosen = i;
    }

    // The platform is asked only when no held face draws the character; a face it adds is appended
    // and then tested like the others.
    if (chosen < 0)
        chosen = choosePlatformFace (character);

    // Only the message thread may load the font for a character, so what another thread
    // found nothing for is asked again.
    if (chosen >= 0 || ! platformLookup || juce::MessageManager::existsAndIsCurrentThread())
        faceForCharacter.emplace (character, juce::jmax (chosen, 0));

    // A miss maps to face 0, which draws its missing-glyph box.
    return juce::jmax (chosen, 0);
}

int FallbackTypeface::choosePlatformFace (juce::juce_wchar character)
{
    if (! platformLookup || character < 0x20) // control characters draw nothing anyway
        return -1;

    // The lookup may name a typeface already held from an earlier character; the search below
    // finds it instead of adding it twice.
    const auto found = platformLookup (character);
    if (found.typeface == nullptr)
        return -1;

    int index = 0;
    while (index < (int) faces.size() && faces[(size_t) index].typeface != found.typeface)
        ++index;

    if (index == (int) faces.size())
    {
        // A tall line height (room for stacked marks) would otherwise draw the script small.
        const bool measured = firstFaceLineHeightInEms > 0.0f && found.lineHeightInEms > 0.0f;
        // Example: a first face with a line height of 1.2 em and a found face with 1.5 em give a
        // scale of 1.25, so the found face's em matches the first face's size.
        addFace (found.typeface, measured ? found.lineHeightInEms / firstFaceLineHeightInEms : 1.0f);
    }

    // Reached when addFace refused the new face because the cap was hit.
    if (index >= (int) faces.size())
        return -1;

    const auto& face = faces[(size_t) index];
    // The found face must still draw the character differently from its own box to be chosen.
    return differsFromMissingGlyph (*face.typeface, character, face.missingGlyph, face.missingGlyphAdvance) ? index
                                                                                                            : -1;
}

bool FallbackTypeface::splitGlyph (int glyphNumber, Face*& face, int& faceGlyph)
{
    // Example: glyph (2 << 21) | 37 gives face 2 and that face's glyph 37; negative numbers and
    // indices past the last face fail.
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
    // Without a face, these return an ascent of 0.8, a descent of 0.2 and a factor of 1.
    return metricsFace == nullptr ? 0.8f : metricsFace->getAscent();
}

float FallbackTypeface::getDescent() const
{
    return metricsFace == nullptr ? 0.2f : metricsFace->getDescent();
}

float FallbackTypeface::getHeightToPointsFactor() const
{
    return metricsFace == nullptr ? 1.0f : metricsFace->getHeightToPointsFactor();
}

float FallbackTypeface::getStringWidth (const juce::String& text)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    getGlyphPositions (text, glyphs, offsets);
    // The last offset is the end of the last glyph, which is the total width; for empty text it is
    // the leading 0.
    return offsets.isEmpty() ? 0.0f : offsets.getLast();
}

void FallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs,
                                          juce::Array<float>& xOffsets)
{
    const juce::ScopedLock sl (getFaceLock());
    // The leading 0 is added even when there are no faces, so callers get at least one offset.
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

        // The run grows while consecutive characters pick the same face; for example, Latin, then
        // Greek, then Latin again make three runs.
        while (! t.isEmpty() && chooseFace (*t) == faceIndex)
        {
            t.getAndAdvance();
            ++runLength;
        }

        runGlyphs.clearQuick();
        runOffsets.clearQuick();
        const auto& face = faces[(size_t) faceIndex];
        face.typeface->getGlyphPositions (juce::String (runStart, (size_t) runLength), runGlyphs, runOffsets);

        for (int i = 0; i < runGlyphs.size(); ++i)
        {
            // The face index goes above faceShift, and the face's own glyph number is masked to
            // the low 21 bits, so the two never overlap.
            glyphs.add ((faceIndex << faceShift) | (runGlyphs.getUnchecked (i) & ((1 << faceShift) - 1)));
            // runOffsets[i + 1] is the end of glyph i within the run; it is scaled by the face and
            // shifted by the width of the earlier runs.
            xOffsets.add (x + runOffsets[i + 1] * face.scale);
        }

        // The run's scaled width moves the pen along for the next run.
        x += runOffsets.isEmpty() ? 0.0f : runOffsets.getLast() * face.scale;
    }
}

bool FallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    const juce::ScopedLock sl (getFaceLock());
    Face* face = nullptr;
    int faceGlyph = 0;
    if (! splitGlyph (glyphNumber, face, faceGlyph) || ! face->typeface->getOutlineForGlyph (faceGlyph, path))
        return false;

    // Scales outlines to match the scaled advances from getGlyphPositions.
    if (face->scale != 1.0f)
        path.applyTransform (juce::AffineTransform::scale (face->scale));
    return true;
}

juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform,
                                                         float fontHeight)
{
    const juce::ScopedLock sl (getFaceLock());
    Face* face = nullptr;
    int faceGlyph = 0;
    if (! splitGlyph (glyphNumber, face, faceGlyph))
        return nullptr;

    // The face hints its outline at the height it is drawn at.
    return face->typeface->getEdgeTableForGlyph (
        faceGlyph, juce::AffineTransform::scale (face->scale).followedBy (transform), fontHeight * face->scale);
}
