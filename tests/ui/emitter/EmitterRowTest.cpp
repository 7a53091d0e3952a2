/*
 * Tests one emitter row on its own, over a library root with one Bells folder of two pitched
 * samples. Rows are built as the page builds them, at 800 px, and are driven through their boxes,
 * buttons, timer ticks and folder choices. The tests check layout in both heights, the summary
 * text, the MIDI note that replaces the rhythm, the run button, folder validation and delayed
 * loading, colours and the pulse. Folder loads run after a delay on the message loop, so those
 * tests pump the loop until a callback reports the load as finished. The last test also opens a
 * full editor and loads a saved state into it from two threads.
 */
#include "tests/support/AudioFixtures.h"
#include "tests/support/EditorTestSupport.h"

#include "engine/library/GlobalSettings.h"
#include "engine/processor/ParameterIds.h"
#include "ui/theme/PitchClassColours.h"
#include "ui/DRISKAudioProcessorEditor.h"
#include "ui/emitter/EmitterPanel.h"
#include "ui/emitter/EmitterRow.h"
#include "tests/support/ParameterSetting.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Single characters compared against the summary's separators and the run button's text.
const juce::String dot = juce::String::charToString ((juce::juce_wchar) 0xb7);
const juce::String playSymbol = juce::String::charToString ((juce::juce_wchar) 0x25b6);
const juce::String stopSymbol = juce::String::charToString ((juce::juce_wchar) 0x25a0);

/** A library root on disk with one folder of two pitched samples, made the program-wide root
    before any row is built (rows take the root when they are built). */
class EmitterRowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Two samples, one with pitch classes C and E and one with G. That count is the "(2)" the
        // folder button shows later.
        auto folder = root["Bells"];
        fixtures::writeAudioFile (folder.getChildFile ("bell1.wav"), 4800, 1, 48000.0);
        fixtures::writeAudioFile (folder.getChildFile ("bell2.wav"), 4800, 1, 48000.0);
        fixtures::writeSamplesData (folder,
                                    R"({ "bell1": { "note_names": ["C", "E"] }, "bell2": { "note_names": ["G"] } })");
        GlobalSettings::getInstance().setSamplesRoot (root.get());
    }

    void setParameter (int emitter, const char* suffix, float plainValue)
    {
        // A failed assertion here returns from this helper only, as gtest fatal assertions do, and
        // the calling test carries on.
        ASSERT_TRUE (setParameterValue (processor(), ParameterIds::emitter (emitter, suffix), plainValue));
    }

    /** A row as the page builds it, 800 px wide, collapsed. */
    std::unique_ptr<EmitterRow> makeRow (int emitter)
    {
        auto row = std::make_unique<EmitterRow> (processor(), emitter);
        row->setBounds (0, 0, 800, 40);
        row->setVisible (true);
        return row;
    }

    DRISKAudioProcessor& processor() { return test.processor; }

    fixtures::TempDir root;
    editortest::EditorTestProcessor test;
};

