#pragma once

#include "ui/theme/DRISKLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class DRISKAudioProcessor;

/** The "Settings" page: the sample library root (kept in the program-wide settings file) and
    the parameters that govern how voices leave and start: exit effects and duration, glide
    curve, graceful stop and fade-in. A fixed layout of five framed sections. Message thread.
*/
class SettingsPanel : public juce::Component
{
public:
    explicit SettingsPanel (DRISKAudioProcessor& processorToShow);
    ~SettingsPanel() override;

    /** The scale root: the accent of the page's look and the colour of the toggles' ticks. */
    void setRootPitchClass (int root);
    int getRootPitchClass() const noexcept { return rootPitchClass; }

    /** Opens the folder chooser (the "Browse..." button). */
    void chooseSamplesFolder();

    /** The chooser's completion: an existing directory becomes the library root, stored at once,
        and the library is emptied; anything else (a cancel) changes nothing. */
    void samplesFolderChosen (const juce::File& result);

    /** Shows the library root of the settings file, shortened from the left past 40 characters. */
    void updatePathLabel();

    /** The path as the label shows it: "..." and the last 37 characters when it is longer than 40. */
    static juce::String shortenPath (const juce::String& fullPath);

    //==============================================================================
    // For tests and pictures
    juce::String getPathLabelText() const { return pathLabel.getText(); }
    juce::TextButton& getBrowseButton() noexcept { return browseButton; }
    juce::ToggleButton& getStutterToggle() noexcept { return stutterToggle; }
    juce::ToggleButton& getFilterToggle() noexcept { return filterToggle; }
    juce::ToggleButton& getDopplerToggle() noexcept { return dopplerToggle; }
    juce::ToggleButton& getGracefulStopToggle() noexcept { return gracefulStopToggle; }
    juce::Slider& getExitDurationSlider() noexcept { return exitDurationSlider; }
    juce::Slider& getFadeInSlider() noexcept { return fadeInSlider; }
    juce::ComboBox& getGlideCurveBox() noexcept { return glideCurveBox; }
    juce::FileChooser* getFileChooser() const noexcept { return fileChooser.get(); }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void addLabel (juce::Label& label, const juce::String& text, juce::Colour colour);
    void addToggle (juce::ToggleButton& toggle, const juce::String& text);
    void addMillisecondSlider (juce::Slider& slider);

    DRISKAudioProcessor& processor;
    DRISKLookAndFeel lookAndFeel;
    int rootPitchClass = 0;
    std::unique_ptr<juce::FileChooser> fileChooser;

    juce::Label libraryTitle, pathLabel;
    juce::TextButton browseButton { "Browse..." };
    juce::Label sharedNote;
    juce::Label exitTitle;
    juce::ToggleButton stutterToggle, filterToggle, dopplerToggle;
    juce::Label noExitNote, durationLabel;
    juce::Slider exitDurationSlider;
    juce::Label glideTitle, curveTypeLabel;
    juce::ComboBox glideCurveBox;
    juce::Label stopTitle;
    juce::ToggleButton gracefulStopToggle;
    juce::Label stopNote;
    juce::Label attackTitle, fadeInLabel;
    juce::Slider fadeInSlider;
    juce::Label fadeInNote;

    // Made after the controls and destroyed before them.
    std::unique_ptr<juce::ButtonParameterAttachment> stutterAttachment, filterAttachment, dopplerAttachment,
        gracefulStopAttachment;
    std::unique_ptr<juce::SliderParameterAttachment> exitDurationAttachment, fadeInAttachment;
    std::unique_ptr<juce::ComboBoxParameterAttachment> glideCurveAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanel)
};
