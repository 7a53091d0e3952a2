/*
 * Turns parameter changes into engine calls and pushes current values to the engines. The
 * constructor looks up each parameter's raw value once, then registers as a listener for the
 * identifiers the tree holds. Each change then passes through one chain of string comparisons that
 * picks the engine operation and converts the value: a switch becomes a bool, milliseconds become
 * seconds, and a choice index or count becomes an int. Per-pad and per-emitter identifiers are
 * split into an index and a suffix before the same kind of matching. The push methods read the
 * cached values directly, so the engines get the current state without waiting for a change event.
 */
#include "engine/processor/ParameterDispatch.h"

#include "engine/processor/ParameterIds.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace
{
// Boolean parameters store 0 or 1, so the midpoint threshold reads them as off and on. A missing
// value read as 0 counts as off.
bool isOn (float value) noexcept
{
    return value > 0.5f;
}

// Engines take seconds, while the layout's time parameters are in milliseconds, so 500 ms becomes
// 0.5.
float millisecondsToSeconds (float milliseconds) noexcept
{
    return milliseconds / 1000.0f;
}

// Exact match, used for every whole identifier and every suffix. Both strings must be terminated.
bool equals (const char* text, const char* identifier) noexcept
{
    return std::strcmp (text, identifier) == 0;
}

/** When `text` begins with `prefix`, points `rest` just past it. */
bool startsWith (const char* text, const char* prefix, const char*& rest) noexcept
{
    // Compares only the prefix's length, so "looper_pad3_volume" with prefix "looper_pad" sets
    // rest to "3_volume". On a mismatch, rest is left untouched.
    const auto length = std::strlen (prefix);
    if (std::strncmp (text, prefix, length) != 0)
        return false;
    rest = text + length;
    return true;
}

bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

/** The decimal number at the start of `text` (0 when it starts with no digit). Saturates well
    above any index instead of overflowing. */
int leadingNumber (const char* text) noexcept
{
    // Stops at the first non-digit, so "3_volume" gives 3. Once the value reaches 100000 it stops
    // growing, so at most 999999 is ever formed and the int cannot overflow.
    int value = 0;
    for (; isDigit (*text); ++text)
        value = value >= 100000 ? value : value * 10 + (*text - '0');
    return value;
}

/** The text after the first '_' (empty when there is none). */
const char* textAfterUnderscore (const char* text) noexcept
{
    // For "3_volume" this gives "volume". The empty result lets callers reject an identifier with
    // no suffix by testing its first character.
    const char* underscore = std::strchr (text, '_');
    return underscore != nullptr ? underscore + 1 : "";
}

// Null stands for an identifier the tree does not hold, and it reads as 0.
float valueOf (const std::atomic<float>* value) noexcept
{
    return value != nullptr ? value->load() : 0.0f;
}

} // namespace

ParameterDispatch::ParameterDispatch (juce::AudioProcessorValueTreeState& parametersToListenTo, EmitterEngine& emitter,
                                      LooperEngine& looper, SequencerEngine& sequencer, std::atomic<bool>& syncSwitch)
    : parameters (parametersToListenTo),
      emitterEngine (emitter),
      looperEngine (looper),
      sequencerEngine (sequencer),
      syncEnabled (syncSwitch)
{
    // This runs before any listener is added, so a change that arrives right after registration
    // already finds the pointers that applyVoiceSettings reads.
    cacheParameterValues();

    // Only identifiers the tree actually holds get a listener.
    for (const auto& id : listenedParameters())
        if (parameters.getParameter (id) != nullptr)
            parameters.addParameterListener (id, this);
}

ParameterDispatch::~ParameterDispatch()
{
    // Walks the same list the constructor registered from, so every registration made there is
    // undone here.
    for (const auto& id : listenedParameters())
        parameters.removeParameterListener (id, this);
}

// The explicit checks keep the cast defined, because a float at or above 2^31 has no int value.
// For example, 3.9 gives 3, -3.9 gives -3 and 1e10 gives INT_MAX.
int ParameterDispatch::truncateToInt (float value) noexcept
{
    if (std::isnan (value))
        return 0;
    if (value >= 2147483648.0f)
        return INT_MAX;
    if (value <= -2147483648.0f)
        return INT_MIN;
    return (int) value;
}

