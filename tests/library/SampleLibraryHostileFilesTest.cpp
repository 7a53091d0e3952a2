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

// Outside files that lie to the audio loader: every integer field of each format's header at
// the values that break readers, headers that claim far more than the file holds, special files
// (FIFOs, sockets, devices, link loops) in a library. Each load ends within a second and the good
// files beside it load; the files that once hung or crashed a host are in
// SampleLibraryHostileFoldersTest.cpp. Run this file under -fsanitize=address,undefined too (README,
// "Sanitizers").

using fixtures::loadTimeLimitSeconds;
using fixtures::secondsToRun;
using fixtures::SpecialFile;
using fixtures::TempDir;
using fixtures::writeAudioFile;
using fixtures::writeSamplesData;
using namespace fuzzing; // the header fields and the folder checks

//==============================================================================
// Headers that lie: every integer field of each format's header set to the values that break
// readers (0, 1, the field's maximum, a large power of two, a random value), one field at a time.
// A corrupt header must never make a load hang, and a file of a few kilobytes must never take
// long or decode into a large sample: each load is timed, with a watchdog thread for a hang.

namespace
{
/** More frames than a few kilobytes of any of these formats decode to. */
constexpr int maxFramesFromAFewKilobytes = 1 << 16;

uint32_t readBigEndian32 (const Bytes& data, size_t at)
{
    return (uint32_t) data[at] << 24 | (uint32_t) data[at + 1] << 16 | (uint32_t) data[at + 2] << 8 | data[at + 3];
}

uint32_t readLittleEndian32 (const Bytes& data, size_t at)
{
    return (uint32_t) data[at + 3] << 24 | (uint32_t) data[at + 2] << 16 | (uint32_t) data[at + 1] << 8 | data[at];
}

juce::String chunkId (const Bytes& data, size_t at)
{
    return juce::String (reinterpret_cast<const char*> (data.data() + at), 4);
}

std::vector<HeaderField> wavFields (const Bytes& data)
{
    std::vector<HeaderField> fields { littleEndian ("RIFF size", 4, 32) };
    for (size_t at = 12; at + 8 <= data.size();)
    {
        const auto id = chunkId (data, at);
        const auto size = readLittleEndian32 (data, at + 4);
        fields.push_back (littleEndian (id + " size", at + 4, 32));
        if (id == "fmt ")
        {
            const auto body = at + 8;
            for (auto field :
                 { littleEndian ("format tag", body, 16), littleEndian ("channels", body + 2, 16),
                   littleEndian ("sample rate", body + 4, 32), littleEndian ("byte rate", body + 8, 32),
                   littleEndian ("block align", body + 12, 16), littleEndian ("bits per sample", body + 14, 16) })
                fields.push_back (field);
            if (size >= 18)
                fields.push_back (littleEndian ("extension size", body + 16, 16));
            if (size >= 40)
                for (auto field :
                     { littleEndian ("valid bits", body + 18, 16), littleEndian ("channel mask", body + 20, 32),
                       littleEndian ("sub-format", body + 24, 32) })
                    fields.push_back (field);
        }
        at += 8 + size + (size & 1);
    }
    return fields;
}

std::vector<HeaderField> aiffFields (const Bytes& data)
{
    std::vector<HeaderField> fields { bigEndian ("FORM size", 4, 32) };
    for (size_t at = 12; at + 8 <= data.size();)
    {
        const auto id = chunkId (data, at);
        const auto size = readBigEndian32 (data, at + 4);
        fields.push_back (bigEndian (id + " size", at + 4, 32));
        const auto body = at + 8;
        if (id == "COMM")
            for (auto field :
                 { bigEndian ("channels", body, 16), bigEndian ("frames", body + 2, 32),
                   bigEndian ("sample size", body + 6, 16), bigEndian ("rate exponent", body + 8, 16),
                   bigEndian ("rate mantissa high", body + 10, 32), bigEndian ("rate mantissa low", body + 14, 32) })
                fields.push_back (field);
        if (id == "SSND")
            for (auto field : { bigEndian ("data offset", body, 32), bigEndian ("block size", body + 4, 32) })
                fields.push_back (field);
        at += 8 + size + (size & 1);
    }
    return fields;
}

std::vector<HeaderField> flacFields (const Bytes& data)
{
    std::vector<HeaderField> fields;
    for (size_t at = 4; at + 4 <= data.size();)
    {
        const bool last = (data[at] & 0x80) != 0;
        const int type = data[at] & 0x7f;
        const auto length = readBigEndian32 (data, at) & 0xffffff;
        const auto block = "block " + juce::String (type) + " ";
        fields.push_back (bigEndian (block + "last flag", at, 1));
        fields.push_back (bigEndian (block + "type", at, 7, 1));
        fields.push_back (bigEndian (block + "length", at + 1, 24));
        if (type == 0)
        {
            const auto info = at + 4;
            for (auto field :
                 { bigEndian ("min block size", info, 16), bigEndian ("max block size", info + 2, 16),
                   bigEndian ("min frame size", info + 4, 24), bigEndian ("max frame size", info + 7, 24),
                   bigEndian ("sample rate", info + 10, 20), bigEndian ("channels", info + 12, 3, 4),
                   bigEndian ("bits per sample", info + 12, 5, 7), bigEndian ("total samples", info + 13, 36, 4) })
                fields.push_back (field);
        }
        if (type == 3)
            for (size_t point = at + 4; point + 18 <= at + 4 + length; point += 18)
                for (auto field :
                     { bigEndian ("seek point sample", point, 64), bigEndian ("seek point offset", point + 8, 64),
                       bigEndian ("seek point frame samples", point + 16, 16) })
                    fields.push_back (field);
        if (last)
            break;
        at += 4 + length;
    }
    return fields;
}

/** Ogg pages carry a checksum: without the right one a reader drops the page before it looks
    at a field. */
void fixOggChecksums (Bytes& data)
{
    static const auto table = [] {
        std::array<uint32_t, 256> t {};
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();

    for (size_t at = 0; at + 27 <= data.size() && chunkId (data, at) == "OggS";)
    {
        const size_t segments = data[at + 26];
        if (at + 27 + segments > data.size())
            return;
        size_t length = 27 + segments;
        for (size_t s = 0; s < segments; ++s)
            length += data[at + 27 + s];
        if (at + length > data.size())
            return;

        for (size_t k = 22; k < 26; ++k)
            data[at + k] = 0;
        uint32_t crc = 0;
        for (size_t k = 0; k < length; ++k)
            crc = (crc << 8) ^ table[((crc >> 24) ^ data[at + k]) & 0xff];
        for (size_t k = 0; k < 4; ++k)
            data[at + 22 + k] = (uint8_t) (crc >> (8 * k));
        at += length;
    }
}

std::vector<HeaderField> oggFields (const Bytes& data)
{
    std::vector<HeaderField> fields;
    int page = 0;
    for (size_t at = 0; at + 27 <= data.size() && chunkId (data, at) == "OggS"; ++page)
    {
        const auto prefix = "page " + juce::String (page) + " ";
        for (auto field :
             { bigEndian (prefix + "version", at + 4, 8), bigEndian (prefix + "header type", at + 5, 8),
               littleEndian (prefix + "granule position", at + 6, 64), littleEndian (prefix + "serial", at + 14, 32),
               littleEndian (prefix + "sequence", at + 18, 32), bigEndian (prefix + "segments", at + 26, 8),
               bigEndian (prefix + "first lacing value", at + 27, 8) })
            fields.push_back (field);

        const size_t segments = data[at + 26];
        size_t length = 27 + segments;
        for (size_t s = 0; s < segments; ++s)
            length += data[at + 27 + s];

        if (page == 0) // the Vorbis identification header
        {
            const auto id = at + 27 + segments;
            for (auto field :
                 { bigEndian ("packet type", id, 8), littleEndian ("vorbis version", id + 7, 32),
                   bigEndian ("channels", id + 11, 8), littleEndian ("sample rate", id + 12, 32),
                   littleEndian ("maximum bitrate", id + 16, 32), littleEndian ("nominal bitrate", id + 20, 32),
                   littleEndian ("minimum bitrate", id + 24, 32), bigEndian ("long block size", id + 28, 4),
                   bigEndian ("short block size", id + 28, 4, 4), bigEndian ("framing", id + 29, 1, 7) })
                fields.push_back (field);
        }
        at += length;
    }
    return fields;
}

std::vector<HeaderField> mp3Fields (const Bytes& data)
{
    std::vector<HeaderField> fields { bigEndian ("ID3 version", 3, 8), bigEndian ("ID3 revision", 4, 8),
                                      bigEndian ("ID3 flags", 5, 8), bigEndian ("ID3 size", 6, 32) };
    const size_t frame = 10 + (size_t) ((data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9]);
    for (auto field : { bigEndian ("frame sync", frame, 11), bigEndian ("version", frame + 1, 2, 3),
                        bigEndian ("layer", frame + 1, 2, 5), bigEndian ("no checksum", frame + 1, 1, 7),
                        bigEndian ("bitrate", frame + 2, 4), bigEndian ("sample rate", frame + 2, 2, 4),
                        bigEndian ("padding", frame + 2, 1, 6), bigEndian ("private", frame + 2, 1, 7),
                        bigEndian ("channel mode", frame + 3, 2), bigEndian ("mode extension", frame + 3, 2, 2),
                        bigEndian ("copyright", frame + 3, 1, 4), bigEndian ("original", frame + 3, 1, 5),
                        bigEndian ("emphasis", frame + 3, 2, 6) })
        fields.push_back (field);

    // The Xing header inside the first frame (MPEG-2, mono: after 9 bytes of side information).
    const auto xing = frame + 4 + 9;
    for (auto field : { bigEndian ("Xing flags", xing + 4, 32), bigEndian ("Xing frames", xing + 8, 32),
                        bigEndian ("Xing bytes", xing + 12, 32) })
        fields.push_back (field);
    return fields;
}

/** The fixture MP3 (MPEG-2 layer III, mono, frames of 104 bytes) behind an ID3v2 tag and a Xing
    frame that counts its frames and bytes, so that the sweep reaches both length claims. */
Bytes mp3WithTagAndXingFrame()
{
    const auto tone = readBytes (juce::File (DRISK_TEST_FIXTURES_DIR).getChildFile ("tone.mp3"));
    constexpr size_t frameBytes = 104;

    Bytes xingFrame (frameBytes, 0);
    std::copy (tone.begin(), tone.begin() + 4, xingFrame.begin());
    xingFrame[2] &= 0xfd; // no padding byte
    const char* tag = "Xing";
    std::copy (tag, tag + 4, xingFrame.begin() + 13);
    const uint32_t values[] = { 3, (uint32_t) (tone.size() / frameBytes), (uint32_t) (tone.size() + frameBytes) };
    for (size_t v = 0; v < 3; ++v)
        for (size_t k = 0; k < 4; ++k)
            xingFrame[17 + 4 * v + k] = (uint8_t) (values[v] >> (24 - 8 * k));

    Bytes file { 'I', 'D', '3', 3, 0, 0, 0, 0, 0, 16 };
    file.resize (file.size() + 16, 0);
    file.insert (file.end(), xingFrame.begin(), xingFrame.end());
    file.insert (file.end(), tone.begin(), tone.end());
    return file;
}

std::vector<uint64_t> valuesToTry (const HeaderField& field, std::mt19937_64& random)
{
    const auto top = maxValue (field.bits);
    // A length or size field takes 2^24: large, yet below every cap on lengths.
    const uint64_t largePowerOfTwo = field.bits > 25 ? (uint64_t) 1 << 24 : (uint64_t) 1 << (field.bits - 1);
    std::vector<uint64_t> values;
    for (auto value : { (uint64_t) 0, (uint64_t) 1, top, largePowerOfTwo, random() & top })
        if (std::find (values.begin(), values.end(), value) == values.end())
            values.push_back (value);
    return values;
}
} // namespace

TEST (SampleLibraryFuzz, EveryHeaderFieldAtItsLimitsLoadsQuicklyOrNotAtAll)
{
    TempDir dir;
    auto seedFile = [&] (const char* name, int bits) {
        auto file = dir[juce::String ("seeds/") + name];
        EXPECT_TRUE (writeAudioFile (file, 3000, 2, 44100.0, fixtures::quietSine, bits)) << name;
        return readBytes (file);
    };

    struct Format
    {
        const char* label;
        const char* extension;
        Bytes seed;
        std::function<std::vector<HeaderField> (const Bytes&)> fields;
        bool checksummedPages = false;
    };
    std::vector<Format> formats;
    formats.push_back ({ "16-bit WAV", ".wav", seedFile ("pcm.wav", 16), wavFields });
    formats.push_back ({ "float WAV", ".wav", seedFile ("float.wav", 32), wavFields });
    formats.push_back ({ "AIFF", ".aiff", seedFile ("pcm.aiff", 16), aiffFields });
    formats.push_back ({ "FLAC", ".flac", seedFile ("tone.flac", 16), flacFields });
    formats.push_back ({ "FLAC with a seek table", ".flac", flacWithSeekTable (3000), flacFields });
    formats.push_back ({ "Ogg Vorbis", ".ogg", seedFile ("tone.ogg", 0), oggFields, true });
    formats.push_back ({ "MP3", ".mp3", mp3WithTagAndXingFrame(), mp3Fields });

    std::mt19937_64 random (20250117);
    int caseNumber = 0;

    for (auto& format : formats)
    {
        const auto fields = format.fields (format.seed);
        ASSERT_FALSE (fields.empty()) << format.label;

        // The untouched file loads: the sweep starts from a file the library takes.
        {
            NonAudioLock nonAudioLock;
            SampleLibrary library { nonAudioLock };
            auto file = dir[juce::String ("seed") + format.extension];
            writeBytes (file, format.seed);
            EXPECT_TRUE (library.loadSample (file, {}, "seed")) << format.label;
        }

        NonAudioLock nonAudioLock;
        SampleLibrary library { nonAudioLock };
        for (auto& field : fields)
        {
            for (auto value : valuesToTry (field, random))
            {
                auto bytes = format.seed;
                writeField (bytes, field, value);
                if (format.checksummedPages)
                    fixOggChecksums (bytes);

                const auto name = "case" + juce::String (++caseNumber);
                const auto label = juce::String (format.label) + ", " + field.name + " = "
                                   + juce::String ((juce::int64) value) + " (" + name + ")";
                auto file = dir[name + format.extension];
                writeBytes (file, bytes);

                bool loaded = false;
                const auto seconds = secondsToRun (label, [&] { loaded = library.loadSample (file, {}, "sweep"); });
                EXPECT_LT (seconds, loadTimeLimitSeconds) << label;

                auto* entry = library.findSample (name);
                EXPECT_EQ (loaded, entry != nullptr) << label;
                if (entry != nullptr)
                {
                    EXPECT_LE (entry->getLength(), maxFramesFromAFewKilobytes) << label;
                    expectPlayableEntry (*entry, label);
                }
                file.deleteFile();
            }
        }
    }
}

//==============================================================================
namespace
{

/** A short stereo tone written by JUCE's AIFF writer with its COMM chunk's sample size, and
    optionally its frame count, replaced. */
Bytes aiffWithCommFields (uint16_t sampleSize, std::optional<uint32_t> frames)
{
    TempDir dir;
    EXPECT_TRUE (writeAudioFile (dir["tone.aiff"], 2205, 2));
    auto bytes = readBytes (dir["tone.aiff"]);

    const char comm[] = { 'C', 'O', 'M', 'M' };
    const auto at = (size_t) (std::search (bytes.begin(), bytes.end(), comm, comm + 4) - bytes.begin());
    EXPECT_LT (at + 16, bytes.size());
    if (frames.has_value())
        writeField (bytes, bigEndian ("frames", at + 10, 32), *frames);
    writeField (bytes, bigEndian ("sample size", at + 14, 16), sampleSize);
    return bytes;
}
} // namespace

TEST (SampleLibraryFuzz, AiffSampleSizesBeyondTheFormatAreRefusedAndTheFolderStillLoads)
{
    struct Case
    {
        const char* label;
        uint16_t sampleSize;
        std::optional<uint32_t> frames;
    };
    const Case cases[] = {
        { "sample size 0x7210", 0x7210, std::nullopt },
        { "frame count 0x00ffffff, sample size 0x7f10", 0x7f10, 0x00ffffffu },
    };

    for (auto& c : cases)
    {
        TempDir dir;
        const auto folder = folderWithGoodFilesAround (dir, "broken.aiff", aiffWithCommFields (c.sampleSize, c.frames));

        NonAudioLock nonAudioLock;
        SampleLibrary library { nonAudioLock };
        expectFolderLoadsQuickly (library, folder, c.label);
        EXPECT_EQ (library.getFolderSamples ("F"), juce::StringArray ({ "after", "before" })) << c.label;

        // The single-file path refuses it the same way.
        bool fileLoaded = true;
        EXPECT_LT (
            secondsToRun (c.label,
                          [&] { fileLoaded = library.loadSample (folder.getChildFile ("broken.aiff"), {}, "G"); }),
            loadTimeLimitSeconds)
            << c.label;
        EXPECT_FALSE (fileLoaded) << c.label;
        EXPECT_EQ (library.findSample ("broken"), nullptr) << c.label;
    }
}

//==============================================================================
// Headers that claim far more audio than the file holds. A decoder pads a stream that ends
// early with silence up to the claim, and FLAC's reader, asked for a frame past the data, seeks
// by the seek table: a seek point beyond the file made it read nothing at the file's end for
// ever. The decode must end where the data ends, and the rest of the folder must load.

namespace
{

Bytes toneFile (const char* extension, int bits)
{
    TempDir dir;
    auto file = dir[juce::String ("tone") + extension];
    EXPECT_TRUE (writeAudioFile (file, claimedToneFrames, 2, 44100.0, fixtures::quietSine, bits)) << extension;
    return readBytes (file);
}

/** The FLAC file of the hostile-folder run: three bytes of a sox-made tone changed. STREAMINFO's
    total-samples field (bytes 21 to 25) says 15,084,305, and the seek point names sample 53,248
    at a byte offset of about 800 GB. */
Bytes flacClaimingFarMoreWithASeekPointBeyondTheFile()
{
    auto bytes = flacWithSeekTable (claimedToneFrames);
    EXPECT_EQ (readBigEndian32 (bytes, 22), (uint32_t) claimedToneFrames); // total samples, low 32 bits
    EXPECT_EQ (bytes[42] & 0x7f, 3);                                       // the SEEKTABLE block
    bytes[23] = 0xe6;
    bytes[52] = 0xd0;
    bytes[57] = 0xc8;
    EXPECT_EQ (readBigEndian32 (bytes, 22), 15084305u);
    return bytes;
}
} // namespace

TEST (SampleLibraryFuzz, HeaderClaimsFarBeyondTheDataEndWithTheData)
{
    struct Case
    {
        const char* label;
        const char* extension;
        std::function<Bytes()> make;
    };

    const auto flacWith = [] (std::function<void (Bytes&)> change) {
        return [change] {
            auto bytes = flacWithSeekTable (claimedToneFrames);
            change (bytes);
            return bytes;
        };
    };
    const auto withField = [] (const char* extension, int bits, std::function<HeaderField (const Bytes&)> field,
                               uint64_t value, bool checksummedPages = false) {
        return [=] {
            auto bytes = toneFile (extension, bits);
            writeField (bytes, field (bytes), value);
            if (checksummedPages)
                fixOggChecksums (bytes);
            return bytes;
        };
    };

    const Case cases[] = {
        { "FLAC: far more samples, seek point beyond the file", ".flac",
          flacClaimingFarMoreWithASeekPointBeyondTheFile },
        { "FLAC: far more samples", ".flac", flacWith ([] (Bytes& b) { b[23] = 0xe6; }) },
        { "FLAC: seek point beyond the file", ".flac", flacWith ([] (Bytes& b) {
              b[52] = 0xd0;
              b[57] = 0xc8;
          }) },
        { "FLAC: the largest sample count, seek point at the last byte", ".flac", flacWith ([] (Bytes& b) {
              writeField (b, bigEndian ("total samples", 21, 36, 4), maxValue (36));
              writeField (b, bigEndian ("seek point sample", 46, 64), 1u << 20);
              writeField (b, bigEndian ("seek point offset", 54, 64), b.size() - 1);
          }) },
        { "Ogg: last granule position far beyond", ".ogg",
          withField (
              ".ogg", 0, [] (const Bytes& b) { return littleEndian ("granule", findId (b, "OggS", true) + 6, 64); },
              (uint64_t) 1 << 26, true) },
        { "WAV: data size far beyond", ".wav",
          withField (
              ".wav", 16, [] (const Bytes& b) { return littleEndian ("data size", findId (b, "data") + 4, 32); },
              0x7ffffff0u) },
        { "WAV: RIFF and data sizes far beyond", ".wav",
          [] {
              auto bytes = toneFile (".wav", 16);
              writeField (bytes, littleEndian ("RIFF size", 4, 32), 0xfffffff0u);
              writeField (bytes, littleEndian ("data size", findId (bytes, "data") + 4, 32), 0xffffff00u);
              return bytes;
          } },
        { "AIFF: frame count far beyond", ".aiff",
          withField (
              ".aiff", 16, [] (const Bytes& b) { return bigEndian ("frames", findId (b, "COMM") + 10, 32); },
              1u << 26) },
        { "AIFF: SSND size far beyond", ".aiff",
          withField (
              ".aiff", 16, [] (const Bytes& b) { return bigEndian ("SSND size", findId (b, "SSND") + 4, 32); },
              0x7ffffff0u) },
    };

    for (auto& c : cases)
    {
        TempDir dir;
        const auto folder = folderWithGoodFilesAround (dir, juce::String ("liar") + c.extension, c.make());

        NonAudioLock nonAudioLock;
        SampleLibrary library { nonAudioLock };
        expectFolderLoadsQuickly (library, folder, c.label);

        // Refused, or the data that is there: never the claim. A decoder's last step of 16384
        // frames may end in the silence it padded with.
        if (auto* liar = library.findSample ("liar"))
        {
            EXPECT_LE (liar->getLength(), claimedToneFrames + 16384) << c.label;
            expectPlayableEntry (*liar, c.label);
        }

        // The single-file path (a drop on a pad) ends the same way.
        NonAudioLock droppedLock;
        SampleLibrary dropped { droppedLock };
        EXPECT_LT (secondsToRun (c.label,
                                 [&] {
                                     dropped.loadSample (folder.getChildFile (juce::String ("liar") + c.extension), {},
                                                         "G");
                                 }),
                   loadTimeLimitSeconds)
            << c.label;
    }
}

//==============================================================================
// Things in a library folder that are not regular files, under sample names and as the
// metadata file: each must be refused (never opened, or refused at once) while the folder's
// other samples load.

TEST (SampleLibraryFuzz, SpecialFilesInAHostileFolderAreRefusedWithinASecondEach)
{
    std::vector<SpecialFile> kinds { SpecialFile::fifo, SpecialFile::socket, SpecialFile::deviceLink,
                                     SpecialFile::linkLoop };
    if (! fixtures::runningAsRoot())
        kinds.push_back (SpecialFile::unreadable);

    // The extensions loadFolder finds for a key, and every one a folder scan counts.
    const juce::StringArray listedExtensions { ".wav", ".mp3", ".ogg", ".flac", ".aiff" };
    const juce::StringArray goodExtensions { ".wav", ".ogg", ".flac", ".aiff" };
    const juce::String validMetadata = R"({ "x": {"note_names": ["C"]} })";

    std::mt19937 random (20261214);
    auto pick = [&] (const juce::StringArray& from) { return from[(int) (random() % (uint32_t) from.size())]; };

    for (int round = 0; round < 2 * (int) kinds.size(); ++round)
    {
        TempDir dir;
        auto folder = dir["Folder"];
        auto* listing = new juce::DynamicObject();
        const juce::var metadata (listing);
        const auto notes = juce::JSON::parse (R"({"note_names": ["C", "E"]})");

        juce::StringArray good;
        for (int i = 0; i < 3; ++i)
        {
            const auto name = "good" + juce::String (i);
            ASSERT_TRUE (
                writeAudioFile (folder.getChildFile (name + pick (goodExtensions)), 500 + (int) (random() % 500u)));
            listing->setProperty (name, notes);
            good.add (name);
        }

        std::vector<std::pair<juce::File, SpecialFile>> hostile;
        for (size_t k = 0; k < kinds.size(); ++k)
        {
            const auto name = "hostile" + juce::String ((int) k);
            auto file = folder.getChildFile (name + pick (listedExtensions));
            ASSERT_TRUE (fixtures::makeSpecialFile (file, kinds[k])) << describe (kinds[k]);
            listing->setProperty (name, notes);
            hostile.emplace_back (file, kinds[k]);
        }

        // Every other round the metadata file itself is one of the kinds.
        const auto metadataFile = folder.getChildFile (SampleFolderFormat::metadataFileName);
        const bool metadataIsHostile = round % 2 == 1;
        const auto metadataKind = kinds[(size_t) round / 2];
        if (metadataIsHostile)
            ASSERT_TRUE (fixtures::makeSpecialFile (metadataFile, metadataKind, juce::JSON::toString (metadata)));
        else
            writeSamplesData (folder, juce::JSON::toString (metadata));

        const auto roundLabel =
            "round " + juce::String (round)
            + (metadataIsHostile ? juce::String (", metadata a ") + describe (metadataKind) : juce::String());

        juce::var read;
        EXPECT_LT (secondsToRun (roundLabel, [&] { read = SampleFolderFormat::readSamplesData (metadataFile); }),
                   loadTimeLimitSeconds)
            << roundLabel;
        EXPECT_EQ (read.isObject(), ! metadataIsHostile) << roundLabel;

        NonAudioLock nonAudioLock;
        SampleLibrary library { nonAudioLock };
        bool folderLoaded = false;
        const double perFile = loadTimeLimitSeconds * (double) (good.size() + (int) hostile.size() + 1);
        EXPECT_LT (secondsToRun (roundLabel, [&] { folderLoaded = library.loadFolder (folder, "F"); }), perFile)
            << roundLabel;
        EXPECT_EQ (folderLoaded, ! metadataIsHostile) << roundLabel;
        EXPECT_EQ (library.getFolderSamples ("F"), metadataIsHostile ? juce::StringArray() : good) << roundLabel;

        juce::StringArray listed;
        EXPECT_LT (secondsToRun (roundLabel, [&] { listed = library.listSampleFolders (dir.get()); }),
                   loadTimeLimitSeconds)
            << roundLabel;
        EXPECT_EQ (listed, juce::StringArray ({ "Folder" })) << roundLabel;

        // Dropped one by one, as on a pad: the good ones load (without pitch classes when the
        // metadata is refused), the others are refused.
        for (auto& entry : juce::RangedDirectoryIterator (folder, false, "good*", juce::File::findFiles))
        {
            const auto file = entry.getFile();
            bool loaded = false;
            EXPECT_LT (secondsToRun (roundLabel, [&] { loaded = library.loadSample (file, {}, "Pad"); }),
                       loadTimeLimitSeconds)
                << roundLabel;
            ASSERT_TRUE (loaded) << roundLabel << " " << file.getFileName();
            EXPECT_EQ (library.findSample (file.getFileNameWithoutExtension())->pitchClasses.isEmpty(),
                       metadataIsHostile)
                << roundLabel << " " << file.getFileName();
        }
        for (auto& [file, kind] : hostile)
        {
            const auto label = roundLabel + ", " + describe (kind) + " " + file.getFileName();
            bool loaded = true;
            EXPECT_LT (secondsToRun (label, [&] { loaded = library.loadSample (file, {}, "Pad"); }),
                       loadTimeLimitSeconds)
                << label;
            EXPECT_FALSE (loaded) << label;
        }
    }
}

//==============================================================================
// The files of a seeded run of hostile libraries through a host, and of a review of the readers:
// each hung, crashed, read out of bounds, made noise from nothing or played at +55 dBFS when a
// reader trusted its input. Each is written here byte by byte, beside two good files; each loads
// or is refused within a second, and the folder's good files load.
