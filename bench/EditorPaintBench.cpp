#include "plugin/DRISKPluginProcessor.h"
#include "ui/DRISKAudioProcessorEditor.h"
#include "ui/LoadingOverlay.h"

#include <benchmark/benchmark.h>

// A full repaint of the whole editor, on each tab, into a software image of its size: what
// one frame costs when everything has to be drawn again.
static void BM_EditorFullRepaint (benchmark::State& state)
{
    DRISKPluginProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto& shell = dynamic_cast<DRISKAudioProcessorEditor&> (*editor);
    shell.getLoadingOverlay()->hide();
    shell.getTabs().setCurrentTabIndex ((int) state.range (0));

    juce::Image image (juce::Image::ARGB, shell.getWidth(), shell.getHeight(), true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        juce::Graphics g (image);
        shell.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (450, 350));
    }

    state.SetLabel (shell.getTabs().getCurrentTabName().toStdString());
    processor.editorBeingDeleted (editor.get());
}
BENCHMARK (BM_EditorFullRepaint)->DenseRange (0, 3)->Unit (benchmark::kMicrosecond);
