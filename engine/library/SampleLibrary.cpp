/*
 * Holds decoded samples keyed by file name without extension, grouped by folder key, mutated under
 * a NonAudioLock and published to audio-thread readers as immutable LibrarySnapshot objects. Every
 * load passes through loadSampleUnpublished into a LoadTarget: either the library's own maps
 * (loadSample, under the lock) or a StagedLoad's private maps, which decode unlocked and merge in
 * one locked step. LoadBatch nests, and only its outermost end publishes a snapshot or just
 * collects garbage. clear bumps the generation and retires the old entries. collectGarbage frees a
 * retired batch only once the read epoch has released it and every registered consumer has
 * acknowledged its generation.
 */
#include "engine/library/SampleLibrary.h"
#include "engine/realtime/NonAudioLock.h"

#include "engine/tuning/Scales.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>

namespace
{
// Each entry's waveform summary holds this many values.
constexpr int numPeaks = 200;

std::filesystem::path pathOf (const juce::File& file)
{
    return std::filesystem::u8path (file.getFullPathName().toStdString());
}

// Each bucket's value is the largest absolute sample across all channels. For 1000 frames the
// bucket size is 5 and the 200 buckets cover frames 0..999; for 1050 frames it is also 5, so they
// cover frames 0..999 as well.
void computePeaks (SampleEntry& entry)
{
    entry.peaks.clear();
    const int length = entry.getLength();
    const int channels = entry.audio.getNumChannels();
    if (length <= 0 || channels <= 0)
        return;

    const int bucketSize = std::max (1, length / numPeaks);
    entry.peaks.assign ((size_t) numPeaks, 0.0f);

    for (int k = 0; k < numPeaks; ++k)
    {
        // The 64-bit product keeps k * bucketSize from overflowing. For a 50-frame sample the
        // bucket size is 1, the loop stops at k = 50, and the remaining peaks stay 0.
        const auto start = (juce::int64) k * bucketSize;
        if (start >= length)
            break;
        const int begin = (int) start;
        const int end = (int) std::min<juce::int64> (start + bucketSize, length);

        float peak = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
        {
            auto range =
                juce::FloatVectorOperations::findMinAndMax (entry.audio.getReadPointer (ch, begin), end - begin);
            peak = std::max ({ peak, std::abs (range.getStart()), std::abs (range.getEnd()) });
        }
        entry.peaks[(size_t) k] = peak;
    }
}

// Searches the folder round-robin from start and returns the first entry that finder.best gives a
// shift for, with nextStart one past it, so that repeated calls cycle. For example, with 4
// entries, start 3, and index 3 failing while index 0 fits, nextStart is 1. An out-of-range start
// begins at 0.
template <typename Folder>
FittingSample findNextFitting (const Folder* folder, int start, const PitchClassList& notes) noexcept
{
    if (folder == nullptr || folder->entries.empty())
        return {};

    const int n = (int) folder->entries.size();
    if (start < 0 || start >= n)
        start = 0;

    const TranspositionFinder finder (notes);
    for (int i = 0; i < n; ++i)
    {
        const int index = (start + i) % n;
        if (auto* entry = folder->entries[(size_t) index])
            if (auto shift = finder.best (entry->pitchClasses))
                return { entry, *shift, (index + 1) % n };
    }

    // When nothing fits there is no entry, and the normalised start is returned so the caller
    // resumes from the same place.
    return { nullptr, 0, start };
}
} // namespace

//==============================================================================
namespace
{
/** Whether two strings hold the same text: both are UTF-8, so exactly when their bytes are equal,
    which is far cheaper to test than juce::String's character by character comparison (a refit
    looks up the name of every sequencer event). */
bool haveSameText (const juce::String& a, const juce::String& b) noexcept
{
    const char* x = a.getCharPointer().getAddress();
    const char* y = b.getCharPointer().getAddress();
    // Equal pointers mean a shared buffer, so the text is equal without a byte comparison.
    return x == y || std::strcmp (x, y) == 0;
}
} // namespace

