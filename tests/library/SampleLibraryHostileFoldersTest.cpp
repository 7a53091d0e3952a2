/*
 * Builds hostile audio files byte by byte and checks the sample library against them: each load
 * ends within a time limit, good files beside them still load, and anything that does load stays
 * within the decoder's peak bound and passes the playability check. The first test walks a fixed
 * table of cases. It puts each file in a folder of good files and loads it twice, once in a
 * whole-folder load through one library and once alone through a second, then checks that the two
 * results agree. The second test draws eight files per round from a seeded generator and loads
 * each round's folder and then every hostile file alone. One mt19937 drives all of the generator's
 * choices, so the same seed gives the same files in the same order.
 */
#include "tests/support/AudioFileBytes.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/FuzzedFiles.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/JucePrinters.h"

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

// The hostile files that once hung, crashed or deafened a host through its sample library, each
// written here as bytes beside good files, and seeded folders of every hostile class. Each load
// ends within a second, the good files load, and whatever else loads is audio a voice can play at
// a sane level. Run this file under -fsanitize=address,undefined too (README, "Sanitizers").

using fixtures::loadTimeLimitSeconds;
using fixtures::secondsToRun;
using fixtures::TempDir;
using fixtures::writeAudioFile;
using namespace fuzzing; // the header fields and the folder checks

namespace
{
namespace fb = fixtures::bytes;

// The expected result of loading a hostile file on its own. With either, the test still checks
// timing, agreement with the folder load and playability, but not whether the file loaded.
enum class Outcome
{
    loads,
    refused,
    either
};

// Appends count copies of the same AIFF chunk; a count of zero or less gives an empty byte string.
// The table uses it to stack 100 COMT chunks ahead of the sound data.
fb::Bytes repeatedChunks (const std::string& id, const fb::Bytes& body, int count)
{
    fb::Bytes out;
    for (int i = 0; i < count; ++i)
        fb::append (out, fb::aiffChunk (id, body));
    return out;
}

// Format tag 3 with 32 bits marks IEEE float samples, so the given values reach the decoder
// unscaled; the other fmt fields keep the WavFormat defaults.
fb::Bytes floatWav (const std::vector<float>& values)
{
    fb::WavFormat format;
    format.formatTag = 3;
    format.bitsPerSample = 32;
    return fb::wavFile (
        { fb::wavChunk ("fmt ", fb::fmtBody (format)), fb::wavChunk ("data", fb::floatSamples (values)) });
}

// 2000 samples at 0.1 with a single spike at index 1000, so one sample alone decides the peak
// check. The table expects a spike of 3.9 to load and one of -4.5 to be refused.
std::vector<float> quietFloatsWith (float value)
{
    std::vector<float> values (2000, 0.1f);
    values[1000] = value;
    return values;
}

// Keeps the given prefix and appends the low byte of each mt19937 draw until the buffer reaches
// size. A prefix that is already size bytes or longer comes back unchanged, never trimmed. The
// same seed always gives the same bytes.
fb::Bytes randomBytes (uint32_t seed, size_t size, fb::Bytes prefix = {})
{
    std::mt19937 random (seed);
    while (prefix.size() < size)
        prefix.push_back ((uint8_t) random());
    return prefix;
}

/** The FLAC file of the hostile run: STREAMINFO claims 16,722,705 frames and the seek point
    holds a garbage byte offset. */
fb::Bytes flacClaimingMillionsWithAGarbageSeekOffset()
{
    // Starts from a valid FLAC with a seek table and overwrites two header fields in place, so
    // only the claimed length and the seek offset are wrong.
    auto bytes = flacWithSeekTable (claimedToneFrames);
    writeField (bytes, bigEndian ("total samples", 21, 36, 4), 16722705u);
    writeField (bytes, bigEndian ("seek point offset", 54, 64), 0x00e3a1f09c2b7d11ull);
    return bytes;
}

/** Whether every sample of the entry stays within the decoder's peak bound. */
void expectWithinPeak (const SampleEntry& entry, const juce::String& label)
{
    // For each channel, takes the minimum and maximum over the entry's length and compares the
    // larger magnitude with the bound, so a negative spike fails just as a positive one does.
    for (int ch = 0; ch < entry.audio.getNumChannels(); ++ch)
    {
        const auto range =
            juce::FloatVectorOperations::findMinAndMax (entry.audio.getReadPointer (ch), entry.getLength());
        EXPECT_LE (std::max (std::abs (range.getStart()), std::abs (range.getEnd())), SampleFileDecoder::maxPeak)
            << label;
    }
}
} // namespace

