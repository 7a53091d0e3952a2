/*
 * Loads the built VST3 bundle as a host would, through JUCE's VST3 format, and prepares it at 48
 * kHz with 512-sample blocks. It then creates and destroys the editor twenty times on the test's
 * thread while a second thread renders stereo blocks, each carrying a note-on, until it is told to
 * stop. Each editor must open at 900 by 700, and the plug-in must report no active editor once
 * that editor is gone.
 */
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The built VST3 bundle, loaded the way a host loads it, with its editor opened and closed
// while the audio thread keeps rendering.
namespace
{
#ifdef DRISK_VST3_BUNDLE
constexpr const char* bundlePath = DRISK_VST3_BUNDLE;
#else
constexpr const char* bundlePath = nullptr;
#endif
} // namespace

TEST (Vst3EditorHost, EditorOpensAndClosesTwentyTimesWhileBlocksRender)
{
    // The path comes from a build definition, so without it there is nothing to load.
    if (bundlePath == nullptr)
        GTEST_SKIP() << "the plug-in is not built in this configuration";

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, bundlePath);
    ASSERT_EQ (descriptions.size(), 1);

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*descriptions[0], 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (plugin->hasEditor());
    plugin->prepareToPlay (48000.0, 512);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        while (running.load())
        {
            block.clear();
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            plugin->processBlock (block, midi);
            blocks.fetch_add (1);
        }
    });

    for (int i = 0; i < 20; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << "opening " << i;
        EXPECT_EQ (editor->getWidth(), 900);
        EXPECT_EQ (editor->getHeight(), 700);
        // Pumping the message loop lets messages posted during the editor's life run while blocks
        // keep rendering.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        editor.reset();
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    running.store (false);
    audio.join();
    // A count above twenty shows that rendering went on through the openings.
    EXPECT_GT (blocks.load(), 20);

    plugin->releaseResources();
}
