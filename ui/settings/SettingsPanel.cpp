/*
 * Builds the fixed-layout settings page: the sample library folder, which shares one value across
 * projects through GlobalSettings, and controls bound to the processor's parameters for exit
 * modes, glide curve, stop behaviour and fade-in. Each control is created and styled by a small
 * helper, then tied to its parameter by a JUCE attachment, which keeps the control and the
 * parameter in step both ways. Choosing a folder runs asynchronously: the chooser's result stores
 * the new root, refreshes the shortened path label and clears the processor's sample library. The
 * root pitch class colours the toggles' ticks and is passed to the panel's own look-and-feel.
 */
#include "ui/settings/SettingsPanel.h"
#include "ui/theme/ThemeColours.h"

#include "engine/library/GlobalSettings.h"
#include "engine/processor/DRISKAudioProcessor.h"
#include "engine/processor/ParameterIds.h"
#include "ui/theme/PitchClassColours.h"
#include "ui/theme/ThemeFonts.h"

namespace
{
const juce::Colour white (ThemeColours::text);
const juce::Colour dimText (ThemeColours::dimText);
const juce::Colour pathColour (ThemeColours::secondaryText);
const juce::Colour sectionOutline (ThemeColours::faintLine);

// Looks up a parameter in the processor's tree by id; every id used here is expected to exist,
// which jassert checks in debug builds.
juce::RangedAudioParameter& parameter (DRISKAudioProcessor& processor, const char* id)
{
    auto* p = processor.parameters.getParameter (id);
    jassert (p != nullptr);
    return *p;
}
} // namespace

SettingsPanel::SettingsPanel (DRISKAudioProcessor& processorToShow) : processor (processorToShow)
{
    // Installs the panel's own look-and-feel member, which the child controls inherit unless they
    // set their own.
    setLookAndFeel (&lookAndFeel);

    addLabel (libraryTitle, "Sample Library Location", white);
    addLabel (pathLabel, {}, pathColour);
    browseButton.onClick = [this] { chooseSamplesFolder(); };
    addAndMakeVisible (browseButton);
    addLabel (sharedNote, "(shared across all projects)", dimText);

    addLabel (exitTitle, "Exit Modes (when sample doesn't fit)", white);
    addToggle (stutterToggle, "Stutter decay");
    addToggle (filterToggle, "Filter sweep");
    addToggle (dopplerToggle, "Doppler drop");
    addLabel (noExitNote, "(none selected = simple fade)", dimText);
    addLabel (durationLabel, "Duration", dimText);
    addMillisecondSlider (exitDurationSlider);

    addLabel (glideTitle, "Portamento / Glide", white);
    addLabel (curveTypeLabel, "Curve Type", dimText);
    // In the order of the parameter's choices: item id = choice index + 1.
    glideCurveBox.addItemList (
        { "Linear", "Exponential", "Logarithmic", "Stepped (Chromatic)", "Stepped (Scale)", "S-Curve", "Pellwyn" }, 1);
    addAndMakeVisible (glideCurveBox);

    addLabel (stopTitle, "Stop Behavior", white);
    addToggle (gracefulStopToggle, "Allow playing audio to finish");
    addLabel (stopNote, "(loops use exit mode, one-shots complete)", dimText);

    addLabel (attackTitle, "Sample Attack", white);
    addLabel (fadeInLabel, "Fade-In", dimText);
    addMillisecondSlider (fadeInSlider);
    addLabel (fadeInNote, "(0 = preserve transients, higher = softer attack)", dimText);

    // The attachments are made only after every control has its text and style, and they take over
    // the controls' values from then on.
    stutterAttachment = std::make_unique<juce::ButtonParameterAttachment> (
        parameter (processor, ParameterIds::exitStutter), stutterToggle);
    filterAttachment = std::make_unique<juce::ButtonParameterAttachment> (
        parameter (processor, ParameterIds::exitFilter), filterToggle);
    dopplerAttachment = std::make_unique<juce::ButtonParameterAttachment> (
        parameter (processor, ParameterIds::exitDoppler), dopplerToggle);
    exitDurationAttachment = std::make_unique<juce::SliderParameterAttachment> (
        parameter (processor, ParameterIds::exitDuration), exitDurationSlider);
    glideCurveAttachment = std::make_unique<juce::ComboBoxParameterAttachment> (
        parameter (processor, ParameterIds::glideType), glideCurveBox);
    gracefulStopAttachment = std::make_unique<juce::ButtonParameterAttachment> (
        parameter (processor, ParameterIds::gracefulStop), gracefulStopToggle);
    fadeInAttachment =
        std::make_unique<juce::SliderParameterAttachment> (parameter (processor, ParameterIds::fadeIn), fadeInSlider);

    // Sets the tick colours and the look-and-feel's root before the first paint, so the toggles
    // never show an uncoloured tick.
    setRootPitchClass (0);
    updatePathLabel();
    // The layout uses fixed coordinates that do not depend on the panel's size, so the controls
    // can be placed once here, before any size is set.
    resized();
}

SettingsPanel::~SettingsPanel()
{
    // Detaches the look-and-feel member before it is destroyed along with the panel, so that no
    // component still points at it when it goes.
    setLookAndFeel (nullptr);
}

void SettingsPanel::addLabel (juce::Label& label, const juce::String& text, juce::Colour colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, colour);
    addAndMakeVisible (label);
}

