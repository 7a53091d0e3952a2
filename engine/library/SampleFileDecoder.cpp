#include "engine/library/SampleFileDecoder.h"

#include "engine/library/AudioFileNames.h"
#include "engine/library/RegularFileReader.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>

namespace
{
//==============================================================================
// libsndfile reads the file through these, from a descriptor that RegularFileReader opened and
// checked: it never opens a path itself.
RegularFileReader& readerOf (void* user) { return *static_cast<RegularFileReader*> (user); }

sf_count_t fileLength (void* user) { return (sf_count_t) readerOf (user).getSize(); }

sf_count_t seekFile (sf_count_t offset, int whence, void* user)
{
    auto& reader = readerOf (user);
    const juce::int64 base = whence == SEEK_CUR ? reader.getPosition() : whence == SEEK_END ? reader.getSize() : 0;
    // Offsets come from the file's own size fields: any value at all.
    if ((offset > 0 && base > std::numeric_limits<juce::int64>::max() - offset) || ! reader.setPosition (base + offset))
        return -1;
    return (sf_count_t) reader.getPosition();
}

sf_count_t readFile (void* destination, sf_count_t count, void* user) { return (sf_count_t) readerOf (user).read (destination, count); }
sf_count_t writeNothing (const void*, sf_count_t, void*) { return 0; }
sf_count_t tellFile (void* user) { return (sf_count_t) readerOf (user).getPosition(); }

struct SoundFileCloser
{
    void operator() (SNDFILE* file) const noexcept { sf_close (file); }
};
using SoundFile = std::unique_ptr<SNDFILE, SoundFileCloser>;

//==============================================================================
enum class Container
{
    riff,       // WAV: little-endian chunk sizes
    riffBigEndian,
    form,       // AIFF and AIFF-C
    other       // RF64 (sizes in its ds64 chunk), FLAC, Ogg, MPEG
};

/** The container the first bytes name, when they name a WAV (RIFF, RIFX or RF64), AIFF, FLAC,
    Ogg or MPEG audio file: what libsndfile then finds by the same bytes. Anything else would
    reach one of the many other readers it carries, which a sample library never needs. */
std::optional<Container> libraryFormatOf (RegularFileReader& reader)
{
    uint8_t head[12] {};
    if (reader.read (head, sizeof (head)) < 4)
        return std::nullopt;

    auto is = [&head] (size_t at, const char* id) { return std::memcmp (head + at, id, 4) == 0; };
    if (is (8, "WAVE"))
    {
        if (is (0, "RIFF"))
            return Container::riff;
        if (is (0, "RIFX"))
            return Container::riffBigEndian;
        if (is (0, "RF64"))
            return Container::other;
    }
    if (is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC")))
        return Container::form;
    if (is (0, "fLaC") || is (0, "OggS"))
        return Container::other;
    // An ID3 tag (before MPEG or FLAC data), or an MPEG audio frame's sync word.
    if (std::memcmp (head, "ID3", 3) == 0 || (head[0] == 0xff && (head[1] & 0xe0) == 0xe0))
        return Container::other;
    return std::nullopt;
}

/** Whether the sound data chunk of a WAV or AIFF file ("data", "SSND") lies whole inside the
    file, and the AIFF comment and marker lists before it hold what they claim. A file cut off in
    its sound data is refused, not played up to the cut; a walk that finds no such chunk refuses
    the file too. At most two reads per 8 bytes of file. */
bool soundDataLiesWithinTheFile (RegularFileReader& reader, Container container)
{
    if (container == Container::other)
        return true;

    const char* soundId = container == Container::form ? "SSND" : "data";
    const bool bigEndian = container != Container::riff;
    const auto fileSize = reader.getSize();
    for (juce::int64 at = 12; at + 8 <= fileSize;)
    {
        uint8_t header[8];
        if (! reader.setPosition (at) || reader.read (header, 8) != 8)
            return false;
        const auto size = bigEndian ? juce::ByteOrder::bigEndianInt (header + 4) : juce::ByteOrder::littleEndianInt (header + 4);
        if (std::memcmp (header, soundId, 4) == 0)
            return at + 8 + (juce::int64) size <= fileSize;
        // A comment or marker list whose count claims more entries (8 bytes at least each) than
        // its chunk holds: a decoder would try to read every one of them.
        if (container == Container::form && (std::memcmp (header, "COMT", 4) == 0 || std::memcmp (header, "MARK", 4) == 0))
        {
            uint8_t count[2] {};
            if (size < 2 || reader.read (count, 2) != 2 || (juce::int64) juce::ByteOrder::bigEndianShort (count) * 8 > (juce::int64) size - 2)
                return false;
        }
        at += 8 + (juce::int64) size + (size & 1);
    }
    return false;
}

/** Sample formats whose frame count libsndfile takes from the file's size: no decoder guesses. */
bool isUncompressed (int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
            return true;
        default:
            return false;
    }
}

bool setSizeWithoutThrowing (juce::AudioBuffer<float>& audio, int channels, int frames)
{
    try
    {
        audio.setSize (channels, frames, true, false, false);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

/** Whether every value lies within the peak bound; false for NaN too. */
bool staysWithinPeak (const juce::AudioBuffer<float>& audio)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const auto* data = audio.getReadPointer (ch);
        bool within = true;
        for (int i = 0; i < audio.getNumSamples(); ++i)
            within &= std::abs (data[i]) <= SampleFileDecoder::maxPeak;
        if (! within)
            return false;
    }
    return true;
}

constexpr int framesPerStep = 4096;
// A decoder's claimed length is a guess (MP3) or a header field (FLAC, Ogg): the first buffer
// holds at most what this many times the file's bytes decode to, and grows from there.
constexpr juce::int64 decodedBytesPerFileByte = 8;
constexpr juce::int64 smallestFirstBuffer = 1 << 20;
} // namespace

