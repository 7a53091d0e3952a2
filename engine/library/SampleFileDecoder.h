#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

/** Decodes one audio file whole into memory, through JUCE's codecs, and refuses any file whose
    decode could hang, allocate far more than the file holds, or give audio that is not what the
    file says.

    A corrupt header can make JUCE's readers misbehave in ways a caller cannot stop once a read
    has begun: an AIFF or WAV sample size wider than the reader's work buffer makes its read loop
    spin without reading, a frame count far beyond the file's data makes it allocate and pad with
    silence, and the FLAC and Ogg readers pad a short stream with silence up to whatever length
    the header claims. So the reader's description is checked before any read, the frame count of
    uncompressed files is checked against the file's size, and the decode runs in steps, watching
    what the reader takes from the file: once the reader has found the end of the file's data it
    is not asked again, whatever the header claims.

    Only regular files are opened (see RegularFileReader): a FIFO or a device named like an audio
    file is refused as an unreadable one is.
*/
class SampleFileDecoder
{
public:
    SampleFileDecoder();

    struct Decoded
    {
        juce::AudioBuffer<float> audio; ///< channels x frames, exactly as decoded
        double sampleRate = 44100.0;
    };

    /** The whole file decoded; nothing when no registered format reads it safely and whole. */
    std::optional<Decoded> decode (const juce::File& file) const;

    /** Files longer than this many frames, or with more channels than `maxChannels`, are refused:
        a corrupt header must not make the library allocate gigabytes. */
    static constexpr juce::int64 maxLengthInSamples = (juce::int64) 192000 * 60 * 10;
    static constexpr int maxChannels = 8;

private:
    class WatchedFileStream;

    /** A reader of the first registered format for the file's extension that opens it, reading
        through a watched stream. */
    std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file, WatchedFileStream*& stream) const;

    juce::AudioFormatManager formatManager;

    JUCE_DECLARE_NON_COPYABLE (SampleFileDecoder)
};
