#include "ui/library/LibraryFolderInfoCache.h"

#include "engine/library/SampleFolderFormat.h"

#include <sys/stat.h>

namespace
{
/** Modification times of coarse file systems go in steps of up to two seconds. */
constexpr juce::int64 timeGranularityNs = 2'000'000'000;

/** What one stat call tells of a path: an opening checks thousands of folders, and JUCE's
    separate calls for existence, size and time would cost four system calls each. */
struct PathStatus
{
    bool exists = false;
    bool isDirectory = false;
    juce::int64 size = 0;
    juce::int64 modifiedNs = 0;
};

PathStatus statusOf (const juce::File& file)
{
    PathStatus status;
    struct stat info;
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return status;

    status.exists = true;
    status.isDirectory = S_ISDIR (info.st_mode);
    status.size = (juce::int64) info.st_size;
#if defined(__APPLE__)
    status.modifiedNs = (juce::int64) info.st_mtimespec.tv_sec * 1'000'000'000 + info.st_mtimespec.tv_nsec;
#else
    status.modifiedNs = (juce::int64) info.st_mtim.tv_sec * 1'000'000'000 + info.st_mtim.tv_nsec;
#endif
    return status;
}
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
    const auto metadata = statusOf (folder.getChildFile (SampleFolderFormat::metadataFileName));
    // Anything but a folder under that name stands for the metadata file, as for
    // File::existsAsFile; whether it can be read is the reader's business.
    stamp.hasMetadata = metadata.exists && ! metadata.isDirectory;

    if (stamp.hasMetadata)
    {
        stamp.metadataSize = metadata.size;
        stamp.modified = metadata.modifiedNs;
    }
    else
    {
        stamp.modified = statusOf (folder).modifiedNs;
        stamp.samplesModified = statusOf (folder.getChildFile (SampleFolderFormat::audioSubFolderName)).modifiedNs;
    }
    return stamp;
}

LibraryFolderInfo LibraryFolderInfoCache::get (const juce::File& folder)
{
    const auto stamp = stampOf (folder);
    auto& record = records[folder.getFullPathName()];
    if (record.trusted && record.stamp == stamp)
        return record.info;

    const auto readTimeNs = juce::Time::currentTimeMillis() * 1'000'000;
    record.info = LibraryFolderInfo::fromFolder (folder);
    record.stamp = stamp;
    record.trusted = stamp.newest() + timeGranularityNs <= readTimeNs;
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
