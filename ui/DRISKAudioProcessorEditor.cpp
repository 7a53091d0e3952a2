/*
 * Builds the plugin window: it creates the four pages and the scale badge, puts the pages in tabs,
 * wires the processor's scale and chord callbacks, and shows a loading overlay for
 * overlayMilliseconds. A 33 ms timer dispatches the processor's pending notifications, which may
 * run those callbacks. The timer also reapplies the root pitch class when the processor's atomic
 * changes, and copies the emitter page's expanded row back into the processor. The destructor
 * stops the timer and clears the callbacks before tearing the pages down.
 */
#include "ui/DRISKAudioProcessorEditor.h"
#include "ui/theme/ThemeColours.h"

#include "engine/processor/DRISKAudioProcessor.h"
#include "ui/LoadingOverlay.h"
#include "ui/theme/PitchClassColours.h"
#include "ui/scalebadge/ScaleBadge.h"
#include "ui/emitter/EmitterPanel.h"
#include "ui/looper/LooperPanel.h"
#include "ui/sequencer/SequencerPanel.h"
#include "ui/settings/SettingsPanel.h"

DRISKAudioProcessorEditor::DRISKAudioProcessorEditor (DRISKAudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      processor (processorToEdit)
{
    setLookAndFeel (&lookAndFeel);

    emitterPanel = std::make_unique<EmitterPanel> (processor);
    looperPanel = std::make_unique<LooperPanel> (processor);
    sequencerPanel = std::make_unique<SequencerPanel> (processor);
    scaleBadge = std::make_unique<ScaleBadge> (processor);
    settingsPanel = std::make_unique<SettingsPanel> (processor);

    // Restores the expanded row that a timer tick stored in the processor; a negative value means
    // no row.
    const int expanded = processor.expandedEmitterIndex.load();
    if (expanded >= 0)
        emitterPanel->setExpandedEmitter (expanded);

    tabs.setLookAndFeel (&lookAndFeel);
    const juce::Colour tabColour (ThemeColours::panelBackground);
    // The last argument false means the tabs do not delete the pages, which the unique_ptrs own,
    // so the destructor clears the tabs before resetting the pages.
    tabs.addTab ("Emitter", tabColour, emitterPanel.get(), false);
    tabs.addTab ("Looper", tabColour, looperPanel.get(), false);
    tabs.addTab ("Sequencer", tabColour, sequencerPanel.get(), false);
    tabs.addTab ("Settings", tabColour, settingsPanel.get(), false);

    addAndMakeVisible (tabs);
    addAndMakeVisible (*scaleBadge);

    // The processor runs these on the message thread, from dispatchPendingNotifications.
    processor.onScaleChanged = [this] {
        updateRootPitchClass();
        scaleBadge->update();
    };
    processor.onChordChanged = [this] { scaleBadge->update(); };

    buildLabel.setText (buildStamp(), juce::dontSendNotification);
    buildLabel.setColour (juce::Label::textColourId, ThemeColours::dimText);
    buildLabel.setJustificationType (juce::Justification::bottomRight);
    addAndMakeVisible (buildLabel);

    startTimer (33);

    // An initial pass so the badge and the theme match the current state before any notification
    // arrives.
    scaleBadge->update();
    updateRootPitchClass();

    setSize (defaultWidth, defaultHeight);

    // Added last so it sits above the tabs and the badge; resized keeps it covering the whole
    // window while it is visible.
    loadingOverlay = std::make_unique<LoadingOverlay>();
    addAndMakeVisible (*loadingOverlay);
    loadingOverlay->setBounds (getLocalBounds());
    loadingOverlay->show();
    loadingOverlay->hideAfter (overlayMilliseconds);
}

DRISKAudioProcessorEditor::~DRISKAudioProcessorEditor()
{
    // The timer and the callbacks go first, so no tick or notification can reach a page that is
    // being destroyed.
    stopTimer();
    tabs.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
    processor.onScaleChanged = nullptr;
    processor.onChordChanged = nullptr;

    // The members in reverse order; the tab component holds the pages without owning them.
    loadingOverlay.reset();
    scaleBadge.reset();
    tabs.clearTabs();
    settingsPanel.reset();
    sequencerPanel.reset();
    looperPanel.reset();
    emitterPanel.reset();
}

juce::String DRISKAudioProcessorEditor::buildStamp()
{
    // __DATE__ is "Mmm dd yyyy" with the day padded by a blank; __TIME__ is "hh:mm:ss".
    return juce::String ("Build: ") + __DATE__ + " " + __TIME__;
}

// The emitter page gets the raw root, while the rest get it reduced by reducePitchClass. The null
// checks allow calls made before the pages exist or after they are reset.
void DRISKAudioProcessorEditor::updateRootPitchClass()
{
    const int root = processor.rootPitchClass.load();
    const int reduced = reducePitchClass (root);

    lookAndFeel.setRootPitchClass (reduced);
    defaultLookAndFeelScope.getTheme().setRootPitchClass (reduced);

    if (emitterPanel != nullptr)
        emitterPanel->setRootPitchClass (root);
    if (looperPanel != nullptr)
        looperPanel->setRootPitchClass (reduced);
    if (sequencerPanel != nullptr)
        sequencerPanel->setRootPitchClass (reduced);
    if (settingsPanel != nullptr)
        settingsPanel->setRootPitchClass (reduced);

    if (scaleBadge != nullptr)
        scaleBadge->repaint();
    tabs.repaint();
}

void DRISKAudioProcessorEditor::timerCallback()
{
    processor.dispatchPendingNotifications();

    // Catches root changes that arrive without a scale notification. Because lastRootPitchClass
    // starts at 0, a nonzero root is applied again on the first tick.
    const int root = processor.rootPitchClass.load();
    if (root != lastRootPitchClass)
    {
        lastRootPitchClass = root;
        updateRootPitchClass();
    }

    if (emitterPanel != nullptr)
    {
        const int expanded = emitterPanel->getExpandedEmitter();
        // Stores only on a change, so the atomic is not written on every tick.
        if (expanded != processor.expandedEmitterIndex.load())
            processor.expandedEmitterIndex.store (expanded);
    }
}

void DRISKAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (ThemeColours::windowBackground);
}

void DRISKAudioProcessorEditor::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // Capping the header at the window height, and clamping the badge size at zero, keeps every
    // size non-negative in very small windows.
    const int header = juce::jmin (h, headerHeight);

    if (scaleBadge != nullptr)
        scaleBadge->setBounds (4, 4, juce::jmax (w - 8, 0), juce::jmax (header - 8, 0));

    // Added after the tabs, so it draws over their bottom-right corner.
    buildLabel.setBounds (w - 150, h - 16, 145, 14);
    tabs.setBounds (0, header, w, h - header);

    if (loadingOverlay != nullptr && loadingOverlay->isVisible())
    {
        loadingOverlay->setBounds (0, 0, w, h);
        loadingOverlay->toFront (false);
    }
}
