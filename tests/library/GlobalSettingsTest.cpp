/*
 * Checks that GlobalSettings keeps one samples-root folder in a per-user properties file. When
 * nothing usable is stored, it falls back to the user's music folder. A chosen folder is written
 * at once. Stored paths that are not usable folders are ignored but left on disk. A settings path
 * that is a FIFO or a link to a device is neither read nor replaced. Each test builds its own
 * settings file inside a TempDir, and storedRoot reads that file back independently to see what
 * actually reached disk.
 */
#include "tests/support/AudioFixtures.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/JucePrinters.h"

#include "engine/library/GlobalSettings.h"

#include <gtest/gtest.h>

using fixtures::TempDir;
using fixtures::writeText;

namespace
{
// Opens the file with a separate PropertiesFile built from the same options, so the value returned
// is what was saved to disk, not what a live GlobalSettings instance holds.
juce::String storedRoot (const juce::File& settingsFile)
{
    juce::PropertiesFile reader (settingsFile, GlobalSettings::makeOptions());
    return reader.getValue (GlobalSettings::samplesRootKey);
}

// The expected fallback whenever the stored root does not name an existing folder.
juce::File musicFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}
} // namespace

TEST (GlobalSettings, PerUserFileLocation)
{
    auto file = GlobalSettings::makeOptions().getDefaultFile();
    EXPECT_EQ (file.getFileName(), "DRISK.settings");
    EXPECT_EQ (file.getParentDirectory().getFileName(), "Quenvale");
}

TEST (GlobalSettings, FallsBackToTheMusicFolderWithoutWritingIt)
{
    TempDir dir;
    auto file = dir["Quenvale/DRISK.settings"];
    {
        // The inner scope destroys the instance before the existence check, so a save made on
        // destruction would also be caught.
        GlobalSettings settings (file);
        EXPECT_EQ (settings.getSamplesRoot(), musicFolder());
    }
    EXPECT_FALSE (file.exists());
}

TEST (GlobalSettings, StoresAnExistingFolderAtOnce)
{
    TempDir dir;
    auto file = dir["Quenvale/DRISK.settings"];
    auto root = dir["Library"];
    root.createDirectory();

    GlobalSettings settings (file);
    settings.setSamplesRoot (root);
    EXPECT_EQ (settings.getSamplesRoot(), root);
    ASSERT_TRUE (file.existsAsFile()); // without waiting for the delayed save
    EXPECT_EQ (storedRoot (file), root.getFullPathName());

    // Neither a file nor a missing folder replaces it.
    writeText (dir["Library2/not-a-folder"], "x");
    // A path to a regular file, then a path that does not exist: neither may replace the root in
    // memory or on disk.
    settings.setSamplesRoot (dir["Library2/not-a-folder"]);
    settings.setSamplesRoot (dir["missing"]);
    EXPECT_EQ (settings.getSamplesRoot(), root);
    EXPECT_EQ (storedRoot (file), root.getFullPathName());

    // Another instance (another process) reads it back.
    EXPECT_EQ (GlobalSettings (file).getSamplesRoot(), root);
}

TEST (GlobalSettings, StoredPathThatIsNotAFolderIsIgnoredButKept)
{
    TempDir dir;
    auto file = dir["DRISK.settings"];
    auto root = dir["Library"];
    root.createDirectory();
    // A temporary instance stores the root and is destroyed, so every later instance starts only
    // from what the file holds.
    GlobalSettings (file).setSamplesRoot (root);

    // With the folder gone, reading falls back to the music folder, yet the stored path is not
    // erased.
    root.deleteRecursively();
    EXPECT_EQ (GlobalSettings (file).getSamplesRoot(), musicFolder());
    EXPECT_EQ (storedRoot (file), root.getFullPathName());

    // The same path, now a regular file, is still not accepted as a root.
    writeText (root, "now a file");
    EXPECT_EQ (GlobalSettings (file).getSamplesRoot(), musicFolder());

    // Writes a relative path straight into the file, bypassing setSamplesRoot, to check that
    // reading alone rejects it.
    juce::PropertiesFile editor (file, GlobalSettings::makeOptions());
    editor.setValue (GlobalSettings::samplesRootKey, "relative/path");
    ASSERT_TRUE (editor.save());
    EXPECT_EQ (GlobalSettings (file).getSamplesRoot(), musicFolder());
}

TEST (GlobalSettings, ProgramWideInstanceUsesTheTestFile)
{
    // The test runner points the program-wide instance away from the user's own file.
    EXPECT_NE (GlobalSettings::getInstance().getFile(), GlobalSettings::makeOptions().getDefaultFile());
    // The same address on both calls: one shared instance.
    EXPECT_EQ (&GlobalSettings::getInstance(), &GlobalSettings::getInstance());
}

TEST (GlobalSettings, ASettingsFileThatIsNotARegularFileIsNeitherReadNorReplaced)
{
    using fixtures::SpecialFile;

    for (auto kind : { SpecialFile::fifo, SpecialFile::deviceLink })
    {
        const juce::String label = fixtures::describe (kind);
        TempDir dir;
        auto file = dir["Quenvale/DRISK.settings"];
        ASSERT_TRUE (fixtures::makeSpecialFile (file, kind)) << label;
        auto root = dir["Library"];
        root.createDirectory();

        // Reading a FIFO would block until a writer comes, /dev/zero would fill the memory.
        std::unique_ptr<GlobalSettings> settings;
        // Construction is timed because it is where the file would be read, and it must finish
        // within the load limit.
        EXPECT_LT (fixtures::secondsToRun (label, [&] { settings = std::make_unique<GlobalSettings> (file); }),
                   fixtures::loadTimeLimitSeconds)
            << label;
        EXPECT_EQ (settings->getFile(), file) << label;
        EXPECT_EQ (settings->getSamplesRoot(), musicFolder()) << label;

        // A root picked now holds for this run; what is at the path stays as it was.
        settings->setSamplesRoot (root);
        EXPECT_EQ (settings->getSamplesRoot(), root) << label;
        // Destroying the instance before lstat means any write made on destruction is also
        // checked.
        settings.reset();

        struct stat info;
        // lstat looks at the path itself without following the link, so the FIFO or link kind can
        // be confirmed as unchanged.
        ASSERT_EQ (::lstat (file.getFullPathName().toRawUTF8(), &info), 0) << label;
        if (kind == SpecialFile::fifo)
            EXPECT_TRUE (S_ISFIFO (info.st_mode)) << label;
        else
            EXPECT_EQ (file.getLinkedTarget(), juce::File ("/dev/zero")) << label;
    }
}

TEST (GlobalSettings, ASettingsFileReachedThroughALinkIsRead)
{
    TempDir dir;
    auto root = dir["Library"];
    root.createDirectory();
    // The real settings file lives under dotfiles; the expected path is then made a symbolic link
    // to it.
    GlobalSettings (dir["dotfiles/DRISK.settings"]).setSamplesRoot (root);

    auto file = dir["Quenvale/DRISK.settings"];
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (dir["dotfiles/DRISK.settings"].createSymbolicLink (file, false));
    EXPECT_EQ (GlobalSettings (file).getSamplesRoot(), root);
}