TEST (SampleLibraryFuzz, FilesThatHungCrashedOrDeafenedTheHostLoadOrAreRefusedWithinASecond)
{
    // A chunk size just under the signed 32-bit maximum, far beyond the few kilobytes that each
    // file actually holds.
    constexpr uint32_t beyond = 0x7ffffff0u;
    // The real LIST body is these 16 bytes, while the chunk header claims beyond.
    const fb::Bytes adtl { 'a', 'd', 't', 'l', 'l', 'a', 'b', 'l', 4, 0, 0, 0, 1, 0, 0, 0 };

    // Every fmt field is extreme at once, and block align 0 leaves no valid frame size; the table
    // expects this file to be refused.
    fb::WavFormat extremeFormat;
    extremeFormat.sampleRate = 0xffffffffu;
    extremeFormat.byteRate = 0x80000000ll;
    extremeFormat.blockAlign = 0;
    extremeFormat.bitsPerSample = 32768;

    struct Case
    {
        const char* label;
        const char* extension;
        fb::Bytes bytes;
        Outcome outcome;
    };
    // Each case pairs a label for failure messages with the file's extension, its bytes and the
    // expected result when it is loaded alone.
    const Case cases[] = {
        { "WAV: LIST/adtl chunk claiming 0x7ffffff0 bytes before the data", ".wav",
          fb::wavTone (2000, { fb::wavChunk ("LIST", adtl, beyond) }), Outcome::either },
        { "WAV: LIST/adtl chunk claiming 0x7ffffff0 bytes after the data", ".wav",
          fb::wavTone (2000, {}, { fb::wavChunk ("LIST", adtl, beyond) }), Outcome::loads },
        { "WAV: iXML chunk nesting 100,000 elements", ".wav",
          fb::wavTone (2000, { fb::wavChunk ("iXML", fb::deepXml (100000)) }), Outcome::loads },
        { "WAV: axml chunk nesting 100,000 elements", ".wav",
          fb::wavTone (2000, {}, { fb::wavChunk ("axml", fb::deepXml (100000)) }), Outcome::loads },
        { "WAV: rate 0xffffffff, byte rate 0x80000000, block align 0, 32,768 bits", ".wav",
          fb::wavFile ({ fb::wavChunk ("fmt ", fb::fmtBody (extremeFormat)),
                         fb::wavChunk ("data", fb::integerSamples (fb::tone16 (2000), 16, false)) }),
          Outcome::refused },
        { "AIFF: short CATE chunk", ".aiff", fb::aiffTone (2000, { fb::aiffChunk ("CATE", { 1, 2, 3, 4 }) }),
          Outcome::loads },
        { "AIFF: damaged SSND chunk id, no sound data at all", ".aiff", fb::aiffTone (2000, {}, "SSNX"),
          Outcome::refused },
        { "AIFF: 100 COMT chunks, each claiming 65,535 comments", ".aiff",
          fb::aiffTone (2000, { repeatedChunks ("COMT", { 0xff, 0xff }, 100) }), Outcome::refused },
        { "AIFF: MARK chunk claiming 65,535 markers", ".aiff",
          fb::aiffTone (2000, { fb::aiffChunk ("MARK", { 0xff, 0xff }) }), Outcome::refused },
        { "float WAV reaching 1000.0 (+60 dBFS)", ".wav", floatWav (quietFloatsWith (1000.0f)), Outcome::refused },
        { "float WAV reaching -4.5", ".wav", floatWav (quietFloatsWith (-4.5f)), Outcome::refused },
        { "float WAV holding NaN", ".wav", floatWav (quietFloatsWith (std::numeric_limits<float>::quiet_NaN())),
          Outcome::refused },
        { "float WAV holding infinity", ".wav", floatWav (quietFloatsWith (std::numeric_limits<float>::infinity())),
          Outcome::refused },
        { "float WAV reaching 3.9, within the bound", ".wav", floatWav (quietFloatsWith (3.9f)), Outcome::loads },
        { "random bytes named .mp3", ".mp3", randomBytes (7, 20000), Outcome::either },
        { "random bytes behind an MPEG frame sync", ".mp3", randomBytes (8, 20000, { 0xff, 0xfb, 0x90, 0x64 }),
          Outcome::either },
        { "random bytes behind an Ogg page id", ".ogg", randomBytes (9, 20000, { 'O', 'g', 'g', 'S' }),
          Outcome::either },
        { "FLAC: 16,722,705 frames claimed, garbage seek offset", ".flac", flacClaimingMillionsWithAGarbageSeekOffset(),
          Outcome::either },
    };

    // Each case gets a fresh temporary folder and two fresh libraries, so no entry from an earlier
    // case can satisfy a later lookup.
    for (auto& c : cases)
    {
        TempDir dir;
        const auto fileName = juce::String ("hostile") + c.extension;
        const auto folder = folderWithGoodFilesAround (dir, fileName, c.bytes);

        NonAudioLock nonAudioLock;
        SampleLibrary library { nonAudioLock };
        // The whole-folder load goes through library; the lone load below goes through dropped, so
        // the two paths are checked separately.
        expectFolderLoadsQuickly (library, folder, c.label);

        NonAudioLock droppedLock;
        SampleLibrary dropped { droppedLock };
        bool loaded = false;
        // loadSample reports success as a bool, and secondsToRun times the call, so a hang shows
        // up as a failed time limit.
        EXPECT_LT (
            secondsToRun (c.label, [&] { loaded = dropped.loadSample (folder.getChildFile (fileName), {}, "G"); }),
            loadTimeLimitSeconds)
            << c.label;
        // The sample is looked up as "hostile", the file name without its extension. The folder
        // load must pick up the hostile file exactly when the lone load accepts it.
        EXPECT_EQ (library.findSample ("hostile") != nullptr, loaded) << c.label;
        if (c.outcome != Outcome::either)
        {
            EXPECT_EQ (loaded, c.outcome == Outcome::loads) << c.label;
        }

        // Only entries that actually loaded are checked for peak level and playability; a refused
        // file has no entry.
        if (auto* entry = dropped.findSample ("hostile"))
        {
            expectWithinPeak (*entry, c.label);
            expectPlayableEntry (*entry, c.label);
        }
    }
}

