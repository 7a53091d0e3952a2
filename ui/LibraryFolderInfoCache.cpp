/*
 * Caches each library folder's LibraryFolderInfo by full path, and reads a folder again only when
 * its stamp of metadata size and modification times has changed or the cached record is not
 * trusted.
 */
#include "ui/LibraryFolderInfoCache.h"

#include "engine/library/SampleLibrary.h"

namespace
{
/** Modification times of coarse file systems go in steps of up to two seconds. */
constexpr juce::int64 timeGranularityMs = 2000;
} // namespace

LibraryFolderInfoCache& LibraryFolderInfoCache::getShared()
{
    static LibraryFolderInfoCache cache;
    return cache;
}

bool LibraryFolderInfoCache::Stamp::operator== (const Stamp& other) const noexcept
{
    return hasMetadata == other.hasMetadata && metadataSize == other.metadataSize && modified == other.modified
        && samplesModified == other.samplesModified;
}

LibraryFolderInfoCache::Stamp LibraryFolderInfoCache::stampOf (const juce::File& folder)
{
    Stamp stamp;
    const auto metadata = folder.getChildFile (SampleLibrary::metadataFileName);
    stamp.hasMetadata = metadata.existsAsFile();

    if (stamp.hasMetadata)
    {
        stamp.metadataSize = metadata.getSize();
        stamp.modified = metadata.getLastModificationTime().toMilliseconds();
    }
    else
    {
        stamp.modified = folder.getLastModificationTime().toMilliseconds();
        stamp.samplesModified = folder.getChildFile ("samples").getLastModificationTime().toMilliseconds();
    }
    return stamp;
}

LibraryFolderInfo LibraryFolderInfoCache::get (const juce::File& folder)
{
    const auto stamp = stampOf (folder);
    // operator[] creates a default record the first time a path is seen.
    auto& record = records[folder.getFullPathName()];
    if (record.trusted && record.stamp == stamp)
        return record.info;

    const auto readTime = juce::Time::currentTimeMillis();
    record.info = LibraryFolderInfo::fromFolder (folder);
    record.stamp = stamp;
    // A record is trusted only when the stamp's newest time lies at least one granularity step
    // before the read; for example, newest 10000 ms read at 11000 ms gives 12000 > 11000, so the
    // next get reads the folder again even if the stamp is equal.
    record.trusted = stamp.newest() + timeGranularityMs <= readTime;
    ++numReads;
    return record.info;
}

LibraryFolderInfo::Map LibraryFolderInfoCache::scan (const juce::File& root, const juce::StringArray& folderNames)
{
    LibraryFolderInfo::Map map;
    for (auto& name : folderNames)
        map[name] = get (root.getChildFile (name));
    return map;
}
