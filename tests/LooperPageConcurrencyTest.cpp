#include "BackgroundAudioThread.h"
#include "BusyProcessor.h"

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
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10); // timers, async clicks, delayed hides

        auto* card = panel->getPadCard (pick (panel->getNumPadCards()));
        switch (step % 10)
        {
            case 0: card->getPlayButton().triggerClick(); break;
            case 1: card->getNextButton().triggerClick(); break;
            case 2: card->getRandomButton().triggerClick(); break;
            case 3: card->getModeButton().triggerClick(); break;
            case 4: card->filesDropped ({ droppedFile.getFullPathName() }, 0, 0); break;
            case 5: card->setFolder (BusyProcessor::folderNames[pick (3)]); break;
            case 6: panel->getControlsBar().toggleAllPads(); break;
            case 7: panel->setPadCount (1 + pick (12)); break;
            case 8: card->getNoteSourceBox().setSelectedId (1 + pick (2), juce::sendNotificationSync); break;
            default: panel->setRootPitchClass (pick (12)); break;
        }

        for (int k = 0; k < panel->getNumPadCards(); ++k)
            panel->getPadCard (k)->timerCallback();
        panel->getControlsBar().timerCallback();

        juce::Graphics g (canvas);
        panel->paintEntireComponent (g, true);

        audio.waitForBlocks (3);
    }

    panel.reset();
    audio.stop();

    EXPECT_GE (audio.getBlocksRendered(), 160 * 3);
}
