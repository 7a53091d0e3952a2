/*
 * Turns pitch classes, scale types and dictionary chord names into display text, and looks up
 * chord names by a 12-bit pitch-class mask. A lookup turns the mask into an ascending key, finds
 * the entries in a table, prefers the one whose root matches, and passes its type text through
 * formatChordName. That formatting strips the dictionary's prefixes and suffixes, then draws
 * sharps and flats as musical signs.
 */
#include "ui/scalebadge/ChordNames.h"

#include "ui/scalebadge/ChordNameTable.h"
#include "ui/theme/PitchClassColours.h"

namespace
{
constexpr juce::juce_wchar flatSign = 0x266d;
constexpr juce::juce_wchar sharpSign = 0x266f;

bool isAllLowerCaseLetters (const juce::String& text)
{
    return text.containsOnly ("abcdefghijklmnopqrstuvwxyz");
}
} // namespace

juce::String noteNameWithSharps (int pitchClass)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Any value, negative ones too, is reduced into 0..11 first, so the index is always in range.
    return names[reducePitchClass (pitchClass)];
}

juce::String noteNameWithFlats (int pitchClass)
{
    // Unlike the sharp spelling, nothing is reduced here: 12 or -1 both give "C".
    if (pitchClass < 0 || pitchClass > 11)
        return "C";

    static const juce::String names[] = {
        "C", juce::String ("D") + flatSign, "D", juce::String ("E") + flatSign, "E", "F", juce::String ("G") + flatSign,
        "G", juce::String ("A") + flatSign, "A", juce::String ("B") + flatSign, "B"
    };
    return names[pitchClass];
}

juce::String scaleTypeWord (int scaleType)
{
    static const char* const words[] = { "acoustic",  "diatonic",  "harmonic major", "harmonic minor",
                                         "octatonic", "hexatonic", "whole tone" };
    if (scaleType < 0 || scaleType > 6)
        return "unknown";
    return words[scaleType];
}

juce::String formatChordName (const juce::String& rootName, const juce::String& chord)
{
    auto text = chord;
    // "_m7-13" becomes "m7-13", which then has no underscore left for the prefix step.
    if (text.startsWithChar ('_'))
        text = text.substring (1);

    // The dictionary's property names carry the root's spelling in front: "cs_m7-13".
    const int underscore = text.indexOfChar ('_');
    // Only a one- or two-letter lowercase prefix counts as a root spelling: "cs_m7-13" gives
    // "m7-13".
    if (text.length() > 1 && (underscore == 1 || underscore == 2)
        && isAllLowerCaseLetters (text.substring (0, underscore)))
        text = text.substring (underscore + 1);

    const int dash = text.indexOfChar ('-');
    // A dash followed only by digits is cut off: "m7-13" gives "m7".
    if (dash >= 1 && text.substring (dash + 1).containsOnly ("0123456789"))
        text = text.substring (0, dash);

    // The companion's UTF-8 may arrive read byte by byte: E2 99 AD is ♭, E2 99 AF is ♯.
    const auto characters = text.toUTF32();
    const int length = (int) characters.length();
    juce::String display;
    for (int i = 0; i < length; ++i)
    {
        const auto c = characters[i];
        if (c == '#')
        {
            display += juce::String::charToString (sharpSign);
        }
        else if (c == 'b')
        {
            // A "b" at the very start stays a letter, and any later one is a flat: "m7b5" gives
            // "m7♭5".
            display += display.isEmpty() ? juce::String ("b") : juce::String::charToString (flatSign);
        }
        else if (c == 0xe2 && i + 2 < length && characters[i + 1] == 0x99
                 && (characters[i + 2] == 0xad || characters[i + 2] == 0xaf))
        {
            display += juce::String::charToString (characters[i + 2] == 0xad ? flatSign : sharpSign);
            // Skips the two bytes already consumed, so the three-byte sequence yields one sign.
            i += 2;
        }
        else
        {
            display += juce::String::charToString (c);
        }
    }

    return rootName + " " + display;
}

juce::String chordTableKey (uint16_t mask)
{
    std::vector<int> pitchClasses;
    // Bit n stands for pitch class n, so mask 0x489 (bits 0, 3, 7 and 10) gives "0,3,7,10"; bits
    // above 11 are ignored.
    for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
        if ((mask & (1u << pitchClass)) != 0)
            pitchClasses.push_back (pitchClass);
    return ChordNameTable::keyOf (pitchClasses);
}

juce::String lookupChordName (int chordRoot, uint16_t mask)
{
    // Returning early means an empty mask never causes the shared table to be parsed.
    if (mask == 0)
        return {};
    return lookupChordName (ChordNameTable::getInstance(), chordRoot, mask);
}

juce::String lookupChordName (const ChordNameTable& table, int chordRoot, uint16_t mask)
{
    if (mask == 0)
        return {};

    const auto* entries = table.find (chordTableKey (mask));
    if (entries == nullptr || entries->empty())
        return {};

    // Falls back to the first entry in file order when no entry has the requested root; with
    // entries rooted at 0 and 9 and chordRoot 9, the second is chosen.
    const ChordEntry* chosen = &entries->front();
    for (const auto& entry : *entries)
    {
        if (entry.root == chordRoot)
        {
            chosen = &entry;
            break;
        }
    }

    // The root name comes from the requested root, so even the fallback entry is named at
    // chordRoot.
    return formatChordName (noteNameWithFlats (chordRoot), chosen->chordType);
}
