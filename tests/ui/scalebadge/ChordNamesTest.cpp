/*
 * Tests the chord-naming helpers: note names and scale words, the comma key built from a 12-bit
 * pitch-class mask, the cleanup of dictionary chord strings by formatChordName, and
 * lookupChordName against both the embedded JSON dictionary and small ChordNameTable instances
 * built from literal text. Lookups take a root and a mask, and the expectations show three rules:
 * the mask's upper four bits are ignored, an entry at the asked root wins, and otherwise the set's
 * first entry is named after the asked root. The last two tests check the embedded file's shape
 * and that its Python generator reproduces it byte for byte.
 */
#include "ui/scalebadge/ChordNameTable.h"
#include "ui/scalebadge/ChordNames.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <set>

namespace
{
// Built from single code points, these signs are appended to letter names in expected values, as
// in "E" + flat for pitch class 3.
const juce::String flat = juce::String::charToString ((juce::juce_wchar) 0x266d);
const juce::String sharp = juce::String::charToString ((juce::juce_wchar) 0x266f);

// Sets bit n for each pitch class n, so {0, 3, 7, 10} gives 1 + 8 + 128 + 1024 = 0x489. Repeated
// pitch classes change nothing, and classes above 15 are lost in the cast to uint16_t.
uint16_t maskOf (std::initializer_list<int> pitchClasses)
{
    uint16_t mask = 0;
    for (const auto pitchClass : pitchClasses)
        mask = (uint16_t) (mask | (1u << pitchClass));
    return mask;
}

/** Text from UTF-8 source bytes, so that ♭ and ♯ can be written as they look. */
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// If the resource failed to parse, the result would hold no DynamicObject, and the ASSERT_NE in
// the format test would stop there.
juce::var embeddedDictionary()
{
    return juce::JSON::parse (
        juce::String::fromUTF8 (BinaryData::chords_no_supersets_json, BinaryData::chords_no_supersets_jsonSize));
}
} // namespace

// Sharp names wrap modulo 12, so 13 gives C# and both −1 and −13 give B. Flat names give "C" for
// both 12 and −1, so they do not wrap the same way. Scale words fall back to "unknown" outside
// 0..6.
TEST (ChordNames, NoteNamesAndScaleWordsReduceOrRejectOutOfRangeValues)
{
    EXPECT_EQ (noteNameWithSharps (1), "C#");
    EXPECT_EQ (noteNameWithSharps (13), "C#");
    EXPECT_EQ (noteNameWithSharps (-1), "B");
    EXPECT_EQ (noteNameWithSharps (-13), "B");

    EXPECT_EQ (noteNameWithFlats (3), "E" + flat);
    EXPECT_EQ (noteNameWithFlats (10), "B" + flat);
    EXPECT_EQ (noteNameWithFlats (11), "B");
    EXPECT_EQ (noteNameWithFlats (12), "C");
    EXPECT_EQ (noteNameWithFlats (-1), "C");

    EXPECT_EQ (scaleTypeWord (0), "acoustic");
    EXPECT_EQ (scaleTypeWord (6), "whole tone");
    EXPECT_EQ (scaleTypeWord (7), "unknown");
    EXPECT_EQ (scaleTypeWord (-1), "unknown");
}

// The key lists set bits 0..11 in ascending order whatever order they were given in. The bits of
// 0xf000 are dropped, and an empty set gives an empty key.
TEST (ChordNames, KeyOfAMaskUsesOnlyThePitchClassBits)
{
    EXPECT_EQ (chordTableKey (maskOf ({ 0, 3, 7, 10 })), "0,3,7,10");
    EXPECT_EQ (chordTableKey (maskOf ({ 11, 1, 6 })), "1,6,11");
    EXPECT_EQ (chordTableKey (0xf000), "");
    EXPECT_EQ (chordTableKey ((uint16_t) (0xf000 | maskOf ({ 2, 9 }))), "2,9");
    EXPECT_EQ (chordTableKey (0), "");
}

