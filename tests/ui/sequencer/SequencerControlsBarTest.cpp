/*
 * Checks the sequencer controls bar: the loop length stepper between 1 and 60 seconds and what it
 * reports, the start length taken from the engine, the play button and the transport, and the
 * glide and volume sliders bound to their parameters. It also covers the note source box, the
 * layout at two widths and the library popups. Engine changes the bar makes take effect in the
 * next rendered block, and what the bar shows of the engine follows on its timer or the message
 * loop, so tests render and then wait or tick. The helpers find each open library popup through
 * the desktop's call-out boxes and close them all.
 */
#include "tests/support/DesktopWindowSupport.h"
#include "tests/support/EditorTestSupport.h"
#include "tests/support/JucePrinters.h"
#include "engine/processor/ParameterIds.h"
#include "ui/sequencer/SequencerControlsBar.h"
#include "ui/sequencer/SequencerLibraryPopup.h"

#include <gtest/gtest.h>

using editortest::EditorTestProcessor;

namespace
{
// The play button's two labels, built from UTF-8 bytes and compared against its button text.
const juce::String playSymbol = juce::String::fromUTF8 ("\xe2\x96\xb6");
const juce::String stopSymbol = juce::String::fromUTF8 ("\xe2\x96\xa0");

/** The library popups open on the desktop, each in its call-out box. */
std::vector<SequencerLibraryPopup*> openLibraryPopups()
{
    std::vector<SequencerLibraryPopup*> popups;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
            for (auto* child : box->getChildren())
                if (auto* popup = dynamic_cast<SequencerLibraryPopup*> (child))
                    popups.push_back (popup);
    return popups;
}

// Every box is dismissed, then the message loop runs until none is found, so no popup outlives the
// test.
void closeLibraryPopups()
{
    for (auto* popup : openLibraryPopups())
        popup->findParentComponentOfClass<juce::CallOutBox>()->dismiss();
    editortest::runMessageLoopUntil ([] { return openLibraryPopups().empty(); });
}

// The raw value is the parameter's value in its own range, not normalised.
float parameterValue (DRISKAudioProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}
} // namespace

