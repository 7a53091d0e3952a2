/*
 * One emitter's row: a collapsed line with the index slot, run button, folder button, particle
 * tube, summary and volume, and an expanded layout that adds the per-emitter parameter controls.
 * Sliders and boxes are bound through attachments to the parameter ids that parameterId builds for
 * this emitter index, while the note source and folder go straight to the emitter engine. A timer
 * polls the engine for this emitter's folder changes and running state and drives a short pulse of
 * the status dot, and it ticks faster while the row is expanded. The panel supplies the root pitch
 * class and receives the expand and loading callbacks.
 */
#include "ui/emitter/EmitterRow.h"
#include "ui/theme/ThemeColours.h"

#include "engine/processor/DRISKAudioProcessor.h"
#include "engine/processor/ParameterIds.h"
#include "ui/scalebadge/ChordNames.h"
#include "ui/theme/ColourShades.h"
#include "ui/theme/ControlsBarStyle.h"
#include "ui/theme/PitchClassColours.h"
#include "ui/theme/ThemeFonts.h"

namespace
{
// Shared by every row of every editor, so that running rows take turns with their pulses.
// Message thread only.
int pulseTickCounter = 0;

// Run button labels, swapped by timerCallback when the engine's running state changes.
const juce::String playSymbol = juce::String::charToString ((juce::juce_wchar) 0x25b6);      // ▶
const juce::String stopSymbol = juce::String::charToString ((juce::juce_wchar) 0x25a0);      // ■
// Drawn in the index slot to show whether the row is expanded.
const juce::String expandedSymbol = juce::String::charToString ((juce::juce_wchar) 0x25be);  // ▾
const juce::String collapsedSymbol = juce::String::charToString ((juce::juce_wchar) 0x25b8); // ▸
// Joins the parts of the collapsed summary.
const juce::String separator = juce::String (" ") + juce::String::charToString ((juce::juce_wchar) 0xb7) + " ";

// Item id of "Off" in the note box; note n takes id n + 2, so note 0 is id 2 and note 127 is id
// 129.
constexpr int midiNoteOffId = 1;
// Item id of "Chord" in the source box, which the engine receives as note source 1; "Scale" is id
// 1 and source 0.
constexpr int chordSourceId = 2;

/** A label at the column's left edge and its control from 4 px right of it to 4 px before the
    column's right edge. */
void placeLabelAndControl (juce::Rectangle<int> strip, int labelWidth, int cut, juce::Component& label,
                           juce::Component& control)
{
    // Label and control share the strip's height, with cut trimmed from the top and bottom of
    // each.
    label.setBounds (strip.removeFromLeft (labelWidth).reduced (0, cut));
    control.setBounds (strip.withTrimmedLeft (4).withTrimmedRight (4).reduced (0, cut));
}
} // namespace

