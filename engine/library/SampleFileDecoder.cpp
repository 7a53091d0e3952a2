#include "engine/library/SampleFileDecoder.h"

#include "engine/library/RegularFileReader.h"

#include <array>
#include <cmath>
#include <new>

//==============================================================================
/** Forwards every call to the file's stream and remembers when the reader wanted bytes that the
    file does not have: a read that came back short, or one that found nothing left (a read of no
    bytes, or asking whether the stream is exhausted and hearing yes). */
class SampleFileDecoder::WatchedFileStream final : public juce::InputStream
{
public:
    explicit WatchedFileStream (std::unique_ptr<juce::InputStream> fileStream) : source (std::move (fileStream)) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return source->setPosition (newPosition); }

    bool isExhausted() override
    {
        const bool exhausted = source->isExhausted();
        ranDry = ranDry || exhausted;
        return exhausted;
    }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        const int bytesRead = source->read (destBuffer, maxBytesToRead);
        if (maxBytesToRead > 0 && bytesRead < maxBytesToRead)
        {
            readShort = true;
            ranDry = ranDry || bytesRead <= 0;
        }
        return bytesRead;
    }

    /** Forgets what opening the file did (readers scan headers and seek to the end). */
    void startWatching() noexcept { readShort = ranDry = false; }

    bool hasReadShort() const noexcept { return readShort; }
    bool hasRunDry() const noexcept { return ranDry; }

private:
    std::unique_ptr<juce::InputStream> source;
    bool readShort = false, ranDry = false;
};

//==============================================================================
namespace
{
enum class Codec
{
    pcm,       // WAV and AIFF: the reader copies the file's bytes as the header describes them
    flac,      // decoders that pad a stream ending early with silence, up to the claimed length
    oggVorbis,
    mp3,       // estimates its length and fails to read past the last frame
    other
};

Codec codecOf (const juce::AudioFormatReader& reader)
{
    const auto name = reader.getFormatName();
    if (name == "WAV file" || name == "AIFF file")
        return Codec::pcm;
    if (name == "FLAC file")
        return Codec::flac;
    if (name == "Ogg-Vorbis file")
        return Codec::oggVorbis;
    if (name == "MP3 file")
        return Codec::mp3;
    return Codec::other;
}

bool isIntegerSampleSize (unsigned int bits)
{
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

/** Whether the reader's sample format is one its format allows and JUCE converts. For WAV and
    AIFF a sample size outside these makes the reader's copy loop skip the samples (leaving the
    buffer unwritten), or, when a frame is wider than the reader's work buffer, spin forever
    without reading. 64-bit float is legal in both formats, but JUCE's WAV reader refuses it and
    its AIFF reader would leave the buffer unwritten, so only 32-bit float is taken. */
bool hasDecodableSampleFormat (const juce::AudioFormatReader& reader, Codec codec)
{
    const auto bits = reader.bitsPerSample;
    switch (codec)
    {
        case Codec::pcm:
            return reader.usesFloatingPointData ? bits == 32 : isIntegerSampleSize (bits);
        case Codec::flac:
            return ! reader.usesFloatingPointData && bits >= 4 && bits <= 32;
        case Codec::oggVorbis:
        case Codec::mp3:
            // The decoder hands out floats whatever depth the stream names.
            return reader.usesFloatingPointData;
        case Codec::other:
            return reader.usesFloatingPointData ? (bits == 32 || bits == 64) : isIntegerSampleSize (bits);
    }
    return false;
}

bool hasPlausibleLayout (const juce::AudioFormatReader& reader)
{
    return reader.lengthInSamples >= 0 && reader.lengthInSamples <= SampleFileDecoder::maxLengthInSamples
           && reader.numChannels >= 1 && reader.numChannels <= (unsigned int) SampleFileDecoder::maxChannels
           && std::isfinite (reader.sampleRate) && reader.sampleRate > 0.0;
}

/** An uncompressed file cannot hold more frames than its bytes make up. */
bool claimsMoreThanTheFileHolds (const juce::AudioFormatReader& reader, juce::int64 fileSize)
{
    const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) (reader.bitsPerSample / 8);
    return reader.lengthInSamples * bytesPerFrame > fileSize;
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

/** Floating-point files carry their sample values as they stand: NaN, infinity or a value far
    beyond anything audio holds (here +60 dB over full scale) means a corrupt file, and a voice
    would spread it into the whole output (interpolating between two huge values overflows). */
bool holdsCorruptFloatValues (const juce::AudioBuffer<float>& audio)
{
    constexpr float maxMagnitude = 1000.0f;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const auto* data = audio.getReadPointer (ch);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! (std::abs (data[i]) <= maxMagnitude)) // also true for NaN
                return true;
    }
    return false;
}

