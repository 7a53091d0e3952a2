#pragma once

#include "RealtimeSnapshot.h"
#include "SampleEntry.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <vector>

/** The samples of one folder key, in natural order. Part of an immutable library snapshot. */
struct LibraryFolder
{
    juce::String key;
    std::vector<const SampleEntry*> entries;
};

/** What the audio thread sees of the library: immutable, published by the message thread. */
struct LibrarySnapshot
{
    uint32_t generation = 0;
    std::vector<const SampleEntry*> entriesByName;   ///< sorted by name (juce::String order)
    std::vector<LibraryFolder> folders;              ///< sorted by key (juce::String order)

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

/** Every sample the program can play, decoded whole into memory, filed under folder keys.

    Loading, listing and clearing run on the message thread; the engines read the library on
    the audio thread through an `AudioReader`, which sees an immutable snapshot and never locks
    or allocates. See docs/threading.md.
*/
class SampleLibrary
{
public:
    SampleLibrary();
    ~SampleLibrary();

    //==============================================================================
    // Message thread

    /** Loads every sample that the folder's samples_data.json lists; true when at least one
        listed sample is now loaded or was already known. */
    bool loadFolder (const juce::File& folder, const juce::String& key);

    /** Loads one audio file; true when a sample of its name is now in the library. */
    bool loadSample (const juce::File& file, const PitchClassList& pitchClasses, const juce::String& key);

    /** The sample folders below a root, in natural order (cached per root, case-insensitively). */
    juce::StringArray listSampleFolders (const juce::File& root);

    /** Empties the library (every entry and folder list) and its folder-list cache. Sounding
        voices let go of the old entries before they are freed (generations). */
    void clear();

    const SampleEntry* findSample (const juce::String& name) const;
    juce::StringArray getFolderSamples (const juce::String& key) const;
    int getFolderSize (const juce::String& key) const;
    juce::StringArray getFolderKeys() const;

    /** Frees replaced snapshots and cleared entries that nothing on the audio thread can still use. */
    void collectGarbage();

    /** Number of cleared entries still waiting for the audio thread to let go of them. */
    size_t getNumRetiredEntries() const;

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
        FittingSample nextFittingSample (const juce::String& key, int start, const PitchClassList& notes) const noexcept;

    private:
        RealtimeReadEpoch::ReadScope scope;
        SampleLibrary& owner;
        const LibrarySnapshot& snap;
    };

    /** Audio thread: the library generation an engine has let go of everything older than. */
    void acknowledgeGeneration (int consumerSlot, uint32_t generation) noexcept;

    /** Message thread, before audio runs: a slot for an engine that holds entries across blocks. */
    int registerConsumer();
    void unregisterConsumer (int consumerSlot);

    //==============================================================================
    static int pitchClassFromNoteName (const juce::String& name);
    static bool naturalLess (const juce::String& a, const juce::String& b);

private:
    RealtimeReadEpoch readEpoch;
    RealtimeSnapshot<LibrarySnapshot> published { readEpoch };
    juce::Random audioRandom; // advanced on the audio thread only

    JUCE_DECLARE_NON_COPYABLE (SampleLibrary)
};
