#include "engine/library/AudioFileGate.h"

#include "engine/library/OggVorbisHeaders.h"
#include "engine/library/RegularFileReader.h"
#include "engine/library/SoundFileView.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

/** Reads a file in blocks of 64 kB and hands out the bytes at any offset: a walk over many
    small chunks costs a system call per block, not per chunk. */
class BlockReader
{
public:
    explicit BlockReader (RegularFileReader& fileToRead) : file (fileToRead) {}

    juce::int64 getSize() const noexcept { return file.getSize(); }

    /** The `count` bytes at `at`, or nothing when the file holds fewer. `count` <= block size. */
    const uint8_t* bytesAt (juce::int64 at, int count)
    {
        jassert (count <= blockSize);
        if (at < 0 || count < 0 || at > getSize() - count)
            return nullptr;
        if (at < blockStart || at + count > blockStart + blockLength)
        {
            blockStart = at;
            blockLength = file.setPosition (at) ? file.read (block.data(), blockSize) : 0;
            if (blockLength < count)
                return nullptr;
        }
        return block.data() + (at - blockStart);
    }

    /** The `count` bytes at `at`, copied; empty when the file holds fewer. */
    Bytes copy (juce::int64 at, juce::int64 count)
    {
        Bytes out ((size_t) count);
        if (count > 0 && (! file.setPosition (at) || file.read (out.data(), count) != count))
            out.clear();
        blockLength = 0; // the file's position moved
        return out;
    }

    static constexpr int blockSize = 1 << 16;

private:
    RegularFileReader& file;
    std::vector<uint8_t> block = std::vector<uint8_t> ((size_t) blockSize);
    juce::int64 blockStart = 0;
    juce::int64 blockLength = 0;
};

bool is (const uint8_t* bytes, const char* id)
{
    return std::memcmp (bytes, id, std::strlen (id)) == 0;
}

/** As libsndfile's readers end their walk: at an id of other than four printable characters. */
bool isPrintableId (const uint8_t* id)
{
    return std::all_of (id, id + 4, [] (uint8_t c) { return c >= 0x20 && c < 0x7f; });
}

uint32_t sizeField (const uint8_t* bytes, bool bigEndian)
{
    return bigEndian ? juce::ByteOrder::bigEndianInt (bytes) : juce::ByteOrder::littleEndianInt (bytes);
}

void appendId (Bytes& out, const char* id)
{
    out.insert (out.end(), id, id + 4);
}

void appendSize (Bytes& out, juce::int64 size, bool bigEndian)
{
    for (int k = 0; k < 4; ++k)
        out.push_back ((uint8_t) (size >> (bigEndian ? 24 - 8 * k : 8 * k)));
}

/** Whether these four bytes begin an MPEG audio frame, by libsndfile's own test. */
bool isMpegFrame (const uint8_t* b)
{
    return b[0] == 0xff && (b[1] & 0xe0) == 0xe0 && (b[1] & 0x18) != 0x08 // version
           && (b[1] & 0x06) != 0                                          // layer
           && (b[2] & 0xf0) != 0xf0                                       // bit rate
           && (b[2] & 0x0c) != 0x0c;                                      // sample rate
}

struct Chunk
{
    juce::int64 at = -1; ///< the chunk's header
    juce::int64 size = 0;

    bool found() const noexcept { return at >= 0; }
    juce::int64 body() const noexcept { return at + 8; }
};

/** How a WAV or AIFF file's chunks are walked: the chunks shown to the decoder and the ones checked. */
struct ChunkWalk
{
    const char* formatId;
    const char* soundId;
    bool bigEndian;
    bool rf64;
    /** AIFF's comment and marker lists: a count that claims more entries (8 bytes at least
        each) than the chunk holds marks a corrupt file. */
    bool checksListCounts;
    /** A small chunk shown too when it comes before the sound data: WAV's "fact", whose frame
        count libsndfile takes for MPEG audio in a WAV file. */
    const char* factId;
};

bool walk (BlockReader& reader, const ChunkWalk& kind, Chunk& format, Chunk& fact, Chunk& sound)
{
    const auto fileSize = reader.getSize();
    std::optional<juce::int64> ds64DataSize;
    juce::int64 at = 12;
    for (int chunks = 0; chunks < AudioFileGate::maxChunks && ! (format.found() && sound.found()); ++chunks)
    {
        const auto* header = reader.bytesAt (at, 8);
        if (header == nullptr || ! isPrintableId (header))
            return false;
        juce::int64 size = sizeField (header + 4, kind.bigEndian);

        if (kind.rf64 && is (header, "ds64"))
        {
            const auto* sizes = reader.bytesAt (at + 8, 16);
            if (size < 16 || sizes == nullptr)
                return false;
            const auto dataSize = (juce::int64) juce::ByteOrder::littleEndianInt64 (sizes + 8);
            if (dataSize < 0)
                return false;
            ds64DataSize = dataSize;
        }
        else if (kind.checksListCounts && (is (header, "COMT") || is (header, "MARK")))
        {
            const auto* count = reader.bytesAt (at + 8, 2);
            if (size < 2 || count == nullptr || (juce::int64) juce::ByteOrder::bigEndianShort (count) * 8 > size - 2)
                return false;
        }
        else if (kind.factId != nullptr && is (header, kind.factId) && ! sound.found()
                 && size <= AudioFileGate::maxFormatChunkBytes)
        {
            fact = { at, size };
        }
        else if (is (header, kind.formatId) && ! format.found())
        {
            if (size > AudioFileGate::maxFormatChunkBytes)
                return false;
            format = { at, size };
        }
        else if (is (header, kind.soundId))
        {
            if (kind.rf64 && size == 0xffffffff && ds64DataSize.has_value())
                size = *ds64DataSize;
            // Cut off in its sound data: refused, as in every container.
            if (size > fileSize - (at + 8))
                return false;
            sound = { at, size };
        }
        if (at + 8 > fileSize - size)
            break;
        at += 8 + size + (size & 1);
    }
    return format.found() && sound.found() && format.body() + format.size <= fileSize
           && (! fact.found() || fact.body() + fact.size <= fileSize);
}

