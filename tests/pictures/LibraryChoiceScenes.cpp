// The settings page with a chosen library root, and the folder popup over a small generated
// library (typed and untyped folders, with and without samples_data.json, broken metadata).

#include "PictureScenes.h"
#include "PopupOverEditor.h"

#include "tests/support/GeneratedLibrary.h"
#include "engine/library/GlobalSettings.h"
#include "engine/processor/DRISKAudioProcessor.h"
#include "engine/processor/ParameterIds.h"
#include "ui/library/FolderSelectorButton.h"
#include "ui/library/FolderSelectorPopup.h"
#include "ui/settings/SettingsPanel.h"

namespace
{
// Builds the scene's library in a "Sample Library" folder under the scratch folder, from the two
// fixture writers in turn, and returns its root so that the popup and the settings page can be
// pointed at it.
juce::File writeLibrary (PictureStage& stage)
{
    auto root = stage.getScratchFolder().getChildFile ("Sample Library");
    fixtures::writeSmallLibrary (root);
    fixtures::writeBrokenFolders (root);
    return root;
}

void showFolderPopup (PictureStage& stage, const juce::String& currentFolder, const juce::String& search,
                      int filterItem, int sortItem)
{
    // Writes a fresh library and brings the Emitter tab to the front, which also opens the editor,
    // before the popup is made.
    const auto root = writeLibrary (stage);
    auto& editor = stage.editor();
    stage.showTab ("Emitter");

    auto popup = std::make_unique<FolderSelectorPopup> (&stage.processor().sampleLibrary, root.getFullPathName());
    popup->setCurrentFolder (currentFolder);
    // The text is set without a notification, so the popup's own text-changed handler is called by
    // hand on the next line; that call is what applies the search.
    popup->getSearchBox().setText (search, juce::dontSendNotification);
    popup->textEditorTextChanged (popup->getSearchBox());
    // Both boxes notify synchronously, so the filter and the sort have been applied by the time
    // the rows are counted below.
    popup->getPitchClassFilterBox().setSelectedId (filterItem, juce::sendNotificationSync);
    popup->getSortBox().setSelectedId (sortItem, juce::sendNotificationSync);
    // The size must come last and before the hand-over: the height is derived from getNumRows,
    // which the search and the filter change, and PopupOverEditor shows the popup at the size it
    // already has.
    popup->setSize (FolderSelectorButton::popupWidth, FolderSelectorButton::getPopupHeight (popup->getNumRows()));

    // The holder is not kept: it deletes itself, the call-out box and the popup when the editor is
    // deleted at the end of the scene.
    new PopupOverEditor<FolderSelectorPopup> (editor, std::move (popup), { 40, 300, 160, 24 });
}
} // namespace

static const PictureSceneRegistration folderPopup { "1-emitter-folder-popup", [] (PictureStage& stage) {
                                                       showFolderPopup (stage, "Bells", {}, 1, 1);
                                                   } };

static const PictureSceneRegistration folderPopupFiltered { "1-emitter-folder-popup-by-type", [] (PictureStage& stage) {
                                                               showFolderPopup (stage, "Soft pads", "o", 1, 2);
                                                           } };

static const PictureSceneRegistration settingsWithRoot {
    "4-settings-chosen-root",
    [] (PictureStage& stage) {
        const auto root = writeLibrary (stage);
        stage.publishCompanion (2, 1, 2, 0, {});
        // Both exit options are set to the top of their normalised range through the
        // host-notifying path, so the settings page shows them switched on.
        for (auto* id : { ParameterIds::exitStutter, ParameterIds::exitDoppler })
            stage.processor().parameters.getParameter (id)->setValueNotifyingHost (1.0f);

        stage.showTab ("Settings");
        // Calls the panel's handler for a chosen folder directly with the written root, so no file
        // chooser opens.
        stage.editor().getSettingsPanel()->samplesFolderChosen (root);
    }
};
