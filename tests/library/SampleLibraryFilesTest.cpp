/*
 * Tests how SampleLibrary and SampleFolderFormat handle files that are malformed, hostile or only
 * unusual. Each test builds files in a TempDir with the fixtures, loads them through a fresh
 * SampleLibrary with its own NonAudioLock, and checks which sample names come out and with what
 * pitch classes or audio. A folder's samples_data.json maps each sample key to note names, and
 * loadFolder uses it to decide what to load. loadSample loads a single file whether or not
 * metadata is found. The budget tests pass an external DecodedAudioBudget that must outlive the
 * library, so the bytes it reports can still be checked after the library is gone.
 */
#include "tests/support/AudioFixtures.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/ValueLists.h"

#include "engine/library/SampleFolderFormat.h"
#include "engine/library/SampleLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <tuple>

using fixtures::TempDir;
using fixtures::toVector;
using fixtures::writeAudioFile;
using fixtures::writeSamplesData;
using fixtures::writeText;

// What files the library takes and how: malformed metadata and audio, keys that reach outside
// their folder, special files, the exact values of ordinary files, extensions in any case, and the
// one bound on decoded memory.

//==============================================================================
TEST (SampleLibraryBadInput, MetadataThatIsNotAUsableObjectLoadsNothing)
{
    // Each string is nested 200000 levels deep with balanced brackets, so only the depth makes it
    // unusable.
    juce::String deepArray = juce::String::repeatedString ("[", 200000) + juce::String::repeatedString ("]", 200000);
    // One leading {"a": plus 200000 more makes 200001 open braces, which the 200001 closing braces
    // after the 1 balance exactly.
    juce::String deepObject =
        "{\"a\":" + juce::String::repeatedString ("{\"a\":", 200000) + "1" + juce::String::repeatedString ("}", 200001);
    // A well-formed object padded with 9 << 20 = 9437184 characters of x, so only its size makes
    // it unusable.
    juce::String huge =
        "{\"pad\": {\"note_names\": [\"C\"]}, \"pad2\": \"" + juce::String::repeatedString ("x", 9 << 20) + "\"}";
    // Built in a std::string: appending to a juce::String copies it whole each time, which takes
    // minutes under a sanitizer.
    std::string manyKeysText = "{\"pad\": {\"note_names\": [\"C\"]}";
    // Adds 20000 keys k0 to k19999 to the pad entry, giving one object with 20001 keys.
    for (int i = 0; i < 20000; ++i)
        manyKeysText += ",\"k" + std::to_string (i) + "\":0";
    manyKeysText += "}";
    const juce::String manyKeys (manyKeysText);

    // One metadata text to try, and whether readSamplesData alone should still return an object
    // for it.
    struct Case
    {
        const char* label;
        juce::String json;
        // True only where the JSON parses to an object whose entries have the wrong shape:
        // loadFolder still refuses those.
        bool isObject;
    };
    const Case cases[] = {
        { "not json", "kick: C", false },
        { "empty", "", false },
        { "array", R"([{"pad": {"note_names": ["C"]}}])", false },
        { "string", R"("pad")", false },
        { "truncated", R"({"pad": {"note_names": ["C")", false },
        { "cut off after a minus sign", R"({"pad": {"note_names": ["C"]}, "n": [4, -)", false },
        { "minus sign before a letter", R"({"pad": {"note_names": ["C"]}, "n": - x})", false },
        { "deep array", deepArray, false },
        { "deep object", deepObject, false },
        { "deep inside a sample", R"({"pad": {"note_names": ["C"], "x": )" + deepArray + "}}", false },
        { "huge", huge, false },
        { "too many keys in one object", manyKeys, false },
        { "empty key", R"({"": {"note_names": ["C"]}})", false },
        { "wrong types", R"({"pad": {"note_names": [1, 2.5, null, {}, [], true]}})", true },
        { "notes not a list", R"({"pad": {"note_names": {"0": "C"}}})", true },
    };

    TempDir dir;
    writeAudioFile (dir["Folder/pad.wav"], 10);
    // Every case rewrites the same folder's metadata and builds a new library, so nothing loaded
    // by an earlier case can hide a failure.
    for (auto& [label, json, isObject] : cases)
    {
        writeSamplesData (dir["Folder"], json);
        NonAudioLock nonAudioLock;
        SampleLibrary library { nonAudioLock };
        EXPECT_FALSE (library.loadFolder (dir["Folder"], "F")) << label;
        EXPECT_EQ (library.getFolderSize ("F"), 0) << label;
        // Checks the metadata reader by itself, apart from loadFolder, so a case can't pass only
        // because the folder load failed for some other reason.
        EXPECT_EQ (SampleFolderFormat::readSamplesData (dir["Folder/samples_data.json"]).isObject(), isObject) << label;

        // loadSample still loads the file, without pitch classes.
        EXPECT_TRUE (library.loadSample (dir["Folder/pad.wav"], {}, "F")) << label;
        // The entry is looked up by the file's name without its extension.
        EXPECT_TRUE (library.findSample ("pad")->pitchClasses.isEmpty()) << label;
    }
}