//==============================================================================
juce::StringArray ParameterDispatch::listenedParameters()
{
    using namespace ParameterIds;
    // These are the global identifiers that dispatchParameterChange acts on. The loops below add
    // the pad and emitter suffixes it forwards, counted by the engines' own constants.
    juce::StringArray ids { masterVolume,        globalTranspose, syncToVantrel,      gracefulStop,
                            emitterRhythmKnob,   looperGlide,     looperMasterVolume, sequencerVolume,
                            sequencerPortamento, exitStutter,     exitFilter,         exitDoppler,
                            exitDuration,        fadeIn,          glideType };

    for (int n = 0; n < LooperEngine::numPads; ++n)
        for (auto* suffix : { Pad::volume, Pad::noteSource })
            ids.add (pad (n, suffix));

    for (int n = 0; n < EmitterEngine::numEmitters; ++n)
        for (auto* suffix : { Emitter::volume, Emitter::humanize, Emitter::maxParticles, Emitter::mode, Emitter::rhythm,
                              Emitter::glide, Emitter::midiNote })
            ids.add (emitter (n, suffix));

    return ids;
}

// getRawParameterValue returns the tree's atomic storage for an identifier, or null when the tree
// has no such parameter. Each lookup happens once here, not per change.
void ParameterDispatch::cacheParameterValues()
{
    rhythmKnobValue = parameters.getRawParameterValue (ParameterIds::emitterRhythmKnob);
    looperGlideValue = parameters.getRawParameterValue (ParameterIds::looperGlide);
    looperVolumeValue = parameters.getRawParameterValue (ParameterIds::looperMasterVolume);
    sequencerVolumeValue = parameters.getRawParameterValue (ParameterIds::sequencerVolume);
    exitStutterValue = parameters.getRawParameterValue (ParameterIds::exitStutter);
    exitFilterValue = parameters.getRawParameterValue (ParameterIds::exitFilter);
    exitDopplerValue = parameters.getRawParameterValue (ParameterIds::exitDoppler);
    exitDurationValue = parameters.getRawParameterValue (ParameterIds::exitDuration);
    fadeInValue = parameters.getRawParameterValue (ParameterIds::fadeIn);
    glideTypeValue = parameters.getRawParameterValue (ParameterIds::glideType);

    namespace Emitter = ParameterIds::Emitter;
    // The arrays are sized by the engines' counts, so the cached indices match those the dispatch
    // accepts. Emitter glide is not cached, so only its listener branch sets it.
    for (int n = 0; n < (int) emitterParameterValues.size(); ++n)
    {
        auto& values = emitterParameterValues[(size_t) n];
        values.volume = parameters.getRawParameterValue (ParameterIds::emitter (n, Emitter::volume));
        values.humanize = parameters.getRawParameterValue (ParameterIds::emitter (n, Emitter::humanize));
        values.maxParticles = parameters.getRawParameterValue (ParameterIds::emitter (n, Emitter::maxParticles));
        values.mode = parameters.getRawParameterValue (ParameterIds::emitter (n, Emitter::mode));
        values.rhythm = parameters.getRawParameterValue (ParameterIds::emitter (n, Emitter::rhythm));
        values.midiNote = parameters.getRawParameterValue (ParameterIds::emitter (n, Emitter::midiNote));
    }

    for (int n = 0; n < (int) padParameterValues.size(); ++n)
    {
        padParameterValues[(size_t) n].volume =
            parameters.getRawParameterValue (ParameterIds::pad (n, ParameterIds::Pad::volume));
        padParameterValues[(size_t) n].noteSource =
            parameters.getRawParameterValue (ParameterIds::pad (n, ParameterIds::Pad::noteSource));
    }
}

void ParameterDispatch::parameterChanged (const juce::String& parameterID, float newValue)
{
    // Identifiers are plain ASCII held as UTF-8, so this is the String's own buffer: no copy.
    dispatchParameterChange (parameterID.toRawUTF8(), newValue);
}

