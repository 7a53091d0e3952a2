/*
 * Exercises SampleLibrary end to end on real files written into temporary directories: parsing
 * note names, the natural order of names, loading a folder through samples_data.json metadata or
 * from its loose audio files, decoding single files with their pitch classes and peak overview,
 * and listing which child folders hold samples. Loads made on the message thread reach the
 * audio-thread AudioReader only when a LoadBatch closes, or at once for a load outside any batch,
 * and many tests compare the two views entry by entry. clear moves the library to a new generation
 * whose old entries stay retired until every registered consumer acknowledges it and no reader is
 * open. The remaining tests feed in hostile metadata, broken or special audio files and keys that
 * point outside their folder, and check a shared bound on decoded audio.
 */
#include "AudioFixtures.h"
#include "HostileFiles.h"

#include "engine/library/SampleLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <set>
#include <thread>
#include <tuple>

using fixtures::TempDir;
using fixtures::writeAudioFile;
using fixtures::writeSamplesData;
using fixtures::writeText;

namespace
{
// Copies the list in its own iteration order into a std::vector so EXPECT_EQ can compare it with a
// braced literal and print both sides on failure; order and duplicates are kept, which the bass
// case further down relies on.
std::vector<int> toVector (const PitchClassList& list) { return { list.begin(), list.end() }; }

// The same conversion for a StringArray of sample or folder names, keeping the library's order so
// ordering tests compare exactly.
std::vector<juce::String> toVector (const juce::StringArray& names) { return { names.begin(), names.end() }; }

// Reads the names of a published folder as the AudioReader holds them, in stored order; a null
// folder yields an empty vector, so a folder the reader lacks compares equal to an empty expected
// list instead of being dereferenced.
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
    // Each pair is an input and its expected pitch class from 0 to 11, or -1 when the text is
    // refused. Worked cases: "cb" lowers C by one and wraps to 11, "B#" wraps up to 0, "ff" is F
    // flat or 4, "Fs3" reads s as a sharp and ignores the digit for 6, and the x after D is no
    // accidental and leaves 2. Only A to G in either case start a note, and the letter must come
    // first: empty text, a leading digit or a leading space give -1.
    const std::pair<const char*, int> cases[] = {
        { "C", 0 }, { "Eb", 3 }, { "cb", 11 }, { "B#", 0 }, { "Fs3", 6 }, { "ff", 4 }, { "g#", 8 },
        { "A", 9 }, { "Dx", 2 }, { "H", -1 }, { "", -1 }, { "1C", -1 }, { " C", -1 },
    };
    // The input text is streamed into the failure message, so a failing case names itself.
    for (auto& [text, expected] : cases)
        EXPECT_EQ (SampleLibrary::pitchClassFromNoteName (text), expected) << text;
}

TEST (SampleLibraryNames, NaturalOrder)
{
    struct Case
    {
        const char* a;
        const char* b;
        // aFirst is the expected naturalLess (a, b) and bFirst the expected naturalLess (b, a);
        // both false means the names are equivalent, as "Kick" and "kick" are, so letter case
        // alone never orders two names.
        bool aFirst, bFirst;
    };
    // Digit runs compare by value, so "x2" precedes "x10" as 2 < 10; with equal value the run with
    // fewer leading zeros comes first, so "a1" precedes "a01". Letters compare without regard to
    // case, so "a" precedes "B" although 'B' has the lower character code, and "take9" precedes
    // "take10b" because 9 < 10 decides before the trailing b is reached.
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
        // Both directions are checked, so a relation that answers true both ways, or false where
        // one name should win, fails here.
        EXPECT_EQ (SampleLibrary::naturalLess (c.a, c.b), c.aFirst) << c.a << " < " << c.b;
        EXPECT_EQ (SampleLibrary::naturalLess (c.b, c.a), c.bFirst) << c.b << " < " << c.a;
    }
}

TEST (SampleLibraryNames, NaturalOrderIsAStrictWeakOrder)
{
    // Triples of names close to each other (case, leading zeros, one piece more or less), where
    // a relation that decides by length too early stops being transitive.
    juce::Random random (27);
    // The fixed seed 27 makes every run draw the same names, so a failing triple reproduces. The
    // symbols mix both cases of two letters, a doubled 0 so that leading zeros are common, other
    // digits and a '-' that is neither letter nor digit.
    const juce::String symbols ("aAbB0019-");
    // Draws 0 to 5 symbols, since nextInt (6) returns 0 to 5, so the empty name is among the
    // inputs.
    const auto randomName = [&]
    {
        juce::String name;
        for (int n = random.nextInt (6); --n >= 0;)
            name += symbols[random.nextInt (symbols.length())];
        return name;
    };
    // Applies one or two small edits to a copy of the name: insert a 0, append a symbol, drop the
    // last character, overwrite one character, or upper-case the whole name. These change case,
    // leading zeros or the number of pieces while keeping the names close to each other.
    const auto nearby = [&] (juce::String name)
    {
        for (int n = 1 + random.nextInt (2); --n >= 0;)
        {
            // The position runs up to the length itself, so an insertion can land at the end; for
            // case 3 at the end, substring (at + 1) is empty and the symbol is appended instead of
            // replacing one.
            const int at = random.nextInt (name.length() + 1);
            const auto symbol = juce::String::charToString (symbols[random.nextInt (symbols.length())]);
            switch (random.nextInt (5))
            {
                case 0: name = name.substring (0, at) + "0" + name.substring (at); break;
                case 1: name += symbol; break;
                case 2: name = name.dropLastCharacters (1); break;
                case 3: name = name.substring (0, at) + symbol + name.substring (at + 1); break;
                default: name = name.toUpperCase(); break;
            }
        }
        return name;
    };
    // naturalLess is static, so it is held as a plain function and called without a library.
    const auto less = SampleLibrary::naturalLess;
    // Incomparability: neither name precedes the other. A strict weak order needs this relation to
    // be transitive as well as less itself.
    const auto equivalent = [&] (const juce::String& x, const juce::String& y) { return ! less (x, y) && ! less (y, x); };

    // 100000 random triples per run; ASSERT stops at the first counterexample, so the output names
    // one triple rather than thousands.
    for (int i = 0; i < 100000; ++i)
    {
        const auto a = randomName();
        const auto b = nearby (a);
        // c is built from a or from b, so the three names stay within a few edits of one another.
        const auto c = nearby (random.nextBool() ? a : b);

        // Irreflexivity: no name precedes itself.
        ASSERT_FALSE (less (a, a)) << a;
        // All six orderings of the triple are tried, so transitivity is checked whichever name
        // sits in the middle.
        for (const auto& [x, y, z] : { std::tuple { a, b, c }, { a, c, b }, { b, a, c }, { b, c, a }, { c, a, b }, { c, b, a } })
        {
            if (less (x, y) && less (y, z))
            {
                ASSERT_TRUE (less (x, z)) << x << " < " << y << " < " << z;
            }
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
    // Keys resolve to files in the samples sub-folder: "kick.wav" names its file exactly, "snare"
    // without an extension finds snare.ogg, and "Pad.WAV" finds Pad.WAV. snare keeps C and E and
    // drops the unknown X, giving {0, 4}. The "_library_type" entry is not an object with notes
    // and does not become a sample.
    writeSamplesData (folder, R"({
        "_library_type": "oneshot",
        "kick.wav": { "note_names": ["C"] },
        "snare": { "note_names": ["C", "X", "E"] },
        "Pad.WAV": { "note_names": ["D"] },
        "hat": { "note_names": ["E"] },
        "tom": { "note_names": ["F"] }
    })");
    writeAudioFile (folder.getChildFile ("samples/kick.wav"), 100);
    writeAudioFile (folder.getChildFile ("samples/snare.ogg"), 2000);
    writeAudioFile (folder.getChildFile ("samples/Pad.WAV"), 100); // a key's extension matches in any case
    writeAudioFile (folder.getChildFile ("hat.wav"), 100);         // not in the "samples" sub-folder
    writeAudioFile (folder.getChildFile ("samples/tom.aif"), 100); // every extension the lists count

    SampleLibrary library;
    // loadFolder returns true although hat cannot load: the other usable samples are enough.
    EXPECT_TRUE (library.loadFolder (folder, "Drums"));

    // Samples are named by the key without its extension and listed in natural order regardless of
    // case: k, P, s, t. hat is missing because this folder has a samples sub-folder, while its
    // file lies beside the metadata instead.
    EXPECT_EQ (toVector (library.getFolderSamples ("Drums")), (std::vector<juce::String> { "kick", "Pad", "snare", "tom" }));
    auto* snare = library.findSample ("snare");
    ASSERT_NE (snare, nullptr);
    // Each entry records the folder key it was loaded under.
    EXPECT_EQ (snare->folder, "Drums");
    EXPECT_EQ (toVector (snare->pitchClasses), (std::vector<int> { 0, 4 }));
    EXPECT_GT (snare->getLength(), 0);
    ASSERT_NE (library.findSample ("Pad"), nullptr);
    EXPECT_EQ (toVector (library.findSample ("Pad")->pitchClasses), (std::vector<int> { 2 }));
    // Only the stem is a sample name; the key text with its extension finds nothing.
    EXPECT_EQ (library.findSample ("Pad.WAV"), nullptr);
    EXPECT_EQ (library.findSample ("hat"), nullptr);
}

TEST (SampleLibraryLoadFolder, SkipsKeysWithoutUsableNotes)
{
    TempDir dir;
    auto folder = dir["Keys"];
    // Under loadFolder only an object holding a note_names array with a name that parses counts.
    // "bad" has no name that parses, "numbers" has pitch_classes but no note_names, "text" and
    // "plain" give a string where a list or an object belongs, and "list" is an array instead of
    // an object.
    writeSamplesData (folder, R"({
        "bad": { "note_names": ["H", "", "X"] },
        "numbers": { "pitch_classes": [0, 4, 7] },
        "text": { "note_names": "C" },
        "plain": "C",
        "list": ["C"],
        "good": { "note_names": ["G"] }
    })");
    // The audio lies directly in the folder, which has no samples sub-folder, so every key reaches
    // its file and each skip comes from the metadata alone.
    for (auto name : { "bad", "numbers", "text", "plain", "list", "good" })
        writeAudioFile (folder.getChildFile (juce::String (name) + ".wav"), 50);

    SampleLibrary library;
    EXPECT_TRUE (library.loadFolder (folder, "Keys"));
    // good alone survives, and loadFolder still reported success for that single sample.
    EXPECT_EQ (toVector (library.getFolderSamples ("Keys")), (std::vector<juce::String> { "good" }));
    EXPECT_EQ (toVector (library.findSample ("good")->pitchClasses), (std::vector<int> { 7 }));
}

