#pragma once

#include "ui/library/FolderSelectorButton.h"
#include "ui/emitter/ParticleTube.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class DRISKAudioProcessor;

/**
    One emitter's row on the emitter page: collapsed to a line (index, run button, folder,
    particles, a summary and the volume) or expanded to every control of the emitter.

    Parameters are bound by attachments; running, note source and folder go through the
    emitter engine. The row follows the emitter's running flag on its timer (50 ms until the
    first change, then 33 ms expanded and 100 ms collapsed) and pulses a dot while it runs.
    Message thread only.
*/
class EmitterRow final : public juce::Component, public juce::Timer
{
public:
    EmitterRow (DRISKAudioProcessor& processor, int emitterIndex);
    ~EmitterRow() override;

    /** Asked for by a click on the row's index, tube or summary. */
    std::function<void (int rowIndex)> onToggleExpand;
    /** Around a folder load: before it starts (so an overlay can show) and after it ends. */
    std::function<void (const juce::String& folderName)> onLoadingStarted;
    std::function<void()> onLoadingFinished;

    void setExpanded (bool shouldBeExpanded);
    bool isExpanded() const noexcept { return expanded; }

    /** The scale root (taken modulo 12); colours the tube and the volume slider. */
    void setRootPitchClass (int root);

    /** The colour of the scale root, and that colour varied per emitter. */
    juce::Colour rootColour() const;
    juce::Colour rowColour() const;

    /** A colour with the emitter's saturation and brightness factors applied. */
    juce::Colour varied (juce::Colour colour) const;

    /** Starts or stops the emitter, following the engine's flag at this moment. */
    void toggleRun();

    /** The folder chosen in the folder selector: loaded `folderLoadDelayMs` later (so that an
        overlay can be painted first), then given to the emitter. Empty names are ignored; a
        folder that is not there is refused, and the button shows the emitter's folder again. */
    void chooseFolder (const juce::String& folderName);
    static constexpr int folderLoadDelayMs = 50;

    void updateStatusText();

    void timerCallback() override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    bool isShownRunning() const noexcept { return shownRunning; }
    bool isPulseOn() const noexcept { return pulseOn; }

    juce::TextButton& getRunButton() noexcept { return runButton; }
    ParticleTube& getTube() noexcept { return tube; }
    FolderSelectorButton& getFolderButton() noexcept { return folderButton; }
    juce::Label& getSummaryLabel() noexcept { return summaryLabel; }
    juce::Slider& getVolumeSlider() noexcept { return volumeSlider; }
    juce::Slider& getMaxParticlesSlider() noexcept { return maxParticlesSlider; }
    juce::Slider& getGlideSlider() noexcept { return glideSlider; }
    juce::ComboBox& getOrderBox() noexcept { return orderBox; }
    juce::ComboBox& getRhythmBox() noexcept { return rhythmBox; }
    juce::ComboBox& getMidiNoteBox() noexcept { return midiNoteBox; }
    juce::ComboBox& getNoteSourceBox() noexcept { return noteSourceBox; }
    juce::Label& getRhythmLabel() noexcept { return rhythmLabel; }

    /** The text of a MIDI note number: C-2 for 0, C3 for 60, G8 for 127. */
    static juce::String midiNoteName (int noteNumber);

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    void noteSourceChanged();
    void midiNoteChanged();
    void loadChosenFolder (const juce::File& folder, const juce::String& folderName);
    /** The folder button shows the emitter's folder and its loaded samples. */
    void showEmitterFolder();
    void layoutCollapsed();
    void layoutExpanded();
    void restartTimer();
    void addLabel (juce::Label& label, const juce::String& text);
    juce::String parameterId (const char* suffix) const;

    DRISKAudioProcessor& processor;
    const int emitterIndex;
    int rootPitchClass = 0;
    bool shownRunning = false;
    uint64_t shownFolderChanges = 0;
    bool pulseOn = false;
    int pulseTicksLeft = 0;
    bool expanded = false;

    juce::TextButton runButton;
    ParticleTube tube;
    juce::Slider volumeSlider;
    juce::Label volumeLabel;
    juce::ComboBox midiNoteBox;
    juce::Label midiNoteLabel;
    juce::Slider maxParticlesSlider;
    juce::Label maxParticlesLabel;
    juce::ComboBox orderBox;
    juce::Label orderLabel;
    juce::Label summaryLabel;
    juce::ComboBox rhythmBox;
    juce::Label rhythmLabel;
    FolderSelectorButton folderButton;
    juce::ComboBox noteSourceBox;
    juce::Label noteSourceLabel;
    juce::Slider glideSlider;
    juce::Label glideLabel;

    // Declared after the controls, so that they go before them.
    std::unique_ptr<SliderAttachment> volumeAttachment;
    std::unique_ptr<SliderAttachment> glideAttachment;
    std::unique_ptr<SliderAttachment> maxParticlesAttachment;
    std::unique_ptr<ComboBoxAttachment> orderAttachment;
    std::unique_ptr<ComboBoxAttachment> rhythmAttachment;
    std::unique_ptr<ComboBoxAttachment> midiNoteAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmitterRow)
};
