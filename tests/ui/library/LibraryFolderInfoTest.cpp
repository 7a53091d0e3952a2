/*
 * Checks how the figures of a library folder are worked out: LibraryFolderInfo reads
 * samples_data.json when there is one, counts the folder's audio files otherwise, and marks
 * refused or odd metadata as unreadable. LibraryFolderInfoCache keeps those records and reads a
 * folder again only when its metadata's size or modification time has changed, when a file's time
 * is still too recent to trust, or when an audio folder's time has changed. The pitch-class filter
 * and LibraryFolderFilter's search, sorting and count text are checked on hand-built records.
 */
#include "tests/support/AudioFixtures.h"
#include "tests/support/GeneratedLibrary.h"
#include "tests/support/HostileFiles.h"

#include "engine/library/SampleFolderFormat.h"
#include "engine/library/SampleLibrary.h"
#include "ui/library/LibraryFolderFilter.h"
#include "ui/library/LibraryFolderInfo.h"
#include "ui/library/LibraryFolderInfoCache.h"

#include <gtest/gtest.h>

using fixtures::TempDir;
using fixtures::writeSamplesData;
using fixtures::writeText;

namespace
{
juce::String deeplyNested (int depth)
{
    // depth opening brackets, then as many closing ones, so the JSON stays valid at any depth:
    // depth 2 gives { "a": [[]] }.
    return "{ \"a\": " + juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth) + " }";
}

juce::String hugeObject()
{
    // A valid object, well beyond the size any real metadata file has.
    return "{ \"a\": { \"pitch_classes\": [1, 2] }, \"padding\": \""
           + juce::String::repeatedString ("x", 9 * 1024 * 1024) + "\" }";
}
} // namespace

// Outside the anonymous namespace, where the test framework's printer finds it.
std::ostream& operator<< (std::ostream& os, const LibraryFolderInfo& info)
{
    // Lets a failing EXPECT_EQ print both records field by field instead of as raw bytes.
    return os << "{" << info.sampleCount << ", " << info.minPitchClasses << ", " << info.maxPitchClasses << ", type "
              << info.libraryType << (info.unreadable ? ", unreadable" : "") << "}";
}

//==============================================================================
TEST (LibraryFolderInfo, FiguresOfAFolder)
{
    struct Case
    {
        const char* what;
        juce::String json; // empty: the folder has no samples_data.json
        int audioFiles;    // WAV files written directly in the folder
        // Written as { sampleCount, smallest pitch-class count, largest pitch-class count, library
        // type, unreadable }.
        LibraryFolderInfo expected;
        const char* figures;
        const char* tag;
    };

    // An empty pitch_classes array counts as zero and pulls the smallest count to 0, and the
    // figures then drop the bracket: { 2, 0, 2 } shows "2". Values that are not arrays are
    // skipped, so only the four-class array sets { 3, 4, 4 }.
    const Case cases[] = {
        { "three pitch classes each",
          fixtures::samplesDataJson ("s", 12, { 3 }, "oneshot"),
          0,
          { 12, 3, 3, LibraryFolderInfo::oneshot },
          "12 (3pc)",
          "ONESHOT" },
        { "two to four pitch classes",
          fixtures::samplesDataJson ("s", 12, { 2, 4, 3 }, "phrase"),
          0,
          { 12, 2, 4, LibraryFolderInfo::phrase },
          "12 (2-4pc)",
          "PHRASE" },
        { "note names only", fixtures::samplesDataJson ("s", 6, {}), 0, { 6, 0, 0, 0 }, "6", "" },
        { "no metadata: audio files counted", {}, 3, { 3, 0, 0, 0 }, "3", "" },
        { "type read without letter case, keys with _ skipped, every other key counted",
          R"({ "_library_type": "LOOP", "_comment": "x", "a": 5, "b": "text", "c": { "pitch_classes": [1, 2] } })",
          0,
          { 3, 2, 2, LibraryFolderInfo::loop },
          "3 (2pc)",
          "LOOP" },
        { "empty arrays count as arrays",
          R"({ "a": { "pitch_classes": [] }, "b": { "pitch_classes": [4, 5] } })",
          0,
          { 2, 0, 2, 0 },
          "2",
          "" },
        { "pitch_classes that are not arrays",
          R"({ "a": { "pitch_classes": 5 }, "b": { "pitch_classes": "0 4 7" }, "c": { "pitch_classes": [0, 4, 7, 11] } })",
          0,
          { 3, 4, 4, 0 },
          "3 (4pc)",
          "" },
        { "type that is not a string or not known", R"({ "_library_type": 1, "a": {} })", 0, { 1, 0, 0, 0 }, "1", "" },
        { "unknown type", R"({ "_library_type": "drone", "a": {} })", 0, { 1, 0, 0, 0 }, "1", "" },
        // A file the reader refuses loads nothing, so no count is shown, and never a 0.
        { "not an object: audio files not counted", "[1, 2, 3]", 2, { 0, 0, 0, 0, true }, "unreadable", "" },
        { "cut off", R"({ "a": { "pitch_classes": [1, )", 2, { 0, 0, 0, 0, true }, "unreadable", "" },
        { "nested too deeply to parse safely", deeplyNested (100000), 0, { 0, 0, 0, 0, true }, "unreadable", "" },
        { "too large to read", hugeObject(), 0, { 0, 0, 0, 0, true }, "unreadable", "" },
        { "more keys than the reader takes",
          fixtures::samplesDataJson ("s", 20001, { 3 }),
          0,
          { 0, 0, 0, 0, true },
          "unreadable",
          "" },
    };

    for (auto& c : cases)
    {
        TempDir root;
        auto folder = root["Folder"];
        folder.createDirectory();
        // An empty json field means no metadata file is written, so the folder's audio files are
        // counted.
        if (c.json.isNotEmpty())
            writeSamplesData (folder, c.json);
        fixtures::writeSilentWavs (folder, "take", c.audioFiles);

        const auto info = LibraryFolderInfo::fromFolder (folder);
        EXPECT_EQ (info, c.expected) << c.what;
        EXPECT_EQ (info.getFiguresText(), juce::String (c.figures)) << c.what;
        EXPECT_EQ (info.getTypeTag(), juce::String (c.tag)) << c.what;
    }
}

