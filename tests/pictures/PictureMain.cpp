// drisk_pictures <folder> [scene name ...]: writes one PNG per registered scene into the
// folder (see PictureScenes.h). Run it under Xvfb (scripts/pictures.sh does).

#include "PictureScenes.h"

#include "tests/support/CompanionPublisher.h"
#include "engine/companion/SharedStateView.h"
#include "engine/library/GlobalSettings.h"
#include "plugin/DRISKPluginProcessor.h"
#include "ui/LoadingOverlay.h"

#include <algorithm>
#include <iostream>

// A function-local static, so static registrations in other files can push into it whatever order
// they are initialised in: the vector is built on the first call.
std::vector<PictureScene>& getPictureScenes()
{
    static std::vector<PictureScene> scenes;
    return scenes;
}

// Opens the editor if needed; an unknown name only writes a message to stderr and leaves the
// current tab in front.
void PictureStage::showTab (const juce::String& tabName)
{
    auto& tabs = editor().getTabs();
    const auto names = tabs.getTabNames();
    const int index = names.indexOf (tabName);
    if (index >= 0)
        tabs.setCurrentTabIndex (index);
    else
        std::cerr << "no tab named " << tabName << std::endl;
}

namespace
{
// Main builds one stage per scene and destroys it before writing the PNG, so each scene starts
// with its own processor, editor, companion object and scratch folder.
class SceneStage final : public PictureStage
{
public:
    SceneStage()
    {
        // A Uuid keeps each stage's scratch folder apart; the folder itself is only created when a
        // scene asks for it.
        scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("drisk-pictures-" + juce::Uuid().toString());
        processorInstance.setSharedStateViewForTesting (&view);
        processorInstance.prepareToPlay (48000.0, 512);
        // Two channels of 512 samples, matching the block size given to prepareToPlay above.
        buffer.setSize (2, 512);
    }

    ~SceneStage() override
    {
        // The processor is told before its editor is destroyed, then released, and the view is
        // detached before the members are destroyed.
        if (editorInstance != nullptr)
            processorInstance.editorBeingDeleted (editorInstance.get()); // as the framework's wrappers do
        editorInstance.reset();
        processorInstance.releaseResources();
        processorInstance.setSharedStateViewForTesting (nullptr);
        scratch.deleteRecursively();
    }

    DRISKAudioProcessor& processor() override { return processorInstance; }

    DRISKAudioProcessorEditor& editor() override
    {
        if (editorInstance == nullptr)
        {
            // The editor is made on the first call only, so any state a scene sets before then is
            // in place when the editor is built.
            editorInstance.reset (dynamic_cast<DRISKAudioProcessorEditor*> (processorInstance.createEditorIfNeeded()));
            jassert (editorInstance != nullptr);
            editorInstance->setVisible (true);
        }
        return *editorInstance;
    }

    void publishCompanion (int root, int scaleType, int chordRoot, juce::uint16 chordMask,
                           const juce::String& chordName) override
    {
        publisher.publish (root, scaleType, chordRoot, chordMask, chordName.toStdString());
        // The view is refreshed after publishing, and one block is rendered, so the processor has
        // taken the record over before the call returns.
        view.refresh();
        renderBlocks (1);
    }

    void renderBlocks (int count) override
    {
        for (int i = 0; i < count; ++i)
        {
            // Both buffers are cleared before every block, so each block starts silent and without
            // events from the one before.
            buffer.clear();
            midi.clear();
            processorInstance.processBlock (buffer, midi);
        }
    }

    void runMessageLoopFor (int milliseconds) override
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    juce::File getScratchFolder() override
    {
        // Called on every request; creating a directory that already exists succeeds, so repeated
        // calls return the same folder.
        scratch.createDirectory();
        return scratch;
    }

    /** Waits out the start-up overlay and lets the timers run, then paints the editor. */
    juce::Image takePicture()
    {
        auto& shown = editor();
        // Polls every 20 ms for at most 3000 ms while the loading overlay is visible; after the
        // limit the picture is taken anyway.
        const auto end = juce::Time::getMillisecondCounter() + 3000;
        while (shown.getLoadingOverlay() != nullptr && shown.getLoadingOverlay()->isVisible()
               && juce::Time::getMillisecondCounter() < end)
            runMessageLoopFor (20);
        // A further 150 ms lets timers and asynchronous repaints run before the snapshot.
        runMessageLoopFor (150);
        return shown.createComponentSnapshot (shown.getLocalBounds(), true, 1.0f);
    }

private:
    // Declared first because the view and the publisher are built from its name, and members are
    // initialised in declaration order.
    UniqueSharedObjectName objectName;
    SharedStateView view { objectName.name };
    CompanionPublisher publisher { objectName.name };
    DRISKPluginProcessor processorInstance;
    std::unique_ptr<DRISKAudioProcessorEditor> editorInstance;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    juce::File scratch;
};
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: drisk_pictures <output folder> [scene ...]" << std::endl;
        // Exit code 2 marks a usage error, set apart from 1 for a folder or file that could not be
        // written.
        return 2;
    }

    // The message manager and the components need this initialiser; it lives until main returns,
    // after every stage is gone.
    juce::ScopedJuceInitialiser_GUI juce;

    // Never the user's settings file, never a running companion.
    auto settingsDir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("drisk-pictures-settings-" + juce::Uuid().toString());
    // Redirected before any stage exists, so no scene reads or writes the user's settings.
    GlobalSettings::useFileForProgramWideInstance (settingsDir.getChildFile ("DRISK.settings"));

    // A relative argument is resolved against the working directory; an absolute one is used as it
    // is.
    const juce::File folder =
        juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (juce::CharPointer_UTF8 (argv[1])));
    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << std::endl;
        return 1;
    }

    juce::StringArray wanted;
    for (int i = 2; i < argc; ++i)
        wanted.add (juce::CharPointer_UTF8 (argv[i]));

    // A copy of the registry, so sorting leaves the registration order in place; the stable sort
    // keeps equal names in that order.
    auto scenes = getPictureScenes();
    std::stable_sort (scenes.begin(), scenes.end(), [] (const auto& a, const auto& b) { return a.name < b.name; });

    int failures = 0;
    for (const auto& scene : scenes)
    {
        // With no names given every scene runs; a name matching no scene produces no file.
        if (! wanted.isEmpty() && ! wanted.contains (scene.name))
            continue;

        juce::Image picture;
        {
            // The inner scope destroys the stage before the file is written, so the next scene
            // starts from a new one; the image outlives it.
            SceneStage stage;
            scene.setUp (stage);
            picture = stage.takePicture();
        }

        const auto file = folder.getChildFile (scene.name + ".png");
        // FileOutputStream writes after the end of an existing file, so the old PNG is deleted
        // first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        // A write failure is counted and the loop goes on with the next scene.
        if (! out.openedOk() || ! png.writeImageToStream (picture, out))
        {
            std::cerr << "cannot write " << file.getFullPathName() << std::endl;
            ++failures;
            continue;
        }
        std::cout << file.getFullPathName() << std::endl;
    }

    settingsDir.deleteRecursively();
    // Returns 1 if any PNG could not be written.
    return failures == 0 ? 0 : 1;
}
