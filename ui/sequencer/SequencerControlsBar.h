#pragma once

#include "engine/processor/DRISKAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/**
    The sequencer's transport strip at the top of its page: play / stop, the volume and glide
    sliders, the loop-length stepper (whole seconds, 1 to 60), the note-source box and the
    "Library" button that opens a library popup.

    It follows the engine's playing flag every 100 ms. The bar is the only place that changes the
    engine's loop length after it is built, so its own copy stays equal to the engine's.

    Message thread only.
*/
class SequencerControlsBar : public juce::Component, private juce::Timer
{
public:
    /** Raised with the new loop length after the stepper changed it. */
    std::function<void (double)> onLengthChanged;

    explicit SequencerControlsBar (DRISKAudioProcessor& processorToUse);
    ~SequencerControlsBar() override;

    /** Handed, as copies, to every library popup the bar opens. */
    std::function<void (const juce::File&)> onSampleFileChosen;
    std::function<void (const juce::Array<juce::File>&)> onSampleFilesChosen;

    void togglePlay();
    void decreaseLength();
    void increaseLength();
    void setNoteSource();
    /** Opens a new library popup in a call-out box pointing at the "Library" button. */
    void openLibraryPopup();

    static constexpr double minimumLength = 1.0;
    static constexpr double maximumLength = 60.0;

    double getLoopLength() const noexcept { return loopLength; }

    juce::TextButton& getPlayButton() noexcept { return playButton; }
    juce::Slider& getVolumeSlider() noexcept { return volumeSlider; }
    juce::Label& getVolumeLabel() noexcept { return volumeLabel; }
    juce::Slider& getGlideSlider() noexcept { return glideSlider; }
    juce::TextButton& getDecreaseButton() noexcept { return decreaseButton; }
    juce::Label& getLengthLabel() noexcept { return lengthLabel; }
    juce::TextButton& getIncreaseButton() noexcept { return increaseButton; }
    juce::ComboBox& getNoteSourceBox() noexcept { return noteSourceBox; }
    juce::Label& getSourceLabel() noexcept { return sourceLabel; }
    juce::TextButton& getLibraryButton() noexcept { return libraryButton; }

    /** Polls the engine's playing flag (the timer does this every 100 ms). */
    void timerCallback() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    /** Takes an accepted step: the label, the engine and then the page follow. */
    void applyLength (double newLength);
    void showLength();

    DRISKAudioProcessor& processor;
    bool shownPlaying = false;

    juce::TextButton playButton;
    juce::Slider volumeSlider;
    juce::Label volumeLabel;
    juce::Slider glideSlider;
    juce::TextButton decreaseButton;
    juce::Label lengthLabel;
    juce::TextButton increaseButton;
    double loopLength = 8.0;
    juce::ComboBox noteSourceBox;
    juce::Label sourceLabel;
    juce::TextButton libraryButton;

    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> volumeAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> glideAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerControlsBar)
};