TEST (LibraryFolderInfo, AudioCountIsWhatTheFolderLoads)
{
    TempDir root;
    auto folder = root["Raw"];
    fixtures::writeSilentWavs (folder, "a", 2);
    writeText (folder.getChildFile ("readme.txt"), "not audio");
    fixtures::writeSilentWavs (folder.getChildFile ("samples"), "nested", 5);

    // The files directly in the folder, as SampleLibrary::loadFolder takes them.
    EXPECT_EQ (LibraryFolderInfo::fromFolder (folder).sampleCount, 2);
    // Without a metadata file there is no metadata record at all, not an empty one.
    EXPECT_FALSE (LibraryFolderInfo::fromSamplesData (folder).has_value());
    // A folder that does not exist gives a default-constructed record rather than failing.
    EXPECT_EQ (LibraryFolderInfo::fromFolder (root["Vanished"]), LibraryFolderInfo());

    // Without any, those of the "samples" sub-folder.
    auto nested = root["Nested"];
    fixtures::writeSilentWavs (nested.getChildFile ("samples"), "n", 4);
    // With no audio files directly in the folder, those of its "samples" sub-folder count: 4 here.
    EXPECT_EQ (LibraryFolderInfo::fromFolder (nested).sampleCount, 4);
}

// A metadata entry that cannot be read still describes its folder: the popup counts nothing and
// the library loads nothing, rather than both falling back to the folder's audio files.
TEST (LibraryFolderInfo, AMetadataEntryThatIsNoFileIsUnreadableAndLoadsNothing)
{
    for (auto kind : { fixtures::SpecialFile::fifo, fixtures::SpecialFile::socket, fixtures::SpecialFile::deviceLink,
                       fixtures::SpecialFile::linkLoop })
    {
        TempDir root;
        auto folder = root["Odd"];
        fixtures::writeSilentWavs (folder, "a", 2);
        // The special file takes the metadata file's name, so the two WAVs beside it must not be
        // counted.
        ASSERT_TRUE (fixtures::makeSpecialFile (folder.getChildFile (SampleFolderFormat::metadataFileName), kind))
            << fixtures::describe (kind);

        const auto info = LibraryFolderInfo::fromFolder (folder);
        EXPECT_TRUE (info.unreadable) << fixtures::describe (kind);
        EXPECT_EQ (info.sampleCount, 0) << fixtures::describe (kind);

        NonAudioLock nonAudioLock;
        SampleLibrary library { nonAudioLock };
        // The library refuses the same folder, so the popup's figures and what the library loads
        // agree on zero.
        EXPECT_FALSE (library.loadFolder (folder, "Odd")) << fixtures::describe (kind);
        EXPECT_EQ (library.getFolderSize ("Odd"), 0) << fixtures::describe (kind);
    }
}

