#include "engine/library/SampleFileDecoder.h"

#include "engine/library/AudioFileGate.h"
#include "engine/library/AudioFileNames.h"
#include "engine/library/DecodedBlocks.h"
#include "engine/library/RegularFileReader.h"
#include "engine/library/SoundFileView.h"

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
// libsndfile reads the file through these, from the view AudioFileGate laid out over a
// descriptor that RegularFileReader opened and checked: it never opens a path itself.
SoundFileView& viewOf (void* user)
{
    return *static_cast<SoundFileView*> (user);
}

sf_count_t viewLength (void* user)
{
    return (sf_count_t) viewOf (user).getLength();
}

sf_count_t seekView (sf_count_t offset, int whence, void* user)
{
    auto& view = viewOf (user);
    const juce::int64 base = whence == SEEK_CUR ? view.getPosition() : whence == SEEK_END ? view.getLength() : 0;
    // Offsets come from the file's own fields: any value at all.
    if ((offset > 0 && base > std::numeric_limits<juce::int64>::max() - offset) || ! view.setPosition (base + offset))
        return -1;
    return (sf_count_t) view.getPosition();
}

sf_count_t readView (void* destination, sf_count_t count, void* user)
{
    return (sf_count_t) viewOf (user).read (destination, count);
}
sf_count_t writeNothing (const void*, sf_count_t, void*)
{
    return 0;
}
sf_count_t tellView (void* user)
{
    return (sf_count_t) viewOf (user).getPosition();
}

struct SoundFileCloser
{
    void operator() (SNDFILE* file) const noexcept { sf_close (file); }
};
using SoundFile = std::unique_ptr<SNDFILE, SoundFileCloser>;

/** libsndfile's decoder over the view, from its first byte. */
SoundFile openView (SoundFileView& view, SF_INFO& info)
{
    view.setPosition (0);
    SF_VIRTUAL_IO io { viewLength, seekView, readView, writeNothing, tellView };
    info = {};
    return SoundFile (sf_open_virtual (&io, SFM_READ, &info, &view));
}

/** Whether the frame count is what the file's sound data chunk holds: integer or float samples
    in WAV or AIFF, not a decoder's claim. */
bool isUncompressed (AudioFileGate::Container container, int format)
{
    if (container != AudioFileGate::Container::wav && container != AudioFileGate::Container::aiff)
        return false;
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

bool setSizeWithoutThrowing (juce::AudioBuffer<float>& audio, int channels, juce::int64 frames)
{
    try
    {
        audio.setSize (channels, (int) frames, false, false, false);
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

void deinterleave (const float* source, int channels, juce::int64 frames, juce::AudioBuffer<float>& audio,
                   juce::int64 position)
{
    auto* const* destinations = audio.getArrayOfWritePointers();
    if (channels == 1)
    {
        std::copy (source, source + frames, destinations[0] + position);
        return;
    }
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* destination = destinations[ch] + position;
        const auto* from = source + ch;
        for (juce::int64 i = 0; i < frames; ++i)
            destination[i] = from[i * channels];
    }
}

constexpr int framesPerStep = 4096;
/** 256 kB a channel: the most a compressed file's decode holds beyond what it keeps. */
constexpr int framesPerBlock = 1 << 16;

/** Decodes into the buffer from its start until it is full or the decoder ends; the frames
    decoded. */
juce::int64 decodeInto (SNDFILE* sound, std::vector<float>& work, juce::AudioBuffer<float>& audio)
{
    const int channels = audio.getNumChannels();
    const juce::int64 frames = audio.getNumSamples();
    juce::int64 position = 0;
    while (position < frames)
    {
        const auto wanted = (sf_count_t) std::min<juce::int64> (framesPerStep, frames - position);
        const auto got = sf_readf_float (sound, work.data(), wanted);
        if (got <= 0)
            break;
        deinterleave (work.data(), channels, got, audio, position);
        position += got;
        if (got < wanted)
            break;
    }
    return position;
}
} // namespace

//==============================================================================
SampleFileDecoder::Result SampleFileDecoder::decode (const juce::File& file, DecodedAudioBudget& budget) const
{
    Result result;
    if (! AudioFileNames::isAudioFileName (file.getFileName()))
        return result;

    RegularFileReader reader (file);
    if (! reader.isOpen())
        return result;
    SoundFileView view (reader);
    const auto container = AudioFileGate::admit (reader, view);
    if (! container.has_value())
        return result;

    SF_INFO info;
    auto sound = openView (view, info);
    if (sound == nullptr)
        return result;

    const int channels = info.channels;
    if (channels < 1 || channels > maxChannels || info.samplerate <= 0 || info.frames < 0)
        return result;

    const auto maxFrames = maxDecodedBytesPerFile / decodedBytes (channels, 1);
    const bool uncompressed = isUncompressed (*container, info.format);
    // A claim beyond the bound is refused before decoding; "unknown" (a stream's FLAC) is none.
    if (info.frames > maxFrames && (uncompressed || info.frames != SF_COUNT_MAX))
        return result;

    Decoded decoded;
    decoded.sampleRate = (double) info.samplerate;
    auto& share = decoded.budgetShare;
    interleaved.resize ((size_t) (framesPerStep * channels));

    if (uncompressed)
    {
        // The frames that the sound data chunk, lying whole within the file, holds.
        if (! share.grow (budget, decodedBytes (channels, info.frames)))
        {
            result.overBudget = true;
            return result;
        }
        if (! setSizeWithoutThrowing (decoded.audio, channels, info.frames))
            return result;
        const auto got = decodeInto (sound.get(), interleaved, decoded.audio);
        if (got < info.frames)
            decoded.audio.setSize (channels, (int) got, true, false, true);
    }
    else
    {
        // Its length is known once it is decoded: into blocks, each taken from the budget.
        DecodedBlocks blocks (channels, framesPerBlock);
        float* block = nullptr;
        juce::int64 frames = 0;
        for (;;)
        {
            const auto inBlock = frames % framesPerBlock;
            if (inBlock == 0
                && (! share.grow (budget, blocks.getBytesPerBlock()) || (block = blocks.addBlock()) == nullptr))
            {
                result.overBudget = true;
                return result;
            }
            const auto wanted = (sf_count_t) (framesPerBlock - inBlock);
            const auto got = sf_readf_float (sound.get(), block + inBlock * channels, wanted);
            if (got <= 0)
                break;
            frames += got;
            if (frames > maxFrames)
                return result;
            if (got < wanted)
                break;
        }

        // A decoder that stopped on damaged data: the file is corrupt, not shorter.
        if (sf_error (sound.get()) != SF_ERR_NO_ERROR || ! setSizeWithoutThrowing (decoded.audio, channels, frames))
            return result;
        // Each block's pages go back as the buffer's are first written: the budget's share for
        // the blocks covers the copy.
        for (int i = 0; i < blocks.getNumBlocks(); ++i)
        {
            const auto at = (juce::int64) i * framesPerBlock;
            deinterleave (blocks.getBlock (i), channels, std::min<juce::int64> (framesPerBlock, frames - at),
                          decoded.audio, at);
            blocks.freeBlock (i);
        }
        share.shrinkTo (decodedBytes (channels, frames));
    }

    // A decoder that stopped on damaged data: the file is corrupt, not shorter.
    if (sf_error (sound.get()) != SF_ERR_NO_ERROR)
        return result;

    if (! staysWithinPeak (decoded.audio))
        return result;

    result.decoded = std::move (decoded);
    return result;
}