TEST (SampleLibraryBadInput, BrokenAudioFilesAreSkippedAndTheRestLoads)
{
    TempDir dir;
    auto folder = dir["Folder"];

    writeAudioFile (folder.getChildFile ("good.wav"), 1000);
    writeAudioFile (folder.getChildFile ("good2.flac"), 1000);

    // Cut-off copies of good files.
    writeAudioFile (dir["whole.wav"], 44100);
    juce::MemoryBlock wav;
    dir["whole.wav"].loadFileAsData (wav);
    // Keeps the first third of a 44100-frame WAV, so the header claims more data than the file
    // holds.
    folder.getChildFile ("cut.wav").replaceWithData (wav.getData(), wav.getSize() / 3);

    // The ogg and aiff copies are cut in half, under names that keep the two formats apart.
    for (auto ext : { "ogg", "aiff" })
    {
        auto whole = dir[juce::String ("whole.") + ext];
        writeAudioFile (whole, 44100);
        juce::MemoryBlock data;
        whole.loadFileAsData (data);
        folder.getChildFile (juce::String ("cut") + ext + "." + ext)
            .replaceWithData (data.getData(), data.getSize() / 2);
    }

    writeAudioFile (dir["whole.flac"], 44100);
    juce::MemoryBlock flac;
    dir["whole.flac"].loadFileAsData (flac);
    // Only the first 30 bytes of the FLAC are kept.
    folder.getChildFile ("cutflac.flac").replaceWithData (flac.getData(), 30);

    folder.getChildFile ("empty.wav").create();
    writeText (folder.getChildFile ("text.ogg"), "this is not an ogg stream at all");
    writeText (folder.getChildFile ("text.mp3"), juce::String::repeatedString ("not audio ", 500));

    // Headers claiming absurd sizes.
    auto craftWav = [&] (const char* name, uint16_t channels, uint32_t dataBytes) {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt (36 + 64);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short) channels);
        out.writeInt (44100);
        // Byte rate and block align follow from the channel count: at 200 channels they are
        // 17640000 and 400.
        out.writeInt (44100 * 2 * channels);
        out.writeShort ((short) (2 * channels));
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt ((int) dataBytes);
        for (int i = 0; i < 64; ++i)
            out.writeByte (0);
        folder.getChildFile (name).replaceWithData (out.getData(), out.getDataSize());
    };
    // The claim of 0xfffffff0 bytes is cast to int, so the header holds its bit pattern: far more
    // data than the 64 bytes that follow.
    craftWav ("longclaim.wav", 2, 0xfffffff0u);
    craftWav ("manychannels.wav", 200, 64);

    // Float files whose values no audio holds: a voice would turn them into NaN or infinity.
    writeAudioFile (folder.getChildFile ("nan.wav"), 100, 2, 44100.0,
                    [] (int, int i) { return i == 50 ? std::numeric_limits<float>::quiet_NaN() : 0.1f; });
    writeAudioFile (folder.getChildFile ("huge.wav"), 100, 1, 44100.0,
                    [] (int, int i) { return i == 3 ? 3.0e38f : 0.1f; });

    // Every broken file is also listed in the metadata, so loadFolder has to try each one and skip
    // it rather than just never reach it.
    const char* broken[] = { "cut",  "cutogg",    "cutaiff",      "cutflac", "empty",
                             "text", "longclaim", "manychannels", "nan",     "huge" };
    juce::String json = "{ \"good\": {\"note_names\": [\"C\"]}, \"good2\": {\"note_names\": [\"C\"]}";
    for (auto name : broken)
        json << ", \"" << name << "\": {\"note_names\": [\"C\"]}";
    writeSamplesData (folder, json + "}");

    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    EXPECT_TRUE (library.loadFolder (folder, "F"));
    // Only the two good files come out of the ten broken ones and the two good ones tried.
    EXPECT_EQ (toVector (library.getFolderSamples ("F")), (std::vector<juce::String> { "good", "good2" }));

    for (auto name : { "cut.wav", "cutogg.ogg", "cutaiff.aiff", "empty.wav", "text.ogg", "text.mp3", "longclaim.wav",
                       "manychannels.wav", "nan.wav", "huge.wav" })
        EXPECT_FALSE (library.loadSample (folder.getChildFile (name), {}, "G")) << name;
    // A path with no file behind it is refused too, and folder G stays empty.
    EXPECT_FALSE (library.loadSample (folder.getChildFile ("nothing-here.wav"), {}, "G"));
    EXPECT_EQ (library.getFolderSize ("G"), 0);
}

