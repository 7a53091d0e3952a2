/*
 * Defines the library's out-of-line members: every lookup gives null, an empty list or zero, every
 * load reports false, and clearing and garbage collection do nothing. Only the audio reader's
 * constructor touches shared state, binding to the snapshot that the library publishes.
 */
#include "SampleLibrary.h"

// Skeleton: the library work fills this in.

const SampleEntry* LibrarySnapshot::findSample (const juce::String&) const noexcept { return nullptr; }
const LibraryFolder* LibrarySnapshot::findFolder (const juce::String&) const noexcept { return nullptr; }

SampleLibrary::SampleLibrary() = default;
SampleLibrary::~SampleLibrary() = default;

bool SampleLibrary::loadFolder (const juce::File&, const juce::String&) { return false; }
bool SampleLibrary::loadSample (const juce::File&, const PitchClassList&, const juce::String&) { return false; }
juce::StringArray SampleLibrary::listSampleFolders (const juce::File&) { return {}; }
void SampleLibrary::clear() {}
const SampleEntry* SampleLibrary::findSample (const juce::String&) const { return nullptr; }
juce::StringArray SampleLibrary::getFolderSamples (const juce::String&) const { return {}; }
int SampleLibrary::getFolderSize (const juce::String&) const { return 0; }
juce::StringArray SampleLibrary::getFolderKeys() const { return {}; }
void SampleLibrary::collectGarbage() {}
size_t SampleLibrary::getNumRetiredEntries() const { return 0; }

// Members start in declaration order, so the read scope on the library's epoch is entered before
// the published snapshot is read, and the reference stays held for the reader's lifetime.
SampleLibrary::AudioReader::AudioReader (SampleLibrary& library) noexcept
    : scope (library.readEpoch), owner (library), snap (library.published.read())
{
}

int SampleLibrary::AudioReader::getFolderSize (const juce::String&) const noexcept { return 0; }
const SampleEntry* SampleLibrary::AudioReader::randomSample (const juce::String&) noexcept { return nullptr; }
// The default pick has a null entry, shift 0 and next start 0, so callers see that nothing fits.
FittingSample SampleLibrary::AudioReader::nextFittingSample (const juce::String&, int, const PitchClassList&) const noexcept { return {}; }

void SampleLibrary::acknowledgeGeneration (int, uint32_t) noexcept {}
int SampleLibrary::registerConsumer() { return 0; }
void SampleLibrary::unregisterConsumer (int) {}

int SampleLibrary::pitchClassFromNoteName (const juce::String&) { return -1; }
// Answering false for every pair makes all names compare equal under this ordering.
bool SampleLibrary::naturalLess (const juce::String&, const juce::String&) { return false; }
