/*
 * Implements the sample-folder layout declared beside it: locating samples_data.json, choosing
 * where the listed audio lies, and giving each reader its own view of one folder. Folders without
 * metadata fall back to the AudioFileNames listing, sorted with SampleLibrary::naturalLess.
 * Folders with metadata are parsed through SampleMetadata, and each key is resolved to a file by a
 * SampleFileLookup on the listed-audio folder. The functions keep no state between calls except
 * inside ListedPitchClasses, whose parsed var keeps alive the property values that samplesByKey
 * points into.
 */
#include "engine/library/SampleFolderFormat.h"

#include "engine/library/AudioFileNames.h"
#include "engine/library/SampleFileLookup.h"
#include "engine/library/SampleLibrary.h"
#include "engine/library/SampleMetadata.h"

#include <algorithm>
#include <filesystem>
#include <limits>

namespace
{
// Goes through UTF-8 on both sides, so that non-ASCII folder names reach std::filesystem
// unchanged.
std::filesystem::path pathOf (const juce::File& file)
{
    return std::filesystem::u8path (file.getFullPathName().toStdString());
}

juce::File metadataFileOf (const juce::File& folder)
{
    return folder.getChildFile (SampleFolderFormat::metadataFileName);
}

juce::File audioSubFolderOf (const juce::File& folder)
{
    return folder.getChildFile (SampleFolderFormat::audioSubFolderName);
}

// A missing property reads as a void var and so gives untyped. Text is lower-cased first, so
// "Loop" and "LOOP" both give loop, and any other text gives untyped.
int libraryTypeFromText (const juce::var& value)
{
    if (! value.isString())
        return SampleFolderFormat::untyped;

    const auto text = value.toString().toLowerCase();
    if (text == "loop")
        return SampleFolderFormat::loop;
    if (text == "phrase")
        return SampleFolderFormat::phrase;
    if (text == "oneshot")
        return SampleFolderFormat::oneshot;
    return SampleFolderFormat::untyped;
}

// Underscore keys such as "_library_type" describe the folder, not a sample, so the figures and
// the popup list skip them.
bool isFolderProperty (const juce::String& key)
{
    return key.startsWithChar ('_');
}
} // namespace

//==============================================================================
bool SampleFolderFormat::hasMetadataFile (const juce::File& folder)
{
    // One lstat where File::existsAsFile makes two: a listing asks this of every folder.
    std::error_code error;
    // symlink_status does not follow a link, so a plain entry costs one call and only a link needs
    // the second status call below.
    const auto path = pathOf (metadataFileOf (folder));
    const auto entry = std::filesystem::symlink_status (path, error);
    // An error reading the entry leaves a status of type none, which exists() rejects, so the
    // folder counts as undescribed.
    if (! std::filesystem::exists (entry))
        return false;
    if (! std::filesystem::is_symlink (entry))
        return ! std::filesystem::is_directory (entry);
    // The link is followed here. A broken link's status is not-found, which is not a directory, so
    // it counts as present, and the later read of it yields nothing.
    return ! std::filesystem::is_directory (std::filesystem::status (path, error));
}

juce::var SampleFolderFormat::readSamplesData (const juce::File& jsonFile)
{
    return SampleMetadata::read (jsonFile);
}

juce::File SampleFolderFormat::listedAudioFolderOf (const juce::File& folder)
{
    auto samples = audioSubFolderOf (folder);
    // A "samples" entry that is a file, or none at all, sends lookups to the folder itself.
    return samples.isDirectory() ? samples : folder;
}

juce::File SampleFolderFormat::findListedFile (const juce::File& audioFolder, const juce::String& sampleKey)
{
    // The key is rejected before any disk access. Each call builds a fresh lookup, so its one
    // folder listing is not shared across calls, unlike the single lookup filesForFolderLoad keeps
    // for all its keys.
    if (! SampleMetadata::isSafeSampleKey (sampleKey))
        return {};
    return SampleFileLookup (audioFolder).find (sampleKey);
}

juce::Array<juce::File> SampleFolderFormat::findAudioFiles (const juce::File& folder)
{
    auto files = AudioFileNames::findIn (folder);
    // The sub-folder is only tried when the folder itself holds no audio. A folder with files in
    // both places yields only the top-level ones.
    if (files.isEmpty())
        files = AudioFileNames::findIn (audioSubFolderOf (folder));

    // Directory listings come in no particular order; names that natural order counts as
    // equal (Kick and kick) stay in the listing's.
    std::stable_sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return SampleLibrary::naturalLess (a.getFileName(), b.getFileName());
    });
    return files;
}

