#include "ui/looper/LooperControlsBar.h"

#include "engine/processor/DRISKAudioProcessor.h"
#include "engine/processor/ParameterIds.h"

namespace
{
const juce::String playAllText = juce::String::fromUTF8 ("\xe2\x96\xb6 All"); // ▶ All
const juce::String stopAllText = juce::String::fromUTF8 ("\xe2\x96\xa0 All"); // ■ All

constexpr int maxPadCount = 12;
constexpr int defaultPadCount = 4;

void setUpLabel (juce::Label& label)
{
    label.setColour (juce::Label::textColourId, juce::Colour (0x80ffffff));
    label.setJustificationType (juce::Justification::centredRight);
}
} // namespace

LooperControlsBar::LooperControlsBar (DRISKAudioProcessor& processorToUse)
    : processor (processorToUse),
      volumeLabel ({}, "Vol"),
      padsLabel ({}, "Pads")
{
    playAllButton.setButtonText (playAllText);
    playAllButton.onClick = [this] { toggleAllPads(); };

    volumeSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    volumeSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    volumeSlider.setColour (juce::Slider::backgroundColourId, juce::Colour (0xff323232));

    setUpLabel (volumeLabel);

    glideSlider.setSliderStyle (juce::Slider::LinearBar);
    glideSlider.setTextBoxIsEditable (false);
    glideSlider.setTextValueSuffix (" ms");
    glideSlider.setNumDecimalPlacesToDisplay (0);
    glideSlider.setColour (juce::Slider::backgroundColourId, juce::Colour (0xff0a0a0f));
    glideSlider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffffffff));
    glideSlider.setColour (juce::Slider::thumbColourId, juce::Colour (0x99ff496d));
    glideSlider.setColour (juce::Slider::trackColourId, juce::Colour (0x99ff496d));

    for (int count = 1; count <= maxPadCount; ++count)
        padCountBox.addItem (juce::String (count), count);

    // The first notification arrives later and reports the count the page already shows.
    padCountBox.setSelectedId (defaultPadCount, juce::sendNotificationAsync);
    padCountBox.onChange = [this]
    {
        if (onPadCountChanged)
            onPadCountChanged (padCountBox.getSelectedId());
    };

    setUpLabel (padsLabel);

    for (auto* child : std::initializer_list<juce::Component*> { &playAllButton, &volumeSlider, &volumeLabel,
                                                                 &glideSlider, &padCountBox, &padsLabel })
        addAndMakeVisible (child);

    using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    auto& parameters = processor.parameters;

    if (parameters.getParameter (ParameterIds::looperMasterVolume) != nullptr)
        volumeAttachment = std::make_unique<Attachment> (parameters, ParameterIds::looperMasterVolume, volumeSlider);
    if (parameters.getParameter (ParameterIds::looperGlide) != nullptr)
    {
        glideAttachment = std::make_unique<Attachment> (parameters, ParameterIds::looperGlide, glideSlider);
        // The attachment would write the parameter's own text (seven decimals); the bar reads "50 ms".
        glideSlider.textFromValueFunction = nullptr;
        glideSlider.updateText();
    }

    startTimer (timerIntervalMs);
}

LooperControlsBar::~LooperControlsBar()
{
    stopTimer();
    volumeAttachment.reset();
    glideAttachment.reset();
}

//==============================================================================
bool LooperControlsBar::isAnyPadPlaying() const
{
    for (int pad = 0; pad < LooperEngine::numPads; ++pad)
        if (processor.looperEngine.isPadPlaying (pad))
            return true;

    return false;
}

void LooperControlsBar::toggleAllPads()
{
    auto& looper = processor.looperEngine;

    if (isAnyPadPlaying())
    {
        for (int pad = 0; pad < LooperEngine::numPads; ++pad)
            looper.stopPad (pad);
    }
    else
    {
        for (int pad = 0; pad < LooperEngine::numPads; ++pad)
            looper.startPad (pad);
    }
}

void LooperControlsBar::timerCallback()
{
    const bool anyPlaying = isAnyPadPlaying();
    if (anyPlaying == shownAnyPlaying)
        return;

    shownAnyPlaying = anyPlaying;
    playAllButton.setButtonText (anyPlaying ? stopAllText : playAllText);
    repaint();
}

//==============================================================================
void LooperControlsBar::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0x1affffff));
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
}

void LooperControlsBar::resized()
{
    auto area = getLocalBounds().reduced (4);

    playAllButton.setBounds (area.removeFromLeft (55));
    area.removeFromLeft (5);

    auto volumeGroup = area.removeFromLeft (100);
    volumeLabel.setBounds (volumeGroup.removeFromLeft (28));
    volumeSlider.setBounds (volumeGroup.reduced (2, 0));

    area.removeFromLeft (5);
    glideSlider.setBounds (area.removeFromLeft (140).reduced (2, 0));

    area.removeFromLeft (5);
    auto padsGroup = area.removeFromLeft (100);
    padsLabel.setBounds (padsGroup.removeFromLeft (35));
    padCountBox.setBounds (padsGroup.reduced (2, 0));
}