TEST (SampleLibraryBadInput, KeysCannotReachOutsideTheFolder)
{
    TempDir dir;
    // Metadata keys for this folder resolve inside Pack/Folder/samples, so two levels of .. lead
    // to Pack, where outside.wav really exists.
    auto folder = dir["Pack/Folder"];
    writeAudioFile (dir["Pack/outside.wav"], 10);
    writeAudioFile (dir["Pack/Folder/samples/sub/inner.wav"], 10);
    // A real file named ..wav sits where the key .. would point once .wav is added, so refusing
    // that key can't be put down to a missing file.
    writeAudioFile (dir["Pack/Folder/samples/..wav"], 10);
    writeAudioFile (dir["Pack/Folder/samples/in.wav"], 10);
    const auto absolute = dir["Pack/outside"].getFullPathName();

    juce::var data (new juce::DynamicObject());
    auto notes = juce::JSON::parse (R"({"note_names": ["C"]})");
    // Every key but in would name a real file if it were joined to the folder path as written:
    // parent steps with either separator, a subfolder, .. and an absolute path.
    for (auto key :
         { juce::String ("../../outside"), juce::String ("../../outside.wav"), juce::String ("..\\..\\outside"),
           juce::String ("sub/inner"), juce::String (".."), absolute, juce::String ("in") })
        data.getDynamicObject()->setProperty (key, notes);
    writeSamplesData (folder, juce::JSON::toString (data));

    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    EXPECT_TRUE (library.loadFolder (folder, "F"));
    // Only the plain name is loaded, and neither outside nor inner shows up under its base name
    // either.
    EXPECT_EQ (toVector (library.getFolderSamples ("F")), (std::vector<juce::String> { "in" }));
    EXPECT_EQ (library.findSample ("outside"), nullptr);
    EXPECT_EQ (library.findSample ("inner"), nullptr);
}

//==============================================================================
// A named pipe or a link to a device where a sample or the metadata should be. Opening a FIFO
// for reading blocks until a writer comes, and /dev/zero has a size of 0 but never ends: both
// are refused without being read, within a second, while the folder's other samples load.

