/*
 * Hands one queued setting change to the pool setter it names, reading value for the float
 * settings, curve for the glide curve and effects for the exit switches; fields the setting does
 * not use are ignored.
 */
#include "engine/voice/VoiceSettingChange.h"

#include "engine/voice/VoicePool.h"

void VoiceSettingChange::applyTo (VoicePool& pool) const noexcept
{
    switch (setting)
    {
        case Setting::fadeIn:
            pool.setFadeIn (value);
            break;
        case Setting::glideCurve:
            pool.setGlideType (curve);
            break;
        case Setting::exitEffects:
            pool.setExitEffects (effects);
            break;
        case Setting::exitDuration:
            pool.setExitDuration (value);
            break;
        case Setting::glideTime:
            pool.setGlideMs (value);
            break;
        case Setting::volume:
            pool.setVolume (value);
            break;
    }
}
