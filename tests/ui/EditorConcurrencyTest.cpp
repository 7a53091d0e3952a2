#include "tests/support/BackgroundAudioThread.h"
#include "tests/support/EditorTestSupport.h"

#include "ui/DRISKAudioProcessorEditor.h"

#include <atomic>
#include <thread>

using namespace editortest;

// An open editor polls the processor on its timers while the audio thread renders and the
// companion publishes; editors also open and close meanwhile. The ThreadSanitizer build runs
// this too.
TEST (EditorConcurrency, OpenEditorPollsWhileBlocksRenderAndTheCompanionPublishes)
{
    EditorTestProcessor fixture;
    std::atomic<int> lastRoot { 0 };

    BackgroundAudioThread audio ([&] (int) {
        fixture.renderBlock();
        std::this_thread::sleep_for (std::chrono::microseconds (500));
    });

    std::thread companion ([&] {
        const char* const names[] = { "Cmaj7", "",
                                      "D 13\xe2\x99\xaf"
                                      "9",
                                      "\xff\xfe garbage" };
        juce::Random random (7);
        for (int i = 0; audio.isRunning(); ++i)
        {
            const int root = random.nextInt ({ -3, 16 });
            fixture.publisher.publish (root, random.nextInt ({ -1, 9 }), random.nextInt (12),
                                       (uint16_t) random.nextInt (0x10000), names[i % 4]);
            lastRoot.store (root);
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
    });

    // Each editor stays open (its timers running) for a number of blocks, not of milliseconds,
    // so that a slow machine overlaps the threads as much as a fast one.
    const auto keepOpenFor = [&] (int blocks) {
        auto editor = openEditor (fixture.processor);
        const int until = audio.getBlocksRendered() + blocks;
        EXPECT_TRUE (runMessageLoopUntil ([&] { return audio.getBlocksRendered() >= until; }));
    };
    keepOpenFor (800);
    for (int i = 0; i < 5; ++i)
        keepOpenFor (60);

    audio.stop();
    companion.join();

    // Once both have stopped, a last block and a tick settle the editor on the last root.
    auto editor = openEditor (fixture.processor);
    auto& shell = dynamic_cast<DRISKAudioProcessorEditor&> (*editor);
    fixture.view.refresh();
    fixture.renderBlock();
    shell.runTimerTick();
    EXPECT_EQ (shell.getThemeLookAndFeel().getRootPitchClass(), ((lastRoot.load() % 12) + 12) % 12);
}
