#include "tests/support/AudioFileBytes.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/FuzzedFiles.h"
#include "tests/support/HostileFiles.h"

#include "engine/library/DecodedAudioBudget.h"
#include "engine/library/SampleFileDecoder.h"
#include "engine/library/SampleLibrary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// What reaches libsndfile of a user's file: only the five formats, only the chunks that decoding
// needs, read from the one file given. Files whose metadata made libsndfile loop for ever, files
// behind an ID3 tag that ran its other readers, files that made it open side files, and
// compressed files whose length claims sized their buffers; and how much memory a load takes.

using fixtures::loadTimeLimitSeconds;
using fixtures::secondsToRun;
using fixtures::TempDir;
using namespace fuzzing;

namespace
{
namespace fb = fixtures::bytes;

/** A LIST chunk of the given type holding one sub-chunk whose id libsndfile does not know and
    whose size field is `subChunkSize`: libsndfile's list parser stepped back onto it for ever. */
fb::Bytes listWithUnknownSubChunk (const std::string& listType, uint32_t subChunkSize, bool bigEndian)
{
    fb::Bytes body;
    fb::append (body, listType);
    fb::append (body, std::string ("IQZX"));
    bigEndian ? fb::appendBigEndian (body, subChunkSize, 4) : fb::appendLittleEndian (body, subChunkSize, 4);
    fb::append (body, fb::Bytes (8, 'x'));
    return fb::chunk ("LIST", body, bigEndian);
}

/** A 16-bit mono tone as RIFF or RIFX (big-endian) with these chunks before and after its format
    and data chunks. */
fb::Bytes riffTone (bool bigEndian, const std::vector<fb::Bytes>& beforeFormat,
                    const std::vector<fb::Bytes>& beforeData, const std::vector<fb::Bytes>& afterData)
{
    auto put = [bigEndian] (fb::Bytes& out, uint64_t value, int size) {
        bigEndian ? fb::appendBigEndian (out, value, size) : fb::appendLittleEndian (out, value, size);
    };
    fb::Bytes format;
    put (format, 1, 2);
    put (format, 1, 2);
    put (format, 44100, 4);
    put (format, 88200, 4);
    put (format, 2, 2);
    put (format, 16, 2);

    fb::Bytes body;
    fb::append (body, std::string ("WAVE"));
    for (auto& c : beforeFormat)
        fb::append (body, c);
    fb::append (body, fb::chunk ("fmt ", format, bigEndian));
    for (auto& c : beforeData)
        fb::append (body, c);
    fb::append (body, fb::chunk ("data", fb::integerSamples (fb::tone16 (2000), 16, bigEndian), bigEndian));
    for (auto& c : afterData)
        fb::append (body, c);

    fb::Bytes out;
    fb::append (out, std::string (bigEndian ? "RIFX" : "RIFF"));
    put (out, body.size(), 4);
    fb::append (out, body);
    return out;
}

/** A 16-bit mono RF64 tone: sizes in its ds64 chunk, `dataBytes` of sound data claimed, the
    whole tone held (or less when `heldBytes` says so), with these chunks before the data. */
fb::Bytes rf64Tone (const std::vector<fb::Bytes>& beforeData = {}, int64_t heldBytes = -1)
{
    auto samples = fb::integerSamples (fb::tone16 (2000), 16, false);
    const auto dataBytes = samples.size();
    if (heldBytes >= 0)
        samples.resize ((size_t) heldBytes);

    fb::Bytes ds64;
    fb::appendLittleEndian (ds64, 0, 8); // RIFF size: not needed to read
    fb::appendLittleEndian (ds64, dataBytes, 8);
    fb::appendLittleEndian (ds64, dataBytes / 2, 8);
    fb::appendLittleEndian (ds64, 0, 4);

    fb::Bytes out;
    fb::append (out, std::string ("RF64"));
    fb::appendLittleEndian (out, 0xffffffffu, 4);
    fb::append (out, std::string ("WAVE"));
    fb::append (out, fb::wavChunk ("ds64", ds64));
    fb::append (out, fb::wavChunk ("fmt ", fb::fmtBody ({})));
    for (auto& c : beforeData)
        fb::append (out, c);
    fb::append (out, std::string ("data"));
    fb::appendLittleEndian (out, 0xffffffffu, 4);
    fb::append (out, samples);
    return out;
}

/** An ID3v2.3 tag of `size` bytes of frames (zeros), and then `rest`. */
fb::Bytes behindId3 (const fb::Bytes& rest, int size = 64)
{
    fb::Bytes out { 'I', 'D', '3', 3, 0, 0 };
    for (int shift : { 21, 14, 7, 0 })
        out.push_back ((uint8_t) ((size >> shift) & 0x7f));
    out.resize (out.size() + (size_t) size, 0);
    fb::append (out, rest);
    return out;
}

fb::Bytes filledWith (fb::Bytes head, size_t size, uint8_t value)
{
    head.resize (size, value);
    return head;
}

/** A Sun AU header (G.721 ADPCM, 8 kHz, mono) before 4000 bytes of data. */
fb::Bytes sunAu()
{
    fb::Bytes out;
    fb::append (out, std::string (".snd"));
    for (uint64_t field : { 24u, 4000u, 23u, 8000u, 1u })
        fb::appendBigEndian (out, field, 4);
    return filledWith (out, 24 + 4000, 0x35);
}

/** A MIDI sample dump: header message and data packets. */
fb::Bytes midiSampleDump()
{
    fb::Bytes out { 0xf0, 0x7e, 0x00, 0x01, 0x00, 0x00, 0x10, 0x00, 0x01, 0x00, 0x7f,
                    0x7f, 0x7f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf7 };
    return filledWith (out, 4000, 0x01);
}

fb::Bytes cafHeader()
{
    fb::Bytes out { 'c', 'a', 'f', 'f', 0, 1, 0, 0, 'd', 'e', 's', 'c', 0, 0, 0, 0, 0, 0, 0, 32 };
    return filledWith (out, 4000, 0x11);
}

fb::Bytes xiHeader()
{
    fb::Bytes out;
    fb::append (out, std::string ("Extended Instrument: hostile"));
    return filledWith (out, 4000, 0x1a);
}

fb::Bytes toneMp3()
{
    return readBytes (juce::File (DRISK_TEST_FIXTURES_DIR).getChildFile ("tone.mp3"));
}

/** A FLAC tone whose STREAMINFO claims `totalSamples` frames (0: unknown, as a stream's). */
fb::Bytes flacClaiming (uint64_t totalSamples)
{
    auto bytes = flacWithSeekTable (claimedToneFrames);
    writeField (bytes, bigEndian ("total samples", 21, 36, 4), totalSamples);
    return bytes;
}

/** A FLAC file of unknown length (as a stream's) that decodes to `framesPastTheBound` frames
    more than a file may hold: silence, eight channels at 48 kHz. */
fb::Bytes flacDecodingPastTheBound (int framesPastTheBound)
{
    const auto frames =
        (int) (SampleFileDecoder::maxDecodedBytesPerFile / (8 * (int64_t) sizeof (float))) + framesPastTheBound;
    TempDir dir;
    EXPECT_TRUE (fixtures::writeAudioFile (
        dir["long.flac"], frames, 8, 48000.0, [] (int, int) { return 0.0f; }, 16));
    auto bytes = readBytes (dir["long.flac"]);
    writeField (bytes, bigEndian ("total samples", 21, 36, 4), 0);
    return bytes;
}

fb::Bytes oggVorbisTone()
{
    TempDir dir;
    EXPECT_TRUE (fixtures::writeAudioFile (dir["tone.ogg"], 20000, 2));
    return readBytes (dir["tone.ogg"]);
}

/** The Ogg file up to its second page (only the Vorbis identification header), or with a byte
    of its second page (the comment and setup headers) changed, which fails the page's check. */
fb::Bytes oggWithHeadersDamaged (bool cut)
{
    auto bytes = oggVorbisTone();
    size_t second = 4;
    while (
        second + 4 <= bytes.size()
        && ! std::equal (bytes.begin() + (std::ptrdiff_t) second, bytes.begin() + (std::ptrdiff_t) second + 4, "OggS"))
        ++second;
    if (cut)
        bytes.resize (second);
    else
        bytes[second + 40] ^= 0x55;
    return bytes;
}

enum class Outcome
{
    loads,
    refused
};

/** A file of `size` bytes, all zero but the first: written sparse, so that gigabytes cost no disk. */
bool writeSparse (const juce::File& file, const fb::Bytes& head, int64_t size)
{
    writeBytes (file, head);
    return ::truncate (file.getFullPathName().toRawUTF8(), (off_t) size) == 0;
}
} // namespace

