/*
 * Tests SampleLibrary, which turns folders of audio files and an optional metadata file into named
 * sample entries with pitch classes. The same library has two views. The message thread calls the
 * library directly. The audio thread reads through SampleLibrary::AudioReader, which sees loads
 * only once they are published: after each load, or when the outermost LoadBatch closes. clear()
 * starts a new generation and moves the old entries to a retired list. collectGarbage frees that
 * list only after every registered consumer has acknowledged the new generation and no reader is
 * open. Each test builds its own TempDir and a SampleLibrary guarded by a NonAudioLock.
 */
#include "tests/support/AudioFixtures.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/ValueLists.h"

#include "engine/library/SampleLibrary.h"
#include "engine/library/SampleMetadata.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <set>
#include <thread>
#include <tuple>

using fixtures::TempDir;
using fixtures::toVector;
using fixtures::writeAudioFile;
using fixtures::writeSamplesData;
using fixtures::writeText;

namespace
{
// Collects the entry names of a folder as the audio reader stores them, in stored order. A null
// folder yields an empty vector, so a key the reader lacks compares equal to an empty expectation.
std::vector<juce::String> namesOf (const LibraryFolder* folder)
{
    std::vector<juce::String> names;
    if (folder != nullptr)
        for (auto* e : folder->entries)
            names.push_back (e->name);
    return names;
}
} // namespace

//==============================================================================
TEST (SampleLibraryNames, PitchClassFromNoteName)
{
    // The first character must be a letter A to G in either case, so "H", "" and names with a
    // leading digit or space give -1. Accidentals wrap modulo 12: "cb" is 0 - 1 = -1, which
    // becomes 11, and "B#" is 11 + 1 = 12, which becomes 0. A trailing character that is not an
    // accidental leaves the value unchanged, such as the "3" in "Fs3" or the "x" in "Dx".
    const std::pair<const char*, int> cases[] = {
        { "C", 0 }, { "Eb", 3 }, { "cb", 11 }, { "B#", 0 }, { "Fs3", 6 }, { "ff", 4 },  { "g#", 8 },
        { "A", 9 }, { "Dx", 2 }, { "H", -1 },  { "", -1 },  { "1C", -1 }, { " C", -1 },
    };
    // Streaming the text into the failure message identifies which case broke.
    for (auto& [text, expected] : cases)
        EXPECT_EQ (SampleMetadata::pitchClassFromNoteName (text), expected) << text;
}

TEST (SampleLibraryNames, NaturalOrder)
{
    struct Case
    {
        const char* a;
        const char* b;
        // aFirst is the expected naturalLess (a, b) and bFirst the expected naturalLess (b, a).
        // Both false means the pair is equivalent, as with "Kick" and "kick", which differ only in
        // case.
        bool aFirst, bFirst;
    };
    // Digit runs compare by value, so "x2" sorts before "x10". Letters compare without regard to
    // case, so "a" sorts before "B". When values are equal, fewer leading zeros come first, so
    // "a1" sorts before "a01". The "x4294967297" case would wrap to 1 if parsed into 32 bits and
    // then wrongly sort before "x2".
    const Case cases[] = {
        { "x2", "x10", true, false },
        { "a1", "a01", true, false },
        { "Kick", "kick", false, false },
        { "kick", "Kick2", true, false },
        { "abc", "abd", true, false },
        { "B", "a", false, true },
        { "take9", "take10b", true, false },
        // digit runs longer than a 32-bit number still compare by value
        { "x99999999999", "x100000000000", true, false },
        { "x4294967297", "x2", false, true },
        // a name whose pieces run out first comes first, whatever its length
        { "snare01", "snare1a", true, false },
        { "snare1a", "snare1b", true, false },
        { "a001", "a1b", true, false },
    };
    for (auto& c : cases)
    {
        EXPECT_EQ (SampleLibrary::naturalLess (c.a, c.b), c.aFirst) << c.a << " < " << c.b;
        EXPECT_EQ (SampleLibrary::naturalLess (c.b, c.a), c.bFirst) << c.b << " < " << c.a;
    }
}

