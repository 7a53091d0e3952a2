#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

class RegularFileReader;

/** The bytes a decoder is shown in place of a file: pieces of our own (a header we wrote) and
    ranges of the file, one after another.

    The decoder then sees only what decoding needs, laid out the way its format is plainest:
    whatever else the file holds (metadata chunks, tags) never reaches its parsers. Reads and
    seeks past the end find nothing. One reader of the file per view; one thread at a time.
*/
class SoundFileView
{
public:
    explicit SoundFileView (RegularFileReader& fileToShow) : file (fileToShow) {}

    /** Appends bytes of our own. */
    void addBytes (const std::vector<uint8_t>& bytes);
    /** Appends `length` bytes of the file from `fileOffset`. */
    void addFileRange (juce::int64 fileOffset, juce::int64 length);

    juce::int64 getLength() const noexcept { return length; }
    juce::int64 getPosition() const noexcept { return position; }
    /** False (and no move) for a negative position. */
    bool setPosition (juce::int64 newPosition) noexcept;
    /** Up to `numBytes` bytes from the position; fewer only at the end or on a read error. */
    juce::int64 read (void* destination, juce::int64 numBytes);

private:
    struct Piece
    {
        juce::int64 start = 0; ///< where the piece begins in the view
        juce::int64 length = 0;
        juce::int64 fileOffset = -1; ///< -1: the piece's bytes are in `ownBytes` from `ownOffset`
        size_t ownOffset = 0;
    };

    RegularFileReader& file;
    std::vector<uint8_t> ownBytes;
    std::vector<Piece> pieces;
    juce::int64 length = 0;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE (SoundFileView)
};
