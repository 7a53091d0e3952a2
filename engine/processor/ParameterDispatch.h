#pragma once

#include "engine/emitter/EmitterEngine.h"
#include "engine/looper/LooperEngine.h"
#include "engine/sequencer/SequencerEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

/** How parameter values reach the engines: listens to the processor's parameters and, whenever
    one changes, hands its plain value to the engine operations it drives, converted; and pushes
    the current values at once when playback is prepared or a state is loaded.

    The listener runs on whichever thread changed the parameter and only calls engine operations
    (atomic stores and queued commands): it allocates nothing and takes no lock of its own. */
class ParameterDispatch final : private juce::AudioProcessorValueTreeState::Listener
{
public:
    /** Registers the listeners. The tree and the engines must outlive the dispatch. */
    ParameterDispatch (juce::AudioProcessorValueTreeState& parameters, EmitterEngine& emitterEngine,
                       LooperEngine& looperEngine, SequencerEngine& sequencerEngine, std::atomic<bool>& syncEnabled);
    ~ParameterDispatch() override;

    /** The emitters' parameters (not their glide) into the emitter engine. Any thread. */
    void pushEmitterParameters() noexcept;

    /** Exit switches, exit duration, glide curve and fade-in into all three engines. Any thread. */
    void applyVoiceSettings() noexcept;

    /** The values pushed as playback is prepared: the emitters', the looper's and its pads', the
        sequencer volume and the voice settings. No block may run. */
    void pushPreparedParameters();

    /** Truncation toward zero, kept inside int (and 0 for NaN), as a float-to-int cast would do
        for every value a parameter can hold. */
    static int truncateToInt (float value) noexcept;

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void dispatchParameterChange (const char* parameterID, float newValue) noexcept;
    void dispatchPadParameterChange (const char* afterPrefix, float newValue) noexcept;
    void dispatchEmitterParameterChange (const char* afterPrefix, float newValue) noexcept;

    /** One per-emitter parameter; `suffix` is the identifier's text after "emitter_<n>_". Any thread. */
    void handleEmitterParameterChange (int emitterIndex, const char* suffix, float newValue) noexcept;

    /** The glide curve and the fade-in (milliseconds) into all three engines. Any thread. */
    void applyGlideType (float value) noexcept;
    void applyFadeIn (float milliseconds) noexcept;

    /** For the settings all three engines share under the same operation's name. */
    template <typename Operation>
    void forEachEngine (Operation&& operation) noexcept
    {
        operation (emitterEngine);
        operation (looperEngine);
        operation (sequencerEngine);
    }

    void cacheParameterValues();
    static juce::StringArray listenedParameters();

    juce::AudioProcessorValueTreeState& parameters;
    EmitterEngine& emitterEngine;
    LooperEngine& looperEngine;
    SequencerEngine& sequencerEngine;
    std::atomic<bool>& syncEnabled;

    // The tree's raw values, looked up once so that the listener and the pushes never search
    // by name. Null for an identifier the tree does not hold (skipped).
    std::atomic<float>* rhythmKnobValue = nullptr;
    std::atomic<float>* looperGlideValue = nullptr;
    std::atomic<float>* looperVolumeValue = nullptr;
    std::atomic<float>* sequencerVolumeValue = nullptr;
    std::atomic<float>* exitStutterValue = nullptr;
    std::atomic<float>* exitFilterValue = nullptr;
    std::atomic<float>* exitDopplerValue = nullptr;
    std::atomic<float>* exitDurationValue = nullptr;
    std::atomic<float>* fadeInValue = nullptr;
    std::atomic<float>* glideTypeValue = nullptr;

    struct EmitterParameterValues
    {
        std::atomic<float>* volume = nullptr;
        std::atomic<float>* humanize = nullptr;
        std::atomic<float>* maxParticles = nullptr;
        std::atomic<float>* mode = nullptr;
        std::atomic<float>* rhythm = nullptr;
        std::atomic<float>* midiNote = nullptr;
    };
    std::array<EmitterParameterValues, EmitterEngine::numEmitters> emitterParameterValues;

    struct PadParameterValues
    {
        std::atomic<float>* volume = nullptr;
        std::atomic<float>* noteSource = nullptr;
    };
    std::array<PadParameterValues, LooperEngine::numPads> padParameterValues;

    JUCE_DECLARE_NON_COPYABLE (ParameterDispatch)
};