TEST (SampleLibraryFuzz, ChunksTagsAndClaimsThatStalledTheLoaderLoadOrAreRefusedWithinASecond)
{
    const auto wavTail = fb::integerSamples (fb::tone16 (2000), 16, false);
    const auto wholeWav = fb::wavTone (2000);
    auto wavCutInItsData = wholeWav;
    wavCutInItsData.resize (wavCutInItsData.size() - 1000);
    const auto tagBeyondTheFile = behindId3 (toneMp3(), 1 << 20);
    fb::Bytes markCount65535 = fb::aiffTone (2000, { fb::aiffChunk ("MARK", { 0xff, 0xff }) });

    struct Case
    {
        juce::String label;
        const char* extension;
        fb::Bytes bytes;
        Outcome outcome;
    };
    std::vector<Case> cases;
    for (uint32_t size : { 0xfffffff8u, 0xfffffff7u, 0xfffffff4u })
    {
        const auto hex = " 0x" + juce::String::toHexString ((int) size);
        for (const auto* type : { "INFO", "adtl" })
        {
            const auto list = juce::String ("WAV: LIST/") + type + " sub-chunk of unknown id sized" + hex;
            cases.push_back ({ list + " before the data", ".wav",
                               riffTone (false, {}, { listWithUnknownSubChunk (type, size, false) }, {}),
                               Outcome::loads });
            cases.push_back ({ list + " after the data", ".wav",
                               riffTone (false, {}, {}, { listWithUnknownSubChunk (type, size, false) }),
                               Outcome::loads });
            cases.push_back ({ list + " before the format", ".wav",
                               riffTone (false, { listWithUnknownSubChunk (type, size, false) }, {}, {}),
                               Outcome::loads });
            cases.push_back ({ juce::String ("RIFX: LIST/") + type + " sub-chunk of unknown id sized" + hex, ".wav",
                               riffTone (true, {}, { listWithUnknownSubChunk (type, size, true) }, {}),
                               Outcome::loads });
            cases.push_back ({ juce::String ("RF64: LIST/") + type + " sub-chunk of unknown id sized" + hex, ".wav",
                               rf64Tone ({ listWithUnknownSubChunk (type, size, false) }), Outcome::loads });
        }
    }

    const std::vector<Case> others = {
        { "RF64 whole", ".wav", rf64Tone(), Outcome::loads },
        { "RF64 cut off inside its data", ".wav", rf64Tone ({}, 3000), Outcome::refused },
        { "WAV cut off inside its data", ".wav", wavCutInItsData, Outcome::refused },
        { "ID3 tag before a Sun AU (G.721) file named .mp3", ".mp3", behindId3 (sunAu()), Outcome::refused },
        { "ID3 tag before a MIDI sample dump named .mp3", ".mp3", behindId3 (midiSampleDump()), Outcome::refused },
        { "ID3 tag before a CAF header named .mp3", ".mp3", behindId3 (cafHeader()), Outcome::refused },
        { "ID3 tag before an XI header named .mp3", ".mp3", behindId3 (xiHeader()), Outcome::refused },
        { "ID3 tag before a WAV cut off inside its data", ".wav", behindId3 (wavCutInItsData), Outcome::refused },
        { "ID3 tag before a whole WAV", ".wav", behindId3 (wholeWav), Outcome::refused },
        { "ID3 tag before an AIFF whose MARK chunk claims 65,535 markers", ".aiff", behindId3 (markCount65535),
          Outcome::refused },
        { "ID3 tag claiming more than the file holds", ".mp3",
          fb::Bytes (tagBeyondTheFile.begin(), tagBeyondTheFile.begin() + 1000), Outcome::refused },
        { "MP3 without a tag", ".mp3", toneMp3(), Outcome::loads },
        { "MP3 behind two ID3 tags", ".mp3", behindId3 (behindId3 (toneMp3()), 300), Outcome::loads },
        { "FLAC behind an ID3 tag", ".flac", behindId3 (flacClaiming (claimedToneFrames)), Outcome::loads },
        { "FLAC of unknown length (0 total samples)", ".flac", flacClaiming (0), Outcome::loads },
        { "FLAC claiming 40 times the frames it holds", ".flac", flacClaiming (40 * claimedToneFrames),
          Outcome::loads },
        { "FLAC claiming 2^35 frames", ".flac", flacClaiming ((uint64_t) 1 << 35), Outcome::refused },
        { "FLAC of unknown length decoding past the bound a file may hold", ".flac", flacDecodingPastTheBound (4096),
          Outcome::refused },
        { "Ogg Vorbis", ".ogg", oggVorbisTone(), Outcome::loads },
        { "Ogg Vorbis cut off after its identification header", ".ogg", oggWithHeadersDamaged (true),
          Outcome::refused },
        { "Ogg Vorbis with its comment and setup header page damaged", ".ogg", oggWithHeadersDamaged (false),
          Outcome::refused },
        { "WAV header and 64 MB of zeros", ".wav", filledWith (fb::wavFile ({}), 64 << 20, 0), Outcome::refused },
        { "WAV whose chunk ids stop being printable before its data", ".wav",
          fb::wavFile ({ fb::wavChunk ("fmt ", fb::fmtBody ({})), fb::wavChunk ("\x01\x02\x03\x04", { 1, 2 }),
                         fb::wavChunk ("data", wavTail) }),
          Outcome::refused },
    };
    cases.insert (cases.end(), others.begin(), others.end());

    for (auto& c : cases)
    {
        TempDir dir;
        const auto fileName = juce::String ("hostile") + c.extension;
        const auto folder = folderWithGoodFilesAround (dir, fileName, c.bytes);

        NonAudioLock nonAudioLock;
        SampleLibrary library { nonAudioLock };
        bool loaded = false;
        testing::internal::CaptureStdout();
        const auto seconds = secondsToRun (c.label, [&] { loaded = library.loadFolder (folder, "F"); });
        const auto printed = testing::internal::GetCapturedStdout();
        EXPECT_LT (seconds, loadTimeLimitSeconds) << c.label;
        EXPECT_TRUE (loaded && library.findSample ("before") != nullptr && library.findSample ("after") != nullptr)
            << c.label;
        EXPECT_EQ (library.findSample ("hostile") != nullptr, c.outcome == Outcome::loads) << c.label;
        EXPECT_EQ (printed, "") << c.label << ": nothing is printed to the host's output";

        if (auto* entry = library.findSample ("hostile"))
            expectPlayableEntry (*entry, c.label);
    }
}

