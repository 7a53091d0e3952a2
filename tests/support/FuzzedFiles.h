#pragma once

#include "tests/support/AudioFixtures.h"
#include "tests/support/HostileFiles.h"

#include "engine/library/SampleEntry.h"
#include "engine/library/SampleLibrary.h"
#include "engine/voice/SampleVoice.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <vector>

/** What the library's fuzz and hostile-file tests share: files as bytes and their header fields,
    folders with good files around a hostile one, and the checks that a folder loads in time and
    that whatever the library accepted is an entry a voice can play. */
namespace fuzzing
{
using Bytes = std::vector<uint8_t>;

inline Bytes readBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    auto* data = static_cast<const uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

inline void writeBytes (const juce::File& file, const Bytes& bytes)
{
    file.replaceWithData (bytes.data(), bytes.size());
}

/** What any entry the library accepts must satisfy, whatever file it came from; then plays it
    through a voice (looping, a few pitches) so that every read the voice makes is exercised. */
inline void expectPlayableEntry (const SampleEntry& entry, const juce::String& label)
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
            ASSERT_TRUE (std::isfinite (entry.audio.getSample (ch, i)))
                << label << " channel " << ch << " sample " << i;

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

inline HeaderField bigEndian (const juce::String& name, size_t byteOffset, int bits, int bitInByte = 0)
{
    return { name, byteOffset * 8 + (size_t) bitInByte, bits, false };
}

inline HeaderField littleEndian (const juce::String& name, size_t byteOffset, int bits)
{
    return { name, byteOffset * 8, bits, true };
}

inline uint64_t maxValue (int bits)
{
    return bits >= 64 ? ~(uint64_t) 0 : ((uint64_t) 1 << bits) - 1;
}

inline void writeField (Bytes& data, const HeaderField& field, uint64_t value)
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

/** A stereo 16-bit FLAC tone laid out as common encoders (sox, flac) write it: STREAMINFO, then
    a SEEKTABLE whose one seek point names sample 0 at the first frame, then the frames. JUCE's
    writer leaves the seek table out, so it is put in here, right after STREAMINFO. */
inline Bytes flacWithSeekTable (int frames)
{
    fixtures::TempDir dir;
    EXPECT_TRUE (fixtures::writeAudioFile (dir["tone.flac"], frames, 2, 44100.0, fixtures::quietSine, 16));
    auto bytes = readBytes (dir["tone.flac"]);

    constexpr size_t streamInfoEnd = 4 + 4 + 34; // "fLaC", the block header, STREAMINFO
    EXPECT_EQ (bytes[4] & 0x7f, 0);              // STREAMINFO comes first
    const uint8_t lastFlag = bytes[4] & 0x80;
    bytes[4] &= 0x7f;

    Bytes seekTable { (uint8_t) (3 | lastFlag), 0, 0, 18 };
    seekTable.resize (4 + 18, 0); // sample 0 at byte offset 0 of the frames
    seekTable[4 + 16] = 0x10;     // of a frame holding 4096 samples
    bytes.insert (bytes.begin() + (std::ptrdiff_t) streamInfoEnd, seekTable.begin(), seekTable.end());
    return bytes;
}

/** A folder of two good files, before.wav and after.flac, and the given file, all three listed
    in its metadata. */
inline juce::File folderWithGoodFilesAround (const fixtures::TempDir& dir, const juce::String& fileName,
                                             const Bytes& bytes)
{
    auto folder = dir["Folder"];
    fixtures::writeAudioFile (folder.getChildFile ("before.wav"), 1000);
    fixtures::writeAudioFile (folder.getChildFile ("after.flac"), 1000);
    writeBytes (folder.getChildFile (fileName), bytes);
    fixtures::writeSamplesData (folder, R"({ "before": {"note_names": ["C"]}, ")"
                                            + fileName.upToLastOccurrenceOf (".", false, false)
                                            + R"(": {"note_names": ["D"]}, "after": {"note_names": ["E"]} })");
    return folder;
}

/** The folder loads under key "F" within the time limit, with both good files. */
inline void expectFolderLoadsQuickly (SampleLibrary& library, const juce::File& folder, const juce::String& label)
{
    bool loaded = false;
    EXPECT_LT (fixtures::secondsToRun (label, [&] { loaded = library.loadFolder (folder, "F"); }),
               fixtures::loadTimeLimitSeconds)
        << label;
    EXPECT_TRUE (loaded) << label;
    EXPECT_NE (library.findSample ("before"), nullptr) << label;
    EXPECT_NE (library.findSample ("after"), nullptr) << label;
}

inline constexpr int claimedToneFrames = 11025; // 0.25 s at 44.1 kHz

/** The byte at which a chunk (or an Ogg page) with this four-letter id starts; the last such
    when asked for, else the first. */
inline size_t findId (const Bytes& data, const char* id, bool last = false)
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
} // namespace fuzzing
