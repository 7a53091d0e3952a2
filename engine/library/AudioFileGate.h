#pragma once

#include <juce_core/juce_core.h>

#include <optional>

class RegularFileReader;
class SoundFileView;

/** What of a user's file reaches a decoder: only the five formats a sample library reads, and
    of those only what decoding needs.

    The first bytes must name a WAV (RIFF, RIFX or RF64), AIFF or AIFF-C, FLAC, Ogg or MPEG audio
    file; after ID3v2 tags only FLAC or MPEG audio. A WAV or AIFF file's chunks are walked here, in
    blocks, up to the first id that is no printable four-letter code, and the decoder is shown a
    file of our own making that holds only the format chunk and the sound data chunk found: no
    metadata chunk reaches its parsers, whatever it claims. The sound data must lie whole within
    the file (a cut-off file is refused, not played up to the cut). FLAC and Ogg are shown as they
    are (an Ogg Vorbis stream's headers checked first, OggVorbisHeaders); MPEG audio behind an
    empty tag of our own, so that the decoder knows it for MPEG at once and never probes for other
    files (resource forks) the way it does for an untagged one.
*/
struct AudioFileGate
{
    enum class Container
    {
        wav,  ///< RIFF, RIFX and RF64, all shown as RIFF or RIFX
        aiff, ///< AIFF and AIFF-C
        flac,
        ogg,
        mpeg
    };

    /** Fills `view` with what the decoder is to see of the file, when it is one of the five
        formats and its chunks are sound; nothing otherwise. */
    static std::optional<Container> admit (RegularFileReader& file, SoundFileView& view);

    /** The most chunks walked before the format and sound data chunks are both found. */
    static constexpr int maxChunks = 4096;
    /** The largest format (fmt, COMM) chunk taken: the largest real one holds a few dozen bytes. */
    static constexpr juce::int64 maxFormatChunkBytes = 4096;
    /** The most ID3v2 tags skipped before the audio. */
    static constexpr int maxTags = 64;
};
