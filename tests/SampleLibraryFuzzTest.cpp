#include "AudioFileBytes.h"
#include "AudioFixtures.h"
#include "HostileFiles.h"
#include "JucePrinters.h"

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
// be a well-formed entry that a voice can play. Then every integer field of each format's header
// is set to the values that break readers, and each load must end within a second. Run this file
// under -fsanitize=address,undefined to also catch reads outside a buffer (README, "Sanitizers").

using fixtures::loadTimeLimitSeconds;
using fixtures::secondsToRun;
using fixtures::SpecialFile;
using fixtures::TempDir;
using fixtures::writeAudioFile;
using fixtures::writeSamplesData;

namespace
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int iterationsPerInput = 60; // sanitizers run the decoders several times slower
#else
constexpr int iterationsPerInput = 250;
#endif

using Bytes = std::vector<uint8_t>;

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

Bytes readBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    auto* data = static_cast<const uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

void writeBytes (const juce::File& file, const Bytes& bytes)
{
    file.replaceWithData (bytes.data(), bytes.size());
}

/** What any entry the library accepts must satisfy, whatever file it came from; then plays it
    through a voice (looping, a few pitches) so that every read the voice makes is exercised. */
void expectPlayableEntry (const SampleEntry& entry, const juce::String& label)
{
    ASSERT_GE (entry.numChannels, 1) << label;
    ASSERT_LE (entry.numChannels, SampleLibrary::maxChannels) << label;
    ASSERT_EQ (entry.audio.getNumChannels(), entry.numChannels) << label;
    ASSERT_LE ((juce::int64) entry.getLength(), SampleLibrary::maxLengthInSamples) << label;
    ASSERT_TRUE (std::isfinite (entry.sourceRate) && entry.sourceRate > 0.0) << label;
    ASSERT_EQ (entry.peaks.size(), entry.getLength() > 0 ? (size_t) 200 : (size_t) 0) << label;

    for (auto pc : entry.pitchClasses)
        ASSERT_TRUE (pc >= 0 && pc < 12) << label;

    for (int ch = 0; ch < entry.audio.getNumChannels(); ++ch)
        for (int i = 0; i < entry.getLength(); ++i)
            ASSERT_TRUE (std::isfinite (entry.audio.getSample (ch, i))) << label << " channel " << ch << " sample " << i;

    if (! entry.hasAudio())
        return;

    juce::AudioBuffer<float> out (2, 256);
    for (int semitones : { -24, 0, 19 })
    {
        SampleVoice voice;
        voice.setSampleRate (48000.0);
        voice.setFadeInTime (0.0f);
        voice.start (&entry, semitones, true, -1);
        out.clear();
        for (int block = 0; block < 4 && voice.isActive(); ++block)
            voice.renderNextBlock (out);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << label;
    }
}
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
        SampleLibrary library;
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

        const auto parsed = SampleLibrary::readSamplesData (folder.getChildFile ("samples_data.json"));
        EXPECT_TRUE (parsed.isVoid() || parsed.isObject()) << i;
        if (parsed.isObject())
            ++parsedObjects;

        SampleLibrary library;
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

//==============================================================================
// Headers that lie: every integer field of each format's header set to the values that break
// readers (0, 1, the field's maximum, a large power of two, a random value), one field at a time.
// A corrupt header must never make a load hang, and a file of a few kilobytes must never take
// long or decode into a large sample: each load is timed, with a watchdog thread for a hang.