TEST (SampleLibraryNames, NaturalOrderIsAStrictWeakOrder)
{
    // Triples of names close to each other (case, leading zeros, one piece more or less), where
    // a relation that decides by length too early stops being transitive.
    juce::Random random (27);
    // '0' appears twice, so leading zeros turn up often. '-' gives a piece that is neither a
    // letter nor a digit.
    const juce::String symbols ("aAbB0019-");
    // Builds a name of 0 to 5 characters, so empty names are part of the mix.
    const auto randomName = [&] {
        juce::String name;
        for (int n = random.nextInt (6); --n >= 0;)
            name += symbols[random.nextInt (symbols.length())];
        return name;
    };
    // Applies one or two random edits that keep the name close to its source. The edits insert a
    // leading zero, append a symbol, drop the last character, replace a symbol, or upper-case the
    // whole name. These are the neighbours that stress tie-breaking.
    const auto nearby = [&] (juce::String name) {
        for (int n = 1 + random.nextInt (2); --n >= 0;)
        {
            const int at = random.nextInt (name.length() + 1);
            const auto symbol = juce::String::charToString (symbols[random.nextInt (symbols.length())]);
            switch (random.nextInt (5))
            {
                case 0:
                    name = name.substring (0, at) + "0" + name.substring (at);
                    break;
                case 1:
                    name += symbol;
                    break;
                case 2:
                    name = name.dropLastCharacters (1);
                    break;
                case 3:
                    // When at equals the length, substring (at + 1) is empty, so this appends a
                    // symbol instead of replacing one.
                    name = name.substring (0, at) + symbol + name.substring (at + 1);
                    break;
                default:
                    name = name.toUpperCase();
                    break;
            }
        }
        return name;
    };
    // naturalLess is static, so it can be held as a plain function.
    const auto less = SampleLibrary::naturalLess;
    const auto equivalent = [&] (const juce::String& x, const juce::String& y) {
        return ! less (x, y) && ! less (y, x);
    };

    // The fixed seed of 27 makes the 100000 triples the same on every run, so a failure can be
    // reproduced.
    for (int i = 0; i < 100000; ++i)
    {
        const auto a = randomName();
        const auto b = nearby (a);
        // c is derived from either a or b, so all three names stay within a few edits of each
        // other.
        const auto c = nearby (random.nextBool() ? a : b);

        // Irreflexivity: no name may sort before itself.
        ASSERT_FALSE (less (a, a)) << a;
        // All six orderings of the triple are checked, so transitivity of both less and
        // equivalence is tested in every direction.
        for (const auto& [x, y, z] :
             { std::tuple { a, b, c }, { a, c, b }, { b, a, c }, { b, c, a }, { c, a, b }, { c, b, a } })
        {
            if (less (x, y) && less (y, z))
            {
                ASSERT_TRUE (less (x, z)) << x << " < " << y << " < " << z;
            }
            // Equivalence must also be transitive. If "Kick" ~ "kick" and "kick" ~ "KICK", then
            // "Kick" ~ "KICK" must hold, or sorting with this relation is undefined.
            if (equivalent (x, y) && equivalent (y, z))
            {
                ASSERT_TRUE (equivalent (x, z)) << x << " ~ " << y << " ~ " << z;
            }
        }
    }
}

//==============================================================================
TEST (SampleLibraryLoadFolder, ResolvesKeysToFilesAndExtensions)
{
    TempDir dir;
    auto folder = dir["Drums"];
    // Keys may carry the file's extension ("kick.wav", "Pad.WAV") or leave it out ("snare"). The
    // entry name is always the file name without extension. The invalid "X" in snare's notes is
    // dropped, and the valid notes are kept.
    writeSamplesData (folder, R"({
        "_library_type": "oneshot",
        "kick.wav": { "note_names": ["C"] },
        "snare": { "note_names": ["C", "X", "E"] },
        "Pad.WAV": { "note_names": ["D"] },
        "hat": { "note_names": ["E"] },
        "tom": { "note_names": ["F"] }
    })");
    writeAudioFile (folder.getChildFile ("samples/kick.wav"), 100);
    // The key "snare" has no extension, so the .ogg file is found by trying the audio extensions.
    writeAudioFile (folder.getChildFile ("samples/snare.ogg"), 2000);
    writeAudioFile (folder.getChildFile ("samples/Pad.WAV"), 100); // a key's extension matches in any case
    // With metadata present, samples are looked up in the "samples" sub-folder, so this file
    // beside it is never loaded.
    writeAudioFile (folder.getChildFile ("hat.wav"), 100);         // not in the "samples" sub-folder
    writeAudioFile (folder.getChildFile ("samples/tom.aif"), 100); // every extension the lists count

    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    EXPECT_TRUE (library.loadFolder (folder, "Drums"));

    // Natural order ignores case, so "Pad" falls between "kick" and "snare".
    EXPECT_EQ (toVector (library.getFolderSamples ("Drums")),
               (std::vector<juce::String> { "kick", "Pad", "snare", "tom" }));
    auto* snare = library.findSample ("snare");
    ASSERT_NE (snare, nullptr);
    EXPECT_EQ (snare->folder, "Drums");
    // C and E give {0, 4}. "X" yields -1 and is left out.
    EXPECT_EQ (toVector (snare->pitchClasses), (std::vector<int> { 0, 4 }));
    EXPECT_GT (snare->getLength(), 0);
    ASSERT_NE (library.findSample ("Pad"), nullptr);
    EXPECT_EQ (toVector (library.findSample ("Pad")->pitchClasses), (std::vector<int> { 2 }));
    // Entries are found by the name without extension, so the key as written in the metadata finds
    // nothing.
    EXPECT_EQ (library.findSample ("Pad.WAV"), nullptr);
    EXPECT_EQ (library.findSample ("hat"), nullptr);
}

TEST (SampleLibraryLoadFolder, SkipsKeysWithoutUsableNotes)
{
    TempDir dir;
    auto folder = dir["Keys"];
    // For loadFolder, only a key whose value is an object holding a note_names array with at least
    // one valid name is loaded. "numbers" has pitch_classes but no note_names, so it is skipped
    // here. "text", "plain" and "list" hold the right note in the wrong shape.
    writeSamplesData (folder, R"({
        "bad": { "note_names": ["H", "", "X"] },
        "numbers": { "pitch_classes": [0, 4, 7] },
        "text": { "note_names": "C" },
        "plain": "C",
        "list": ["C"],
        "good": { "note_names": ["G"] }
    })");
    // Every key gets an audio file, so only the metadata decides which samples load.
    for (auto name : { "bad", "numbers", "text", "plain", "list", "good" })
        writeAudioFile (folder.getChildFile (juce::String (name) + ".wav"), 50);

    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    EXPECT_TRUE (library.loadFolder (folder, "Keys"));
    EXPECT_EQ (toVector (library.getFolderSamples ("Keys")), (std::vector<juce::String> { "good" }));
    // The single note G gives pitch class 7.
    EXPECT_EQ (toVector (library.findSample ("good")->pitchClasses), (std::vector<int> { 7 }));
}

