// Sample and folder names in Japanese, Chinese, Korean, Thai and Devanagari on every page where
// names show: the emitter rows' folder buttons and the badge, the folder popup, the looper's pad
// cards, the sequencer's canvas labels and active list, its library popup, and the settings
// path. Each character comes from an installed font (scripts/packages.sh names them).

#include "PictureScenes.h"
#include "PopupOverEditor.h"

#include "tests/support/AudioFixtures.h"
#include "engine/library/GlobalSettings.h"
#include "engine/processor/DRISKAudioProcessor.h"
#include "ui/library/FolderSelectorButton.h"
#include "ui/library/FolderSelectorPopup.h"
#include "ui/sequencer/SequencerLibraryPopup.h"
#include "ui/sequencer/SequencerPanel.h"
#include "ui/settings/SettingsPanel.h"

#include <cmath>

namespace
{
// Writes a small sample library with multibyte UTF-8 folder and file names under a non-Latin root,
// and registers six scenes that put those names on the editor. writeWorldLibrary creates each
// folder's tones and note listing on disk. loadWorldFolders then registers those folders with the
// processor's sample library under their directory names, which the emitter and looper scenes pass
// by name to their engines. The other scenes hand the written files or the root path straight to
// the sequencer panel, a popup or the settings page. Every name passes through utf8 so that its
// escaped bytes are read as UTF-8.
juce::String utf8 (const char* text)
{
    // CharPointer_UTF8 makes JUCE decode the bytes as UTF-8; the plain const char* constructor
    // expects ASCII only and would not handle the multibyte names.
    return juce::String (juce::CharPointer_UTF8 (text));
}

/** A folder named in one script, with its samples (named in the same script) and their notes. */
struct WorldFolder
{
    // These UTF-8 bytes serve both as the directory name on disk and as the name by which the
    // sample library, the emitters and the looper pads know the folder.
    const char* name;
    std::vector<std::pair<const char*, const char*>> samples; // name, note names
};

// Six folders holding eight samples in all. Their order matters: the emitter scene gives folder e
// to emitter e, the looper scene picks folders by index, the folder popup marks index 1 as
// current, and the sequencer scene sets one start per sample in this order.
const WorldFolder worldFolders[] = {
    { "\xe5\x92\x8c\xe5\xa4\xaa\xe9\xbc\x93\xe3\x83\xab\xe3\x83\xbc\xe3\x83\x97",           // 和太鼓ループ
      { { "\xe5\xa4\xaa\xe9\xbc\x93_\xe3\x83\x89\xe3\x83\xb3_C", "C E G" },                 // 太鼓_ドン_C
        { "\xe7\xb7\x9a\xe9\xa6\x99\xe8\x8a\xb1\xe7\x81\xab_E", "E B" } } },                // 線香花火_E
    { "\xe5\x8f\xa4\xe7\xad\x9d\xe9\x9f\xb3\xe8\x89\xb2",                                   // 古筝音色
      { { "\xe5\x8f\xa4\xe7\xad\x9d_\xe6\xb3\x9b\xe9\x9f\xb3_E", "E G# B" },                // 古筝_泛音_E
        { "\xe6\x98\xa5\xe6\xb1\x9f\xe8\x8a\xb1\xe6\x9c\x88\xe5\xa4\x9c_A", "A C# E" } } }, // 春江花月夜_A
    { "\xea\xb0\x80\xec\x95\xbc\xea\xb8\x88 \xec\x83\x98\xed\x94\x8c",                      // 가야금 샘플
      { { "\xea\xb0\x80\xec\x95\xbc\xea\xb8\x88_\xed\x8a\x95\xea\xb8\xb0\xea\xb8\xb0_G", "G D" } } }, // 가야금_튕기기_G
    { "\xe0\xb8\xa3\xe0\xb8\xb0\xe0\xb8\x99\xe0\xb8\xb2\xe0\xb8\x94\xe0\xb9\x80\xe0\xb8\xad\xe0\xb8\x81", // ระนาดเอก
      { { "\xe0\xb8\xa3\xe0\xb8\xb0\xe0\xb8\x99\xe0\xb8\xb2\xe0\xb8\x94_A", "A E" } } }, // ระนาด_A
    { "\xe0\xa4\xb8\xe0\xa4\xbf\xe0\xa4\xa4\xe0\xa4\xbe\xe0\xa4\xb0 \xe0\xa4\xa7\xe0\xa5\x8d\xe0\xa4\xb5\xe0\xa4\xa8\xe0\xa4\xbf", // सितार ध्वनि
      { { "\xe0\xa4\xb8\xe0\xa4\xbf\xe0\xa4\xa4\xe0\xa4\xbe\xe0\xa4\xb0_\xe0\xa4\xae\xe0\xa5\x80\xe0\xa4\x82\xe0\xa4\xa1_D",
          "D F# A" } } }, // सितार_मींड_D
    { "Glass Bells", { { "glass_bell_C", "C G" } } },
};

/** Writes every folder below `root` with short tones and a samples_data.json; returns the
    files in folder order. */
juce::Array<juce::File> writeWorldLibrary (const juce::File& root)
{
    juce::Array<juce::File> files;
    // Counts samples across all folders, not per folder, so each of the eight files gets its own
    // pitch.
    int serial = 0;
    for (const auto& folder : worldFolders)
    {
        const auto dir = root.getChildFile (utf8 (folder.name));
        fixtures::NoteNamesListing listing;
        for (const auto& [name, notes] : folder.samples)
        {
            const auto file = dir.getChildFile (utf8 (name) + ".wav");
            // Phase step in radians per sample. The first file gets 0.02, about 153 Hz at 48 kHz;
            // the eighth (serial 7) gets 0.069, about 527 Hz.
            const float cycle = 0.02f + 0.007f * (float) serial++;
            // 72000 mono frames at 48 kHz, so each tone lasts 1.5 seconds.
            fixtures::writeAudioFile (file, 72000, 1, 48000.0, [cycle] (int, int i) {
                const float t = (float) i / 48000.0f;
                // exp(-t) fades the peak from 0.8 to about 0.18 by the end. The rectified slow
                // sine makes the level swell and dip once or twice under the tone.
                return 0.8f * std::exp (-t) * std::abs (std::sin (t * 3.0f + 0.4f)) * std::sin ((float) i * cycle);
            });
            // The note string splits on spaces, so "C E G" becomes three note names. The sample is
            // listed by its name without the .wav extension.
            listing.push_back ({ utf8 (name), juce::StringArray::fromTokens (notes, " ", "") });
            files.add (file);
        }
        // One note-name data file per folder, written once all of that folder's tones are listed.
        fixtures::writeNoteNamesData (dir, listing);
    }
    // Files come back in folder order, then in sample order within each folder, which is the order
    // the sequencer scene's start times follow.
    return files;
}

juce::File worldLibraryRoot (PictureStage& stage)
{
    // A root whose own path is not Latin either, for the settings page's path.
    return stage.getScratchFolder()
        .getChildFile (utf8 (
            "\xe9\x9f\xb3\xe8\x89\xb2\xe3\x83\xa9\xe3\x82\xa4\xe3\x83\x96\xe3\x83\xa9\xe3\x83\xaa")) // 音色ライブラリ
        .getChildFile (utf8 (
            "\xe0\xb8\x84\xe0\xb8\xa5\xe0\xb8\xb1\xe0\xb8\x87\xe0\xb9\x80\xe0\xb8\xaa\xe0\xb8\xb5\xe0\xb8\xa2\xe0\xb8\x87")); // คลังเสียง
}

/** Loads every folder into the sample library under its own name. */
void loadWorldFolders (PictureStage& stage, const juce::File& root)
{
    // The library name is the directory name, which is what the emitter and looper scenes later
    // pass to setFolder and setPadFolder.
    for (const auto& folder : worldFolders)
        stage.processor().sampleLibrary.loadFolder (root.getChildFile (utf8 (folder.name)), utf8 (folder.name));
}

} // namespace

