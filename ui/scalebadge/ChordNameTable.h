#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

/** One chord of the dictionary: its type text as the file spells it (e.g. "_m7-13"), its root
    and its absolute pitch classes. */
struct ChordEntry
{
    juce::String chordType;
    int root = 0;
    std::vector<int> pitchClasses;
};

/** The chord dictionary, keyed by pitch classes written as "0,3,7,10". Each key holds its
    entries in file order, so the dictionary decides which name comes first. */
class ChordNameTable
{
public:
    /** Reads a dictionary text; anything that is not an object of entry objects gives no entries. */
    explicit ChordNameTable (const juce::String& dictionaryJson);

    /** Any thread: the table of the embedded dictionary, parsed on the first call. Empty when the
        dictionary is missing or unreadable. */
    static const ChordNameTable& getInstance();

    /** The entries whose pitch classes give this key, or nullptr when there are none. */
    const std::vector<ChordEntry>* find (const juce::String& key) const;

    bool isEmpty() const noexcept { return entriesByKey.empty(); }

    /** The key of a list of pitch classes: decimal numbers in the given order joined by ","
        without blanks, e.g. "0,3,7,10". */
    static juce::String keyOf (const std::vector<int>& pitchClasses);

private:
    std::map<juce::String, std::vector<ChordEntry>> entriesByKey;
};
