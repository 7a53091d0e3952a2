#pragma once

#include "engine/processor/DRISKAudioProcessor.h"
#include "ui/sequencer/EventSelection.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <set>

/**
    The sequencer's events, one track each, as bars with their samples' waveforms over one loop,
    and the editing of them: selection, sideways drags that move an event in time, vertical
    drags that move it to another track, keys and a context menu.

    The selection, its anchor and the pressed event are held by identity, so they follow their
    events through any change of the event list, wherever it comes from.

    An event that starts outside the loop (at or past its end, after the loop was shortened) is
    never started by the engine. It is kept, and comes back when the loop grows; until then its
    track shows it only as a marker at the loop end, never as a bar inside the loop.

    Message thread only. It keeps no event pointers between calls: every edit looks the event
    up and goes through the engine's event list (a start is an atomic written in place; moves,
    shuffles, removals and clearing publish a new list), so the audio thread can play on while
    the user edits.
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

    /** Width of the marker at the loop end that stands for an event starting outside the loop. */
    static constexpr int outsideMarkerWidth = 14;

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

    /** The selected events' current indices. */
    const std::set<int>& getSelection() const { return selection.indices(); }
    int getAnchorIndex() const { return selection.getAnchor(); }
    bool isReordering() const noexcept { return reordering; }
    int getReorderTarget() const noexcept { return reorderTarget; }

    void selectAll();
    void clearSelection();

    /** How long the event's bar is drawn, in seconds: its length (1 s when it has none) played
        at the speed of its fitting shift plus the engine's transposition. */
    double getDrawnLength (int eventIndex) const;

    /** Whether the engine can start an event with this start in a loop of this length. */
    static bool startsInsideLoop (double start, double loopLength) noexcept;

    /** Where the event's bar begins on the drawn loop, in seconds, or nothing when it is not
        drawn as a bar: no such event, no sample, or a start outside the loop. The event being
        dragged shows where releasing it puts it. */
    std::optional<double> getDrawnStart (int eventIndex) const;

    /** The page's timer: repaints what changed since the last call, only the playhead's strip
        when nothing else moved, nothing when nothing did. */
    void repaintWhatChanged();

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
    void drawEventSegment (juce::Graphics& g, int track, const SequencerEvent& event, const EventLook& look, double t0,
                           double duration, double f0, double f1, bool withLabel, bool dragged);
    void drawOutsideMarker (juce::Graphics& g, int track, const SequencerEvent& event, double start, bool selected);
    void drawPlayhead (juce::Graphics& g);

    std::optional<double> drawnStartOf (const SequencerEvent& event, bool isDragged) const;

    /** The index of the pressed event now, -1 when there is none or it has gone. */
    int currentDragIndex() const;
    /** A digest of everything but the playhead that the canvas draws from the engine and library. */
    size_t contentDigest() const;
    int playheadPixel() const;

    SequencerEngine& engine() const noexcept { return processor.sequencerEngine; }
    static double storedLength (const SequencerEvent& event);

    DRISKAudioProcessor& processor;
    float pixelsPerSecond = 50.0f;
    int rootPitchClass = 0;
    EventSelection selection;

    bool dragging = false;
    std::weak_ptr<SequencerEvent> draggedEvent;
    float mouseDownX = 0.0f;
    float mouseDownY = 0.0f;
    double dragStartTime = 0.0;
    bool reordering = false;
    int reorderTarget = -1;

    const juce::Font labelFont;

    // What the last repaint that the timer asked for showed.
    size_t shownDigest = 0;
    int shownPlayheadX = -1;

    // Reused by every paint, so that painting does not allocate them anew.
    juce::Path waveform;
    juce::Path playheadMarker;
    juce::Path outsideNotch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimelineCanvas)
};