static const PictureSceneRegistration emitterWorldScripts {
    "1-emitter-world-scripts",
    [] (PictureStage& stage) {
        const auto root = worldLibraryRoot (stage);
        writeWorldLibrary (root);
        GlobalSettings::getInstance().setSamplesRoot (root);
        loadWorldFolders (stage, root);

        // Emitter e gets folder e, so emitters 0 to 5 show these names; any emitter past index 5
        // keeps its folder.
        for (int e = 0; e < (int) std::size (worldFolders); ++e)
            stage.processor().emitterEngine.setFolder (e, utf8 (worldFolders[e].name));

        // A chord that the companion names in Chinese: 小七和弦.
        stage.publishCompanion (4, 1, 4, 0x0918, utf8 ("\xe5\xb0\x8f\xe4\xb8\x83\xe5\x92\x8c\xe5\xbc\xa6"));
        stage.showTab ("Emitter");
        // Lets the message thread run for 150 ms so the emitter page can take in the new folders.
        stage.runMessageLoopFor (150);
    }
};

static const PictureSceneRegistration folderPopupWorldScripts {
    "1-emitter-folder-popup-world-scripts",
    [] (PictureStage& stage) {
        const auto root = worldLibraryRoot (stage);
        writeWorldLibrary (root);
        auto& editor = stage.editor();
        stage.showTab ("Emitter");

        // Nothing is loaded into the library in this scene; the popup is handed the library
        // pointer and the written root's full path.
        auto popup = std::make_unique<FolderSelectorPopup> (&stage.processor().sampleLibrary, root.getFullPathName());
        popup->setCurrentFolder (utf8 (worldFolders[1].name));
        // The height is derived from the popup's own row count rather than fixed.
        popup->setSize (FolderSelectorButton::popupWidth, FolderSelectorButton::getPopupHeight (popup->getNumRows()));
        new PopupOverEditor<FolderSelectorPopup> (editor, std::move (popup), { 40, 300, 160, 24 });
    }
};

