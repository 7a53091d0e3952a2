#pragma once

#include "engine/emitter/EmitterEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <mutex>

class ParameterDispatch;
class SampleLibrary;

/** The processor's saved state: every parameter value, each emitter's sample folder and the
    expanded emitter row, in the framework's binary XML wrapper. Loading restores what it can,
    moves the legacy single-emitter parameters into emitter 0's and reloads the saved folders
    under the current library root (a folder not there stays the emitter's folder by name).

    Both operations run on whichever thread the host saves and loads on (the message thread or
    one of the host's own) while the audio thread may render, and both finish their work before
    they return: a load has loaded every folder it names, so a save or a render right after it
    finds them. The parameters go through the tree's own lock and the parameter listener; the
    folders and the expanded row are read and written under the library's non-audio lock,
    which is never held while the parameters change (their listeners hold JUCE's locks). A
    save and a load never overlap, so a save returns the state before or after a load, never
    part of each (docs/threading.md). */
class PluginState
{
public:
    /** Everything must outlive the state. */
    PluginState (juce::AudioProcessorValueTreeState& parameters, ParameterDispatch& dispatch,
                 SampleLibrary& sampleLibrary, EmitterEngine& emitterEngine,
                 std::atomic<int>& expandedEmitterIndex);

    /** Replaces `destData` with the current state. */
    void save (juce::MemoryBlock& destData) const;

    /** Restores a block that `save` wrote; a block the reader refuses, or one whose root is not
        the parameter tree's type, changes nothing. */
    void load (const void* data, int sizeInBytes);

private:
    void migrateLegacyParameters();

    /** Under the non-audio lock: reloads the saved emitter folders under the current library
        root. A folder that is not there keeps its name as the emitter's folder, so that nothing
        the project names is lost. */
    void restoreEmitterFolders (const juce::XmlElement& emitterFolders);

    juce::AudioProcessorValueTreeState& parameters;
    ParameterDispatch& dispatch;
    SampleLibrary& sampleLibrary;
    EmitterEngine& emitterEngine;
    std::atomic<int>& expandedEmitterIndex;

    /** Held for a whole save or load, and by nothing else, so that the two never overlap. */
    mutable std::mutex saveOrLoad;

    JUCE_DECLARE_NON_COPYABLE (PluginState)
};