const SampleEntry* LibrarySnapshot::findSample (const juce::String& name) const noexcept
{
    // Names of a library often share long beginnings, which a search by name compares over and
    // over (a refit looks up every sequencer event); hashes differ at once.
    const auto hash = name.hashCode64();
    // lower_bound lands on the first entry with this hash. The loop then walks every entry sharing
    // it, so a hash collision is still told apart by its text.
    auto it = std::lower_bound (entriesByNameHash.begin(), entriesByNameHash.end(), hash,
                                [] (const NamedEntry& e, juce::int64 h) { return e.nameHash < h; });
    for (; it != entriesByNameHash.end() && it->nameHash == hash; ++it)
        if (haveSameText (it->entry->name, name))
            return it->entry;
    return nullptr;
}

const LibraryFolder* LibrarySnapshot::findFolder (const juce::String& key) const noexcept
{
    auto it = std::lower_bound (folders.begin(), folders.end(), key,
                                [] (const LibraryFolder& f, const juce::String& k) { return f.key < k; });
    // Valid because publishSnapshot fills folders in namesByFolder's order, which is the operator<
    // this search uses.
    return (it != folders.end() && it->key == key) ? &*it : nullptr;
}

//==============================================================================
SampleLibrary::SampleLibrary (NonAudioLock& nonAudioLockToUse, DecodedAudioBudget& budget)
    : decodedBudget (budget),
      nonAudioLock (nonAudioLockToUse)
{
    // Every slot starts at generation 0.
    for (auto& slot : acknowledgedGenerations)
        slot.store (0);
}

SampleLibrary::~SampleLibrary()
{
    // The engines (and so every voice) are gone by now; nothing reads the library any more.
    retired.clear();
}

//==============================================================================
SampleLibrary::LoadBatch::LoadBatch (SampleLibrary& libraryToUse)
    : library (libraryToUse),
      nonAudio (libraryToUse.nonAudioLock, DRISK_CHECKED_FUNCTION)
{
    // openBatches counts nested batches; only the last to end does the publishing.
    ++library.openBatches;
}

SampleLibrary::LoadBatch::~LoadBatch()
{
    if (--library.openBatches > 0)
        return;

    // Clears the per-batch samples_data.json cache, so that later loads read the file again, then
    // logs and resets the refusal count before publishing.
    library.batchMetadata.clear();
    library.logRefusedFiles (std::exchange (library.filesRefusedForBudget, 0));
    const bool changed = std::exchange (library.batchChanged, false);
    library.finishLoad (changed);
}

void SampleLibrary::logRefusedFiles (int refused)
{
    // The first refusal is already logged in full by loadSampleUnpublished, so only the rest are
    // counted. For example, 3 refusals log "2 further files".
    if (refused > 1)
        juce::Logger::writeToLog ("DRISK sample library: " + juce::String (refused - 1)
                                  + " further files of the same load were not loaded, for the same reason.");
}

void SampleLibrary::finishLoad (bool changed)
{
    DRISK_ASSERT_NON_AUDIO_LOCK_HELD (nonAudioLock);
    // Inside a batch a change is only recorded; the batch's end calls back here with openBatches
    // at 0.
    if (openBatches > 0)
        batchChanged = batchChanged || changed;
    else if (changed)
        publishSnapshot();
    else
        collectGarbage();
}

bool SampleLibrary::LoadTarget::knows (const juce::String& name) const
{
    // alsoKnown holds names the library had when a staged load began, so those are not decoded a
    // second time.
    return entriesByName.find (name) != entriesByName.end() || (alsoKnown != nullptr && alsoKnown->count (name) > 0);
}

