#pragma once

#include "engine/library/DecodedAudioBudget.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

/** Decodes one audio file whole into memory, through libsndfile, and refuses any file that is
    not plainly audio of a sane shape and level.

    libsndfile reads WAV (and RF64), AIFF, FLAC, Ogg Vorbis and Opus, and MP3; it is fuzzed
    continuously by its upstream. It sees only what AudioFileGate lets through: the five formats,
    and of a WAV or AIFF file only its format and sound data chunks, so no other reader or
    metadata parser it carries runs on a user's file, and it never opens a path itself.

    Memory: an uncompressed file's length is what its sound data chunk holds, and its buffer is
    taken at once. A compressed file's length claim sizes nothing: it decodes into blocks
    (DecodedBlocks), copied into an exact buffer at the end, each block given back as it is
    copied. A load never holds much more than it keeps, and everything it holds while decoding
    is taken from the budget. Decoding stops as soon as the file passes `maxDecodedBytesPerFile`
    (a claim beyond it is refused before decoding).

    Refused like an unreadable file: anything the gate refuses, more than `maxChannels` channels,
    more than `maxDecodedBytesPerFile` of decoded audio, a sample rate that is not positive, a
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
        /** The audio's bytes, taken from the budget the decode was given. */
        DecodedAudioBudget::Share budgetShare;
    };

    struct Result
    {
        std::optional<Decoded> decoded;
        /** Refused only because its decoded audio would take more than the bytes allowed. */
        bool overBudget = false;
    };

    /** The whole file decoded, when it is audio that decodes safely and whole within the
        budget, which holds its bytes from then on. */
    Result decode (const juce::File& file, DecodedAudioBudget& budget) const;

    /** 64 MB: three minutes of stereo at 44.1 kHz, 43 s of eight channels at 48 kHz. A sample
        instrument plays one-shots and loops; a longer file is a song or a hostile one. The
        slowest decoder (Opus, a little over 100 MB of floats a second on one core) passes this
        bound within about half a second, so a compressed file that decodes to more than the
        bound is refused quickly. */
    static constexpr juce::int64 maxDecodedBytesPerFile = (juce::int64) 64 << 20;
    static constexpr juce::int64 maxLengthInSamples = maxDecodedBytesPerFile / (juce::int64) sizeof (float);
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
