#pragma once

#include <juce_core/juce_core.h>

/** Which file names are audio files, and the audio files a folder holds.

    The one rule for every place that lists, counts or looks up audio files: a name is an audio
    file's when it ends in one of the extensions below, whatever their letter case (sample packs
    ship KICK.WAV and Snare.Wav as often as kick.wav). Any thread.
*/
struct AudioFileNames
{
    /** The extensions, lower-case, in the order in which a samples_data.json key is tried with
        them. */
    static const juce::StringArray& getExtensions();

    /** The length of the audio extension the name ends in (".wav", ".FLAC"...), 0 for none. */
    static int audioExtensionLength (const juce::String& fileName);
    static bool isAudioFileName (const juce::String& fileName) { return audioExtensionLength (fileName) > 0; }

    /** The name with the audio extension it ends in lower-cased, for comparing names whose
        extensions differ only in case; other names as they are. */
    static juce::String withLowerCaseExtension (const juce::String& fileName);

    /** The entries directly in the folder (not directories) whose names are audio files', in no
        particular order. */
    static juce::Array<juce::File> findIn (const juce::File& folder);

    /** Whether the folder directly holds at least one such entry; stops at the first. */
    static bool anyIn (const juce::File& folder);
};