SampleLibrary::LoadTarget SampleLibrary::ownTarget()
{
    DRISK_ASSERT_NON_AUDIO_LOCK_HELD (nonAudioLock);
    // This target writes straight into the library's maps, which is why the lock must be held and
    // why no alsoKnown set is needed.
    return { entriesByName, namesByFolder, batchMetadata, filesRefusedForBudget, decoder, generation, nullptr };
}

//==============================================================================
bool SampleLibrary::loadFolder (const juce::File& folder, const juce::String& key)
{
    // Decodes without the lock, then takes it once for the merge.
    StagedLoad staged (*this);
    const bool loaded = staged.addFolder (folder, key);
    staged.merge();
    return loaded;
}

bool SampleLibrary::loadSample (const juce::File& file, const PitchClassList& pitchClasses, const juce::String& key)
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    LoadBatch batch (*this);
    // The change is judged by whether the map grew, which an already-known name or a failed decode
    // does not do.
    const auto known = entriesByName.size();
    auto target = ownTarget();
    const bool result = loadSampleUnpublished (file, pitchClasses, key, target);
    finishLoad (entriesByName.size() != known);
    return result;
}

bool SampleLibrary::loadSampleUnpublished (const juce::File& file, const PitchClassList& pitchClasses,
                                           const juce::String& key, LoadTarget& target)
{
    const auto name = file.getFileNameWithoutExtension();
    // Names are file names without extension, shared across folders. A second kick.wav from
    // another folder counts as loaded and is not added to this folder's list.
    if (target.knows (name))
        return true;

    // A load that met the bound refuses the rest of its files: what it loaded stays.
    if (target.filesRefusedForBudget > 0)
    {
        // After the first refusal, later files are only counted and never decoded.
        ++target.filesRefusedForBudget;
        return false;
    }

    auto result = target.decoder.decode (file, decodedBudget);
    auto& decoded = result.decoded;
    if (result.overBudget)
    {
        ++target.filesRefusedForBudget;
        juce::Logger::writeToLog ("DRISK sample library: " + file.getFullPathName()
                                  + " was not loaded: its decoded audio would "
                                    "take the library past its bound of "
                                  + juce::String (decodedBudget.getLimit() / (1024 * 1024)) + " MB of decoded audio ("
                                  + juce::String (decodedBudget.getUsed() / (1024 * 1024))
                                  + " MB held). The rest of this load is not loaded; what it loaded stays.");
        return false;
    }
    // A failed decode under the bound returns false without counting as a refusal.
    if (! decoded.has_value())
        return false;

    auto entry = std::make_unique<SampleEntry>();
    entry->budgetShare = std::move (decoded->budgetShare);
    entry->name = name;
    entry->folder = key;
    entry->generation = target.generation;
    // Explicit pitch classes win; otherwise those listed in samples_data.json beside the file, or
    // in the folder above, apply.
    entry->pitchClasses = pitchClasses.isEmpty() ? listedPitchClassesOf (file, target) : pitchClasses;
    entry->sourceRate = decoded->sampleRate;
    entry->numChannels = decoded->audio.getNumChannels();
    entry->audio = std::move (decoded->audio);
    computePeaks (*entry);

    target.namesByFolder[key].add (name);
    target.entriesByName.emplace (name, std::move (entry));
    return true;
}

//==============================================================================
SampleLibrary::StagedLoad::StagedLoad (SampleLibrary& libraryToUse)
    : library (libraryToUse),
      generation (libraryToUse.getGeneration())
{}

SampleLibrary::StagedLoad::~StagedLoad()
{
    // Logs this staged load's own refusal count, which the library's batch never sees.
    library.logRefusedFiles (filesRefusedForBudget);
}

