#pragma once

#include "engine/voice/ExitEffects.h"

#include <cstdint>

class VoicePool;

/**
    A change of one setting that an engine's voices share, as it travels through the engine's
    command queue to the audio thread: the fade-in, the glide curve, the exit switches, the exit
    duration, and for a pool its glide time and volume. Trivially copyable; a value is a plain
    copy, so the audio thread never sees one half-written.

    The emitter and the sequencer hand it to their pool (applyTo); the looper, whose voices are
    its pads' own, carries it out on them itself.
*/
struct VoiceSettingChange
{
    enum class Setting : uint8_t
    {
        fadeIn, ///< seconds
        glideCurve,
        exitEffects,
        exitDuration, ///< seconds
        glideTime,    ///< milliseconds
        volume
    };

    static VoiceSettingChange fadeIn (float seconds) noexcept { return withValue (Setting::fadeIn, seconds); }
    static VoiceSettingChange exitDuration (float seconds) noexcept
    {
        return withValue (Setting::exitDuration, seconds);
    }
    static VoiceSettingChange glideTime (float milliseconds) noexcept
    {
        return withValue (Setting::glideTime, milliseconds);
    }
    static VoiceSettingChange volume (float gain) noexcept { return withValue (Setting::volume, gain); }

    static VoiceSettingChange glideCurve (int curveIndex) noexcept
    {
        VoiceSettingChange change;
        change.setting = Setting::glideCurve;
        change.curve = curveIndex;
        return change;
    }

    static VoiceSettingChange exitEffects (const ExitEffects& switches) noexcept
    {
        VoiceSettingChange change;
        change.setting = Setting::exitEffects;
        change.effects = switches;
        return change;
    }

    /** Audio thread (the pool's owner): the pool's setter for the setting. */
    void applyTo (VoicePool& pool) const noexcept;

    Setting setting = Setting::fadeIn;
    float value = 0.0f; ///< fade-in, exit duration, glide time or volume
    int curve = 0;      ///< glide curve
    ExitEffects effects;

private:
    static VoiceSettingChange withValue (Setting which, float amount) noexcept
    {
        VoiceSettingChange change;
        change.setting = which;
        change.value = amount;
        return change;
    }
};
