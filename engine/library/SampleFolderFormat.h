#pragma once

#include "engine/tuning/PitchClassList.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

/** A sample folder on disk: where its samples_data.json and its audio files lie, and what each
    reader of the program takes from them. Every place that loads, lists or counts a folder goes
    through here; the parser's guards are SampleMetadata's, the audio file names AudioFileNames',
    the key-to-file lookup SampleFileLookup's.

    Layout. samples_data.json lies in the folder itself. The audio files it lists lie in the
    folder's "samples" sub-folder when that is a directory, else beside the file; a key names its
    file with or without an audio extension, the extension matched without regard to case
    (SampleFileLookup). A folder without samples_data.json holds its audio files directly or,
    when it holds none there, in its "samples" sub-folder.

    The readers take different things from one file, and each says so below, side by side:
    - the library's folder load (`filesForFolderLoad`): "note_names" only;
    - the library's load of one file (`ListedPitchClasses`): "pitch_classes", else "note_names";
    - the folder lists' figures (`readFigures`): every key counts, "pitch_classes" lengths only;
    - the sequencer popup's sample list (`listSamplesForPopup`): listed keys whose files exist;
    - a pad drop of a folder whose folder load found nothing (`filesToLoadOneByOne`).

    Any thread; allocates and reads the file system.
*/
struct SampleFolderFormat
{
    static constexpr const char* metadataFileName = "samples_data.json";
    static constexpr const char* audioSubFolderName = "samples";

    //==============================================================================
    // Layout

    /** Whether the folder is described by a samples_data.json: an entry of that name that is not
        a directory, readable or not (a FIFO, a device or a broken link there describes nothing
        and so loads nothing, as a file that does not parse). A folder without one loads its
        audio files. */
    static bool hasMetadataFile (const juce::File& folder);

    /** Reads a samples_data.json file: the parsed object, or a void var when the file is missing
        or not a regular file, too large, nested too deeply or with too many keys in one object
        to parse safely, or not a JSON object (SampleMetadata). */
    static juce::var readSamplesData (const juce::File& jsonFile);

    /** Where the audio files that the folder's samples_data.json lists lie: its "samples"
        sub-folder when that is a directory, else the folder. */
    static juce::File listedAudioFolderOf (const juce::File& folder);

    /** The audio file a samples_data.json key names in a listed-audio folder; juce::File() when
        none, or when the key could reach outside the folder (a path separator, "." or ".."). */
    static juce::File findListedFile (const juce::File& audioFolder, const juce::String& sampleKey);

    /** The audio files of a folder without samples_data.json: those directly in it or, when it
        holds none, those directly in its "samples" sub-folder; in natural order of their names. */
    static juce::Array<juce::File> findAudioFiles (const juce::File& folder);

    /** Whether a folder below the library root is a sample folder: it has samples_data.json,
        or audio files directly in it or in its "samples" sub-folder. */
    static bool isSampleFolder (const juce::File& folder);

    /** The sample folder an audio file belongs to: its own folder, or the one above when the file
        lies in a "samples" sub-folder. */
    static juce::File sampleFolderOf (const juce::File& audioFile);

    //==============================================================================
    // What each reader takes

    struct FileToLoad
    {
        juce::File file;
        PitchClassList pitchClasses; ///< empty: none given (the file fits any notes)
    };

    /** The library's folder load: without samples_data.json, the folder's audio files
        (`findAudioFiles`) without pitch classes. With it, in the file's order, every key that
        can name a file in the folder, whose value is an object with a "note_names" array giving
        at least one valid note, and whose file exists in the listed-audio folder; "pitch_classes"
        is not read. None when the file is there but unreadable or not an object. */
    static std::optional<std::vector<FileToLoad>> filesForFolderLoad (const juce::File& folder);

    /** The library's load of one file without pitch classes: samples_data.json beside the audio
        file or, when there is none there, in the folder above. Its keys are tried as the file's
        name, name + ".wav", name + its own extension and the same lower-cased (extensions
        compared without regard to case); the first whose value is an object gives its
        "pitch_classes" when that is an array (values outside 0..11 dropped), else its
        "note_names" when that is an array (invalid names dropped), else nothing. */
    class ListedPitchClasses
    {
    public:
        /** The file that the audio files of `audioFolder` read; null when it is missing,
            unreadable or not an object. */
        static std::unique_ptr<ListedPitchClasses> readFor (const juce::File& audioFolder);

        /** The pitch classes listed for the file; empty when none are. */
        PitchClassList of (const juce::File& audioFile) const;

    private:
        juce::var data;
        /** The sample objects by key, the key's audio extension lower-cased. */
        std::map<juce::String, const juce::var*> samplesByKey;
    };

    enum LibraryType
    {
        untyped = 0,
        loop = 1,
        phrase = 2,
        oneshot = 3
    };

    /** What the folder lists show of a folder. */
    struct Figures
    {
        int sampleCount = 0;
        int minPitchClasses = 0; ///< shortest "pitch_classes" array; 0 when no sample has one
        int maxPitchClasses = 0; ///< longest "pitch_classes" array; 0 when no sample has one
        int libraryType = untyped;
        bool unreadable = false; ///< samples_data.json is there but the reader refuses it
    };

    /** The folder lists' figures of samples_data.json: every key not beginning with "_" counts
        as a sample, whatever its value; the lengths of "pitch_classes" arrays (elements not
        inspected) give the range; "_library_type" the type, compared after lower-casing. None
        when the file is missing or unreadable or not an object. */
    static std::optional<Figures> readMetadataFigures (const juce::File& folder);

    /** The folder lists' figures of a folder: those of samples_data.json; without that file, the
        number of audio files that load from the folder (`findAudioFiles`); with a file the
        reader refuses, unreadable. */
    static Figures readFigures (const juce::File& folder);

    /** The length of a sample value's "pitch_classes" array (its elements are not inspected);
        none when the value is not an object or has no such array. */
    static std::optional<int> pitchClassCountOf (const juce::var& sampleValue);

    struct ListedSample
    {
        juce::String name; ///< the key as samples_data.json writes it, or the file's name without extension
        juce::File file;
        int pitchClassCount = 0; ///< length of the "pitch_classes" array, 0 without one
    };

    /** The sequencer popup's samples of a folder, in the file's order: without samples_data.json,
        its audio files (`findAudioFiles`) with no pitch classes; with a readable one, every key
        not beginning with "_" whose value is an object and whose file exists in the
        listed-audio folder, note names or not; with an unreadable one, none. */
    static std::vector<ListedSample> listSamplesForPopup (const juce::File& folder);

    /** A pad drop of a folder whose folder load found nothing: its audio files (`findAudioFiles`)
        load one by one, with what samples_data.json says of each. None when the folder has no
        samples_data.json: its folder load has tried those files already. */
    static juce::Array<juce::File> filesToLoadOneByOne (const juce::File& folder);
};