// Frames read per step. An Ogg step is the 4096-frame block that JUCE's reader decodes ahead:
// each step makes it decode one block, so the step that finds the data's end leaves nothing
// decoded behind and never makes it seek past that end for the next block. FLAC's reader hands
// out every frame it decodes within the step. MP3 steps keep to its 576-frame granules, so that
// every step after a failed one would begin on a frame boundary.
constexpr int framesPerStep = 16384;
constexpr int oggFramesPerStep = 4096;
constexpr int mp3FramesPerStep = 576;

int framesPerStepOf (Codec codec)
{
    if (codec == Codec::oggVorbis)
        return oggFramesPerStep;
    return codec == Codec::mp3 ? mp3FramesPerStep : framesPerStep;
}
// What a decoder's buffer starts at: its claimed length cannot be checked before decoding.
constexpr int initialDecoderCapacity = 1 << 18;
} // namespace

//==============================================================================
SampleFileDecoder::SampleFileDecoder()
{
    formatManager.registerBasicFormats();
}

std::unique_ptr<juce::AudioFormatReader> SampleFileDecoder::openReader (const juce::File& file,
                                                                        WatchedFileStream*& stream) const
{
    // The formats are tried as AudioFormatManager::createReaderFor (File) tries them.
    for (int i = 0; i < formatManager.getNumKnownFormats(); ++i)
    {
        auto* format = formatManager.getKnownFormat (i);
        if (! format->canHandleFile (file))
            continue;

        auto fileStream = RegularFileReader::open (file);
        if (fileStream == nullptr)
            return nullptr;

        auto watched = std::make_unique<WatchedFileStream> (std::move (fileStream));
        auto* watchedStream = watched.get();
        // The reader owns the stream from here on, also when it fails to open (it deletes it).
        if (auto* reader = format->createReaderFor (watched.release(), true))
        {
            stream = watchedStream;
            return std::unique_ptr<juce::AudioFormatReader> (reader);
        }
    }
    return nullptr;
}

std::optional<SampleFileDecoder::Decoded> SampleFileDecoder::decode (const juce::File& file) const
{
    WatchedFileStream* stream = nullptr;
    auto reader = openReader (file, stream);
    if (reader == nullptr)
        return {};

    const auto codec = codecOf (*reader);
    if (! hasPlausibleLayout (*reader) || ! hasDecodableSampleFormat (*reader, codec))
        return {};
    if (codec == Codec::pcm && claimsMoreThanTheFileHolds (*reader, stream->getTotalLength()))
        return {};

    const int claimed = (int) reader->lengthInSamples;
    const int channels = (int) reader->numChannels;
    const int step = framesPerStepOf (codec);

    Decoded result;
    result.sampleRate = reader->sampleRate;

    // An uncompressed file's claim was checked against its size and is taken at once; a decoder's
    // buffer grows with what it decodes.
    int capacity = codec == Codec::pcm ? claimed : std::min (claimed, initialDecoderCapacity);
    if (! setSizeWithoutThrowing (result.audio, channels, capacity))
        return {};

    stream->startWatching();
    int position = 0;
    while (position < claimed)
    {
        const int count = std::min (step, claimed - position);
        if (position + count > capacity)
        {
            capacity = (int) std::min<juce::int64> (claimed, std::max<juce::int64> (position + count, (juce::int64) capacity * 2));
            if (! setSizeWithoutThrowing (result.audio, channels, capacity))
                return {};
        }

        std::array<float*, maxChannels> destinations {};
        for (int ch = 0; ch < channels; ++ch)
            destinations[(size_t) ch] = result.audio.getWritePointer (ch, position);

        if (! reader->read (destinations.data(), channels, position, count))
        {
            // JUCE only estimates an MP3 file's length (twice too long for MPEG-2 files), and its
            // reader fails past the last frame: what decoded before is the file. Any other
            // failure means a cut-off or corrupt file.
            if (codec == Codec::mp3 && position > 0)
                break;
            return {};
        }

        // The data ends before the header's frame count: the reader padded with silence.
        if (codec == Codec::pcm && stream->hasReadShort())
            return {};

        position += count;

        // The file's data has ended: the reader was told there is nothing more to read. It is
        // not asked again, whatever the header claims: every later frame would be silence
        // padded up to that claim, and FLAC's reader, asked for a frame past the end, seeks by
        // the file's seek table, which can point beyond the file and then never returns.
        if (stream->hasRunDry())
            break;
    }

    if (position < result.audio.getNumSamples() && ! setSizeWithoutThrowing (result.audio, channels, position))
        return {};

    if (reader->usesFloatingPointData && holdsCorruptFloatValues (result.audio))
        return {};

    return result;
}