TEST (SampleLibraryLoadFolder, FirstFolderKeepsASharedNameAndReloadingChangesNothing)
{
    TempDir dir;
    for (auto name : { "A", "B" })
    {
        // A and B both list kick, x10 and x2, and each gets a matching file.
        writeSamplesData (dir[name], R"({ "kick": { "note_names": ["C"] }, "x10": { "note_names": ["C"] },
                                          "x2": { "note_names": ["C"] } })");
        for (auto file : { "kick", "x10", "x2" })
            writeAudioFile (dir[name].getChildFile (juce::String (file) + ".wav"), 10);
    }
    // B's metadata is rewritten to list only kick, which A loads first. B therefore contributes
    // nothing, and its x10 and x2 files are ignored.
    writeSamplesData (dir["B"], R"({ "kick": { "note_names": ["C"] } })");

    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    ASSERT_TRUE (library.loadFolder (dir["A"], "A"));
    auto* kick = library.findSample ("kick");
    // Natural order puts x2 before x10.
    EXPECT_EQ (toVector (library.getFolderSamples ("A")), (std::vector<juce::String> { "kick", "x2", "x10" }));

    EXPECT_TRUE (library.loadFolder (dir["B"], "B"));
    // loadFolder still returns true for B. However, B loads no sample of its own and does not
    // become a folder key.
    EXPECT_EQ (library.getFolderSize ("B"), 0);
    // The shared name keeps A's entry object. B's file never replaces it.
    EXPECT_EQ (library.findSample ("kick"), kick);
    EXPECT_EQ (kick->folder, "A");
    EXPECT_EQ (toVector (library.getFolderKeys()), (std::vector<juce::String> { "A" }));

    // Reloading A adds no duplicates, keeps its size at 3 and keeps the same entry pointer for
    // kick.
    EXPECT_TRUE (library.loadFolder (dir["A"], "A"));
    EXPECT_EQ (library.getFolderSize ("A"), 3);
    EXPECT_EQ (library.findSample ("kick"), kick);
}

TEST (SampleLibraryLoadFolder, WithoutMetadataLoadsItsAudioFilesWithoutPitchClasses)
{
    struct Case
    {
        const char* what;
        std::vector<const char*> files; // relative to the folder; written as audio by extension
        bool loaded;
        std::vector<juce::String> names;
    };
    // Extensions are matched in the folder itself, and natural order sorts the names (x1, x2, x3,
    // x4, x10). Loose files directly in the folder take precedence over a samples sub-folder.
    const Case cases[] = {
        { "every counted extension directly in the folder, in natural order",
          { "x10.wav", "x2.aif", "x3.aiff", "x1.flac", "x4.ogg" },
          true,
          { "x1", "x2", "x3", "x4", "x10" } },
        { "only a samples sub-folder", { "samples/b.wav", "samples/a.flac" }, true, { "a", "b" } },
        { "files directly in the folder win over the samples sub-folder",
          { "one.wav", "samples/deep.wav" },
          true,
          { "one" } },
        { "no audio file", {}, false, {} },
    };

    for (auto& c : cases)
    {
        TempDir dir;
        auto folder = dir["Loose"];
        // The directory must exist for the "no audio file" case, so that it fails for lacking
        // audio and not for being missing.
        folder.createDirectory();
        // A non-audio file sits in every case and must never become an entry.
        writeText (folder.getChildFile ("readme.txt"), "not audio");
        for (auto* file : c.files)
            ASSERT_TRUE (writeAudioFile (folder.getChildFile (file), 10)) << file;

        NonAudioLock nonAudioLock;
        SampleLibrary library { nonAudioLock };
        EXPECT_EQ (library.loadFolder (folder, "Loose"), c.loaded) << c.what;
        EXPECT_EQ (toVector (library.getFolderSamples ("Loose")), c.names) << c.what;
        // Outside a batch, each loadFolder is published at once, so the reader already sees the
        // same names in the same order.
        EXPECT_EQ (namesOf (SampleLibrary::AudioReader (library).findFolder ("Loose")), c.names) << c.what;
        for (auto& name : c.names)
            EXPECT_TRUE (library.findSample (name)->pitchClasses.isEmpty()) << c.what << ": " << name;
    }

    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    TempDir dir;
    // A missing folder returns false and leaves no folder key behind.
    EXPECT_FALSE (library.loadFolder (dir["missing"], "missing"));
    EXPECT_TRUE (library.getFolderKeys().isEmpty());
}

TEST (SampleLibraryLoadFolder, AMetadataFileTheReaderRefusesLoadsNothing)
{
    // The folder lists show such a folder as unreadable: its audio files must not load either.
    TempDir dir;
    // The JSON text stops before its closing braces, so it does not parse.
    writeSamplesData (dir["Broken"], R"({ "a": { "note_names": ["C"] )");
    writeAudioFile (dir["Broken/a.wav"], 10);

    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    // The folder fails as a whole even though a.wav exists beside the metadata.
    EXPECT_FALSE (library.loadFolder (dir["Broken"], "Broken"));
    EXPECT_EQ (library.findSample ("a"), nullptr);
}

