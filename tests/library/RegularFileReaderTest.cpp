#include "tests/support/AudioFixtures.h"
#include "tests/support/HostileFiles.h"

#include "engine/library/RegularFileReader.h"
#include "engine/library/SampleLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using fixtures::secondsToRun;
using fixtures::TempDir;

// A FIFO renamed over a file's name between the reader's look at the path and its open would,
// opened the blocking way, wait for a writer for ever. Readers here run against a name that a
// second thread keeps swapping between a regular file and a FIFO: every read must come back at
// once, with the file's content or with nothing.

TEST (RegularFileReader, AFifoSwappedWithAFileUnderOneNameNeverBlocksAReader)
{
    struct Case
    {
        const char* what;
        const char* name;
        std::function<void (const juce::File& regular)> writeRegular;
        std::function<bool (const juce::File& target)> read; // true when it read the regular file
    };
    const Case cases[] = {
        { "metadata text", "samples_data.json",
          [] (const juce::File& f) { f.replaceWithText (R"({ "kick": {"note_names": ["C"]} })"); },
          [] (const juce::File& target) { return RegularFileReader::readText (target, 1 << 20).has_value(); } },
        { "audio file", "kick.wav",
          [] (const juce::File& f) { fixtures::writeAudioFile (f, 500, 1, 44100.0, fixtures::quietSine, 16); },
          [] (const juce::File& target) {
              NonAudioLock nonAudioLock;
              SampleLibrary library { nonAudioLock };
              return library.loadSample (target, {}, "swap");
          } },
    };

    for (auto& c : cases)
    {
        TempDir dir;
        const auto target = dir[c.name];
        const auto regular = dir[juce::String ("regular-") + c.name];
        const auto fifo = dir["fifo"];
        c.writeRegular (regular);
        ASSERT_TRUE (fixtures::makeSpecialFile (fifo, fixtures::SpecialFile::fifo)) << c.what;

        std::atomic<bool> stop { false };
        std::thread swapper ([&] {
            const auto path = [] (const juce::File& f) { return f.getFullPathName().toStdString(); };
            while (! stop.load())
            {
                // Each in turn under the name, then back: rename replaces the name in one step.
                std::rename (path (regular).c_str(), path (target).c_str());
                std::rename (path (target).c_str(), path (regular).c_str());
                std::rename (path (fifo).c_str(), path (target).c_str());
                std::rename (path (target).c_str(), path (fifo).c_str());
            }
        });

        int readRegular = 0, reads = 0;
        double slowest = 0.0;
        const auto start = std::chrono::steady_clock::now();
        secondsToRun (c.what, [&] {
            // Two seconds and a hundred reads at least, however slow the build: a sanitizer's on
            // a busy machine may manage fewer in two seconds.
            const auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
            while ((elapsed() < std::chrono::seconds (2) || reads <= 100) && elapsed() < std::chrono::seconds (60))
            {
                bool gotIt = false;
                slowest = std::max (slowest, secondsToRun (c.what, [&] { gotIt = c.read (target); }));
                readRegular += gotIt ? 1 : 0;
                ++reads;
            }
        });
        stop = true;
        swapper.join();

        EXPECT_LT (slowest, fixtures::loadTimeLimitSeconds) << c.what;
        EXPECT_GT (reads, 100) << c.what;
        // The swap ran under the readers: some reads found the file.
        EXPECT_GT (readRegular, 0) << c.what;
    }
}

TEST (RegularFileReader, ReadsWholeRegularFilesAndRefusesEverythingElse)
{
    TempDir dir;
    const auto text = dir["text.json"];
    text.replaceWithText ("0123456789");

    EXPECT_EQ (RegularFileReader::readText (text, 10), juce::String ("0123456789"));
    EXPECT_FALSE (RegularFileReader::readText (text, 9).has_value()); // one byte over the bound
    EXPECT_FALSE (RegularFileReader::readText (dir["missing"], 100).has_value());
    EXPECT_FALSE (RegularFileReader::readText (dir.get(), 100).has_value());

    for (auto kind : { fixtures::SpecialFile::fifo, fixtures::SpecialFile::deviceLink, fixtures::SpecialFile::linkLoop,
                       fixtures::SpecialFile::socket })
    {
        const auto file = dir[juce::String ("special") + juce::String ((int) kind)];
        ASSERT_TRUE (fixtures::makeSpecialFile (file, kind)) << describe (kind);
        RegularFileReader reader (file);
        EXPECT_FALSE (reader.isOpen()) << describe (kind);
        EXPECT_FALSE (RegularFileReader::readText (file, 100).has_value()) << describe (kind);
    }

    RegularFileReader reader (text);
    ASSERT_TRUE (reader.isOpen());
    EXPECT_EQ (reader.getSize(), 10);
    char bytes[16] {};
    ASSERT_TRUE (reader.setPosition (7));
    EXPECT_EQ (reader.read (bytes, 16), 3);
    EXPECT_EQ (juce::String (bytes, 3), "789");
    ASSERT_TRUE (reader.setPosition (100)); // past the end: nothing to read there
    EXPECT_EQ (reader.read (bytes, 16), 0);
    EXPECT_FALSE (reader.setPosition (-1));
}