//==============================================================================
EmitterRow::EmitterRow (DRISKAudioProcessor& p, int index)
    : processor (p),
      emitterIndex (index),
      tube (index),
      folderButton (&p.sampleLibrary, p.getSamplesRootFolder().getFullPathName())
{
    auto& parameters = processor.parameters;
    auto& engine = processor.emitterEngine;

    runButton.setButtonText (playSymbol);
    runButton.onClick = [this] { toggleRun(); };
    addAndMakeVisible (runButton);

    ControlsBarStyle::styleVolumeSlider (volumeSlider);
    addAndMakeVisible (volumeSlider);
    addLabel (volumeLabel, "Vol");
    // Binds the slider to this emitter's own volume parameter, named through parameterId.
    volumeAttachment =
        std::make_unique<SliderAttachment> (parameters, parameterId (ParameterIds::Emitter::volume), volumeSlider);

    // Shared look for the voices and glide sliders: value bars that show whole numbers.
    auto setUpBarSlider = [this] (juce::Slider& slider) {
        ControlsBarStyle::styleValueBar (slider, ThemeColours::transparent, ThemeColours::violet);
        slider.setNumDecimalPlacesToDisplay (0);
        addAndMakeVisible (slider);
    };

    setUpBarSlider (maxParticlesSlider);
    addLabel (maxParticlesLabel, "Voices");
    maxParticlesAttachment = std::make_unique<SliderAttachment> (
        parameters, parameterId (ParameterIds::Emitter::maxParticles), maxParticlesSlider);

    orderBox.addItem ("Random", 1);
    orderBox.addItem ("Alpha", 2);
    addAndMakeVisible (orderBox);
    addLabel (orderLabel, "Order");
    orderAttachment =
        std::make_unique<ComboBoxAttachment> (parameters, parameterId (ParameterIds::Emitter::mode), orderBox);

    // addItemList numbers items from 1, so "1/8" is 1 and "1" is 4.
    rhythmBox.addItemList ({ "1/8", "1/4", "1/2", "1" }, 1);
    addAndMakeVisible (rhythmBox);
    addLabel (rhythmLabel, "Rate");
    rhythmAttachment =
        std::make_unique<ComboBoxAttachment> (parameters, parameterId (ParameterIds::Emitter::rhythm), rhythmBox);

    // The button's choice goes through chooseFolder, which checks the folder and loads it after a
    // delay.
    folderButton.onFolderSelected = [this] (const juce::String& name) { chooseFolder (name); };
    // A restored project may name a folder the library does not hold now: the emitter keeps the
    // name, and the row shows it as missing.
    folderButton.setMarksMissingFolder (true);
    addAndMakeVisible (folderButton);
    // The button starts on the folder that the engine already holds for this emitter.
    showEmitterFolder();

    // Every row that is built sets its emitter to chord notes, once now and once more when
    // the asynchronous notification arrives.
    noteSourceBox.addItem ("Scale", 1);
    noteSourceBox.addItem ("Chord", chordSourceId);
    noteSourceBox.setSelectedId (chordSourceId, juce::sendNotificationAsync);
    // Assigned before the asynchronous change message is delivered, so noteSourceChanged still
    // runs for the initial selection.
    noteSourceBox.onChange = [this] { noteSourceChanged(); };
    engine.setNoteSource (emitterIndex, 1);
    addAndMakeVisible (noteSourceBox);
    addLabel (noteSourceLabel, "Source");

    setUpBarSlider (glideSlider);
    addLabel (glideLabel, "Glide");
    glideAttachment =
        std::make_unique<SliderAttachment> (parameters, parameterId (ParameterIds::Emitter::glide), glideSlider);

    ControlsBarStyle::showWholeMilliseconds (glideSlider);

    midiNoteBox.addItem ("Off", midiNoteOffId);
    for (int note = 0; note < 128; ++note)
        midiNoteBox.addItem (midiNoteName (note), note + 2);
    addAndMakeVisible (midiNoteBox);
    addLabel (midiNoteLabel, "Note");
    midiNoteAttachment =
        std::make_unique<ComboBoxAttachment> (parameters, parameterId (ParameterIds::Emitter::midiNote), midiNoteBox);
    // Set after the attachment has chosen the initial item, so the call at the end of the
    // constructor brings the rhythm box in line with that item.
    midiNoteBox.onChange = [this] { midiNoteChanged(); };

    tube.setVoiceDisplays (&engine.getVoiceDisplays());
    tube.setEmitterEngine (&engine);
    // Clicks on the particles and the summary expand or collapse the row (mouseDown).
    tube.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (tube);

    summaryLabel.setColour (juce::Label::textColourId, ThemeColours::text);
    summaryLabel.setJustificationType (juce::Justification::centredLeft);
    summaryLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (summaryLabel);

    // The first timer runs at 50 ms; from the first change of running state or expansion,
    // restartTimer uses 33 or 100 ms.
    startTimer (50);
    midiNoteChanged();
    updateStatusText();
}

EmitterRow::~EmitterRow()
{
    stopTimer();
    // The attachments go first, while every control they hold is still alive; otherwise members
    // are destroyed after this body in reverse order of declaration.
    volumeAttachment.reset();
    glideAttachment.reset();
    maxParticlesAttachment.reset();
    orderAttachment.reset();
    rhythmAttachment.reset();
    midiNoteAttachment.reset();
}

juce::String EmitterRow::parameterId (const char* suffix) const
{
    return ParameterIds::emitter (emitterIndex, suffix);
}

void EmitterRow::addLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (makeThemeFont (11.0f));
    label.setColour (juce::Label::textColourId, ThemeColours::text);
    label.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (label);
}

juce::String EmitterRow::midiNoteName (int noteNumber)
{
    // The octave is noteNumber / 12 - 2, so note 60 gives 3 and note 0 gives -2.
    return noteNameWithSharps (noteNumber) + juce::String (noteNumber / 12 - 2);
}

//==============================================================================
void EmitterRow::setExpanded (bool shouldBeExpanded)
{
    if (shouldBeExpanded == expanded)
        return;

    expanded = shouldBeExpanded;
    // Expansion changes the tick rate and which controls and which summary are shown.
    restartTimer();
    updateStatusText();
    resized();
    repaint();
}

