/*
 * Builds the looper page's top strip and ties it to the processor. The play-all button drives
 * every engine pad, the two sliders attach to looper parameters, and the pad-count box reports its
 * choice through onPadCountChanged. A timer polls the engine and swaps the button text only when
 * the any-pad-playing state flips, so the text also follows pads started or stopped elsewhere.
 */
#include "ui/looper/LooperControlsBar.h"
#include "ui/theme/ThemeColours.h"

#include "engine/processor/DRISKAudioProcessor.h"
#include "engine/processor/ParameterIds.h"
#include "ui/theme/ControlsBarStyle.h"

namespace
{
const juce::String playAllText = juce::String::fromUTF8 ("\xe2\x96\xb6 All"); // ▶ All
const juce::String stopAllText = juce::String::fromUTF8 ("\xe2\x96\xa0 All"); // ■ All
} // namespace

LooperControlsBar::LooperControlsBar (DRISKAudioProcessor& processorToUse) : processor (processorToUse)
{
    playAllButton.setButtonText (playAllText);
    playAllButton.onClick = [this] { toggleAllPads(); };

    ControlsBarStyle::styleVolumeSlider (volumeSlider);
    ControlsBarStyle::styleCaption (volumeLabel, "Vol");

    ControlsBarStyle::styleValueBar (glideSlider, ThemeColours::windowBackground, juce::Colour (0x99ff496d));

    // Item ids equal the counts, so the selected id is the pad count handed on below.
    for (int count = 1; count <= LooperEngine::numPads; ++count)
        padCountBox.addItem (juce::String (count), count);

    // The first notification arrives later and reports the count the page already shows.
    padCountBox.setSelectedId (defaultPadCount, juce::sendNotificationAsync);
    // The handler is set after the asynchronous selection above, which still reaches it because
    // that notification comes later.
    padCountBox.onChange = [this] {
        if (onPadCountChanged)
            onPadCountChanged (padCountBox.getSelectedId());
    };

    ControlsBarStyle::styleCaption (padsLabel, "Pads");

    for (auto* child : std::initializer_list<juce::Component*> { &playAllButton, &volumeSlider, &volumeLabel,
                                                                 &glideSlider, &padCountBox, &padsLabel })
        addAndMakeVisible (child);

    using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    auto& parameters = processor.parameters;

    // A parameter missing from the tree leaves its slider unattached.
    if (parameters.getParameter (ParameterIds::looperMasterVolume) != nullptr)
        volumeAttachment = std::make_unique<Attachment> (parameters, ParameterIds::looperMasterVolume, volumeSlider);
    if (parameters.getParameter (ParameterIds::looperGlide) != nullptr)
        glideAttachment = std::make_unique<Attachment> (parameters, ParameterIds::looperGlide, glideSlider);
    ControlsBarStyle::showWholeMilliseconds (glideSlider);

    startTimer (timerIntervalMs);
}

LooperControlsBar::~LooperControlsBar()
{
    // The timer stops first, so no poll runs while the attachments go.
    stopTimer();
    // The destructor body runs before the members are destroyed, so the sliders are detached while
    // they still exist.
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

    // A single playing pad is enough to make the click stop all pads, those without a card
    // included.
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
    // shownAnyPlaying starts false, matching the play text set in the constructor, so nothing
    // changes until some pad starts.
    if (anyPlaying == shownAnyPlaying)
        return;

    shownAnyPlaying = anyPlaying;
    playAllButton.setButtonText (anyPlaying ? stopAllText : playAllText);
    repaint();
}

//==============================================================================
void LooperControlsBar::paint (juce::Graphics& g)
{
    g.setColour (ThemeColours::faintLine);
    // A 1 px line along the bottom edge separates the strip from the cards below.
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
}

void LooperControlsBar::resized()
{
    // Left to right inside a 4 px inset: the play button 55 px wide, then volume, glide 140 px
    // wide and the pad count, each after a 5 px gap.
    auto area = getLocalBounds().reduced (4);

    playAllButton.setBounds (area.removeFromLeft (55));
    area.removeFromLeft (5);

    ControlsBarStyle::placeCaptioned (area, 100, 28, volumeLabel, volumeSlider);

    area.removeFromLeft (5);
    glideSlider.setBounds (area.removeFromLeft (140).reduced (2, 0));

    area.removeFromLeft (5);
    ControlsBarStyle::placeCaptioned (area, 100, 35, padsLabel, padCountBox);
}