//==============================================================================
class LibraryFolderInfoCacheTest : public ::testing::Test
{
protected:
    /** Gives a file a modification time long past, as an existing library's files have (the
        cache trusts only records read well after their files last changed): an hour ago, or
        that many minutes later. The same arguments give the same time. */
    void age (const juce::File& file, int minutesLater = 0)
    {
        ASSERT_TRUE (file.setLastModificationTime (anHourAgo + juce::RelativeTime::minutes (minutesLater)));
    }

    // Whole seconds only (divided by 1000, then multiplied back), so the time survives file
    // systems that keep seconds: 7,200,500 ms gives 7200 − 3600 = 3600 s.
    const juce::Time anHourAgo { (juce::Time::currentTimeMillis() / 1000 - 3600) * 1000 };

    int figuresAfterReads (const juce::File& folder, int& reads)
    {
        // The number of reads is the change in the cache's read counter across this one get.
        const int before = cache.getNumReads();
        const auto info = cache.get (folder);
        reads = cache.getNumReads() - before;
        return info.sampleCount;
    }

    /** Three keys in as many bytes as { "aa": {}, "bb": {} }. */
    static constexpr const char* threeKeysOfTheSameSize = R"({"a":{},"b":{},"c":1 })";

    TempDir root;
    LibraryFolderInfoCache cache;
};

TEST_F (LibraryFolderInfoCacheTest, ARecordIsReadAgainOnlyWhenItsMetadataChangedSizeOrTime)
{
    auto folder = root["Kit"];
    auto metadata = folder.getChildFile ("samples_data.json");
    writeSamplesData (folder, R"({ "aa": {}, "bb": {} })");
    // Aged so the record is trusted; a file changed just now would be read again on every get.
    age (metadata);

    int reads = 0;
    EXPECT_EQ (figuresAfterReads (folder, reads), 2);
    EXPECT_EQ (reads, 1);
    EXPECT_EQ (figuresAfterReads (folder, reads), 2);
    EXPECT_EQ (reads, 0) << "unchanged: served from the cache";

    // Same size, same time: the cache cannot tell, and keeps its record.
    const auto size = metadata.getSize();
    // Same size and, after ageing again, the same time: the cache still gives 2 although the file
    // now holds three keys.
    writeSamplesData (folder, threeKeysOfTheSameSize);
    ASSERT_EQ (metadata.getSize(), size);
    age (metadata);
    EXPECT_EQ (figuresAfterReads (folder, reads), 2);
    EXPECT_EQ (reads, 0);

    // Thirty minutes later is a new time, so the record is read again and the third key appears.
    age (metadata, 30);
    EXPECT_EQ (figuresAfterReads (folder, reads), 3) << "a new modification time";
    EXPECT_EQ (reads, 1);

    writeSamplesData (folder, R"({ "a": {}, "b": {}, "c": 1, "d": 2 })");
    // The same time as the previous call, so only the larger size can cause this read.
    age (metadata, 30);
    EXPECT_EQ (figuresAfterReads (folder, reads), 4) << "a new size";
    EXPECT_EQ (reads, 1);
}

TEST_F (LibraryFolderInfoCacheTest, AFileChangedJustNowIsReadAgainUntilItsTimeIsSettled)
{
    // Times may be kept to the second: a change within the same second, at the same size, must
    // not be missed.
    auto folder = root["Fresh"];
    writeSamplesData (folder, R"({ "aa": {}, "bb": {} })");

    int reads = 0;
    EXPECT_EQ (figuresAfterReads (folder, reads), 2);
    // Written within the same second and at the same size, so only the freshness of the time makes
    // the cache read again.
    writeSamplesData (folder, threeKeysOfTheSameSize);
    EXPECT_EQ (figuresAfterReads (folder, reads), 3);
    EXPECT_EQ (reads, 1);
}

TEST_F (LibraryFolderInfoCacheTest, AnAudioFolderIsCountedAgainWhenFilesComeOrGo)
{
    auto folder = root["Raw"];
    fixtures::writeSilentWavs (folder, "a", 2);
    // The folder's own modification time, which adding or removing a file changes.
    age (folder);

    int reads = 0;
    EXPECT_EQ (figuresAfterReads (folder, reads), 2);
    EXPECT_EQ (figuresAfterReads (folder, reads), 2);
    EXPECT_EQ (reads, 0);

    fixtures::writeSilentWavs (folder, "b", 1);
    EXPECT_EQ (figuresAfterReads (folder, reads), 3);
    EXPECT_EQ (reads, 1);

    // Metadata written later takes over from the audio count.
    writeSamplesData (folder, R"({ "x": {} })");
    // Once metadata exists, its one key counts instead of the three WAV files.
    EXPECT_EQ (figuresAfterReads (folder, reads), 1);
}

