#pragma once

#include "engine/companion/CompanionPoll.h"
#include "engine/companion/ScaleMirror.h"
#include "engine/companion/SharedStateView.h"
#include "engine/emitter/EmitterEngine.h"
#include "engine/library/SampleLibrary.h"
#include "engine/looper/LooperEngine.h"
#include "engine/processor/ParameterDispatch.h"
#include "engine/processor/ParameterLayout.h"
#include "engine/processor/PluginState.h"
#include "engine/realtime/NonAudioLock.h"
#include "engine/realtime/ThreadOwnerCheck.h"
#include "engine/sequencer/SequencerEngine.h"
#include "engine/tuning/Scales.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

/** The root of the sound engine: owns the parameters, the non-audio lock, the sample library
    and the three engines, and mixes the engines into the output block by block. The parameters
    reach the engines through ParameterDispatch, the companion's scale through CompanionPoll, and
    the saved state is PluginState's. It has no editor: the plug-in's processor (plugin/DRISKPluginProcessor.h)
    adds it. See docs/threading.md for which thread may touch what. */
class DRISKAudioProcessor : public juce::AudioProcessor
{
public:
    DRISKAudioProcessor();
    ~DRISKAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "DRISK"; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 2.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    /** Hosts and validators expect every program to have a name. */
    const juce::String getProgramName (int index) override { return index == 0 ? "Default" : juce::String(); }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** Any thread but the audio thread: the library root, as the program-wide settings resolve it. */
    juce::File getSamplesRootFolder() const;

    /** Installed, cleared and run on the message thread only: the companion's scale root or
        type changed / its chord mask, chord root or chord name changed. Run by
        `dispatchPendingNotifications`. */
    std::function<void()> onScaleChanged;
    std::function<void()> onChordChanged;

    /** Message thread: runs the handlers of the notifications raised since the last call, the
        scale one before the chord one; a raise with no handler installed does nothing.
        The editor's timer calls it. */
    void dispatchPendingNotifications() { companionPoll.dispatchPendingNotifications (onScaleChanged, onChordChanged); }

    /** Message thread: the companion mirrors and the sync switch, read as one consistent set. */
    ScaleMirror getScaleMirror() const { return companionPoll.getScaleMirror(); }

    /** Message thread, while no block runs: poll `view` in place of the process-wide view
        (tests, so that they never meet a real companion). nullptr returns to the default. */
    void setSharedStateViewForTesting (SharedStateView* view) noexcept
    {
        companionPoll.setSharedStateViewForTesting (view);
    }

    /** Whether this processor has opened the companion's shared object: in prepareToPlay while
        sync is on, else at the first poll after sync is switched on; never while it stays off.
        Audio thread, or tests between blocks. */
    bool hasOpenedCompanionView() const noexcept { return companionPoll.hasOpenedCompanionView(); }

    /** The notes last handed to the engines, and how often each kind was handed on.
        Audio thread, or tests between blocks. */
    using NotesHandedToEngines = CompanionPoll::NotesHandedToEngines;
    const NotesHandedToEngines& getNotesHandedToEngines() const noexcept
    {
        return companionPoll.getNotesHandedToEngines();
    }

    /** The companion's change counter at the last record the poll took over.
        Audio thread, or tests between blocks. */
    uint64_t getLastSharedStateCounter() const noexcept { return lastSharedStateCounter; }

    /** The tempo and transport the host reported last (120 and stopped until it reports).
        Audio thread, or tests between blocks. */
    double getHostBpm() const noexcept { return hostBpm; }
    bool isHostPlaying() const noexcept { return hostIsPlaying; }

    juce::AudioProcessorValueTreeState parameters;

    // The companion mirrors. Written only by the audio thread's poll (companionPoll), which also
    // keeps them as one record under a sequence lock, so that getScaleMirror reads them as one
    // set; any thread may load a single one here. chordName holds the name's UTF-8 bytes, NUL-ended, so that the poll needs no
    // allocation.
    std::atomic<int> rootPitchClass { 0 };
    std::atomic<int> scaleType { 1 };
    std::atomic<int> chordRoot { 0 };
    std::atomic<uint16_t> chordMask { 0 };
    CompanionPoll::ChordNameBytes chordName {};
    /** Mirror of "syncToVantrel", written by the parameter listener on any thread. */
    std::atomic<bool> syncEnabled { true };

    /** The one lock of every thread but the audio thread (docs/threading.md): handed to the
        library, the engines and the saved state, which all guard their non-audio side with it. */
    NonAudioLock nonAudioLock;
    SampleLibrary sampleLibrary { nonAudioLock };
    // Each engine starts in the scale of the mirrors: what is chosen before any block (the
    // standalone application without an audio device) is what the first block plays.
    EmitterEngine emitterEngine { &sampleLibrary, nonAudioLock, startingScaleNotes() };
    LooperEngine looperEngine { &sampleLibrary, nonAudioLock, startingScaleNotes() };
    SequencerEngine sequencerEngine { &sampleLibrary, nonAudioLock, startingScaleNotes() };

    /** Written by the editor, saved with the state. */
    std::atomic<int> expandedEmitterIndex { -1 };

private:
    /** The notes of the mirrors' scale and chord; for the engines' construction. */
    ScaleNotes startingScaleNotes() const noexcept
    {
        return buildScaleNotes (chordMask.load(), rootPitchClass.load(), scaleType.load());
    }

    // Audio thread only (the poll writes the counter).
    uint64_t lastSharedStateCounter = 0;
    double hostBpm = 120.0;
    bool hostIsPlaying = false;

    /** Listens to the parameters and hands their values to the engines; built after them, so
        that it stops listening before they go. */
    ParameterDispatch dispatch { parameters, emitterEngine, looperEngine, sequencerEngine, syncEnabled };

    /** Takes the companion's scale and chord over into the mirrors and the engines. */
    CompanionPoll companionPoll { { rootPitchClass, scaleType, chordRoot, chordMask, chordName, syncEnabled,
                                    lastSharedStateCounter },
                                  emitterEngine,
                                  looperEngine,
                                  sequencerEngine };

    /** Writes and reads the saved state. */
    PluginState pluginState { parameters, dispatch, sampleLibrary, nonAudioLock, emitterEngine, expandedEmitterIndex };

    /** One slice of at most the prepared block size. */
    void renderSlice (juce::AudioBuffer<float>& output, int startSample, int numSamples,
                      const juce::MidiBuffer& incomingMidi, juce::MidiBuffer& midiOut, float masterGain, bool sendMidi);

    juce::AudioBuffer<float> emitterBuffer;
    juce::AudioBuffer<float> looperBuffer;
    juce::AudioBuffer<float> sequencerBuffer;
    juce::MidiBuffer sequencerMidi;

    juce::MidiBuffer noIncomingMidi;
    int preparedBlockSize = 0;
    ThreadOwnerCheck audioThread; // the thread inside a block or a prepare, checked in builds with thread checks

    // Read in every block: looked up once so that no block searches by name.
    std::atomic<float>* masterVolumeValue = nullptr;
    std::atomic<float>* sequencerMidiOutputValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DRISKAudioProcessor)
};
