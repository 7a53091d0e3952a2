#pragma once

#include "ui/theme/DRISKLookAndFeel.h"
#include "ui/theme/DefaultLookAndFeelScope.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class DRISKAudioProcessor;
class EmitterPanel;
class LooperPanel;
class SequencerPanel;
class SettingsPanel;
class ScaleBadge;
class LoadingOverlay;

/** The instrument's window content: the scale badge in a 56-pixel header, the four pages in
    tabs, a build label and, for the first half second, a loading overlay. It owns the window
    that shows the tooltips of its controls, and while it is open the theme is JUCE's default
    look-and-feel (DefaultLookAndFeelScope), for the windows it opens.

    It installs the processor's scale and chord notifications and runs them from its 33 ms
    timer; it applies the companion's root to its look-and-feel and every page, and keeps the
    processor's record of the expanded emitter row current. Message thread. */
class DRISKAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit DRISKAudioProcessorEditor (DRISKAudioProcessor&);
    ~DRISKAudioProcessorEditor() override;

    /** Applies the processor's current root (reduced into 0..11) to the look-and-feel and
        every page, and repaints the badge and the tabs. */
    void updateRootPitchClass();

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int defaultWidth = 900;
    static constexpr int defaultHeight = 700;
    static constexpr int headerHeight = 56;
    static constexpr int overlayMilliseconds = 500;
    static constexpr int tooltipDelayMilliseconds = 700;

    /** The text of the build label: "Build: " with the compile date and time. */
    static juce::String buildStamp();

    //==============================================================================
    // For tests and pictures.
    DRISKLookAndFeel& getThemeLookAndFeel() noexcept { return lookAndFeel; }
    juce::TooltipWindow& getTooltipWindow() noexcept { return tooltipWindow; }
    juce::TabbedComponent& getTabs() noexcept { return tabs; }
    EmitterPanel* getEmitterPanel() const noexcept { return emitterPanel.get(); }
    LooperPanel* getLooperPanel() const noexcept { return looperPanel.get(); }
    SequencerPanel* getSequencerPanel() const noexcept { return sequencerPanel.get(); }
    SettingsPanel* getSettingsPanel() const noexcept { return settingsPanel.get(); }
    ScaleBadge* getScaleBadge() const noexcept { return scaleBadge.get(); }
    LoadingOverlay* getLoadingOverlay() const noexcept { return loadingOverlay.get(); }
    const juce::Label& getBuildLabel() const noexcept { return buildLabel; }

    /** One tick of the 33 ms timer. */
    void runTimerTick() { timerCallback(); }

private:
    DRISKAudioProcessor& processor;
    DefaultLookAndFeelScope defaultLookAndFeelScope; // first in, last out: outlives every window
    DRISKLookAndFeel lookAndFeel;
    // A child of the editor, so that hosts that give the editor no desktop window of its own
    // still show the tooltips the pages set.
    juce::TooltipWindow tooltipWindow { this, tooltipDelayMilliseconds };
    juce::TabbedComponent tabs { juce::TabbedButtonBar::TabsAtTop };
    std::unique_ptr<EmitterPanel> emitterPanel;
    std::unique_ptr<LooperPanel> looperPanel;
    std::unique_ptr<SequencerPanel> sequencerPanel;
    std::unique_ptr<SettingsPanel> settingsPanel;
    std::unique_ptr<ScaleBadge> scaleBadge;
    int lastRootPitchClass = 0;
    juce::Label buildLabel;
    std::unique_ptr<LoadingOverlay> loadingOverlay;

    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DRISKAudioProcessorEditor)
};
