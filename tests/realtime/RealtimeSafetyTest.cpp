#include "tests/support/BusyProcessor.h"
#include "tests/support/RealtimeAudit.h"

#include <gtest/gtest.h>

#include <vector>

// The audio thread's promise, checked on the whole processor: with every engine busy, and with
// the message thread and the companion changing things between blocks, processBlock allocates
// nothing, frees nothing and takes no lock. Only processBlock is audited; whatever the message
// thread does between blocks (and the test's own bookkeeping) is not.
TEST (RealtimeSafety, ABusyProcessorNeitherAllocatesNorLocksInProcessBlock)
{
    if (! RealtimeAudit::isAllocationCountingAvailable())
        GTEST_SKIP() << "the sanitizer owns the allocation functions in this build";

    BusyProcessor busy;
    busy.makeBusy();

    // Warm-up: the first blocks open the companion's shared memory and let every engine take
    // its commands once; they are not audited.
    for (int block = 0; block < 64; ++block)
    {
        busy.setIncomingNotes ({ 60, 62 });
        busy.renderBlock();
    }

    RealtimeAudit::Counts total;
    int midiNotesSent = 0;
    int maxEmitterVoices = 0, maxSequencerVoices = 0, maxPlayingPads = 0;
    const auto keyPushesBefore = busy.processor.getNotesHandedToEngines().numKeyNotePushes;
    const auto chordPushesBefore = busy.processor.getNotesHandedToEngines().numChordNotePushes;

    for (int block = 0; block < 1500; ++block)
    {
        // The message thread and the companion, between blocks: every command they cause is
        // drained inside the next, audited, block.
        switch (block % 250)
        {
            case 10:
                busy.publishScale (2, 3);
                break; // key and derived chord notes
            case 20:
                busy.processor.looperEngine.setPadFolder (7, "Hits");
                break; // stops, takes a new list over
            case 30:
                busy.processor.looperEngine.startPad (7);
                break;
            case 40:
                busy.publishScale (2, 3, 0x091);
                break; // chord mask only
            case 50:
                busy.processor.sequencerEngine.addEvent ("tone3", 0.1);
                break;
            case 60:
                busy.processor.looperEngine.stopPad (3);
                break;
            case 70:
                busy.processor.looperEngine.startPad (3);
                break;
            case 80:
                busy.processor.emitterEngine.stopEmitter (1);
                break;
            case 90:
                busy.processor.emitterEngine.startEmitter (1);
                break;
            case 100:
                busy.setParameter ("globalTranspose", (float) (block / 250 % 3 - 1));
                break;
            case 110:
                busy.setParameter ("masterVolume", 0.7f);
                break;
            case 120:
                busy.setParameter ("exit_stutter", 1.0f);
                break;
            case 125:
                busy.setParameter ("exit_filter", 1.0f);
                break;
            case 130:
                busy.publishScale (5, 0);
                break; // some voices now fit nowhere: exits
            case 140:
                busy.setParameter ("looper_pad2_noteSource", 1.0f);
                break;
            case 150:
                busy.setParameter ("emitter_2_volume", 0.5f);
                break;
            case 160:
                busy.setParameter ("glide_type", 4.0f);
                break;
            case 170:
                busy.processor.looperEngine.nextFittingSample (5);
                break;
            case 180:
                busy.processor.sequencerEngine.setPosition (0.5);
                break;
            case 190:
                busy.setParameter ("fade_in", 20.0f);
                break;
            case 200:
                busy.publishScale (0, 1);
                break;
            case 210:
                busy.setParameter ("exit_stutter", 0.0f);
                break;
            case 220:
                busy.processor.emitterEngine.setNoteSource (0, 1);
                break;
            case 230:
                busy.setParameter ("seq_volume", 0.6f);
                break;
            case 235:
                busy.processor.sequencerEngine.rewriteEvents (
                    { { 0, { "hit2", 0.0, 0.1, 0xff336699u } }, { 1, { "tone4", 0.08, 0.05, 0xff808080u } } });
                break;
            case 240:
                busy.setParameter ("exit_doppler", (float) (block / 250 % 2));
                break;
            case 245:
                busy.setParameter ("exit_duration", 300.0f);
                break;
            default:
                break;
        }

        if (block % 8 == 0)
            busy.setIncomingNotes ({ 60, 62 });
        else
            busy.setIncomingNotes ({});

        {
            RealtimeAudit::Scope audit;
            busy.renderBlock();
            const auto counts = audit.counts();
            total.allocations += counts.allocations;
            total.deallocations += counts.deallocations;
            total.lockAcquisitions += counts.lockAcquisitions;
        }

        for (const auto metadata : busy.midi)
            if (metadata.getMessage().isNoteOn() && metadata.getMessage().getNoteNumber() >= 48
                && metadata.getMessage().getVelocity() == SequencerEngine::noteOnVelocity)
                ++midiNotesSent;

        int emitterVoices = 0, sequencerVoices = 0, playingPads = 0;
        for (int v = 0; v < VoicePool::numVoices; ++v)
        {
            emitterVoices += busy.processor.emitterEngine.getPool().getVoice (v).isActive() ? 1 : 0;
            sequencerVoices += busy.processor.sequencerEngine.getPool().getVoice (v).isActive() ? 1 : 0;
        }
        for (int pad = 0; pad < LooperEngine::numPads; ++pad)
            playingPads += busy.processor.looperEngine.isPadPlaying (pad) ? 1 : 0;
        maxEmitterVoices = std::max (maxEmitterVoices, emitterVoices);
        maxSequencerVoices = std::max (maxSequencerVoices, sequencerVoices);
        maxPlayingPads = std::max (maxPlayingPads, playingPads);
    }

    EXPECT_EQ (total.allocations, 0);
    EXPECT_EQ (total.deallocations, 0);
    if (RealtimeAudit::isLockCountingAvailable())
    {
        EXPECT_EQ (total.lockAcquisitions, 0);
    }

    // The audited blocks did the work they were meant to prove safe.
    EXPECT_GT (maxEmitterVoices, 5); // each sample sounds at most once in the pool
    EXPECT_GT (maxSequencerVoices, 2);
    EXPECT_EQ (maxPlayingPads, LooperEngine::numPads);
    EXPECT_GT (midiNotesSent, 100);
    EXPECT_GT (busy.processor.getNotesHandedToEngines().numKeyNotePushes, keyPushesBefore + 10);
    EXPECT_GT (busy.processor.getNotesHandedToEngines().numChordNotePushes, chordPushesBefore + 10);
}

