#include "engine/processor/DRISKAudioProcessor.h"
#include "tests/DesktopWindowSupport.h"
#include "ui/DRISKAudioProcessorEditor.h"
#include "ui/LoadingOverlay.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace
{
double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1.0e-6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

constexpr int idleMilliseconds = 5000;
} // namespace

// What an open editor costs while nobody touches it, on each tab, with no events, pads or
// emitters playing: the editor in a window of its own (so its repaints are really painted, as
// on a screen), the message loop running its timers for five seconds, and the process's CPU
// time over that span (getrusage) as a share of one core ("core_percent"). Run it under Xvfb
// (xvfb-run) on a quiet machine; without a display it skips.
static void BM_EditorIdleCpu (benchmark::State& state)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        state.SkipWithError ("needs a display: run under xvfb-run");
        return;
    }
    tolerateXErrorsForDesktopWindows();

    DRISKAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto& shell = dynamic_cast<DRISKAudioProcessorEditor&> (*editor);
    shell.getLoadingOverlay()->hide();
    shell.getTabs().setCurrentTabIndex ((int) state.range (0));
    shell.addToDesktop (0);
    shell.setVisible (true);

    // The first paints of the window and the pages are not idle work.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);

    double cpuSeconds = 0.0;
    double wallSeconds = 0.0;
    for (auto _ : state)
    {
        const double cpuBefore = processCpuSeconds();
        const double wallBefore = juce::Time::getMillisecondCounterHiRes() * 1.0e-3;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (idleMilliseconds);
        const double wall = juce::Time::getMillisecondCounterHiRes() * 1.0e-3 - wallBefore;
        cpuSeconds += processCpuSeconds() - cpuBefore;
        wallSeconds += wall;
        state.SetIterationTime (wall);
    }

    state.counters["core_percent"] = wallSeconds > 0.0 ? 100.0 * cpuSeconds / wallSeconds : 0.0;
    state.SetLabel (shell.getTabs().getCurrentTabName().toStdString());

    shell.removeFromDesktop();
    processor.editorBeingDeleted (editor.get());
}
BENCHMARK (BM_EditorIdleCpu)->DenseRange (0, 3)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
