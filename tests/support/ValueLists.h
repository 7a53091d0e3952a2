#pragma once

#include "engine/tuning/PitchClassList.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace fixtures
{
/** Lists as std::vector, so that a failed comparison prints every element. */
inline std::vector<int> toVector (const PitchClassList& list)
{
    return { list.begin(), list.end() };
}

inline std::vector<juce::String> toVector (const juce::StringArray& names)
{
    return { names.begin(), names.end() };
}
} // namespace fixtures