TEST (SampleLibraryLoadFolder, FirstFolderKeepsASharedNameAndReloadingChangesNothing)
{
    TempDir dir;
    for (auto name : { "A", "B" })
    {
        // A and B start with identical metadata and files, so every name is shared between them.
        writeSamplesData (dir[name], R"({ "kick": { "note_names": ["C"] }, "x10": { "note_names": ["C"] },
                                          "x2": { "note_names": ["C"] } })");
        for (auto file : { "kick", "x10", "x2" })
            writeAudioFile (dir[name].getChildFile (juce::String (file) + ".wav"), 10);
    }
    // B's metadata is then cut down to kick alone, a name A will already own.
    writeSamplesData (dir["B"], R"({ "kick": { "note_names": ["C"] } })");

    SampleLibrary library;
    ASSERT_TRUE (library.loadFolder (dir["A"], "A"));
    auto* kick = library.findSample ("kick");
    // Natural order puts x2 before x10.
    EXPECT_EQ (toVector (library.getFolderSamples ("A")), (std::vector<juce::String> { "kick", "x2", "x10" }));

    // B loads successfully yet adds nothing: kick stays A's entry, B gets no samples and, having
    // none, no folder key at all.
    EXPECT_TRUE (library.loadFolder (dir["B"], "B"));
    EXPECT_EQ (library.getFolderSize ("B"), 0);
    EXPECT_EQ (library.findSample ("kick"), kick);
    EXPECT_EQ (kick->folder, "A");
    EXPECT_EQ (toVector (library.getFolderKeys()), (std::vector<juce::String> { "A" }));

    // Loading A again neither duplicates its three entries nor replaces kick with a new object.
    EXPECT_TRUE (library.loadFolder (dir["A"], "A"));
    EXPECT_EQ (library.getFolderSize ("A"), 3);
    EXPECT_EQ (library.findSample ("kick"), kick);
}

TEST (SampleLibraryLoadFolder, WithoutMetadataLoadsItsAudioFilesWithoutPitchClasses)
{
    struct Case
    {
        const char* what;
        std::vector<const char*> files;   // relative to the folder; written as audio by extension
        bool loaded;
        std::vector<juce::String> names;
    };
    // Without metadata every file with a counted extension loads under its stem, in natural order.
    // Files directly in the folder are used when there are any, and the samples sub-folder is read
    // only when the folder itself holds none. A folder with no audio loads nothing and returns
    // false.
    const Case cases[] = {
        { "every counted extension directly in the folder, in natural order",
          { "x10.wav", "x2.aif", "x3.aiff", "x1.flac", "x4.ogg" }, true, { "x1", "x2", "x3", "x4", "x10" } },
        { "only a samples sub-folder", { "samples/b.wav", "samples/a.flac" }, true, { "a", "b" } },
        { "files directly in the folder win over the samples sub-folder", { "one.wav", "samples/deep.wav" }, true, { "one" } },
        { "no audio file", {}, false, {} },
    };

    for (auto& c : cases)
    {
        TempDir dir;
        auto folder = dir["Loose"];
        folder.createDirectory();
        // A text file sits beside the audio in every case and never shows up among the names,
        // since only audio extensions count.
        writeText (folder.getChildFile ("readme.txt"), "not audio");
        for (auto* file : c.files)
            ASSERT_TRUE (writeAudioFile (folder.getChildFile (file), 10)) << file;

        SampleLibrary library;
        EXPECT_EQ (library.loadFolder (folder, "Loose"), c.loaded) << c.what;
        EXPECT_EQ (toVector (library.getFolderSamples ("Loose")), c.names) << c.what;
        // A loadFolder outside any LoadBatch is published at once, so a reader built right after
        // it holds the same list.
        EXPECT_EQ (namesOf (SampleLibrary::AudioReader (library).findFolder ("Loose")), c.names) << c.what;
        for (auto& name : c.names)
            EXPECT_TRUE (library.findSample (name)->pitchClasses.isEmpty()) << c.what << ": " << name;
    }

    SampleLibrary library;
    TempDir dir;
    // A folder that does not exist loads nothing and leaves no folder key behind.
    EXPECT_FALSE (library.loadFolder (dir["missing"], "missing"));
    EXPECT_TRUE (library.getFolderKeys().isEmpty());
}

TEST (SampleLibraryLoadFolder, AMetadataFileTheReaderRefusesLoadsNothing)
{
    // The folder lists show such a folder as unreadable: its audio files must not load either.
    TempDir dir;
    // The object is cut off before its closing braces, so the reader refuses the file; the result
    // differs from a folder with no metadata at all, which would load a.wav under its stem.
    writeSamplesData (dir["Broken"], R"({ "a": { "note_names": ["C"] )");
    writeAudioFile (dir["Broken/a.wav"], 10);

    SampleLibrary library;
    EXPECT_FALSE (library.loadFolder (dir["Broken"], "Broken"));
    EXPECT_EQ (library.findSample ("a"), nullptr);
}