TEST (SampleLibraryBadInput, FifoAndDeviceLinkAreRefusedWithinASecondWhileTheFolderLoads)
{
    using fixtures::loadTimeLimitSeconds;
    using fixtures::secondsToRun;
    using fixtures::SpecialFile;

    // Each kind gets its own TempDir and library, so the FIFO case leaves nothing behind for the
    // device link.
    for (auto kind : { SpecialFile::fifo, SpecialFile::deviceLink })
    {
        const juce::String label = fixtures::describe (kind);
        TempDir dir;
        NonAudioLock nonAudioLock;
        SampleLibrary library { nonAudioLock };
        bool loaded = false;

        // Under a sample's name, in a folder (loadFolder) and dropped on a pad (loadSample).
        auto folder = dir["Folder"];
        writeAudioFile (folder.getChildFile ("good.wav"), 100);
        writeAudioFile (folder.getChildFile ("more.flac"), 100);
        // The special file takes the place of x.wav, which the metadata lists between two real
        // samples.
        ASSERT_TRUE (fixtures::makeSpecialFile (folder.getChildFile ("x.wav"), kind)) << label;
        writeSamplesData (folder, R"({ "good": {"note_names": ["C"]}, "x": {"note_names": ["D"]},
                                       "more": {"note_names": ["E"]} })");

        // Times the folder load against the limit, since a blocking open on the FIFO would stall
        // it.
        EXPECT_LT (secondsToRun (label, [&] { loaded = library.loadFolder (folder, "F"); }), loadTimeLimitSeconds)
            << label;
        EXPECT_TRUE (loaded) << label;
        // The folder still loads, and only the special file is left out.
        EXPECT_EQ (toVector (library.getFolderSamples ("F")), (std::vector<juce::String> { "good", "more" })) << label;

        EXPECT_LT (
            secondsToRun (label, [&] { loaded = library.loadSample (folder.getChildFile ("x.wav"), {}, "UserPad0"); }),
            loadTimeLimitSeconds)
            << label;
        // Dropped on a pad, the same special file is refused, and no entry named x is left behind.
        EXPECT_FALSE (loaded) << label;
        EXPECT_EQ (library.findSample ("x"), nullptr) << label;

        // As the metadata file: the popups' read and loadFolder find nothing, and a file dropped
        // from that folder loads without pitch classes.
        auto other = dir["Other"];
        writeAudioFile (other.getChildFile ("pad.wav"), 100);
        // In Other the metadata file itself is the special file, next to a normal pad.wav.
        ASSERT_TRUE (fixtures::makeSpecialFile (other.getChildFile (SampleFolderFormat::metadataFileName), kind))
            << label;

        // Starts as 1, so a void result proves the reader returned nothing rather than the
        // variable being left unset.
        juce::var data (1);
        EXPECT_LT (secondsToRun (label,
                                 [&] {
                                     data = SampleFolderFormat::readSamplesData (
                                         other.getChildFile (SampleFolderFormat::metadataFileName));
                                 }),
                   loadTimeLimitSeconds)
            << label;
        EXPECT_TRUE (data.isVoid()) << label;

        EXPECT_LT (secondsToRun (label, [&] { loaded = library.loadFolder (other, "O"); }), loadTimeLimitSeconds)
            << label;
        // With its metadata unreadable, the folder is refused even though pad.wav is there.
        EXPECT_FALSE (loaded) << label;

        EXPECT_LT (
            secondsToRun (label, [&] { loaded = library.loadSample (other.getChildFile ("pad.wav"), {}, "UserPad1"); }),
            loadTimeLimitSeconds)
            << label;
        // pad.wav itself is ordinary, so it loads. The name UserPad1 keeps it apart from the
        // earlier UserPad0 attempt.
        ASSERT_TRUE (loaded) << label;
        EXPECT_TRUE (library.findSample ("pad")->pitchClasses.isEmpty()) << label;
    }
}