//==============================================================================
// Seeded hostile folders: each round writes a folder of good files and files of every hostile
// class above, with parameters drawn from the seed, and loads it as a restored project would.
// The folder loads within a second a file, every good file loads, and whatever else loads is
// audio a voice can play at a sane level.

namespace
{
/** One hostile file of a class picked by the generator: its extension and bytes. */
struct HostileFile
{
    // A description for failure messages; the second test prefixes it with the round number.
    juce::String what;
    juce::String extension;
    fb::Bytes bytes;
};

class HostileFileGenerator
{
public:
    explicit HostileFileGenerator (uint32_t seed) : random (seed) {}

    HostileFile next()
    {
        // Seven classes with equal odds: values 0 to 5 pick a builder and 6 falls to the random
        // stream.
        switch (number (7))
        {
            case 0:
                return wavChunkPastTheEnd();
            case 1:
                return aiffChunkPastTheEnd();
            case 2:
                return deepXmlChunk();
            case 3:
                return extremeWavFormat();
            case 4:
                return extremeAiffFormat();
            case 5:
                return flacClaimsBeyondTheFile();
            default:
                return randomStream();
        }
    }

private:
    // The draw modulo below; below must be positive.
    int number (int below) { return (int) (random() % (uint32_t) below); }
    // Picks a uniform index into a fixed-size array, so a new choice can be added by extending the
    // array alone.
    template <typename T, size_t N>
    T pick (const T (&from)[N])
    {
        return from[(size_t) number ((int) N)];
    }

