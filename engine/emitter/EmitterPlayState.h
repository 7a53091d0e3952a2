#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

/** A rhythm of sixteenth steps, stored inline so that it can travel inside a command and be
    copied on the audio thread without allocating: 1 spawns, 0 rests. */
struct StepPattern
{
    static constexpr int capacity = 16;

    std::array<uint8_t, capacity> steps {};
    int32_t length = 0;

    /** Takes at most `capacity` steps of a list; any non-zero entry counts as a spawn. */
    static StepPattern fromList (const std::vector<int>& list) noexcept
    {
        StepPattern pattern;
        for (auto step : list)
        {
            if (pattern.length >= capacity)
                break;
            pattern.steps[(size_t) pattern.length++] = step == 1 ? 1 : 0;
        }
        return pattern;
    }

    std::vector<int> toList() const
    {
        std::vector<int> list;
        for (int i = 0; i < length; ++i)
            list.push_back (steps[(size_t) i]);
        return list;
    }

    bool spawnsAt (int index) const noexcept { return index >= 0 && index < length && steps[(size_t) index] == 1; }
};

/** Where one emitter stands on its step grid and in its folder. Owned by the audio thread: other
    threads change it only through the engine's commands. */
struct EmitterPlayState
{
    /** Next folder index tried in "Alphanumeric" mode. */
    int32_t roundRobinIndex = 0;

    /** Samples counted since the last step. */
    double stepAccumulator = 0.0;

    /** Position in the step pattern. */
    int32_t stepIndex = 0;

    StepPattern stepPattern { { 1, 0, 0, 0 }, 4 };
};
