#include "ui/sequencer/SequencerPanel.h"
#include "ui/theme/ThemeColours.h"

#include "engine/library/SampleFolderFormat.h"

#include "ui/theme/PitchClassColours.h"

namespace
{
constexpr int controlsBarHeight = 36;
constexpr int margin = 8;
constexpr int topRowHeight = 30;
constexpr int positionLabelWidth = 80;
constexpr int listHeight = 120;
constexpr int rulerHeight = 30;
constexpr float defaultPixelsPerSecond = 50.0f;
} // namespace

SequencerPanel::SequencerPanel (DRISKAudioProcessor& processorToUse)
    : processor (processorToUse),
      controlsBar (processorToUse)
{
    addAndMakeVisible (controlsBar);
    controlsBar.onLengthChanged = [this] (double) { updateTimelineScale(); };

    ruler = std::make_unique<TimelineRuler>();
    canvas = std::make_unique<TimelineCanvas> (processor);
    activeSamples = std::make_unique<ActiveSamplesList> (processor);

    ruler->onSeek = [this] (double seconds) { seek (seconds); };

    viewport.setViewedComponent (canvas.get(), false);
    viewport.setScrollBarsShown (true, true);
    addAndMakeVisible (viewport);
    addAndMakeVisible (*ruler);
    addAndMakeVisible (*activeSamples);

    positionLabel.setColour (juce::Label::textColourId, ThemeColours::text);
    positionLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (positionLabel);

    activeSamples->onRemoveRequested = [this] (int index) { removeEvent (index); };
    controlsBar.onSampleFileChosen = [this] (const juce::File& file) { addSampleFile (file); };
    controlsBar.onSampleFilesChosen = [this] (const juce::Array<juce::File>& files) { addSampleFiles (files); };

    startTimer (33);
}

SequencerPanel::~SequencerPanel()
{
    stopTimer();
}

void SequencerPanel::setRootPitchClass (int root)
{
    rootPitchClass = reducePitchClass (root);
    canvas->setRootPitchClass (rootPitchClass);
    activeSamples->setRootPitchClass (rootPitchClass);
}

//==============================================================================
void SequencerPanel::paint (juce::Graphics& g)
{
    g.fillAll (ThemeColours::windowBackground);
}

void SequencerPanel::resized()
{
    auto area = getLocalBounds();
    controlsBar.setBounds (area.removeFromTop (controlsBarHeight));

    area.reduce (margin, margin);
    auto topRow = area.removeFromTop (topRowHeight);
    positionLabel.setBounds (topRow.removeFromRight (positionLabelWidth));
    area.removeFromTop (margin);

    activeSamples->setBounds (area.removeFromBottom (listHeight));
    area.removeFromBottom (margin);
    ruler->setBounds (area.removeFromTop (rulerHeight));
    viewport.setBounds (area);

    updateTimelineScale();
}

void SequencerPanel::updateTimelineScale()
{
    if (viewport.getWidth() <= 0)
        return;

    // Once the tracks scroll, the vertical scroll bar takes its width from the canvas: the loop
    // fits in what is left, or its end would hide behind a horizontal scroll bar.
    const int tracksHeight = processor.sequencerEngine.getNumEvents() * TimelineCanvas::trackHeight;
    const bool tracksScroll = tracksHeight > viewport.getHeight();
    const int width = juce::jmax (1, viewport.getWidth() - (tracksScroll ? viewport.getScrollBarThickness() : 0));

    const double loop = processor.sequencerEngine.getLoopLength();
    const float scale = loop > 0.0 ? (float) (width / loop) : defaultPixelsPerSecond;
    ruler->setLengthAndScale (loop, scale);
    canvas->setPixelsPerSecond (scale);

    canvas->setSize (width, juce::jmax (viewport.getHeight(), tracksHeight));

    // A canvas that shrank under a scrolled view would stay where it was, above the top:
    // the viewport then keeps both scroll bars and hides the playhead's marker. (The canvas
    // never needs a horizontal bar, so the whole height is what shows.)
    const int lowestTop = juce::jmin (0, viewport.getHeight() - canvas->getHeight());
    if (canvas->getY() < lowestTop || canvas->getX() < 0)
        viewport.setViewPosition (0, -lowestTop);
}

//==============================================================================
void SequencerPanel::timerCallback()
{
    auto& engine = processor.sequencerEngine;
    positionLabel.setText (juce::String (engine.getPosition(), 2) + "s", juce::dontSendNotification);

    const int count = engine.getNumEvents();
    if (count != lastEventCount)
    {
        lastEventCount = count;
        updateTimelineScale();
    }

    // Rebuilt for any new event list (also a move or shuffle that keeps the count).
    activeSamples->refresh();
    canvas->repaintWhatChanged();
}

//==============================================================================
juce::String SequencerPanel::folderKeyFor (const juce::File& file)
{
    return SampleFolderFormat::sampleFolderOf (file).getFileName();
}

bool SequencerPanel::loadSampleFile (const juce::File& file)
{
    auto& library = processor.sampleLibrary;
    return library.loadSample (file, {}, folderKeyFor (file))
           && library.findSample (file.getFileNameWithoutExtension()) != nullptr;
}

void SequencerPanel::appendEvent (const juce::String& name)
{
    const auto* entry = processor.sampleLibrary.findSample (name);
    if (entry == nullptr)
        return;

    const double duration = entry->hasAudio() && entry->sourceRate > 0.0 ? entry->getLength() / entry->sourceRate : 0.0;

    // The length travels with the new event, so the audio thread never fires it without one.
    processor.sequencerEngine.addEvent (name, duration);
}

void SequencerPanel::addSampleFile (const juce::File& file)
{
    if (! loadSampleFile (file))
        return;

    appendEvent (file.getFileNameWithoutExtension());
    activeSamples->rebuild();
    canvas->repaint();
}

void SequencerPanel::addSampleFiles (const juce::Array<juce::File>& files)
{
    juce::StringArray loaded;
    {
        // One published library for all the files, which the audio thread has before it meets
        // their events.
        SampleLibrary::LoadBatch batch (processor.sampleLibrary);
        for (const auto& file : files)
            if (loadSampleFile (file))
                loaded.add (file.getFileNameWithoutExtension());
    }

    for (const auto& name : loaded)
        appendEvent (name);

    activeSamples->rebuild();
    canvas->repaint();
}

void SequencerPanel::seek (double seconds)
{
    processor.sequencerEngine.setPosition (seconds);
    canvas->repaint();
}

void SequencerPanel::removeEvent (int eventIndex)
{
    processor.sequencerEngine.removeEvent (eventIndex);
    activeSamples->rebuild();
    canvas->repaint();
}
