#pragma once

#include <juce_core/juce_core.h>

#include <limits>
#include <memory>
#include <optional>

/** The one gate through which the library and the settings open files from the user's disk.

    Only a regular file (after following symbolic links) is ever opened: opening a FIFO blocks
    until a writer appears, and a device such as /dev/zero reports a size of 0 yet never ends.
    Everything else (FIFOs, sockets, devices, directories, dangling links and link loops) is
    refused the way an unreadable file is, without being opened. Any thread.
*/
struct RegularFileReader
{
    /** Whether the file is a regular file of at most `maxBytes`. Looks at it without opening it. */
    static bool isRegularFile (const juce::File& file, juce::int64 maxBytes = std::numeric_limits<juce::int64>::max());

    /** A stream over a regular file; null for anything else, or when it cannot be opened. */
    static std::unique_ptr<juce::FileInputStream> open (const juce::File& file);

    /** The whole text of a regular file of at most `maxBytes`; nothing for anything else. Never
        reads more than `maxBytes` + 1 bytes, even when the file grows while it is read. */
    static std::optional<juce::String> readText (const juce::File& file, juce::int64 maxBytes);
};