// The first match wins. Exact global names are tested before the "looper_pad" and "emitter_"
// prefixes, which matters for "emitter_rhythmKnob": it starts with the emitter prefix but must
// reach setRhythmAll. An identifier that matches nothing is ignored.
void ParameterDispatch::dispatchParameterChange (const char* id, float v) noexcept
{
    const char* rest = nullptr;

    if (equals (id, ParameterIds::syncToVantrel))
    {
        // Only the shared flag changes; no engine is called.
        syncEnabled.store (isOn (v));
    }
    else if (equals (id, ParameterIds::gracefulStop))
    {
        forEachEngine ([v] (auto& engine) { engine.setGracefulStop (isOn (v)); });
    }
    else if (equals (id, ParameterIds::masterVolume))
    {
        // Also overwrites the looper's and the sequencer's own volumes until those change again.
        emitterEngine.setMasterVolume (v);
        looperEngine.setVolume (v);
        sequencerEngine.setVolume (v);
    }
    else if (equals (id, ParameterIds::globalTranspose))
    {
        // Truncated once, outside the lambda, so all three engines get the same semitone count;
        // for example, 2.0 gives 2.
        forEachEngine ([semitones = truncateToInt (v)] (auto& engine) { engine.setTranspose (semitones); });
    }
    else if (equals (id, ParameterIds::emitterRhythmKnob))
    {
        emitterEngine.setRhythmAll (v);
    }
    else if (equals (id, ParameterIds::looperGlide))
    {
        looperEngine.setAllPadsGlideMs (v);
    }
    else if (equals (id, ParameterIds::sequencerVolume))
    {
        sequencerEngine.setVolume (v);
    }
    else if (equals (id, ParameterIds::sequencerPortamento))
    {
        sequencerEngine.setGlideMs (v);
    }
    else if (equals (id, ParameterIds::looperMasterVolume))
    {
        looperEngine.setVolume (v);
    }
    else if (startsWith (id, ParameterIds::Pad::prefix, rest))
    {
        // rest is the text after "looper_pad", such as "3_volume".
        dispatchPadParameterChange (rest, v);
    }
    else if (startsWith (id, ParameterIds::Emitter::prefix, rest))
    {
        dispatchEmitterParameterChange (rest, v);
    }
    else if (equals (id, ParameterIds::exitStutter) || equals (id, ParameterIds::exitFilter)
             || equals (id, ParameterIds::exitDoppler) || equals (id, ParameterIds::exitDuration))
    {
        // Any of the four rebuilds every exit setting from the cached values rather than from v,
        // because the three switches travel together in one ExitEffects.
        applyVoiceSettings();
    }
    else if (equals (id, ParameterIds::fadeIn))
    {
        applyFadeIn (v);
    }
    else if (equals (id, ParameterIds::glideType))
    {
        applyGlideType (v);
    }
}

void ParameterDispatch::dispatchPadParameterChange (const char* afterPrefix, float v) noexcept
{
    // For "3_volume", pad is 3 and suffix is "volume".
    const int pad = leadingNumber (afterPrefix);
    const char* suffix = textAfterUnderscore (afterPrefix);

    // An index at or past the looper's pad count, or a missing suffix, is dropped. Pad suffixes
    // other than volume and note source fall through both tests below.
    if (pad < 0 || pad >= LooperEngine::numPads || *suffix == 0)
        return;

    if (equals (suffix, ParameterIds::Pad::volume))
        looperEngine.setPadVolume (pad, v);
    else if (equals (suffix, ParameterIds::Pad::noteSource))
        looperEngine.setPadNoteSource (pad, truncateToInt (v));
}

void ParameterDispatch::dispatchEmitterParameterChange (const char* afterPrefix, float v) noexcept
{
    // Legacy globals such as "emitter_humanize" share this prefix. Without a leading digit,
    // leadingNumber would yield 0 and route them to emitter 0.
    if (! isDigit (*afterPrefix))
        return;

    const int emitter = leadingNumber (afterPrefix);
    const char* suffix = textAfterUnderscore (afterPrefix);

    // For "2_midiNote", emitter 2 gets the suffix "midiNote". Out-of-range indices and empty
    // suffixes are dropped.
    if (emitter >= 0 && emitter < EmitterEngine::numEmitters && *suffix != 0)
        handleEmitterParameterChange (emitter, suffix, v);
}

