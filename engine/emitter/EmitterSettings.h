#pragma once

#include <atomic>
#include <cstdint>

/** The user-facing settings of one emitter. Any thread may write or read them at any time:
    every field is a single atomic, so a value set on the message thread is seen by the audio
    thread at its next read, and read back at once by the thread that set it. */
struct EmitterSettings
{
    /** Gain factor of the emitter's particles. */
    std::atomic<float> volume { 0.7f };

    /** Range of the step clock's timing jitter, in milliseconds. */
    std::atomic<float> humanizeMs { 0.0f };

    /** Most active voices (releasing ones included) the emitter may have. */
    std::atomic<int32_t> maxParticles { 8 };

    /** 0 "Random" pick, 1 "Alphanumeric" round robin. */
    std::atomic<int32_t> mode { 0 };

    /** Whether the step clock runs. */
    std::atomic<bool> running { false };

    /** 0 key notes, 1 chord notes. */
    std::atomic<int32_t> noteSource { 0 };

    /** Glide time of the emitter's particles, in milliseconds. */
    std::atomic<float> glideMs { 1000.0f };

    /** MIDI note that triggers the emitter; -1 for none (the step clock drives it then). */
    std::atomic<int32_t> midiNote { -1 };
};
