#pragma once

#include "ui/library/LibraryFolderInfo.h"

#include <unordered_map>

/** The folder figures of both folder popups, kept between openings so that an opening reads
    only what changed. A folder's record is read again when its samples_data.json changed size
    or modification time or, for a folder without one, when the folder or its "samples"
    sub-folder changed modification time (files added, removed or renamed).

    Modification times may be kept to the second only (or coarser), so a record read within two
    seconds of its file's last change is not trusted and is read again at the next opening: a
    change in the same second with the same size is not missed.

    Message thread only.
*/
class LibraryFolderInfoCache
{
public:
    /** The cache every popup of every editor uses: they read the same files. */
    static LibraryFolderInfoCache& getShared();

    /** The folder's record, read from its files only when they changed since the last read. */
    LibraryFolderInfo get (const juce::File& folder);

    /** `get` for every folder name below the root. */
    LibraryFolderInfo::Map scan (const juce::File& root, const juce::StringArray& folderNames);

    /** How many records were read from the files so far. */
    int getNumReads() const noexcept { return numReads; }

private:
    struct Stamp
    {
        bool hasMetadata = false;
        juce::int64 metadataSize = 0;
        juce::int64 modified = 0;        ///< ns; of the metadata, or of the folder without one
        juce::int64 samplesModified = 0; ///< ns; of the "samples" sub-folder, without metadata

        bool operator== (const Stamp& other) const noexcept;
        juce::int64 newest() const noexcept { return juce::jmax (modified, samplesModified); }
    };

    struct Record
    {
        Stamp stamp;
        bool trusted = false;
        LibraryFolderInfo info;
    };

    static Stamp stampOf (const juce::File& folder);

    std::unordered_map<juce::String, Record> records;
    int numReads = 0;
};