void EmitterRow::restartTimer()
{
    // With the pulse lengths in timerCallback, a pulse lasts about 200 ms in both layouts: 6 × 33
    // ms expanded and 2 × 100 ms collapsed.
    startTimer (expanded ? 33 : 100);
}

void EmitterRow::setRootPitchClass (int root)
{
    rootPitchClass = reducePitchClass (root);
    const auto c = rowColour();
    // The particles and the volume track take the row's varied colour, and the thumb takes a
    // lighter shade of it.
    tube.setParticleColour (c);
    volumeSlider.setColour (juce::Slider::trackColourId, c);
    volumeSlider.setColour (juce::Slider::thumbColourId, lightenedTowardWhite (c, 0.8333333f));
    repaint();
}

juce::Colour EmitterRow::rootColour() const
{
    return pitchClassColour (rootPitchClass);
}

juce::Colour EmitterRow::varied (juce::Colour colour) const
{
    // Emitters get small fixed variations of one colour: index 5 gives saturation 0.85 + 0.05 × 1
    // = 0.90 and brightness 0.9 + 0.05 × 2 = 1.0, and the pattern repeats every 12 indices.
    const float saturation = 0.85f + 0.05f * (float) (emitterIndex % 4);
    const float brightness = 0.9f + 0.05f * (float) (emitterIndex % 3);
    return colour.withMultipliedSaturation (saturation).withMultipliedBrightness (brightness);
}

juce::Colour EmitterRow::rowColour() const
{
    return varied (rootColour());
}

//==============================================================================
void EmitterRow::toggleRun()
{
    auto& engine = processor.emitterEngine;
    // Asks the engine rather than the button's symbol, which can lag by a tick.
    if (engine.isRunning (emitterIndex))
        engine.stopEmitter (emitterIndex);
    else
        engine.startEmitter (emitterIndex);
}

void EmitterRow::noteSourceChanged()
{
    processor.emitterEngine.setNoteSource (emitterIndex, noteSourceBox.getSelectedId() == chordSourceId ? 1 : 0);
}

void EmitterRow::midiNoteChanged()
{
    const bool off = midiNoteBox.getSelectedId() == midiNoteOffId;
    // Rhythm applies only without a MIDI note, so it is enabled and bright only then; an expanded
    // row is laid out again because its rhythm line comes and goes.
    rhythmBox.setEnabled (off);
    rhythmLabel.setEnabled (off);
    rhythmLabel.setColour (juce::Label::textColourId, off ? ThemeColours::text : ThemeColours::dimText);
    if (expanded)
        resized();
    updateStatusText();
}

void EmitterRow::chooseFolder (const juce::String& folderName)
{
    if (folderName.isEmpty())
        return;

    const auto folder = processor.getSamplesRootFolder().getChildFile (folderName);
    // A name that the samples root does not hold as a folder is not loaded, and the button goes
    // back to the engine's current folder.
    if (! folder.isDirectory())
    {
        showEmitterFolder();
        return;
    }

    // The panel shows its overlay first; the load itself runs later on the message thread.
    if (onLoadingStarted)
        onLoadingStarted (folderName);

    // The row (and with it the page) may be gone when the delay ends: then nothing is loaded.
    juce::Component::SafePointer<EmitterRow> row (this);
    juce::Timer::callAfterDelay (folderLoadDelayMs, [row, folder, folderName] {
        if (auto* alive = row.getComponent())
            alive->loadChosenFolder (folder, folderName);
    });
}

void EmitterRow::loadChosenFolder (const juce::File& folder, const juce::String& folderName)
{
    // A folder deleted during the delay is refused like one deleted before the choice.
    if (folder.isDirectory())
    {
        processor.sampleLibrary.loadFolder (folder, folderName);
        // The library loads the samples before the engine is pointed at the folder name.
        processor.emitterEngine.setFolder (emitterIndex, folderName);
    }
    showEmitterFolder();
    // Called whether the folder was loaded or refused, so the overlay started in chooseFolder
    // always ends.
    if (onLoadingFinished)
        onLoadingFinished();
}

void EmitterRow::showEmitterFolder()
{
    // Counted before the folder is read: a change in between shows at the next tick.
    shownFolderChanges = processor.emitterEngine.getFolderChangeCount (emitterIndex);
    folderButton.setFolder (processor.emitterEngine.getFolder (emitterIndex));
}