TEST (LibraryFolderInfo, PitchClassFilterPassesOnlyFoldersWhoseRangeHoldsTheCount)
{
    struct Case
    {
        int smallest, largest;
        std::vector<int> passing; // filters 1..8 that let the folder through
    };

    // Filter n lets a folder through when n lies between its smallest and largest counts; filter 8
    // stands for 8 or more, so {9,9} and {7,9} pass it while {1,7} does not. A record without
    // arrays, {0,0}, passes no filter.
    const Case cases[] = {
        { 3, 3, { 3 } }, { 2, 4, { 2, 3, 4 } }, { 0, 0, {} }, // no arrays: hidden by every filter
        { 9, 9, { 8 } }, { 7, 9, { 7, 8 } },    { 1, 7, { 1, 2, 3, 4, 5, 6, 7 } },
        { 8, 8, { 8 } },
    };

    for (auto& c : cases)
    {
        LibraryFolderInfo info { 10, c.smallest, c.largest, 0 };
        // Filter 0 lets every folder through, even one without pitch classes.
        EXPECT_TRUE (info.passesPitchClassFilter (0));
        for (int filter = 1; filter <= 8; ++filter)
        {
            const bool expected = std::find (c.passing.begin(), c.passing.end(), filter) != c.passing.end();
            EXPECT_EQ (info.passesPitchClassFilter (filter), expected)
                << c.smallest << "-" << c.largest << " under filter " << filter;
        }
    }
}

//==============================================================================
TEST (LibraryFolderFilter, SearchFilterAndBothOrders)
{
    const juce::StringArray all { "Folder2", "Folder10", "beta", "Alpha", "Soft pads", "Raw", "Loops" };
    // Only the type and the pitch-class range matter here; the sample counts are arbitrary.
    const LibraryFolderInfo::Map records {
        { "Folder2", { 4, 3, 3, LibraryFolderInfo::loop } },
        { "Folder10", { 4, 2, 4, LibraryFolderInfo::oneshot } },
        { "beta", { 4, 1, 1, LibraryFolderInfo::phrase } },
        { "Alpha", { 4, 0, 0, 0 } },
        { "Soft pads", { 12, 2, 4, LibraryFolderInfo::phrase } },
        { "Loops", { 3, 9, 9, LibraryFolderInfo::loop } },
        // "Raw" has no record: it passes no pitch-class filter and sorts as untyped
    };

    struct Case
    {
        const char* search;
        int filter;
        bool byType;
        juce::StringArray expected;
        const char* countText;
    };

    // Name order ignores letter case and compares digits as text, so Folder10 comes before
    // Folder2. By type: untyped (Alpha, Raw), then loop, phrase and oneshot, each group sorted by
    // name. Filter 3 keeps the ranges 3-3 and 2-4 but not beta's 1-1.
    const Case cases[] = {
        { "", 0, false, { "Alpha", "beta", "Folder10", "Folder2", "Loops", "Raw", "Soft pads" }, "7 folders" },
        { "", 0, true, { "Alpha", "Raw", "Folder2", "Loops", "beta", "Soft pads", "Folder10" }, "7 folders" },
        { "PAD", 0, false, { "Soft pads" }, "1/7" },
        { "o", 0, false, { "Folder10", "Folder2", "Loops", "Soft pads" }, "4/7" },
        { "", 3, false, { "Folder10", "Folder2", "Soft pads" }, "3/7" },
        { "", 8, false, { "Loops" }, "1/7" },
        { "", 3, true, { "Folder2", "Soft pads", "Folder10" }, "3/7" },
        { "zzz", 0, false, {}, "0/7" },
    };

    for (auto& c : cases)
    {
        LibraryFolderFilter filter;
        filter.searchText = c.search;
        filter.pitchClassFilter = c.filter;
        filter.sortByType = c.byType;

        const auto shown = filter.apply (all, records);
        EXPECT_EQ (shown, c.expected) << "search '" << c.search << "', filter " << c.filter << ", by type " << c.byType;
        // The full count "7 folders" when all seven are shown, otherwise shown/total, e.g. 4/7 for
        // the search "o".
        EXPECT_EQ (filter.getCountText (shown.size(), all.size(), "folders"), juce::String (c.countText)) << c.search;
    }
}
