#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

/**
    One sample event on the sequencer's timeline.

    Events are heap objects shared by the message thread (the editor edits them in place) and
    the audio thread (which fires them). So every field the editor may change while the
    sequencer plays is an atomic; the sample name is fixed for the life of the event; the
    transposition is written by the audio thread whenever the note set changes and read by the
    editor for display. See docs/threading.md, section 3.
*/
struct SequencerEvent
{
    /** An event for the sample with the default fields: start 0, length 0, volume 1, not muted,
        grey, MIDI note 60 on channel 1, transposition 0. */
    explicit SequencerEvent (const juce::String& sampleName) : sample (sampleName) {}

    /** Sample name in the library; an event without a name never fires. */
    const juce::String sample;

    /** Start time on the timeline, in seconds. */
    std::atomic<double> start { 0.0 };

    /** Length in seconds; 0 or less counts as 0.5 s for the MIDI note-off. */
    std::atomic<double> length { 0.0 };

    /** The shift that fits the sample into the active note set (display only; the audio thread
        recomputes it when the note set changes). */
    std::atomic<int32_t> transposition { 0 };

    /** Event gain, multiplied with the engine's volume when the event starts a voice. */
    std::atomic<float> volume { 1.0f };

    /** A muted event never fires. */
    std::atomic<bool> muted { false };

    /** Display colour, ARGB. */
    std::atomic<uint32_t> colour { 0xff808080u };

    /** MIDI note sent for the event (only the low 7 bits go out). */
    std::atomic<int32_t> midiNote { 60 };

    /** MIDI channel 1..16 (values outside are sent on the nearest channel). */
    std::atomic<int32_t> midiChannel { 1 };

    JUCE_DECLARE_NON_COPYABLE (SequencerEvent)
};