TEST (SampleLibraryFuzz, AFlacClaimingMoreThanItHoldsLoadsWhatItHoldsBitForBit)
{
    TempDir dir;
    writeBytes (dir["honest.flac"], flacClaiming (claimedToneFrames));
    writeBytes (dir["lying.flac"], flacClaiming (40 * claimedToneFrames));
    writeBytes (dir["unknown.flac"], flacClaiming (0));

    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    for (auto name : { "honest", "lying", "unknown" })
        ASSERT_TRUE (library.loadSample (dir[juce::String (name) + ".flac"], {}, "F")) << name;

    const auto& honest = library.findSample ("honest")->audio;
    for (auto name : { "lying", "unknown" })
    {
        const auto& audio = library.findSample (name)->audio;
        ASSERT_EQ (audio.getNumSamples(), claimedToneFrames) << name;
        ASSERT_EQ (audio.getNumChannels(), honest.getNumChannels()) << name;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            EXPECT_EQ (std::memcmp (audio.getReadPointer (ch), honest.getReadPointer (ch),
                                    sizeof (float) * (size_t) claimedToneFrames),
                       0)
                << name;
    }
}

TEST (SampleLibraryFuzz, AFourGigabyteZeroFilledWavIsRefusedAtOnce)
{
    TempDir dir;
    const auto file = dir["zeros.wav"];
    ASSERT_TRUE (writeSparse (file, fb::wavFile ({}), (int64_t) 4 << 30));

    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    bool loaded = true;
    EXPECT_LT (secondsToRun ("4 GB of zeros", [&] { loaded = library.loadSample (file, {}, "F"); }), 0.1);
    EXPECT_FALSE (loaded);
}

