#include "BusyProcessor.h"
#include "EditorTestSupport.h"

#include "ui/emitters/EmitterPanel.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

// An open emitter page while the audio thread renders: emitters spawn on the host's grid and on
// MIDI notes, the companion changes the scale so that particles glide or leave, and the
// library is cleared and reloaded under the tubes. Built with ThreadSanitizer this shows the
// page reads the voices only through what the audio thread publishes.

namespace
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int messageRounds = 150;
#else
constexpr int messageRounds = 400;
#endif

TEST (EmitterPageConcurrency, AnOpenPageWhileEmittersSpawnAndGlide)
{
    BusyProcessor busy;
    busy.makeBusy();
    for (int e = 0; e < 6; ++e)
        busy.setParameter ("emitter_" + juce::String (e) + "_glide", 200.0f + 150.0f * (float) e);

    EmitterPanel panel (busy.processor);
    panel.setBounds (0, 0, 900, 614);
    panel.setVisible (true);
    panel.setExpandedEmitter (0);
    panel.setRootPitchClass (4);

    std::atomic<bool> finished { false };
    std::atomic<int> blocksRendered { 0 };

    std::thread audio ([&] {
        while (! finished.load())
        {
            busy.setIncomingNotes (blocksRendered.load() % 6 == 0 ? std::initializer_list<int> { 60, 62 }
                                                                    : std::initializer_list<int> {});
            busy.renderBlock();
            blocksRendered.fetch_add (1);
            std::this_thread::yield();
        }
    });

    std::thread companion ([&] {
        std::mt19937 random (11);
        while (! finished.load())
        {
            busy.publishScale ((int) (random() % 12), (int) (random() % 7), random() % 3 == 0 ? (uint16_t) (random() & 0xfff) : 0);
            const int target = blocksRendered.load() + 30;
            while (blocksRendered.load() < target && ! finished.load())
                std::this_thread::yield();
        }
    });

    std::mt19937 random (5);
    size_t dotsSeen = 0;
    for (int round = 0; round < messageRounds; ++round)
    {
        editortest::runMessageLoopFor (4); // the rows', the bar's and the tubes' own timers

        for (int e = 0; e < EmitterPanel::numRows; ++e)
        {
            auto& tube = panel.getRow (e).getTube();
            tube.timerCallback();
            dotsSeen += tube.getParticles().size();
        }

        switch (random() % 12)
        {
            case 0: juce::ignoreUnused (editortest::snapshot (panel)); break;
            case 1: panel.setExpandedEmitter ((int) (random() % 9) - 1); break;
            case 2: panel.getRow ((int) (random() % 8)).toggleRun(); break;
            case 3: panel.getBar().toggleAll(); break;
            case 4:
                if (random() % 4 == 0)
                {
                    // A new library root under the tubes: every entry goes, then comes back.
                    busy.processor.sampleLibrary.clear();
                    for (auto* name : BusyProcessor::folderNames)
                        busy.loadFolder (name);
                }
                break;
            case 5: busy.processor.sampleLibrary.collectGarbage(); break;
            default: break;
        }
    }

    finished.store (true);
    audio.join();
    companion.join();

    EXPECT_GT (dotsSeen, 0u);
    EXPECT_GT (blocksRendered.load(), 0);
}
} // namespace
