#pragma once

#include "engine/realtime/NonAudioLock.h"
#include "engine/realtime/RealtimeSnapshot.h"
#include "engine/library/DecodedAudioBudget.h"
#include "engine/library/SampleEntry.h"
#include "engine/library/SampleFileDecoder.h"
#include "engine/library/SampleFolderFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

/** The samples of one folder key, in natural order. Part of an immutable library snapshot. */
struct LibraryFolder
{
    juce::String key;
    std::vector<const SampleEntry*> entries;
};

/** What the audio thread sees of the library: immutable, published under the non-audio lock. */
struct LibrarySnapshot
{
    struct NamedEntry
    {
        juce::int64 nameHash; ///< the name's hashCode64()
        const SampleEntry* entry;
    };

    uint32_t generation = 0;
    std::vector<NamedEntry> entriesByNameHash; ///< sorted by nameHash
    std::vector<LibraryFolder> folders;        ///< sorted by key (juce::String order)

    /** Exact, case-sensitive lookup; no allocation. */
    const SampleEntry* findSample (const juce::String& name) const noexcept;
    const LibraryFolder* findFolder (const juce::String& key) const noexcept;
};

/** A round-robin pick: the fitting entry (null when none fits), its shift and the next start. */
struct FittingSample
{
    const SampleEntry* entry = nullptr;
    int shift = 0;
    int nextStart = 0;
};

/** The same pick by name, for callers off the audio thread (empty name when none fits). */
struct FittingSampleName
{
    juce::String name;
    int shift = 0;
    int nextStart = 0;
};

/** Every sample the program can play, decoded whole into memory, filed under folder keys.

    Loading, listing and clearing run on any thread but the audio thread, under the non-audio
    lock the library is built with, which every such operation takes for itself (the message
    thread, a host's thread restoring a project); a folder load decodes without it and holds it only to merge
    (StagedLoad); the engines read the library on the audio thread through an
    `AudioReader`, which sees an immutable snapshot and never locks or allocates. See
    docs/threading.md.

    The decoded audio it holds stays within a DecodedAudioBudget (by default the one every
    library of the process shares): a load that would pass it keeps what it has loaded, logs why
    and refuses the rest of its files.
*/
class SampleLibrary
{
    /** The samples_data.json that each audio folder's files read, by folder path (null when
        there is none), read once per load. */
    using ListedPitchClassesByFolder = std::map<juce::String, std::unique_ptr<SampleFolderFormat::ListedPitchClasses>>;

    /** Where a load puts what it decodes: the library's own maps (under the lock) or a staged
        load's. */
    struct LoadTarget
    {
        std::map<juce::String, std::unique_ptr<SampleEntry>>& entriesByName;
        std::map<juce::String, juce::StringArray>& namesByFolder;
        ListedPitchClassesByFolder& metadata;
        int& filesRefusedForBudget;
        const SampleFileDecoder& decoder; // one decode at a time each
        uint32_t generation;
        /** Names held elsewhere (the library, for a staged load); null when `entriesByName` is the library's. */
        const std::set<juce::String>* alsoKnown;

        bool knows (const juce::String& name) const;
    };

public:
    /** `nonAudioLock` guards the library; its owner (the processor) hands the same one to
        everything else the non-audio side keeps, and it must outlive the library. */
    explicit SampleLibrary (NonAudioLock& nonAudioLock, DecodedAudioBudget& budget = DecodedAudioBudget::processWide());
    ~SampleLibrary();

    //==============================================================================
    // Any thread but the audio thread: each takes the non-audio lock for its call.

    /** Whether `lock` is the one the library was built with (hold it across several calls
        whose results must agree with each other). */
    bool isGuardedBy (const NonAudioLock& lock) const noexcept { return &lock == &nonAudioLock; }

    /** Loads every sample that the folder's samples_data.json lists; true when at least one
        listed sample is now loaded or was already known. A folder without that file loads its
        audio files as `loadSample` does without pitch classes
        (SampleFolderFormat::filesForFolderLoad says which files). Decodes
        without the lock (a StagedLoad) unless the caller holds it (an open batch). */
    bool loadFolder (const juce::File& folder, const juce::String& key);

