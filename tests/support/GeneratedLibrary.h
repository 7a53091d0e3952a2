#pragma once

#include "tests/support/AudioFixtures.h"

#include <juce_core/juce_core.h>

#include <vector>

/** A library root written by the tests: sample folders with and without samples_data.json, with
    and without "_library_type" and "pitch_classes", for the folder lists to show. */
namespace fixtures
{
/** samples_data.json text for `count` samples named prefix1..prefixN, each with a "pitch_classes"
    array whose length cycles through `lengths` (no array when `lengths` is empty, note names
    instead). */
inline juce::String samplesDataJson (const juce::String& prefix, int count, std::vector<int> lengths,
                                     const juce::String& libraryType = {})
{
    juce::StringArray entries;
    if (libraryType.isNotEmpty())
        entries.add ("\"_library_type\": \"" + libraryType + "\"");

    for (int i = 0; i < count; ++i)
    {
        juce::String sample;
        if (lengths.empty())
        {
            sample = "{ \"note_names\": [\"C\", \"E\", \"G\"] }";
        }
        else
        {
            juce::StringArray values;
            for (int k = 0; k < lengths[(size_t) i % lengths.size()]; ++k)
                values.add (juce::String (k % 12));
            sample = "{ \"pitch_classes\": [" + values.joinIntoString (", ") + "], \"note_names\": [\"C\"] }";
        }
        entries.add ("\"" + prefix + juce::String (i + 1) + "\": " + sample);
    }

    return "{\n  " + entries.joinIntoString (",\n  ") + "\n}\n";
}

/** Writes `count` short silent WAV files named prefix1.wav... into a folder. */
inline void writeSilentWavs (const juce::File& folder, const juce::String& prefix, int count)
{
    for (int i = 0; i < count; ++i)
        writeAudioFile (folder.getChildFile (prefix + juce::String (i + 1) + ".wav"), 64, 1, 44100.0,
                        [] (int, int) { return 0.0f; });
}

/** Folders whose samples_data.json no reader may trust: not an object, cut off, nested too
    deeply, too large. Each also holds an audio file, so that the library lists it. */
inline void writeBrokenFolders (const juce::File& root)
{
    const std::pair<const char*, juce::String> folders[] = {
        { "Broken list", "[1, 2, 3]" },
        { "Broken cut off", "{ \"a\": { \"pitch_classes\": [1, " },
        { "Broken nesting", "{ \"a\": " + juce::String::repeatedString ("[", 100000)
                                + juce::String::repeatedString ("]", 100000) + " }" },
        { "Broken size", "{ \"a\": {}, \"pad\": \"" + juce::String::repeatedString ("x", 9 * 1024 * 1024) + "\" }" },
        { "Broken pitch classes", "{ \"a\": { \"pitch_classes\": 7 }, \"b\": { \"pitch_classes\": { \"0\": 1 } } }" },
    };
    for (auto& [name, json] : folders)
    {
        writeSamplesData (root.getChildFile (name), json);
        writeSilentWavs (root.getChildFile (name), "take", 1);
    }
}

/** A small library of typed and untyped folders, with and without samples_data.json. */
inline void writeSmallLibrary (const juce::File& root)
{
    writeSamplesData (root.getChildFile ("Bells"), samplesDataJson ("bell", 12, { 3 }, "oneshot"));
    writeSilentWavs (root.getChildFile ("Bells"), "bell", 12);
    writeSamplesData (root.getChildFile ("Soft pads"), samplesDataJson ("pad", 12, { 2, 3, 4 }, "phrase"));
    writeSamplesData (root.getChildFile ("Drum loops"), samplesDataJson ("loop", 8, { 1 }, "loop"));
    writeSamplesData (root.getChildFile ("Clusters"), samplesDataJson ("cluster", 5, { 7, 9, 10 }));
    writeSamplesData (root.getChildFile ("Voices"), samplesDataJson ("voice", 6, {}));
    writeSilentWavs (root.getChildFile ("Field recordings"), "field", 4);
}
} // namespace fixtures
