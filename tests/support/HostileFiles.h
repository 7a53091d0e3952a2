#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

/** Things in a user's library that are not regular files, and a timer for loads that must not
    hang on them. POSIX only, as the test suite is. */
namespace fixtures
{
enum class SpecialFile
{
    fifo,       ///< a named pipe: opening it for reading blocks until a writer comes
    socket,     ///< a Unix socket's file
    deviceLink, ///< a symbolic link to /dev/zero: size 0, endless data
    linkLoop,   ///< a symbolic link to a link that points back to it
    unreadable  ///< a regular file with mode 000 (readable anyway when running as root)
};

inline const char* describe (SpecialFile kind)
{
    switch (kind)
    {
        case SpecialFile::fifo:
            return "FIFO";
        case SpecialFile::socket:
            return "socket";
        case SpecialFile::deviceLink:
            return "link to /dev/zero";
        case SpecialFile::linkLoop:
            return "symbolic-link loop";
        case SpecialFile::unreadable:
            return "mode-000 file";
    }
    return "?";
}

inline bool runningAsRoot()
{
    return ::geteuid() == 0;
}

/** Puts a file of that kind at `file` (its folder is created). `contents` fills the mode-000
    file. False when it cannot be made. */
inline bool makeSpecialFile (const juce::File& file, SpecialFile kind, const juce::String& contents = "x")
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    const auto path = file.getFullPathName();

    switch (kind)
    {
        case SpecialFile::fifo:
            return ::mkfifo (path.toRawUTF8(), 0644) == 0;
        case SpecialFile::socket:
        {
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            if ((size_t) path.getNumBytesAsUTF8() >= sizeof (address.sun_path))
                return false;
            std::snprintf (address.sun_path, sizeof (address.sun_path), "%s", path.toRawUTF8());
            const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
            const bool bound =
                fd >= 0 && ::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
            if (fd >= 0)
                ::close (fd); // the socket's file stays
            return bound;
        }
        case SpecialFile::deviceLink:
            return ::symlink ("/dev/zero", path.toRawUTF8()) == 0;
        case SpecialFile::linkLoop:
        {
            const auto other = file.getSiblingFile (file.getFileName() + ".loop");
            other.deleteFile();
            return ::symlink (path.toRawUTF8(), other.getFullPathName().toRawUTF8()) == 0
                   && ::symlink (other.getFullPathName().toRawUTF8(), path.toRawUTF8()) == 0;
        }
        case SpecialFile::unreadable:
            return file.replaceWithText (contents) && ::chmod (path.toRawUTF8(), 0) == 0;
    }
    return false;
}

/** How long a load may take on one hostile file, refused or loaded. The sanitizer builds run
    the decoders several times slower, and look for other faults than time: there the bound only
    tells a slow load from a hang. */
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double loadTimeLimitSeconds = 4.0;
#else
constexpr double loadTimeLimitSeconds = 1.0;
#endif

/** Runs `load` on a thread of its own and returns how long it took in seconds. A load still
    running after 20 s is taken for a hang, which nothing can stop: the process reports it and
    ends. */
inline double secondsToRun (const juce::String& label, const std::function<void()>& load)
{
    // The load runs on this thread (the library's loads belong to the message thread) while a
    // watchdog waits for it: a hang ends the whole run with a message, not a stuck test.
    static constexpr int hangLimitSeconds = 20;
    std::promise<void> finished;
    std::thread watchdog ([&label, done = finished.get_future()] {
        if (done.wait_for (std::chrono::seconds (hangLimitSeconds)) != std::future_status::ready)
        {
            std::fprintf (stderr, "%s has not finished after %d s: it hangs.\n", label.toRawUTF8(), hangLimitSeconds);
            std::fflush (stderr);
            std::_Exit (1);
        }
    });

    const auto start = std::chrono::steady_clock::now();
    load();
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    finished.set_value();
    watchdog.join();
    return seconds;
}
} // namespace fixtures
