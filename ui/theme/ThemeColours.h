#pragma once

#include <juce_graphics/juce_graphics.h>

/** The theme's colours, named once for the whole editor (the pitch-class colours have their
    own table, pitchClassColours). Colours that one component alone uses stay beside it. */
namespace ThemeColours
{
inline const juce::Colour windowBackground { 0xff0a0a0f };
inline const juce::Colour panelBackground { 0xff1a1a24 };
inline const juce::Colour control { 0xff323232 };            ///< buttons, boxes, menus, slider tracks
inline const juce::Colour controlDown { 0xff222222 };        ///< a control while pressed
inline const juce::Colour controlHighlighted { 0xff444444 }; ///< a button under the mouse
inline const juce::Colour tabHovered { 0xff464646 };
inline const juce::Colour rowHighlight { 0x4c222222 }; ///< a list row under the mouse
inline const juce::Colour violet { 0xff6d5fbf };       ///< scroll thumbs, value bars, the current folder
inline const juce::Colour menuHighlight { 0x806496ff };
inline const juce::Colour text { 0xffffffff };
inline const juce::Colour dimText { 0x80ffffff };
inline const juce::Colour inactiveText { 0x4cffffff };
inline const juce::Colour secondaryText { 0xff8888aa }; ///< paths and list headers
inline const juce::Colour faintLine { 0x1affffff };     ///< outlines and separators
inline const juce::Colour softOutline { 0x33ffffff };   ///< text box outlines
inline const juce::Colour black { 0xff000000 };
inline const juce::Colour transparent { 0x00000000 };
inline const juce::Colour upwardShift { 0xff44cc44 };   ///< a transposition up (or none)
inline const juce::Colour downwardShift { 0xffcc4444 }; ///< a transposition down
inline const juce::Colour warning { 0xffff9800 };     ///< a missing folder, unreadable metadata, a sample without notes
inline const juce::Colour outsideLoop { 0xffd9a441 }; ///< events that start past the loop's end
} // namespace ThemeColours