TEST (SampleLibraryBadInput, LinksToRegularFilesAreReadAsThoseFiles)
{
    TempDir dir;
    writeAudioFile (dir["store/kick.wav"], 100);
    fixtures::writeNoteNamesData (dir["store"], { { "kick", { "C", "E" } } });

    auto folder = dir["Folder"];
    folder.createDirectory();
    // Both the sample and the metadata in Folder are links into store, so the folder holds no
    // regular files at all.
    ASSERT_TRUE (dir["store/kick.wav"].createSymbolicLink (folder.getChildFile ("kick.wav"), false));
    ASSERT_TRUE (dir["store/samples_data.json"].createSymbolicLink (
        folder.getChildFile (SampleFolderFormat::metadataFileName), false));

    EXPECT_TRUE (
        SampleFolderFormat::readSamplesData (folder.getChildFile (SampleFolderFormat::metadataFileName)).isObject());
    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    EXPECT_TRUE (library.loadFolder (folder, "F"));
    ASSERT_NE (library.findSample ("kick"), nullptr);
    // Note names C and E give pitch classes 0 and 4, read through the linked metadata.
    EXPECT_EQ (toVector (library.findSample ("kick")->pitchClasses), (std::vector<int> { 0, 4 }));
}

//==============================================================================
// Ordinary integer files decode to exactly the values their samples stand for, the values the
// framework's own readers give: value / 2^(bits - 1), bit for bit, on every channel.

TEST (SampleLibraryLoadSample, OrdinaryIntegerFilesDecodeBitForBit)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (auto extension : { ".wav", ".aiff", ".flac" })
    {
        for (int bits : { 16, 24 })
        {
            const auto label = juce::String (extension) + ", " + juce::String (bits) + " bits";
            // The largest positive sample: 32767 at 16 bits, 8388607 at 24.
            const int top = (1 << (bits - 1)) - 1;
            // Edge values, including the most negative one, -top - 1, plus a few values from the
            // middle of the range.
            std::vector<int> values { 0, 1, -1, top, -top - 1, top / 3, -(top / 7), 12345 % top, -(54321 % top) };
            for (int i = 0; i < 3000; ++i)
                values.push_back ((int) ((juce::int64) i * 2654435761u % (juce::uint32) (2 * top + 1)) - top);
            const int frames = (int) values.size();

            TempDir dir;
            const auto file = dir[juce::String ("exact") + extension];
            {
                auto* format = formats.findFormatForFileExtension (extension);
                ASSERT_NE (format, nullptr) << label;
                auto stream = file.createOutputStream();
                std::unique_ptr<juce::AudioFormatWriter> writer (
                    format->createWriterFor (stream.get(), 48000.0, 2, bits, {}, 0));
                ASSERT_NE (writer, nullptr) << label;
                // A writer created from the stream takes ownership of it, so the unique_ptr must
                // let go to avoid a double delete.
                stream.release();
                // The writers take integers left-justified in 32 bits; the right channel is inverted.
                std::vector<int> left, right;
                for (auto v : values)
                {
                    left.push_back ((int) ((juce::uint32) v << (32 - bits)));
                    // The right channel is -v, but -(-top - 1) doesn't fit in bits bits, so the
                    // most negative value maps to top. At 16 bits, -32768 becomes 32767.
                    right.push_back ((int) ((juce::uint32) (v == -top - 1 ? top : -v) << (32 - bits)));
                }
                // The null pointer ends the list of channel pointers that the writer reads.
                const int* channels[] = { left.data(), right.data(), nullptr };
                ASSERT_TRUE (writer->write (channels, frames)) << label;
            }

            NonAudioLock nonAudioLock;
            SampleLibrary library { nonAudioLock };
            ASSERT_TRUE (library.loadSample (file, {}, "exact")) << label;
            auto* entry = library.findSample ("exact");
            ASSERT_EQ (entry->getLength(), frames) << label;
            ASSERT_EQ (entry->numChannels, 2) << label;

            // Reads the same file with the framework's own reader, as a second reference beside
            // the values computed by hand.
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
            ASSERT_NE (reader, nullptr) << label;
            juce::AudioBuffer<float> framework (2, frames);
            ASSERT_TRUE (reader->read (&framework, 0, frames, 0, true, true)) << label;

            // 1 / 2^(bits - 1): at 16 bits, 32767 becomes 32767 / 32768.
            const auto scale = 1.0f / (float) (1 << (bits - 1));
            for (int i = 0; i < frames; ++i)
            {
                const float expectedLeft = (float) values[(size_t) i] * scale;
                const float expectedRight =
                    (float) (values[(size_t) i] == -top - 1 ? top : -values[(size_t) i]) * scale;
                // Compared exactly, not within a tolerance: each decoded float must be the written
                // integer times scale, bit for bit.
                ASSERT_EQ (entry->audio.getSample (0, i), expectedLeft) << label << " frame " << i;
                ASSERT_EQ (entry->audio.getSample (1, i), expectedRight) << label << " frame " << i;
                ASSERT_EQ (entry->audio.getSample (0, i), framework.getSample (0, i)) << label << " frame " << i;
                ASSERT_EQ (entry->audio.getSample (1, i), framework.getSample (1, i)) << label << " frame " << i;
            }
        }
    }
}

