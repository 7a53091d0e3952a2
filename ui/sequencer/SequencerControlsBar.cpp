/*
 * Lays out the sequencer's transport, volume, glide, loop length, note source and library controls
 * in one bar. Volume and glide are bound to parameters through attachments. Play, length and
 * source call the engine directly. The loop length is held in this bar's own field, read from the
 * engine once and changed in 1 s steps. A 100 ms timer polls the play state to swap the play
 * symbol. Library opens a popup that passes chosen files on through this bar's callbacks.
 */
#include "ui/sequencer/SequencerControlsBar.h"
#include "ui/theme/ThemeColours.h"

#include "engine/library/GlobalSettings.h"
#include "engine/processor/ParameterIds.h"
#include "ui/theme/ControlsBarStyle.h"
#include "ui/theme/DRISKLookAndFeel.h"
#include "ui/sequencer/SequencerLibraryPopup.h"

namespace
{
const juce::String playSymbol = juce::String::fromUTF8 ("\xe2\x96\xb6"); // U+25B6
const juce::String stopSymbol = juce::String::fromUTF8 ("\xe2\x96\xa0"); // U+25A0
const juce::String leftSymbol = juce::String::fromUTF8 ("\xe2\x97\x80"); // U+25C0

// ComboBox item IDs must be non-zero, since 0 means no selection.
constexpr int scaleItemId = 1;
constexpr int chordItemId = 2;
} // namespace

SequencerControlsBar::SequencerControlsBar (DRISKAudioProcessor& processorToUse) : processor (processorToUse)
{
    playButton.setButtonText (playSymbol);
    playButton.onClick = [this] { togglePlay(); };

    ControlsBarStyle::styleVolumeSlider (volumeSlider);
    ControlsBarStyle::styleCaption (volumeLabel, "Vol");

    ControlsBarStyle::styleValueBar (glideSlider, ThemeColours::windowBackground, ThemeColours::violet);

    decreaseButton.setButtonText (leftSymbol);
    decreaseButton.onClick = [this] { decreaseLength(); };
    lengthLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    lengthLabel.setJustificationType (juce::Justification::centred);
    // The increase button reuses the right-pointing play symbol as its arrow.
    increaseButton.setButtonText (playSymbol);
    increaseButton.onClick = [this] { increaseLength(); };

    noteSourceBox.addItem ("Scale", scaleItemId);
    noteSourceBox.addItem ("Chord", chordItemId);
    // Delivered after construction, once the handler below is installed: every new bar puts
    // the sequencer on the chord notes.
    noteSourceBox.setSelectedId (chordItemId, juce::sendNotificationAsync);
    // The handler reads only the selected ID, so it works whichever way the change was made.
    noteSourceBox.onChange = [this] { setNoteSource(); };
    ControlsBarStyle::styleCaption (sourceLabel, "Source");

    libraryButton.setButtonText ("Library");
    libraryButton.onClick = [this] { openLibraryPopup(); };

    for (auto* child : std::initializer_list<juce::Component*> { &playButton, &volumeSlider, &volumeLabel, &glideSlider,
                                                                 &decreaseButton, &lengthLabel, &increaseButton,
                                                                 &noteSourceBox, &sourceLabel, &libraryButton })
        addAndMakeVisible (child);

    volumeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        processor.parameters, ParameterIds::sequencerVolume, volumeSlider);
    glideAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        processor.parameters, ParameterIds::sequencerPortamento, glideSlider);
    ControlsBarStyle::showWholeMilliseconds (glideSlider);

    // Read once here. After that the bar changes the engine's length and does not read it back.
    loopLength = processor.sequencerEngine.getLoopLength();
    showLength();

    startTimer (100);
}

SequencerControlsBar::~SequencerControlsBar()
{
    // Stopped before the members go, so no tick reaches a control that is being destroyed.
    stopTimer();
}

