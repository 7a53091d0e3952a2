/*
 * Tests where the per-user settings file lies and how the samples root is chosen and stored: a
 * stored path that is missing, a file or relative falls back to the user's music folder but stays
 * in the file, and a valid root is written at once. Most tests work on their own file in a
 * temporary folder.
 */
#include "AudioFixtures.h"

#include "engine/library/GlobalSettings.h"

#include <gtest/gtest.h>

using fixtures::TempDir;
using fixtures::writeText;

namespace
{
// Reads the raw stored text through a fresh properties file, so a test sees what is on disk, not
// what an instance holds in memory.
juce::String storedRoot (const juce::File& settingsFile)
{
    juce::PropertiesFile reader (settingsFile, GlobalSettings::makeOptions());
    return reader.getValue (GlobalSettings::samplesRootKey);
}

juce::File musicFolder() { return juce::File::getSpecialLocation (juce::File::userMusicDirectory); }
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
    // A temporary instance stores the root and is gone before the folder is deleted.
    GlobalSettings (file).setSamplesRoot (root);

    root.deleteRecursively();
    EXPECT_EQ (GlobalSettings (file).getSamplesRoot(), musicFolder());
    EXPECT_EQ (storedRoot (file), root.getFullPathName());

    writeText (root, "now a file");
    EXPECT_EQ (GlobalSettings (file).getSamplesRoot(), musicFolder());

    juce::PropertiesFile editor (file, GlobalSettings::makeOptions());
    // Hand-written text that is not an absolute path also falls back.
    editor.setValue (GlobalSettings::samplesRootKey, "relative/path");
    ASSERT_TRUE (editor.save());
    EXPECT_EQ (GlobalSettings (file).getSamplesRoot(), musicFolder());
}

TEST (GlobalSettings, ProgramWideInstanceUsesTheTestFile)
{
    // The test runner points the program-wide instance away from the user's own file.
    EXPECT_NE (GlobalSettings::getInstance().getFile(), GlobalSettings::makeOptions().getDefaultFile());
    // Every call returns the same object.
    EXPECT_EQ (&GlobalSettings::getInstance(), &GlobalSettings::getInstance());
}