namespace
{
/** More frames than a few kilobytes of any of these formats decode to. */
constexpr int maxFramesFromAFewKilobytes = 1 << 16;

/** An integer field of a file header. Big-endian fields may start and end inside a byte (bits
    counted from each byte's top bit, as FLAC and MPEG headers lay them out); little-endian ones
    are whole bytes. */
struct HeaderField
{
    juce::String name;
    size_t bitOffset;
    int bits;
    bool littleEndian = false;
};

HeaderField bigEndian (const juce::String& name, size_t byteOffset, int bits, int bitInByte = 0)
{
    return { name, byteOffset * 8 + (size_t) bitInByte, bits, false };
}

HeaderField littleEndian (const juce::String& name, size_t byteOffset, int bits)
{
    return { name, byteOffset * 8, bits, true };
}

uint64_t maxValue (int bits)
{
    return bits >= 64 ? ~(uint64_t) 0 : ((uint64_t) 1 << bits) - 1;
}

void writeField (Bytes& data, const HeaderField& field, uint64_t value)
{
    if (field.littleEndian)
    {
        for (int k = 0; k < field.bits / 8; ++k)
            data[field.bitOffset / 8 + (size_t) k] = (uint8_t) (value >> (8 * k));
        return;
    }

    for (int i = 0; i < field.bits; ++i)
    {
        const auto position = field.bitOffset + (size_t) i;
        const auto mask = (uint8_t) (0x80u >> (position % 8));
        if ((value >> (field.bits - 1 - i)) & 1)
            data[position / 8] |= mask;
        else
            data[position / 8] &= (uint8_t) ~mask;
    }
}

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
            for (auto field : { littleEndian ("format tag", body, 16), littleEndian ("channels", body + 2, 16),
                                littleEndian ("sample rate", body + 4, 32), littleEndian ("byte rate", body + 8, 32),
                                littleEndian ("block align", body + 12, 16), littleEndian ("bits per sample", body + 14, 16) })
                fields.push_back (field);
            if (size >= 18)
                fields.push_back (littleEndian ("extension size", body + 16, 16));
            if (size >= 40)
                for (auto field : { littleEndian ("valid bits", body + 18, 16), littleEndian ("channel mask", body + 20, 32),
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
            for (auto field : { bigEndian ("channels", body, 16), bigEndian ("frames", body + 2, 32),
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
            for (auto field : { bigEndian ("min block size", info, 16), bigEndian ("max block size", info + 2, 16),
                                bigEndian ("min frame size", info + 4, 24), bigEndian ("max frame size", info + 7, 24),
                                bigEndian ("sample rate", info + 10, 20), bigEndian ("channels", info + 12, 3, 4),
                                bigEndian ("bits per sample", info + 12, 5, 7), bigEndian ("total samples", info + 13, 36, 4) })
                fields.push_back (field);
        }
        if (type == 3)
            for (size_t point = at + 4; point + 18 <= at + 4 + length; point += 18)
                for (auto field : { bigEndian ("seek point sample", point, 64), bigEndian ("seek point offset", point + 8, 64),
                                    bigEndian ("seek point frame samples", point + 16, 16) })
                    fields.push_back (field);
        if (last)
            break;
        at += 4 + length;
    }
    return fields;
}

/** A stereo 16-bit FLAC tone laid out as common encoders (sox, flac) write it: STREAMINFO, then
    a SEEKTABLE whose one seek point names sample 0 at the first frame, then the frames. JUCE's
    writer leaves the seek table out, so it is put in here, right after STREAMINFO. */
Bytes flacWithSeekTable (int frames)
{
    TempDir dir;
    EXPECT_TRUE (writeAudioFile (dir["tone.flac"], frames, 2, 44100.0, fixtures::quietSine, 16));
    auto bytes = readBytes (dir["tone.flac"]);

    constexpr size_t streamInfoEnd = 4 + 4 + 34; // "fLaC", the block header, STREAMINFO
    EXPECT_EQ (bytes[4] & 0x7f, 0);                // STREAMINFO comes first
    const uint8_t lastFlag = bytes[4] & 0x80;
    bytes[4] &= 0x7f;

    Bytes seekTable { (uint8_t) (3 | lastFlag), 0, 0, 18 };
    seekTable.resize (4 + 18, 0); // sample 0 at byte offset 0 of the frames
    seekTable[4 + 16] = 0x10;     // of a frame holding 4096 samples
    bytes.insert (bytes.begin() + (std::ptrdiff_t) streamInfoEnd, seekTable.begin(), seekTable.end());
    return bytes;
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
        for (auto field : { bigEndian (prefix + "version", at + 4, 8), bigEndian (prefix + "header type", at + 5, 8),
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
            for (auto field : { bigEndian ("packet type", id, 8), littleEndian ("vorbis version", id + 7, 32),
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
            SampleLibrary library;
            auto file = dir[juce::String ("seed") + format.extension];
            writeBytes (file, format.seed);
            EXPECT_TRUE (library.loadSample (file, {}, "seed")) << format.label;
        }

        SampleLibrary library;
        for (auto& field : fields)
        {
            for (auto value : valuesToTry (field, random))
            {
                auto bytes = format.seed;
                writeField (bytes, field, value);
                if (format.checksummedPages)
                    fixOggChecksums (bytes);

                const auto name = "case" + juce::String (++caseNumber);
                const auto label = juce::String (format.label) + ", " + field.name + " = " + juce::String ((juce::int64) value)
                                   + " (" + name + ")";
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
/** A folder of two good files, before.wav and after.flac, and the given file, all three listed
    in its metadata. */
juce::File folderWithGoodFilesAround (const TempDir& dir, const juce::String& fileName, const Bytes& bytes)
{
    auto folder = dir["Folder"];
    writeAudioFile (folder.getChildFile ("before.wav"), 1000);
    writeAudioFile (folder.getChildFile ("after.flac"), 1000);
    writeBytes (folder.getChildFile (fileName), bytes);
    writeSamplesData (folder, R"({ "before": {"note_names": ["C"]}, ")" + fileName.upToLastOccurrenceOf (".", false, false)
                                  + R"(": {"note_names": ["D"]}, "after": {"note_names": ["E"]} })");
    return folder;
}

/** The folder loads under key "F" within the time limit, with both good files. */
void expectFolderLoadsQuickly (SampleLibrary& library, const juce::File& folder, const juce::String& label)
{
    bool loaded = false;
    EXPECT_LT (secondsToRun (label, [&] { loaded = library.loadFolder (folder, "F"); }), loadTimeLimitSeconds) << label;
    EXPECT_TRUE (loaded) << label;
    EXPECT_NE (library.findSample ("before"), nullptr) << label;
    EXPECT_NE (library.findSample ("after"), nullptr) << label;
}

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

        SampleLibrary library;
        expectFolderLoadsQuickly (library, folder, c.label);
        EXPECT_EQ (library.getFolderSamples ("F"), juce::StringArray ({ "after", "before" })) << c.label;

        // The single-file path refuses it the same way.
        bool fileLoaded = true;
        EXPECT_LT (secondsToRun (c.label, [&] { fileLoaded = library.loadSample (folder.getChildFile ("broken.aiff"), {}, "G"); }),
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
constexpr int claimedToneFrames = 11025; // 0.25 s at 44.1 kHz

/** The byte at which a chunk (or an Ogg page) with this four-letter id starts; the last such
    when asked for, else the first. */
size_t findId (const Bytes& data, const char* id, bool last = false)
{
    size_t found = data.size();
    for (size_t at = 0; at + 4 <= data.size(); ++at)
        if (std::equal (id, id + 4, data.begin() + (std::ptrdiff_t) at))
        {
            found = at;
            if (! last)
                break;
        }
    EXPECT_LT (found, data.size()) << id;
    return found;
}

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
    const auto withField = [] (const char* extension, int bits, std::function<HeaderField (const Bytes&)> field, uint64_t value,
                               bool checksummedPages = false) {
        return [=] {
            auto bytes = toneFile (extension, bits);
            writeField (bytes, field (bytes), value);
            if (checksummedPages)
                fixOggChecksums (bytes);
            return bytes;
        };
    };

    const Case cases[] = {
        { "FLAC: far more samples, seek point beyond the file", ".flac", flacClaimingFarMoreWithASeekPointBeyondTheFile },
        { "FLAC: far more samples", ".flac", flacWith ([] (Bytes& b) { b[23] = 0xe6; }) },
        { "FLAC: seek point beyond the file", ".flac", flacWith ([] (Bytes& b) { b[52] = 0xd0; b[57] = 0xc8; }) },
        { "FLAC: the largest sample count, seek point at the last byte", ".flac", flacWith ([] (Bytes& b) {
              writeField (b, bigEndian ("total samples", 21, 36, 4), maxValue (36));
              writeField (b, bigEndian ("seek point sample", 46, 64), 1u << 20);
              writeField (b, bigEndian ("seek point offset", 54, 64), b.size() - 1);
          }) },
        { "Ogg: last granule position far beyond", ".ogg",
          withField (".ogg", 0, [] (const Bytes& b) { return littleEndian ("granule", findId (b, "OggS", true) + 6, 64); },
                     (uint64_t) 1 << 26, true) },
        { "WAV: data size far beyond", ".wav",
          withField (".wav", 16, [] (const Bytes& b) { return littleEndian ("data size", findId (b, "data") + 4, 32); }, 0x7ffffff0u) },
        { "WAV: RIFF and data sizes far beyond", ".wav", [] {
              auto bytes = toneFile (".wav", 16);
              writeField (bytes, littleEndian ("RIFF size", 4, 32), 0xfffffff0u);
              writeField (bytes, littleEndian ("data size", findId (bytes, "data") + 4, 32), 0xffffff00u);
              return bytes;
          } },
        { "AIFF: frame count far beyond", ".aiff",
          withField (".aiff", 16, [] (const Bytes& b) { return bigEndian ("frames", findId (b, "COMM") + 10, 32); }, 1u << 26) },
        { "AIFF: SSND size far beyond", ".aiff",
          withField (".aiff", 16, [] (const Bytes& b) { return bigEndian ("SSND size", findId (b, "SSND") + 4, 32); }, 0x7ffffff0u) },
    };

    for (auto& c : cases)
    {
        TempDir dir;
        const auto folder = folderWithGoodFilesAround (dir, juce::String ("liar") + c.extension, c.make());

        SampleLibrary library;
        expectFolderLoadsQuickly (library, folder, c.label);

        // Refused, or the data that is there: never the claim. A decoder's last step of 16384
        // frames may end in the silence it padded with.
        if (auto* liar = library.findSample ("liar"))
        {
            EXPECT_LE (liar->getLength(), claimedToneFrames + 16384) << c.label;
            expectPlayableEntry (*liar, c.label);
        }

        // The single-file path (a drop on a pad) ends the same way.
        SampleLibrary dropped;
        EXPECT_LT (secondsToRun (c.label, [&] { dropped.loadSample (folder.getChildFile (juce::String ("liar") + c.extension), {}, "G"); }),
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
    std::vector<SpecialFile> kinds { SpecialFile::fifo, SpecialFile::socket, SpecialFile::deviceLink, SpecialFile::linkLoop };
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
            ASSERT_TRUE (writeAudioFile (folder.getChildFile (name + pick (goodExtensions)), 500 + (int) (random() % 500u)));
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
        const auto metadataFile = folder.getChildFile (SampleLibrary::metadataFileName);
        const bool metadataIsHostile = round % 2 == 1;
        const auto metadataKind = kinds[(size_t) round / 2];
        if (metadataIsHostile)
            ASSERT_TRUE (fixtures::makeSpecialFile (metadataFile, metadataKind, juce::JSON::toString (metadata)));
        else
            writeSamplesData (folder, juce::JSON::toString (metadata));

        const auto roundLabel = "round " + juce::String (round) + (metadataIsHostile ? juce::String (", metadata a ") + describe (metadataKind) : juce::String());

        juce::var read;
        EXPECT_LT (secondsToRun (roundLabel, [&] { read = SampleLibrary::readSamplesData (metadataFile); }), loadTimeLimitSeconds)
            << roundLabel;
        EXPECT_EQ (read.isObject(), ! metadataIsHostile) << roundLabel;

        SampleLibrary library;
        bool folderLoaded = false;
        const double perFile = loadTimeLimitSeconds * (double) (good.size() + (int) hostile.size() + 1);
        EXPECT_LT (secondsToRun (roundLabel, [&] { folderLoaded = library.loadFolder (folder, "F"); }), perFile) << roundLabel;
        EXPECT_EQ (folderLoaded, ! metadataIsHostile) << roundLabel;
        EXPECT_EQ (library.getFolderSamples ("F"), metadataIsHostile ? juce::StringArray() : good) << roundLabel;

        juce::StringArray listed;
        EXPECT_LT (secondsToRun (roundLabel, [&] { listed = library.listSampleFolders (dir.get()); }), loadTimeLimitSeconds)
            << roundLabel;
        EXPECT_EQ (listed, juce::StringArray ({ "Folder" })) << roundLabel;

        // Dropped one by one, as on a pad: the good ones load (without pitch classes when the
        // metadata is refused), the others are refused.
        for (auto& entry : juce::RangedDirectoryIterator (folder, false, "good*", juce::File::findFiles))
        {
            const auto file = entry.getFile();
            bool loaded = false;
            EXPECT_LT (secondsToRun (roundLabel, [&] { loaded = library.loadSample (file, {}, "Pad"); }), loadTimeLimitSeconds)
                << roundLabel;
            ASSERT_TRUE (loaded) << roundLabel << " " << file.getFileName();
            EXPECT_EQ (library.findSample (file.getFileNameWithoutExtension())->pitchClasses.isEmpty(), metadataIsHostile)
                << roundLabel << " " << file.getFileName();
        }
        for (auto& [file, kind] : hostile)
        {
            const auto label = roundLabel + ", " + describe (kind) + " " + file.getFileName();
            bool loaded = true;
            EXPECT_LT (secondsToRun (label, [&] { loaded = library.loadSample (file, {}, "Pad"); }), loadTimeLimitSeconds) << label;
            EXPECT_FALSE (loaded) << label;
        }
    }
}

//==============================================================================
// The files of a seeded run of hostile libraries through a host, and of a review of the readers:
// each hung, crashed, read out of bounds, made noise from nothing or played at +55 dBFS when a
// reader trusted its input. Each is written here byte by byte, beside two good files; each loads
// or is refused within a second, and the folder's good files load.

namespace
{
namespace fb = fixtures::bytes;

enum class Outcome
{
    loads,
    refused,
    either
};

fb::Bytes repeatedChunks (const std::string& id, const fb::Bytes& body, int count)
{
    fb::Bytes out;
    for (int i = 0; i < count; ++i)
        fb::append (out, fb::aiffChunk (id, body));
    return out;
}

fb::Bytes floatWav (const std::vector<float>& values)
{
    fb::WavFormat format;
    format.formatTag = 3;
    format.bitsPerSample = 32;
    return fb::wavFile ({ fb::wavChunk ("fmt ", fb::fmtBody (format)), fb::wavChunk ("data", fb::floatSamples (values)) });
}

std::vector<float> quietFloatsWith (float value)
{
    std::vector<float> values (2000, 0.1f);
    values[1000] = value;
    return values;
}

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
    auto bytes = flacWithSeekTable (claimedToneFrames);
    writeField (bytes, bigEndian ("total samples", 21, 36, 4), 16722705u);
    writeField (bytes, bigEndian ("seek point offset", 54, 64), 0x00e3a1f09c2b7d11ull);
    return bytes;
}

/** Whether every sample of the entry stays within the decoder's peak bound. */
void expectWithinPeak (const SampleEntry& entry, const juce::String& label)
{
    for (int ch = 0; ch < entry.audio.getNumChannels(); ++ch)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (entry.audio.getReadPointer (ch), entry.getLength());
        EXPECT_LE (std::max (std::abs (range.getStart()), std::abs (range.getEnd())), SampleFileDecoder::maxPeak) << label;
    }
}
} // namespace

TEST (SampleLibraryFuzz, FilesThatHungCrashedOrDeafenedTheHostLoadOrAreRefusedWithinASecond)
{
    constexpr uint32_t beyond = 0x7ffffff0u;
    const fb::Bytes adtl { 'a', 'd', 't', 'l', 'l', 'a', 'b', 'l', 4, 0, 0, 0, 1, 0, 0, 0 };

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
    const Case cases[] = {
        { "WAV: LIST/adtl chunk claiming 0x7ffffff0 bytes before the data", ".wav",
          fb::wavTone (2000, { fb::wavChunk ("LIST", adtl, beyond) }), Outcome::either },
        { "WAV: LIST/adtl chunk claiming 0x7ffffff0 bytes after the data", ".wav",
          fb::wavTone (2000, {}, { fb::wavChunk ("LIST", adtl, beyond) }), Outcome::loads },
        { "WAV: iXML chunk nesting 100,000 elements", ".wav", fb::wavTone (2000, { fb::wavChunk ("iXML", fb::deepXml (100000)) }),
          Outcome::loads },
        { "WAV: axml chunk nesting 100,000 elements", ".wav", fb::wavTone (2000, {}, { fb::wavChunk ("axml", fb::deepXml (100000)) }),
          Outcome::loads },
        { "WAV: rate 0xffffffff, byte rate 0x80000000, block align 0, 32,768 bits", ".wav",
          fb::wavFile ({ fb::wavChunk ("fmt ", fb::fmtBody (extremeFormat)),
                         fb::wavChunk ("data", fb::integerSamples (fb::tone16 (2000), 16, false)) }),
          Outcome::refused },
        { "AIFF: short CATE chunk", ".aiff", fb::aiffTone (2000, { fb::aiffChunk ("CATE", { 1, 2, 3, 4 }) }), Outcome::loads },
        { "AIFF: damaged SSND chunk id, no sound data at all", ".aiff", fb::aiffTone (2000, {}, "SSNX"), Outcome::refused },
        { "AIFF: 100 COMT chunks, each claiming 65,535 comments", ".aiff",
          fb::aiffTone (2000, { repeatedChunks ("COMT", { 0xff, 0xff }, 100) }), Outcome::refused },
        { "AIFF: MARK chunk claiming 65,535 markers", ".aiff", fb::aiffTone (2000, { fb::aiffChunk ("MARK", { 0xff, 0xff }) }),
          Outcome::refused },
        { "float WAV reaching 1000.0 (+60 dBFS)", ".wav", floatWav (quietFloatsWith (1000.0f)), Outcome::refused },
        { "float WAV reaching -4.5", ".wav", floatWav (quietFloatsWith (-4.5f)), Outcome::refused },
        { "float WAV holding NaN", ".wav", floatWav (quietFloatsWith (std::numeric_limits<float>::quiet_NaN())), Outcome::refused },
        { "float WAV holding infinity", ".wav", floatWav (quietFloatsWith (std::numeric_limits<float>::infinity())), Outcome::refused },
        { "float WAV reaching 3.9, within the bound", ".wav", floatWav (quietFloatsWith (3.9f)), Outcome::loads },
        { "random bytes named .mp3", ".mp3", randomBytes (7, 20000), Outcome::either },
        { "random bytes behind an MPEG frame sync", ".mp3", randomBytes (8, 20000, { 0xff, 0xfb, 0x90, 0x64 }), Outcome::either },
        { "random bytes behind an Ogg page id", ".ogg", randomBytes (9, 20000, { 'O', 'g', 'g', 'S' }), Outcome::either },
        { "FLAC: 16,722,705 frames claimed, garbage seek offset", ".flac", flacClaimingMillionsWithAGarbageSeekOffset(),
          Outcome::either },
    };

    for (auto& c : cases)
    {
        TempDir dir;
        const auto fileName = juce::String ("hostile") + c.extension;
        const auto folder = folderWithGoodFilesAround (dir, fileName, c.bytes);

        SampleLibrary library;
        expectFolderLoadsQuickly (library, folder, c.label);

        SampleLibrary dropped;
        bool loaded = false;
        EXPECT_LT (secondsToRun (c.label, [&] { loaded = dropped.loadSample (folder.getChildFile (fileName), {}, "G"); }),
                   loadTimeLimitSeconds)
            << c.label;
        EXPECT_EQ (library.findSample ("hostile") != nullptr, loaded) << c.label;
        if (c.outcome != Outcome::either)
        {
            EXPECT_EQ (loaded, c.outcome == Outcome::loads) << c.label;
        }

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
        switch (number (7))
        {
            case 0: return wavChunkPastTheEnd();
            case 1: return aiffChunkPastTheEnd();
            case 2: return deepXmlChunk();
            case 3: return extremeWavFormat();
            case 4: return extremeAiffFormat();
            case 5: return flacClaimsBeyondTheFile();
            default: return randomStream();
        }
    }

private:
    int number (int below) { return (int) (random() % (uint32_t) below); }
    template <typename T, size_t N>
    T pick (const T (&from)[N]) { return from[(size_t) number ((int) N)]; }

    /** A size beyond the file's end: just past it, far past it, or the field's maximum. */
    uint32_t sizePastTheEnd (size_t fileSize)
    {
        const uint32_t sizes[] = { (uint32_t) fileSize + 1, (uint32_t) fileSize * 3, 0x7ffffff0u, 0xffffffffu,
                                   (uint32_t) fileSize + (uint32_t) number (1 << 20) };
        return pick (sizes);
    }

    HostileFile wavChunkPastTheEnd()
    {
        const char* kinds[] = { "fmt ", "data", "LIST", "iXML", "axml", "bext", "smpl", "cue ", "inst", "acid", "PEAK",
                                "fact", "cart", "JUNK", "ds64", "labl" };
        const std::string kind = pick (kinds);
        const bool beforeData = number (2) == 0;
        const auto frames = 500 + number (3000);

        fb::Bytes file;
        if (kind == "fmt " || kind == "data")
        {
            file = fb::wavTone (frames);
            const auto at = findId (file, kind.c_str());
            writeField (file, littleEndian ("size", at + 4, 32), sizePastTheEnd (file.size()));
        }
        else
        {
            const fb::Bytes body ((size_t) number (64), (uint8_t) number (256));
            const auto chunk = fb::wavChunk (kind, body, sizePastTheEnd (4096));
            file = beforeData ? fb::wavTone (frames, { chunk }) : fb::wavTone (frames, {}, { chunk });
        }
        return { "WAV " + juce::String (kind) + " chunk past the end" + (beforeData ? " before the data" : ""), ".wav", file };
    }

    HostileFile aiffChunkPastTheEnd()
    {
        const char* kinds[] = { "COMM", "SSND", "MARK", "COMT", "INST", "CATE", "APPL", "NAME", "AUTH", "ANNO", "(c) ",
                                "ID3 ", "MIDI", "AESD", "basc", "cate" };
        const std::string kind = pick (kinds);
        const auto frames = 500 + number (3000);

        fb::Bytes file;
        if (kind == "COMM" || kind == "SSND")
        {
            file = fb::aiffTone (frames);
            const auto at = findId (file, kind.c_str());
            writeField (file, bigEndian ("size", at + 4, 32), sizePastTheEnd (file.size()));
        }
        else
        {
            fb::Bytes body ((size_t) number (64), 0xff);
            file = fb::aiffTone (frames, { fb::aiffChunk (kind, body, sizePastTheEnd (4096)) });
        }
        return { "AIFF " + juce::String (kind) + " chunk past the end", ".aiff", file };
    }

    HostileFile deepXmlChunk()
    {
        const char* kinds[] = { "iXML", "axml", "_PMX" };
        const std::string kind = pick (kinds);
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
        if (number (2) == 0) { format.sampleRate = pick (rates); what << " rate " << juce::String ((juce::int64) format.sampleRate); }
        if (number (2) == 0) { format.bitsPerSample = pick (bits); what << " bits " << (int) format.bitsPerSample; }
        if (number (2) == 0 || what == "WAV fmt") { format.channels = pick (channels); what << " channels " << (int) format.channels; }
        if (number (2) == 0) { format.blockAlign = 0; what << " block align 0"; }
        return { what, ".wav", fb::wavFile ({ fb::wavChunk ("fmt ", fb::fmtBody (format)),
                                              fb::wavChunk ("data", fb::integerSamples (fb::tone16 (1500), 16, false))}) };
    }

    HostileFile extremeAiffFormat()
    {
        const double rates[] = { 0.0, 1.0, 4294967295.0 };
        const uint16_t bits[] = { 0, 7, 65 };
        const uint16_t channels[] = { 0, 65535 };
        fb::AiffFormat format { 1, 1500, 16, 44100.0 };
        juce::String what = "AIFF COMM";
        if (number (2) == 0) { format.sampleRate = pick (rates); what << " rate " << format.sampleRate; }
        if (number (2) == 0) { format.bits = pick (bits); what << " bits " << (int) format.bits; }
        if (number (2) == 0 || what == "AIFF COMM") { format.channels = pick (channels); what << " channels " << (int) format.channels; }
        return { what, ".aiff", fb::aiffFile ({ fb::aiffChunk ("COMM", fb::commBody (format)),
                                                fb::aiffChunk ("SSND", fb::ssndBody (fb::integerSamples (fb::tone16 (1500), 16, true))) }) };
    }

    HostileFile flacClaimsBeyondTheFile()
    {
        auto bytes = flacWithSeekTable (claimedToneFrames);
        juce::String what = "FLAC";
        if (number (2) == 0)
        {
            const auto total = (uint64_t) claimedToneFrames + 1 + ((uint64_t) random() << 4 | (uint64_t) number (16)) % maxValue (36);
            writeField (bytes, bigEndian ("total samples", 21, 36, 4), total);
            what << " STREAMINFO claiming " << juce::String ((juce::int64) total) << " frames";
        }
        if (number (2) == 0 || what == "FLAC")
        {
            const auto offset = bytes.size() + ((uint64_t) random() << 32 | random());
            writeField (bytes, bigEndian ("seek point sample", 46, 64), (uint64_t) number (1 << 30));
            writeField (bytes, bigEndian ("seek point offset", 54, 64), offset);
            what << " seek point at byte " << juce::String ((juce::int64) offset);
        }
        return { what, ".flac", bytes };
    }

    HostileFile randomStream()
    {
        const auto size = (size_t) (64 + number (30000));
        const auto seed = (uint32_t) random();
        switch (number (4))
        {
            case 0: return { "random bytes as MP3", ".mp3", randomBytes (seed, size) };
            case 1: return { "random bytes behind an MPEG sync", ".mp3", randomBytes (seed, size, { 0xff, 0xfa, 0x90, 0x44 }) };
            case 2: return { "random bytes as Ogg", ".ogg", randomBytes (seed, size) };
            default: return { "random bytes behind an Ogg page id", ".ogg", randomBytes (seed, size, { 'O', 'g', 'g', 'S', 0, 2 }) };
        }
    }

    std::mt19937 random;
};
} // namespace

TEST (SampleLibraryFuzz, SeededHostileFoldersOfEveryClassLoadTheirGoodFiles)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    constexpr int rounds = 6;
#else
    constexpr int rounds = 25;
#endif
    constexpr int hostilePerFolder = 8;
    HostileFileGenerator generator (20260302);

    for (int round = 0; round < rounds; ++round)
    {
        TempDir dir;
        auto folder = dir["Hostile"];
        juce::StringArray good;
        for (auto name : { "good0.wav", "good1.aiff", "good2.flac" })
        {
            ASSERT_TRUE (writeAudioFile (folder.getChildFile (name), 800, 2, 44100.0, fixtures::quietSine, 16)) << name;
            good.add (juce::String (name).upToFirstOccurrenceOf (".", false, false));
        }

        std::vector<std::pair<juce::File, juce::String>> hostile;
        for (int k = 0; k < hostilePerFolder; ++k)
        {
            auto made = generator.next();
            auto file = folder.getChildFile ("h" + juce::String (k) + made.extension);
            writeBytes (file, made.bytes);
            hostile.emplace_back (file, "round " + juce::String (round) + ", " + made.what);
        }

        // Without metadata the folder loads every audio file in it, as a dropped sample pack does.
        SampleLibrary library;
        const auto label = "round " + juce::String (round);
        const double limit = loadTimeLimitSeconds * (double) (good.size() + hostilePerFolder);
        EXPECT_LT (secondsToRun (label, [&] { library.loadFolder (folder, "F"); }), limit) << label;
        for (auto& name : good)
            EXPECT_NE (library.findSample (name), nullptr) << label << " " << name;

        SampleLibrary dropped;
        for (auto& [file, what] : hostile)
        {
            EXPECT_LT (secondsToRun (what, [&, &f = file] { dropped.loadSample (f, {}, "G"); }), loadTimeLimitSeconds) << what;
            if (auto* entry = dropped.findSample (file.getFileNameWithoutExtension()))
            {
                expectWithinPeak (*entry, what);
                expectPlayableEntry (*entry, what);
            }
        }
    }
}