bool SampleLibrary::StagedLoad::addFolder (const juce::File& folder, const juce::String& key)
{
    const auto listed = SampleFolderFormat::filesForFolderLoad (folder);
    // An unreadable samples_data.json leaves the stage untouched.
    if (! listed.has_value())
        return false;
    const auto& files = *listed;

    {
        // One short hold for the whole folder: names the library has are not decoded again.
        DRISK_NON_AUDIO_SCOPE (library.nonAudioLock);
        for (const auto& file : files)
        {
            // Names the library gains after this brief hold may still be decoded here; the merge
            // keeps whichever entry arrived first.
            const auto name = file.file.getFileNameWithoutExtension();
            if (library.entriesByName.find (name) != library.entriesByName.end())
                knownToLibrary.insert (name);
        }
    }

    // Uses the stage's own maps, metadata cache, decoder and refusal count, so decoding needs no
    // lock.
    LoadTarget target { entriesByName, namesByFolder, metadata,       filesRefusedForBudget,
                        decoder,       generation,    &knownToLibrary };
    int successes = 0;
    for (const auto& file : files)
        if (library.loadSampleUnpublished (file.file, file.pitchClasses, key, target))
            ++successes;

    // Sorted here, without the lock: the merge then finds a folder new to the library in order.
    if (auto names = namesByFolder.find (key); names != namesByFolder.end())
    {
        std::vector<juce::String> sorted (names->second.begin(), names->second.end());
        std::stable_sort (sorted.begin(), sorted.end(), naturalLess);
        names->second = juce::StringArray (sorted.data(), (int) sorted.size());
    }
    foldersToSort.addIfNotAlreadyThere (key);
    // True when at least one file loaded or was already present.
    return successes > 0;
}

void SampleLibrary::StagedLoad::merge()
{
    DRISK_NON_AUDIO_SCOPE (library.nonAudioLock);
    // The batch makes finishLoad below only record the change; the publish happens when the batch
    // ends, still under the lock.
    LoadBatch batch (library);

    // Loaded under a root that a clear has since replaced: none of it belongs to the library now.
    if (generation != library.generation)
        return;

    // In name order, each placed beside the one before: a restore's thousands of entries go in
    // without a search each, while other threads wait for the lock.
    std::set<juce::String> knownMeanwhile;
    auto& target = library.entriesByName;
    auto hint = target.end();
    for (auto it = entriesByName.begin(); it != entriesByName.end();)
    {
        auto node = entriesByName.extract (it++);
        // Because the staged keys come in ascending order, next(placed) is the right hint for the
        // following key. When the name already exists, insert leaves the node untouched, and the
        // staged entry is discarded when the node goes out of scope.
        auto placed = target.insert (hint, std::move (node));
        // The first load of a name keeps it: one that another thread merged meanwhile stays.
        if (! node.empty())
            knownMeanwhile.insert (placed->first);
        hint = std::next (placed);
    }
    entriesByName.clear();

    bool changed = false;
    for (auto& [key, names] : namesByFolder)
    {
        if (! knownMeanwhile.empty())
            for (int i = names.size(); --i >= 0;)
                if (knownMeanwhile.count (names[i]) > 0)
                    names.remove (i);
        if (names.isEmpty())
            continue;

        changed = true;
        auto& existing = library.namesByFolder[key];
        // A folder new to the library takes the staged list as it is, already sorted in addFolder;
        // an existing folder is appended to and re-sorted below.
        if (existing.isEmpty())
            existing = std::move (names);
        else
            existing.addArray (names);
    }
    namesByFolder.clear();

    for (const auto& key : foldersToSort)
    {
        auto names = library.namesByFolder.find (key);
        // A list that is already sorted is left alone and does not count as a change.
        if (names == library.namesByFolder.end()
            || std::is_sorted (names->second.begin(), names->second.end(), naturalLess))
            continue;

        std::vector<juce::String> sorted (names->second.begin(), names->second.end());
        // Stable, so that names natural order counts as equal (Kick and kick) keep the order
        // in which they were loaded.
        std::stable_sort (sorted.begin(), sorted.end(), naturalLess);
        names->second = juce::StringArray (sorted.data(), (int) sorted.size());
        changed = true;
    }
    foldersToSort.clear();

    library.finishLoad (changed);
}

