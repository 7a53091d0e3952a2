#include "tests/support/BackgroundAudioThread.h"
#include "tests/support/BusyProcessor.h"
#include "tests/support/EditorTestSupport.h"

#include "ui/looper/LooperPanel.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <random>

// The looper page open, its timers polling and the user clicking, dropping and re-gridding,
// while the audio thread renders blocks with every pad busy. Run under ThreadSanitizer this
// shows whether the page reads anything of the pads that the audio thread writes unpublished.
TEST (LooperPageConcurrency, OpenPageWhilePadsPlay)
{
    BusyProcessor busy;
    busy.makeBusy();
    for (int block = 0; block < 8; ++block)
        busy.renderBlock();

    fixtures::TempDir dropped;
    const auto droppedFile = dropped["dropped.wav"];
    ASSERT_TRUE (fixtures::writeAudioFile (droppedFile, 12000, 2, BusyProcessor::sampleRate));

    auto panel = std::make_unique<LooperPanel> (busy.processor);
    panel->setSize (900, 644);
    panel->setPadCount (12);

    BackgroundAudioThread audio ([&] (int) { busy.renderBlock(); });

    juce::Image canvas (juce::Image::ARGB, 900, 644, true);
    std::mt19937 random (1207);
    auto pick = [&random] (int n) { return (int) (random() % (unsigned) n); };

    for (int step = 0; step < 160; ++step)
    {
        editortest::runPendingMessages(); // the clicks posted in the last step, and the timers meanwhile

        auto* card = panel->getPadCard (pick (panel->getNumPadCards()));
        switch (step % 10)
        {
            case 0:
                card->getPlayButton().triggerClick();
                break;
            case 1:
                card->getNextButton().triggerClick();
                break;
            case 2:
                card->getRandomButton().triggerClick();
                break;
            case 3:
                card->getModeButton().triggerClick();
                break;
            case 4:
                card->filesDropped ({ droppedFile.getFullPathName() }, 0, 0);
                break;
            case 5:
                card->setFolder (BusyProcessor::folderNames[pick (3)]);
                break;
            case 6:
                panel->getControlsBar().toggleAllPads();
                break;
            case 7:
                panel->setPadCount (1 + pick (12));
                break;
            case 8:
                card->getNoteSourceBox().setSelectedId (1 + pick (2), juce::sendNotificationSync);
                break;
            default:
                panel->setRootPitchClass (pick (12));
                break;
        }

        for (int k = 0; k < panel->getNumPadCards(); ++k)
            panel->getPadCard (k)->timerCallback();
        panel->getControlsBar().timerCallback();

        juce::Graphics g (canvas);
        panel->paintEntireComponent (g, true);

        audio.waitForBlocks (3);
    }

    audio.stop();

    // Once the threads stop, a block publishes the last commands and a tick shows them: every
    // card shows what the engine holds for its pad, and the bar whether any pad plays.
    busy.renderBlock();
    for (int k = 0; k < panel->getNumPadCards(); ++k)
        panel->getPadCard (k)->timerCallback();
    panel->getControlsBar().timerCallback();

    ASSERT_EQ (panel->getNumPadCards(), panel->getPadCount());
    const auto& looper = busy.processor.looperEngine;
    bool anyPlaying = false;
    for (int k = 0; k < panel->getNumPadCards(); ++k)
    {
        SCOPED_TRACE ("pad card " + std::to_string (k));
        const auto& card = *panel->getPadCard (k);
        const int pad = card.getPadIndex();
        EXPECT_EQ (card.isShowingPlaying(), looper.isPadPlaying (pad));
        EXPECT_EQ (card.getShownFolder(), looper.getPadFolder (pad));
        EXPECT_EQ (card.getShownSampleName(), looper.getPadCurrentSampleName (pad));
        EXPECT_EQ (card.getShownTransposition(), looper.getPadTransposition (pad));
        EXPECT_EQ (card.getShownRepeatMode(), looper.getPadRepeatMode (pad));
        if (card.getShownSampleName().isNotEmpty())
        {
            EXPECT_TRUE (looper.getPadSampleNames (pad).contains (card.getShownSampleName()));
            const auto* entry = busy.processor.sampleLibrary.findSample (card.getShownSampleName());
            ASSERT_NE (entry, nullptr);
            EXPECT_EQ (card.getShownPitchClasses(), entry->pitchClasses);
        }
    }
    for (int pad = 0; pad < LooperEngine::numPads; ++pad)
        anyPlaying = anyPlaying || looper.isPadPlaying (pad);
    const auto stopSymbol = juce::String::charToString ((juce::juce_wchar) 0x25a0); // "■ All" while any plays
    EXPECT_EQ (panel->getControlsBar().getPlayAllButton().getButtonText().startsWith (stopSymbol), anyPlaying);

    // The page also goes while the audio thread plays.
    BackgroundAudioThread closing ([&] (int) { busy.renderBlock(); });
    closing.waitForBlocks (2);
    panel.reset();
    closing.stop();
}
