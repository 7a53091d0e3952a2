#include "engine/library/GlobalSettings.h"
#include "engine/processor/DRISKAudioProcessor.h"
#include "engine/processor/ParameterIds.h"

#include "tests/support/AudioFixtures.h"
#include "tests/support/EditorTestSupport.h"
#include "tests/support/ParameterSetting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

// A host may save and restore state on threads of its own while the editor loads folders on the
// message thread. A restore loads every folder it names before it returns, whatever its thread,
// and a save on another thread writes the state before or after it, never a mix.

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

/** The emitter folders a saved block names, in order. */
juce::StringArray foldersIn (const juce::MemoryBlock& block)
{
    juce::StringArray names;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
        if (const auto* folders = xml->getChildByName ("EmitterFolders"))
            for (const auto* folder : folders->getChildWithTagNameIterator ("Folder"))
                names.add (folder->getStringAttribute ("name"));
    return names;
}

/** The master volume a saved block holds; -1 when it holds none. */
float masterVolumeIn (const juce::MemoryBlock& block)
{
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
        for (const auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == ParameterIds::masterVolume)
                return (float) param->getDoubleAttribute ("value");
    return -1.0f;
}
/** Two projects of eight one-sample folders each, A at master volume 0.25 and B at 0.5. */
struct TwoProjects
{
    const juce::StringArray projectA { "A0", "A1", "A2", "A3", "A4", "A5", "A6", "A7" };
    const juce::StringArray projectB { "B0", "B1", "B2", "B3", "B4", "B5", "B6", "B7" };
    const OffThreadLibraryRoot root { [this] {
        auto all = projectA;
        all.addArray (projectB);
        return all;
    }() };
    const juce::MemoryBlock stateA = savedState (projectA, 0.25f);
    const juce::MemoryBlock stateB = savedState (projectB, 0.5f);

    /** Whether a saved block is one project whole (its folders with its volume), or a new processor's state. */
    bool isWhole (const juce::MemoryBlock& block) const
    {
        const auto folders = foldersIn (block);
        const auto volume = masterVolumeIn (block);
        return (folders == projectA && volume == 0.25f) || (folders == projectB && volume == 0.5f)
               || (folders.isEmpty() && volume == 0.8f);
    }
};
} // namespace

TEST (PluginStateOffThread, ARestoreOnAHostThreadHasLoadedItsFoldersWhenItReturnsWhileTheEditorLoads)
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
    juce::MemoryBlock savedRightAfter;
    std::thread host ([&] {
        processor.setStateInformation (state.getData(), (int) state.getSize());
        processor.getStateInformation (savedRightAfter);
        restoreReturned = true;
    });

    // The editor's folder loads, on this (the message) thread, for as long as the restore runs.
    int editorLoads = 0;
    do
        processor.sampleLibrary.loadFolder (root.folder (editorFolders[editorLoads % editorFolders.size()]),
                                            editorFolders[editorLoads % editorFolders.size()]);
    while (++editorLoads < editorFolders.size() || ! restoreReturned);
    host.join();

    // The host's save right after its restore: every folder, and no message has run.
    EXPECT_EQ (foldersIn (savedRightAfter), restored);
    EXPECT_FLOAT_EQ (masterVolumeIn (savedRightAfter), 0.25f);
    for (int i = 0; i < restored.size(); ++i)
    {
        EXPECT_EQ (processor.emitterEngine.getFolder (i), restored[i]) << i;
        EXPECT_EQ (processor.sampleLibrary.getFolderSize (restored[i]), 1) << i;
    }
    for (const auto& name : editorFolders)
        EXPECT_EQ (processor.sampleLibrary.getFolderSize (name), 1) << name;
}

// One host thread restores one project after another while another saves: each save is one of
// the projects whole (its folders with its parameters) or the state before the first. Run under
// ThreadSanitizer and AddressSanitizer, this also holds the saves' reads of the folder names
// against the restores' writes.
TEST (PluginStateOffThread, SavesOnOneThreadWhileAnotherRestoresAreAlwaysOneWholeState)
{
    const TwoProjects projects;
    const auto& [projectA, projectB, root, stateA, stateB] = projects;

    DRISKAudioProcessor processor;
    std::atomic<bool> restoring { true };
    std::thread restorer ([&] {
        for (int round = 0; round < 60; ++round)
        {
            const auto& state = round % 2 == 0 ? stateA : stateB;
            processor.setStateInformation (state.getData(), (int) state.getSize());
        }
        restoring = false;
    });

    int saves = 0, torn = 0;
    std::thread saver ([&] {
        do
        {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            torn += projects.isWhole (block) ? 0 : 1;
            ++saves;
        } while (restoring);
    });

    restorer.join();
    saver.join();
    EXPECT_EQ (torn, 0) << "of " << saves << " saves";
    EXPECT_EQ (processor.emitterEngine.getFolder (7), "B7");
}

// A host may build and destroy the processor on its own thread too: the engines give their
// library slots back there without breaking a thread rule.
TEST (PluginStateOffThread, AProcessorBuiltRestoredAndDestroyedOnAHostThreadBreaksNoRule)
{
    OffThreadLibraryRoot root ({ "Pads" });
    const auto state = savedState ({ "Pads" }, 0.25f);

    std::thread host ([&state] {
        auto processor = std::make_unique<DRISKAudioProcessor>();
        processor->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (processor->sampleLibrary.getFolderSize ("Pads"), 1);
        processor.reset();
    });
    host.join();
}

