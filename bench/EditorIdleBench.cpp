#include "plugin/DRISKPluginProcessor.h"
#include "tests/support/DesktopWindowSupport.h"
#include "ui/DRISKAudioProcessorEditor.h"
#include "ui/LoadingOverlay.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace juce
{
// One round of the message loop that an application runs (MessageManager::runDispatchLoop):
// it sleeps in the system until a message, a timer or an X event comes. runDispatchLoopUntil
// would wake every millisecond instead and measure its own polling.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
/** Runs the application's message loop for about the given time. */
void runMessageLoopAsApplicationsDo (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

/** CPU time used so far, user and system, by the whole process or only the calling thread. */
double cpuSeconds (int who)
{
    rusage usage {};
    getrusage (who, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1.0e-6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

constexpr int idleMilliseconds = 5000;
} // namespace

// What an open editor costs while nobody touches it, on each tab, with no events, pads or
// emitters playing: the editor in a window of its own (so its repaints are really painted, as
// on a screen), the message loop running its timers for five seconds, and the process's CPU
// time over that span (getrusage) as a share of one core: "core_percent" for the whole
// process, "message_thread_percent" for the thread that runs the editor. Run it under Xvfb
// (xvfb-run) on a quiet machine; without a display it skips.
static void BM_EditorIdleCpu (benchmark::State& state)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        state.SkipWithError ("needs a display: run under xvfb-run");
        return;
    }
    tolerateXErrorsForDesktopWindows();

    DRISKPluginProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto& shell = dynamic_cast<DRISKAudioProcessorEditor&> (*editor);
    shell.getLoadingOverlay()->hide();
    shell.getTabs().setCurrentTabIndex ((int) state.range (0));
    shell.addToDesktop (0);
    shell.setVisible (true);

    // The first paints of the window and the pages are not idle work.
    runMessageLoopAsApplicationsDo (1000);

    double processSeconds = 0.0;
    double messageThreadSeconds = 0.0;
    double wallSeconds = 0.0;
    for (auto _ : state)
    {
        const double processBefore = cpuSeconds (RUSAGE_SELF);
        const double threadBefore = cpuSeconds (RUSAGE_THREAD);
        const double wallBefore = juce::Time::getMillisecondCounterHiRes() * 1.0e-3;
        runMessageLoopAsApplicationsDo (idleMilliseconds);
        const double wall = juce::Time::getMillisecondCounterHiRes() * 1.0e-3 - wallBefore;
        processSeconds += cpuSeconds (RUSAGE_SELF) - processBefore;
        messageThreadSeconds += cpuSeconds (RUSAGE_THREAD) - threadBefore;
        wallSeconds += wall;
        state.SetIterationTime (wall);
    }

    // The whole process (the message thread and JUCE's timer thread), and the message thread alone.
    const auto share = [wallSeconds] (double seconds) {
        return wallSeconds > 0.0 ? 100.0 * seconds / wallSeconds : 0.0;
    };
    state.counters["core_percent"] = share (processSeconds);
    state.counters["message_thread_percent"] = share (messageThreadSeconds);
    state.SetLabel (shell.getTabs().getCurrentTabName().toStdString());

    shell.removeFromDesktop();
    processor.editorBeingDeleted (editor.get());
}
BENCHMARK (BM_EditorIdleCpu)->DenseRange (0, 3)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