//==============================================================================
SampleFileDecoder::Result SampleFileDecoder::decode (const juce::File& file, juce::int64 maxDecodedBytes) const
{
    Result result;
    if (! AudioFileNames::isAudioFileName (file.getFileName()))
        return result;

    RegularFileReader reader (file);
    if (! reader.isOpen())
        return result;
    const auto container = libraryFormatOf (reader);
    if (! container.has_value() || ! soundDataLiesWithinTheFile (reader, *container) || ! reader.setPosition (0))
        return result;

    SF_VIRTUAL_IO io { fileLength, seekFile, readFile, writeNothing, tellFile };
    SF_INFO info {};
    SoundFile sound (sf_open_virtual (&io, SFM_READ, &info, &reader));
    if (sound == nullptr)
        return result;

    const int channels = info.channels;
    if (channels < 1 || channels > maxChannels || info.samplerate <= 0 || info.frames < 0)
        return result;

    const auto claimed = std::min<juce::int64> (info.frames, maxLengthInSamples);
    const auto affordableFrames = std::max<juce::int64> (0, maxDecodedBytes) / decodedBytes (channels, 1);
    if (isUncompressed (info.format) && info.frames > affordableFrames)
    {
        // The claim of an uncompressed file is what it holds: refused before any of it is read.
        result.overBudget = info.frames <= maxLengthInSamples;
        return result;
    }

    const auto guessBound = std::max (reader.getSize() * decodedBytesPerFileByte, smallestFirstBuffer) / decodedBytes (channels, 1);
    int capacity = (int) std::min ({ claimed, affordableFrames, isUncompressed (info.format) ? claimed : guessBound });

    Decoded decoded;
    decoded.sampleRate = (double) info.samplerate;
    if (! setSizeWithoutThrowing (decoded.audio, channels, capacity))
        return result;

    interleaved.resize ((size_t) (framesPerStep * channels));
    juce::int64 position = 0;
    for (;;)
    {
        const auto got = sf_readf_float (sound.get(), interleaved.data(), framesPerStep);
        if (got <= 0)
            break;

        if (position + got > capacity)
        {
            if (position + got > maxLengthInSamples)
                return result;
            if (position + got > affordableFrames)
            {
                result.overBudget = true;
                return result;
            }
            capacity = (int) std::min ({ std::max<juce::int64> (position + got, (juce::int64) capacity * 2), maxLengthInSamples, affordableFrames });
            if (! setSizeWithoutThrowing (decoded.audio, channels, capacity))
                return result;
        }

        auto* const* destinations = decoded.audio.getArrayOfWritePointers();
        if (channels == 1)
        {
            std::copy (interleaved.data(), interleaved.data() + got, destinations[0] + position);
        }
        else
        {
            for (int ch = 0; ch < channels; ++ch)
            {
                auto* destination = destinations[ch] + position;
                const auto* source = interleaved.data() + ch;
                for (sf_count_t i = 0; i < got; ++i)
                    destination[i] = source[i * channels];
            }
        }
        position += got;

        if (got < framesPerStep)
            break;
    }

    // A decoder that stopped on damaged data: the file is corrupt, not shorter.
    if (sf_error (sound.get()) != SF_ERR_NO_ERROR)
        return result;

    if (position < decoded.audio.getNumSamples() && ! setSizeWithoutThrowing (decoded.audio, channels, (int) position))
        return result;

    if (! staysWithinPeak (decoded.audio))
        return result;

    result.decoded = std::move (decoded);
    return result;
}