TEST (SampleLibraryLoadBatch, PublishesOnceAtTheCloseOfTheOutermostBatch)
{
    TempDir dir;
    // The metadata sits in Pack while the audio sits in Pack/samples. loadSample finds the
    // metadata above the samples folder. Key "a" uses pitch_classes and key "b" uses note_names,
    // where E is 4.
    writeSamplesData (dir["Pack"], R"({ "a": { "pitch_classes": [2] }, "b": { "note_names": ["E"] } })");
    writeAudioFile (dir["Pack/samples/a.wav"], 10);
    writeAudioFile (dir["Pack/samples/b.wav"], 10);
    writeAudioFile (dir["Loose/c.wav"], 10);

    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    {
        SampleLibrary::LoadBatch outer (library);
        {
            SampleLibrary::LoadBatch inner (library);
            // Passing empty pitch classes lets the metadata supply them. The folder key "k" is
            // independent of the directory name.
            EXPECT_TRUE (library.loadSample (dir["Pack/samples/a.wav"], {}, "k"));
            EXPECT_TRUE (library.loadSample (dir["Pack/samples/b.wav"], {}, "k"));
        }
        // loadFolder inside the batch is held back from the audio thread just like loadSample.
        EXPECT_TRUE (library.loadFolder (dir["Loose"], "Loose"));

        // The message thread sees every load at once, the audio thread nothing yet.
        EXPECT_EQ (toVector (library.getFolderSamples ("k")), (std::vector<juce::String> { "a", "b" }));
        EXPECT_EQ (toVector (library.findSample ("a")->pitchClasses), (std::vector<int> { 2 }));
        EXPECT_EQ (toVector (library.findSample ("b")->pitchClasses), (std::vector<int> { 4 }));
        SampleLibrary::AudioReader reader (library);
        // The inner batch has closed, but only the outermost close publishes, so the reader still
        // sees nothing.
        EXPECT_EQ (reader.findSample ("a"), nullptr);
        EXPECT_EQ (reader.findFolder ("Loose"), nullptr);
    }

    // The outer batch has closed, so every load made in either batch is published in one step.
    SampleLibrary::AudioReader reader (library);
    EXPECT_EQ (namesOf (reader.findFolder ("k")), (std::vector<juce::String> { "a", "b" }));
    EXPECT_EQ (namesOf (reader.findFolder ("Loose")), (std::vector<juce::String> { "c" }));
    // Both views hand out the same entry object, not copies.
    EXPECT_EQ (reader.findSample ("c"), library.findSample ("c"));
}

// The audio thread finds samples by the hash of their name; names of the same hash must still
// find their own entry, and a missing name of that hash none.
TEST (SampleLibraryLoadBatch, ReaderFindsEachOfNamesThatShareAHash)
{
    const auto ba = juce::String ("Ba");
    const auto aAe = juce::String (juce::CharPointer_UTF8 ("A\xc3\x86")); // 65 x 101 + 198
    const auto atI = juce::String (juce::CharPointer_UTF8 ("@\xc4\xab")); // 64 x 101 + 299
    // These assertions guard the premise. If the hash function changes, the test fails here
    // instead of silently testing names that no longer collide.
    ASSERT_EQ (ba.hashCode64(), aAe.hashCode64());
    ASSERT_EQ (ba.hashCode64(), atI.hashCode64());

    TempDir dir;
    // Only two of the three colliding names get files. A lookup of the third must compare names,
    // not stop at the matching hash.
    for (const auto& name : { ba, aAe, juce::String ("c") })
        writeAudioFile (dir["Pack/" + name + ".wav"], 10);

    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    ASSERT_TRUE (library.loadFolder (dir["Pack"], "Pack"));
    SampleLibrary::AudioReader reader (library);
    for (const auto& name : { ba, aAe, juce::String ("c") })
    {
        ASSERT_NE (reader.findSample (name), nullptr) << name;
        EXPECT_EQ (reader.findSample (name)->name, name);
    }
    EXPECT_EQ (reader.findSample (atI), nullptr);
    // Reader lookup is case-sensitive, unlike natural order, so "ba" does not find "Ba".
    EXPECT_EQ (reader.findSample ("ba"), nullptr);
    EXPECT_EQ (reader.findSample (""), nullptr);
}

TEST (SampleLibraryLoadBatch, MetadataIsReadAfreshByEachBatch)
{
    TempDir dir;
    writeSamplesData (dir["Pack"], R"({ "a": { "pitch_classes": [2] } })");
    writeAudioFile (dir["Pack/samples/a.wav"], 10);
    writeAudioFile (dir["Pack/samples/b.wav"], 10);

    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    // Each loadSample outside a batch is its own batch and reads the metadata when it runs.
    ASSERT_TRUE (library.loadSample (dir["Pack/samples/a.wav"], {}, "k"));
    // b was not in the metadata when a was loaded. Rewriting the file between loads must still
    // give b the value 5.
    writeSamplesData (dir["Pack"], R"({ "a": { "pitch_classes": [2] }, "b": { "pitch_classes": [5] } })");
    ASSERT_TRUE (library.loadSample (dir["Pack/samples/b.wav"], {}, "k"));
    EXPECT_EQ (toVector (library.findSample ("b")->pitchClasses), (std::vector<int> { 5 }));
}

