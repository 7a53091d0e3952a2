#pragma once

#include "engine/processor/DRISKAudioProcessor.h"
#include "ui/sequencer/ActiveSamplesList.h"
#include "ui/sequencer/SequencerControlsBar.h"
#include "ui/sequencer/TimelineCanvas.h"
#include "ui/sequencer/TimelineRuler.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/**
    The "Sequencer" tab: transport bar, play-position readout, ruler, the timeline canvas in a
    scrolling viewport and the list of placed samples. It keeps the ruler's and the canvas's
    scale equal to the loop length over the viewport's width, turns sample files chosen in the
    library popup into timeline events, seeks from the ruler and removes events for the list.

    Message thread only; events live in the engine, the page keeps only what it last showed.
*/
class SequencerPanel : public juce::Component, public juce::Timer
{
public:
    explicit SequencerPanel (DRISKAudioProcessor& processorToUse);
    ~SequencerPanel() override;

    void setRootPitchClass (int root);

    /** Ruler and canvas follow the loop length over the viewport's width. */
    void updateTimelineScale();

    /** Loads the file into the library and appends an event for it at the loop start. */
    void addSampleFile (const juce::File& file);
    void addSampleFiles (const juce::Array<juce::File>& files);

    void seek (double seconds);
    void removeEvent (int eventIndex);

    /** The library folder key of an audio file: the name of its sample folder
        (SampleFolderFormat::sampleFolderOf). */
    static juce::String folderKeyFor (const juce::File& file);

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Every 33 ms: the position readout, the scale and list when the event count changed, and
        the canvas (its playhead moves). */
    void timerCallback() override;

    SequencerControlsBar& getControlsBar() noexcept { return controlsBar; }
    TimelineRuler& getRuler() noexcept { return *ruler; }
    TimelineCanvas& getCanvas() noexcept { return *canvas; }
    ActiveSamplesList& getActiveSamplesList() noexcept { return *activeSamples; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Label& getPositionLabel() noexcept { return positionLabel; }
    int getRootPitchClass() const noexcept { return rootPitchClass; }

private:
    /** Loads one chosen file under its folder key; true when its sample is in the library. */
    bool loadSampleFile (const juce::File& file);
    /** Appends an event for a loaded sample, at 0 and as long as the sample. */
    void appendEvent (const juce::String& name);

    DRISKAudioProcessor& processor;
    int rootPitchClass = 0;
    int lastEventCount = 0;

    SequencerControlsBar controlsBar;
    std::unique_ptr<TimelineRuler> ruler;
    std::unique_ptr<TimelineCanvas> canvas;
    std::unique_ptr<ActiveSamplesList> activeSamples;
    juce::Viewport viewport;
    juce::Label positionLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerPanel)
};