TEST (SampleLibraryLoadBatch, PublishesOnceAtTheCloseOfTheOutermostBatch)
{
    TempDir dir;
    // The metadata sits in Pack while the files lie in Pack/samples, so loadSample finds it one
    // level above the file: a takes pitch class 2, and b's E becomes 4.
    writeSamplesData (dir["Pack"], R"({ "a": { "pitch_classes": [2] }, "b": { "note_names": ["E"] } })");
    writeAudioFile (dir["Pack/samples/a.wav"], 10);
    writeAudioFile (dir["Pack/samples/b.wav"], 10);
    writeAudioFile (dir["Loose/c.wav"], 10);

    SampleLibrary library;
    {
        // Batches nest: closing the inner batch publishes nothing, and only the outer one does, as
        // the readers below check.
        SampleLibrary::LoadBatch outer (library);
        {
            SampleLibrary::LoadBatch inner (library);
            // loadSample takes the file, a list of pitch classes (empty here, and the metadata
            // supplies them) and the folder key the entry joins.
            EXPECT_TRUE (library.loadSample (dir["Pack/samples/a.wav"], {}, "k"));
            EXPECT_TRUE (library.loadSample (dir["Pack/samples/b.wav"], {}, "k"));
        }
        // A loadFolder inside the batch is held back too; c lands under its own key Loose.
        EXPECT_TRUE (library.loadFolder (dir["Loose"], "Loose"));

        // The message thread sees every load at once, the audio thread nothing yet.
        EXPECT_EQ (toVector (library.getFolderSamples ("k")), (std::vector<juce::String> { "a", "b" }));
        EXPECT_EQ (toVector (library.findSample ("a")->pitchClasses), (std::vector<int> { 2 }));
        EXPECT_EQ (toVector (library.findSample ("b")->pitchClasses), (std::vector<int> { 4 }));
        SampleLibrary::AudioReader reader (library);
        EXPECT_EQ (reader.findSample ("a"), nullptr);
        EXPECT_EQ (reader.findFolder ("Loose"), nullptr);
    }

    SampleLibrary::AudioReader reader (library);
    EXPECT_EQ (namesOf (reader.findFolder ("k")), (std::vector<juce::String> { "a", "b" }));
    EXPECT_EQ (namesOf (reader.findFolder ("Loose")), (std::vector<juce::String> { "c" }));
    // Both views return the same SampleEntry object.
    EXPECT_EQ (reader.findSample ("c"), library.findSample ("c"));
}

// The audio thread finds samples by the hash of their name; names of the same hash must still
// find their own entry, and a missing name of that hash none.
TEST (SampleLibraryLoadBatch, ReaderFindsEachOfNamesThatShareAHash)
{
    // The hashes are asserted rather than assumed, so the test cannot pass without the collision
    // it needs.
    const auto ba = juce::String ("Ba");
    const auto aAe = juce::String (juce::CharPointer_UTF8 ("A\xc3\x86"));      // 65 x 101 + 198
    const auto atI = juce::String (juce::CharPointer_UTF8 ("@\xc4\xab"));      // 64 x 101 + 299
    ASSERT_EQ (ba.hashCode64(), aAe.hashCode64());
    ASSERT_EQ (ba.hashCode64(), atI.hashCode64());

    TempDir dir;
    // Pack has no metadata, so each file loads under its stem without pitch classes.
    for (const auto& name : { ba, aAe, juce::String ("c") })
        writeAudioFile (dir["Pack/" + name + ".wav"], 10);

    SampleLibrary library;
    ASSERT_TRUE (library.loadFolder (dir["Pack"], "Pack"));
    SampleLibrary::AudioReader reader (library);
    for (const auto& name : { ba, aAe, juce::String ("c") })
    {
        ASSERT_NE (reader.findSample (name), nullptr) << name;
        EXPECT_EQ (reader.findSample (name)->name, name);
    }
    // A name with the shared hash but no entry finds nothing, so a hash match alone never counts
    // as a hit.
    EXPECT_EQ (reader.findSample (atI), nullptr);
    // Lookup is case-sensitive: "ba" differs from "Ba" and finds nothing, and the empty name finds
    // nothing either.
    EXPECT_EQ (reader.findSample ("ba"), nullptr);
    EXPECT_EQ (reader.findSample (""), nullptr);
}

TEST (SampleLibraryLoadBatch, MetadataIsReadAfreshByEachBatch)
{
    TempDir dir;
    // At first the metadata lists only a.
    writeSamplesData (dir["Pack"], R"({ "a": { "pitch_classes": [2] } })");
    writeAudioFile (dir["Pack/samples/a.wav"], 10);
    writeAudioFile (dir["Pack/samples/b.wav"], 10);

    SampleLibrary library;
    ASSERT_TRUE (library.loadSample (dir["Pack/samples/a.wav"], {}, "k"));
    // Between the two calls the metadata gains b; neither call runs inside a LoadBatch, and the
    // second one reads the new contents.
    writeSamplesData (dir["Pack"], R"({ "a": { "pitch_classes": [2] }, "b": { "pitch_classes": [5] } })");
    ASSERT_TRUE (library.loadSample (dir["Pack/samples/b.wav"], {}, "k"));
    EXPECT_EQ (toVector (library.findSample ("b")->pitchClasses), (std::vector<int> { 5 }));
}

//==============================================================================
TEST (SampleLibraryLoadSample, DecodesEveryFormat)
{
    TempDir dir;
    SampleLibrary library;
    // One library gathers all four formats under the same key, so the folder ends with four
    // entries.
    for (auto name : { "w.wav", "a.aiff", "f.flac", "o.ogg" })
    {
        auto file = dir[name];
        // 4410 frames of stereo at 48 kHz; the rate and channel count must survive decoding in
        // each format.
        ASSERT_TRUE (writeAudioFile (file, 4410, 2, 48000.0)) << name;
        // The explicit pitch class list {2} is kept, since no metadata exists here.
        ASSERT_TRUE (library.loadSample (file, { 2 }, "formats")) << name;
        auto* entry = library.findSample (file.getFileNameWithoutExtension());
        ASSERT_NE (entry, nullptr) << name;
        EXPECT_EQ (entry->sourceRate, 48000.0) << name;
        EXPECT_EQ (entry->numChannels, 2) << name;
        EXPECT_EQ (entry->audio.getNumChannels(), 2) << name;
        EXPECT_EQ (entry->getLength(), 4410) << name;
        // The peak is compared with a 0.02 tolerance so that the lossy ogg decode, which does not
        // reproduce sample values exactly, passes too.
        EXPECT_NEAR (*std::max_element (entry->peaks.begin(), entry->peaks.end()), 0.25f, 0.02f) << name;
        EXPECT_EQ (toVector (entry->pitchClasses), (std::vector<int> { 2 })) << name;
    }
    EXPECT_EQ (library.getFolderSize ("formats"), 4);
}

TEST (SampleLibraryLoadSample, DecodesMp3)
{
    SampleLibrary library;
    // DRISK_TEST_FIXTURES_DIR names the directory of stored test files; this test reads from it
    // instead of writing its own file.
    auto file = juce::File (DRISK_TEST_FIXTURES_DIR).getChildFile ("tone.mp3");
    ASSERT_TRUE (library.loadSample (file, {}, "mp3"));
    auto* entry = library.findSample ("tone");
    ASSERT_NE (entry, nullptr);
    // 0.2 s of 440 Hz at about half scale, which the encoder resampled to 22050 Hz (MPEG-2):
    // the decoded length must not be JUCE's estimate of twice that.
    EXPECT_EQ (entry->sourceRate, 22050.0);
    // 4410 frames is 0.2 s at 22050 Hz; the upper bound of 4410 + 6 x 576 = 7866 frames leaves
    // room for encoder delay and padding.
    EXPECT_GT (entry->getLength(), 4410);
    EXPECT_LE (entry->getLength(), 4410 + 6 * 576); // encoder delay and padding, not 11520
    EXPECT_GT (*std::max_element (entry->peaks.begin(), entry->peaks.end()), 0.3f);
    // With no metadata and an empty list, the entry has no pitch classes.
    EXPECT_TRUE (entry->pitchClasses.isEmpty());
}