//==============================================================================
TEST (SampleLibraryLoadSample, DecodesEveryFormat)
{
    TempDir dir;
    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    for (auto name : { "w.wav", "a.aiff", "f.flac", "o.ogg" })
    {
        auto file = dir[name];
        // The file has 4410 frames in 2 channels at 48000 Hz.
        ASSERT_TRUE (writeAudioFile (file, 4410, 2, 48000.0)) << name;
        // Explicit pitch classes are kept when no metadata exists.
        ASSERT_TRUE (library.loadSample (file, { 2 }, "formats")) << name;
        auto* entry = library.findSample (file.getFileNameWithoutExtension());
        ASSERT_NE (entry, nullptr) << name;
        EXPECT_EQ (entry->sourceRate, 48000.0) << name;
        EXPECT_EQ (entry->numChannels, 2) << name;
        EXPECT_EQ (entry->audio.getNumChannels(), 2) << name;
        EXPECT_EQ (entry->getLength(), 4410) << name;
        // The signal that writeAudioFile writes by default peaks at about 0.25. The 0.02 tolerance
        // leaves room for lossy decoding of the ogg file.
        EXPECT_NEAR (*std::max_element (entry->peaks.begin(), entry->peaks.end()), 0.25f, 0.02f) << name;
        EXPECT_EQ (toVector (entry->pitchClasses), (std::vector<int> { 2 })) << name;
    }
    // The four files have distinct names, so each adds one entry under "formats".
    EXPECT_EQ (library.getFolderSize ("formats"), 4);
}

TEST (SampleLibraryLoadSample, DecodesMp3)
{
    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    // The mp3 comes from the fixtures directory given by the DRISK_TEST_FIXTURES_DIR macro, not
    // from a file written by the test.
    auto file = juce::File (DRISK_TEST_FIXTURES_DIR).getChildFile ("tone.mp3");
    ASSERT_TRUE (library.loadSample (file, {}, "mp3"));
    auto* entry = library.findSample ("tone");
    ASSERT_NE (entry, nullptr);
    // 0.2 s of 440 Hz at about half scale, which the encoder resampled to 22050 Hz (MPEG-2):
    // the decoded length must not be JUCE's estimate of twice that.
    EXPECT_EQ (entry->sourceRate, 22050.0);
    EXPECT_GT (entry->getLength(), 4410);
    // 0.2 s at 22050 Hz is 4410 frames. The bound allows six frames of 576 samples beyond that.
    EXPECT_LE (entry->getLength(), 4410 + 6 * 576); // encoder delay and padding, not 11520
    EXPECT_GT (*std::max_element (entry->peaks.begin(), entry->peaks.end()), 0.3f);
    // No pitch classes were passed and no metadata sits beside the fixture, so none are set.
    EXPECT_TRUE (entry->pitchClasses.isEmpty());
}

TEST (SampleLibraryLoadSample, ReadsMetadataBesideOrAboveTheFile)
{
    TempDir dir;
    writeSamplesData (dir["Pack"], R"({
        "pad": { "pitch_classes": [0, 4, 7, 12, -1], "note_names": ["D"] },
        "lead.wav": { "pitch_classes": "none", "note_names": ["D", "Q", "F#"] },
        "bass": { "pitch_classes": ["4", 4.5, -0.5, 1e300, -1e300] },
        "Deep": "not an object",
        "deep.wav": { "note_names": ["A"] }
    })");
    // The "Deep" file keeps its capital D, while the metadata entry under that exact name is a
    // string. Only the lower-cased key "deep.wav" can supply notes.
    for (auto name : { "pad", "lead", "bass", "Deep" })
        writeAudioFile (dir["Pack/samples"].getChildFile (juce::String (name) + ".wav"), 10);

    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    struct Case
    {
        const char* name;
        std::vector<int> expected;
    };
    const Case cases[] = {
        { "pad", { 0, 4, 7 } },  // out-of-range pitch classes dropped; pitch_classes before note_names
        { "lead", { 2, 6 } },    // name + ".wav" key; note_names when pitch_classes is not an array
        { "bass", { 4, 4, 0 } }, // elements converted as juce::var converts them; huge doubles dropped
        { "Deep", { 9 } },       // non-object under the name; the lower-cased name + ".wav" holds it
    };
    for (auto& c : cases)
    {
        // Each loadSample reads the parent's metadata afresh and resolves the case's key rules
        // against it.
        ASSERT_TRUE (library.loadSample (dir["Pack/samples"].getChildFile (juce::String (c.name) + ".wav"), {}, "k"));
        EXPECT_EQ (toVector (library.findSample (c.name)->pitchClasses), c.expected) << c.name;
    }

    // A metadata file beside the sample hides the parent's, even when it lacks the sample.
    writeSamplesData (dir["Pack/other"], R"({ "x": { "note_names": ["C"] } })");
    writeAudioFile (dir["Pack/other/pad2.wav"], 10);
    // The parent's file names pad2, but it is never consulted because Pack/other has its own
    // metadata file.
    writeSamplesData (dir["Pack"], R"({ "pad2": { "note_names": ["C"] } })");
    ASSERT_TRUE (library.loadSample (dir["Pack/other/pad2.wav"], {}, "k"));
    // The nearer metadata file lacks pad2, so the sample loads with no pitch classes.
    EXPECT_TRUE (library.findSample ("pad2")->pitchClasses.isEmpty());
}

