#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

/** WAV and AIFF files assembled chunk by chunk from bytes, so that a test can lay out any file,
    well-formed or hostile, without a writer that would refuse to. */
namespace fixtures::bytes
{
using Bytes = std::vector<uint8_t>;

inline void appendLittleEndian (Bytes& out, uint64_t value, int numBytes)
{
    for (int k = 0; k < numBytes; ++k)
        out.push_back ((uint8_t) (value >> (8 * k)));
}

inline void appendBigEndian (Bytes& out, uint64_t value, int numBytes)
{
    for (int k = numBytes - 1; k >= 0; --k)
        out.push_back ((uint8_t) (value >> (8 * k)));
}

inline void append (Bytes& out, const Bytes& more)
{
    out.insert (out.end(), more.begin(), more.end());
}

inline void append (Bytes& out, const std::string& text)
{
    for (auto c : text)
        out.push_back ((uint8_t) c);
}

/** A chunk: its four-letter id, the size field (the body's size unless `claimedSize` says
    otherwise), the body and a pad byte after an odd body. */
inline Bytes chunk (const std::string& id, const Bytes& body, bool bigEndian, int64_t claimedSize = -1)
{
    Bytes out;
    append (out, id.substr (0, 4));
    const auto size = claimedSize >= 0 ? (uint64_t) claimedSize : (uint64_t) body.size();
    bigEndian ? appendBigEndian (out, size, 4) : appendLittleEndian (out, size, 4);
    append (out, body);
    if (body.size() % 2 == 1)
        out.push_back (0);
    return out;
}

inline Bytes wavChunk (const std::string& id, const Bytes& body, int64_t claimedSize = -1)
{
    return chunk (id, body, false, claimedSize);
}
inline Bytes aiffChunk (const std::string& id, const Bytes& body, int64_t claimedSize = -1)
{
    return chunk (id, body, true, claimedSize);
}

struct WavFormat
{
    uint16_t formatTag = 1; // 1 integer PCM, 3 float
    uint16_t channels = 1;
    uint32_t sampleRate = 44100;
    uint16_t bitsPerSample = 16;
    // Taken from the fields above unless set.
    int64_t byteRate = -1;
    int32_t blockAlign = -1;
};

inline Bytes fmtBody (const WavFormat& f)
{
    const auto blockAlign =
        f.blockAlign >= 0 ? (uint64_t) f.blockAlign : (uint64_t) f.channels * (f.bitsPerSample / 8u);
    const auto byteRate = f.byteRate >= 0 ? (uint64_t) f.byteRate : blockAlign * f.sampleRate;
    Bytes out;
    appendLittleEndian (out, f.formatTag, 2);
    appendLittleEndian (out, f.channels, 2);
    appendLittleEndian (out, f.sampleRate, 4);
    appendLittleEndian (out, byteRate, 4);
    appendLittleEndian (out, blockAlign, 2);
    appendLittleEndian (out, f.bitsPerSample, 2);
    return out;
}

/** A RIFF WAVE file of these chunks; the RIFF size is the true one unless given. */
inline Bytes wavFile (const std::vector<Bytes>& chunks, int64_t claimedRiffSize = -1)
{
    Bytes body;
    append (body, std::string ("WAVE"));
    for (auto& c : chunks)
        append (body, c);
    Bytes out;
    append (out, std::string ("RIFF"));
    appendLittleEndian (out, claimedRiffSize >= 0 ? (uint64_t) claimedRiffSize : body.size(), 4);
    append (out, body);
    return out;
}

/** Integer samples, little-endian (WAV) or big-endian (AIFF), `bits` wide, interleaved. */
inline Bytes integerSamples (const std::vector<int32_t>& values, int bits, bool bigEndian)
{
    Bytes out;
    for (auto v : values)
    {
        // WAV keeps 8-bit samples unsigned.
        const auto stored = (bits == 8 && ! bigEndian) ? (uint64_t) (v + 128) : (uint64_t) (uint32_t) v;
        bigEndian ? appendBigEndian (out, stored, bits / 8) : appendLittleEndian (out, stored, bits / 8);
    }
    return out;
}

inline Bytes floatSamples (const std::vector<float>& values)
{
    Bytes out;
    for (auto v : values)
    {
        uint32_t bits;
        std::memcpy (&bits, &v, 4);
        appendLittleEndian (out, bits, 4);
    }
    return out;
}

/** A quiet sine of `frames` frames as 16-bit values, the same on every channel. */
inline std::vector<int32_t> tone16 (int frames, int channels = 1)
{
    std::vector<int32_t> values;
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            values.push_back ((int32_t) std::lround (8000.0 * std::sin (i * 0.05)));
    return values;
}

/** A plain 16-bit mono WAV tone with any extra chunks before and after its data chunk. */
inline Bytes wavTone (int frames, const std::vector<Bytes>& before = {}, const std::vector<Bytes>& after = {})
{
    std::vector<Bytes> chunks { wavChunk ("fmt ", fmtBody ({})) };
    chunks.insert (chunks.end(), before.begin(), before.end());
    chunks.push_back (wavChunk ("data", integerSamples (tone16 (frames), 16, false)));
    chunks.insert (chunks.end(), after.begin(), after.end());
    return wavFile (chunks);
}

/** The 80-bit extended float of AIFF's sample rate. */
inline Bytes extended80 (double value)
{
    Bytes out;
    if (value <= 0.0)
    {
        out.resize (10, 0);
        return out;
    }
    int exponent = 0;
    const double mantissa = std::frexp (value, &exponent); // value = mantissa * 2^exponent, 0.5 <= mantissa < 1
    appendBigEndian (out, (uint64_t) (exponent - 1 + 16383), 2);
    appendBigEndian (out, (uint64_t) std::ldexp (mantissa, 64), 8);
    return out;
}

struct AiffFormat
{
    uint16_t channels = 1;
    uint32_t frames = 0;
    uint16_t bits = 16;
    double sampleRate = 44100.0;
};

inline Bytes commBody (const AiffFormat& f)
{
    Bytes out;
    appendBigEndian (out, f.channels, 2);
    appendBigEndian (out, f.frames, 4);
    appendBigEndian (out, f.bits, 2);
    append (out, extended80 (f.sampleRate));
    return out;
}

inline Bytes ssndBody (const Bytes& samples)
{
    Bytes out (8, 0); // offset and block size
    append (out, samples);
    return out;
}

inline Bytes aiffFile (const std::vector<Bytes>& chunks)
{
    Bytes body;
    append (body, std::string ("AIFF"));
    for (auto& c : chunks)
        append (body, c);
    Bytes out;
    append (out, std::string ("FORM"));
    appendBigEndian (out, body.size(), 4);
    append (out, body);
    return out;
}

/** A plain 16-bit mono AIFF tone with any extra chunks before its sound data. */
inline Bytes aiffTone (int frames, const std::vector<Bytes>& before = {}, const std::string& soundId = "SSND")
{
    std::vector<Bytes> chunks { aiffChunk ("COMM", commBody ({ 1, (uint32_t) frames, 16, 44100.0 })) };
    chunks.insert (chunks.end(), before.begin(), before.end());
    chunks.push_back (aiffChunk (soundId, ssndBody (integerSamples (tone16 (frames), 16, true))));
    return aiffFile (chunks);
}

/** `depth` nested elements, as an XML-like metadata chunk's body. */
inline Bytes deepXml (int depth)
{
    std::string text;
    text.reserve ((size_t) depth * 7 + 16);
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return Bytes (text.begin(), text.end());
}
} // namespace fixtures::bytes