TEST (SequencerControlsBar, StepperStopsAtOneAndSixtySecondsAndReportsEveryAcceptedStep)
{
    EditorTestProcessor fixture;
    auto& engine = fixture.processor.sequencerEngine;
    SequencerControlsBar bar (fixture.processor);
    juce::Array<double> reported;
    bar.onLengthChanged = [&reported] (double seconds) { reported.add (seconds); };

    // The length starts at 8 seconds.
    ASSERT_EQ (bar.getLengthLabel().getText(), "8s");

    struct Case
    {
        const char* name;
        bool increase;
        int accepted; // clicks that change the length
        double finalLength;
    };
    // From 8, seven clicks reach 1; then 59 reach 60, and 59 more return to 1. Each case ends with
    // one more click at the limit.
    const Case cases[] = {
        { "down to one second", false, 7, 1.0 },
        { "up to sixty seconds", true, 59, 60.0 },
        { "back down", false, 59, 1.0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& button = c.increase ? bar.getIncreaseButton() : bar.getDecreaseButton();
        const double step = c.increase ? 1.0 : -1.0;
        const double start = bar.getLoopLength();
        reported.clear();

        for (int i = 1; i <= c.accepted; ++i)
        {
            editortest::press (button);
            // Steps are whole seconds, so the expected length is exact and EXPECT_EQ on doubles
            // holds; the label shows it as an integer followed by "s".
            const double expected = start + step * i;
            ASSERT_EQ (reported.size(), i);
            EXPECT_EQ (reported.getLast(), expected);
            EXPECT_EQ (engine.getLoopLength(), expected);
            EXPECT_EQ (bar.getLengthLabel().getText(), juce::String ((int) expected) + "s");
        }

        // At the limit a click changes nothing and reports nothing.
        editortest::press (button);
        EXPECT_EQ (reported.size(), c.accepted);
        EXPECT_EQ (bar.getLoopLength(), c.finalLength);
        EXPECT_EQ (engine.getLoopLength(), c.finalLength);
        EXPECT_EQ (bar.getLengthLabel().getText(), juce::String ((int) c.finalLength) + "s");
    }

    // Without a listener the stepper still sets the engine.
    bar.onLengthChanged = nullptr;
    editortest::press (bar.getIncreaseButton());
    // The last case left the length at 1, so one click gives 2.
    EXPECT_EQ (engine.getLoopLength(), 2.0);
}

TEST (SequencerControlsBar, StartsAtTheEngineLoopLength)
{
    EditorTestProcessor fixture;
    // Set before the bar is built: the bar takes its length from the engine when constructed.
    fixture.processor.sequencerEngine.setLoopLength (12.0);
    SequencerControlsBar bar (fixture.processor);
    EXPECT_EQ (bar.getLengthLabel().getText(), "12s");
    EXPECT_EQ (bar.getLoopLength(), 12.0);
}

TEST (SequencerControlsBar, PlayButtonTogglesTheTransportAndFollowsIt)
{
    EditorTestProcessor fixture;
    auto& engine = fixture.processor.sequencerEngine;
    SequencerControlsBar bar (fixture.processor);
    EXPECT_EQ (bar.getPlayButton().getButtonText(), playSymbol);

    editortest::press (bar.getPlayButton());
    // The press only asks for play; the engine plays once a block is rendered, and the label
    // changes later on the message loop.
    fixture.renderBlock();
    ASSERT_TRUE (engine.isPlaying());
    EXPECT_TRUE (editortest::runMessageLoopUntil ([&] { return bar.getPlayButton().getButtonText() == stopSymbol; }));

    editortest::press (bar.getPlayButton());
    fixture.renderBlock();
    ASSERT_FALSE (engine.isPlaying());
    EXPECT_TRUE (editortest::runMessageLoopUntil ([&] { return bar.getPlayButton().getButtonText() == playSymbol; }));

    // A transport started elsewhere shows too.
    engine.play();
    fixture.renderBlock();
    // Calling the timer directly shows the bar reads the engine's transport state on its tick.
    bar.timerCallback();
    EXPECT_EQ (bar.getPlayButton().getButtonText(), stopSymbol);
}

TEST (SequencerControlsBar, SlidersAreBoundToTheirParametersAndGlideReadsInWholeMilliseconds)
{
    EditorTestProcessor fixture;
    auto& processor = fixture.processor;
    SequencerControlsBar bar (processor);
    auto& glide = bar.getGlideSlider();

    // Glide text drops the fraction, so 50.9 reads "50 ms", while parsing keeps the fraction and
    // takes the unit with or without a space.
    EXPECT_EQ (glide.getTextFromValue (50.9), "50 ms");
    EXPECT_EQ (glide.getTextFromValue (0.0), "0 ms");
    EXPECT_EQ (glide.getValueFromText ("120 ms"), 120.0);
    EXPECT_EQ (glide.getValueFromText ("75.5ms"), 75.5);

    const auto glideRange = processor.parameters.getParameterRange (ParameterIds::sequencerPortamento);
    // A quarter of the way into the parameter's range, snapped to a legal value so that the
    // interval does not upset the comparison after setValue.
    const auto glideTarget = glideRange.snapToLegalValue (glideRange.start + 0.25 * glideRange.getRange().getLength());
    glide.setValue (glideTarget, juce::sendNotificationSync);
    EXPECT_NEAR (parameterValue (processor, ParameterIds::sequencerPortamento), glideTarget, 1.0e-3);

    auto* volume = processor.parameters.getParameter (ParameterIds::sequencerVolume);
    volume->setValueNotifyingHost (0.25f);
    // The volume is set from the host's side, and the slider follows it only on the message loop,
    // hence the wait.
    editortest::runMessageLoopUntil ([&] {
        return std::abs (bar.getVolumeSlider().getValue() - parameterValue (processor, ParameterIds::sequencerVolume))
               < 1.0e-6;
    });
    EXPECT_NEAR (bar.getVolumeSlider().getValue(), parameterValue (processor, ParameterIds::sequencerVolume), 1.0e-6);
    EXPECT_EQ (bar.getVolumeSlider().getTextBoxPosition(), juce::Slider::NoTextBox);
}

TEST (SequencerControlsBar, NoteSourceTurnsToChordShortlyAfterTheBarIsBuilt)
{
    EditorTestProcessor fixture;
    auto& engine = fixture.processor.sequencerEngine;
    // The key and chord note sets must differ, or the checks below could not tell which one the
    // engine plays.
    const auto notes = fixture.processor.getNotesHandedToEngines();
    ASSERT_NE (notes.keyNotes, notes.chordNotes);

    engine.setNoteSource (0);
    fixture.renderBlock();
    SequencerControlsBar bar (fixture.processor);
    // The box reads "Chord" at once, though the engine is still on source 0.
    EXPECT_EQ (bar.getNoteSourceBox().getText(), "Chord");

    // Only after pending messages run and a block is rendered does the engine play the chord
    // notes.
    editortest::runPendingMessages();
    fixture.renderBlock();
    EXPECT_EQ (engine.getActiveNoteSet(), notes.chordNotes);

    // Id 1 selects the key notes.
    bar.getNoteSourceBox().setSelectedId (1, juce::sendNotificationSync);
    fixture.renderBlock();
    EXPECT_EQ (engine.getActiveNoteSet(), notes.keyNotes);
}

TEST (SequencerControlsBar, LayoutOfTheWorkedWidthAndOfABarNarrowerThanItsMargins)
{
    EditorTestProcessor fixture;
    SequencerControlsBar bar (fixture.processor);
    bar.setSize (900, 36);

    using R = juce::Rectangle<int>;
    // At 900 by 36 every child is 28 high with 4 pixels above and below, from the play button at x
    // 4 to the library button ending at 585.
    EXPECT_EQ (bar.getPlayButton().getBounds(), R (4, 4, 36, 28));
    EXPECT_EQ (bar.getVolumeLabel().getBounds(), R (45, 4, 28, 28));
    EXPECT_EQ (bar.getVolumeSlider().getBounds(), R (75, 4, 68, 28));
    EXPECT_EQ (bar.getGlideSlider().getBounds(), R (152, 4, 136, 28));
    EXPECT_EQ (bar.getDecreaseButton().getBounds(), R (295, 4, 24, 28));
    EXPECT_EQ (bar.getLengthLabel().getBounds(), R (321, 4, 38, 28));
    EXPECT_EQ (bar.getIncreaseButton().getBounds(), R (361, 4, 24, 28));
    EXPECT_EQ (bar.getSourceLabel().getBounds(), R (390, 4, 42, 28));
    EXPECT_EQ (bar.getNoteSourceBox().getBounds(), R (434, 4, 74, 28));
    EXPECT_EQ (bar.getLibraryButton().getBounds(), R (515, 4, 70, 28));

    // Seven pixels is less than the margins, and every child then gets zero width.
    bar.setSize (7, 36);
    for (auto* child : bar.getChildren())
        EXPECT_EQ (child->getWidth(), 0) << child->getName();
}

TEST (SequencerControlsBar, EachLibraryClickOpensANewPopupWithItsOwnCopiesOfTheCallbacks)
{
    // Both popups open real desktop windows.
    tolerateXErrorsForDesktopWindows();
    EditorTestProcessor fixture;
    SequencerControlsBar bar (fixture.processor);
    bar.setSize (900, 36);

    juce::StringArray calls;
    bar.onSampleFileChosen = [&calls] (const juce::File&) { calls.add ("first file"); };
    bar.onSampleFilesChosen = [&calls] (const juce::Array<juce::File>&) { calls.add ("first files"); };
    // Opened while the first callbacks are set, so this popup keeps copies of them.
    bar.openLibraryPopup();

    bar.onSampleFileChosen = [&calls] (const juce::File&) { calls.add ("second file"); };
    // The second popup opens with a new file callback and no files callback. If the popups shared
    // the bar's callbacks, the first would now also call "second file".
    bar.onSampleFilesChosen = nullptr;
    editortest::press (bar.getLibraryButton());

    auto popups = openLibraryPopups();
    ASSERT_EQ (popups.size(), 2u);
    EXPECT_EQ (popups[0]->getBounds().getWidth(), SequencerLibraryPopup::popupWidth);
    EXPECT_EQ (popups[0]->getBounds().getHeight(), SequencerLibraryPopup::popupHeight);

    // Desktop order is not opening order: tell them apart by what they hold.
    for (auto* popup : popups)
    {
        ASSERT_NE (popup->onSampleFileChosen, nullptr);
        popup->onSampleFileChosen ({});
        if (popup->onSampleFilesChosen != nullptr)
            popup->onSampleFilesChosen ({});
    }
    // Three distinct calls prove each popup kept its own copies; sorting makes the comparison
    // independent of which popup was visited first.
    calls.sort (false);
    EXPECT_EQ (calls, juce::StringArray ({ "first file", "first files", "second file" }));

    // Closed here so no box stays on the desktop for the next test.
    closeLibraryPopups();
}
