/*
 * A single test interleaves, at every step, one UI action, a forced timer tick, a list rebuild and
 * a full repaint on the test thread with audio blocks rendered on a background thread. The audio
 * side also republishes the scale, so the UI and audio work overlap throughout.
 */
#include "BackgroundAudioThread.h"
#include "BusyProcessor.h"

#include "ui/sequencer/ActiveSampleRowComponent.h"
#include "ui/sequencer/ActiveSamplesList.h"
#include "ui/sequencer/SequencerControlsBar.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>


// The transport bar and the active samples list in use while the audio thread plays the
// sequencer and the companion's root keeps moving (each move refits every event's
// transposition). Run under ThreadSanitizer this shows whether either reads anything the audio
// thread writes unpublished.
TEST (SequencerControlsConcurrency, BarAndListInUseWhileTheSequencerPlays)
{
    BusyProcessor busy;
    busy.makeBusy();
    // Eight blocks are rendered before either component exists, so both are built over an engine
    // that has already processed audio.
    for (int block = 0; block < 8; ++block)
        busy.renderBlock();

    auto& engine = busy.processor.sequencerEngine;
    SequencerControlsBar bar (busy.processor);
    bar.setSize (900, 36);
    ActiveSamplesList list (busy.processor);
    list.setSize (900, 200);
    // Removal goes through the engine and then rebuilds the list, so its rows match the engine's
    // events again.
    list.onRemoveRequested = [&] (int index)
    {
        engine.removeEvent (index);
        list.rebuild();
    };
    list.rebuild();

    BackgroundAudioThread audio ([&] (int block) {
        // Every fifth block republishes the scale. The root cycles 0 to 11 and the second argument
        // 1 to 3, so block 10 gives root 10 and 2.
        if (block % 5 == 0)
            busy.publishScale (block % 12, 1 + block % 3);
        busy.renderBlock();
    });

    juce::Image canvas (juce::Image::ARGB, 900, 236, true);
    const char* samples[] = { "tone3", "hit2", "loop4" };

    for (int step = 0; step < 120; ++step)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        // The eight actions cycle with step % 8, so each one runs 15 times over 120 steps.
        switch (step % 8)
        {
            case 0: bar.togglePlay(); break;
            case 1: bar.increaseLength(); break;
            case 2: bar.decreaseLength(); break;
            case 3: bar.getNoteSourceBox().setSelectedId (1 + step % 2, juce::sendNotificationSync); break;
            case 4: engine.addEvent (samples[step % 3]); break;
            case 5:
                // Row 0 has no component once the list is empty, so the cast guards the click.
                if (auto* row = dynamic_cast<ActiveSampleRowComponent*> (list.getListBox().getComponentForRowNumber (0)))
                    row->getRemoveButton().onClick();
                break;
            case 6: bar.getGlideSlider().setValue (step * 10.0, juce::sendNotificationSync); break;
            default: list.setRootPitchClass (step); break;
        }

        // The tick is called directly, so the bar reads engine state on every step rather than
        // only when its timer fires.
        bar.timerCallback();
        list.rebuild();

        juce::Graphics g (canvas);
        bar.paintEntireComponent (g, true);
        // The list is painted below the 36-pixel bar, filling the 236-pixel canvas.
        g.setOrigin (0, 36);
        list.paintEntireComponent (g, true);

        // Waiting for two blocks per step keeps audio rendering alongside each round of UI work.
        audio.waitForBlocks (2);
    }

    audio.stop();

    // At least 240 blocks are expected: two waited for in each of the 120 steps.
    EXPECT_GE (audio.getBlocksRendered(), 120 * 2);
}