    /** Loads one audio file; true when a sample of its name is now in the library. Without
        pitch classes it takes those its folder's samples_data.json lists for it
        (SampleFolderFormat::ListedPitchClasses). */
    bool loadSample (const juce::File& file, const PitchClassList& pitchClasses, const juce::String& key);

    /** Samples decoded without the non-audio lock, for one merge into the library: a folder
        load decodes here while other threads use the library, and only the merge (a few map
        moves and one publish) holds the lock. Not the audio thread; one thread at a time. */
    class StagedLoad
    {
    public:
        explicit StagedLoad (SampleLibrary& library);
        /** Frees whatever was not merged. */
        ~StagedLoad();

        /** Decodes what `loadFolder` would load; takes the lock once, only to learn which names
            the library holds already (those are not decoded again). True when at least one
            sample of the folder is decoded here or known. */
        bool addFolder (const juce::File& folder, const juce::String& key);

        /** Under the lock (taken here, or held by the caller): moves every decoded entry whose
            name the library does not hold yet into it, sorts the added folders' lists and
            publishes the library once (at the batch's close inside a batch). After a `clear`
            (a new library root) nothing decoded before it is merged. */
        void merge();

    private:
        friend class SampleLibrary;

        SampleLibrary& library;
        uint32_t generation;
        std::map<juce::String, std::unique_ptr<SampleEntry>> entriesByName;
        std::map<juce::String, juce::StringArray> namesByFolder;
        ListedPitchClassesByFolder metadata;
        juce::StringArray foldersToSort;
        std::set<juce::String> knownToLibrary;
        int filesRefusedForBudget = 0;
        SampleFileDecoder decoder;

        JUCE_DECLARE_NON_COPYABLE (StagedLoad)
    };

    /** Groups loads of many files: while one is open, the library is published once, when the
        last batch closes, and each folder's samples_data.json is read once for every file that
        takes its pitch classes from it. The batch holds the non-audio lock for its life, so
        lookups on its thread see each load at once, no other thread sees part of it, and the
        audio thread sees the whole batch at its close. */
    class LoadBatch
    {
    public:
        explicit LoadBatch (SampleLibrary& library);
        ~LoadBatch();

    private:
        SampleLibrary& library;
        const NonAudioLock::Scope nonAudio;
        JUCE_DECLARE_NON_COPYABLE (LoadBatch)
    };

    /** The sample folders below a root, in natural order. Listed afresh at every call, so that
        folders added or removed while the program runs show as they are. */
    juce::StringArray listSampleFolders (const juce::File& root);

    /** Empties the library (every entry and folder list). Sounding voices let go of the old
        entries before they are freed (generations). */
    void clear();

    /** Exact, case-sensitive lookup; null when absent. */
    const SampleEntry* findSample (const juce::String& name) const;
    /** The names filed under the key (empty when absent). */
    juce::StringArray getFolderSamples (const juce::String& key) const;
    int getFolderSize (const juce::String& key) const;

    /** How many samples are filed under the key and whether any has no pitch classes, read in
        one hold of the lock (a view shows both on its timer). */
    struct FolderSummary
    {
        int numSamples = 0;
        bool hasUnpitchedSample = false;
    };
    FolderSummary getFolderSummary (const juce::String& key) const;

    /** Every folder key present, in juce::String order. */
    juce::StringArray getFolderKeys() const;

    /** A uniformly random name of the folder; empty when the folder is absent or empty.
        Uses its own random generator, not the audio thread's. */
    juce::String randomSample (const juce::String& key);

    /** The first name from `start` on (wrapping) whose sample fits the notes. */
    FittingSampleName nextFittingSample (const juce::String& key, int start, const PitchClassList& notes) const;

    /** Frees replaced snapshots and cleared entries that nothing on the audio thread can still use. */
    void collectGarbage();

    /** Number of cleared entries still waiting for the audio thread to let go of them. */
    size_t getNumRetiredEntries() const;

    /** The generation of the published library; moves on with every clear. */
    uint32_t getGeneration() const;

    //==============================================================================
    // Audio thread

