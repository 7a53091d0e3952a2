/*
 * Exposes the voice pool's voice count and each voice's display state.
 */
#include "engine/voice/VoiceDisplayView.h"

#include "engine/voice/VoicePool.h"

int VoiceDisplayView::getNumVoices() const noexcept
{
    return pool.getNumVoices();
}

VoiceDisplay VoiceDisplayView::getDisplay (int index) const noexcept
{
    // An index out of range asserts in debug builds and returns a default display.
    if (! juce::isPositiveAndBelow (index, pool.getNumVoices()))
    {
        jassertfalse;
        return {};
    }

    return pool.getVoice (index).getDisplay();
}