PitchClassList SampleLibrary::listedPitchClassesOf (const juce::File& audioFile, LoadTarget& target)
{
    // Every file of a folder that one load (or batch) decodes finds the file parsed once.
    const auto folder = audioFile.getParentDirectory();
    // try_emplace caches even a null result, so a missing or unreadable file is read only once per
    // folder per load or batch.
    auto [cached, isNew] = target.metadata.try_emplace (folder.getFullPathName());
    if (isNew)
        cached->second = SampleFolderFormat::ListedPitchClasses::readFor (folder);
    return cached->second != nullptr ? cached->second->of (audioFile) : PitchClassList();
}

juce::StringArray SampleLibrary::listSampleFolders (const juce::File& root)
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    if (! root.isDirectory())
        return {};

    // std::filesystem takes each entry's type from the directory listing where the file system
    // gives it there, where JUCE's iterator makes two system calls per entry: a library may
    // hold thousands of folders, and the popups list them at every opening.
    std::vector<juce::String> names;
    std::error_code error;
    // Iteration stops at the first listing error. Entries whose type cannot be read count as
    // non-directories and are skipped.
    for (std::filesystem::directory_iterator entry (pathOf (root), error), end; ! error && entry != end;
         entry.increment (error))
    {
        std::error_code typeError;
        // directory_entry::is_directory follows links, so a link to a folder is listed.
        if (! entry->is_directory (typeError))
            continue;

        const auto folderName = juce::String::fromUTF8 (entry->path().filename().u8string().c_str());
        // Dot-folders are never listed.
        if (! folderName.startsWithChar ('.') && SampleFolderFormat::isSampleFolder (root.getChildFile (folderName)))
            names.push_back (folderName);
    }

    std::stable_sort (names.begin(), names.end(), naturalLess);
    return juce::StringArray (names.data(), (int) names.size());
}

void SampleLibrary::clear()
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    // Bumped first, so a StagedLoad that began before this clear finds a different generation and
    // discards its merge.
    ++generation;

    RetiredEntries batch;
    batch.generation = generation;
    // Entries are moved into the retired batch, not freed, because published snapshots and audio
    // readers may still point at them.
    for (auto& [name, entry] : entriesByName)
        batch.entries.push_back (std::move (entry));
    entriesByName.clear();
    namesByFolder.clear();

    // The empty snapshot is published before the epoch mark, so readers that begin after the mark
    // can no longer reach the retired entries.
    publishSnapshot();

    batch.epochMark = readEpoch.markRetired();
    if (! batch.entries.empty())
        retired.push_back (std::move (batch));

    collectGarbage();
}

//==============================================================================
const SampleEntry* SampleLibrary::findSample (const juce::String& name) const
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    auto it = entriesByName.find (name);
    return it != entriesByName.end() ? it->second.get() : nullptr;
}

juce::StringArray SampleLibrary::getFolderSamples (const juce::String& key) const
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    auto it = namesByFolder.find (key);
    return it != namesByFolder.end() ? it->second : juce::StringArray();
}

int SampleLibrary::getFolderSize (const juce::String& key) const
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    auto it = namesByFolder.find (key);
    return it != namesByFolder.end() ? it->second.size() : 0;
}

SampleLibrary::FolderSummary SampleLibrary::getFolderSummary (const juce::String& key) const
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    FolderSummary summary;
    auto it = namesByFolder.find (key);
    if (it == namesByFolder.end())
        return summary;

    // Counts every listed name. hasUnpitchedSample turns true at the first entry with no pitch
    // classes.
    summary.numSamples = it->second.size();
    for (const auto& name : it->second)
    {
        auto entry = entriesByName.find (name);
        if (entry != entriesByName.end() && entry->second->pitchClasses.isEmpty())
        {
            summary.hasUnpitchedSample = true;
            break;
        }
    }
    return summary;
}

