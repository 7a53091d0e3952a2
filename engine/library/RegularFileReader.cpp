#include "engine/library/RegularFileReader.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

RegularFileReader::RegularFileReader (const juce::File& file)
{
    // Looking first keeps devices from being opened at all (opening one can have effects).
    if (! isRegularFile (file))
        return;

    // O_NONBLOCK: should a FIFO have been put under the name since the look, opening it returns
    // at once instead of waiting for a writer; the check on the descriptor then refuses it.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;

    struct stat info;
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return;
    }

    descriptor = fd;
    size = (juce::int64) info.st_size;
}

RegularFileReader::~RegularFileReader()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

juce::int64 RegularFileReader::read (void* destination, juce::int64 numBytes)
{
    // Past the end nothing is there to read: no system call for readers that keep asking.
    if (descriptor < 0 || numBytes <= 0 || position >= size)
        return 0;

    auto* bytes = static_cast<char*> (destination);
    juce::int64 total = 0;
    while (total < numBytes)
    {
        const auto got = ::pread (descriptor, bytes + total, (size_t) (numBytes - total), (off_t) (position + total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += (juce::int64) got;
    }
    position += total;
    return total;
}

bool RegularFileReader::setPosition (juce::int64 newPosition)
{
    if (descriptor < 0 || newPosition < 0)
        return false;
    position = newPosition;
    return true;
}

bool RegularFileReader::isRegularFile (const juce::File& file, juce::int64 maxBytes)
{
    struct stat info;
    // stat, not lstat: a link to a regular file is read as that file, a link to anything else
    // (or a loop of links, which stat refuses) is not.
    if (file.getFullPathName().isEmpty() || ::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return false;
    return S_ISREG (info.st_mode) && (juce::int64) info.st_size <= maxBytes;
}

std::optional<juce::String> RegularFileReader::readText (const juce::File& file, juce::int64 maxBytes)
{
    RegularFileReader reader (file);
    if (! reader.isOpen() || reader.getSize() > maxBytes)
        return std::nullopt;

    // Read until the end, or until one byte more than allowed shows a file that grew past the
    // bound since it was opened.
    juce::MemoryBlock data ((size_t) std::min (reader.getSize(), maxBytes) + 1);
    juce::int64 got = 0;
    for (;;)
    {
        if (got == (juce::int64) data.getSize())
            data.setSize ((size_t) std::min (maxBytes + 1, got * 2));
        const auto read = reader.read (static_cast<char*> (data.getData()) + got, (juce::int64) data.getSize() - got);
        got += read;
        if (read == 0 || got > maxBytes)
            break;
    }
    if (got > maxBytes)
        return std::nullopt;

    return juce::String::createStringFromData (data.getData(), (int) got);
}
