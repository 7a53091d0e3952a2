#pragma once

#include "engine/realtime/NonAudioLock.h"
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
    /** `samplesLock` is the lock of the library the voices play from: while it is held, no
        sample a record points at can be freed. */
    VoiceDisplayView (const VoicePool& poolToShow, NonAudioLock& samplesLock) noexcept
        : pool (poolToShow),
          sampleLock (samplesLock)
    {}

    int getNumVoices() const noexcept;

    /** A copy of the voice's display record as last published; an inactive record for a bad
        index. */
    VoiceDisplay getDisplay (int index) const noexcept;

    /** Hold it from reading records to the last use of their samples. */
    NonAudioLock& getSampleLock() const noexcept { return sampleLock; }

private:
    const VoicePool& pool;
    NonAudioLock& sampleLock;

    JUCE_DECLARE_NON_COPYABLE (VoiceDisplayView)
};