void ParameterDispatch::handleEmitterParameterChange (int n, const char* suffix, float v) noexcept
{
    // Choice and integer parameters arrive as floats holding their index or value, and they are
    // truncated. For midiNote, choice index 61 becomes note 60 and index 0 becomes -1.
    if (equals (suffix, ParameterIds::Emitter::volume))
        emitterEngine.setVolume (n, v);
    else if (equals (suffix, ParameterIds::Emitter::humanize))
        emitterEngine.setHumanize (n, v);
    else if (equals (suffix, ParameterIds::Emitter::maxParticles))
        emitterEngine.setMaxParticles (n, truncateToInt (v));
    else if (equals (suffix, ParameterIds::Emitter::mode))
        emitterEngine.setMode (n, truncateToInt (v));
    else if (equals (suffix, ParameterIds::Emitter::rhythm))
        emitterEngine.setRhythmPreset (n, truncateToInt (v));
    else if (equals (suffix, ParameterIds::Emitter::glide))
        emitterEngine.setGlideMs (n, v);
    else if (equals (suffix, ParameterIds::Emitter::midiNote))
        emitterEngine.setMidiNote (n, truncateToInt (v) - 1); // item "Off" is -1
}

// A null switch pointer reads as 0, so that switch counts as off. A null duration, glide type or
// fade-in pointer leaves that engine setting unchanged.
void ParameterDispatch::applyVoiceSettings() noexcept
{
    // All three switches are read fresh from the tree, so a change to one reaches the engines
    // together with the other two's current state.
    const ExitEffects effects { isOn (valueOf (exitStutterValue)), isOn (valueOf (exitFilterValue)),
                                isOn (valueOf (exitDopplerValue)) };
    forEachEngine ([&effects] (auto& engine) { engine.setExitEffects (effects); });

    if (exitDurationValue != nullptr)
        forEachEngine ([seconds = millisecondsToSeconds (exitDurationValue->load())] (auto& engine) {
            engine.setExitDuration (seconds);
        });

    // Glide type and fade-in are reapplied here as well, so one call covers every voice setting
    // even though each also has its own listener branch.
    if (glideTypeValue != nullptr)
        applyGlideType (glideTypeValue->load());

    if (fadeInValue != nullptr)
        applyFadeIn (fadeInValue->load());
}

void ParameterDispatch::applyGlideType (float value) noexcept
{
    forEachEngine ([glideType = truncateToInt (value)] (auto& engine) { engine.setGlideType (glideType); });
}

// fade_in ranges from 0 to 200 ms; the default 5 ms reaches the engines as 0.005 s.
void ParameterDispatch::applyFadeIn (float milliseconds) noexcept
{
    forEachEngine ([seconds = millisecondsToSeconds (milliseconds)] (auto& engine) { engine.setFadeIn (seconds); });
}

void ParameterDispatch::pushEmitterParameters() noexcept
{
    // The knob first: each emitter's own rhythm choice below then replaces its pattern.
    if (rhythmKnobValue != nullptr)
        emitterEngine.setRhythmAll (rhythmKnobValue->load());

    for (int n = 0; n < (int) emitterParameterValues.size(); ++n)
    {
        const auto& values = emitterParameterValues[(size_t) n];
        if (values.volume != nullptr)
            emitterEngine.setVolume (n, values.volume->load());
        if (values.humanize != nullptr)
            emitterEngine.setHumanize (n, values.humanize->load());
        if (values.maxParticles != nullptr)
            emitterEngine.setMaxParticles (n, truncateToInt (values.maxParticles->load()));
        if (values.mode != nullptr)
            emitterEngine.setMode (n, truncateToInt (values.mode->load()));
        if (values.rhythm != nullptr)
            emitterEngine.setRhythmPreset (n, truncateToInt (values.rhythm->load()));
        if (values.midiNote != nullptr)
            emitterEngine.setMidiNote (n, truncateToInt (values.midiNote->load()) - 1);
    }
}

// Uses the same engine operations as the listener but with the cached current values, so the
// engines match the tree without any change event.
void ParameterDispatch::pushPreparedParameters()
{
    pushEmitterParameters();

    // The looper-wide glide is set here, before the per-pad values below.
    if (looperGlideValue != nullptr)
        looperEngine.setAllPadsGlideMs (looperGlideValue->load());
    if (looperVolumeValue != nullptr)
        looperEngine.setVolume (looperVolumeValue->load());

    for (int n = 0; n < (int) padParameterValues.size(); ++n)
    {
        const auto& values = padParameterValues[(size_t) n];
        if (values.volume != nullptr)
            looperEngine.setPadVolume (n, values.volume->load());
        if (values.noteSource != nullptr)
            looperEngine.setPadNoteSource (n, truncateToInt (values.noteSource->load()));
    }

    if (sequencerVolumeValue != nullptr)
        sequencerEngine.setVolume (sequencerVolumeValue->load());

    // Voice settings come last and go to all three engines.
    applyVoiceSettings();
}