void SettingsPanel::addToggle (juce::ToggleButton& toggle, const juce::String& text)
{
    toggle.setButtonText (text);
    toggle.setColour (juce::ToggleButton::textColourId, white);
    addAndMakeVisible (toggle);
}

void SettingsPanel::addMillisecondSlider (juce::Slider& slider)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 60, 20);
    slider.setTextValueSuffix (" ms");
    addAndMakeVisible (slider);
}

//==============================================================================
void SettingsPanel::setRootPitchClass (int root)
{
    // The reduced value is stored, and that same value feeds the look-and-feel and the tick
    // colours.
    rootPitchClass = reducePitchClass (root);
    lookAndFeel.setRootPitchClass (rootPitchClass);

    for (auto* toggle : { &stutterToggle, &filterToggle, &dopplerToggle, &gracefulStopToggle })
        toggle->setColour (juce::ToggleButton::tickColourId, pitchClassColour (rootPitchClass));

    repaint();
}

void SettingsPanel::chooseSamplesFolder()
{
    // On Linux the "native" chooser is an outside program (zenity or kdialog); JUCE's own dialog
    // keeps the choice inside the program.
#if JUCE_LINUX
    constexpr bool useNativeDialog = false;
#else
    constexpr bool useNativeDialog = true;
#endif

    // Held as a member, because an asynchronously launched FileChooser must outlive its dialog;
    // starting a new one replaces the old.
    fileChooser = std::make_unique<juce::FileChooser> (
        "Select Samples Folder", GlobalSettings::getInstance().getSamplesRoot(), juce::String(), useNativeDialog);

    fileChooser->launchAsync (
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
        [safeThis = juce::Component::SafePointer<SettingsPanel> (this)] (const juce::FileChooser& chooser) {
            // The callback can run after the panel has been deleted; the SafePointer is then null
            // and the result is dropped.
            if (auto* panel = safeThis.getComponent())
                panel->samplesFolderChosen (chooser.getResult());
        });
}

void SettingsPanel::samplesFolderChosen (const juce::File& result)
{
    // A cancelled dialog gives an empty File, which is not a directory, so the stored root and the
    // library stay as they were.
    if (! result.isDirectory())
        return;

    // The new root is stored before the library is cleared, so samples loaded afterwards come from
    // the new folder.
    GlobalSettings::getInstance().setSamplesRoot (result);
    updatePathLabel();

    // Voices still sounding the old samples let go of them on their next block; the entries are
    // freed only after that (the library's generations, docs/threading.md).
    processor.sampleLibrary.clear();
}

juce::String SettingsPanel::shortenPath (const juce::String& fullPath)
{
    // Keeps the end of the path, where the folder's own name is: a 50-character path becomes "..."
    // plus its last 37 characters, 40 in all, while one of exactly 40 characters is shown whole.
    return fullPath.length() > 40 ? "..." + fullPath.getLastCharacters (37) : fullPath;
}

void SettingsPanel::updatePathLabel()
{
    pathLabel.setText (shortenPath (GlobalSettings::getInstance().getSamplesRoot().getFullPathName()),
                       juce::dontSendNotification);
}

//==============================================================================
void SettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (ThemeColours::windowBackground);

    g.setColour (white);
    g.setFont (makeThemeBoldFont (20.0f));
    g.drawText ("Settings", 20, 15, getWidth() - 40, 30, juce::Justification::centredLeft, true);

    g.setColour (sectionOutline);
    // These frames surround the controls that resized places at matching fixed coordinates (e.g.
    // the exit-modes frame spans x 20..320 and y 150..350), so moving a control means moving its
    // frame too.
    g.drawRect (20, 60, 620, 70, 1);    // library location
    g.drawRect (20, 150, 300, 200, 1);  // exit modes
    g.drawRect (340, 150, 300, 120, 1); // portamento and glide
    g.drawRect (340, 290, 300, 100, 1); // stop behaviour
    g.drawRect (20, 370, 300, 100, 1);  // sample attack
}

void SettingsPanel::resized()
{
    // Each control sits about 10 pixels inside the frame drawn in paint for its section.
    libraryTitle.setBounds (30, 70, 200, 20);
    pathLabel.setBounds (30, 95, 400, 20);
    browseButton.setBounds (440, 93, 80, 24);
    sharedNote.setBounds (30, 120, 300, 16);

    exitTitle.setBounds (30, 160, 280, 20);
    stutterToggle.setBounds (30, 190, 200, 28);
    filterToggle.setBounds (30, 218, 200, 28);
    dopplerToggle.setBounds (30, 246, 200, 28);
    noExitNote.setBounds (30, 279, 250, 18);
    durationLabel.setBounds (30, 304, 60, 20);
    exitDurationSlider.setBounds (95, 302, 200, 24);

    glideTitle.setBounds (350, 160, 280, 20);
    curveTypeLabel.setBounds (350, 190, 80, 20);
    glideCurveBox.setBounds (435, 190, 180, 24);

    stopTitle.setBounds (350, 300, 280, 20);
    gracefulStopToggle.setBounds (350, 330, 280, 28);
    stopNote.setBounds (350, 358, 280, 18);

    attackTitle.setBounds (30, 380, 280, 20);
    fadeInLabel.setBounds (30, 410, 60, 20);
    fadeInSlider.setBounds (95, 408, 200, 24);
    fadeInNote.setBounds (30, 438, 280, 18);
}
