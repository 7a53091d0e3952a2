// The sequencer's library popup over the Sequencer page, as its call-out box shows it: the
// folder list, and one folder opened with a filter.

#include "PictureScenes.h"
#include "PopupOverEditor.h"

#include "engine/library/GlobalSettings.h"
#include "engine/processor/DRISKAudioProcessor.h"
#include "ui/sequencer/SequencerLibraryPopup.h"
#include "ui/sequencer/SequencerPanel.h"

#include "tests/support/AudioFixtures.h"

namespace
{
void touch (const juce::File& file)
{
    // Creates any missing parent folders, then writes an empty file: the popup scenes need only
    // the sample's name and its entry in samples_data.json.
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("");
}

/** A library root with a few folders of different figures and types. */
juce::File writeLibrary (const juce::File& root)
{
    // An empty type writes no "_library_type" property for that folder.
    struct Folder
    {
        const char* name;
        const char* type;
        std::vector<std::pair<const char*, int>> samples; // key, pitch-class count (-1: note names)
    };
    const Folder folders[] = {
        { "Bells", "oneshot", { { "bell_c", 1 }, { "bell_e", 1 }, { "bell_g", 1 } } },
        { "Felt Piano",
          "phrase",
          { { "felt 1", 3 }, { "felt 2", 4 }, { "felt 10", 5 }, { "felt 3", 3 }, { "felt 4", 2 } } },
        { "Glass Pads", "loop", { { "glass_a", 4 }, { "glass_b", 6 }, { "glass_c", 9 } } },
        { "Kalimba", "", { { "kal_1", -1 }, { "kal_2", -1 } } },
        { "Soft pads with a name far too long for its row", "loop", { { "soft", 2 } } },
        { "Vocal Chops", "phrase", { { "ooh", 1 }, { "aah", 2 }, { "mmm", 3 } } },
    };

    for (auto& folder : folders)
    {
        auto dir = root.getChildFile (folder.name);
        // The DynamicObjects are handed to juce::var, which holds them by reference count.
        auto* metadata = new juce::DynamicObject();
        if (juce::String (folder.type).isNotEmpty())
            metadata->setProperty ("_library_type", folder.type);

        for (auto& [key, count] : folder.samples)
        {
            auto* entry = new juce::DynamicObject();
            juce::Array<juce::var> values;
            // At least one value is written: a count of -1 gives one note name "C" under
            // "note_names"; a count n above 0 gives pitch classes 0 to n-1, so glass_c with 9 gets
            // 0 to 8.
            for (int i = 0; i < juce::jmax (count, 1); ++i)
                values.add (count < 0 ? juce::var ("C") : juce::var (i));
            entry->setProperty (count < 0 ? "note_names" : "pitch_classes", values);
            metadata->setProperty (key, juce::var (entry));
            touch (dir.getChildFile (juce::String (key) + ".wav"));
        }

        // One samples_data.json per folder, holding the type and every sample's entry.
        dir.getChildFile ("samples_data.json").replaceWithText (juce::JSON::toString (juce::var (metadata)));
    }
    return root;
}

// The returned popup belongs to the holder, which deletes it with the editor, so the reference
// holds only for the rest of the scene.
SequencerLibraryPopup& showPopup (PictureStage& stage)
{
    auto root = writeLibrary (stage.getScratchFolder().getChildFile ("Library"));
    GlobalSettings::getInstance().setSamplesRoot (root);
    // Root 9 on the companion and 9 on the popup below give the same root pitch class.
    stage.publishCompanion (9, 1, 9, 0, {});
    stage.showTab ("Sequencer");

    auto& editor = stage.editor();
    auto& libraryButton = editor.getSequencerPanel()->getControlsBar().getLibraryButton();
    // The library button's bounds turned into the editor's coordinates, so the call-out box points
    // at the button.
    const auto anchor = editor.getLocalArea (&libraryButton, libraryButton.getLocalBounds());

    auto popup = std::make_unique<SequencerLibraryPopup> (stage.processor().sampleLibrary, root.getFullPathName());
    popup->setRootPitchClass (9);
    popup->setSize (SequencerLibraryPopup::popupWidth, SequencerLibraryPopup::popupHeight);
    // The holder deletes itself when the editor goes, so it is not stored here.
    auto* holder = new PopupOverEditor<SequencerLibraryPopup> (editor, std::move (popup), anchor);
    return holder->getPopup();
}
} // namespace

static const PictureSceneRegistration libraryPopupFolders { "3-sequencer-library-folders",
                                                            [] (PictureStage& stage) { showPopup (stage); } };

static const PictureSceneRegistration libraryPopupSamples { "3-sequencer-library-samples", [] (PictureStage& stage) {
                                                               auto& popup = showPopup (stage);
                                                               // The filter is set to item 4 before the folder
                                                               // opens and back to item 1 after it, each change
                                                               // applied synchronously.
                                                               popup.getPitchClassFilterBox().setSelectedId (
                                                                   4, juce::sendNotificationSync); // "3 PCs"
                                                               popup.openFolder ("Felt Piano");
                                                               popup.getPitchClassFilterBox().setSelectedId (
                                                                   1, juce::sendNotificationSync);
                                                           } };

// The transport bar while the sequencer plays a 12 s loop, and the sample list with a row
// selected, in the colour of an A root.
static const PictureSceneRegistration sequencerPlaying {
    "3-sequencer-playing",
    [] (PictureStage& stage) {
        // The same library, then the three Vocal Chops files are rewritten with 24000 mono frames
        // at 48 kHz (0.5 s each), since the sequencer plays real audio.
        auto root = writeLibrary (stage.getScratchFolder().getChildFile ("Library"));
        auto folder = root.getChildFile ("Vocal Chops");
        for (auto* name : { "ooh", "aah", "mmm" })
            fixtures::writeAudioFile (folder.getChildFile (juce::String (name) + ".wav"), 24000, 1, 48000.0);

        stage.publishCompanion (9, 1, 9, 0, {});
        stage.showTab ("Sequencer");
        auto& panel = *stage.editor().getSequencerPanel();
        // "ooh.wav" is given twice, so four samples are added from three files.
        panel.addSampleFiles ({ folder.getChildFile ("ooh.wav"), folder.getChildFile ("aah.wav"),
                                folder.getChildFile ("mmm.wav"), folder.getChildFile ("ooh.wav") });

        auto& bar = panel.getControlsBar();
        for (int i = 0; i < 4; ++i)
            bar.increaseLength();
        bar.togglePlay();
        // 40 blocks of 512 samples at 48 kHz is 20480 samples, about 0.43 s of play.
        stage.renderBlocks (40);
        // The message loop lets the page's timers pick up the play position before the row is
        // selected.
        stage.runMessageLoopFor (150);

        // Row 1 is the second sample added, "aah.wav".
        panel.getActiveSamplesList().getListBox().selectRow (1);
    }
};