TEST (SampleLibraryLoadSample, PeakOverviewBuckets)
{
    TempDir dir;
    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    // Channel 1 carries the larger negative value on odd indices, so peaks span channels and signs.
    auto value = [] (int ch, int i) { return ch == 0 ? (float) i / 2048.0f : (i % 2 ? -(float) i / 1024.0f : 0.0f); };

    struct Case
    {
        int length;
        int bucket;
    };
    // The overview always has 200 buckets of length / 200 frames, and a bucket holds at least 1
    // frame. 1000 frames gives 5 per bucket. 150 frames gives 1 per bucket, so buckets 150 to 199
    // are empty. 1099 frames gives 5 per bucket by integer division, which covers only frames 0 to
    // 999.
    for (auto c : { Case { 1000, 5 }, Case { 150, 1 }, Case { 1099, 5 } })
    {
        auto file = dir[juce::String ("p") + juce::String (c.length) + ".wav"];
        ASSERT_TRUE (writeAudioFile (file, c.length, 2, 44100.0, value));
        ASSERT_TRUE (library.loadSample (file, {}, "peaks"));
        auto& peaks = library.findSample (file.getFileNameWithoutExtension())->peaks;
        ASSERT_EQ (peaks.size(), 200u);

        for (int k = 0; k < 200; ++k)
        {
            float expected = 0.0f;
            // Each expected peak is the largest absolute value over both channels in the bucket's
            // frame range. The range is cut at the file's length, so an empty bucket stays 0.
            for (int i = k * c.bucket; i < std::min ((k + 1) * c.bucket, c.length); ++i)
                expected = std::max ({ expected, std::abs (value (0, i)), std::abs (value (1, i)) });
            EXPECT_FLOAT_EQ (peaks[(size_t) k], expected) << c.length << " bucket " << k;
        }
    }

    // The last 99 samples of 1099 are not covered: the largest value never shows.
    auto& longPeaks = library.findSample ("p1099")->peaks;
    // The covered frames reach at most |value (1, 999)| = 999/1024, which is just below 1000/1024.
    EXPECT_LT (*std::max_element (longPeaks.begin(), longPeaks.end()), 1000.0f / 1024.0f);

    // A file without samples has no overview.
    auto empty = dir["silent.wav"];
    ASSERT_TRUE (writeAudioFile (empty, 0));
    ASSERT_TRUE (library.loadSample (empty, {}, "peaks"));
    // A zero-length file still loads, but its peak vector is empty rather than 200 zeros.
    EXPECT_TRUE (library.findSample ("silent")->peaks.empty());
}

//==============================================================================
TEST (SampleLibraryListing, ListsSampleFoldersInNaturalOrderAsTheyAreNow)
{
    TempDir dir;
    auto root = dir["Root"];
    // A folder is listed if it has a metadata file, even an empty one with no audio, or an audio
    // file directly inside or in a "samples" sub-folder. Dot-folders, folders with only text, a
    // metadata name that is a directory, audio two levels down, empty folders and plain files are
    // all left out.
    writeSamplesData (root.getChildFile ("a10"), "{}");
    writeAudioFile (root.getChildFile ("a2/x.wav"), 10);
    writeAudioFile (root.getChildFile ("FlacOnly/samples/x.flac"), 10);
    writeAudioFile (root.getChildFile ("AifOnly/x.aif"), 10);
    writeSamplesData (root.getChildFile (".hidden"), "{}");
    writeAudioFile (root.getChildFile (".hidden2/x.wav"), 10);
    writeText (root.getChildFile ("textOnly/readme.txt"), "no audio");
    root.getChildFile ("jsonIsDir/samples_data.json").createDirectory();
    writeAudioFile (root.getChildFile ("deep/inner/x.wav"), 10); // only one level of "samples" counts
    root.getChildFile ("empty").createDirectory();
    writeText (root.getChildFile ("loose.wav"), "a file, not a folder");

    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    // Natural order puts a2 before a10, and both names sort ahead of the capitalised names.
    EXPECT_EQ (toVector (library.listSampleFolders (root)),
               (std::vector<juce::String> { "a2", "a10", "AifOnly", "FlacOnly" }));

    // Every call lists the root afresh: folders added and removed while the program runs show.
    writeSamplesData (root.getChildFile ("a3"), "{}");
    ASSERT_TRUE (root.getChildFile ("a10").deleteRecursively());
    EXPECT_EQ (toVector (library.listSampleFolders (root)),
               (std::vector<juce::String> { "a2", "a3", "AifOnly", "FlacOnly" }));

    // A missing root and a root that is a file both give an empty list.
    EXPECT_TRUE (library.listSampleFolders (dir["missing"]).isEmpty());
    EXPECT_TRUE (library.listSampleFolders (dir["Root/loose.wav"]).isEmpty());
}

TEST (SampleLibraryListing, AnEmptyListingIsNeverCached)
{
    TempDir dir;
    dir["Root"].createDirectory();
    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    EXPECT_TRUE (library.listSampleFolders (dir["Root"]).isEmpty());
    writeSamplesData (dir["Root/new"], "{}");
    // The first, empty answer is not reused, so a folder added afterwards shows on the next call.
    EXPECT_EQ (toVector (library.listSampleFolders (dir["Root"])), (std::vector<juce::String> { "new" }));
}

//==============================================================================
class SampleLibraryPicking : public ::testing::Test
{
protected:
    // Metadata is written and both folders are loaded before each test. Every test therefore
    // starts with F holding x1, x2 and x3, and G holding y.
    void SetUp() override
    {
        // x2 fits nothing but all twelve notes; x1 and x3 fit a C major triad.
        writeSamplesData (dir["F"], R"({
            "x1": { "note_names": ["C", "E"] },
            "x2": { "note_names": ["C","C#","D","D#","E","F","F#","G","G#","A","A#","B"] },
            "x3": { "note_names": ["G"] } })");
        for (auto name : { "x1", "x2", "x3" })
            writeAudioFile (dir["F"].getChildFile (juce::String (name) + ".wav"), 10);
        // C# and D are a semitone apart, but no two notes of the triad are. So y fits the triad
        // under no shift.
        writeSamplesData (dir["G"], R"({ "y": { "note_names": ["C#", "D"] } })");
        writeAudioFile (dir["G/y.wav"], 10);
        ASSERT_TRUE (library.loadFolder (dir["F"], "F"));
        ASSERT_TRUE (library.loadFolder (dir["G"], "G"));
    }