void EmitterRow::updateStatusText()
{
    // Example: chord notes, no MIDI note, a 1/4 rate, Random order and 8 voices read "Chord · 1/4
    // · Random · 8v"; with a MIDI note set, its name replaces the rate.
    auto text = juce::String (noteSourceBox.getSelectedId() == chordSourceId ? "Chord" : "Scale");
    text << separator << (midiNoteBox.getSelectedId() == midiNoteOffId ? rhythmBox.getText() : midiNoteBox.getText());
    text << separator << orderBox.getText();
    text << separator << juce::String ((int) maxParticlesSlider.getValue()) << "v";

    summaryLabel.setText (text, juce::dontSendNotification);
    tube.setVisible (true);

    const bool rhythmShown = midiNoteBox.getSelectedId() == midiNoteOffId;
    // A collapsed row shows the summary in place of the detailed controls, while the run button,
    // tube, volume slider and folder button stay in both layouts.
    summaryLabel.setVisible (! expanded);
    volumeSlider.setVisible (true);
    folderButton.setVisible (true);
    for (auto* c : std::initializer_list<juce::Component*> { &volumeLabel, &maxParticlesSlider, &maxParticlesLabel,
                                                             &orderBox, &orderLabel, &noteSourceBox, &noteSourceLabel,
                                                             &glideSlider, &glideLabel, &midiNoteBox, &midiNoteLabel })
        c->setVisible (expanded);
    // The rhythm line also needs the note box set to "Off".
    rhythmBox.setVisible (expanded && rhythmShown);
    rhythmLabel.setVisible (expanded && rhythmShown);
}

//==============================================================================
void EmitterRow::timerCallback()
{
    // A restored state sets the folders without this row (and on any thread); only this
    // emitter's own changes show here.
    if (processor.emitterEngine.getFolderChangeCount (emitterIndex) != shownFolderChanges)
        showEmitterFolder();

    const bool running = processor.emitterEngine.isRunning (emitterIndex);
    // Only a change from the shown state relabels the button, retimes the timer and repaints.
    if (running != shownRunning)
    {
        shownRunning = running;
        runButton.setButtonText (running ? stopSymbol : playSymbol);
        restartTimer();
        updateStatusText();
        repaint();
    }

    // Counts down the ticks of a lit pulse and turns it off on the last one.
    if (pulseTicksLeft > 0 && --pulseTicksLeft == 0)
    {
        pulseOn = false;
        repaint();
    }

    if (shownRunning && ! pulseOn)
    {
        ++pulseTickCounter;
        // A row lights when its own increment lands the shared counter on a multiple of 5
        // (collapsed) or 15 (expanded); the pulse then lasts 2 or 6 ticks.
        if (pulseTickCounter % (expanded ? 15 : 5) == 0)
        {
            pulseOn = true;
            pulseTicksLeft = expanded ? 6 : 2;
            repaint();
        }
    }
}

void EmitterRow::mouseDown (const juce::MouseEvent& event)
{
    auto* hit = getComponentAt (event.position);
    // Clicks on the row's own background, the tube or the summary toggle expansion; clicks on
    // other children stay with them.
    if (hit == nullptr || hit == this || hit == &tube || hit == &summaryLabel)
        if (onToggleExpand)
            onToggleExpand (emitterIndex);
}