TEST_F (EmitterRowTest, CollapsedAndExpandedLayouts)
{
    auto row = makeRow (0);
    // Collapsed at 800 by 40, the run button starts at 44, after the index slot. The tube fills
    // 162 to 514, between the folder button (ending at 152) and the summary (522 to 634). The
    // volume slider ends 4 px from the right edge, at 796.
    EXPECT_EQ (row->getRunButton().getBounds(), juce::Rectangle<int> (44, 6, 24, 28));
    EXPECT_EQ (row->getFolderButton().getBounds(), juce::Rectangle<int> (76, 6, 76, 28));
    EXPECT_EQ (row->getVolumeSlider().getBounds(), juce::Rectangle<int> (640, 8, 156, 24));
    EXPECT_EQ (row->getSummaryLabel().getBounds(), juce::Rectangle<int> (522, 6, 112, 28));
    EXPECT_EQ (row->getTube().getBounds(), juce::Rectangle<int> (162, 8, 352, 24));
    EXPECT_TRUE (row->getSummaryLabel().isVisible());
    EXPECT_FALSE (row->getMidiNoteBox().isVisible());

    row->setExpanded (true);
    // Resized to the expanded height, as the page does for an expanded row.
    row->setBounds (0, 0, 800, 140);
    EXPECT_EQ (row->getFolderButton().getBounds(), juce::Rectangle<int> (44, 4, 136, 24));
    EXPECT_EQ (row->getRunButton().getBounds(), juce::Rectangle<int> (6, 38, 32, 36));
    EXPECT_EQ (row->getVolumeSlider().getBounds(), juce::Rectangle<int> (660, 50, 136, 26));
    EXPECT_EQ (row->getTube().getBounds(), juce::Rectangle<int> (48, 36, 604, 40));
    EXPECT_EQ (row->getNoteSourceBox().getBounds(), juce::Rectangle<int> (50, 84, 213, 20));
    EXPECT_EQ (row->getMidiNoteBox().getBounds(), juce::Rectangle<int> (303, 84, 225, 20));
    EXPECT_EQ (row->getRhythmBox().getBounds(), juce::Rectangle<int> (303, 106, 225, 20));
    EXPECT_EQ (row->getOrderBox().getBounds(), juce::Rectangle<int> (572, 84, 222, 16));
    EXPECT_EQ (row->getGlideSlider().getBounds(), juce::Rectangle<int> (572, 102, 222, 18));
    EXPECT_EQ (row->getMaxParticlesSlider().getBounds(), juce::Rectangle<int> (580, 120, 214, 18));
    EXPECT_FALSE (row->getSummaryLabel().isVisible());
    EXPECT_TRUE (row->getMidiNoteBox().isVisible());
    EXPECT_TRUE (row->getRhythmBox().isVisible());
}

TEST_F (EmitterRowTest, SummaryAndTheMidiNoteThatTakesTheRhythmsPlace)
{
    // Plain values are given: 1 chooses "1/4" and 0 chooses "Random", as the summary check below
    // shows.
    setParameter (2, ParameterIds::Emitter::rhythm, 1.0f); // "1/4"
    setParameter (2, ParameterIds::Emitter::mode, 0.0f);   // "Random"
    setParameter (2, ParameterIds::Emitter::maxParticles, 16.0f);
    auto row = makeRow (2);
    // Box item 1 is "Scale", which is the first word of the summary.
    row->getNoteSourceBox().setSelectedId (1, juce::sendNotificationSync); // "Scale"
    row->setExpanded (true);
    row->setBounds (0, 0, 800, 140);

    // The summary reads note source, rhythm, mode and particle count with a "v" suffix, joined by
    // the separator.
    EXPECT_EQ (row->getSummaryLabel().getText(), "Scale " + dot + " 1/4 " + dot + " Random " + dot + " 16v");
    EXPECT_TRUE (row->getRhythmBox().isEnabled());

    // The box's item IDs run two above the note, because JUCE combo boxes cannot use ID 0 and item
    // 1 is "Off". So ID 62 is parameter value 61, which is note 60.
    row->getMidiNoteBox().setSelectedId (62, juce::sendNotificationSync); // note 60
    EXPECT_EQ (row->getMidiNoteBox().getText(), "C3");
    EXPECT_EQ (row->getSummaryLabel().getText(), "Scale " + dot + " C3 " + dot + " Random " + dot + " 16v");
    // Once a MIDI note is chosen, the rhythm is disabled, hidden and given empty bounds, and the
    // note name takes its place in the summary.
    EXPECT_FALSE (row->getRhythmBox().isEnabled());
    EXPECT_FALSE (row->getRhythmLabel().isEnabled());
    EXPECT_FALSE (row->getRhythmBox().isVisible());
    EXPECT_EQ (row->getRhythmBox().getBounds(), juce::Rectangle<int>());
    EXPECT_EQ (row->getRhythmLabel().getBounds(), juce::Rectangle<int>());
    EXPECT_EQ (row->getRhythmLabel().findColour (juce::Label::textColourId), juce::Colour (0x80ffffff));
    // The parameter follows the box: item 62 is the choice of note 60.
    EXPECT_EQ ((int) processor()
                   .parameters.getRawParameterValue (ParameterIds::emitter (2, ParameterIds::Emitter::midiNote))
                   ->load(),
               61);

    // A row built for an emitter that already has that note starts with the rhythm disabled.
    auto second = makeRow (2);
    EXPECT_FALSE (second->getRhythmBox().isEnabled());
}