//==============================================================================
TEST (SampleLibraryListing, ExtensionsMatchWithoutRegardToCase)
{
    TempDir dir;
    const auto root = dir["Library"];

    // Without metadata: upper- and mixed-case names directly in the folder, or in "samples".
    const auto loose = root.getChildFile ("Loose");
    // Neither loose file has a lower-case extension, and README.TXT sits beside them as a file
    // that must not be taken.
    writeAudioFile (loose.getChildFile ("KICK.WAV"), 100);
    writeAudioFile (loose.getChildFile ("Snare.Wav"), 100);
    writeText (loose.getChildFile ("README.TXT"), "not audio");
    writeAudioFile (root.getChildFile ("Deep/samples/Lead.FLAC"), 100);
    writeText (root.getChildFile ("NotAudio/notes.TXT"), "not audio");

    // With metadata: keys name files whose extensions differ in case from the key's.
    const auto listed = root.getChildFile ("Listed");
    writeAudioFile (listed.getChildFile ("samples/Bell.WAV"), 100);
    writeAudioFile (listed.getChildFile ("samples/Pad.Wav"), 100);
    writeAudioFile (listed.getChildFile ("samples/Hit.FLAC"), 100);
    writeAudioFile (listed.getChildFile ("samples/Tom.AIF"), 100);
    // Bell names its extension in a different case from the file, Pad names none, and Hit and Tom
    // name ones that differ from their files'. Only Bell gives pitch_classes directly.
    writeSamplesData (listed, R"({
        "Bell.WAV": { "note_names": ["C"], "pitch_classes": [0] },
        "Pad": { "note_names": ["D"] },
        "Hit.flac": { "note_names": ["E"] },
        "Tom.wav": { "note_names": ["F"] }
    })");

    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    // Folders come back sorted. NotAudio is left out because its only file is a .TXT.
    EXPECT_EQ (library.listSampleFolders (root), juce::StringArray ({ "Deep", "Listed", "Loose" }));

    std::vector<juce::String> looseNames;
    for (auto& file : SampleFolderFormat::findAudioFiles (loose))
        looseNames.push_back (file.getFileName());
    EXPECT_EQ (looseNames, (std::vector<juce::String> { "KICK.WAV", "Snare.Wav" }));
    EXPECT_EQ (SampleFolderFormat::findAudioFiles (root.getChildFile ("Deep")).size(), 1);

    EXPECT_TRUE (library.loadFolder (loose, "Loose"));
    EXPECT_EQ (toVector (library.getFolderSamples ("Loose")), (std::vector<juce::String> { "KICK", "Snare" }));

    // Listed names are reported without their extensions.
    EXPECT_TRUE (library.loadFolder (listed, "Listed"));
    EXPECT_EQ (toVector (library.getFolderSamples ("Listed")),
               (std::vector<juce::String> { "Bell", "Hit", "Pad", "Tom" }));
    // Hit gets pitch class 4 from its note name E, because no pitch_classes are given for it.
    EXPECT_EQ (toVector (library.findSample ("Hit")->pitchClasses), (std::vector<int> { 4 }));
    // Tom.wav is tried before any other extension, and finds Tom.AIF only through them.
    EXPECT_EQ (toVector (library.findSample ("Tom")->pitchClasses), (std::vector<int> { 5 }));

    const auto samples = listed.getChildFile ("samples");
    EXPECT_EQ (SampleFolderFormat::findListedFile (samples, "Pad"), samples.getChildFile ("Pad.Wav"));
    EXPECT_EQ (SampleFolderFormat::findListedFile (samples, "Bell.wav"), samples.getChildFile ("Bell.WAV"));
    // The extension matches in any case, but the stem must match exactly, so bell doesn't find
    // Bell.WAV.
    EXPECT_EQ (SampleFolderFormat::findListedFile (samples, "bell"), juce::File()); // the name itself keeps its case

    // A file dropped alone finds its metadata under a key whose extension differs in case.
    NonAudioLock droppedLock;
    SampleLibrary dropped { droppedLock };
    // A separate library, so the lookup has to come from reading the folder's metadata, not from
    // the earlier loadFolder.
    ASSERT_TRUE (dropped.loadSample (samples.getChildFile ("Bell.WAV"), {}, "Pad0"));
    // Reaching pitch class 0 shows the key Bell.WAV was matched to the dropped file Bell.WAV.
    EXPECT_EQ (toVector (dropped.findSample ("Bell")->pitchClasses), (std::vector<int> { 0 }));
}

