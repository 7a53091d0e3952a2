/*
 * Opens the editor through the processor, as a host would, and checks that it is the program's
 * shell at 900 by 700 with its four pages in order.
 */
#include "EditorTestSupport.h"

#include "ui/DRISKAudioProcessorEditor.h"

using namespace editortest;

TEST (EditorWindow, OpensWithTheFourPagesAtItsSize)
{
    EditorTestProcessor fixture;
    std::unique_ptr<juce::AudioProcessorEditor> editor (fixture.processor.createEditorIfNeeded());
    auto* shell = dynamic_cast<DRISKAudioProcessorEditor*> (editor.get());
    ASSERT_NE (shell, nullptr);

    EXPECT_EQ (shell->getWidth(), 900);
    EXPECT_EQ (shell->getHeight(), 700);
    EXPECT_EQ (shell->getTabs().getTabNames(), juce::StringArray ({ "Emitter", "Looper", "Sequencer", "Settings" }));
}
