#include "engine/library/GlobalSettings.h"

namespace
{
juce::File& programWideFileOverride()
{
    static juce::File file;
    return file;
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
    : properties (settingsFile == juce::File() ? std::make_unique<juce::PropertiesFile> (makeOptions())
                                               : std::make_unique<juce::PropertiesFile> (settingsFile, makeOptions()))
{
}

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
    return properties->getFile();
}
