/*
 * Decides by extension alone which names are audio files, letter case ignored, and lists a
 * folder's audio files. Both findIn and anyIn go through forEachAudioFileIn, which walks a single
 * directory level with std::filesystem error codes rather than exceptions, skips directories, and
 * lets its visitor stop the walk early by returning false.
 */
#include "engine/library/AudioFileNames.h"

#include <filesystem>

namespace
{
std::filesystem::path pathOf (const juce::File& file)
{
    // The JUCE path is UTF-8, and u8path reads it as UTF-8, so names outside ASCII survive the
    // conversion.
    return std::filesystem::u8path (file.getFullPathName().toStdString());
}

/** Calls `visit` with each audio file directly in the folder until it returns false. Takes each
    entry's type from the listing where the file system gives it there. */
template <typename Visitor>
void forEachAudioFileIn (const juce::File& folder, Visitor&& visit)
{
    std::error_code error;
    // An error opening or advancing the listing ends the walk quietly; whatever was visited before
    // it stands.
    for (std::filesystem::directory_iterator entry (pathOf (folder), error), end; ! error && entry != end;
         entry.increment (error))
    {
        const auto name = juce::String::fromUTF8 (entry->path().filename().u8string().c_str());
        if (! AudioFileNames::isAudioFileName (name))
            continue;
        std::error_code typeError;
        // When the type cannot be read, is_directory returns false, so such an entry is still
        // visited.
        if (entry->is_directory (typeError))
            continue;
        if (! visit (folder.getChildFile (name)))
            return;
    }
}
} // namespace

const juce::StringArray& AudioFileNames::getExtensions()
{
    static const juce::StringArray extensions { ".wav", ".mp3", ".ogg", ".flac", ".aiff", ".aif" };
    return extensions;
}

int AudioFileNames::audioExtensionLength (const juce::String& fileName)
{
    // The first extension that matches wins: "Loop.WAV" gives 4, "Bass.AIFF" gives 5.
    for (auto& extension : getExtensions())
        if (fileName.endsWithIgnoreCase (extension))
            return extension.length();
    return 0;
}

juce::String AudioFileNames::withLowerCaseExtension (const juce::String& fileName)
{
    const int length = audioExtensionLength (fileName);
    if (length == 0)
        return fileName;
    // Example: "Snare.WAV" has length 9 and extension length 4, so the stem is "Snare" and the
    // result is "Snare.wav".
    const int stemLength = fileName.length() - length;
    return fileName.substring (0, stemLength) + fileName.substring (stemLength).toLowerCase();
}

juce::Array<juce::File> AudioFileNames::findIn (const juce::File& folder)
{
    juce::Array<juce::File> files;
    forEachAudioFileIn (folder, [&files] (const juce::File& file) {
        files.add (file);
        return true;
    });
    return files;
}

bool AudioFileNames::anyIn (const juce::File& folder)
{
    bool found = false;
    forEachAudioFileIn (folder, [&found] (const juce::File&) {
        found = true;
        return false;
    });
    return found;
}
