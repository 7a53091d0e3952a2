#pragma once

#include <juce_core/juce_core.h>

/** Every parameter identifier of the program, spelled once. The layout, the dispatch, the saved
    state and the editor's attachments all name parameters through these. */
namespace ParameterIds
{
inline constexpr const char* masterVolume = "masterVolume";
inline constexpr const char* globalTranspose = "globalTranspose";
inline constexpr const char* syncToVantrel = "syncToVantrel";
inline constexpr const char* gracefulStop = "gracefulStop";

// Legacy global emitter parameters, still read from old projects.
inline constexpr const char* emitterRhythmKnob = "emitter_rhythmKnob";
inline constexpr const char* emitterHumanize = "emitter_humanize";
inline constexpr const char* emitterMaxParticles = "emitter_maxParticles";
inline constexpr const char* emitterMode = "emitter_mode";

inline constexpr const char* looperMasterVolume = "looper_masterVolume";
inline constexpr const char* looperGlide = "looper_glide";

inline constexpr const char* sequencerVolume = "seq_volume";
inline constexpr const char* sequencerPortamento = "seq_portamento";
inline constexpr const char* sequencerMidiOutput = "seq_midiOutput";

inline constexpr const char* exitStutter = "exit_stutter";
inline constexpr const char* exitFilter = "exit_filter";
inline constexpr const char* exitDoppler = "exit_doppler";
inline constexpr const char* exitDuration = "exit_duration";
inline constexpr const char* fadeIn = "fade_in";
inline constexpr const char* glideType = "glide_type";

/** Suffixes of the seven per-emitter parameters "emitter_<index>_<suffix>". */
namespace Emitter
{
inline constexpr const char* prefix = "emitter_";
inline constexpr const char* volume = "volume";
inline constexpr const char* humanize = "humanize";
inline constexpr const char* maxParticles = "maxParticles";
inline constexpr const char* mode = "mode";
inline constexpr const char* rhythm = "rhythm";
inline constexpr const char* glide = "glide";
inline constexpr const char* midiNote = "midiNote";
} // namespace Emitter

/** Suffixes of the four per-pad parameters "looper_pad<index>_<suffix>". */
namespace Pad
{
inline constexpr const char* prefix = "looper_pad";
inline constexpr const char* volume = "volume";
inline constexpr const char* repeatMode = "repeatMode";
inline constexpr const char* noteSource = "noteSource";
inline constexpr const char* portamento = "portamento";
} // namespace Pad

/** "emitter_" + index + "_" + suffix, index 0..7. */
inline juce::String emitter (int index, const char* suffix)
{
    return Emitter::prefix + juce::String (index) + "_" + suffix;
}

/** "looper_pad" + index + "_" + suffix, index 0..11. */
inline juce::String pad (int index, const char* suffix)
{
    return Pad::prefix + juce::String (index) + "_" + suffix;
}
} // namespace ParameterIds
