#pragma once

#include <juce_core/juce_core.h>

#include <limits>
#include <optional>

/** The gate through which the library opens files from the user's disk (audio and metadata): an
    open file that is known to be a regular file. The settings file is opened by JUCE's
    PropertiesFile, which GlobalSettings lets read only a path that isRegularFile accepts.

    The path is looked at first (a FIFO, a socket or a device is never opened at all), then opened
    without blocking and checked again on the descriptor itself, so a FIFO swapped in under the
    name between the look and the open is refused at once instead of blocking until a writer
    appears. Everything that is not a regular file after following symbolic links (FIFOs, sockets,
    devices, directories, dangling links and link loops) is refused the way an unreadable file is.
    The size is the one the descriptor had when it was opened. Any thread; one reader per thread.
*/
class RegularFileReader
{
public:
    explicit RegularFileReader (const juce::File& file);
    ~RegularFileReader();

    /** Whether a regular file was opened. */
    bool isOpen() const noexcept { return descriptor >= 0; }
    /** The file's size when it was opened. */
    juce::int64 getSize() const noexcept { return size; }

    /** Up to `numBytes` bytes from the current position; fewer only at the end or on an error. */
    juce::int64 read (void* destination, juce::int64 numBytes);
    /** Moves the position (past the end too: a read there finds nothing). False on an error. */
    bool setPosition (juce::int64 newPosition);
    juce::int64 getPosition() const noexcept { return position; }

    /** Whether the file is a regular file of at most `maxBytes`. Looks at it without opening it. */
    static bool isRegularFile (const juce::File& file, juce::int64 maxBytes = std::numeric_limits<juce::int64>::max());

    /** The whole text of a regular file of at most `maxBytes`; nothing for anything else. Never
        reads more than `maxBytes` + 1 bytes, even when the file grows while it is read. */
    static std::optional<juce::String> readText (const juce::File& file, juce::int64 maxBytes);

private:
    int descriptor = -1;
    juce::int64 size = 0;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE (RegularFileReader)
};
