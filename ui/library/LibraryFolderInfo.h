#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <optional>

/** The figures a folder popup shows for one library folder: how many samples it holds, the range
    of their pitch-class counts and its library type. Read from the folder's samples_data.json
    through the library's hardened reader, on the message thread; no sample is loaded.
*/
struct LibraryFolderInfo
{
    enum LibraryType
    {
        untyped = 0,
        loop = 1,
        phrase = 2,
        oneshot = 3
    };

    int sampleCount = 0;       ///< sample keys in samples_data.json (or audio files, see below)
    int minPitchClasses = 0;   ///< shortest "pitch_classes" array; 0 when no sample has one
    int maxPitchClasses = 0;   ///< longest "pitch_classes" array; 0 when no sample has one
    int libraryType = untyped;
    /** The folder has a samples_data.json that the reader refuses (too large, nested too
        deeply, too many keys, not an object): nothing of it loads, and the lists say so
        rather than show a count of 0. */
    bool unreadable = false;

    /** The figures of the folder's samples_data.json; none when the file is missing, too large
        or too deeply nested to read safely, or not a JSON object. Every key not beginning with
        "_" counts as a sample, whatever its value. */
    static std::optional<LibraryFolderInfo> fromSamplesData (const juce::File& folder);

    /** The length of a samples_data.json sample's "pitch_classes" array (its elements are not
        inspected); none when the value is not an object or has no such array. */
    static std::optional<int> pitchClassCountOf (const juce::var& sampleValue);

    /** What the folder lists show: the figures of samples_data.json; without that file, the
        number of audio files that load from the folder (SampleLibrary::findAudioFiles); with a
        file the reader refuses, a record marked unreadable. */
    static LibraryFolderInfo fromFolder (const juce::File& folder);

    using Map = std::map<juce::String, LibraryFolderInfo>;

    /** The pitch-class filter of the folder lists: 0 passes all, 1..7 a folder whose range
        holds that count, 8 a folder whose largest count is 8 or more. */
    bool passesPitchClassFilter (int filter) const noexcept;

    /** "12", "12 (3pc)" or "12 (2-4pc)"; "unreadable" for a refused samples_data.json. */
    juce::String getFiguresText() const;
    /** Dim white for the figures, orange for "unreadable". */
    juce::Colour getFiguresColour() const;

    /** "LOOP", "PHRASE", "ONESHOT", or empty for a folder without type. */
    juce::String getTypeTag() const;
    juce::Colour getTypeTagColour() const;

    bool operator== (const LibraryFolderInfo& other) const noexcept;
};
