#include "tests/support/AudioFileBytes.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/FuzzedFiles.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/JucePrinters.h"

#include "engine/library/SampleFolderFormat.h"
#include "engine/library/SampleLibrary.h"
#include "engine/voice/SampleVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>

// Bounded, seeded random-input tests of the two readers of outside files: the metadata reader
// and the audio loader. Valid files written here are mutated (bits flipped, bytes overwritten,
// inserted, removed, cut off) and fed to the library: nothing may crash, and whatever loads must
// be a well-formed entry that a voice can play. Headers that lie, special files and the hostile
// files that once hung or crashed a host are in SampleLibraryHostileFilesTest.cpp. Run this file
// under -fsanitize=address,undefined to also catch reads outside a buffer (README, "Sanitizers").

using fixtures::TempDir;
using fixtures::writeAudioFile;
using fuzzing::Bytes;
using fuzzing::expectPlayableEntry;
using fuzzing::readBytes;
using fuzzing::writeBytes;

namespace
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int iterationsPerInput = 60; // sanitizers run the decoders several times slower
#else
constexpr int iterationsPerInput = 250;
#endif

/** Byte-level mutations of the kinds that break parsers: bit flips, boundary values, inserted
    and removed runs, duplicated chunks and cut-off ends; one to four of them per case. */
class Mutator
{
public:
    explicit Mutator (uint32_t seed) : random (seed) {}

    Bytes mutate (Bytes data, const std::string& alphabet = {})
    {
        const int count = 1 + number (4);
        for (int i = 0; i < count && ! data.empty(); ++i)
        {
            switch (number (7))
            {
                case 0: // flip one bit
                    data[index (data)] ^= (uint8_t) (1u << number (8));
                    break;
                case 1: // overwrite one byte with a boundary value or, for text, a syntax character
                    data[index (data)] = pickByte (alphabet);
                    break;
                case 2: // overwrite a run of bytes (length and size fields live in runs of 2 to 8)
                {
                    const auto at = index (data);
                    const auto value = pickByte (alphabet);
                    for (size_t k = at; k < std::min (data.size(), at + 1 + (size_t) number (8)); ++k)
                        data[k] = number (2) == 0 ? value : (uint8_t) number (256);
                    break;
                }
                case 3: // insert a few bytes
                {
                    Bytes run ((size_t) (1 + number (16)));
                    for (auto& b : run)
                        b = pickByte (alphabet);
                    data.insert (data.begin() + (std::ptrdiff_t) index (data), run.begin(), run.end());
                    break;
                }
                case 4: // remove a run
                {
                    const auto at = index (data);
                    const auto end = std::min (data.size(), at + 1 + (size_t) number (64));
                    data.erase (data.begin() + (std::ptrdiff_t) at, data.begin() + (std::ptrdiff_t) end);
                    break;
                }
                case 5: // duplicate a chunk somewhere else
                {
                    const auto at = index (data);
                    const auto end = std::min (data.size(), at + 1 + (size_t) number (256));
                    Bytes chunk (data.begin() + (std::ptrdiff_t) at, data.begin() + (std::ptrdiff_t) end);
                    data.insert (data.begin() + (std::ptrdiff_t) index (data), chunk.begin(), chunk.end());
                    break;
                }
                default: // cut off the end
                    data.resize (index (data));
                    break;
            }
        }
        return data;
    }

    int number (int below) { return (int) (random() % (uint32_t) below); }

private:
    size_t index (const Bytes& data) { return (size_t) (random() % (uint32_t) data.size()); }

    uint8_t pickByte (const std::string& alphabet)
    {
        static const uint8_t boundaries[] = { 0x00, 0x01, 0x7f, 0x80, 0xfe, 0xff };
        if (! alphabet.empty() && number (2) == 0)
            return (uint8_t) alphabet[(size_t) number ((int) alphabet.size())];
        return number (2) == 0 ? boundaries[number ((int) sizeof (boundaries))] : (uint8_t) number (256);
    }

    std::mt19937 random;
};

} // namespace