TEST_F (EmitterRowTest, MidiNoteNames)
{
    struct Case
    {
        int note;
        const char* name;
    };
    // Octave is note / 12 - 2. Note 60 gives 5 - 2 = 3, so C3. Note 127 is 10 * 12 + 7, so G in
    // octave 8.
    for (auto c : { Case { 0, "C-2" }, Case { 11, "B-2" }, Case { 12, "C-1" }, Case { 60, "C3" }, Case { 61, "C#3" },
                    Case { 127, "G8" } })
        EXPECT_EQ (EmitterRow::midiNoteName (c.note), c.name) << c.note;
}

TEST_F (EmitterRowTest, EveryNewRowPutsItsEmitterOnChordNotes)
{
    // The engine's note source is set to 0 first, so the row's change to 1 can be seen.
    processor().emitterEngine.setNoteSource (5, 0);
    auto row = makeRow (5);
    EXPECT_EQ (processor().emitterEngine.getSettings (5).noteSource.load(), 1);
    // The box ID is the note source plus one, so source 1 shows as ID 2.
    EXPECT_EQ (row->getNoteSourceBox().getSelectedId(), 2);
    EXPECT_TRUE (row->getSummaryLabel().getText().startsWith ("Chord"));

    // Choosing ID 1 writes source 0 back into the engine.
    row->getNoteSourceBox().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (processor().emitterEngine.getSettings (5).noteSource.load(), 0);
}

TEST_F (EmitterRowTest, RunButtonStartsOnlyAnEmitterWithAFolder)
{
    auto row = makeRow (1);
    // A collapsed row that is not running ticks every 50 ms.
    EXPECT_EQ (row->getTimerInterval(), 50);

    editortest::press (row->getRunButton());
    // The tick would show the emitter as running if it had started. Emitter 1 has no folder, so it
    // stays stopped.
    row->timerCallback();
    EXPECT_FALSE (processor().emitterEngine.isRunning (1));
    EXPECT_EQ (row->getRunButton().getButtonText(), playSymbol);
    EXPECT_EQ (row->getTimerInterval(), 50);

    int started = 0, finished = 0;
    juce::String loadingName;
    row->onLoadingStarted = [&] (const juce::String& name) { ++started, loadingName = name; };
    row->onLoadingFinished = [&] { ++finished; };
    // What picking a folder in the selector's popup does.
    row->getFolderButton().setFolder ("Bells");
    row->getFolderButton().onFolderSelected ("Bells");
    // onLoadingStarted fires at once, with the folder's name.
    EXPECT_EQ (started, 1);
    EXPECT_EQ (loadingName, "Bells");
    EXPECT_EQ (finished, 0); // the load waits for the overlay to be painted
    ASSERT_TRUE (editortest::runMessageLoopUntil ([&] { return finished == 1; }));
    EXPECT_EQ (processor().emitterEngine.getFolder (1), "Bells");
    EXPECT_EQ (processor().sampleLibrary.getFolderSize ("Bells"), 2);
    // The button shows the count of samples loaded from the folder.
    EXPECT_EQ (row->getFolderButton().getButtonText(), "Bells (2)");

    editortest::press (row->getRunButton());
    EXPECT_TRUE (processor().emitterEngine.isRunning (1));
    row->timerCallback();
    EXPECT_EQ (row->getRunButton().getButtonText(), stopSymbol);
    // Once the row is shown running, its tick slows to 100 ms.
    EXPECT_EQ (row->getTimerInterval(), 100);

    editortest::press (row->getRunButton());
    EXPECT_FALSE (processor().emitterEngine.isRunning (1));
}

