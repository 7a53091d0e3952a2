#pragma once

#include "engine/emitter/EmitterEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <mutex>

class ParameterDispatch;
class NonAudioLock;
class SampleLibrary;

/** The processor's saved state: every parameter value, each emitter's sample folder and the
    expanded emitter row, in the framework's binary XML wrapper. Loading restores what it can,
    moves the legacy single-emitter parameters into emitter 0's and reloads the saved folders
    under the current library root (a folder not there stays the emitter's folder by name).

    Both operations run on whichever thread the host saves and loads on (the message thread or
    one of the host's own) while the audio thread may render (docs/threading.md):

    - A load decodes every folder it names before it changes anything, without the non-audio
      lock; then it merges them into the library (one publish), replaces the parameters (no lock
      of ours held) and sets all eight folders in one step. It returns with every folder loaded.
      A state sets exactly its own folders: an emitter its "EmitterFolders" does not name has
      none afterwards. A state without that element (not written by a save of this program:
      every save writes it) says nothing about folders, and the emitters keep theirs, as
      parameters it does not mention keep their values and a missing "UIState" keeps the row.
    - A save never waits for a load: outside a load's short change of state it writes the live
      state (the parameters from their values, which need no lock, the folders under the
      non-audio lock for a moment); during that change it writes the state being restored,
      built before the change began. So a save returns a whole state, never part of two. It
      takes none of JUCE's parameter locks, so a save from inside a parameter callback cannot
      wait for a load that waits for that callback's lock.
    - Loads that overlap are told apart by the order in which the parameter tree takes their
      trees; only the load whose tree is in place sets its folders. */
class PluginState : private juce::ValueTree::Listener
{
public:
    /** On the thread that builds the processor, before any other thread uses it. Everything
        must outlive the state; `nonAudioLock` is the
        one the library was built with. */
    PluginState (juce::AudioProcessorValueTreeState& parameters, ParameterDispatch& dispatch,
                 SampleLibrary& sampleLibrary, NonAudioLock& nonAudioLock, EmitterEngine& emitterEngine,
                 std::atomic<int>& expandedEmitterIndex);
    ~PluginState() override;

    /** Replaces `destData` with the current state. */
    void save (juce::MemoryBlock& destData) const;

    /** Restores a block that `save` wrote; a block the reader refuses, or one whose root is not
        the parameter tree's type, changes nothing. */
    void load (const void* data, int sizeInBytes);

private:
    /** One whole state, as a save writes it. */
    struct WholeState
    {
        juce::ValueTree parameters; // shared with nothing, never changed once published
        EmitterEngine::FolderNames folders;
        int expandedEmitter = -1;
    };

    /** The parameter tree a load replaces the parameters' with: only the parameters, the
        missing ones at their current values, the legacy ones moved, every value as the
        parameter will hold it. */
    juce::ValueTree parametersToRestore (const juce::XmlElement& xml) const;
    void migrateLegacyParameters (juce::ValueTree& tree) const;

    /** The folder each emitter gets from an "EmitterFolders" element (empty for none). */
    static EmitterEngine::FolderNames foldersNamedBy (const juce::XmlElement& emitterFolders);

    /** The live parameters: the tree last restored, with each parameter's current value. */
    juce::ValueTree currentParameters (const juce::ValueTree& restored) const;

    static void write (const WholeState& state, juce::MemoryBlock& destData);

    /** Inside the parameter tree's replaceState, under its own lock: notes whose tree is in place. */
    void valueTreeRedirected (juce::ValueTree& tree) override;

    std::shared_ptr<const WholeState> readPublished (const std::shared_ptr<const WholeState>& which) const;
    void publish (std::shared_ptr<const WholeState>& which, std::shared_ptr<const WholeState> state);

    juce::AudioProcessorValueTreeState& parameters;
    ParameterDispatch& dispatch;
    SampleLibrary& sampleLibrary;
    NonAudioLock& nonAudioLock; // the library's
    EmitterEngine& emitterEngine;
    std::atomic<int>& expandedEmitterIndex;

    /** The parameter tree's type, read once: the tree itself is swapped by loads on any thread. */
    const juce::String stateType;

    /** Numbers each load; the tree a load hands over carries its number. */
    std::atomic<juce::int64> loadSerial { 0 };
    /** The number of the load whose tree the parameters hold (0: none since construction). */
    std::atomic<juce::int64> treeInPlace { 0 };

    /** Low 32 bits: moves at every start and end of a load's change of state. High 32 bits:
        how many such changes are under way. A save that sees it unmoved across its reads has
        read one whole state. */
    std::atomic<uint64_t> changes { 0 };
    static constexpr uint64_t oneChangeUnderWay = uint64_t (1) << 32;

    /** Guards the two pointers below, held only to copy or swap one: never while anything
        else happens. */
    mutable std::mutex publishedLock;
    /** The tree in place when no load changes the state (its values are not read). */
    std::shared_ptr<const WholeState> lastRestored;
    /** The state the latest load to start changing the state restores. */
    std::shared_ptr<const WholeState> beingRestored;

    JUCE_DECLARE_NON_COPYABLE (PluginState)
};
