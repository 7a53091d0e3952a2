#pragma once

#include "engine/voice/SampleVoice.h"

class VoicePool;

/**
    What the editor may see of a pool's voices: the display records the audio thread publishes,
    by voice index, and nothing that could reach or change a voice.

    Any thread (the editor's timers read it on the message thread). The pool must outlive the
    view; the engine that owns the pool owns its view.
*/
class VoiceDisplayView
{
public:
    explicit VoiceDisplayView (const VoicePool& poolToShow) noexcept : pool (poolToShow) {}

    int getNumVoices() const noexcept;

    /** A copy of the voice's display record as last published; an inactive record for a bad
        index. */
    VoiceDisplay getDisplay (int index) const noexcept;

private:
    const VoicePool& pool;

    JUCE_DECLARE_NON_COPYABLE (VoiceDisplayView)
};
