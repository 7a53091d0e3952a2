#include "ui/sequencer/SequencerPanel.h"

#include "tests/support/BackgroundAudioThread.h"
#include "tests/support/BusyProcessor.h"
#include "tests/support/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

// The sequencer page edits the event list while the audio thread plays it with MIDI output on:
// drags in time (also out of the loop and back), moves to other tracks, shuffles, spreads,
// removals, clearing, a loop that changes under a drag and a library that is emptied under the
// bars, while the page paints. Built with ThreadSanitizer this proves the hand-over free of data
// races; in every build it checks that every MIDI note sent is ended and the output stays sane.

namespace
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int editOperations = 400;
#else
constexpr int editOperations = 2000;
#endif

/** Note-ons minus note-offs, per channel and note, as the audio thread sends them. */
struct MidiBalance
{
    std::array<int, 16 * 128> open {};
    int noteOns = 0;
    bool offBeforeOn = false;

    void count (const juce::MidiBuffer& midi)
    {
        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();
            const auto key = (size_t) ((message.getChannel() - 1) * 128 + message.getNoteNumber());
            if (message.isNoteOn())
            {
                ++open[key];
                ++noteOns;
            }
            else if (message.isNoteOff())
            {
                offBeforeOn = offBeforeOn || open[key] == 0;
                --open[key];
            }
        }
    }

    int stillOpen() const
    {
        int total = 0;
        for (auto n : open)
            total += n != 0 ? 1 : 0;
        return total;
    }
};

class PageEditor
{
public:
    explicit PageEditor (BusyProcessor& b) : busy (b), engine (b.processor.sequencerEngine), panel (b.processor)
    {
        panel.setSize (900, 614);
    }

    void doSomething()
    {
        // Removals and clearing are frequent: keep enough events to play.
        if (engine.getNumEvents() < 12)
            addEvents (8);

        auto& canvas = panel.getCanvas();
        const int numEvents = engine.getNumEvents();

        switch (pick (14))
        {
            case 0: // sideways drag, released (often past either end of the loop first)
            case 1:
                if (numEvents > 0)
                {
                    const auto from = onBarOf (pick (numEvents));
                    const float dx = (float) (pick (1200) - 600);
                    canvas.mouseDown (mouse (from));
                    for (int step = 1; step <= 4; ++step)
                        canvas.mouseDrag (mouse (from.translated (dx * (float) step / 4.0f, 0.0f), from));
                    if (pick (4) == 0)
                        holding = true; // released by a later operation, after more blocks
                    else
                        canvas.mouseUp (mouse (from.translated (dx, 0.0f), from));
                }
                break;

            case 2: // to another track
                if (numEvents > 1)
                {
                    const auto from = onBarOf (pick (numEvents));
                    const juce::Point<float> to { from.x, (float) (pick (numEvents + 4) * 40 - 80) };
                    editortest::drag (canvas, from, to);
                }
                break;

            case 3:
                if (holding)
                {
                    canvas.mouseUp (mouse ({ 10.0f, 10.0f }));
                    holding = false;
                }
                break;

            case 4: // selection
                if (numEvents > 0)
                {
                    const juce::ModifierKeys modifiers[] = {
                        juce::ModifierKeys::leftButtonModifier,
                        juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier),
                        juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier
                                            | juce::ModifierKeys::commandModifier)
                    };
                    editortest::click (canvas, onBarOf (pick (numEvents)), modifiers[pick (3)]);
                }
                break;

            case 5:
                canvas.selectAll();
                break;
            case 6:
                canvas.handleTimelineMenuResult (TimelineCanvas::randomizeItem);
                break;
            case 7:
                canvas.handleTimelineMenuResult (TimelineCanvas::distributeItem);
                break;
            case 8:
                canvas.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
                break;

            case 9:
                if (pick (8) == 0)
                    canvas.handleTimelineMenuResult (TimelineCanvas::clearAllItem);
                break;

            case 10:
                addEvents (1 + pick (3));
                break;

            case 11: // the loop changes, maybe under a held drag
                engine.setLoopLength (1.0 + 0.25 * pick (12));
                panel.getControlsBar().onLengthChanged (engine.getLoopLength());
                break;

