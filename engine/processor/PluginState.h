#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class EmitterEngine;
class ParameterDispatch;
class SampleLibrary;

/** The processor's saved state: every parameter value, each emitter's sample folder and the
    expanded emitter row, in the framework's binary XML wrapper. Loading restores what it can,
    moves the legacy single-emitter parameters into emitter 0's and reloads the saved folders
    under the current library root (a folder not there stays the emitter's folder by name).

    Both operations run on the message thread (or whichever thread the host saves and loads
    on) while the audio thread may render: they reach the engines only through the parameter
    listener and the engines' own hand-over (docs/threading.md). */
class PluginState
{
public:
    /** Everything must outlive the state. */
    PluginState (juce::AudioProcessorValueTreeState& parameters, ParameterDispatch& dispatch,
                 SampleLibrary& sampleLibrary, EmitterEngine& emitterEngine,
                 std::atomic<int>& expandedEmitterIndex) noexcept;

    /** Replaces `destData` with the current state. */
    void save (juce::MemoryBlock& destData) const;

    /** Restores a block that `save` wrote; a block the reader refuses, or one whose root is not
        the parameter tree's type, changes nothing. */
    void load (const void* data, int sizeInBytes);

private:
    void migrateLegacyParameters();

    /** Reloads the saved emitter folders under the current library root. A folder that is not
        there keeps its name as the emitter's folder, so that nothing the project names is lost. */
    void restoreEmitterFolders (const juce::XmlElement& emitterFolders);

    juce::AudioProcessorValueTreeState& parameters;
    ParameterDispatch& dispatch;
    SampleLibrary& sampleLibrary;
    EmitterEngine& emitterEngine;
    std::atomic<int>& expandedEmitterIndex;

    JUCE_DECLARE_NON_COPYABLE (PluginState)
};
