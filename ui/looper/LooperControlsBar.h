#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class DRISKAudioProcessor;

/**
    The strip across the top of the looper page: play or stop all twelve pads, the looper's
    volume and glide, and the number of pad cards shown.

    Message thread only. Whether any pad plays is polled from the engine's published state every
    100 ms, whatever the number of cards.
*/
class LooperControlsBar : public juce::Component, private juce::Timer
{
public:
    explicit LooperControlsBar (DRISKAudioProcessor& processorToUse);
    ~LooperControlsBar() override;

    /** Called with the chosen pad count (1..12) whenever the pad-count box changes. */
    std::function<void (int)> onPadCountChanged;

    /** Stops every pad when any plays, else starts every pad. */
    void toggleAllPads();

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The 100 ms poll; public so that tests can run a tick at once. */
    void timerCallback() override;

    juce::TextButton& getPlayAllButton() noexcept { return playAllButton; }
    juce::Slider& getVolumeSlider() noexcept { return volumeSlider; }
    juce::Slider& getGlideSlider() noexcept { return glideSlider; }
    juce::ComboBox& getPadCountBox() noexcept { return padCountBox; }
    juce::Label& getVolumeLabel() noexcept { return volumeLabel; }
    juce::Label& getPadsLabel() noexcept { return padsLabel; }

    static constexpr int timerIntervalMs = 100;

    /** The count the box shows first; the page starts with as many cards, so the box's first,
        delayed notification changes nothing. */
    static constexpr int defaultPadCount = 4;

private:
    bool isAnyPadPlaying() const;

    DRISKAudioProcessor& processor;
    bool shownAnyPlaying = false;

    juce::TextButton playAllButton;
    juce::Slider volumeSlider;
    juce::Label volumeLabel;
    juce::Slider glideSlider;
    juce::ComboBox padCountBox;
    juce::Label padsLabel;

    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> volumeAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> glideAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LooperControlsBar)
};