bool SampleFolderFormat::isSampleFolder (const juce::File& folder)
{
    if (hasMetadataFile (folder))
        return true;
    if (AudioFileNames::anyIn (folder))
        return true;
    auto samples = audioSubFolderOf (folder);
    return samples.isDirectory() && AudioFileNames::anyIn (samples);
}

juce::File SampleFolderFormat::sampleFolderOf (const juce::File& audioFile)
{
    const auto folder = audioFile.getParentDirectory();
    if (folder.getFileName() == audioSubFolderName)
        return folder.getParentDirectory();
    return folder;
}

//==============================================================================
std::optional<std::vector<SampleFolderFormat::FileToLoad>>
SampleFolderFormat::filesForFolderLoad (const juce::File& folder)
{
    std::vector<FileToLoad> files;
    if (! hasMetadataFile (folder))
    {
        for (auto& file : findAudioFiles (folder))
            files.push_back ({ file, {} });
        // Empty pitch classes mean each file fits any notes.
        return files;
    }

    auto data = readSamplesData (metadataFileOf (folder));
    auto* metadata = data.getDynamicObject();
    // An unreadable file or a non-object yields none rather than an empty list, so callers can
    // tell a refused file from one that lists nothing loadable.
    if (metadata == nullptr)
        return std::nullopt;

    const auto audioDir = listedAudioFolderOf (folder);
    // One lookup for every key, so the audio folder is listed at most once per load, even when
    // many keys miss an exact name.
    SampleFileLookup lookup (audioDir);

    for (auto& property : metadata->getProperties())
    {
        const auto sampleKey = property.name.toString();
        auto* sampleObject = property.value.getDynamicObject();
        // Non-object values, such as a "_library_type" string, are skipped here, as are keys that
        // could name a path outside the folder.
        if (sampleObject == nullptr || ! SampleMetadata::isSafeSampleKey (sampleKey))
            continue;

        auto* noteNames = sampleObject->getProperties().getVarPointer ("note_names");
        if (noteNames == nullptr || ! noteNames->isArray())
            continue;

        auto pitchClasses = SampleMetadata::pitchClassesFromNoteNames (*noteNames->getArray());
        // A sample with no valid note name is not loaded by a folder load, although the popup list
        // still shows it.
        if (pitchClasses.isEmpty())
            continue;

        const auto file = lookup.find (sampleKey);

        // Belt and braces: whatever the key held, only files directly in the audio folder load.
        if (file == juce::File() || file.getParentDirectory() != audioDir)
            continue;

        files.push_back ({ file, pitchClasses });
    }
    return files;
}

//==============================================================================
std::unique_ptr<SampleFolderFormat::ListedPitchClasses>
SampleFolderFormat::ListedPitchClasses::readFor (const juce::File& audioFolder)
{
    auto metadataFile = metadataFileOf (audioFolder);
    // getSiblingFile looks in the parent: for Drums/samples, Drums/samples/samples_data.json is
    // tried first, then Drums/samples_data.json.
    if (! metadataFile.existsAsFile())
        metadataFile = audioFolder.getSiblingFile (metadataFileName);

    auto data = readSamplesData (metadataFile);
    auto* object = data.getDynamicObject();
    if (object == nullptr)
        return nullptr;

    auto listed = std::make_unique<ListedPitchClasses>();
    // Keys are filed with their audio extension lower-cased. When two keys normalise alike
    // ("Bell.WAV" and "Bell.wav"), emplace keeps the first in the file's order.
    for (auto& property : object->getProperties())
        listed->samplesByKey.emplace (AudioFileNames::withLowerCaseExtension (property.name.toString()),
                                      &property.value);
    // Moving the var moves its reference to the same DynamicObject, so the property pointers
    // stored above stay valid for as long as this object lives.
    listed->data = std::move (data);
    return listed;
}

