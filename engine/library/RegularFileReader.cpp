#include "engine/library/RegularFileReader.h"

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

bool RegularFileReader::isRegularFile (const juce::File& file, juce::int64 maxBytes)
{
#if JUCE_WINDOWS
    return file.existsAsFile() && file.getSize() <= maxBytes;
#else
    struct stat info;
    // stat, not lstat: a link to a regular file is read as that file, a link to anything else
    // (or a loop of links, which stat refuses) is not.
    if (file.getFullPathName().isEmpty() || ::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return false;
    return S_ISREG (info.st_mode) && (juce::int64) info.st_size <= maxBytes;
#endif
}

std::unique_ptr<juce::FileInputStream> RegularFileReader::open (const juce::File& file)
{
    if (! isRegularFile (file))
        return nullptr;

    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (! stream->openedOk())
        return nullptr;
    return stream;
}

std::optional<juce::String> RegularFileReader::readText (const juce::File& file, juce::int64 maxBytes)
{
    if (! isRegularFile (file, maxBytes))
        return std::nullopt;

    auto stream = open (file);
    if (stream == nullptr)
        return std::nullopt;

    juce::MemoryBlock data;
    stream->readIntoMemoryBlock (data, (ssize_t) maxBytes + 1);
    if ((juce::int64) data.getSize() > maxBytes)
        return std::nullopt;

    return juce::String::createStringFromData (data.getData(), (int) data.getSize());
}
