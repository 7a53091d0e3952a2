#pragma once

#include "engine/realtime/RealtimeSnapshot.h"
#include "engine/voice/SampleVoice.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

/** A pad's folder and the folder's sample names as they were when the folder was set.
    Immutable once published; the message thread publishes a new one on every folder change. */
struct LooperPadSamples
{
    juce::String folder;
    juce::StringArray sampleNames;
    uint64_t version = 0; ///< grows with every publish for the pad; 0 is the empty start
};

/** A pad's play state as a whole: as the audio thread publishes it, or as the message thread's
    own operations leave it before the audio thread has carried them out. */
struct LooperPadState
{
    int currentIndex = 0;
    int transposition = 0;
    bool playing = false;
    bool suspended = false;
};

/**
    One of the looper's twelve pads: its sample list, its settings, its play state and its three
    voices (current, fading, spare) with two scratch buffers.

    Ownership by thread (docs/threading.md):
    - `samples` is published by the message thread and read by the audio thread inside the
      engine's read scope;
    - the settings are atomics that any thread may write;
    - the play state, the voice slots and the buffers belong to the audio thread, which copies
      what the user interface shows into the `published...` atomics after every block;
    - the message thread numbers its operations on the pad and keeps the state they leave the
      pad in (`chosen`); it reads that back until the audio thread publishes that it has carried
      out the last of them, so the editor follows the user also while no block runs.
*/
struct LooperPad
{
    explicit LooperPad (RealtimeReadEpoch& epoch) : samples (epoch) {}

    //==============================================================================
    // Message thread writes, audio thread reads inside a read scope.
    RealtimeSnapshot<LooperPadSamples> samples;

    //==============================================================================
    // Settings, any thread.
    std::atomic<int> repeatMode { 0 }; ///< 0 loops the current sample, 1 iterates when it ends
    std::atomic<int> noteSource { 0 }; ///< 0 key notes, 1 chord notes
    std::atomic<float> volume { 0.7f };
    std::atomic<float> glideMs { 0.5f };

    //==============================================================================
    // Audio thread.
    int currentIndex = 0;
    bool playing = false;
    bool suspended = false; ///< nothing fits; the voice has left and the pad waits for a fitting refit
    int transposition = 0;  ///< fitting shift of the current sample
    bool retuneGuard = false;
    uint64_t adoptedVersion = 0;      ///< the sample list the play state refers to
    uint64_t carriedOutOperation = 0; ///< the last message-thread operation carried out

    SampleVoice* currentVoice = nullptr;
    SampleVoice* fadingVoice = nullptr;
    SampleVoice* spareVoice = nullptr;

    juce::AudioBuffer<float> currentBuffer;
    juce::AudioBuffer<float> fadingBuffer;

    //==============================================================================
    // Written by the audio thread after each block, read by any thread.
    std::atomic<bool> publishedPlaying { false };
    std::atomic<bool> publishedSuspended { false };
    std::atomic<int> publishedCurrentIndex { 0 };
    std::atomic<int> publishedTransposition { 0 };
    std::atomic<float> publishedPlayPosition { 0.0f };
    /** The version of the sample list that publishedCurrentIndex indexes; stored after it. */
    std::atomic<uint64_t> publishedAdoptedVersion { 0 };
    /** carriedOutOperation, stored after everything else of the block. */
    std::atomic<uint64_t> publishedOperation { 0 };

    //==============================================================================
    // Under the non-audio lock only.
    uint64_t lastPublishedVersion = 0; ///< the version of the last list it published
    uint64_t lastOperation = 0;        ///< the number of its last operation pushed for the pad
    LooperPadState chosen;             ///< the state that operation leaves the pad in

    JUCE_DECLARE_NON_COPYABLE (LooperPad)
};
