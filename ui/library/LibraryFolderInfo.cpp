/*
 * Turns the figures SampleFolderFormat reads from a library folder into the record the folder
 * lists show. From that record it derives the pitch-class filter result, the figures text with its
 * colour, and the type tag with its colour.
 */
#include "ui/library/LibraryFolderInfo.h"

#include "ui/theme/ThemeColours.h"

#include "engine/library/SampleFolderFormat.h"

namespace
{
// Copies the five figures field by field in the struct's declaration order; a field added to
// either side has to be added here as well.
LibraryFolderInfo infoOf (const SampleFolderFormat::Figures& figures)
{
    return { figures.sampleCount, figures.minPitchClasses, figures.maxPitchClasses, figures.libraryType,
             figures.unreadable };
}
} // namespace

std::optional<LibraryFolderInfo> LibraryFolderInfo::fromSamplesData (const juce::File& folder)
{
    // When the reader returns no figures, no record is made at all.
    if (auto figures = SampleFolderFormat::readMetadataFigures (folder))
        return infoOf (*figures);
    return std::nullopt;
}

LibraryFolderInfo LibraryFolderInfo::fromFolder (const juce::File& folder)
{
    return infoOf (SampleFolderFormat::readFigures (folder));
}

bool LibraryFolderInfo::passesPitchClassFilter (int filter) const noexcept
{
    if (filter <= 0)
        return true;
    if (filter >= 8)
        return maxPitchClasses >= 8;
    // Example: a folder with counts 2 to 4 passes filters 2, 3 and 4 and fails 1 and 5; filter 8
    // above asks only that the largest count reach 8.
    return minPitchClasses <= filter && filter <= maxPitchClasses;
}

juce::String LibraryFolderInfo::getFiguresText() const
{
    // Checked first, so a refused file never shows its count of zero.
    if (unreadable)
        return "unreadable";

    const juce::String count (sampleCount);
    // With either end of the range at 0 only the count shows, e.g. "12".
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
    // Any value other than the three known types, untyped included, gets an empty tag here and a
    // transparent colour below.
    switch (libraryType)
    {
        case loop:
            return "LOOP";
        case phrase:
            return "PHRASE";
        case oneshot:
            return "ONESHOT";
        default:
            return {};
    }
}

juce::Colour LibraryFolderInfo::getTypeTagColour() const
{
    switch (libraryType)
    {
        case loop:
            return juce::Colour (0xffaa66ff);
        case phrase:
            return juce::Colour (0xff66cc66);
        case oneshot:
            return juce::Colour (0xffccaa44);
        default:
            return juce::Colours::transparentBlack;
    }
}

bool LibraryFolderInfo::operator== (const LibraryFolderInfo& other) const noexcept
{
    return sampleCount == other.sampleCount && minPitchClasses == other.minPitchClasses
           && maxPitchClasses == other.maxPitchClasses && libraryType == other.libraryType
           && unreadable == other.unreadable;
}