static const PictureSceneRegistration looperWorldScripts {
    "2-looper-world-scripts",
    [] (PictureStage& stage) {
        const auto root = worldLibraryRoot (stage);
        writeWorldLibrary (root);
        loadWorldFolders (stage, root);

        auto& looper = stage.processor().looperEngine;
        // Pads 0 and 1 take folders 0 and 1. Pads 2 and 3 skip ahead to folders 3 and 4 (for pad
        // 2, 2 + 1 = 3), which leaves folder 2 out.
        for (int pad = 0; pad < 4; ++pad)
            looper.setPadFolder (
                pad, utf8 (worldFolders[pad + (pad < 2 ? 0 : 1)].name)); // Japanese, Chinese, Thai, Devanagari
        // One block is rendered with the pad folders set before pad 1 starts, so the picture
        // follows thirty blocks of pad 1 running.
        stage.renderBlocks (1);
        looper.startPad (1);
        stage.renderBlocks (30);

        stage.showTab ("Looper");
        stage.runMessageLoopFor (150);
    }
};

static const PictureSceneRegistration sequencerWorldScripts {
    "3-sequencer-world-scripts",
    [] (PictureStage& stage) {
        // Files only go to disk; the panel below takes them directly, not through the sample
        // library.
        const auto files = writeWorldLibrary (worldLibraryRoot (stage));

        stage.showTab ("Sequencer");
        stage.runMessageLoopFor (50);
        stage.renderBlocks (2);

        auto& panel = *stage.editor().getSequencerPanel();
        panel.addSampleFiles (files);

        auto& engine = stage.processor().sequencerEngine;
        // Eight starts, one for each of the eight written samples.
        const double starts[] = { 0.2, 2.6, 1.1, 4.0, 0.6, 5.3, 3.2, 6.0 };
        // Bounded by both the event count and the starts array, so the loop stops at whichever is
        // shorter.
        for (int i = 0; i < engine.getNumEvents() && i < (int) std::size (starts); ++i)
            engine.getEvent (i)->start.store (starts[i]);

        stage.renderBlocks (1);
        stage.runMessageLoopFor (100); // the page takes the events in
    }
};

static const PictureSceneRegistration sequencerLibraryWorldScripts {
    "3-sequencer-library-world-scripts",
    [] (PictureStage& stage) {
        const auto root = worldLibraryRoot (stage);
        writeWorldLibrary (root);
        GlobalSettings::getInstance().setSamplesRoot (root);
        stage.showTab ("Sequencer");

        auto& editor = stage.editor();
        auto& libraryButton = editor.getSequencerPanel()->getControlsBar().getLibraryButton();
        // The button's bounds are converted into the editor's coordinates, so the popup is placed
        // against the library button on the controls bar.
        const auto anchor = editor.getLocalArea (&libraryButton, libraryButton.getLocalBounds());

        // The popup gets the library and the written root's path; nothing is loaded into the
        // library in this scene.
        auto popup = std::make_unique<SequencerLibraryPopup> (stage.processor().sampleLibrary, root.getFullPathName());
        popup->setSize (SequencerLibraryPopup::popupWidth, SequencerLibraryPopup::popupHeight);
        new PopupOverEditor<SequencerLibraryPopup> (editor, std::move (popup), anchor);
    }
};

static const PictureSceneRegistration settingsWorldScripts { "4-settings-world-scripts", [] (PictureStage& stage) {
                                                                const auto root = worldLibraryRoot (stage);
                                                                writeWorldLibrary (root);
                                                                stage.showTab ("Settings");
                                                                // Called as if the user had picked the folder, so
                                                                // the settings page shows a path whose last two
                                                                // levels are non-Latin.
                                                                stage.editor().getSettingsPanel()->samplesFolderChosen (
                                                                    root);
                                                            } };