TEST (SampleLibraryLoadSample, ReadsMetadataBesideOrAboveTheFile)
{
    TempDir dir;
    // The metadata sits in Pack, one level above the samples sub-folder the files load from.
    writeSamplesData (dir["Pack"], R"({
        "pad": { "pitch_classes": [0, 4, 7, 12, -1], "note_names": ["D"] },
        "lead.wav": { "pitch_classes": "none", "note_names": ["D", "Q", "F#"] },
        "bass": { "pitch_classes": ["4", 4.5, -0.5, 1e300, -1e300] },
        "Deep": "not an object",
        "deep.wav": { "note_names": ["A"] }
    })");
    for (auto name : { "pad", "lead", "bass", "Deep" })
        writeAudioFile (dir["Pack/samples"].getChildFile (juce::String (name) + ".wav"), 10);

    SampleLibrary library;
    struct Case
    {
        const char* name;
        std::vector<int> expected;
    };
    // Worked through: bass's elements become 4, 4 and 0, truncating toward zero, in file order
    // with the duplicate kept; a value outside 0 to 11, as 12 and -1 in pad, is dropped rather
    // than wrapped.
    const Case cases[] = {
        { "pad", { 0, 4, 7 } },      // out-of-range pitch classes dropped; pitch_classes before note_names
        { "lead", { 2, 6 } },        // name + ".wav" key; note_names when pitch_classes is not an array
        { "bass", { 4, 4, 0 } },     // elements converted as juce::var converts them; huge doubles dropped
        { "Deep", { 9 } },           // non-object under the name; the lower-cased name + ".wav" holds it
    };
    for (auto& c : cases)
    {
        ASSERT_TRUE (library.loadSample (dir["Pack/samples"].getChildFile (juce::String (c.name) + ".wav"), {}, "k"));
        EXPECT_EQ (toVector (library.findSample (c.name)->pitchClasses), c.expected) << c.name;
    }

    // A metadata file beside the sample hides the parent's, even when it lacks the sample.
    writeSamplesData (dir["Pack/other"], R"({ "x": { "note_names": ["C"] } })");
    // pad2.wav lies directly in Pack/other, beside metadata that never mentions it, while Pack's
    // metadata lists pad2 as C.
    writeAudioFile (dir["Pack/other/pad2.wav"], 10);
    writeSamplesData (dir["Pack"], R"({ "pad2": { "note_names": ["C"] } })");
    ASSERT_TRUE (library.loadSample (dir["Pack/other/pad2.wav"], {}, "k"));
    EXPECT_TRUE (library.findSample ("pad2")->pitchClasses.isEmpty());
}

TEST (SampleLibraryLoadSample, PeakOverviewBuckets)
{
    TempDir dir;
    SampleLibrary library;
    // Channel 1 carries the larger negative value on odd indices, so peaks span channels and signs.
    auto value = [] (int ch, int i) { return ch == 0 ? (float) i / 2048.0f : (i % 2 ? -(float) i / 1024.0f : 0.0f); };

    // Each case gives a file length and the bucket size the overview should use: 200 buckets of
    // length / 200 frames, so 1000 frames make buckets of 5 and 1099 frames also 5, as integer
    // division drops the rest; 150 frames, fewer than 200, use buckets of one frame.
    struct Case
    {
        int length;
        int bucket;
    };
    for (auto c : { Case { 1000, 5 }, Case { 150, 1 }, Case { 1099, 5 } })
    {
        auto file = dir[juce::String ("p") + juce::String (c.length) + ".wav"];
        // writeAudioFile takes the value function per channel and frame, so the file holds exactly
        // the ramps defined above.
        ASSERT_TRUE (writeAudioFile (file, c.length, 2, 44100.0, value));
        ASSERT_TRUE (library.loadSample (file, {}, "peaks"));
        auto& peaks = library.findSample (file.getFileNameWithoutExtension())->peaks;
        ASSERT_EQ (peaks.size(), 200u);

        for (int k = 0; k < 200; ++k)
        {
            float expected = 0.0f;
            // Expected peak of bucket k: the largest absolute value on either channel over its
            // frames, cut at the file length. For 1000 frames, bucket 0 covers frames 0 to 4,
            // where channel 1 at frame 3 gives 3/1024, above channel 0's 4/2048. For 150 frames,
            // buckets 150 to 199 lie past the end, the loop runs no times and they expect 0.
            for (int i = k * c.bucket; i < std::min ((k + 1) * c.bucket, c.length); ++i)
                expected = std::max ({ expected, std::abs (value (0, i)), std::abs (value (1, i)) });
            EXPECT_FLOAT_EQ (peaks[(size_t) k], expected) << c.length << " bucket " << k;
        }
    }

    // The last 99 samples of 1099 are not covered: the largest value never shows.
    auto& longPeaks = library.findSample ("p1099")->peaks;
    // The largest value in the file, 1097/1024 on channel 1, lies in the uncovered tail; covered
    // frames end at 999, whose 999/1024 stays below the bound.
    EXPECT_LT (*std::max_element (longPeaks.begin(), longPeaks.end()), 1000.0f / 1024.0f);

    // A file without samples has no overview.
    auto empty = dir["silent.wav"];
    // A file of zero frames still loads as an entry.
    ASSERT_TRUE (writeAudioFile (empty, 0));
    ASSERT_TRUE (library.loadSample (empty, {}, "peaks"));
    EXPECT_TRUE (library.findSample ("silent")->peaks.empty());
}

//==============================================================================
TEST (SampleLibraryListing, ListsSampleFoldersInNaturalOrderAsTheyAreNow)
{
    TempDir dir;
    auto root = dir["Root"];
    // Each child tests one rule: a10 counts through its metadata alone, a2 and AifOnly through
    // audio beside them, FlacOnly through audio in samples; hidden folders, a folder of text, one
    // whose metadata name is a directory, one with audio two levels down, an empty one and a plain
    // file are all left out.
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

    SampleLibrary library;
    // a2 precedes a10 by value, and both come before AifOnly and FlacOnly in this natural order
    // without regard to case.
    EXPECT_EQ (toVector (library.listSampleFolders (root)), (std::vector<juce::String> { "a2", "a10", "AifOnly", "FlacOnly" }));

    // Every call lists the root afresh: folders added and removed while the program runs show.
    writeSamplesData (root.getChildFile ("a3"), "{}");
    ASSERT_TRUE (root.getChildFile ("a10").deleteRecursively());
    EXPECT_EQ (toVector (library.listSampleFolders (root)), (std::vector<juce::String> { "a2", "a3", "AifOnly", "FlacOnly" }));

    // A missing path and a path to a regular file both give an empty list rather than failing.
    EXPECT_TRUE (library.listSampleFolders (dir["missing"]).isEmpty());
    EXPECT_TRUE (library.listSampleFolders (dir["Root/loose.wav"]).isEmpty());
}

TEST (SampleLibraryListing, AnEmptyListingIsNeverCached)
{
    TempDir dir;
    dir["Root"].createDirectory();
    SampleLibrary library;
    // The first listing of the empty root is empty; the second, after a folder with metadata
    // appears, must see it.
    EXPECT_TRUE (library.listSampleFolders (dir["Root"]).isEmpty());
    writeSamplesData (dir["Root/new"], "{}");
    EXPECT_EQ (toVector (library.listSampleFolders (dir["Root"])), (std::vector<juce::String> { "new" }));
}