TEST (ChordNames, FormatStripsDictionaryDecorationsAndDrawsSigns)
{
    struct Case
    {
        const char* rootName;
        const char* chord;
        const char* expected;
    };

    // The cases show the rules: the root and the chord are joined by a space. A lower-case prefix
    // of one or two letters before an underscore is removed, along with the underscore. A trailing
    // dash plus digits is removed only when something precedes it and the name has a single dash.
    // Any b or # that is not leading becomes a sign, and byte-by-byte sign encodings are rebuilt
    // unless they are cut short.
    const Case cases[] = {
        { "D", "_13#9-110", "D 13♯9" },
        { "D♭", "cs_m7-13", "D♭ m7" }, // property-name form
        { "A", "a_7 alt.-91", "A 7 alt." },
        { "C", "ab_7-17", "C 7" },   // two-letter prefix
        { "C", "abc_7", "C a♭c_7" }, // prefix too long: kept
        { "C", "Ab_7", "C A♭_7" },   // not lower case: kept
        { "C", "_m7♭5-25", "C m7♭5" },
        { "C", "m7b5", "C m7♭5" },
        { "C", "b9sus", "C b9sus" }, // a leading b stays a letter
        { "C", "7#9b13", "C 7♯9♭13" },
        { "C",
          "m7\xc3\xa2\xc2\x99\xc2\xad"
          "5",
          "C m7♭5" }, // UTF-8 of ♭ read byte by byte
        { "C",
          "7\xc3\xa2\xc2\x99\xc2\xaf"
          "9",
          "C 7♯9" },                                         // and of ♯
        { "C", "7\xc3\xa2\xc2\x99", "C 7\xc3\xa2\xc2\x99" }, // cut short: copied as it is
        { "C", "7-", "C 7" },
        { "C", "7-5x", "C 7-5x" }, // not a serial number
        { "C", "-13", "C -13" },   // nothing before the dash
        { "C", "m7-13-2", "C m7-13-2" },
        { "C", "_", "C " },
        { "C", "", "C " },
    };

    // Streaming c.chord names the failing case in the test output.
    for (const auto& c : cases)
        EXPECT_EQ (formatChordName (utf8 (c.rootName), utf8 (c.chord)), utf8 (c.expected)) << c.chord;
}

