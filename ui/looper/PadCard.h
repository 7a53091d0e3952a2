#pragma once

#include "engine/tuning/PitchClassList.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class DRISKAudioProcessor;
class FolderSelectorButton;

/**
    One looper pad on the looper page: its folder, its current sample (name, transposition, pitch
    classes, peak overview and play progress), the buttons that step, shuffle, switch the repeat
    mode and start or stop it, its volume and its note source. Audio files and folders dropped on
    the card are loaded under the pad's own folder key and start the pad.

    Message thread only. The pad's state belongs to the engine: the card keeps copies of what it
    shows and polls the pad's state every 33 ms, repainting only on a change. The engine reads
    back what the user chose at once, so the card follows the user also while the host runs no
    blocks.
*/
class PadCard : public juce::Component, public juce::FileDragAndDropTarget, private juce::Timer
{
public:
    PadCard (int padIndexToUse, DRISKAudioProcessor& processorToUse);
    ~PadCard() override;

    int getPadIndex() const noexcept { return padIndex; }

    /** Colours the card with the scale root's colour. */
    void setRootPitchClass (int root);

    /** Gives the pad the library folder of that name (loading it first when needed); the pad
        is not started. Nothing happens for an empty name or the folder already shown; a folder
        that is not below the library root (any more) is refused. */
    void setFolder (const juce::String& folderName);

    /** Loads the dropped files and folders under the pad's key; when any loaded, the pad takes
        that key as its folder and starts. */
    void loadDroppedFiles (const juce::StringArray& paths);

    /** Whether the path names an audio file the card accepts, judged by its extension alone. */
    static bool isSupportedAudioFile (const juce::String& path);

    /** The folder key dropped files are loaded under ("UserPad0" for the first pad). */
    static juce::String userPadFolderKey (int padIndex);

    /** "+0st", "+3st", "-2st". */
    static juce::String transpositionText (int semitones);

    /** The sample name as the name line shows it: long names shortened, "No sample" when empty. */
    static juce::String shownSampleName (const juce::String& name);

    /** C, C#, D ... B for 0..11, "?" for anything else. */
    static juce::String pitchClassLabel (int pitchClass);

    //==============================================================================
    bool isInterestedInFileDrag (const juce::StringArray& paths) override;
    void fileDragEnter (const juce::StringArray& paths, int x, int y) override;
    void fileDragExit (const juce::StringArray& paths) override;
    void filesDropped (const juce::StringArray& paths, int x, int y) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The 33 ms refresh; public so that tests can run a tick at once. */
    void timerCallback() override;

    //==============================================================================
    // What the card shows, for tests and pictures.
    bool isShowingPlaying() const noexcept { return shownPlaying; }
    bool isShowingDragOver() const noexcept { return dragOver; }
    const juce::String& getShownSampleName() const noexcept { return sampleName; }
    const juce::String& getShownFolder() const noexcept { return folderName; }
    int getShownTransposition() const noexcept { return transposition; }
    const PitchClassList& getShownPitchClasses() const noexcept { return pitchClasses; }
    float getShownProgress() const noexcept { return progress; }
    int getShownRepeatMode() const noexcept { return shownRepeatMode; }

    juce::TextButton& getPlayButton() noexcept { return playButton; }
    juce::TextButton& getNextButton() noexcept { return nextButton; }
    juce::TextButton& getRandomButton() noexcept { return randomButton; }
    juce::TextButton& getModeButton() noexcept { return modeButton; }
    juce::Slider& getVolumeSlider() noexcept { return volumeSlider; }
    juce::ComboBox& getNoteSourceBox() noexcept { return noteSourceBox; }
    FolderSelectorButton& getFolderButton() noexcept { return *folderButton; }

    static constexpr int timerIntervalMs = 33;

    static const juce::String playText, stopText, nextSymbol, randomSymbol, loopSymbol, iterateSymbol;

private:
    void togglePlay();
    void nextSample();
    void randomSample();
    void toggleRepeatMode();
    void setNoteSource();
    void showPadFolder();
    void showPlayState();
    void showRepeatMode();
    juce::Colour rootColour() const;

    void paintNameLine (juce::Graphics& g, juce::Rectangle<float> line) const;
    void paintOverview (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour) const;

    const int padIndex;
    int rootPitchClass = 0;
    DRISKAudioProcessor& processor;

    float progress = 0.0f;
    bool shownPlaying = false;
    bool dragOver = false;
    juce::String sampleName;
    int transposition = 0;
    PitchClassList pitchClasses;
    int shownRepeatMode = 0;

    juce::TextButton playButton, nextButton, randomButton, modeButton;
    juce::Slider volumeSlider;
    juce::ComboBox noteSourceBox;
    std::unique_ptr<FolderSelectorButton> folderButton;
    juce::String folderName;

    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> volumeAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadCard)
};
