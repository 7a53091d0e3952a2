/*
 * A table-driven test lays out folders of several shapes and runs each SampleFolderFormat reader
 * on each one. For every reader, the output is flattened to text and compared with that row's
 * expected string. FolderShape holds the folder's contents plus one expected string per reader.
 * The helpers join pitch classes with "," and files with "|", using paths relative to the folder,
 * so a row can be read left to right. A second test checks which folder sampleFolderOf assigns to
 * an audio file.
 */
#include "tests/support/AudioFixtures.h"

#include "engine/library/SampleFolderFormat.h"

#include <gtest/gtest.h>

#include <vector>

using fixtures::TempDir;

// What each reader takes from one folder, for folders of every shape: with samples_data.json and
// without, audio beside it or in "samples", keys with and without extensions in any case,
// "pitch_classes" against "note_names", and entries no reader may use. The readers differ on
// purpose; a row shows all of them side by side.

namespace
{
struct FolderShape
{
    // Passed to SCOPED_TRACE, so a failing expectation names its row.
    const char* what;
    const char* json;                    ///< null: no samples_data.json
    std::vector<const char*> audioFiles; ///< paths below the folder; the files are empty
    // Each reader's result, paths relative to the folder:
    const char* folderLoad;   ///< "path:pitch classes|...", "-" for none given; "refused" for none
    const char* oneFileLoad;  ///< each of `audioFiles`: "path:listed pitch classes|..."
    const char* figures;      ///< "count min-max type" or "unreadable"
    const char* popup;        ///< "name=path:pitch-class count|..."
    const char* oneByOneDrop; ///< "path|..."
};

// An empty list becomes "-", so "no pitch classes" shows in the expected text instead of leaving
// nothing between ':' and '|'.
juce::String pitchClassesText (const PitchClassList& pitchClasses)
{
    juce::StringArray values;
    for (auto pc : pitchClasses)
        values.add (juce::String (pc));
    return values.isEmpty() ? "-" : values.joinIntoString (",");
}

// Relative paths keep the expected strings independent of where the TempDir lies.
juce::String relative (const juce::File& file, const juce::File& folder)
{
    return file.getRelativePathFrom (folder);
}

juce::String filesText (const juce::Array<juce::File>& files, const juce::File& folder)
{
    juce::StringArray paths;
    for (auto& file : files)
        paths.add (relative (file, folder));
    return paths.joinIntoString ("|");
}
} // namespace