juce::StringArray SampleLibrary::getFolderKeys() const
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    juce::StringArray keys;
    for (auto& [key, names] : namesByFolder)
        keys.add (key);
    return keys;
}

juce::String SampleLibrary::randomSample (const juce::String& key)
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    auto it = namesByFolder.find (key);
    if (it == namesByFolder.end() || it->second.isEmpty())
        return {};
    // Uses messageRandom, not the audioRandom that AudioReader draws from.
    return it->second[messageRandom.nextInt (it->second.size())];
}

FittingSampleName SampleLibrary::nextFittingSample (const juce::String& key, int start,
                                                    const PitchClassList& notes) const
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    // Searches the published snapshot, not the live maps, so it picks what an audio reader would
    // pick, and reads the name while the lock is still held.
    auto pick = findNextFitting (published.read().findFolder (key), start, notes);
    return { pick.entry != nullptr ? pick.entry->name : juce::String(), pick.shift, pick.nextStart };
}

//==============================================================================
void SampleLibrary::publishSnapshot()
{
    DRISK_ASSERT_NON_AUDIO_LOCK_HELD (nonAudioLock);
    // The snapshot stores raw pointers into entries that entriesByName or the retired batches own.
    auto snapshot = std::make_unique<LibrarySnapshot>();
    snapshot->generation = generation;

    snapshot->entriesByNameHash.reserve (entriesByName.size());
    for (auto& [name, entry] : entriesByName)
        snapshot->entriesByNameHash.push_back ({ name.hashCode64(), entry.get() });
    // Sorted by hash, which is the order findSample's lower_bound needs.
    std::sort (snapshot->entriesByNameHash.begin(), snapshot->entriesByNameHash.end(),
               [] (const auto& a, const auto& b) { return a.nameHash < b.nameHash; });

    // namesByFolder is ordered by juce::String's operator<, the order findFolder searches in.
    snapshot->folders.reserve (namesByFolder.size());
    for (auto& [key, names] : namesByFolder)
    {
        LibraryFolder folder;
        folder.key = key;
        folder.entries.reserve ((size_t) names.size());
        for (auto& name : names)
            if (auto* entry = snapshot->findSample (name))
                folder.entries.push_back (entry);
        snapshot->folders.push_back (std::move (folder));
    }

    published.publish (std::move (snapshot));
}

void SampleLibrary::collectGarbage()
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    published.collectGarbage();

    for (auto it = retired.begin(); it != retired.end();)
    {
        bool released = readEpoch.isReleased (it->epochMark);
        // A batch waits while any in-use consumer's acknowledged generation is below its own. For
        // example, a batch of generation 5 stays while a consumer has acknowledged only 4. Unused
        // slots are ignored.
        for (int slot = 0; released && slot < maxConsumers; ++slot)
            if (consumerInUse[(size_t) slot]
                && acknowledgedGenerations[(size_t) slot].load (std::memory_order_acquire) < it->generation)
                released = false;

        if (released)
            it = retired.erase (it);
        else
            ++it;
    }
}

size_t SampleLibrary::getNumRetiredEntries() const
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    size_t total = 0;
    for (auto& batch : retired)
        total += batch.entries.size();
    return total;
}

//==============================================================================
SampleLibrary::AudioReader::AudioReader (SampleLibrary& library) noexcept
    : scope (library.readEpoch),
      owner (library),
      snap (library.published.read())
{}

int SampleLibrary::AudioReader::getFolderSize (const juce::String& key) const noexcept
{
    // Reads the pinned snapshot only, with no lock.
    auto* folder = snap.findFolder (key);
    return folder != nullptr ? (int) folder->entries.size() : 0;
}

