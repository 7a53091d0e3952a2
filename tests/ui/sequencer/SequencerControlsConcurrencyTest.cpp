#include "tests/support/BackgroundAudioThread.h"
#include "tests/support/BusyProcessor.h"
#include "tests/support/EditorTestSupport.h"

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
    for (int block = 0; block < 8; ++block)
        busy.renderBlock();

    auto& engine = busy.processor.sequencerEngine;
    SequencerControlsBar bar (busy.processor);
    bar.setSize (900, 36);
    ActiveSamplesList list (busy.processor);
    list.setSize (900, 200);
    list.onRemoveRequested = [&] (int index) {
        engine.removeEvent (index);
        list.rebuild();
    };
    list.rebuild();

    BackgroundAudioThread audio ([&] (int block) {
        if (block % 5 == 0)
            busy.publishScale (block % 12, 1 + block % 3);
        busy.renderBlock();
    });

    juce::Image canvas (juce::Image::ARGB, 900, 236, true);
    const char* samples[] = { "tone3", "hit2", "loop4" };

    for (int step = 0; step < 120; ++step)
    {
        editortest::runPendingMessages(); // the box's and the sliders' notifications of the last step

        switch (step % 8)
        {
            case 0:
                bar.togglePlay();
                break;
            case 1:
                bar.increaseLength();
                break;
            case 2:
                bar.decreaseLength();
                break;
            case 3:
                bar.getNoteSourceBox().setSelectedId (1 + step % 2, juce::sendNotificationSync);
                break;
            case 4:
                engine.addEvent (samples[step % 3]);
                break;
            case 5:
                if (auto* row =
                        dynamic_cast<ActiveSampleRowComponent*> (list.getListBox().getComponentForRowNumber (0)))
                    row->getRemoveButton().onClick();
                break;
            case 6:
                bar.getGlideSlider().setValue (step * 10.0, juce::sendNotificationSync);
                break;
            default:
                list.setRootPitchClass (step);
                break;
        }

        bar.timerCallback();
        list.rebuild();

        juce::Graphics g (canvas);
        bar.paintEntireComponent (g, true);
        g.setOrigin (0, 36);
        list.paintEntireComponent (g, true);

        audio.waitForBlocks (2);
    }

    audio.stop();

    // Once the audio thread stops, a block publishes the last transport command and refits, and
    // a tick of each shows them: the bar and the list show what the engine holds.
    busy.renderBlock();
    bar.timerCallback();
    list.refresh();

    const auto stopSymbol = juce::String::charToString ((juce::juce_wchar) 0x25a0);
    EXPECT_EQ (bar.getPlayButton().getButtonText() == stopSymbol, engine.isPlaying());
    EXPECT_EQ (bar.getLoopLength(), engine.getLoopLength());

    int eventsWithSamples = 0;
    for (int i = 0; i < engine.getNumEvents(); ++i)
        eventsWithSamples += engine.getEvent (i)->sample.isNotEmpty() ? 1 : 0;
    ASSERT_EQ ((int) list.getRows().size(), eventsWithSamples);
    for (const auto& row : list.getRows())
    {
        SCOPED_TRACE (row.sampleName);
        const auto* event = engine.getEvent (row.eventIndex);
        ASSERT_NE (event, nullptr);
        EXPECT_EQ (row.event.lock().get(), event);
        EXPECT_EQ (row.sampleName, event->sample);
        EXPECT_EQ (row.transposition, event->transposition.load());
    }
}