TEST_F (EmitterRowTest, FoldersThatAreNotThereAreRefusedAndAMissingFolderShowsAsMissing)
{
    // A restored project may name a folder that is not there: the row names it, marked.
    processor().emitterEngine.setFolder (3, "Old");
    auto row = makeRow (3);
    EXPECT_EQ (row->getFolderButton().getButtonText(), "Old (missing)");
    EXPECT_EQ (row->getFolderButton().findColour (juce::TextButton::textColourOffId),
               juce::Colour (FolderSelectorButton::missingFolderColour)); // shows when the text is cut short

    int started = 0;
    row->onLoadingStarted = [&] (const juce::String&) { ++started; };
    // Neither an empty name nor a name absent from the root may start a load.
    for (auto* name : { "", "Deleted" })
    {
        row->getFolderButton().setFolder (name); // as if the button had taken the name
        row->chooseFolder (name);
    }
    // Gives any wrongly scheduled load time to run before the checks.
    editortest::runMessageLoopFor (100);

    EXPECT_EQ (started, 0);
    EXPECT_EQ (processor().emitterEngine.getFolder (3), "Old");
    // The button is put back to the engine's folder, even though setFolder gave it another name.
    EXPECT_EQ (row->getFolderButton().getButtonText(), "Old (missing)");

    // A folder that is there but holds nothing loaded is no missing folder.
    root["Empty"].createDirectory();
    processor().emitterEngine.setFolder (5, "Empty");
    // An empty folder shows its bare name, with neither a count nor the missing mark.
    EXPECT_EQ (makeRow (5)->getFolderButton().getButtonText(), "Empty");

    // Once it is there again and chosen, it loads and loses the mark.
    ASSERT_TRUE (root["Bells"].copyDirectoryTo (root["Old"]));
    bool finished = false;
    row->onLoadingFinished = [&] { finished = true; };
    row->chooseFolder ("Old");
    ASSERT_TRUE (editortest::runMessageLoopUntil ([&] { return finished; }));
    EXPECT_EQ (row->getFolderButton().getButtonText(), "Old (2)");
    // A successful load clears the colour the missing mark set.
    EXPECT_FALSE (row->getFolderButton().isColourSpecified (juce::TextButton::textColourOffId));
}

TEST_F (EmitterRowTest, AFolderDeletedWhileItsLoadWaitsIsRefused)
{
    auto row = makeRow (2);
    bool finished = false;
    row->onLoadingFinished = [&] { finished = true; };
    row->getFolderButton().setFolder ("Bells");
    row->chooseFolder ("Bells");
    // Deleted between the choice and the delayed load, so the folder is checked again when the
    // load runs.
    ASSERT_TRUE (root["Bells"].deleteRecursively());
    // The finished callback still fires for the refused load, which is what lets the wait end.
    ASSERT_TRUE (editortest::runMessageLoopUntil ([&] { return finished; }));

    EXPECT_EQ (processor().emitterEngine.getFolder (2), "");
    // The button falls back to the prompt, not to the deleted name.
    EXPECT_EQ (row->getFolderButton().getButtonText(), "Select folder...");
}

TEST_F (EmitterRowTest, AFolderOfAudioFilesAloneSoundsThroughTheEmitter)
{
    // No samples_data.json: the files load without pitch classes, and so fit any notes.
    fixtures::writeAudioFile (root["Raw/hum.wav"], 24000, 1, 48000.0, [] (int, int) { return 0.5f; });
    auto row = makeRow (0);
    bool finished = false;
    row->onLoadingFinished = [&] { finished = true; };
    row->chooseFolder ("Raw");
    ASSERT_TRUE (editortest::runMessageLoopUntil ([&] { return finished; }));
    EXPECT_EQ (row->getFolderButton().getButtonText(), "Raw (1)");

    setParameter (0, ParameterIds::Emitter::midiNote, 61.0f); // item 61: note 60 (item 0 is "Off")
    // One block before the note-on, then the note block, then three more for the sample to come
    // through.
    test.renderBlock();
    // Note 60 matches the MIDI note the parameter above chose.
    test.midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
    test.processor.processBlock (test.buffer, test.midi);
    for (int i = 0; i < 3; ++i)
        test.renderBlock();

    // The peak of channel 0 must pass 0.01, so the sample with no pitch classes did play.
    EXPECT_GT (test.buffer.getMagnitude (0, test.buffer.getNumSamples()), 0.01f);
}

