/*
 * Builds a lookup from pitch-class key strings to chord entries parsed from a JSON dictionary
 * text; the shared instance parses the embedded resource once. The constructor walks each property
 * of the top-level object, reads its type, root and pitch-class array into an entry, and appends
 * it under the key of its own pitch classes, so entries sharing a key keep file order.
 */
#include "ui/scalebadge/ChordNameTable.h"

#include "BinaryData.h"

namespace
{
juce::String embeddedDictionaryText()
{
    int size = 0;
    // A missing resource leaves the text empty, which parses to no object and so gives an empty
    // table.
    if (const auto* data = BinaryData::getNamedResource ("chords_no_supersets_json", size))
        return juce::String::fromUTF8 (data, size);
    return {};
}
} // namespace

juce::String ChordNameTable::keyOf (const std::vector<int>& pitchClasses)
{
    juce::StringArray numbers;
    for (const auto pitchClass : pitchClasses)
        numbers.add (juce::String (pitchClass));
    return numbers.joinIntoString (",");
}

ChordNameTable::ChordNameTable (const juce::String& dictionaryJson)
{
    const auto parsed = juce::JSON::parse (dictionaryJson);
    auto* dictionary = parsed.getDynamicObject();
    if (dictionary == nullptr)
        return;

    for (const auto& property : dictionary->getProperties())
    {
        const auto* value = property.value.getDynamicObject();
        if (value == nullptr)
            continue;

        ChordEntry entry;
        entry.chordType = value->getProperty ("chord_type").toString();
        // A missing or non-numeric root reads as 0.
        entry.root = (int) value->getProperty ("root");
        if (const auto* pitchClasses = value->getProperty ("prime_form_kinda").getArray())
            for (const auto& pitchClass : *pitchClasses)
                entry.pitchClasses.push_back ((int) pitchClass);

        // The key is built from the list exactly as the file writes it, so a lookup only matches
        // when its key has the same order.
        entriesByKey[keyOf (entry.pitchClasses)].push_back (std::move (entry));
    }
}

const ChordNameTable& ChordNameTable::getInstance()
{
    // A function-local static is built once, and C++ makes that first initialisation thread-safe,
    // so any thread may call this.
    static const ChordNameTable table (embeddedDictionaryText());
    return table;
}

const std::vector<ChordEntry>* ChordNameTable::find (const juce::String& key) const
{
    const auto found = entriesByKey.find (key);
    // The pointer stays valid as long as the table, since the map is never changed after
    // construction.
    return found != entriesByKey.end() ? &found->second : nullptr;
}