// libsndfile, given an MPEG file without a tag, looked for a resource fork beside it: with no
// path (the file comes through our reads) at "._" and ".AppleDouble/" in the working directory,
// opened blocking. A FIFO there hung the load for good (the watchdog ends the run then).
TEST (SampleLibraryFuzz, AFifoInTheWorkingDirectoryChangesNothing)
{
    TempDir dir;
    const auto work = dir["work"];
    ASSERT_TRUE (fixtures::makeSpecialFile (work.getChildFile ("._"), fixtures::SpecialFile::fifo));
    ASSERT_TRUE (work.getChildFile (".AppleDouble").createDirectory());
    ASSERT_TRUE (fixtures::makeSpecialFile (work.getChildFile (".AppleDouble").getChildFile ("._"),
                                            fixtures::SpecialFile::fifo));
    writeBytes (dir["tone.mp3"], toneMp3());
    writeBytes (dir["tagged.mp3"], behindId3 (toneMp3()));

    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (work.setAsCurrentWorkingDirectory());
    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    for (auto name : { "tone.mp3", "tagged.mp3" })
    {
        bool loaded = false;
        EXPECT_LT (secondsToRun (name, [&] { loaded = library.loadSample (dir[name], {}, "F"); }), loadTimeLimitSeconds)
            << name;
        EXPECT_TRUE (loaded) << name;
    }
    previous.setAsCurrentWorkingDirectory();
}

