#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

/** Finds the audio file that a samples_data.json key names inside one audio folder.

    The key itself when it ends in an audio extension, then the key without that extension with
    each extension in turn (AudioFileNames); ".wav" first, so "kick" and "kick.wav" both find
    kick.wav. The name's stem is matched exactly and its extension without regard to case, so
    "Bell", "Bell.wav" and "Bell.WAV" all find Bell.WAV. Names that exist exactly are found with
    one look each; the folder is listed (once) only when a key finds none that way. Only files
    directly in the folder are found. Any thread; one lookup per thread.
*/
class SampleFileLookup
{
public:
    explicit SampleFileLookup (juce::File audioFolder);

    /** The file, or juce::File() when the folder holds none of the names. */
    juce::File find (const juce::String& sampleKey);

private:
    juce::File inFolder (const juce::String& fileName) const;

    juce::File folder;
    /** Audio files by name with a lower-case extension; listed at the first need. */
    std::optional<std::map<juce::String, juce::File>> byLowerCaseExtension;
};