//==============================================================================
void SequencerControlsBar::togglePlay()
{
    auto& engine = processor.sequencerEngine;
    if (engine.isPlaying())
        engine.stop();
    else
        engine.play();
}

void SequencerControlsBar::decreaseLength()
{
    // Steps of one second within the bar's bounds: from 5 s a decrease gives 4 s.
    if (loopLength > minimumLength)
        applyLength (loopLength - 1.0);
}

void SequencerControlsBar::increaseLength()
{
    if (loopLength < maximumLength)
        applyLength (loopLength + 1.0);
}

void SequencerControlsBar::applyLength (double newLength)
{
    loopLength = newLength;
    showLength();
    // The engine gets at least minimumLength, while the field, the label and the callback keep the
    // stepped value.
    processor.sequencerEngine.setLoopLength (juce::jmax (loopLength, minimumLength));
    if (onLengthChanged != nullptr)
        onLengthChanged (loopLength);
}

void SequencerControlsBar::showLength()
{
    // The label shows whole seconds: 4.5 would read "4s".
    lengthLabel.setText (juce::String ((int) loopLength) + "s", juce::dontSendNotification);
}

void SequencerControlsBar::setNoteSource()
{
    // Chord is sent as 1 and any other choice as 0.
    processor.sequencerEngine.setNoteSource (noteSourceBox.getSelectedId() == chordItemId ? 1 : 0);
}

void SequencerControlsBar::openLibraryPopup()
{
    // Each press builds a new popup from the library and the samples root path set in the global
    // settings.
    auto popup = std::make_unique<SequencerLibraryPopup> (
        processor.sampleLibrary, GlobalSettings::getInstance().getSamplesRoot().getFullPathName());
    // The callbacks are copied now, so a later reassignment on this bar does not reach a popup
    // that is already open.
    popup->onSampleFileChosen = onSampleFileChosen;
    popup->onSampleFilesChosen = onSampleFilesChosen;
    // The root is passed on only when the look and feel is the editor's theme; otherwise the popup
    // keeps its own.
    if (auto* editorTheme = dynamic_cast<DRISKLookAndFeel*> (&getLookAndFeel()))
        popup->setRootPitchClass (editorTheme->getRootPitchClass());
    SequencerLibraryPopup::show (std::move (popup), &libraryButton);
}

//==============================================================================
void SequencerControlsBar::timerCallback()
{
    const bool playing = processor.sequencerEngine.isPlaying();
    // Only a change of state swaps the symbol and repaints, so most ticks do nothing.
    if (playing == shownPlaying)
        return;

    shownPlaying = playing;
    playButton.setButtonText (playing ? stopSymbol : playSymbol);
    repaint();
}

void SequencerControlsBar::paint (juce::Graphics& g)
{
    g.setColour (ThemeColours::faintLine);
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
}

void SequencerControlsBar::resized()
{
    constexpr int groupGap = 5;
    auto area = getLocalBounds().reduced (4);

    // Groups go left to right with 5 px gaps; width past the library button is left empty.
    playButton.setBounds (area.removeFromLeft (36));
    area.removeFromLeft (groupGap);

    ControlsBarStyle::placeCaptioned (area, 100, 28, volumeLabel, volumeSlider);
    area.removeFromLeft (groupGap);

    glideSlider.setBounds (area.removeFromLeft (140).reduced (2, 0));
    area.removeFromLeft (groupGap);

    // A 90 px group: a 24 px button at each end and the length label in the 42 px between them,
    // inset 2 px.
    auto lengthGroup = area.removeFromLeft (90);
    decreaseButton.setBounds (lengthGroup.removeFromLeft (24));
    increaseButton.setBounds (lengthGroup.removeFromRight (24));
    lengthLabel.setBounds (lengthGroup.reduced (2, 0));
    area.removeFromLeft (groupGap);

    ControlsBarStyle::placeCaptioned (area, 120, 42, sourceLabel, noteSourceBox);
    area.removeFromLeft (groupGap);

    libraryButton.setBounds (area.removeFromLeft (70));
}
