/*
 * Draws one row of the active samples list and hands its "X" press to the owning list. The list
 * fills a reused row through setContent, while setRootPitchClass, setTransposition and
 * setOutsideLoop patch single fields between rebuilds, and each of them repaints. paint places
 * every column at a fixed offset from the right edge, so the name column shrinks as the row
 * narrows, and by a further 72 px when the event starts outside the loop.
 */
#include "ui/sequencer/ActiveSampleRowComponent.h"
#include "ui/theme/ThemeColours.h"

#include "ui/theme/PitchClassColours.h"
#include "ui/theme/ThemeFonts.h"
#include "ui/sequencer/ActiveSamplesList.h"

ActiveSampleRowComponent::ActiveSampleRowComponent (ActiveSamplesList& ownerToUse) : owner (ownerToUse)
{
    // Presses beside the button reach the list box, which selects the row.
    setInterceptsMouseClicks (false, true);

    removeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x998b0000u));
    removeButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffff0000u));
    removeButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    removeButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    // The button passes the weak handle rather than an index, so the list can resolve the event's
    // current index, or do nothing when the event has gone.
    removeButton.onClick = [this] { owner.requestRemoval (content.event); };
    addAndMakeVisible (removeButton);
}

void ActiveSampleRowComponent::setContent (const Content& newContent)
{
    content = newContent;
    repaint();
}

void ActiveSampleRowComponent::setRootPitchClass (int root)
{
    content.rootPitchClass = root;
    repaint();
}

void ActiveSampleRowComponent::setTransposition (int semitones)
{
    content.transposition = semitones;
    repaint();
}

void ActiveSampleRowComponent::setOutsideLoop (bool isOutside)
{
    content.outsideLoop = isOutside;
    repaint();
}

juce::String ActiveSampleRowComponent::transpositionText (int semitones)
{
    // Zero counts as non-negative, so 0 gives "+0st", 2 gives "+2st" and -3 gives "-3st" (the
    // minus comes from juce::String).
    return (semitones >= 0 ? "+" : "") + juce::String (semitones) + "st";
}

void ActiveSampleRowComponent::resized()
{
    // Rows 4 px high or less would give the button a zero or negative height, so they keep its old
    // bounds.
    if (getHeight() > 4)
        removeButton.setBounds (2, 2, 20, getHeight() - 4);
}

void ActiveSampleRowComponent::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    // The tag of an event outside the loop sits between the name and the pitch classes.
    constexpr int tagWidth = 72;
    // The 137 px are the 28 px left inset for the button plus 109 px kept at the right. For w =
    // 400 inside the loop the name runs from x 28 to 291, before the pitch text at 295. Outside
    // the loop it ends at 219, before the tag at 223.
    const int nameWidth = w - 137 - (content.outsideLoop ? tagWidth : 0);
    const auto rootColour = pitchClassColour (content.rootPitchClass);

    if (content.selected)
        g.fillAll (rootColour.withAlpha ((juce::uint8) 0x33));

    const auto small = makeThemeFont (10.0f);
    const auto nameFont = makeThemeFont (11.0f);

    if (content.folderKey.isNotEmpty())
    {
        // The width is measured with a trailing space, so the name starts a space after ">". The
        // name then loses that width, so both end at the same column edge.
        const int folderWidth = (int) small.getStringWidthFloat (content.folderKey + " > ");
        g.setFont (small);
        g.setColour (ThemeColours::dimText);
        g.drawText (content.folderKey + " >", 28, 0, folderWidth, h, juce::Justification::centredLeft, true);

        g.setFont (nameFont);
        g.setColour (juce::Colours::white);
        g.drawText (content.sampleName, 28 + folderWidth, 0, nameWidth - folderWidth, h,
                    juce::Justification::centredLeft, true);
    }
    else
    {
        g.setFont (nameFont);
        g.setColour (juce::Colours::white);
        g.drawText (content.sampleName, 28, 0, nameWidth, h, juce::Justification::centredLeft, true);
    }

    g.setFont (small);
    if (content.outsideLoop)
    {
        g.setColour (ThemeColours::outsideLoop);
        // The tag ends 2 px short of the pitch-class text, which starts at w - 105.
        g.drawText (outsideLoopText, w - 105 - tagWidth, 0, tagWidth - 2, h, juce::Justification::centredRight, true);
    }

    g.setColour (rootColour);
    g.drawText (transpositionText (content.transposition), w - 35, 0, 31, h, juce::Justification::centredRight, true);

    g.setColour (ThemeColours::dimText);
    g.drawText (content.pitchText, w - 105, 0, 70, h, juce::Justification::centredRight, true);
}