TEST (SampleFolderFormat, EachReaderTakesItsOwnPartOfOneFolder)
{
    // Reading a row, for example the third: snare's note_names ["D"] gives 2 in the folder load,
    // while the one-file load takes its pitch_classes and gives 1,2,3. The first two rows show B2
    // sorted before b10 and x2 before x10.
    const std::vector<FolderShape> shapes {
        { "no json, audio beside it in any case; a samples sub-folder is not looked at",
          nullptr,
          { "b10.wav", "B2.WAV", "a.Flac", "samples/x.wav" },
          "a.Flac:-|B2.WAV:-|b10.wav:-",
          "b10.wav:-|B2.WAV:-|a.Flac:-|samples/x.wav:-",
          "3 0-0 0",
          "a=a.Flac:0|B2=B2.WAV:0|b10=b10.wav:0",
          "" },
        { "no json, audio only in samples",
          nullptr,
          { "samples/x10.wav", "samples/x2.ogg" },
          "samples/x2.ogg:-|samples/x10.wav:-",
          "samples/x10.wav:-|samples/x2.ogg:-",
          "2 0-0 0",
          "x2=samples/x2.ogg:0|x10=samples/x10.wav:0",
          "" },
        { "json above samples: keys with and without extensions, pitch_classes against note_names",
          R"({ "_library_type": "Loop",
               "kick.wav": { "note_names": ["C", "E"] },
               "snare": { "pitch_classes": [1, 2, 3], "note_names": ["D"] },
               "Pad.WAV": { "pitch_classes": [0, 7] },
               "bell": { "note_names": ["H", "x"] },
               "tom": { "note_names": ["G"] } })",
          { "samples/kick.wav", "samples/snare.OGG", "samples/Pad.wav", "samples/bell.wav" },
          "samples/kick.wav:0,4|samples/snare.OGG:2",
          "samples/kick.wav:0,4|samples/snare.OGG:1,2,3|samples/Pad.wav:0,7|samples/bell.wav:-",
          "5 2-3 1",
          "kick.wav=samples/kick.wav:0|snare=samples/snare.OGG:3|Pad.WAV=samples/Pad.wav:2|bell=samples/bell.wav:0",
          "samples/bell.wav|samples/kick.wav|samples/Pad.wav|samples/snare.OGG" },
        { "json beside its audio, with entries that are no samples or reach outside",
          R"({ "a": { "note_names": ["C"] }, "b": 5, "../a": { "note_names": ["C"] },
               "_c": { "pitch_classes": [1] }, "d": { "pitch_classes": "0 4 7", "note_names": ["F#"] } })",
          { "a.wav", "d.mp3" },
          "a.wav:0|d.mp3:6",
          "a.wav:0|d.mp3:6",
          "4 0-0 0",
          "a=a.wav:0|d=d.mp3:0",
          "a.wav|d.mp3" },
        { "json that does not parse",
          R"({ "a": { "note_names": ["C"] )",
          { "a.wav" },
          "refused",
          "a.wav:-",
          "unreadable",
          "",
          "a.wav" },
        { "json with a samples sub-folder: audio beside the json is not where listed files lie",
          R"({ "hat": { "note_names": ["E"] } })",
          { "hat.wav", "samples/other.wav" },
          "",
          "hat.wav:4|samples/other.wav:-",
          "1 0-0 0",
          "",
          "hat.wav" },
    };

    for (const auto& shape : shapes)
    {
        SCOPED_TRACE (shape.what);
        TempDir dir;
        const auto folder = dir["Folder"];
        folder.createDirectory();
        // A null json leaves the folder without samples_data.json.
        if (shape.json != nullptr)
            fixtures::writeSamplesData (folder, shape.json);
        for (auto* path : shape.audioFiles)
        {
            // Parent folders are made first so that paths such as "samples/x.wav" can be created;
            // every audio file is empty, so readers that list a file do so from its name and the
            // json.
            folder.getChildFile (path).getParentDirectory().createDirectory();
            ASSERT_TRUE (folder.getChildFile (path).create().wasOk());
        }

        juce::StringArray folderLoad;
        const auto toLoad = SampleFolderFormat::filesForFolderLoad (folder);
        // A refused folder contributes no entries; the check below then tells "refused" apart from
        // a load that found nothing, which the last row expects as "".
        for (auto& file : toLoad.value_or (std::vector<SampleFolderFormat::FileToLoad> {}))
            folderLoad.add (relative (file.file, folder) + ":" + pitchClassesText (file.pitchClasses));
        EXPECT_EQ (toLoad.has_value() ? folderLoad.joinIntoString ("|") : juce::String ("refused"),
                   juce::String (shape.folderLoad));

        juce::StringArray oneFileLoad;
        for (auto* path : shape.audioFiles)
        {
            const auto file = folder.getChildFile (path);
            // The list is read from each file's own parent folder, so a file under "samples" looks
            // for the json there; a null result is shown as "-".
            const auto listed = SampleFolderFormat::ListedPitchClasses::readFor (file.getParentDirectory());
            oneFileLoad.add (juce::String (path) + ":"
                             + pitchClassesText (listed != nullptr ? listed->of (file) : PitchClassList()));
        }
        EXPECT_EQ (oneFileLoad.joinIntoString ("|"), juce::String (shape.oneFileLoad));

        const auto figures = SampleFolderFormat::readFigures (folder);
        // An unreadable result replaces the counts, so the json that does not parse expects only
        // "unreadable".
        EXPECT_EQ (figures.unreadable
                       ? juce::String ("unreadable")
                       : juce::String (figures.sampleCount) + " " + juce::String (figures.minPitchClasses) + "-"
                             + juce::String (figures.maxPitchClasses) + " " + juce::String (figures.libraryType),
                   juce::String (shape.figures));

        juce::StringArray popup;
        for (auto& sample : SampleFolderFormat::listSamplesForPopup (folder))
            popup.add (sample.name + "=" + relative (sample.file, folder) + ":"
                       + juce::String (sample.pitchClassCount));
        EXPECT_EQ (popup.joinIntoString ("|"), juce::String (shape.popup));

        // Compared as one "|"-joined string, so the order of the files is checked as well as which
        // files are included.
        EXPECT_EQ (filesText (SampleFolderFormat::filesToLoadOneByOne (folder), folder),
                   juce::String (shape.oneByOneDrop));
    }
}

TEST (SampleFolderFormat, AnAudioFileBelongsToTheFolderAboveItsSamplesSubFolder)
{
    // No folder is created, so only the path decides the result.
    const juce::File root ("/library");
    EXPECT_EQ (SampleFolderFormat::sampleFolderOf (root.getChildFile ("Pads/samples/a.wav")),
               root.getChildFile ("Pads"));
    EXPECT_EQ (SampleFolderFormat::sampleFolderOf (root.getChildFile ("Pads/a.wav")), root.getChildFile ("Pads"));
    // "Samples" with a capital S is not treated as the samples sub-folder: the folder itself is
    // returned.
    EXPECT_EQ (SampleFolderFormat::sampleFolderOf (root.getChildFile ("Pads/Samples/a.wav")),
               root.getChildFile ("Pads/Samples"));
}