//==============================================================================
TEST (SampleLibraryFuzz, MutatedAudioFilesLoadWellFormedOrNotAtAll)
{
    TempDir dir;

    // Valid starting points in every format the library decodes, stereo and mono.
    std::vector<std::pair<juce::String, Bytes>> seeds;
    for (auto name : { "stereo.wav", "mono.wav", "stereo.aiff", "stereo.flac", "mono.flac", "stereo.ogg" })
    {
        auto file = dir[juce::String ("seeds/") + name];
        ASSERT_TRUE (writeAudioFile (file, 1500, juce::String (name).startsWith ("mono") ? 1 : 2, 44100.0));
        seeds.emplace_back (file.getFileExtension(), readBytes (file));
    }
    seeds.emplace_back (".mp3", readBytes (juce::File (DRISK_TEST_FIXTURES_DIR).getChildFile ("tone.mp3")));

    Mutator mutator (20240611);
    int loaded = 0, refused = 0;

    for (size_t s = 0; s < seeds.size(); ++s)
    {
        NonAudioLock nonAudioLock;
        SampleLibrary library { nonAudioLock };
        for (int i = 0; i < iterationsPerInput; ++i)
        {
            const auto name = "case" + juce::String ((int) s) + "_" + juce::String (i);
            auto file = dir[name + seeds[s].first];
            writeBytes (file, mutator.mutate (seeds[s].second));

            const bool ok = library.loadSample (file, {}, "fuzz");
            auto* entry = library.findSample (name);
            EXPECT_EQ (ok, entry != nullptr) << name;
            if (entry != nullptr)
            {
                ++loaded;
                expectPlayableEntry (*entry, name);
            }
            else
            {
                ++refused;
            }
            file.deleteFile();
        }
    }

    // Both outcomes must occur, or the mutations are too mild or too harsh to prove anything.
    EXPECT_GT (loaded, 0);
    EXPECT_GT (refused, 0);
}

TEST (SampleLibraryFuzz, MutatedMetadataLoadsOnlyValidPitchClasses)
{
    TempDir dir;
    auto folder = dir["Folder"];
    for (auto name : { "kick", "snare", "pad 1", "Lead" })
        ASSERT_TRUE (writeAudioFile (folder.getChildFile ("samples").getChildFile (juce::String (name) + ".wav"), 64));
    ASSERT_TRUE (writeAudioFile (folder.getChildFile ("samples/loose.flac"), 64));

    const std::string valid = R"({
  "_library_type": "oneshot",
  "_comment": ["a", 1, {"b": null}],
  "kick.wav": { "note_names": ["C", "Eb", "G"], "pitch_classes": [0, 3, 7] },
  "snare": { "note_names": ["D#4", "fs"], "bpm": 120.5, "tags": ["x", "y"] },
  "pad 1": { "pitch_classes": [11, 2, 6], "note_names": ["B", "D", "F#"] },
  "Lead": { "note_names": ["A", "c", "e"] },
  "loose": { "pitch_classes": [4, -1, 12, 1e308, 3.5], "note_names": ["E"] }
})";
    const Bytes seed (valid.begin(), valid.end());
    const std::string jsonAlphabet = "{}[]\":,\\'0123456789.-+eE \n\tnulltruefalse\xc3\xa9\xff";

    Mutator mutator (424242);
    int parsedObjects = 0;

    for (int i = 0; i < iterationsPerInput * 4; ++i)
    {
        writeBytes (folder.getChildFile ("samples_data.json"), mutator.mutate (seed, jsonAlphabet));

        const auto parsed = SampleFolderFormat::readSamplesData (folder.getChildFile ("samples_data.json"));
        EXPECT_TRUE (parsed.isVoid() || parsed.isObject()) << i;
        if (parsed.isObject())
            ++parsedObjects;

        NonAudioLock nonAudioLock;
        SampleLibrary library { nonAudioLock };
        library.loadFolder (folder, "F");
        // The metadata found beside the file by loadSample without pitch classes.
        library.loadSample (folder.getChildFile ("samples/loose.flac"), {}, "G");

        for (auto& name : library.getFolderSamples ("F"))
        {
            auto* entry = library.findSample (name);
            ASSERT_NE (entry, nullptr) << i;
            // loadFolder only keeps samples with at least one valid note name.
            EXPECT_FALSE (entry->pitchClasses.isEmpty()) << i;
        }
        for (auto* entry : { library.findSample ("kick"), library.findSample ("snare"), library.findSample ("pad 1"),
                             library.findSample ("Lead"), library.findSample ("loose") })
        {
            if (entry != nullptr)
            {
                for (auto pc : entry->pitchClasses)
                    ASSERT_TRUE (pc >= 0 && pc < 12) << i;
            }
        }
    }

    EXPECT_GT (parsedObjects, 0);
}