const SampleEntry* SampleLibrary::AudioReader::randomSample (const juce::String& key) noexcept
{
    auto* folder = snap.findFolder (key);
    if (folder == nullptr || folder->entries.empty())
        return nullptr;
    // nextInt(n) gives 0..n-1, and the empty case has already returned.
    return folder->entries[(size_t) owner.audioRandom.nextInt ((int) folder->entries.size())];
}

FittingSample SampleLibrary::AudioReader::nextFittingSample (const juce::String& key, int start,
                                                             const PitchClassList& notes) const noexcept
{
    return findNextFitting (snap.findFolder (key), start, notes);
}

uint32_t SampleLibrary::getGeneration() const
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    return generation;
}

void SampleLibrary::acknowledgeGeneration (int consumerSlot, uint32_t acknowledged) noexcept
{
    // A slot of -1, from a failed registration, is ignored. The release store pairs with
    // collectGarbage's acquire load.
    if (juce::isPositiveAndBelow (consumerSlot, maxConsumers))
        acknowledgedGenerations[(size_t) consumerSlot].store (acknowledged, std::memory_order_release);
}

int SampleLibrary::registerConsumer()
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    for (int slot = 0; slot < maxConsumers; ++slot)
    {
        if (! consumerInUse[(size_t) slot])
        {
            consumerInUse[(size_t) slot] = true;
            // Starts at the current generation, so a new consumer holds back no batch already
            // retired.
            acknowledgedGenerations[(size_t) slot].store (generation, std::memory_order_release);
            return slot;
        }
    }
    jassertfalse; // more engines than slots
    // Callers that pass -1 on to acknowledgeGeneration or unregisterConsumer are ignored there.
    return -1;
}

void SampleLibrary::unregisterConsumer (int consumerSlot)
{
    DRISK_NON_AUDIO_SCOPE (nonAudioLock);
    if (juce::isPositiveAndBelow (consumerSlot, maxConsumers))
        consumerInUse[(size_t) consumerSlot] = false;
}

//==============================================================================
bool SampleLibrary::naturalLess (const juce::String& a, const juce::String& b)
{
    // Digit runs compare by value and all other characters compare case-insensitively. For
    // example, kick2 comes before kick10 because the runs "2" and "10" have lengths 1 and 2.
    auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };
    auto pa = a.getCharPointer(), pb = b.getCharPointer();

    while (! pa.isEmpty() && ! pb.isEmpty())
    {
        if (isDigit (*pa) && isDigit (*pb))
        {
            // Compare the digit runs as numbers of any length: skip leading zeros, then the
            // longer run is larger, else the first differing digit decides.
            while (*pa == '0')
                ++pa;
            while (*pb == '0')
                ++pb;
            auto startA = pa, startB = pb;
            int lengthA = 0, lengthB = 0;
            while (isDigit (*pa))
                ++pa, ++lengthA;
            while (isDigit (*pb))
                ++pb, ++lengthB;
            if (lengthA != lengthB)
                return lengthA < lengthB;
            for (int i = 0; i < lengthA; ++i)
            {
                auto da = startA.getAndAdvance(), db = startB.getAndAdvance();
                if (da != db)
                    return da < db;
            }
            // Both runs are consumed and equal in value, as with "01" and "1", so comparison
            // resumes after them.
            continue;
        }

        auto ca = juce::CharacterFunctions::toLowerCase (*pa);
        auto cb = juce::CharacterFunctions::toLowerCase (*pb);
        if (ca != cb)
            return ca < cb;
        ++pa;
        ++pb;
    }

    // A name whose pieces run out first comes first, and only names of the same pieces go by
    // their length (a1 before a01). Going by length whenever either runs out would not be a
    // strict weak order: "a01" would tie with "a1a" and "a1b", which differ, and sorting
    // with such a relation is undefined.
    if (pa.isEmpty() != pb.isEmpty())
        return pa.isEmpty();
    // Reached only when the names match piece for piece, so the shorter one (fewer leading zeros)
    // comes first. Names that differ only in case have equal lengths and tie.
    return a.length() < b.length();
}
