#include "engine/library/GlobalSettings.h"

#include "engine/library/RegularFileReader.h"

namespace
{
// The file holds one path; anything far larger is not this program's settings file.
constexpr juce::int64 maxSettingsFileBytes = 1024 * 1024;

juce::File& programWideFileOverride()
{
    static juce::File file;
    return file;
}

/** PropertiesFile reads whatever exists at its path while it is built. Something there that is
    not a regular file of a sensible size (a FIFO would block the read forever, a link to
    /dev/zero would fill the memory) is neither read nor replaced: the settings start empty and
    live for this run only. */
std::unique_ptr<juce::PropertiesFile> openProperties (const juce::File& file)
{
    auto options = GlobalSettings::makeOptions();
    if (file.exists() && ! RegularFileReader::isRegularFile (file, maxSettingsFileBytes))
    {
        options.doNotSave = true;
        return std::make_unique<juce::PropertiesFile> (juce::File(), options);
    }
    return std::make_unique<juce::PropertiesFile> (file, options);
}
} // namespace

GlobalSettings& GlobalSettings::getInstance()
{
    static GlobalSettings instance { programWideFileOverride() };
    return instance;
}

void GlobalSettings::useFileForProgramWideInstance (const juce::File& settingsFile)
{
    programWideFileOverride() = settingsFile;
}

juce::PropertiesFile::Options GlobalSettings::makeOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "DRISK";
    options.filenameSuffix = ".settings";
    options.folderName = "Quenvale";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

GlobalSettings::GlobalSettings (const juce::File& settingsFile)
    : file (settingsFile == juce::File() ? makeOptions().getDefaultFile() : settingsFile),
      properties (openProperties (file))
{}

GlobalSettings::~GlobalSettings() = default;

juce::File GlobalSettings::getSamplesRoot() const
{
    auto stored = properties->getValue (samplesRootKey);
    if (stored.isNotEmpty() && juce::File::isAbsolutePath (stored))
        if (juce::File folder (stored); folder.isDirectory())
            return folder;

    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}

void GlobalSettings::setSamplesRoot (const juce::File& folder)
{
    if (! folder.isDirectory())
        return;

    properties->setValue (samplesRootKey, folder.getFullPathName());
    properties->saveIfNeeded();
}

juce::File GlobalSettings::getFile() const
{
    return file;
}