/** The chunk with its header and pad byte, as the file holds it; empty when it cannot be read. */
Bytes chunkBytes (BlockReader& reader, const Chunk& chunk)
{
    auto bytes = reader.copy (chunk.at, 8 + chunk.size);
    if (! bytes.empty() && (chunk.size & 1))
        bytes.push_back (0);
    return bytes;
}

bool showChunks (BlockReader& reader, SoundFileView& view, const ChunkWalk& kind, const uint8_t* head)
{
    Chunk format, fact, sound;
    if (! walk (reader, kind, format, fact, sound))
        return false;

    const auto formatChunk = chunkBytes (reader, format);
    const auto factChunk = fact.found() ? chunkBytes (reader, fact) : Bytes();
    const auto headerBytes = (juce::int64) (formatChunk.size() + factChunk.size());
    // Within any per-file cap, and within the 32-bit sizes of the file shown.
    if (formatChunk.empty() || sound.size > (juce::int64) std::numeric_limits<uint32_t>::max() - 64 - headerBytes)
        return false;

    Bytes shown;
    appendId (shown, kind.rf64 ? "RIFF" : reinterpret_cast<const char*> (head));
    appendSize (shown, 4 + headerBytes + 8 + sound.size, kind.bigEndian);
    shown.insert (shown.end(), head + 8, head + 12);
    shown.insert (shown.end(), formatChunk.begin(), formatChunk.end());
    shown.insert (shown.end(), factChunk.begin(), factChunk.end());
    appendId (shown, kind.soundId);
    appendSize (shown, sound.size, kind.bigEndian);

    view.addBytes (shown);
    view.addFileRange (sound.body(), sound.size);
    return true;
}
} // namespace

std::optional<AudioFileGate::Container> AudioFileGate::admit (RegularFileReader& file, SoundFileView& view)
{
    BlockReader reader (file);
    const auto fileSize = reader.getSize();

    // libsndfile skips ID3v2 tags the same way, by the sizes they give.
    juce::int64 start = 0;
    int tags = 0;
    for (const uint8_t* tag;
         (tag = reader.bytesAt (start, 10)) != nullptr && is (tag, "ID3") && tag[3] >= 2 && tag[3] <= 4;)
    {
        const auto size =
            (juce::int64) (tag[6] & 0x7f) << 21 | (tag[7] & 0x7f) << 14 | (tag[8] & 0x7f) << 7 | (tag[9] & 0x7f);
        if (++tags > maxTags || start + 10 + size >= fileSize)
            return std::nullopt;
        start += 10 + size;
    }

    const auto* head = reader.bytesAt (start, 12);
    if (head == nullptr)
        return std::nullopt;

    if (is (head, "fLaC"))
    {
        view.addFileRange (start, fileSize - start);
        return Container::flac;
    }
    if (isMpegFrame (head))
    {
        // Ten bytes of padding: libsndfile finds the audio after a tag of 12 bytes or more, and
        // mpg123 warns on stderr about one shorter than 20.
        Bytes emptyTag { 'I', 'D', '3', 4, 0, 0, 0, 0, 0, 10 };
        emptyTag.resize (20, 0);
        view.addBytes (emptyTag);
        view.addFileRange (start, fileSize - start);
        return Container::mpeg;
    }
    // Behind a tag, only FLAC and MPEG audio are what a file named so holds.
    if (tags > 0)
        return std::nullopt;

    if (is (head, "OggS"))
    {
        if (! OggVorbisHeaders::areSound (file))
            return std::nullopt;
        view.addFileRange (0, fileSize);
        return Container::ogg;
    }
    const Bytes headCopy (head, head + 12); // the reader's block moves during the walk
    if (is (head + 8, "WAVE"))
    {
        if (is (head, "RIFF") || is (head, "RIFX") || is (head, "RF64"))
        {
            const ChunkWalk kind { "fmt ", "data", is (head, "RIFX"), is (head, "RF64"), false, "fact" };
            if (showChunks (reader, view, kind, headCopy.data()))
                return Container::wav;
        }
        return std::nullopt;
    }
    if (is (head, "FORM") && (is (head + 8, "AIFF") || is (head + 8, "AIFC")))
    {
        const ChunkWalk kind { "COMM", "SSND", true, false, true, nullptr };
        if (showChunks (reader, view, kind, headCopy.data()))
            return Container::aiff;
    }
    return std::nullopt;
}