    /** A size beyond the file's end: just past it, far past it, or the field's maximum. */
    uint32_t sizePastTheEnd (size_t fileSize)
    {
        // For a file of 1000 bytes, the choices are 1001, 3000, 0x7ffffff0, 0xffffffff, or 1000
        // plus a value below 2^20. Callers that add a side chunk pass 4096 as the size.
        const uint32_t sizes[] = { (uint32_t) fileSize + 1, (uint32_t) fileSize * 3, 0x7ffffff0u, 0xffffffffu,
                                   (uint32_t) fileSize + (uint32_t) number (1 << 20) };
        return pick (sizes);
    }

    HostileFile wavChunkPastTheEnd()
    {
        const char* kinds[] = { "fmt ", "data", "LIST", "iXML", "axml", "bext", "smpl", "cue ",
                                "inst", "acid", "PEAK", "fact", "cart", "JUNK", "ds64", "labl" };
        const std::string kind = pick (kinds);
        // Decides whether a side chunk goes before or after the data chunk.
        const bool beforeData = number (2) == 0;
        const auto frames = 500 + number (3000);

        fb::Bytes file;
        if (kind == "fmt " || kind == "data")
        {
            file = fb::wavTone (frames);
            // findId locates the chunk id. The RIFF size field follows the four-byte id, which is
            // why it sits at at + 4 and is written little-endian.
            const auto at = findId (file, kind.c_str());
            writeField (file, littleEndian ("size", at + 4, 32), sizePastTheEnd (file.size()));
        }
        else
        {
            // A body of 0 to 63 copies of one random byte.
            const fb::Bytes body ((size_t) number (64), (uint8_t) number (256));
            const auto chunk = fb::wavChunk (kind, body, sizePastTheEnd (4096));
            file = beforeData ? fb::wavTone (frames, { chunk }) : fb::wavTone (frames, {}, { chunk });
        }
        return { "WAV " + juce::String (kind) + " chunk past the end" + (beforeData ? " before the data" : ""), ".wav",
                 file };
    }

    HostileFile aiffChunkPastTheEnd()
    {
        const char* kinds[] = { "COMM", "SSND", "MARK", "COMT", "INST", "CATE", "APPL", "NAME",
                                "AUTH", "ANNO", "(c) ", "ID3 ", "MIDI", "AESD", "basc", "cate" };
        const std::string kind = pick (kinds);
        const auto frames = 500 + number (3000);

        fb::Bytes file;
        if (kind == "COMM" || kind == "SSND")
        {
            file = fb::aiffTone (frames);
            const auto at = findId (file, kind.c_str());
            // AIFF chunk sizes are big-endian, unlike the WAV size written above.
            writeField (file, bigEndian ("size", at + 4, 32), sizePastTheEnd (file.size()));
        }
        else
        {
            // A body of 0 to 63 bytes of 0xff.
            fb::Bytes body ((size_t) number (64), 0xff);
            file = fb::aiffTone (frames, { fb::aiffChunk (kind, body, sizePastTheEnd (4096)) });
        }
        return { "AIFF " + juce::String (kind) + " chunk past the end", ".aiff", file };
    }

    HostileFile deepXmlChunk()
    {
        const char* kinds[] = { "iXML", "axml", "_PMX" };
        const std::string kind = pick (kinds);
        // Nesting depth ranges from 1000 to 150999.
        const int depth = 1000 + number (150000);
        return { "WAV " + juce::String (kind) + " nesting " + juce::String (depth), ".wav",
                 fb::wavTone (1000, { fb::wavChunk (kind, fb::deepXml (depth)) }) };
    }