TEST_F (EmitterRowTest, AFolderLoadDueAfterTheRowIsGoneTouchesNothing)
{
    auto row = makeRow (4);
    bool finished = false;
    row->onLoadingFinished = [&] { finished = true; };
    row->chooseFolder ("Bells");
    // The row is destroyed before its load delay runs out.
    row.reset();
    ASSERT_TRUE (editortest::runMessageLoopPastDelay (EmitterRow::folderLoadDelayMs));

    EXPECT_FALSE (finished);
    // A folder size of zero shows the library never loaded Bells either.
    EXPECT_EQ (processor().sampleLibrary.getFolderSize ("Bells"), 0);
    EXPECT_EQ (processor().emitterEngine.getFolder (4), "");
}

TEST_F (EmitterRowTest, ExpandingAndTheTimer)
{
    auto row = makeRow (0);
    int toggles = 0;
    // Adds 1 for each request for index 0 and 100 for any other index, so a wrong index cannot sum
    // to 3.
    row->onToggleExpand = [&] (int index) { toggles += index == 0 ? 1 : 100; };

    row->setExpanded (false); // already collapsed: the timer keeps its first interval
    EXPECT_EQ (row->getTimerInterval(), 50);
    row->setExpanded (true);
    // Expanded rows tick at 33 ms, and a row collapsed after that ticks at 100 ms, not the 50 it
    // started with.
    EXPECT_EQ (row->getTimerInterval(), 33);
    row->setExpanded (false);
    EXPECT_EQ (row->getTimerInterval(), 100);

    // The index slot, the particles and the summary ask to toggle; the controls do not.
    editortest::click (*row, { 20.0f, 20.0f });
    editortest::click (*row, row->getTube().getBounds().getCentre().toFloat());
    editortest::click (*row, row->getSummaryLabel().getBounds().getCentre().toFloat());
    EXPECT_EQ (toggles, 3);
    // A click on a control goes to the control and must not ask the row to toggle.
    editortest::click (*row, row->getRunButton().getBounds().getCentre().toFloat());
    editortest::click (*row, row->getVolumeSlider().getBounds().getCentre().toFloat());
    EXPECT_EQ (toggles, 3);
}

TEST_F (EmitterRowTest, RowColoursVaryWithTheEmitter)
{
    const auto f = pitchClassColour (5);
    struct Case
    {
        int emitter;
        float saturation;
        float brightness;
    };
    // Each case pairs an emitter with the saturation and brightness multipliers it applies to the
    // root's colour.
    for (auto c : { Case { 3, 1.0f, 0.9f }, Case { 4, 0.85f, 0.95f }, Case { 0, 0.85f, 0.9f } })
    {
        auto row = makeRow (c.emitter);
        row->setRootPitchClass (17); // 17 mod 12 = 5
        const auto expected = f.withMultipliedSaturation (c.saturation).withMultipliedBrightness (c.brightness);
        EXPECT_EQ (row->rowColour(), expected) << c.emitter;
        // The row's colour also drives the tube's particles and the volume slider's track.
        EXPECT_EQ (row->getTube().getParticleColour(), expected);
        EXPECT_EQ (row->getVolumeSlider().findColour (juce::Slider::trackColourId), expected);
    }
}