TEST (ChordNames, EmbeddedDictionaryNamesTheWorkedChords)
{
    struct Case
    {
        std::initializer_list<int> pitchClasses;
        int chordRoot;
        const char* expected;
    };

    // The set {0, 3, 7, 10} is named "C m7" at root 0 but "E♭ 6" at root 3, so the name depends on
    // the root as well as the set. Three-note and empty masks find nothing, since every entry
    // holds 4 to 6 pitch classes.
    const Case cases[] = {
        { { 0, 2, 6, 9 }, 2, "D 7" },
        { { 0, 3, 7, 10 }, 0, "C m7" },
        { { 0, 3, 7, 10 }, 3, "E♭ 6" },
        { { 1, 6, 7, 9 }, 9, "A 13" },
        { { 0, 1, 4, 10 }, 0, "C 7♭9" },
        { { 0, 3, 6, 10 }, 0, "C m7♭5" },
        { { 0, 2, 4, 7, 9 }, 0, "C 6/9" },
        { { 3, 4, 6, 9, 10 }, 6, "G♭ 13♯9" },
        { { 0, 4, 7 }, 0, "" }, // triads are not in the dictionary
        { { 0, 1, 2, 3 }, 0, "" },
        { {}, 0, "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lookupChordName (c.chordRoot, maskOf (c.pitchClasses)), utf8 (c.expected))
            << chordTableKey (maskOf (c.pitchClasses)) << " at root " << c.chordRoot;
}

TEST (ChordNames, GarbageMasksAndRootsFromTheCompanionStayHarmless)
{
    const auto minorSeventh = maskOf ({ 0, 3, 7, 10 });

    EXPECT_EQ (lookupChordName (0, 0xf000), "");
    // The 0xf000 bits are ignored, so this looks up the plain minor-seventh set.
    EXPECT_EQ (lookupChordName (0, (uint16_t) (0xf000 | minorSeventh)), "C m7");

    // No entry at the asked root: the set's first entry, named after the asked root.
    EXPECT_EQ (lookupChordName (5, minorSeventh), "F 6");
    // Roots 15 and −1 both come out as C rather than wrapping modulo 12, under which 15 would be
    // D♯.
    EXPECT_EQ (lookupChordName (15, minorSeventh), "C 6");
    EXPECT_EQ (lookupChordName (-1, minorSeventh), "C 6");
    // Mask 0xffff keeps all twelve pitch classes after the high bits are dropped, and no entry has
    // that many, so the result is empty.
    EXPECT_EQ (lookupChordName (INT_MIN, 0xffff), "");
}

TEST (ChordNames, FirstEntryInFileOrderWinsAmongThoseOfTheRoot)
{
    // All three entries share one set. At root 0 two entries match and the earlier one, "_m7-13",
    // wins. Root 7 has no entry, so the first entry in the file, "_6-4", is named after G.
    const ChordNameTable table (utf8 (R"({
        "ds_6-4":    { "chord_type": "_6-4",    "root": 3, "prime_form_kinda": [0, 3, 7, 10] },
        "c_m7-13":   { "chord_type": "_m7-13",  "root": 0, "prime_form_kinda": [0, 3, 7, 10] },
        "c_x-99":    { "chord_type": "_X-99",    "root": 0, "prime_form_kinda": [0, 3, 7, 10] }
    })"));

    EXPECT_EQ (lookupChordName (table, 0, maskOf ({ 0, 3, 7, 10 })), "C m7");
    EXPECT_EQ (lookupChordName (table, 3, maskOf ({ 0, 3, 7, 10 })), utf8 ("E♭ 6"));
    EXPECT_EQ (lookupChordName (table, 7, maskOf ({ 0, 3, 7, 10 })), "G 6");
}

TEST (ChordNames, MissingOrMalformedDictionaryGivesNoNames)
{
    // Each text lacks an object of entries whose pitch classes form a JSON array. The cases are
    // empty, truncated, non-JSON, a top-level array, non-object values, and a string in place of
    // the array. None of them may throw, and every lookup must come back empty.
    const char* const texts[] = {
        "",
        "{",
        "not json",
        "[ { \"chord_type\": \"_7-17\", \"root\": 2, \"prime_form_kinda\": [0, 2, 6, 9] } ]",
        "{ \"d_7-17\": [0, 2, 6, 9], \"x\": 5, \"y\": \"_7-17\" }",
        "{ \"d_7-17\": { \"chord_type\": \"_7-17\", \"root\": 2, \"prime_form_kinda\": \"0,2,6,9\" } }",
    };

    for (const auto* text : texts)
    {
        const ChordNameTable table (text);
        EXPECT_EQ (lookupChordName (table, 2, maskOf ({ 0, 2, 6, 9 })), "") << text;
    }
}

TEST (ChordNames, EntriesWithMissingFieldsStillCount)
{
    // "skipped" is not an object, so it cannot match. The entry with no chord_type still names its
    // set, giving just the root and a space.
    const ChordNameTable table (R"({
        "skipped": 7,
        "noRoot": { "chord_type": "_7-17", "prime_form_kinda": [0, 4, 7, 10] },
        "noType": { "root": 2, "prime_form_kinda": [0, 2, 6, 9] }
    })");

    EXPECT_EQ (lookupChordName (table, 0, maskOf ({ 0, 4, 7, 10 })), "C 7");
    EXPECT_EQ (lookupChordName (table, 2, maskOf ({ 0, 2, 6, 9 })), "D ");
}

TEST (ChordDictionary, HoldsEveryChordTypeAtEveryRootInItsFormat)
{
    const auto dictionary = embeddedDictionary();
    auto* entries = dictionary.getDynamicObject();
    ASSERT_NE (entries, nullptr);

    const char* const spellings[] = { "c", "cs", "d", "ds", "e", "f", "fs", "g", "gs", "a", "as", "b" };
    std::map<juce::String, std::set<int>> rootsByType;
    std::set<std::pair<int, juce::String>> setsAtRoots;
    const auto& properties = entries->getProperties();
    // 1368 = 114 chord types × 12 roots, matching the counts checked after the loop.
    EXPECT_EQ (properties.size(), 1368);

    for (const auto& property : properties)
    {
        const auto& entry = property.value;
        const auto chordType = entry["chord_type"].toString();
        const int root = entry["root"];
        // This asserts rather than expects so that spellings[root] is never indexed out of range.
        ASSERT_TRUE (root >= 0 && root < 12) << property.name.toString();
        EXPECT_EQ (property.name.toString(), spellings[root] + chordType);
        EXPECT_TRUE (chordType.startsWith ("_")
                     && chordType.fromLastOccurrenceOf ("-", false, false).containsOnly ("0123456789"))
            << chordType;
        rootsByType[chordType].insert (root);

        const auto* pitchClasses = entry["prime_form_kinda"].getArray();
        const auto* fromRoot = entry["root_transposed_to_zero"].getArray();
        ASSERT_TRUE (pitchClasses != nullptr && fromRoot != nullptr) << property.name.toString();
        EXPECT_TRUE (pitchClasses->size() >= 4 && pitchClasses->size() <= 6) << property.name.toString();
        std::set<int> expected;
        // For example, root 2 with intervals {0, 4, 7, 10} gives {2, 6, 9, 0}, the set that the
        // lookup test names "D 7".
        for (const auto& interval : *fromRoot)
            expected.insert ((root + (int) interval) % 12);
        std::set<int> actual;
        juce::StringArray key;
        for (int i = 0; i < pitchClasses->size(); ++i)
        {
            actual.insert ((*pitchClasses)[i]);
            key.add ((*pitchClasses)[i].toString());
            // Strictly ascending entries hold no duplicates and list their pitch classes in the
            // same order chordTableKey produces, so the joined key matches a lookup key.
            if (i > 0)
            {
                EXPECT_LT ((int) (*pitchClasses)[i - 1], (int) (*pitchClasses)[i]) << property.name.toString();
            }
        }
        EXPECT_EQ (actual, expected) << property.name.toString();
        EXPECT_TRUE (entry["original_voicing"].isArray());
        EXPECT_TRUE (entry["scale_supersets"].isArray() && entry["scale_supersets"].size() == 0);

        // One name for a pitch-class set at any one root.
        EXPECT_TRUE (setsAtRoots.insert ({ root, key.joinIntoString (",") }).second) << property.name.toString();
    }

    EXPECT_EQ (rootsByType.size(), 114u);
    for (const auto& [chordType, roots] : rootsByType)
        EXPECT_EQ (roots.size(), 12u) << chordType;

    // These are the chord types that the format and lookup tests above depend on.
    for (const auto* chordType :
         { "_6-4", "_m7-13", "_7-17", "_m7♭5-25", "_6/9-42", "_7 alt.-91", "_7♭9-107", "_13#9-110" })
        EXPECT_EQ (rootsByType.count (utf8 (chordType)), 1u) << chordType;
}

TEST (ChordDictionary, GeneratorRebuildsTheEmbeddedFile)
{
    // The fixtures directory sits two levels below the source root holding resources/.
    const auto sourceRoot = juce::File (DRISK_TEST_FIXTURES_DIR).getParentDirectory().getParentDirectory();
    const auto generator = sourceRoot.getChildFile ("resources/generate_chords.py");
    ASSERT_TRUE (generator.existsAsFile());

    const juce::TemporaryFile output ("chords.json");
    juce::ChildProcess python;
    // The generator is handed the temporary file's path as its only argument and must exit with 0.
    // Its output is shown if it does not.
    ASSERT_TRUE (
        python.start (juce::StringArray { "python3", generator.getFullPathName(), output.getFile().getFullPathName() }))
        << "python3 is needed to run the chord dictionary's generator";
    const auto messages = python.readAllProcessOutput();
    ASSERT_EQ (python.getExitCode(), 0u) << messages;

    juce::MemoryBlock regenerated;
    ASSERT_TRUE (output.getFile().loadFileAsData (regenerated));
    const juce::MemoryBlock embedded (BinaryData::chords_no_supersets_json,
                                      (size_t) BinaryData::chords_no_supersets_jsonSize);
    // The bytes are compared directly, so a hand edit to the JSON or any change in the generator's
    // output format or key order fails here.
    EXPECT_TRUE (regenerated == embedded)
        << "resources/chords_no_supersets.json differs from what the generator writes";
}
