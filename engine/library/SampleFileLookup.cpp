/*
 * Finds a sample key's audio file directly in one folder: first by exact names, then through a
 * name map built lazily from one folder listing and kept for later lookups.
 */
#include "engine/library/SampleFileLookup.h"

#include "engine/library/AudioFileNames.h"

SampleFileLookup::SampleFileLookup (juce::File audioFolder) : folder (std::move (audioFolder)) {}

juce::File SampleFileLookup::inFolder (const juce::String& fileName) const
{
    // A name that getChildFile reads as a path ("..", "~user", "a/b") must not leave the folder.
    auto candidate = folder.getChildFile (fileName);
    return candidate.getParentDirectory() == folder ? candidate : juce::File();
}

juce::File SampleFileLookup::find (const juce::String& sampleKey)
{
    if (sampleKey.isEmpty())
        return {};

    juce::StringArray names;
    // A key with an audio extension is tried as given, then its stem with each known extension; a
    // key without one keeps its whole text as the stem.
    const int extensionLength = AudioFileNames::audioExtensionLength (sampleKey);
    if (extensionLength > 0)
        names.add (sampleKey);
    const auto stem = sampleKey.dropLastCharacters (extensionLength);
    for (auto& extension : AudioFileNames::getExtensions())
        names.addIfNotAlreadyThere (stem + extension);

    for (auto& name : names)
        if (auto file = inFolder (name); file != juce::File() && file.existsAsFile())
            return file;

    // Never refreshed, so files added after the first miss are found only by the exact-name pass.
    if (! byLowerCaseExtension.has_value())
    {
        byLowerCaseExtension.emplace();
        for (auto& file : AudioFileNames::findIn (folder))
            byLowerCaseExtension->emplace (AudioFileNames::withLowerCaseExtension (file.getFileName()), file);
    }

    for (auto& name : names)
        if (auto found = byLowerCaseExtension->find (AudioFileNames::withLowerCaseExtension (name));
            found != byLowerCaseExtension->end())
            if (found->second.getParentDirectory() == folder && found->second.existsAsFile())
                return found->second;

    return {};
}