    TempDir dir;
    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    // The triad is C major: C, E and G.
    const PitchClassList triad { 0, 4, 7 };
};

TEST_F (SampleLibraryPicking, NextFittingSampleWrapsAndSkips)
{
    struct Case
    {
        const char* key;
        int start;
        const char* name;
        int shift, nextStart;
    };
    // F has three samples. A start of 7 or -1 is corrected to 0, and x1 fits there, so the next
    // start is 1. Starting at 1 skips x2, which never fits, and finds x3 at index 2. The next
    // start then wraps from 3 to 0. When nothing fits, the corrected start comes back: 0 for G,
    // even from 5, and 0 for the unknown key "none".
    const Case cases[] = {
        { "F", 7, "x1", 0, 1 },                          // a start past the end begins at 0
        { "F", -1, "x1", 0, 1 }, { "F", 1, "x3", 0, 0 }, // x2 does not fit; the next start wraps
        { "F", 2, "x3", 0, 0 },  { "G", 0, "", 0, 0 },   // nothing fits: the corrected start comes back
        { "G", 5, "", 0, 0 },    { "none", 3, "", 0, 0 },
    };

    SampleLibrary::AudioReader reader (library);
    for (auto& c : cases)
    {
        // The message-thread form returns a name, with an empty name when nothing fits.
        auto byName = library.nextFittingSample (c.key, c.start, triad);
        EXPECT_EQ (byName.name, c.name) << c.key << " " << c.start;
        EXPECT_EQ (byName.shift, c.shift) << c.key << " " << c.start;
        EXPECT_EQ (byName.nextStart, c.nextStart) << c.key << " " << c.start;

        // The reader form returns an entry pointer. Comparing it with findSample of the same name
        // also checks the no-fit cases, since findSample ("") gives null.
        auto pick = reader.nextFittingSample (c.key, c.start, triad);
        EXPECT_EQ (pick.entry, library.findSample (c.name)) << c.key << " " << c.start;
        EXPECT_EQ (pick.shift, c.shift);
        EXPECT_EQ (pick.nextStart, c.nextStart);
    }

    // A sample that needs a shift reports it: C#+D fits C major two semitones down.
    auto shifted = library.nextFittingSample ("G", 0, { 0, 2, 4, 5, 7, 9, 11 });
    EXPECT_EQ (shifted.name, "y");
    EXPECT_EQ (shifted.shift, -2);
}

TEST_F (SampleLibraryPicking, RandomSampleComesFromTheFolder)
{
    // An unknown key gives an empty String from the library and null from the reader.
    EXPECT_EQ (library.randomSample ("none"), juce::String());
    EXPECT_EQ (library.randomSample ("G"), "y");

    SampleLibrary::AudioReader reader (library);
    EXPECT_EQ (reader.randomSample ("none"), nullptr);
    EXPECT_EQ (reader.getFolderSize ("F"), 3);

    std::set<juce::String> seenByName, seenByReader;
    // The test relies on 200 draws reaching every one of F's three samples through both views.
    for (int i = 0; i < 200; ++i)
    {
        seenByName.insert (library.randomSample ("F"));
        seenByReader.insert (reader.randomSample ("F")->name);
    }
    const std::set<juce::String> all { "x1", "x2", "x3" };
    EXPECT_EQ (seenByName, all);
    EXPECT_EQ (seenByReader, all);
}

