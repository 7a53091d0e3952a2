#pragma once

#include "engine/processor/DRISKAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <set>

/**
    The sequencer's events, one track each, as bars with their samples' waveforms over one loop,
    and the editing of them: selection, sideways drags that move an event in time, vertical
    drags that move it to another track, keys and a context menu.

    Message thread only. It holds no event pointers between calls: every edit looks the event up
    by index and goes through the engine's event list (a start is an atomic written in place;
    moves, shuffles, removals and clearing publish a new list), so the audio thread can play on
    while the user edits.
*/
class TimelineCanvas : public juce::Component
{
public:
    static constexpr int trackHeight = 40;
    static constexpr int labelTop = 1;
    static constexpr int labelHeight = 11;
    static constexpr int barTop = 14;
    static constexpr int barHeight = 22;

    /** Vertical travel (pixels) up to which a drag stays a move in time. */
    static constexpr float reorderThreshold = 15.0f;

    enum MenuItem
    {
        randomizeItem = 1,
        distributeItem = 2,
        clearAllItem = 3
    };

    explicit TimelineCanvas (DRISKAudioProcessor& processorToUse);

    void setRootPitchClass (int root);
    int getRootPitchClass() const noexcept { return rootPitchClass; }

    void setPixelsPerSecond (float newPixelsPerSecond);
    float getPixelsPerSecond() const noexcept { return pixelsPerSecond; }

    //==============================================================================
    /** The event whose bar holds the point, or -1. */
    int hitTestEvent (int x, int y) const;

    /** The track at a height, or -1 outside the tracks. */
    int trackAtY (int y) const;

    const std::set<int>& getSelection() const noexcept { return selection; }
    int getAnchorIndex() const noexcept { return anchorIndex; }
    bool isReordering() const noexcept { return reordering; }
    int getReorderTarget() const noexcept { return reorderTarget; }

    void selectAll();
    void clearSelection();

    /** How long the event's bar is drawn, in seconds: its length (1 s when it has none) played
        at the speed of its fitting shift plus the engine's transposition. */
    double getDrawnLength (int eventIndex) const;

    //==============================================================================
    /** The context menu for the current selection. */
    juce::PopupMenu createContextMenu() const;
    void showContextMenu();
    void handleTimelineMenuResult (int result);

    /** Shuffles the selected events' samples, starts, lengths and colours among their tracks. */
    void randomizeVerticalOrder();

    /** Spreads the selected events' starts evenly over the loop, in track order. */
    void distributeEvenly();

    //==============================================================================
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void paint (juce::Graphics& g) override;
    void resized() override {}

private:
    /** What one paint needs to know about an event's sample. */
    struct EventLook
    {
        const SampleEntry* entry = nullptr;
        bool hasPitchClasses = false;
        std::optional<int> shift;
        double drawnLength = 1.0;
        juce::Colour barColour;
    };

    EventLook lookOf (const SequencerEvent& event, const PitchClassList& notes, int engineTranspose) const;
    void drawEventSegment (juce::Graphics& g, int track, const SequencerEvent& event, const EventLook& look,
                           double t0, double duration, double f0, double f1, bool withLabel, bool dragged);
    void drawPlayhead (juce::Graphics& g);

    SequencerEngine& engine() const noexcept { return processor.sequencerEngine; }
    static double storedLength (const SequencerEvent& event);

    DRISKAudioProcessor& processor;
    float pixelsPerSecond = 50.0f;
    int rootPitchClass = 0;
    std::set<int> selection;
    int anchorIndex = -1;

    bool dragging = false;
    int dragIndex = -1;
    float mouseDownX = 0.0f;
    float mouseDownY = 0.0f;
    double dragStartTime = 0.0;
    bool reordering = false;
    int reorderTarget = -1;

    const juce::Font labelFont;

    // Reused by every paint, so that painting does not allocate them anew.
    juce::Path waveform;
    juce::Path playheadMarker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimelineCanvas)
};
