#include "tests/support/AudioFixtures.h"
#include "tests/support/DesktopWindowSupport.h"
#include "tests/support/EditorTestSupport.h"
#include "tests/support/JucePrinters.h"
#include "engine/library/GlobalSettings.h"
#include "engine/processor/ParameterIds.h"
#include "engine/tuning/Scales.h"
#include "ui/DRISKAudioProcessorEditor.h"
#include "ui/library/FolderSelectorPopup.h"
#include "ui/LoadingOverlay.h"
#include "ui/theme/PitchClassColours.h"
#include "ui/emitter/EmitterPanel.h"
#include "ui/emitter/EmitterRow.h"
#include "ui/looper/LooperPanel.h"
#include "ui/looper/PadCard.h"
#include "ui/sequencer/ActiveSamplesList.h"
#include "ui/sequencer/SampleRowComponent.h"
#include "ui/sequencer/SequencerControlsBar.h"
#include "ui/sequencer/SequencerLibraryPopup.h"
#include "ui/sequencer/SequencerPanel.h"

#include <gtest/gtest.h>

using namespace editortest;

// A user's session from start to end, through the editor's own widgets: folders picked for an
// emitter and a pad, samples added to the sequencer from its library popup, the sequencer played
// with MIDI out, then the companion moves the root; at the end the state is saved and loaded
// into a fresh instance.
namespace
{
/** A library root of three folders of short tones, each sample listed with its note names and
    its pitch classes. */
class SessionLibrary
{
public:
    SessionLibrary()
    {
        writeFolder ("Keys", { { "key_c", { 0, 4, 7 } }, { "key_d", { 2, 6, 9 } } });
        writeFolder ("Pads", { { "pad_c", { 0, 4 } } });
        writeFolder ("Bells", { { "bell_e", { 4 } }, { "bell_g", { 7 } }, { "bell_a", { 9 } } });
    }

    const juce::File& getRoot() const noexcept { return root.get(); }

private:
    void writeFolder (const juce::String& name, const std::vector<std::pair<juce::String, std::vector<int>>>& samples)
    {
        static const char* const noteNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
        auto* metadata = new juce::DynamicObject();
        for (auto& [sample, pitchClasses] : samples)
        {
            juce::Array<juce::var> names, numbers;
            for (auto pc : pitchClasses)
            {
                names.add (noteNames[pc]);
                numbers.add (pc);
            }
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("note_names", names);
            entry->setProperty ("pitch_classes", numbers);
            metadata->setProperty (sample, juce::var (entry));
            fixtures::writeAudioFile (root[name + "/" + sample + ".wav"], 24000, 1, 48000.0);
        }
        fixtures::writeSamplesData (root[name], juce::JSON::toString (juce::var (metadata)));
    }

    fixtures::TempDir root;
};

DRISKAudioProcessorEditor& openEditor (EditorTestProcessor& fixture,
                                       std::unique_ptr<juce::AudioProcessorEditor>& holder)
{
    holder.reset (fixture.processor.createEditorIfNeeded());
    auto* editor = dynamic_cast<DRISKAudioProcessorEditor*> (holder.get());
    if (editor == nullptr)
        throw std::runtime_error ("not the program's editor");
    EXPECT_TRUE (runMessageLoopUntil ([editor] { return ! editor->getLoadingOverlay()->isVisible(); }));
    return *editor;
}

/** Picks a folder in a folder selector's popup, as a click on its row does. */
void pickFolder (FolderSelectorButton& button, const juce::String& folder)
{
    button.showPopup();
    auto* popup = button.getOpenPopup();
    ASSERT_NE (popup, nullptr);
    const int row = popup->getShownFolders().indexOf (folder);
    ASSERT_GE (row, 0) << folder;
    popup->listBoxItemClicked (row, mouseEvent (*popup, {}));
}

SequencerLibraryPopup* openSequencerPopup (SequencerControlsBar& bar)
{
    press (bar.getLibraryButton());
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
            for (auto* child : box->getChildren())
                if (auto* popup = dynamic_cast<SequencerLibraryPopup*> (child))
                    return popup;
    return nullptr;
}

bool midiHoldsANoteOn (const juce::MidiBuffer& midi)
{
    for (const auto metadata : midi)
        if (metadata.getMessage().isNoteOn())
            return true;
    return false;
}

/** What every event's transposition must be: the fit of its sample into the active notes. */
void expectEventsFitTheActiveNotes (DRISKAudioProcessor& processor)
{
    auto& engine = processor.sequencerEngine;
    const auto notes = engine.getActiveNoteSet();
    for (int i = 0; i < engine.getNumEvents(); ++i)
    {
        auto* event = engine.getEvent (i);
        auto* entry = processor.sampleLibrary.findSample (event->sample);
        ASSERT_NE (entry, nullptr) << event->sample;
        const auto fit = bestTransposition (entry->pitchClasses, notes);
        ASSERT_TRUE (fit.has_value()) << event->sample;
        EXPECT_EQ (event->transposition.load(), *fit) << event->sample;
    }
}
} // namespace

