#pragma once

#include "engine/emitter/EmitterEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class ParameterDispatch;
class SampleLibrary;

/** The processor's saved state: every parameter value, each emitter's sample folder and the
    expanded emitter row, in the framework's binary XML wrapper. Loading restores what it can,
    moves the legacy single-emitter parameters into emitter 0's and reloads the saved folders
    under the current library root (a folder not there stays the emitter's folder by name).

    Both operations run on whichever thread the host saves and loads on (normally the message
    thread) while the audio thread may render: they reach the engines only through the
    parameter listener and the engines' own hand-over (docs/threading.md). The saved folders
    are the exception: the library and the emitters' folders are written on the message thread
    only, so a load that arrives on another thread posts their restore there and returns
    without waiting for it. */
class PluginState
{
public:
    /** Everything must outlive the state. */
    PluginState (juce::AudioProcessorValueTreeState& parameters, ParameterDispatch& dispatch,
                 SampleLibrary& sampleLibrary, EmitterEngine& emitterEngine,
                 std::atomic<int>& expandedEmitterIndex);

    /** Message thread: a folder restore still posted there finds the state gone and does nothing. */
    ~PluginState();

    /** Replaces `destData` with the current state. */
    void save (juce::MemoryBlock& destData) const;

    /** Restores a block that `save` wrote; a block the reader refuses, or one whose root is not
        the parameter tree's type, changes nothing. */
    void load (const void* data, int sizeInBytes);

private:
    void migrateLegacyParameters();

    /** Restores the folders at once on the message thread, else posts their restore there. */
    void restoreEmitterFoldersOnMessageThread (const juce::XmlElement& emitterFolders);

    /** Message thread: reloads the saved emitter folders under the current library root. A
        folder that is not there keeps its name as the emitter's folder, so that nothing the
        project names is lost; an emitter already given a folder by a later load keeps it. */
    void restoreEmitterFolders (const juce::XmlElement& emitterFolders, uint64_t loadNumber);

    juce::AudioProcessorValueTreeState& parameters;
    ParameterDispatch& dispatch;
    SampleLibrary& sampleLibrary;
    EmitterEngine& emitterEngine;
    std::atomic<int>& expandedEmitterIndex;

    /** Numbers the loads in the order they began, so that a folder restore posted by an earlier
        load never overrides a later one. */
    std::atomic<uint64_t> loadsBegun { 0 };
    /** Message thread: the number of the load that last gave each emitter its folder. */
    std::array<uint64_t, EmitterEngine::numEmitters> folderLoadOfEmitter {};
    /** Message thread: cleared when the state goes, for the restores still posted. */
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (PluginState)
};
