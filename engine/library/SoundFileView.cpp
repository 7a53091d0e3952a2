/*
 * Presents a seekable byte stream stitched from pieces, each either bytes copied into ownBytes or
 * a range of the file read on demand. Pieces are appended end to end, so their starts rise with
 * length; read binary-searches the piece under the shared position and copies across consecutive
 * pieces.
 */
#include "engine/library/SoundFileView.h"

#include "engine/library/RegularFileReader.h"

#include <algorithm>
#include <cstring>

void SoundFileView::addBytes (const std::vector<uint8_t>& bytes)
{
    // Skipping empty input keeps piece starts strictly increasing for the search in read.
    if (bytes.empty())
        return;
    // A fileOffset of -1 marks owned bytes.
    pieces.push_back ({ length, (juce::int64) bytes.size(), -1, ownBytes.size() });
    ownBytes.insert (ownBytes.end(), bytes.begin(), bytes.end());
    length += (juce::int64) bytes.size();
}

void SoundFileView::addFileRange (juce::int64 fileOffset, juce::int64 rangeLength)
{
    if (rangeLength <= 0)
        return;
    pieces.push_back ({ length, rangeLength, fileOffset, 0 });
    length += rangeLength;
}

bool SoundFileView::setPosition (juce::int64 newPosition) noexcept
{
    // A position past the end is kept; read then finds no piece and returns 0.
    if (newPosition < 0)
        return false;
    position = newPosition;
    return true;
}

juce::int64 SoundFileView::read (void* destination, juce::int64 numBytes)
{
    auto* out = static_cast<uint8_t*> (destination);
    juce::int64 total = 0;
    // The first piece that ends after the position.
    auto piece = std::upper_bound (pieces.begin(), pieces.end(), position,
                                   [] (juce::int64 at, const Piece& p) { return at < p.start + p.length; });
    for (; piece != pieces.end() && total < numBytes; ++piece)
    {
        const auto within = position - piece->start;
        // With a piece starting at 100, length 50, position 120: within is 20, count at most 30.
        const auto count = std::min (numBytes - total, piece->length - within);
        juce::int64 got = count;
        if (piece->fileOffset < 0)
            std::memcpy (out + total, ownBytes.data() + piece->ownOffset + (size_t) within, (size_t) count);
        else if (! file.setPosition (piece->fileOffset + within) || (got = file.read (out + total, count)) < 0)
            got = 0;
        total += got;
        position += got;
        // A failed seek or short file read ends the loop, leaving the position at the first byte
        // not delivered.
        if (got < count)
            break;
    }
    return total;
}