TEST (UserSession, FoldersSequencerCompanionAndStateThroughTheEditor)
{
    tolerateXErrorsForDesktopWindows();
    SessionLibrary library;
    GlobalSettings::getInstance().setSamplesRoot (library.getRoot());

    EditorTestProcessor fixture;
    auto& processor = fixture.processor;
    fixture.renderBlock();
    std::unique_ptr<juce::AudioProcessorEditor> holder;
    auto& editor = openEditor (fixture, holder);

    // An emitter takes "Keys" through its folder selector; its row is expanded.
    auto& emitters = *editor.getEmitterPanel();
    pickFolder (emitters.getRow (0).getFolderButton(), "Keys");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return processor.emitterEngine.getFolder (0) == "Keys"; }));
    emitters.setExpandedEmitter (0);

    // A pad takes "Pads" and plays.
    editor.getTabs().setCurrentTabIndex (1);
    auto& pad = *editor.getLooperPanel()->getPadCard (0);
    pickFolder (pad.getFolderButton(), "Pads");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return processor.looperEngine.getPadFolder (0) == "Pads"; }));
    press (pad.getPlayButton());
    runPendingMessages(); // the cards' note sources turn to chord
    fixture.renderBlock();
    ASSERT_TRUE (processor.looperEngine.isPadPlaying (0));

    // The sequencer takes the whole of "Bells" and one sample of "Keys" from its popup.
    editor.getTabs().setCurrentTabIndex (2);
    auto& page = *editor.getSequencerPanel();
    auto& bar = page.getControlsBar();
    auto* popup = openSequencerPopup (bar);
    ASSERT_NE (popup, nullptr);
    popup->addFolder ("Bells");
    popup->openFolder ("Keys");
    auto* keyRow = dynamic_cast<SampleRowComponent*> (popup->getListBox().getComponentForRowNumber (0));
    ASSERT_NE (keyRow, nullptr);
    keyRow->getAddButton().onClick();
    popup->getAddListedButton().onClick(); // closes with both keys added as well

    juce::StringArray eventNames;
    for (int i = 0; i < processor.sequencerEngine.getNumEvents(); ++i)
        eventNames.add (processor.sequencerEngine.getEvent (i)->sample);
    EXPECT_EQ (eventNames, juce::StringArray ({ "bell_a", "bell_e", "bell_g", "key_c", "key_c", "key_d" }));

    // Played with MIDI out: the events sound and their notes go out.
    processor.parameters.getParameter (ParameterIds::sequencerMidiOutput)->setValueNotifyingHost (1.0f);
    runPendingMessages(); // the bar's note source turns to chord
    press (bar.getPlayButton());
    fixture.renderBlock();
    EXPECT_TRUE (processor.sequencerEngine.isPlaying());
    EXPECT_TRUE (midiHoldsANoteOn (fixture.midi));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return page.getActiveSamplesList().getRows().size() == 6; }));
    expectEventsFitTheActiveNotes (processor);

    const int padShiftBefore = processor.looperEngine.getPadTransposition (0);
    const auto transpositionsBefore = [&] {
        juce::Array<int> shifts;
        for (auto& row : page.getActiveSamplesList().getRows())
            shifts.add (row.transposition);
        return shifts;
    }();

    // The companion moves the root to D.
    fixture.publishAndRender (2);
    fixture.renderBlock();
    ASSERT_TRUE (
        runMessageLoopUntil ([&] { return editor.getThemeLookAndFeel().accentColour() == pitchClassColour (2); }));

    expectEventsFitTheActiveNotes (processor);
    EXPECT_NE (processor.looperEngine.getPadTransposition (0), padShiftBefore);
    EXPECT_TRUE (runMessageLoopUntil (
        [&] { return pad.getShownTransposition() == processor.looperEngine.getPadTransposition (0); }));

    auto& list = page.getActiveSamplesList();
    EXPECT_TRUE (runMessageLoopUntil ([&] {
        for (auto& row : list.getRows())
            if (row.transposition != processor.sequencerEngine.getEvent (row.eventIndex)->transposition.load())
                return false;
        return true;
    }));
    juce::Array<int> transpositionsAfter;
    for (auto& row : list.getRows())
        transpositionsAfter.add (row.transposition);
    EXPECT_NE (transpositionsAfter, transpositionsBefore);
    EXPECT_EQ (list.getRootPitchClass(), 2);

    // Saved and loaded into a fresh instance: the emitter's folder and the expanded row return.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    holder.reset();

    EditorTestProcessor reloaded;
    reloaded.processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (reloaded.processor.emitterEngine.getFolder (0), "Keys");
    std::unique_ptr<juce::AudioProcessorEditor> reloadedHolder;
    auto& reopened = openEditor (reloaded, reloadedHolder);
    EXPECT_EQ (reopened.getEmitterPanel()->getExpandedEmitter(), 0);
    EXPECT_TRUE (reopened.getEmitterPanel()->getRow (0).isExpanded());
    EXPECT_EQ (reopened.getEmitterPanel()->getRow (0).getFolderButton().getFolder(), "Keys");
}