    HostileFile extremeWavFormat()
    {
        fb::WavFormat format;
        const uint32_t rates[] = { 0, 1, 0xffffffffu };
        const uint16_t bits[] = { 0, 7, 65 };
        const uint16_t channels[] = { 0, 65535 };
        juce::String what = "WAV fmt";
        // One to three fields at once, with the byte rate and block align left to follow or not.
        if (number (2) == 0)
        {
            format.sampleRate = pick (rates);
            what << " rate " << juce::String ((juce::int64) format.sampleRate);
        }
        if (number (2) == 0)
        {
            format.bitsPerSample = pick (bits);
            what << " bits " << (int) format.bitsPerSample;
        }
        // If neither the rate nor the bits changed, the label is still "WAV fmt" and the channels
        // are forced, so every file alters at least one of those three fields.
        if (number (2) == 0 || what == "WAV fmt")
        {
            format.channels = pick (channels);
            what << " channels " << (int) format.channels;
        }
        if (number (2) == 0)
        {
            format.blockAlign = 0;
            what << " block align 0";
        }
        return { what, ".wav",
                 fb::wavFile ({ fb::wavChunk ("fmt ", fb::fmtBody (format)),
                                fb::wavChunk ("data", fb::integerSamples (fb::tone16 (1500), 16, false)) }) };
    }

    HostileFile extremeAiffFormat()
    {
        const double rates[] = { 0.0, 1.0, 4294967295.0 };
        const uint16_t bits[] = { 0, 7, 65 };
        const uint16_t channels[] = { 0, 65535 };
        fb::AiffFormat format { 1, 1500, 16, 44100.0 };
        juce::String what = "AIFF COMM";
        if (number (2) == 0)
        {
            format.sampleRate = pick (rates);
            what << " rate " << format.sampleRate;
        }
        if (number (2) == 0)
        {
            format.bits = pick (bits);
            what << " bits " << (int) format.bits;
        }
        // Same rule as for WAV: when neither the rate nor the bits changed, the channel count is
        // always altered.
        if (number (2) == 0 || what == "AIFF COMM")
        {
            format.channels = pick (channels);
            what << " channels " << (int) format.channels;
        }
        return { what, ".aiff",
                 fb::aiffFile (
                     { fb::aiffChunk ("COMM", fb::commBody (format)),
                       fb::aiffChunk ("SSND", fb::ssndBody (fb::integerSamples (fb::tone16 (1500), 16, true))) }) };
    }

    HostileFile flacClaimsBeyondTheFile()
    {
        auto bytes = flacWithSeekTable (claimedToneFrames);
        juce::String what = "FLAC";
        if (number (2) == 0)
        {
            // Packs a 32-bit draw shifted left by 4 with 4 more random bits, reduces it modulo the
            // 36-bit field maximum, and adds it to claimedToneFrames + 1, so the claim always
            // exceeds the frames the stream holds.
            const auto total =
                (uint64_t) claimedToneFrames + 1 + ((uint64_t) random() << 4 | (uint64_t) number (16)) % maxValue (36);
            writeField (bytes, bigEndian ("total samples", 21, 36, 4), total);
            what << " STREAMINFO claiming " << juce::String ((juce::int64) total) << " frames";
        }
        // The label check forces the seek-table change when the STREAMINFO change was skipped, so
        // each FLAC file differs from the valid one.
        if (number (2) == 0 || what == "FLAC")
        {
            // The file size plus a 64-bit value built from two draws, so the offset lands at or
            // past the file's end.
            const auto offset = bytes.size() + ((uint64_t) random() << 32 | random());
            // Gives the seek point a random sample position below 2^30 to go with its bad offset.
            writeField (bytes, bigEndian ("seek point sample", 46, 64), (uint64_t) number (1 << 30));
            writeField (bytes, bigEndian ("seek point offset", 54, 64), offset);
            what << " seek point at byte " << juce::String ((juce::int64) offset);
        }
        return { what, ".flac", bytes };
    }