//==============================================================================
void EmitterRow::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();

    // An expanded row fills its area with the window background, varied like its colour.
    if (expanded)
        g.fillAll (varied (ThemeColours::windowBackground));

    const int lineHeight = juce::jmin (height, 1);
    g.setColour (ThemeColours::faintLine);
    g.fillRect (0, height - lineHeight, width, lineHeight);

    const int slotX = 4;
    // In a 40 px collapsed row the slot is 32 × 24 at (4, 8); in a 140 px expanded row it is 32 ×
    // 20 at (4, 6).
    const int slotWidth = juce::jmin (36, width - 4) - 4;
    const int slotY = expanded ? 6 : 8;
    const int slotHeight = expanded ? juce::jmin (28, height - 4) - 8 : height - 16;
    const juce::Rectangle<int> slot (slotX, slotY, juce::jmax (0, slotWidth), juce::jmax (0, slotHeight));

    // Idle slots are a fixed dark grey, varied by index like the running colour.
    const auto slotColour = shownRunning ? rowColour() : varied (juce::Colour (0xff2a2a2a));
    g.setColour (slotColour);
    g.fillRoundedRectangle (slot.toFloat(), 6.0f);

    // Dark text on bright running slots, theme text otherwise.
    g.setColour (shownRunning && slotColour.getBrightness() > 0.5f ? ThemeColours::black : ThemeColours::text);
    // Adding a style to a font drops its typeface, and with it the embedded face and its glyph
    // fallback: the bold theme face gives the same weight and keeps both.
    g.setFont (makeThemeBoldFont (11.0f));
    auto text = slot;
    // The expand arrow takes up to 12 px at the left, and the one-based index is centred in the
    // rest.
    g.drawText (expanded ? expandedSymbol : collapsedSymbol, text.removeFromLeft (juce::jmin (12, slot.getWidth())),
                juce::Justification::centred, true);
    g.drawText (juce::String (emitterIndex + 1), text, juce::Justification::centred, true);

    if (! expanded && shownRunning)
    {
        // The dot lightens while a pulse is lit.
        const auto dotColour = pulseOn ? lightenedTowardWhite (rootColour(), 0.7692308f) : rootColour();
        g.setColour (dotColour);
        // In the gap between the slot and the run button: any further right, the button
        // (a child, drawn over the row) would hide all but a sliver of it.
        const int dotX = (slot.getRight() + runButton.getX()) / 2 - 3;
        // A 6 px dot, centred vertically on the slot.
        g.fillEllipse ((float) dotX, (float) (slot.getY() + slot.getHeight() / 2 - 3), 6.0f, 6.0f);
    }
}

//==============================================================================
void EmitterRow::resized()
{
    if (expanded)
        layoutExpanded();
    else
        layoutCollapsed();
}

void EmitterRow::layoutCollapsed()
{
    auto area = getLocalBounds().reduced (2);
    area.removeFromLeft (36); // the index slot, drawn by paint
    area.removeFromLeft (4);
    runButton.setBounds (area.removeFromLeft (28).reduced (2, 4));
    area.removeFromLeft (4);
    folderButton.setBounds (area.removeFromLeft (80).reduced (2, 4));
    area.removeFromLeft (4);
    volumeSlider.setBounds (area.removeFromRight (160).reduced (2, 6));
    summaryLabel.setBounds (area.removeFromRight (120).reduced (4, 4));
    // The tube takes whatever is left, the row's width minus 440 px, which is 160 px on a 600 px
    // row.
    tube.setBounds (area.reduced (4, 6));
}

void EmitterRow::layoutExpanded()
{
    auto area = getLocalBounds().reduced (2);
    // A third of the width inside the 2 px margin, taken before the header and strips are cut off.
    const int columnWidth = area.getWidth() / 3;

    auto header = area.removeFromTop (28);
    header.removeFromLeft (36);
    header.removeFromLeft (4);
    folderButton.setBounds (header.removeFromLeft (140).reduced (2));

    area.removeFromTop (4);

    // Under the 28 px header and a 4 px gap comes a 44 px strip holding the run button, the tube
    // and a 140 px volume column, then another 4 px gap and the three control columns.
    auto tubeStrip = area.removeFromTop (44);
    runButton.setBounds (tubeStrip.removeFromLeft (40).reduced (4));
    tubeStrip.removeFromLeft (4);
    auto volumeColumn = tubeStrip.removeFromRight (140);
    volumeLabel.setBounds (volumeColumn.removeFromTop (14));
    volumeSlider.setBounds (volumeColumn.reduced (2));
    tubeStrip.removeFromRight (4);
    tube.setBounds (tubeStrip.reduced (2));

    area.removeFromTop (4);

    auto first = area.removeFromLeft (columnWidth);
    auto second = area.removeFromLeft (columnWidth);
    auto third = area;

    placeLabelAndControl (first.removeFromTop (24), 44, 2, noteSourceLabel, noteSourceBox);

    placeLabelAndControl (second.removeFromTop (24), 32, 2, midiNoteLabel, midiNoteBox);
    // The rhythm line sits under the note box only when no MIDI note is set; otherwise it gets
    // empty bounds.
    if (midiNoteBox.getSelectedId() == midiNoteOffId)
    {
        placeLabelAndControl (second.removeFromTop (20), 32, 0, rhythmLabel, rhythmBox);
    }
    else
    {
        rhythmLabel.setBounds ({});
        rhythmBox.setBounds ({});
    }

    placeLabelAndControl (third.removeFromTop (20), 36, 2, orderLabel, orderBox);
    placeLabelAndControl (third.removeFromTop (18), 36, 0, glideLabel, glideSlider);
    placeLabelAndControl (third.removeFromTop (18), 44, 0, maxParticlesLabel, maxParticlesSlider);
}