//==============================================================================
class SampleLibraryPicking : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // x2 fits nothing but all twelve notes; x1 and x3 fit a C major triad.
        writeSamplesData (dir["F"], R"({
            "x1": { "note_names": ["C", "E"] },
            "x2": { "note_names": ["C","C#","D","D#","E","F","F#","G","G#","A","A#","B"] },
            "x3": { "note_names": ["G"] } })");
        // The files lie directly in F beside its metadata.
        for (auto name : { "x1", "x2", "x3" })
            writeAudioFile (dir["F"].getChildFile (juce::String (name) + ".wav"), 10);
        writeSamplesData (dir["G"], R"({ "y": { "note_names": ["C#", "D"] } })");
        writeAudioFile (dir["G/y.wav"], 10);
        // Both folders load outside a batch, so each test's reader sees them at once; a fatal
        // failure here keeps the test body from running on a half-loaded library.
        ASSERT_TRUE (library.loadFolder (dir["F"], "F"));
        ASSERT_TRUE (library.loadFolder (dir["G"], "G"));
    }

    TempDir dir;
    SampleLibrary library;
    // C, E and G as pitch classes.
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
    // nextFittingSample looks from start for a sample whose pitch classes fit the set, returning
    // its name, its shift and nextStart, the index after it wrapped to 0 past the end. Traced: F
    // from 1 skips x2, whose twelve classes do not all lie in the triad, takes x3 at 2 and wraps 3
    // to 0. G's y holds two adjacent semitones, which the triad never holds together at any shift,
    // so nothing fits, and start 5 folds back to 0 in a folder of one.
    const Case cases[] = {
        { "F", 7, "x1", 0, 1 },   // a start past the end begins at 0
        { "F", -1, "x1", 0, 1 },
        { "F", 1, "x3", 0, 0 },   // x2 does not fit; the next start wraps
        { "F", 2, "x3", 0, 0 },
        { "G", 0, "", 0, 0 },     // nothing fits: the corrected start comes back
        { "G", 5, "", 0, 0 },
        { "none", 3, "", 0, 0 },
    };

    SampleLibrary::AudioReader reader (library);
    for (auto& c : cases)
    {
        // The message-thread form answers with a name, the empty string meaning no fit.
        auto byName = library.nextFittingSample (c.key, c.start, triad);
        EXPECT_EQ (byName.name, c.name) << c.key << " " << c.start;
        EXPECT_EQ (byName.shift, c.shift) << c.key << " " << c.start;
        EXPECT_EQ (byName.nextStart, c.nextStart) << c.key << " " << c.start;

        // The reader form answers with the entry itself; where nothing fits it must be null, as
        // findSample of the empty name is.
        auto pick = reader.nextFittingSample (c.key, c.start, triad);
        EXPECT_EQ (pick.entry, library.findSample (c.name)) << c.key << " " << c.start;
        EXPECT_EQ (pick.shift, c.shift);
        EXPECT_EQ (pick.nextStart, c.nextStart);
    }

    // A sample that needs a shift reports it: C#+D fits C major two semitones down.
    auto shifted = library.nextFittingSample ("G", 0, { 0, 2, 4, 5, 7, 9, 11 });
    EXPECT_EQ (shifted.name, "y");
    // The shift is added to the sample's classes: {1, 2} minus 2 gives {11, 0}, both in the C
    // major scale.
    EXPECT_EQ (shifted.shift, -2);
}

TEST_F (SampleLibraryPicking, RandomSampleComesFromTheFolder)
{
    EXPECT_EQ (library.randomSample ("none"), juce::String());
    // A folder of one always gives that one sample.
    EXPECT_EQ (library.randomSample ("G"), "y");

    SampleLibrary::AudioReader reader (library);
    EXPECT_EQ (reader.randomSample ("none"), nullptr);
    // The reader's folder size matches the three samples F loaded.
    EXPECT_EQ (reader.getFolderSize ("F"), 3);

    // If each draw were uniform, missing one of three names in 200 draws would have a chance of
    // about 3 x (2/3)^200; the test only asks that every name turns up through both forms.
    std::set<juce::String> seenByName, seenByReader;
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

    SampleLibrary library;
    // Each registered consumer gets a slot, checked to be non-negative before use; garbage
    // collection then waits for every registered slot to acknowledge a generation.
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
        // The library starts in generation 0, and loads do not change it.
        EXPECT_EQ (reader.generation(), 0u);
    }

    ASSERT_TRUE (library.loadSample (dir["b2.wav"], {}, "B"));
    ASSERT_TRUE (library.loadSample (dir["a.wav"], {}, "A"));
    {
        SampleLibrary::AudioReader reader (library);
        EXPECT_EQ (reader.findSample ("b10"), b10); // entries never move
        // Until a loadFolder sorts it, a folder key lists its samples in the order loadSample
        // added them, so b10 precedes b2.
        EXPECT_EQ (namesOf (reader.findFolder ("B")), (std::vector<juce::String> { "b10", "b2" })); // load order
        EXPECT_EQ (namesOf (reader.findFolder ("A")), (std::vector<juce::String> { "a" }));
        EXPECT_EQ (reader.findFolder ("C"), nullptr);
    }

    // Loading a folder under the key sorts its list naturally, even when it adds nothing new.
    writeSamplesData (dir.get(), R"({ "b2": { "note_names": ["C"] } })");
    // dir.get() is the temporary directory itself, where b10.wav, b2.wav and a.wav lie with no
    // samples sub-folder, so the key b2 resolves beside the metadata.
    EXPECT_TRUE (library.loadFolder (dir.get(), "B"));
    EXPECT_EQ (toVector (library.getFolderSamples ("B")), (std::vector<juce::String> { "b2", "b10" }));
    {
        SampleLibrary::AudioReader reader (library);
        EXPECT_EQ (namesOf (reader.findFolder ("B")), (std::vector<juce::String> { "b2", "b10" }));
    }

    // clear empties both views and moves the generation from 0 to 1; the three entries b10, b2 and
    // a are retired, not freed.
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
    // One slot catching up is not enough: with slotB still behind, the three entries stay retired.
    library.acknowledgeGeneration (slotA, 1);
    library.collectGarbage();
    EXPECT_EQ (library.getNumRetiredEntries(), 3u);
    // Once every registered slot has acknowledged 1, the next collectGarbage frees all three.
    library.acknowledgeGeneration (slotB, 1);
    library.collectGarbage();
    EXPECT_EQ (library.getNumRetiredEntries(), 0u);

    // Entries loaded after a clear belong to the new generation.
    ASSERT_TRUE (library.loadSample (dir["a.wav"], {}, "A"));
    EXPECT_EQ (library.findSample ("a")->generation, 1u);

    // An unregistered consumer holds nothing back.
    library.unregisterConsumer (slotB);
    // This clear moves to generation 2 and retires the reloaded a; only slotA remains to
    // acknowledge it.
    library.clear();
    library.acknowledgeGeneration (slotA, 2);
    library.collectGarbage();
    EXPECT_EQ (library.getNumRetiredEntries(), 0u);
}

TEST (SampleLibraryGenerations, OpenReaderKeepsClearedEntriesWithoutConsumers)
{
    TempDir dir;
    writeAudioFile (dir["s.wav"], 10);
    SampleLibrary library;
    ASSERT_TRUE (library.loadSample (dir["s.wav"], {}, "S"));

    {
        SampleLibrary::AudioReader reader (library); // a block in progress
        auto* entry = reader.findSample ("s");
        // The clear happens while the reader is alive and no consumer is registered; the entry it
        // returned is retired and stays readable.
        library.clear();
        EXPECT_EQ (library.getNumRetiredEntries(), 1u);
        EXPECT_EQ (entry->name, "s");
    }
    // Once the reader has gone out of scope, collectGarbage frees the entry, since no registered
    // consumer holds it back.
    library.collectGarbage();
    EXPECT_EQ (library.getNumRetiredEntries(), 0u);
}

