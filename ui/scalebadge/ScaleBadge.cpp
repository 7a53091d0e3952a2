/*
 * Draws the header badge: a two-line title on the left, the scale figure with the scale and chord
 * texts centred, and the sync status on the right. update() reads the processor's scale mirror
 * once, works out the texts, the figure's scale and its colour, then lays out and repaints; paint
 * and resized use only those stored copies. Both resized and paint call computeLayout, so the
 * figure and the texts stay aligned. Because the layout depends on how wide the texts are, update
 * has to call resized after changing them. A 100 ms timer checks only the sync flag, calling
 * update when it differs from what is shown.
 */
#include "ui/scalebadge/ScaleBadge.h"
#include "ui/theme/ThemeColours.h"

#include "engine/processor/DRISKAudioProcessor.h"
#include "ui/scalebadge/ChordNames.h"
#include "ui/theme/PitchClassColours.h"
#include "ui/theme/ThemeFonts.h"

namespace
{
juce::Font scaleFont()
{
    return makeThemeBoldFont (11.0f);
}

juce::Font chordFont()
{
    return makeThemeFont (9.0f);
}

juce::Colour grey (juce::uint8 level)
{
    return juce::Colour (level, level, level);
}

/** The symmetric scales repeat after a few semitones, so they are drawn in a grey that tells
    their transpositions apart rather than in the root's colour. */
juce::Colour shapeColour (int scaleType, int root)
{
    // Works for negative roots too: root -1 with period 3 gives 2.
    const auto index = [root] (int period) { return ((root % period) + period) % period; };

    // Types 4, 5 and 6 are the octatonic, hexatonic and whole-tone scales, which repeat every 3, 4
    // and 2 semitones; an octatonic scale on root 4 gives index 1 and so level 167.
    switch (scaleType)
    {
        case 4:
        {
            const juce::uint8 levels[] = { 200, 167, 133 };
            return grey (levels[index (3)]);
        }
        case 5:
        {
            const juce::uint8 levels[] = { 167, 133, 100, 200 };
            return grey (levels[index (4)]);
        }
        case 6:
        {
            const juce::uint8 levels[] = { 200, 150 };
            return grey (levels[index (2)]);
        }
        default:
            return pitchClassColour (root);
    }
}
} // namespace

ScaleBadge::ScaleBadge (DRISKAudioProcessor& processorToShow) : processor (processorToShow)
{
    addAndMakeVisible (shape);
    startTimer (100);
}

ScaleBadge::~ScaleBadge()
{
    stopTimer();
}

void ScaleBadge::timerCallback()
{
    // Only the sync flag is compared, so a change of scale alone does not trigger an update from
    // this timer.
    if (processor.syncEnabled.load (std::memory_order_acquire) != synced)
        update();
}

void ScaleBadge::update()
{
    const auto mirror = processor.getScaleMirror();

    shape.setScale (mirror.scaleType, shapeColour (mirror.scaleType, mirror.rootPitchClass));
    scaleText = noteNameWithSharps (mirror.rootPitchClass) + " " + scaleTypeWord (mirror.scaleType);

    // The chord text comes from the mirror's chord name if it has one, then from a dictionary
    // lookup of its mask, and otherwise is the scale root plus "maj" with no blank, e.g. "Dmaj"
    // for root 2.
    if (mirror.chordName.isNotEmpty())
        chordText = formatChordName (noteNameWithFlats (mirror.chordRoot), mirror.chordName);
    else if (mirror.chordMask != 0)
        chordText = lookupChordName (mirror.chordRoot, mirror.chordMask);
    else
        chordText = noteNameWithSharps (mirror.rootPitchClass) + "maj";

    // The timer compares against this value, so it must come from the same mirror that the texts
    // were built from.
    synced = mirror.syncEnabled;

    repaint();
    // The figure's position depends on the new text widths, so it has to be laid out again here.
    resized();
}

ScaleBadge::Layout ScaleBadge::computeLayout() const
{
    Layout layout;
    // The block is sized by whichever of the two texts is wider in its own font.
    layout.textWidth = juce::jmax ((int) scaleFont().getStringWidthFloat (scaleText),
                                   (int) chordFont().getStringWidthFloat (chordText));
    // Centres the figure plus the text block, 48 pixels wider than the text: width 400 and text
    // width 100 give x0 = (400 - 148) / 2 = 126.
    layout.x0 = (getWidth() - (layout.textWidth + 48)) / 2;
    layout.y0 = (getHeight() - 32) / 2;
    return layout;
}

void ScaleBadge::resized()
{
    const auto layout = computeLayout();
    // The figure is 36 pixels square and centred vertically, while the texts start 44 pixels right
    // of x0.
    shape.setBounds (layout.x0, (getHeight() - 36) / 2, 36, 36);
}

void ScaleBadge::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const auto layout = computeLayout();
    const int x0 = layout.x0;
    const int y0 = layout.y0;
    const int tw = layout.textWidth;

    g.setColour (ThemeColours::black);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 6.0f);
    g.setColour (ThemeColours::faintLine);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f, 6.0f, 1.0f);

    g.setColour (juce::Colours::white);
    g.setFont (makeThemeFont (20.0f));
    // The title fills the space left of the centred block, from x 12 to 4 pixels before x0.
    g.drawText ("Quenvale", 12, y0, x0 - 16, 16, juce::Justification::centredLeft, true);
    g.setFont (makeThemeBoldFont (20.0f));
    g.drawText ("Lumivane", 12, y0 + 16, x0 - 16, 16, juce::Justification::centredLeft, true);

    // The sync status takes the space from the right end of the centred block to 12 pixels from
    // the right edge, justified right.
    const int syncX = x0 + tw + 48;
    g.setFont (chordFont());
    if (synced)
    {
        g.setColour (juce::Colour (0xff2ecc71));
        g.drawText (juce::String::charToString ((juce::juce_wchar) 0x25cf) + " Synced", syncX, 0, w - syncX - 12, h,
                    juce::Justification::centredRight, true);
    }
    else
    {
        g.setColour (ThemeColours::dimText);
        g.drawText ("Not connected", syncX, 0, w - syncX - 12, h, juce::Justification::centredRight, true);
    }

    g.setColour (juce::Colours::white);
    g.setFont (scaleFont());
    g.drawText (scaleText, x0 + 44, y0, tw + 4, 16, juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (0xccffffff));
    g.setFont (chordFont());
    g.drawText (chordText, x0 + 44, y0 + 18, tw + 4, 14, juce::Justification::centredLeft, true);
}