    /** Read access for one block: holds the current snapshot until it goes out of scope. */
    class AudioReader
    {
    public:
        explicit AudioReader (SampleLibrary& library) noexcept;

        const LibrarySnapshot& snapshot() const noexcept { return snap; }
        uint32_t generation() const noexcept { return snap.generation; }

        const SampleEntry* findSample (const juce::String& name) const noexcept { return snap.findSample (name); }
        const LibraryFolder* findFolder (const juce::String& key) const noexcept { return snap.findFolder (key); }
        int getFolderSize (const juce::String& key) const noexcept;

        /** A uniformly random entry of the folder; null when the folder is absent or empty. */
        const SampleEntry* randomSample (const juce::String& key) noexcept;

        /** The first entry from `start` on (wrapping) that fits the notes. */
        FittingSample nextFittingSample (const juce::String& key, int start,
                                         const PitchClassList& notes) const noexcept;

    private:
        RealtimeReadEpoch::ReadScope scope;
        SampleLibrary& owner;
        const LibrarySnapshot& snap;
    };

    /** Audio thread: the library generation an engine has let go of everything older than.
        Pass the generation of an AudioReader's snapshot, after resetting every voice whose entry
        is older: entries cleared before that generation may then be freed. */
    void acknowledgeGeneration (int consumerSlot, uint32_t generation) noexcept;

    /** Before audio runs, not on the audio thread: a slot for an engine that holds entries
        across blocks; -1 when all slots are taken. The slot starts acknowledged at the current
        generation. */
    int registerConsumer();
    /** While no block runs for that consumer, not on the audio thread. */
    void unregisterConsumer (int consumerSlot);

    static constexpr int maxConsumers = 8;

    //==============================================================================
    /** Natural order, a strict weak order: digit runs compare as numbers, other characters
        without case; a name whose pieces are the beginning of the other's comes first, and of
        names with the same pieces the shorter (a1 before a01). Kick and kick are equivalent. */
    static bool naturalLess (const juce::String& a, const juce::String& b);

    /** The longest and the widest file that loads (see SampleFileDecoder). */
    static constexpr juce::int64 maxLengthInSamples = SampleFileDecoder::maxLengthInSamples;
    static constexpr int maxChannels = SampleFileDecoder::maxChannels;

private:
    struct RetiredEntries
    {
        uint32_t generation; // freed once every consumer has acknowledged this one
        uint64_t epochMark;  // and no read scope can still see the snapshot that held them
        std::vector<std::unique_ptr<SampleEntry>> entries;
    };

    LoadTarget ownTarget();
    bool loadSampleUnpublished (const juce::File& file, const PitchClassList& pitchClasses, const juce::String& key,
                                LoadTarget& target);
    PitchClassList listedPitchClassesOf (const juce::File& audioFile, LoadTarget& target);
    void logRefusedFiles (int refused);

    /** Publishes the maps after a load that changed them, unless a batch is open (it then
        publishes at its close). */
    void finishLoad (bool changed);
    void publishSnapshot();

    std::map<juce::String, std::unique_ptr<SampleEntry>> entriesByName;
    std::map<juce::String, juce::StringArray> namesByFolder;
    SampleFileDecoder decoder;
    DecodedAudioBudget& decodedBudget;
    juce::Random messageRandom;

    int openBatches = 0;
    bool batchChanged = false;
    /** While a batch is open: how many of its files were refused for the decoded-audio bound;
        from the first such file on, the batch's further files are refused too. */
    int filesRefusedForBudget = 0;
    /** While a batch is open: the metadata an audio folder's files read, by folder path (null
        when there is none). */
    ListedPitchClassesByFolder batchMetadata;

    uint32_t generation = 0;
    std::vector<RetiredEntries> retired;
    std::array<bool, maxConsumers> consumerInUse {};
    std::array<std::atomic<uint32_t>, maxConsumers> acknowledgedGenerations {};

    NonAudioLock& nonAudioLock;
    RealtimeReadEpoch readEpoch;
    RealtimeSnapshot<LibrarySnapshot> published { readEpoch };
    juce::Random audioRandom; // advanced on the audio thread only

    JUCE_DECLARE_NON_COPYABLE (SampleLibrary)
};