TEST (SampleLibraryGenerations, AudioThreadReadsWhileTheMessageThreadLoadsAndClears)
{
    TempDir dir;
    // Eight mono files of 64 frames, every value 0.5, so frame 63 of any live entry reads 0.5.
    for (int i = 0; i < 8; ++i)
        writeAudioFile (dir["s" + juce::String (i) + ".wav"], 64, 1, 44100.0, [] (int, int) { return 0.5f; });

    SampleLibrary library;
    const int slot = library.registerConsumer();
    std::atomic<bool> stop { false };
    std::atomic<int> badReads { 0 };

    // Stands in for an engine: keeps one entry across blocks, lets it go when the generation moves.
    std::thread audio ([&] {
        // The pointer the thread keeps from one reader to the next, as a voice would across audio
        // blocks.
        const SampleEntry* held = nullptr;
        uint32_t seen = 0;
        while (! stop.load())
        {
            SampleLibrary::AudioReader reader (library);
            // A new generation means a clear happened: the held entry is dropped first, so the
            // acknowledgement comes only after the thread has let go of anything from the older
            // generation.
            if (reader.generation() != seen)
            {
                held = nullptr;
                seen = reader.generation();
                library.acknowledgeGeneration (slot, seen);
            }
            if (held == nullptr)
                held = reader.randomSample ("K");
            // Every read through the held pointer must still give the written 0.5; any other value
            // counts as a bad read.
            if (held != nullptr && held->audio.getSample (0, 63) != 0.5f)
                ++badReads;
        }
    });

    // Thirty rounds of loading the eight files under K and clearing them, so the generation
    // advances thirty times while the audio thread reads.
    for (int round = 0; round < 30; ++round)
    {
        for (int i = 0; i < 8; ++i)
            library.loadSample (dir["s" + juce::String (i) + ".wav"], {}, "K");
        library.clear();
    }
    // stop is set only after the last clear, and join then waits for the audio thread's loop to
    // end.
    stop = true;
    audio.join();

    EXPECT_EQ (badReads.load(), 0);

    // Once the consumer has caught up with the last clear, nothing is left waiting.
    {
        SampleLibrary::AudioReader reader (library);
        // Acknowledging the generation the reader reports covers a final clear the audio thread
        // may not have seen before it stopped.
        library.acknowledgeGeneration (slot, reader.generation());
    }
    library.collectGarbage();
    EXPECT_EQ (library.getNumRetiredEntries(), 0u);
}

//==============================================================================
TEST (SampleLibraryBadInput, MetadataThatIsNotAUsableObjectLoadsNothing)
{
    // Arrays nested 200000 levels deep; the object version below nests 200001 objects under the
    // key a.
    juce::String deepArray = juce::String::repeatedString ("[", 200000) + juce::String::repeatedString ("]", 200000);
    juce::String deepObject = "{\"a\":" + juce::String::repeatedString ("{\"a\":", 200000) + "1"
                              + juce::String::repeatedString ("}", 200001);
    // A valid object except for one string value of 9 << 20 = 9437184 characters; the whole file
    // is expected to be refused.
    juce::String huge = "{\"pad\": {\"note_names\": [\"C\"]}, \"pad2\": \"" + juce::String::repeatedString ("x", 9 << 20) + "\"}";
    // A valid object with 20001 keys: pad, then k0 to k19999.
    juce::String manyKeys = "{\"pad\": {\"note_names\": [\"C\"]}";
    for (int i = 0; i < 20000; ++i)
        manyKeys << ",\"k" << i << "\":0";
    manyKeys << "}";

    struct Case
    {
        const char* label;
        juce::String json;
        bool isObject;
    };
    // isObject says whether readSamplesData still yields an object: only the last two do, and they
    // hold no note that parses, so loadFolder fails for them as well. An empty key refuses the
    // whole file.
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
    // Each case rewrites the same metadata file and uses a fresh library, so no load carries over
    // from one case to the next.
    for (auto& [label, json, isObject] : cases)
    {
        writeSamplesData (dir["Folder"], json);
        SampleLibrary library;
        EXPECT_FALSE (library.loadFolder (dir["Folder"], "F")) << label;
        EXPECT_EQ (library.getFolderSize ("F"), 0) << label;
        // readSamplesData reads the file on its own, without a library.
        EXPECT_EQ (SampleLibrary::readSamplesData (dir["Folder/samples_data.json"]).isObject(), isObject) << label;

        // loadSample still loads the file, without pitch classes.
        EXPECT_TRUE (library.loadSample (dir["Folder/pad.wav"], {}, "F")) << label;
        // pad.wav lies directly in Folder, beside the refused metadata, and is loaded by
        // loadSample all the same.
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
    // The first third of a one-second WAV, whose header still claims the full length the data no
    // longer holds.
    folder.getChildFile ("cut.wav").replaceWithData (wav.getData(), wav.getSize() / 3);

    for (auto ext : { "ogg", "aiff" })
    {
        auto whole = dir[juce::String ("whole.") + ext];
        writeAudioFile (whole, 44100);
        juce::MemoryBlock data;
        whole.loadFileAsData (data);
        // Half of each one-second ogg and aiff file.
        folder.getChildFile (juce::String ("cut") + ext + "." + ext).replaceWithData (data.getData(), data.getSize() / 2);
    }

    writeAudioFile (dir["whole.flac"], 44100);
    juce::MemoryBlock flac;
    dir["whole.flac"].loadFileAsData (flac);
    // Only the first 30 bytes of a FLAC file.
    folder.getChildFile ("cutflac.flac").replaceWithData (flac.getData(), 30);

    // A file of zero bytes under a .wav name.
    folder.getChildFile ("empty.wav").create();
    writeText (folder.getChildFile ("text.ogg"), "this is not an ogg stream at all");
    writeText (folder.getChildFile ("text.mp3"), juce::String::repeatedString ("not audio ", 500));

    // Headers claiming absurd sizes.
    auto craftWav = [&] (const char* name, uint16_t channels, uint32_t dataBytes) {
        // Builds a 44-byte PCM WAV header field by field, 16-bit at 44100 Hz with the given
        // channel count, then 64 zero bytes of data whatever size the data chunk claims.
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // RIFF size: the 36 header bytes after this field plus the 64 data bytes actually written.
        out.writeInt (36 + 64);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short) channels);
        out.writeInt (44100);
        // Byte rate and block align follow from 2 bytes per sample per channel; for 200 channels
        // that is 400 bytes per frame.
        out.writeInt (44100 * 2 * channels);
        out.writeShort ((short) (2 * channels));
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt ((int) dataBytes);
        for (int i = 0; i < 64; ++i)
            out.writeByte (0);
        folder.getChildFile (name).replaceWithData (out.getData(), out.getDataSize());
    };
    // Claims 4294967280 data bytes while only 64 follow.
    craftWav ("longclaim.wav", 2, 0xfffffff0u);
    // 200 channels, so the 64 data bytes hold no complete 400-byte frame.
    craftWav ("manychannels.wav", 200, 64);

    // Float files whose values no audio holds: a voice would turn them into NaN or infinity.
    writeAudioFile (folder.getChildFile ("nan.wav"), 100, 2, 44100.0,
                    [] (int, int i) { return i == 50 ? std::numeric_limits<float>::quiet_NaN() : 0.1f; });
    writeAudioFile (folder.getChildFile ("huge.wav"), 100, 1, 44100.0, [] (int, int i) { return i == 3 ? 3.0e38f : 0.1f; });

    // Every broken file gets a usable metadata key, so it is refused for its audio alone and not
    // for missing notes.
    const char* broken[] = { "cut", "cutogg", "cutaiff", "cutflac", "empty", "text", "longclaim", "manychannels", "nan", "huge" };
    juce::String json = "{ \"good\": {\"note_names\": [\"C\"]}, \"good2\": {\"note_names\": [\"C\"]}";
    for (auto name : broken)
        json << ", \"" << name << "\": {\"note_names\": [\"C\"]}";
    writeSamplesData (folder, json + "}");

    SampleLibrary library;
    // loadFolder succeeds on the two good files and skips each broken one.
    EXPECT_TRUE (library.loadFolder (folder, "F"));
    EXPECT_EQ (toVector (library.getFolderSamples ("F")), (std::vector<juce::String> { "good", "good2" }));

    // Each file is refused again when loaded alone onto the key G.
    for (auto name : { "cut.wav", "cutogg.ogg", "cutaiff.aiff", "empty.wav", "text.ogg", "text.mp3", "longclaim.wav",
                       "manychannels.wav", "nan.wav", "huge.wav" })
        EXPECT_FALSE (library.loadSample (folder.getChildFile (name), {}, "G")) << name;
    // A file that does not exist is refused as well, leaving G without entries.
    EXPECT_FALSE (library.loadSample (folder.getChildFile ("nothing-here.wav"), {}, "G"));
    EXPECT_EQ (library.getFolderSize ("G"), 0);
}

