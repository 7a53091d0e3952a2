#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** The one setting shared by every project and instance on the machine: the sample library
    root, kept in a per-user properties file (DRISK.settings in a "Quenvale" folder).

    Reading the root is safe on any thread (a host restores projects on threads of its own; the
    properties guard their values with their own lock); changing it is the settings page's, on
    the message thread.
*/
class GlobalSettings
{
public:
    /** The program-wide instance, created (and its file read) on first use. */
    static GlobalSettings& getInstance();

    /** Points the program-wide instance at another file. Call before the first getInstance,
        so that tests never read or write the user's real settings. */
    static void useFileForProgramWideInstance (const juce::File& settingsFile);

    /** An instance backed by the given file, for tests; an empty File means the per-user file.
        Only a regular file is read: anything else at that path (a FIFO, a device, a socket) is
        left alone, and the settings then start empty and are kept for this run only. */
    explicit GlobalSettings (const juce::File& settingsFile);
    ~GlobalSettings();

    /** The stored library root when it is an existing directory, else the user's Music folder
        (never written back), else an empty File. */
    juce::File getSamplesRoot() const;

    /** Stores the folder and saves at once; ignored unless it is an existing directory. */
    void setSamplesRoot (const juce::File& folder);

    /** The properties file in use. */
    juce::File getFile() const;

    /** The options of the per-user file. */
    static juce::PropertiesFile::Options makeOptions();

    static constexpr const char* samplesRootKey = "samplesRoot";

private:
    juce::File file;
    std::unique_ptr<juce::PropertiesFile> properties;

    JUCE_DECLARE_NON_COPYABLE (GlobalSettings)
};
