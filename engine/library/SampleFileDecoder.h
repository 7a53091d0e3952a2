#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

/** Decodes one audio file whole into memory, through libsndfile, and refuses any file that is
    not plainly audio of a sane shape and level.

    libsndfile reads WAV (and RF64), AIFF, FLAC, Ogg Vorbis and Opus, and MP3, checking every
    chunk it walks against the file's size; it is fuzzed continuously by its upstream, and reads
    a file front to back without ever seeking by a seek table. Before it sees a file, the file's
    first bytes must name one of those formats, so no other parser it carries ever runs on a
    user's file. The decode runs in steps and ends where the data ends, whatever the header
    claimed; the buffer grows with what was decoded, within the file's length and memory limits.

    Refused like an unreadable file: anything not a regular file (RegularFileReader), a WAV or
    AIFF file whose sound data chunk runs past the file's end (cut off), more than
    `maxChannels` channels or `maxLengthInSamples` frames, a sample rate that is not positive, a
    decoder error, and any decoded value beyond `maxPeak` (or NaN): that is a corrupt file, and a
    voice would play it at a level that deafens.

    One decode at a time per decoder (it keeps a work buffer).
*/
class SampleFileDecoder
{
public:
    SampleFileDecoder() = default;

    struct Decoded
    {
        juce::AudioBuffer<float> audio; ///< channels x frames, exactly as decoded
        double sampleRate = 44100.0;
    };

    struct Result
    {
        std::optional<Decoded> decoded;
        /** Refused only because its decoded audio would take more than the bytes allowed. */
        bool overBudget = false;
    };

    /** The whole file decoded, when it is audio that decodes safely and whole into at most
        `maxDecodedBytes` bytes of samples. */
    Result decode (const juce::File& file, juce::int64 maxDecodedBytes) const;

    static constexpr juce::int64 maxLengthInSamples = (juce::int64) 192000 * 60 * 10;
    static constexpr int maxChannels = 8;
    /** +12 dBFS: no real recording reaches it; a corrupt float file or a decoder fed noise does. */
    static constexpr float maxPeak = 4.0f;

    /** The bytes a decoded sample of that shape holds. */
    static juce::int64 decodedBytes (int channels, juce::int64 frames) noexcept
    {
        return (juce::int64) channels * frames * (juce::int64) sizeof (float);
    }

private:
    mutable std::vector<float> interleaved;

    JUCE_DECLARE_NON_COPYABLE (SampleFileDecoder)
};