//==============================================================================
// One bound on decoded audio across every folder: sparse files claim hundreds of megabytes in a
// few kilobytes on disk. A load that would pass the bound keeps what it loaded, says why in the
// log and refuses the rest of its files; the bytes come back when the entries are freed.

namespace
{
/** A 16-bit mono WAV whose data chunk holds `frames` frames of silence that take no disk space. */
void writeSparseWav (const juce::File& file, juce::int64 frames)
{
    juce::MemoryOutputStream header;
    // Two bytes per frame of 16-bit mono: 8388608 frames claim 16777216 bytes.
    const auto dataBytes = frames * 2;
    header.write ("RIFF", 4);
    // The RIFF size counts everything after its first 8 bytes: the rest of the 44-byte header plus
    // the data.
    header.writeInt ((int) (36 + dataBytes));
    header.write ("WAVEfmt ", 8);
    header.writeInt (16);
    header.writeShort (1);
    header.writeShort (1);
    header.writeInt (44100);
    header.writeInt (88200);
    header.writeShort (2);
    header.writeShort (16);
    header.write ("data", 4);
    header.writeInt ((int) dataBytes);
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (header.getData(), header.getDataSize()));
    // Extends the file to its full claimed length, 44 header bytes plus the data, without writing
    // the data, so the rest reads as zeros.
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) (44 + dataBytes)), 0);
}

// Collects every message sent to juce::Logger while it exists. It installs itself as the current
// logger when built and removes itself when destroyed.
class CapturedLog : public juce::Logger
{
public:
    CapturedLog() { juce::Logger::setCurrentLogger (this); }
    ~CapturedLog() override { juce::Logger::setCurrentLogger (nullptr); }

    juce::StringArray lines;

private:
    void logMessage (const juce::String& message) override { lines.add (message); }
};
} // namespace