PitchClassList SampleFolderFormat::ListedPitchClasses::of (const juce::File& audioFile) const
{
    // Keys are filed with their audio extensions lower-cased (Bell.WAV under Bell.wav).
    const auto name = audioFile.getFileNameWithoutExtension();
    const auto lower = name.toLowerCase();
    const auto extension = audioFile.getFileExtension().toLowerCase();
    // For Bell.WAV, the candidates are Bell, Bell.wav, Bell.wav, bell, bell.wav, bell.wav. Each is
    // normalised again before lookup, so "Bell.WAV" keys are found too.
    for (auto& candidate : { name, name + ".wav", name + extension, lower, lower + ".wav", lower + extension })
    {
        auto found = samplesByKey.find (AudioFileNames::withLowerCaseExtension (candidate));
        auto* sampleObject = found != samplesByKey.end() ? found->second->getDynamicObject() : nullptr;
        // A key whose value is not an object is passed over, and the next candidate is tried.
        if (sampleObject == nullptr)
            continue;

        auto& properties = sampleObject->getProperties();
        if (auto* numbers = properties.getVarPointer ("pitch_classes"); numbers != nullptr && numbers->isArray())
            return SampleMetadata::pitchClassesFromNumbers (*numbers->getArray());
        if (auto* names = properties.getVarPointer ("note_names"); names != nullptr && names->isArray())
            return SampleMetadata::pitchClassesFromNoteNames (*names->getArray());
        // The first object found decides: without either array it gives nothing, and later
        // candidates are not tried.
        return {};
    }

    return {};
}

//==============================================================================
std::optional<SampleFolderFormat::Figures> SampleFolderFormat::readMetadataFigures (const juce::File& folder)
{
    const auto data = readSamplesData (metadataFileOf (folder));
    auto* object = data.getDynamicObject();
    if (object == nullptr)
        return std::nullopt;

    static const juce::Identifier libraryTypeKey ("_library_type");

    Figures figures;
    figures.libraryType = libraryTypeFromText (object->getProperty (libraryTypeKey));

    // The sentinel marks that no sample had an array yet. Arrays of lengths 3 and 7 give min 3 and
    // max 7, and with no arrays both stay 0.
    int smallest = std::numeric_limits<int>::max();
    int largest = 0;

    for (auto& property : object->getProperties())
    {
        if (isFolderProperty (property.name.toString()))
            continue;

        // Every non-underscore key counts as a sample, whatever its value is, even one with no
        // file or no notes.
        ++figures.sampleCount;

        if (auto count = pitchClassCountOf (property.value))
        {
            smallest = std::min (smallest, *count);
            largest = std::max (largest, *count);
        }
    }

    if (smallest != std::numeric_limits<int>::max())
    {
        figures.minPitchClasses = smallest;
        figures.maxPitchClasses = largest;
    }

    return figures;
}

SampleFolderFormat::Figures SampleFolderFormat::readFigures (const juce::File& folder)
{
    Figures figures;
    if (hasMetadataFile (folder))
    {
        if (auto read = readMetadataFigures (folder))
            return *read;
        // A file that is present but refused gives a count of 0 with the unreadable flag set,
        // which is distinct from an empty folder.
        figures.unreadable = true;
        return figures;
    }

    figures.sampleCount = findAudioFiles (folder).size();
    return figures;
}

std::optional<int> SampleFolderFormat::pitchClassCountOf (const juce::var& sampleValue)
{
    static const juce::Identifier pitchClassesKey ("pitch_classes");

    // A missing property is a void var, whose getArray is null. The array's elements are counted,
    // not checked.
    if (auto* sample = sampleValue.getDynamicObject())
        if (auto* pitchClasses = sample->getProperty (pitchClassesKey).getArray())
            return pitchClasses->size();
    return std::nullopt;
}

//==============================================================================
std::vector<SampleFolderFormat::ListedSample> SampleFolderFormat::listSamplesForPopup (const juce::File& folder)
{
    std::vector<ListedSample> samples;

    if (! hasMetadataFile (folder))
    {
        // What a folder without metadata loads: its audio files, without pitch classes.
        for (auto& file : findAudioFiles (folder))
            samples.push_back ({ file.getFileNameWithoutExtension(), file, 0 });
        return samples;
    }

    const auto data = readSamplesData (metadataFileOf (folder));
    auto* object = data.getDynamicObject();
    // An unreadable file gives an empty list, the same as a file that lists nothing.
    if (object == nullptr)
        return samples;

    const auto audioFolder = listedAudioFolderOf (folder);
    for (auto& property : object->getProperties())
    {
        const auto key = property.name.toString();
        if (isFolderProperty (key) || property.value.getDynamicObject() == nullptr)
            continue;

        auto file = findListedFile (audioFolder, key);
        if (file != juce::File())
            samples.push_back ({ key, file, pitchClassCountOf (property.value).value_or (0) });
    }
    return samples;
}

juce::Array<juce::File> SampleFolderFormat::filesToLoadOneByOne (const juce::File& folder)
{
    // Without metadata the folder load already tried every audio file, so nothing is left to load
    // one by one.
    if (! hasMetadataFile (folder))
        return {};
    return findAudioFiles (folder);
}
