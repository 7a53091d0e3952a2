#include "tests/support/BackgroundAudioThread.h"
#include "tests/support/BusyProcessor.h"
#include "tests/support/EditorTestSupport.h"

#include "ui/emitter/EmitterPanel.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>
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

    BackgroundAudioThread audio ([&] (int block) {
        busy.setIncomingNotes (block % 6 == 0 ? std::initializer_list<int> { 60, 62 } : std::initializer_list<int> {});
        busy.renderBlock();
    });

    std::thread companion ([&] {
        std::mt19937 random (11);
        while (audio.isRunning())
        {
            busy.publishScale ((int) (random() % 12), (int) (random() % 7),
                               random() % 3 == 0 ? (uint16_t) (random() & 0xfff) : 0);
            audio.waitForBlocks (30);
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
            case 0:
                juce::ignoreUnused (editortest::snapshot (panel));
                break;
            case 1:
                panel.setExpandedEmitter ((int) (random() % 9) - 1);
                break;
            case 2:
                panel.getRow ((int) (random() % 8)).toggleRun();
                break;
            case 3:
                panel.getBar().toggleAll();
                break;
            case 4:
                if (random() % 4 == 0)
                {
                    // A new library root under the tubes: every entry goes, then comes back.
                    busy.processor.sampleLibrary.clear();
                    for (auto* name : BusyProcessor::folderNames)
                        busy.loadFolder (name);
                }
                break;
            case 5:
                busy.processor.sampleLibrary.collectGarbage();
                break;
            default:
                break;
        }
    }

    audio.stop();
    companion.join();
    EXPECT_GT (dotsSeen, 0u);

    // Once the threads stop, a block and a tick of each: every row shows its emitter's running
    // flag, the bar whether any runs, and every tube tracks exactly the voices of its emitter
    // that sound a sample.
    busy.setIncomingNotes ({});
    busy.renderBlock();
    panel.getBar().timerCallback();
    EXPECT_EQ (panel.getBar().isShownAnyRunning(), busy.processor.emitterEngine.isAnyRunning());

    const auto& pool = busy.processor.emitterEngine.getPool();
    for (int e = 0; e < EmitterPanel::numRows; ++e)
    {
        SCOPED_TRACE ("emitter " + std::to_string (e));
        auto& row = panel.getRow (e);
        row.timerCallback();
        EXPECT_EQ (row.isShownRunning(), busy.processor.emitterEngine.isRunning (e));

        auto& tube = row.getTube();
        tube.timerCallback();
        std::vector<int> voicesOfEmitter, tracked;
        for (int v = 0; v < pool.getNumVoices(); ++v)
        {
            const auto voice = pool.getVoice (v).getDisplay();
            if (voice.active && voice.owner == e && voice.sample != nullptr)
                voicesOfEmitter.push_back (v);
        }
        for (const auto& [voice, track] : tube.getTracks())
            tracked.push_back (voice);
        EXPECT_EQ (tracked, voicesOfEmitter);
    }
}
} // namespace