//==============================================================================
// Memory: a load holds little more than it keeps. A compressed file's length is not known until
// it is decoded; a buffer that doubles as it grows held up to twice (and, with the copy, three
// times) what the sample keeps.

namespace
{
/** The process's resident set and its peak, in bytes, from /proc; the peak is set back to the
    present when asked. Nothing where the system does not tell. */
std::optional<int64_t> residentBytes (const char* field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind (field, 0) == 0)
            return (int64_t) std::stoll (line.substr (std::strlen (field))) * 1024;
    return std::nullopt;
}

/** Whether the resident set is the program's own: the sanitizers' shadow memory grows with every
    byte the program touches. */
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool residentSetIsTheProgramsOwn = false;
#else
constexpr bool residentSetIsTheProgramsOwn = true;
#endif

bool resetPeakResident()
{
    std::ofstream clear ("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return ! clear.fail();
}
} // namespace

TEST (SampleLibraryMemory, ACompressedLoadPeaksWithinAQuarterAboveWhatItKeeps)
{
    // Stereo at 48 kHz: 16 MB kept. The Ogg file claims its length, the FLAC files their length
    // and "unknown"; the Ogg file is far smaller than a tenth of what it decodes to.
    constexpr int frames = 1 << 21;
    constexpr int64_t kept = (int64_t) frames * 2 * (int64_t) sizeof (float);
    constexpr int64_t slack = (int64_t) 4 << 20;

    TempDir dir;
    ASSERT_TRUE (fixtures::writeAudioFile (dir["long.flac"], frames, 2, 48000.0, fixtures::quietSine, 16));
    ASSERT_TRUE (fixtures::writeAudioFile (dir["long.ogg"], frames, 2, 48000.0, fixtures::quietSine));
    auto unknownLength = readBytes (dir["long.flac"]);
    writeField (unknownLength, bigEndian ("total samples", 21, 36, 4), 0);
    writeBytes (dir["unknown.flac"], unknownLength);

    for (auto name : { "long.flac", "unknown.flac", "long.ogg" })
    {
        // The budget counts what a load holds while it decodes: a quarter above what it keeps is
        // enough.
        DecodedAudioBudget budget (kept + kept / 4);
        NonAudioLock nonAudioLock;
        SampleLibrary library { nonAudioLock, budget };

        const bool canMeasure = residentSetIsTheProgramsOwn && resetPeakResident();
        const auto before = residentBytes ("VmRSS:");
        ASSERT_TRUE (library.loadSample (dir[name], {}, "F")) << name;
        const auto peak = residentBytes ("VmHWM:");
        const auto* entry = library.findSample (juce::File (dir[name]).getFileNameWithoutExtension());
        ASSERT_NE (entry, nullptr) << name;
        EXPECT_EQ (entry->getLength(), frames) << name;
        EXPECT_EQ (budget.getUsed(), kept) << name;
        if (canMeasure && before.has_value() && peak.has_value())
        {
            RecordProperty (juce::String (name).replaceCharacter ('.', '_').toStdString() + "_peak_kB",
                            (int) ((*peak - *before) / 1024));
            EXPECT_LE (*peak - *before, kept + kept / 4 + slack)
                << name << ": peak " << (*peak - *before) / 1024 << " kB above the start";
        }
    }
}