// Automation reaches the processor on the audio thread (the host sets parameters just before
// processBlock): the dispatch and every engine setter it calls allocate nothing there either.
// JUCE's own listener lists take a lock on this path, so only allocations are counted.
TEST (RealtimeSafety, AutomationOnTheAudioThreadDoesNotAllocate)
{
    if (! RealtimeAudit::isAllocationCountingAvailable())
        GTEST_SKIP() << "the sanitizer owns the allocation functions in this build";

    BusyProcessor busy;
    busy.makeBusy();
    for (int block = 0; block < 16; ++block)
        busy.renderBlock();

    std::vector<juce::RangedAudioParameter*> automated;
    for (auto* id : { "masterVolume",
                      "globalTranspose",
                      "gracefulStop",
                      "emitter_rhythmKnob",
                      "looper_glide",
                      "looper_masterVolume",
                      "seq_volume",
                      "seq_portamento",
                      "exit_stutter",
                      "exit_filter",
                      "exit_doppler",
                      "exit_duration",
                      "fade_in",
                      "glide_type",
                      "looper_pad4_volume",
                      "looper_pad9_noteSource",
                      "emitter_2_volume",
                      "emitter_5_humanize",
                      "emitter_1_maxParticles",
                      "emitter_3_mode",
                      "emitter_0_rhythm",
                      "emitter_6_glide",
                      "emitter_7_midiNote",
                      "syncToVantrel" })
        automated.push_back (busy.processor.parameters.getParameter (id));

    RealtimeAudit::Counts total;
    for (int block = 0; block < 200; ++block)
    {
        RealtimeAudit::Scope audit;
        for (size_t i = 0; i < automated.size(); ++i)
            automated[i]->setValueNotifyingHost ((float) ((block * 7 + (int) i * 13) % 100) / 99.0f);
        busy.renderBlock();
        const auto counts = audit.counts();
        total.allocations += counts.allocations;
        total.deallocations += counts.deallocations;
    }

    EXPECT_EQ (total.allocations, 0);
    EXPECT_EQ (total.deallocations, 0);
}