TEST_F (EmitterRowTest, ARunningCollapsedRowPulsesTwoTicksInSix)
{
    processor().emitterEngine.setFolder (6, "Bells");
    // The folder is set before the row is built, so the row shows it from the start.
    auto row = makeRow (6);
    processor().emitterEngine.startEmitter (6);

    int lit = 0;
    for (int tick = 0; tick < 60; ++tick)
    {
        row->timerCallback();
        lit += row->isPulseOn() ? 1 : 0;
    }
    // 60 ticks at two lit in every six gives 20.
    EXPECT_EQ (lit, 20);

    // The dot sits whole in the gap between the index slot (ending at 36) and the run button
    // (from 44), in the root's colour (C), dark or lit.
    row->setRootPitchClass (0);
    const auto image = editortest::snapshot (*row);
    EXPECT_EQ (row->getRunButton().getX(), 44);
    for (int x : { 38, 40, 41 })
    {
        // y 20 is the middle of the tube's band, which starts at 8 and is 24 tall. The x values
        // lie between 36 and 44.
        const auto dotPixel = image.getPixelAt (x, 8 + 24 / 2);
        EXPECT_EQ (dotPixel.getRed(), 255) << x;
        // For C the dot is full red, with red well above green.
        EXPECT_GT (dotPixel.getRed() - dotPixel.getGreen(), 100) << x;
    }

    processor().emitterEngine.stopEmitter (6);
    row->timerCallback();
    // A single tick after the stop is enough for the row to show it stopped.
    EXPECT_FALSE (row->isShownRunning());
}
} // namespace

// A state loaded while the editor is open (a host's preset, the standalone's "Load a saved
// state...") sets the folders behind the rows' backs, on whichever thread it comes: the rows
// show what the engine then holds, and the row the user expanded stays expanded.
TEST_F (EmitterRowTest, RowsShowTheFoldersOfAStateLoadedWhileTheEditorIsOpen)
{
    juce::MemoryBlock state;
    {
        // A separate processor saves a state in which folder 0 is Bells, folder 2 is a name that
        // is not on disk, and row 2 is expanded.
        DRISKAudioProcessor saved;
        saved.emitterEngine.setFolder (0, "Bells");
        saved.emitterEngine.setFolder (2, "Gone");
        saved.expandedEmitterIndex = 2;
        saved.getStateInformation (state);
    }
    // Folder 0 starts as a missing name, so a change to Bells can be seen.
    processor().emitterEngine.setFolder (0, "Old");

    auto editor = editortest::openEditor (processor());
    auto* page = dynamic_cast<DRISKAudioProcessorEditor&> (*editor).getEmitterPanel();
    ASSERT_NE (page, nullptr);
    // Row 1, not the state's row 2, is the user's choice that has to survive.
    page->toggleExpandedEmitter (1); // as a click on the row does
    ASSERT_TRUE (page->getRow (1).isExpanded());
    EXPECT_EQ (page->getRow (0).getFolderButton().getButtonText(), "Old (missing)");

    // The same load is done first on the message thread and then on a thread of its own, joined
    // before the checks.
    for (const bool onAHostThread : { false, true })
    {
        if (onAHostThread)
            std::thread ([&] { processor().setStateInformation (state.getData(), (int) state.getSize()); }).join();
        else
            processor().setStateInformation (state.getData(), (int) state.getSize());

        // Each row follows on its own timer.
        const auto shown = [page] (int row) { return page->getRow (row).getFolderButton().getButtonText(); };
        // Rows pick up the engine's folders on their own timers, so the loop runs until both rows
        // show the loaded state.
        EXPECT_TRUE (editortest::runMessageLoopUntil ([&] {
            return shown (0) == "Bells (2)" && shown (2) == "Gone (missing)";
        })) << shown (0)
            << ", " << shown (2) << (onAHostThread ? " (host thread)" : "");
        // Row 3 has no folder in either state, so it keeps the prompt.
        EXPECT_EQ (shown (3), "Select folder...");

        // Waits past several row ticks before checking that the loaded state's expanded row did
        // not replace row 1.
        editortest::runMessageLoopFor (100);
        EXPECT_TRUE (page->getRow (1).isExpanded());
        EXPECT_FALSE (page->getRow (2).isExpanded());

        // Puts folder 0 back to the missing name so the second pass also has to see a change.
        processor().emitterEngine.setFolder (0, "Old");
    }
}
