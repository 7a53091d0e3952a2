#pragma once

#include "engine/library/SampleFolderFormat.h"

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <optional>

/** The figures a folder popup shows for one library folder: how many samples it holds, the range
    of their pitch-class counts and its library type, as SampleFolderFormat reads them from the
    folder's samples_data.json, on the message thread; no sample is loaded.
*/
struct LibraryFolderInfo
{
    static constexpr int untyped = SampleFolderFormat::untyped;
    static constexpr int loop = SampleFolderFormat::loop;
    static constexpr int phrase = SampleFolderFormat::phrase;
    static constexpr int oneshot = SampleFolderFormat::oneshot;

    int sampleCount = 0;     ///< sample keys in samples_data.json (or audio files, see below)
    int minPitchClasses = 0; ///< shortest "pitch_classes" array; 0 when no sample has one
    int maxPitchClasses = 0; ///< longest "pitch_classes" array; 0 when no sample has one
    int libraryType = untyped;
    /** The folder has a samples_data.json that the reader refuses (too large, nested too
        deeply, too many keys, not an object): nothing of it loads, and the lists say so
        rather than show a count of 0. */
    bool unreadable = false;

    /** The figures of the folder's samples_data.json (SampleFolderFormat::readMetadataFigures). */
    static std::optional<LibraryFolderInfo> fromSamplesData (const juce::File& folder);

    /** What the folder lists show (SampleFolderFormat::readFigures): the figures of
        samples_data.json; without that file, the number of audio files that load from the
        folder; with a file the reader refuses, a record marked unreadable. */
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