TEST (SampleLibraryBadInput, KeysCannotReachOutsideTheFolder)
{
    TempDir dir;
    auto folder = dir["Pack/Folder"];
    writeAudioFile (dir["Pack/outside.wav"], 10);
    writeAudioFile (dir["Pack/Folder/samples/sub/inner.wav"], 10);
    // A file literally named "..wav" exists, so the key ".." with .wav appended would name it; it
    // must still not load.
    writeAudioFile (dir["Pack/Folder/samples/..wav"], 10);
    writeAudioFile (dir["Pack/Folder/samples/in.wav"], 10);
    // An absolute path to a file that exists outside the folder once the extension is appended.
    const auto absolute = dir["Pack/outside"].getFullPathName();

    // Built as a var and written with JSON::toString, which escapes the backslashes and the
    // absolute path as JSON requires.
    juce::var data (new juce::DynamicObject());
    auto notes = juce::JSON::parse (R"({"note_names": ["C"]})");
    for (auto key : { juce::String ("../../outside"), juce::String ("../../outside.wav"), juce::String ("..\\..\\outside"),
                      juce::String ("sub/inner"), juce::String (".."), absolute, juce::String ("in") })
        data.getDynamicObject()->setProperty (key, notes);
    writeSamplesData (folder, juce::JSON::toString (data));

    SampleLibrary library;
    EXPECT_TRUE (library.loadFolder (folder, "F"));
    // Only the plain key in, naming samples/in.wav, loads: keys through parent folders with either
    // separator, into a sub-folder, or as an absolute path are refused even where the file exists.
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

    // Both special kinds go through the same checks, each with a fresh directory and library.
    for (auto kind : { SpecialFile::fifo, SpecialFile::deviceLink })
    {
        const juce::String label = fixtures::describe (kind);
        TempDir dir;
        SampleLibrary library;
        // Holds each call's result, so the lambda timed by secondsToRun can report it.
        bool loaded = false;

        // Under a sample's name, in a folder (loadFolder) and dropped on a pad (loadSample).
        auto folder = dir["Folder"];
        writeAudioFile (folder.getChildFile ("good.wav"), 100);
        writeAudioFile (folder.getChildFile ("more.flac"), 100);
        // x.wav is the special file, listed in the metadata as D between two good samples.
        ASSERT_TRUE (fixtures::makeSpecialFile (folder.getChildFile ("x.wav"), kind)) << label;
        writeSamplesData (folder, R"({ "good": {"note_names": ["C"]}, "x": {"note_names": ["D"]},
                                       "more": {"note_names": ["E"]} })");

        EXPECT_LT (secondsToRun (label, [&] { loaded = library.loadFolder (folder, "F"); }), loadTimeLimitSeconds) << label;
        EXPECT_TRUE (loaded) << label;
        EXPECT_EQ (toVector (library.getFolderSamples ("F")), (std::vector<juce::String> { "good", "more" })) << label;

        EXPECT_LT (secondsToRun (label, [&] { loaded = library.loadSample (folder.getChildFile ("x.wav"), {}, "UserPad0"); }),
                   loadTimeLimitSeconds)
            << label;
        EXPECT_FALSE (loaded) << label;
        EXPECT_EQ (library.findSample ("x"), nullptr) << label;

        // As the metadata file: the popups' read and loadFolder find nothing, and a file dropped
        // from that folder loads without pitch classes.
        auto other = dir["Other"];
        writeAudioFile (other.getChildFile ("pad.wav"), 100);
        // Here the special file takes the metadata file name itself.
        ASSERT_TRUE (fixtures::makeSpecialFile (other.getChildFile (SampleLibrary::metadataFileName), kind)) << label;

        // data starts as the integer 1, so isVoid below holds only if the timed lambda ran and
        // assigned the result.
        juce::var data (1);
        EXPECT_LT (secondsToRun (label, [&] { data = SampleLibrary::readSamplesData (other.getChildFile (SampleLibrary::metadataFileName)); }),
                   loadTimeLimitSeconds)
            << label;
        EXPECT_TRUE (data.isVoid()) << label;

        EXPECT_LT (secondsToRun (label, [&] { loaded = library.loadFolder (other, "O"); }), loadTimeLimitSeconds) << label;
        // loadFolder of Other fails: its metadata cannot be read, and, unlike a folder without
        // metadata, its loose pad.wav is not loaded instead.
        EXPECT_FALSE (loaded) << label;

        EXPECT_LT (secondsToRun (label, [&] { loaded = library.loadSample (other.getChildFile ("pad.wav"), {}, "UserPad1"); }),
                   loadTimeLimitSeconds)
            << label;
        // Dropped alone, pad.wav loads anyway, with no pitch classes, since the metadata beside it
        // gives nothing.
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
    // Folder holds only links, one to the audio and one to the metadata, each under the name the
    // library looks for.
    ASSERT_TRUE (dir["store/kick.wav"].createSymbolicLink (folder.getChildFile ("kick.wav"), false));
    ASSERT_TRUE (dir["store/samples_data.json"].createSymbolicLink (folder.getChildFile (SampleLibrary::metadataFileName), false));

    EXPECT_TRUE (SampleLibrary::readSamplesData (folder.getChildFile (SampleLibrary::metadataFileName)).isObject());
    SampleLibrary library;
    EXPECT_TRUE (library.loadFolder (folder, "F"));
    ASSERT_NE (library.findSample ("kick"), nullptr);
    // The linked metadata gives kick C and E, {0, 4}, so both links were read through to their
    // targets.
    EXPECT_EQ (toVector (library.findSample ("kick")->pitchClasses), (std::vector<int> { 0, 4 }));
}

//==============================================================================
// Ordinary integer files decode to exactly the values their samples stand for, the values the
// framework's own readers give: value / 2^(bits - 1), bit for bit, on every channel.