TEST (SampleLibraryBudget, ALoadThatWouldPassTheBoundKeepsWhatItLoadedAndRefusesTheRest)
{
    // 8388608 frames times 4 bytes per decoded float sample comes to 32 MB for each sparse file.
    constexpr juce::int64 sparseFrames = 8 * 1024 * 1024; // 32 MB of decoded floats each
    constexpr juce::int64 megabyte = 1024 * 1024;

    TempDir dir;
    const auto folder = dir["Stems"];
    writeAudioFile (folder.getChildFile ("a1.wav"), 1000, 1);
    writeSparseWav (folder.getChildFile ("a2.wav"), sparseFrames);
    writeSparseWav (folder.getChildFile ("a3.wav"), sparseFrames);
    writeSparseWav (folder.getChildFile ("a4.wav"), sparseFrames);
    writeAudioFile (folder.getChildFile ("a5.wav"), 1000, 1);
    writeAudioFile (dir["Other/b1.wav"], 1000, 1);

    // The budget is created outside the library's block so its count can still be checked after
    // the library is destroyed.
    DecodedAudioBudget budget (80 * megabyte);
    {
        NonAudioLock nonAudioLock;
        SampleLibrary library { nonAudioLock, budget };
        // Declared after the library, so it is destroyed first and stops capturing while the
        // library still exists.
        CapturedLog log;

        bool loaded = false;
        EXPECT_LT (fixtures::secondsToRun ("stems", [&] { loaded = library.loadFolder (folder, "Stems"); }),
                   5 * fixtures::loadTimeLimitSeconds);
        EXPECT_TRUE (loaded);
        // Tracing the bound: a1 is tiny, and a2 and a3 bring about 64 MB. a4 would add another 32
        // MB, passing 80, so it is refused, and a5 is refused with it as one of the rest.
        EXPECT_EQ (toVector (library.getFolderSamples ("Stems")), (std::vector<juce::String> { "a1", "a2", "a3" }));
        EXPECT_EQ (library.findSample ("a2")->getLength(), sparseFrames);
        EXPECT_GE (budget.getUsed(), 64 * megabyte);
        EXPECT_LE (budget.getUsed(), 80 * megabyte);

        // Two log lines are expected: one that names a4.wav and the 80 MB bound, and one that
        // counts the files refused after it.
        ASSERT_EQ (log.lines.size(), 2) << log.lines.joinIntoString ("\n").toStdString();
        EXPECT_TRUE (log.lines[0].contains ("a4.wav")) << log.lines[0];
        EXPECT_TRUE (log.lines[0].contains ("80 MB")) << log.lines[0];
        EXPECT_TRUE (log.lines[1].contains ("1 further files")) << log.lines[1];

        // A later load of another folder starts afresh, within what is left.
        EXPECT_TRUE (library.loadFolder (dir["Other"], "Other"));
        // b1 is small enough to fit in the roughly 16 MB left, so the earlier refusal doesn't
        // carry over to this load.
        EXPECT_NE (library.findSample ("b1"), nullptr);

        // A file larger than what is left is refused at once, without decoding it.
        EXPECT_LT (fixtures::secondsToRun (
                       "a4", [&] { EXPECT_FALSE (library.loadSample (folder.getChildFile ("a4.wav"), {}, "Pad0")); }),
                   fixtures::loadTimeLimitSeconds);

        library.clear();
        // Clearing the library frees every entry, which brings the budget back to zero.
        EXPECT_EQ (budget.getUsed(), 0);

        // With the bytes back, the whole folder fits... up to the bound again.
        EXPECT_TRUE (library.loadFolder (folder, "Stems"));
        // The folder load stops at the same point again: a1, a2 and a3.
        EXPECT_EQ (library.getFolderSize ("Stems"), 3);
    }
    // Destroying the library returns the bytes for its last load.
    EXPECT_EQ (budget.getUsed(), 0);
}
