#include "ui/library/LibraryFolderInfo.h"

#include "ui/theme/ThemeColours.h"

#include "engine/library/SampleLibrary.h"

#include <algorithm>
#include <limits>

namespace
{
int libraryTypeFromText (const juce::var& value)
{
    if (! value.isString())
        return LibraryFolderInfo::untyped;

    const auto text = value.toString().toLowerCase();
    if (text == "loop")
        return LibraryFolderInfo::loop;
    if (text == "phrase")
        return LibraryFolderInfo::phrase;
    if (text == "oneshot")
        return LibraryFolderInfo::oneshot;
    return LibraryFolderInfo::untyped;
}
} // namespace

std::optional<LibraryFolderInfo> LibraryFolderInfo::fromSamplesData (const juce::File& folder)
{
    const auto data = SampleLibrary::readSamplesData (folder.getChildFile (SampleLibrary::metadataFileName));
    auto* object = data.getDynamicObject();
    if (object == nullptr)
        return std::nullopt;

    static const juce::Identifier libraryTypeKey ("_library_type");

    LibraryFolderInfo info;
    info.libraryType = libraryTypeFromText (object->getProperty (libraryTypeKey));

    int smallest = std::numeric_limits<int>::max();
    int largest = 0;

    for (auto& property : object->getProperties())
    {
        if (property.name.toString().startsWithChar ('_'))
            continue;

        ++info.sampleCount;

        if (auto count = pitchClassCountOf (property.value))
        {
            smallest = std::min (smallest, *count);
            largest = std::max (largest, *count);
        }
    }

    if (smallest != std::numeric_limits<int>::max())
    {
        info.minPitchClasses = smallest;
        info.maxPitchClasses = largest;
    }

    return info;
}

std::optional<int> LibraryFolderInfo::pitchClassCountOf (const juce::var& sampleValue)
{
    static const juce::Identifier pitchClassesKey ("pitch_classes");

    if (auto* sample = sampleValue.getDynamicObject())
        if (auto* pitchClasses = sample->getProperty (pitchClassesKey).getArray())
            return pitchClasses->size();
    return std::nullopt;
}

LibraryFolderInfo LibraryFolderInfo::fromFolder (const juce::File& folder)
{
    LibraryFolderInfo info;
    if (SampleLibrary::hasMetadataFile (folder))
    {
        if (auto figures = fromSamplesData (folder))
            return *figures;
        info.unreadable = true;
        return info;
    }

    info.sampleCount = SampleLibrary::findAudioFiles (folder).size();
    return info;
}

bool LibraryFolderInfo::passesPitchClassFilter (int filter) const noexcept
{
    if (filter <= 0)
        return true;
    if (filter >= 8)
        return maxPitchClasses >= 8;
    return minPitchClasses <= filter && filter <= maxPitchClasses;
}

juce::String LibraryFolderInfo::getFiguresText() const
{
    if (unreadable)
        return "unreadable";

    const juce::String count (sampleCount);
    if (minPitchClasses <= 0 || maxPitchClasses <= 0)
        return count;
    if (minPitchClasses == maxPitchClasses)
        return count + " (" + juce::String (minPitchClasses) + "pc)";
    return count + " (" + juce::String (minPitchClasses) + "-" + juce::String (maxPitchClasses) + "pc)";
}

juce::Colour LibraryFolderInfo::getFiguresColour() const
{
    return unreadable ? ThemeColours::warning : ThemeColours::dimText;
}

juce::String LibraryFolderInfo::getTypeTag() const
{
    switch (libraryType)
    {
        case loop: return "LOOP";
        case phrase: return "PHRASE";
        case oneshot: return "ONESHOT";
        default: return {};
    }
}

juce::Colour LibraryFolderInfo::getTypeTagColour() const
{
    switch (libraryType)
    {
        case loop: return juce::Colour (0xffaa66ff);
        case phrase: return juce::Colour (0xff66cc66);
        case oneshot: return juce::Colour (0xffccaa44);
        default: return juce::Colours::transparentBlack;
    }
}

bool LibraryFolderInfo::operator== (const LibraryFolderInfo& other) const noexcept
{
    return sampleCount == other.sampleCount && minPitchClasses == other.minPitchClasses
        && maxPitchClasses == other.maxPitchClasses && libraryType == other.libraryType
        && unreadable == other.unreadable;
}