            case 12:
                if (pick (6) == 0)
                {
                    // The library emptied under the bars, then filled again.
                    busy.processor.sampleLibrary.clear();
                    editortest::snapshot (panel);
                    for (auto* folder : BusyProcessor::folderNames)
                        if (pick (2) == 0)
                            busy.loadFolder (folder);
                }
                else
                {
                    panel.seek (0.1 * pick (30));
                }
                break;

            default:
                panel.timerCallback();
                editortest::snapshot (panel);
                break;
        }
    }

    void finish()
    {
        if (holding)
            panel.getCanvas().mouseUp (mouse ({ 10.0f, 10.0f }));
        holding = false;
    }

private:
    void addEvents (int count)
    {
        const char* names[] = { "tone1", "hit2", "loop3", "tone6", "missing" };
        for (int i = 0; i < count && engine.getNumEvents() < 48; ++i)
        {
            engine.addEvent (names[pick (5)], 0.01 * pick (150));
            auto* event = engine.getEvent (engine.getNumEvents() - 1);
            event->start.store (0.01 * pick (250));
            event->midiNote.store (36 + pick (48));
        }
    }

    int pick (int below) { return (int) (random() % (uint32_t) below); }

    juce::MouseEvent mouse (juce::Point<float> at, juce::Point<float> downAt = { -1.0f, -1.0f })
    {
        return editortest::mouseEvent (panel.getCanvas(), at, juce::ModifierKeys::leftButtonModifier, 1, downAt);
    }

    /** A point on the bar of the event (its start, or just after it). */
    juce::Point<float> onBarOf (int index)
    {
        const auto* event = engine.getEvent (index);
        const double start = event != nullptr ? event->start.load() : 0.0;
        const float x = (float) (juce::jmax (0.0, start) * panel.getCanvas().getPixelsPerSecond()) + 1.0f;
        return { x, (float) (index * TimelineCanvas::trackHeight + 25) };
    }

    BusyProcessor& busy;
    SequencerEngine& engine;
    SequencerPanel panel;
    std::mt19937 random { 4711 };
    bool holding = false;
};
} // namespace

TEST (SequencerEditingWhilePlaying, EveryNoteEndsWhateverThePageDoes)
{
    BusyProcessor busy;
    for (auto* folder : BusyProcessor::folderNames)
        busy.loadFolder (folder);

    auto& sequencer = busy.processor.sequencerEngine;
    sequencer.setLoopLength (2.0);
    const char* samples[] = { "tone1", "hit1", "loop2", "tone5", "hit3", "tone7" };
    for (int i = 0; i < 18; ++i)
    {
        sequencer.addEvent (samples[i % 6], 0.05 + 0.02 * (i % 7));
        sequencer.getEvent (i)->start.store (0.11 * i);
        sequencer.getEvent (i)->midiNote.store (48 + i);
    }
    busy.setParameter ("seq_midiOutput", 1.0f);
    sequencer.play();

    PageEditor page (busy);

    MidiBalance balance; // audio thread until stopped
    std::atomic<int> badBlocks { 0 };
    constexpr int blocksPerOperation = 3;

    // A few blocks ahead of the page at most, so that a slow edit does not leave the sequencer
    // thousands of blocks to play alone.
    BackgroundAudioThread audio (
        [&] (int) {
            busy.midi.clear();
            if (! busy.renderCheckedBlock())
                badBlocks.fetch_add (1);
            balance.count (busy.midi);
        },
        8);

    for (int i = 1; i <= editOperations; ++i)
    {
        audio.renderNoMoreThan (blocksPerOperation * i + 8);
        page.doSomething();
        audio.waitUntilRendered (blocksPerOperation * i);
    }
    page.finish();

    // Stopped, the last note-offs (the longest note lasts 1.5 s) come out in the next blocks.
    sequencer.stop();
    audio.renderFreely();
    audio.waitForBlocks ((int) (3.0 * BusyProcessor::sampleRate / BusyProcessor::blockSize));
    audio.stop();

    EXPECT_EQ (badBlocks.load(), 0);
    EXPECT_GT (balance.noteOns, editOperations / 8) << "the sequencer played while the page edited";
    EXPECT_FALSE (balance.offBeforeOn);
    EXPECT_EQ (balance.stillOpen(), 0) << "a note was left hanging";
}
