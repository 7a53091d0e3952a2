/*
 * Compares DRISKPluginProcessor, as createPluginFilter returns it, with a bare
 * DRISKAudioProcessor. The first test checks the plug-in's type, name and editor. The second gives
 * both objects the same settings and requires identical saved bytes, then restores the engine's
 * bytes into a new plug-in and expects the same bytes back out.
 */
#include "plugin/DRISKPluginProcessor.h"
#include "engine/processor/ParameterIds.h"
#include "ui/DRISKAudioProcessorEditor.h"

#include "tests/support/EditorTestSupport.h"
#include "tests/support/ParameterSetting.h"

#include <gtest/gtest.h>

#include <memory>

// The processor a host loads is the engine's with the editor added: nothing else of it may differ.

TEST (PluginProcessor, TheHostsProcessorIsTheEnginesWithTheEditor)
{
    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    auto* plugin = dynamic_cast<DRISKPluginProcessor*> (created.get());
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "DRISK");
    EXPECT_TRUE (plugin->hasEditor());

    const auto editor = editortest::openEditor (*plugin);
    EXPECT_NE (dynamic_cast<DRISKAudioProcessorEditor*> (editor.get()), nullptr);
    EXPECT_EQ (plugin->getActiveEditor(), editor.get());
}

TEST (PluginProcessor, SavesTheEnginesStateByteForByteAndLoadsIt)
{
    DRISKAudioProcessor engine;
    DRISKPluginProcessor plugin;
    // The cast reaches the plug-in through its DRISKAudioProcessor base, so both objects take the
    // same three calls.
    for (auto* processor : { &engine, static_cast<DRISKAudioProcessor*> (&plugin) })
    {
        processor->emitterEngine.setFolder (2, "Pads");
        processor->expandedEmitterIndex = 2;
        ASSERT_TRUE (setParameterValue (*processor, ParameterIds::masterVolume, 0.25f));
    }

    juce::MemoryBlock fromEngine, fromPlugin;
    engine.getStateInformation (fromEngine);
    plugin.getStateInformation (fromPlugin);
    EXPECT_EQ (fromPlugin, fromEngine);

    DRISKPluginProcessor restored;
    // Restoring the engine's bytes into the plug-in class shows that the plug-in reads what the
    // engine writes.
    restored.setStateInformation (fromEngine.getData(), (int) fromEngine.getSize());
    juce::MemoryBlock again;
    restored.getStateInformation (again);
    EXPECT_EQ (again, fromEngine);
}