TEST (SampleLibraryLoadSample, OrdinaryIntegerFilesDecodeBitForBit)
{
    // A separate format manager writes the test files and reads them back as the reference decode.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (auto extension : { ".wav", ".aiff", ".flac" })
    {
        for (int bits : { 16, 24 })
        {
            const auto label = juce::String (extension) + ", " + juce::String (bits) + " bits";
            // The largest sample value: 32767 at 16 bits, 8388607 at 24.
            const int top = (1 << (bits - 1)) - 1;
            // Edge values first: zero, plus and minus one, both extremes and fixed values inside
            // the range; 12345 % top stays 12345 at 16 bits.
            std::vector<int> values { 0, 1, -1, top, -top - 1, top / 3, -(top / 7), 12345 % top, -(54321 % top) };
            // 3000 more values spread over the range: i times 2654435761 modulo 2 x top + 1,
            // shifted down by top, so each lies in -top to top; the product is taken in 64 bits
            // and cannot overflow.
            for (int i = 0; i < 3000; ++i)
                values.push_back ((int) ((juce::int64) i * 2654435761u % (juce::uint32) (2 * top + 1)) - top);
            const int frames = (int) values.size();

            TempDir dir;
            const auto file = dir[juce::String ("exact") + extension];
            {
                // The writer lives in this block: leaving it destroys the writer, which finishes
                // the file before the library reads it.
                auto* format = formats.findFormatForFileExtension (extension);
                ASSERT_NE (format, nullptr) << label;
                auto stream = file.createOutputStream();
                // createWriterFor gets the raw stream; the unique_ptr gives it up only after the
                // writer exists, so a failed create still deletes the stream.
                std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), 48000.0, 2, bits, {}, 0));
                ASSERT_NE (writer, nullptr) << label;
                stream.release();
                // The writers take integers left-justified in 32 bits; the right channel is inverted.
                std::vector<int> left, right;
                for (auto v : values)
                {
                    left.push_back ((int) ((juce::uint32) v << (32 - bits)));
                    // The right channel holds the negation; the most negative value has no
                    // positive counterpart in range, so it maps to top instead, -32768 becoming
                    // 32767 at 16 bits.
                    right.push_back ((int) ((juce::uint32) (v == -top - 1 ? top : -v) << (32 - bits)));
                }
                // The channel list ends with a null pointer, as the writer's write expects.
                const int* channels[] = { left.data(), right.data(), nullptr };
                ASSERT_TRUE (writer->write (channels, frames)) << label;
            }

            SampleLibrary library;
            // No metadata and no list: the entry carries the decoded audio only.
            ASSERT_TRUE (library.loadSample (file, {}, "exact")) << label;
            auto* entry = library.findSample ("exact");
            ASSERT_EQ (entry->getLength(), frames) << label;
            ASSERT_EQ (entry->numChannels, 2) << label;

            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
            ASSERT_NE (reader, nullptr) << label;
            juce::AudioBuffer<float> framework (2, frames);
            // Reads both channels of every frame into a float buffer, the framework's own
            // conversion to compare against.
            ASSERT_TRUE (reader->read (&framework, 0, frames, 0, true, true)) << label;

            // 1 / 2^(bits - 1): at 16 bits -32768 maps to exactly -1.0 and 32767 to 0.999969.
            const auto scale = 1.0f / (float) (1 << (bits - 1));
            for (int i = 0; i < frames; ++i)
            {
                const float expectedLeft = (float) values[(size_t) i] * scale;
                const float expectedRight = (float) (values[(size_t) i] == -top - 1 ? top : -values[(size_t) i]) * scale;
                // No tolerance: ASSERT_EQ on floats demands the identical value, and the first
                // mismatching frame stops the case.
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
    // Key extensions differ from the files: Bell.WAV matches exactly, Pad has no extension,
    // Hit.flac differs only in case, and Tom.wav names an extension the file does not have.
    writeSamplesData (listed, R"({
        "Bell.WAV": { "note_names": ["C"], "pitch_classes": [0] },
        "Pad": { "note_names": ["D"] },
        "Hit.flac": { "note_names": ["E"] },
        "Tom.wav": { "note_names": ["F"] }
    })");

    SampleLibrary library;
    // Deep counts through its samples sub-folder and NotAudio not at all; the result is compared
    // as a StringArray.
    EXPECT_EQ (library.listSampleFolders (root), juce::StringArray ({ "Deep", "Listed", "Loose" }));

    std::vector<juce::String> looseNames;
    // findAudioFiles returns the files themselves, whose names keep the case they have on disk.
    for (auto& file : SampleLibrary::findAudioFiles (loose))
        looseNames.push_back (file.getFileName());
    EXPECT_EQ (looseNames, (std::vector<juce::String> { "KICK.WAV", "Snare.Wav" }));
    // For Deep, whose audio lies only in samples, the search goes into the sub-folder and finds
    // its one file.
    EXPECT_EQ (SampleLibrary::findAudioFiles (root.getChildFile ("Deep")).size(), 1);

    EXPECT_TRUE (library.loadFolder (loose, "Loose"));
    // Names drop the extension and keep the stem's case.
    EXPECT_EQ (toVector (library.getFolderSamples ("Loose")), (std::vector<juce::String> { "KICK", "Snare" }));

    EXPECT_TRUE (library.loadFolder (listed, "Listed"));
    EXPECT_EQ (toVector (library.getFolderSamples ("Listed")), (std::vector<juce::String> { "Bell", "Hit", "Pad", "Tom" }));
    // Hit.flac finds Hit.FLAC and takes E, 4.
    EXPECT_EQ (toVector (library.findSample ("Hit")->pitchClasses), (std::vector<int> { 4 }));
    // Tom.wav is tried before any other extension, and finds Tom.AIF only through them.
    EXPECT_EQ (toVector (library.findSample ("Tom")->pitchClasses), (std::vector<int> { 5 }));

    const auto samples = listed.getChildFile ("samples");
    // findListedFile matches a bare name, or a name with an extension, against the files while
    // ignoring the case of the extension only.
    EXPECT_EQ (SampleLibrary::findListedFile (samples, "Pad"), samples.getChildFile ("Pad.Wav"));
    EXPECT_EQ (SampleLibrary::findListedFile (samples, "Bell.wav"), samples.getChildFile ("Bell.WAV"));
    EXPECT_EQ (SampleLibrary::findListedFile (samples, "bell"), juce::File()); // the name itself keeps its case

    // A file dropped alone finds its metadata under a key whose extension differs in case.
    SampleLibrary dropped;
    // A second library, so Bell loads fresh from the single file and finds its metadata in the
    // folder above samples.
    ASSERT_TRUE (dropped.loadSample (samples.getChildFile ("Bell.WAV"), {}, "Pad0"));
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
    // Two bytes per frame for 16-bit mono: 8 Mi frames claim 16777216 data bytes.
    const auto dataBytes = frames * 2;
    header.write ("RIFF", 4);
    // The casts to int fit the sizes this file passes, at most 36 + 16777216 for the RIFF field.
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
    // truncate extends the file to header plus data length, leaving the data as a hole that reads
    // back as zeros; ASSERT here returns from this helper only.
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) (44 + dataBytes)), 0);
}

// Collects every message sent to juce::Logger while an instance exists.
class CapturedLog : public juce::Logger
{
public:
    // The constructor installs the logger and the destructor removes it, so the framework never
    // keeps a pointer to a destroyed object.
    CapturedLog() { juce::Logger::setCurrentLogger (this); }
    ~CapturedLog() override { juce::Logger::setCurrentLogger (nullptr); }

    // One entry per logged message, in order.
    juce::StringArray lines;

private:
    void logMessage (const juce::String& message) override { lines.add (message); }
};
} // namespace

TEST (SampleLibraryBudget, ALoadThatWouldPassTheBoundKeepsWhatItLoadedAndRefusesTheRest)
{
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

    // The budget is created outside the library's scope, so it outlives the library and can be
    // checked after the library is destroyed.
    DecodedAudioBudget budget (80 * megabyte);
    {
        SampleLibrary library (budget);
        CapturedLog log;

        bool loaded = false;
        // a1 costs about 4 KB and a2 and a3 32 MB each, about 64 MB together; a4 would bring 96
        // MB, past the 80 MB bound, so it is refused and the load stops there with a5 untried.
        // Decoding 64 MB is given five times the usual limit.
        EXPECT_LT (fixtures::secondsToRun ("stems", [&] { loaded = library.loadFolder (folder, "Stems"); }), 5 * fixtures::loadTimeLimitSeconds);
        EXPECT_TRUE (loaded);
        EXPECT_EQ (toVector (library.getFolderSamples ("Stems")), (std::vector<juce::String> { "a1", "a2", "a3" }));
        EXPECT_EQ (library.findSample ("a2")->getLength(), sparseFrames);
        EXPECT_GE (budget.getUsed(), 64 * megabyte);
        EXPECT_LE (budget.getUsed(), 80 * megabyte);

        // Two log lines: the first names the refused file and the bound, the second counts the
        // files refused after it, here a5 alone.
        ASSERT_EQ (log.lines.size(), 2) << log.lines.joinIntoString ("\n").toStdString();
        EXPECT_TRUE (log.lines[0].contains ("a4.wav")) << log.lines[0];
        EXPECT_TRUE (log.lines[0].contains ("80 MB")) << log.lines[0];
        EXPECT_TRUE (log.lines[1].contains ("1 further files")) << log.lines[1];

        // A later load of another folder starts afresh, within what is left.
        EXPECT_TRUE (library.loadFolder (dir["Other"], "Other"));
        // b1's 4 KB fits in the roughly 16 MB left below the bound.
        EXPECT_NE (library.findSample ("b1"), nullptr);

        // A file larger than what is left is refused at once, without decoding it.
        EXPECT_LT (fixtures::secondsToRun ("a4", [&] { EXPECT_FALSE (library.loadSample (folder.getChildFile ("a4.wav"), {}, "Pad0")); }),
                   fixtures::loadTimeLimitSeconds);

        // After clear the budget reads 0 again, with no consumer registered to hold entries back.
        library.clear();
        EXPECT_EQ (budget.getUsed(), 0);

        // With the bytes back, the whole folder fits... up to the bound again.
        EXPECT_TRUE (library.loadFolder (folder, "Stems"));
        // Reloading fits a1, a2 and a3 again and stops at a4, as the first time.
        EXPECT_EQ (library.getFolderSize ("Stems"), 3);
    }
    // Destroying the library leaves nothing charged to the budget.
    EXPECT_EQ (budget.getUsed(), 0);
}