// Two host threads restore at once, while a third saves: every save is one project whole (or the
// state before both), and when both have returned the processor holds one of them whole, its
// parameters with its folders. Run under ThreadSanitizer, the loads are also race-free.
TEST (PluginStateOffThread, TwoRestoresAtOnceEndInOneWholeState)
{
    const TwoProjects projects;
    const auto& [projectA, projectB, root, stateA, stateB] = projects;

    for (int round = 0; round < 20; ++round)
    {
        DRISKAudioProcessor processor;
        std::atomic<int> restoring { 2 };
        const auto restoreTimes = [&] (const juce::MemoryBlock& state) {
            for (int i = 0; i < 3; ++i)
                processor.setStateInformation (state.getData(), (int) state.getSize());
            --restoring;
        };
        std::thread first (restoreTimes, stateA);
        std::thread second (restoreTimes, stateB);

        int torn = 0;
        do
        {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            torn += projects.isWhole (block) ? 0 : 1;
        } while (restoring > 0);
        first.join();
        second.join();

        EXPECT_EQ (torn, 0) << "round " << round;
        juce::MemoryBlock after;
        processor.getStateInformation (after);
        const auto& project = masterVolumeIn (after) == 0.25f ? projectA : projectB;
        EXPECT_EQ (foldersIn (after), project) << "round " << round;
        for (int i = 0; i < EmitterEngine::numEmitters; ++i)
            EXPECT_EQ (processor.emitterEngine.getFolder (i), project[i]) << "round " << round << ", emitter " << i;
    }
}

// A parameter callback that asks for the state runs inside JUCE's locks of that parameter, and
// a restore on another thread changes the same parameter. Neither may wait for the other: the
// save never waits for the restore, which only waits for the callback to end.
TEST (PluginStateOffThread, ASaveInsideAParameterCallbackDuringRestoresDoesNotDeadlock)
{
    const auto stateA = savedState ({}, 0.25f);
    const auto stateB = savedState ({}, 0.5f);

    DRISKAudioProcessor processor;
    struct SaveOnChange : juce::AudioProcessorValueTreeState::Listener
    {
        explicit SaveOnChange (DRISKAudioProcessor& p) : processor (p) {}
        void parameterChanged (const juce::String&, float) override
        {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            ++saves;
        }
        DRISKAudioProcessor& processor;
        std::atomic<int> saves { 0 };
    } saver (processor);
    processor.parameters.addParameterListener (ParameterIds::masterVolume, &saver);

    // A deadlock would hang the test binary: end it, saying why.
    std::atomic<bool> finished { false };
    std::thread watchdog ([&finished] {
        for (int tenths = 0; tenths < 1200 && ! finished; ++tenths)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        if (! finished)
        {
            std::fputs ("A save inside a parameter callback and a restore wait for each other\n", stderr);
            std::abort();
        }
    });

    std::atomic<bool> restoring { true };
    std::thread host ([&] {
        for (int round = 0; round < 300; ++round)
        {
            const auto& state = round % 2 == 0 ? stateA : stateB;
            processor.setStateInformation (state.getData(), (int) state.getSize());
        }
        restoring = false;
    });

    auto* masterVolume = processor.parameters.getParameter (ParameterIds::masterVolume);
    for (int change = 0; restoring; ++change)
        masterVolume->setValueNotifyingHost (change % 2 == 0 ? 0.1f : 0.9f);

    host.join();
    finished = true;
    watchdog.join();
    processor.parameters.removeParameterListener (ParameterIds::masterVolume, &saver);
    EXPECT_GT (saver.saves.load(), 0);
}

// With the editor open its timers read the library and the emitters on the message thread (a
// VST3 host runs them on its UI thread) while a host thread restores projects: they wait at most
// for a merge, never for the decoding, so the message thread never stands still for a large part
// of a restore. (bench/RestoreStallBench.cpp measures the longest stall.)
TEST (PluginStateOffThread, TheMessageThreadKeepsRunningWhileAHostThreadRestoresWithTheEditorOpen)
{
    constexpr int numFiles = 100;
    fixtures::TempDir root;
    juce::StringArray kits;
    for (int kit = 0; kit < EmitterEngine::numEmitters; ++kit)
    {
        kits.add ("Kit" + juce::String (kit));
        for (int n = 0; n < numFiles; ++n)
            fixtures::writeAudioFile (root.get().getChildFile (kits[kit]).getChildFile ("k" + juce::String (kit) + "_"
                                                                                        + juce::String (n) + ".wav"),
                                      12000, 1, 48000.0);
    }
    GlobalSettings::getInstance().setSamplesRoot (root.get());
    const auto state = savedState (kits, 0.25f);

    editortest::EditorTestProcessor fixture;
    auto& processor = fixture.processor;
    auto editor = editortest::openEditor (processor);
    editortest::runMessageLoopFor (100);

    // Two restores from an empty library, so that both decode every file.
    std::atomic<bool> restoring { true };
    std::thread host ([&] {
        for (int round = 0; round < 2; ++round)
        {
            processor.sampleLibrary.clear();
            processor.setStateInformation (state.getData(), (int) state.getSize());
        }
        restoring = false;
    });

    double longestGap = 0.0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (restoring)
    {
        const auto before = juce::Time::getMillisecondCounterHiRes();
        editortest::runMessageLoopFor (2);
        longestGap = juce::jmax (longestGap, juce::Time::getMillisecondCounterHiRes() - before);
    }
    const auto restoreMilliseconds = juce::Time::getMillisecondCounterHiRes() - start;
    host.join();

    EXPECT_LT (longestGap, restoreMilliseconds / 4) << "restores took " << restoreMilliseconds << " ms";
    for (int kit = 0; kit < EmitterEngine::numEmitters; ++kit)
    {
        EXPECT_EQ (processor.sampleLibrary.getFolderSize (kits[kit]), numFiles) << kit;
        EXPECT_EQ (processor.emitterEngine.getFolder (kit), kits[kit]) << kit;
    }
}