//==============================================================================
TEST (SampleLibraryGenerations, ReaderSeesLoadsAndClearWaitsForConsumers)
{
    TempDir dir;
    for (auto name : { "b10", "b2", "a" })
        writeAudioFile (dir[juce::String (name) + ".wav"], 10);

    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    // Each consumer gets its own slot. Garbage collection waits for every registered slot to
    // acknowledge a generation.
    const int slotA = library.registerConsumer();
    const int slotB = library.registerConsumer();
    ASSERT_GE (slotA, 0);
    ASSERT_GE (slotB, 0);

    ASSERT_TRUE (library.loadSample (dir["b10.wav"], {}, "B"));
    const SampleEntry* b10 = nullptr;
    {
        SampleLibrary::AudioReader reader (library);
        b10 = reader.findSample ("b10");
        EXPECT_EQ (b10, library.findSample ("b10"));
        EXPECT_EQ (reader.findSample ("b2"), nullptr);
        // The generation is 0 until the first clear.
        EXPECT_EQ (reader.generation(), 0u);
    }

    ASSERT_TRUE (library.loadSample (dir["b2.wav"], {}, "B"));
    ASSERT_TRUE (library.loadSample (dir["a.wav"], {}, "A"));
    {
        SampleLibrary::AudioReader reader (library);
        // Publishing more loads keeps earlier entries at the same address.
        EXPECT_EQ (reader.findSample ("b10"), b10); // entries never move
        // loadSample appends in load order, so b10 stays before b2 here.
        EXPECT_EQ (namesOf (reader.findFolder ("B")), (std::vector<juce::String> { "b10", "b2" })); // load order
        EXPECT_EQ (namesOf (reader.findFolder ("A")), (std::vector<juce::String> { "a" }));
        EXPECT_EQ (reader.findFolder ("C"), nullptr);
    }

    // Loading a folder under the key sorts its list naturally, even when it adds nothing new.
    writeSamplesData (dir.get(), R"({ "b2": { "note_names": ["C"] } })");
    EXPECT_TRUE (library.loadFolder (dir.get(), "B"));
    EXPECT_EQ (toVector (library.getFolderSamples ("B")), (std::vector<juce::String> { "b2", "b10" }));
    {
        SampleLibrary::AudioReader reader (library);
        EXPECT_EQ (namesOf (reader.findFolder ("B")), (std::vector<juce::String> { "b2", "b10" }));
    }

    // clear empties the library, moves the three entries to the retired list and moves the
    // generation from 0 to 1.
    library.clear();
    EXPECT_EQ (library.findSample ("b10"), nullptr);
    EXPECT_TRUE (library.getFolderKeys().isEmpty());
    EXPECT_EQ (library.getGeneration(), 1u);
    {
        SampleLibrary::AudioReader reader (library);
        EXPECT_EQ (reader.generation(), 1u);
        EXPECT_EQ (reader.findSample ("b10"), nullptr);
        EXPECT_EQ (reader.getFolderSize ("B"), 0);
    }

    // A voice may still hold b10: nothing is freed until every consumer has moved on.
    library.collectGarbage();
    EXPECT_EQ (library.getNumRetiredEntries(), 3u);
    EXPECT_EQ (b10->name, "b10");
    library.acknowledgeGeneration (slotA, 1);
    library.collectGarbage();
    // One acknowledgement is not enough while slotB still lags.
    EXPECT_EQ (library.getNumRetiredEntries(), 3u);
    library.acknowledgeGeneration (slotB, 1);
    library.collectGarbage();
    EXPECT_EQ (library.getNumRetiredEntries(), 0u);

    // Entries loaded after a clear belong to the new generation.
    ASSERT_TRUE (library.loadSample (dir["a.wav"], {}, "A"));
    EXPECT_EQ (library.findSample ("a")->generation, 1u);

    // An unregistered consumer holds nothing back.
    library.unregisterConsumer (slotB);
    library.clear();
    library.acknowledgeGeneration (slotA, 2);
    library.collectGarbage();
    EXPECT_EQ (library.getNumRetiredEntries(), 0u);
}

TEST (SampleLibraryGenerations, OpenReaderKeepsClearedEntriesWithoutConsumers)
{
    TempDir dir;
    writeAudioFile (dir["s.wav"], 10);
    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    ASSERT_TRUE (library.loadSample (dir["s.wav"], {}, "S"));

    {
        // The open reader stands for an audio block in progress. With no consumer registered, the
        // reader alone keeps cleared entries alive.
        SampleLibrary::AudioReader reader (library); // a block in progress
        auto* entry = reader.findSample ("s");
        library.clear();
        // The entry is retired, not freed, while the reader is open, so it can still be read.
        EXPECT_EQ (library.getNumRetiredEntries(), 1u);
        EXPECT_EQ (entry->name, "s");
    }
    // The reader has closed and no consumer is registered, so nothing holds the entry back.
    library.collectGarbage();
    EXPECT_EQ (library.getNumRetiredEntries(), 0u);
}

TEST (SampleLibraryGenerations, AudioThreadReadsWhileTheMessageThreadLoadsAndClears)
{
    TempDir dir;
    for (int i = 0; i < 8; ++i)
        writeAudioFile (dir["s" + juce::String (i) + ".wav"], 64, 1, 44100.0, [] (int, int) { return 0.5f; });

    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    const int slot = library.registerConsumer();
    std::atomic<bool> stop { false };
    std::atomic<int> badReads { 0 };

    // Stands in for an engine: keeps one entry across blocks, lets it go when the generation moves.
    std::thread audio ([&] {
        const SampleEntry* held = nullptr;
        uint32_t seen = 0;
        while (! stop.load())
        {
            SampleLibrary::AudioReader reader (library);
            // The thread drops its held entry before acknowledging the new generation. Once
            // acknowledged, the library may free that entry.
            if (reader.generation() != seen)
            {
                held = nullptr;
                seen = reader.generation();
                library.acknowledgeGeneration (slot, seen);
            }
            if (held == nullptr)
                held = reader.randomSample ("K");
            // Frame 63 is the last frame of each file.
            if (held != nullptr && held->audio.getSample (0, 63) != 0.5f)
                ++badReads;
        }
    });

    // 30 rounds of eight loads followed by a clear, so entries are retired and freed while the
    // audio thread reads.
    for (int round = 0; round < 30; ++round)
    {
        for (int i = 0; i < 8; ++i)
            library.loadSample (dir["s" + juce::String (i) + ".wav"], {}, "K");
        library.clear();
    }
    stop = true;
    audio.join();

    EXPECT_EQ (badReads.load(), 0);

    // Once the consumer has caught up with the last clear, nothing is left waiting.
    {
        SampleLibrary::AudioReader reader (library);
        // The audio thread may stop before it sees the last clear, so the test acknowledges the
        // final generation itself.
        library.acknowledgeGeneration (slot, reader.generation());
    }
    library.collectGarbage();
    EXPECT_EQ (library.getNumRetiredEntries(), 0u);
}