    HostileFile randomStream()
    {
        // Sizes range from 64 to 30063 bytes. The seed is drawn before the class, so each branch
        // consumes the same draws.
        const auto size = (size_t) (64 + number (30000));
        const auto seed = (uint32_t) random();
        switch (number (4))
        {
            case 0:
                return { "random bytes as MP3", ".mp3", randomBytes (seed, size) };
            case 1:
                return { "random bytes behind an MPEG sync", ".mp3",
                         randomBytes (seed, size, { 0xff, 0xfa, 0x90, 0x44 }) };
            case 2:
                return { "random bytes as Ogg", ".ogg", randomBytes (seed, size) };
            default:
                return { "random bytes behind an Ogg page id", ".ogg",
                         randomBytes (seed, size, { 'O', 'g', 'g', 'S', 0, 2 }) };
        }
    }

    // A single engine shared by every builder. Changing the number of draws in any builder changes
    // every later file for the same seed.
    std::mt19937 random;
};
} // namespace

TEST (SampleLibraryFuzz, SeededHostileFoldersOfEveryClassLoadTheirGoodFiles)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // Sanitized builds run much slower, so fewer rounds keep the test within normal time.
    constexpr int rounds = 6;
#else
    constexpr int rounds = 25;
#endif
    constexpr int hostilePerFolder = 8;
    // A fixed seed makes every round reproducible from its label, which carries the round number.
    HostileFileGenerator generator (20260302);

    for (int round = 0; round < rounds; ++round)
    {
        TempDir dir;
        auto folder = dir["Hostile"];
        juce::StringArray good;
        for (auto name : { "good0.wav", "good1.aiff", "good2.flac" })
        {
            // ASSERT stops the test, because without the good files the load checks below would
            // mean nothing.
            ASSERT_TRUE (writeAudioFile (folder.getChildFile (name), 800, 2, 44100.0, fixtures::quietSine, 16)) << name;
            // Stored without the extension, which is the name findSample looks up.
            good.add (juce::String (name).upToFirstOccurrenceOf (".", false, false));
        }

        std::vector<std::pair<juce::File, juce::String>> hostile;
        for (int k = 0; k < hostilePerFolder; ++k)
        {
            auto made = generator.next();
            // Names h0 to h7 cannot collide with the good files, even when the extensions match.
            auto file = folder.getChildFile ("h" + juce::String (k) + made.extension);
            writeBytes (file, made.bytes);
            hostile.emplace_back (file, "round " + juce::String (round) + ", " + made.what);
        }

        // Without metadata the folder loads every audio file in it, as a dropped sample pack does.
        NonAudioLock nonAudioLock;
        SampleLibrary library { nonAudioLock };
        const auto label = "round " + juce::String (round);
        // The folder gets the per-file limit once per file: with 3 good and 8 hostile files,
        // eleven times the limit.
        const double limit = loadTimeLimitSeconds * (double) (good.size() + hostilePerFolder);
        EXPECT_LT (secondsToRun (label, [&] { library.loadFolder (folder, "F"); }), limit) << label;
        for (auto& name : good)
            EXPECT_NE (library.findSample (name), nullptr) << label << " " << name;

        NonAudioLock droppedLock;
        SampleLibrary dropped { droppedLock };
        // Every lone load in a round goes into one library, and each result is looked up by the
        // file's name without its extension.
        for (auto& [file, what] : hostile)
        {
            // The reference capture f = file is needed because a lambda cannot capture a
            // structured binding in C++17.
            EXPECT_LT (secondsToRun (what, [&, &f = file] { dropped.loadSample (f, {}, "G"); }), loadTimeLimitSeconds)
                << what;
            if (auto* entry = dropped.findSample (file.getFileNameWithoutExtension()))
            {
                expectWithinPeak (*entry, what);
                expectPlayableEntry (*entry, what);
            }
        }
    }
}
