#pragma once

/** The effects a voice leaves with. Always passed together with a separate exit duration in
    seconds; with all three off an exit is a plain release. Trivially copyable, so it can travel
    inside realtime commands. */
struct ExitEffects
{
    bool stutter = false; ///< replays ever shorter segments of the sample
    bool filter = false;  ///< one-pole low-pass sweeping from 20 kHz down to 200 Hz
    bool doppler = false; ///< the pitch falls two octaves over the exit

    /** True when at least one effect is on. */
    bool anyOn() const noexcept { return stutter || filter || doppler; }
};
