#include "engine/library/GlobalSettings.h"
#include "engine/processor/DRISKAudioProcessor.h"
#include "engine/processor/ParameterIds.h"

#include "AudioFixtures.h"
#include "EditorTestSupport.h"
#include "ParameterSetting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

// A host may restore state on a thread of its own while the editor loads folders on the message
// thread. The library and the emitters' folders have one writer, the message thread: the restore
// sets the parameters on its own thread and leaves the folders to the message thread.

namespace
{
/** A library root of one-sample folders, the program-wide root for the test. */
class OffThreadLibraryRoot
{
public:
    explicit OffThreadLibraryRoot (const juce::StringArray& folderNames)
    {
        for (const auto& name : folderNames)
        {
            const auto folder = root.get().getChildFile (name);
            const auto sample = "tone-" + name;
            fixtures::writeAudioFile (folder.getChildFile (sample + ".wav"), 2000, 1, 48000.0);
            fixtures::writeSamplesData (folder, "{ \"" + sample + "\": { \"note_names\": [\"C\"] } }");
        }
        GlobalSettings::getInstance().setSamplesRoot (root.get());
    }

    juce::File folder (const juce::String& name) const { return root.get().getChildFile (name); }

private:
    fixtures::TempDir root;
};

/** A saved state whose emitters i = 0.. have the folders `folders[i]` and whose master volume is `volume`. */
juce::MemoryBlock savedState (const juce::StringArray& folders, float volume)
{
    DRISKAudioProcessor source;
    for (int i = 0; i < folders.size(); ++i)
        source.emitterEngine.setFolder (i, folders[i]);
    EXPECT_TRUE (setParameterValue (source, ParameterIds::masterVolume, volume));
    juce::MemoryBlock block;
    source.getStateInformation (block);
    return block;
}

float masterVolume (DRISKAudioProcessor& processor)
{
    return processor.parameters.getRawParameterValue (ParameterIds::masterVolume)->load();
}

void loadOnAnotherThread (DRISKAudioProcessor& processor, const juce::MemoryBlock& state)
{
    std::thread host ([&] { processor.setStateInformation (state.getData(), (int) state.getSize()); });
    host.join();
}
} // namespace

TEST (PluginStateOffThread, RestoreOnAHostThreadLeavesTheFoldersToTheMessageThreadWhileTheEditorLoads)
{
    juce::StringArray restored, editorFolders;
    for (int i = 0; i < 4; ++i)
        restored.add ("Restored" + juce::String (i));
    for (int i = 0; i < 40; ++i)
        editorFolders.add ("Editor" + juce::String (i));
    auto allFolders = restored;
    allFolders.addArray (editorFolders);
    OffThreadLibraryRoot root (allFolders);
    const auto state = savedState (restored, 0.25f);

    DRISKAudioProcessor processor;
    std::atomic<bool> restoreReturned { false };
    std::thread host ([&]
                      {
                          processor.setStateInformation (state.getData(), (int) state.getSize());
                          restoreReturned = true;
                      });

    // The editor's folder loads, on this (the message) thread, for as long as the restore runs.
    int editorLoads = 0;
    do
        processor.sampleLibrary.loadFolder (root.folder (editorFolders[editorLoads % editorFolders.size()]),
                                            editorFolders[editorLoads % editorFolders.size()]);
    while (++editorLoads < editorFolders.size() || ! restoreReturned);
    host.join();

    // The parameters came back on the host's thread; no folder did, as no message has run yet.
    EXPECT_FLOAT_EQ (masterVolume (processor), 0.25f);
    for (int i = 0; i < restored.size(); ++i)
    {
        EXPECT_EQ (processor.emitterEngine.getFolder (i), "") << i;
        EXPECT_EQ (processor.sampleLibrary.getFolderSize (restored[i]), 0) << i;
    }

    editortest::runPendingMessages();
    for (int i = 0; i < restored.size(); ++i)
    {
        EXPECT_EQ (processor.emitterEngine.getFolder (i), restored[i]) << i;
        EXPECT_EQ (processor.sampleLibrary.getFolderSize (restored[i]), 1) << i;
    }
    for (const auto& name : editorFolders)
        EXPECT_EQ (processor.sampleLibrary.getFolderSize (name), 1) << name;
}

TEST (PluginStateOffThread, ALaterRestoreOnTheMessageThreadKeepsItsFoldersOverAnEarlierPostedOne)
{
    OffThreadLibraryRoot root ({ "Early0", "Early1", "Late0" });
    const auto early = savedState ({ "Early0", "Early1" }, 0.25f);
    const auto late = savedState ({ "Late0" }, 0.5f);

    DRISKAudioProcessor processor;
    loadOnAnotherThread (processor, early);
    processor.setStateInformation (late.getData(), (int) late.getSize());
    EXPECT_EQ (processor.emitterEngine.getFolder (0), "Late0");

    editortest::runPendingMessages();
    EXPECT_EQ (processor.emitterEngine.getFolder (0), "Late0");
    EXPECT_EQ (processor.emitterEngine.getFolder (1), "Early1");
    EXPECT_EQ (processor.sampleLibrary.getFolderSize ("Early0"), 0);
    EXPECT_FLOAT_EQ (masterVolume (processor), 0.5f);
}

TEST (PluginStateOffThread, AFolderRestoreStillPostedWhenTheProcessorGoesDoesNothing)
{
    OffThreadLibraryRoot root ({ "Pads" });
    const auto state = savedState ({ "Pads" }, 0.25f);

    auto processor = std::make_unique<DRISKAudioProcessor>();
    loadOnAnotherThread (*processor, state);
    processor.reset();

    // A new processor, quite likely where the old one was, must not be what the restore writes.
    auto next = std::make_unique<DRISKAudioProcessor>();
    editortest::runPendingMessages();
    EXPECT_EQ (next->emitterEngine.getFolder (0), "");
    EXPECT_EQ (next->sampleLibrary.getFolderSize ("Pads"), 0);
}
