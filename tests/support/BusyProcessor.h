#pragma once

#include "tests/support/AudioFixtures.h"
#include "tests/support/CompanionPublisher.h"
#include "engine/processor/DRISKAudioProcessor.h"
#include "engine/library/GlobalSettings.h"
#include "tests/support/ParameterSetting.h"

#include <atomic>
#include <cmath>

/** A prepared processor (48 kHz, 512-sample blocks) with a library of stereo tones on disk, a
    companion of its own and a host play head, that the real-time, stress and soak tests make
    busy with all three engines at once. The fixture writes the library root and makes it the
    program-wide root, so that state loading finds the emitter folders again. */
class BusyProcessor
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    /** A host that reports a tempo and a playing transport. Any thread may change it. */
    class HostPlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (bpm.load());
            info.setIsPlaying (playing.load());
            return info;
        }

        std::atomic<double> bpm { 120.0 };
        std::atomic<bool> playing { true };
    };

    /** One folder of the library: stereo sines, each listed with its note names. */
    struct Tone
    {
        const char* name;
        const char* noteNames; ///< space-separated
        double seconds;
        float frequency;
    };

    static constexpr const char* folderNames[] = { "Tones", "Loops", "Hits" };

    BusyProcessor()
    {
        writeFolder ("Tones", { { "tone1", "C E G", 0.5, 261.6f },
                                { "tone2", "D F# A", 0.4, 293.7f },
                                { "tone3", "E", 0.3, 329.6f },
                                { "tone4", "F A C", 0.6, 349.2f },
                                { "tone5", "G B D", 0.35, 392.0f },
                                { "tone6", "A C# E", 0.45, 440.0f },
                                { "tone7", "B", 0.25, 493.9f },
                                { "tone8", "C# F", 0.5, 277.2f } });
        writeFolder ("Loops", { { "loop1", "C", 1.0, 130.8f },
                                { "loop2", "E G", 0.8, 164.8f },
                                { "loop3", "D", 0.9, 146.8f },
                                { "loop4", "A", 0.7, 220.0f },
                                { "loop5", "F", 1.1, 174.6f },
                                { "loop6", "G", 0.6, 196.0f },
                                { "loop7", "B D", 0.5, 246.9f } });
        writeFolder (
            "Hits", { { "hit1", "C", 0.05, 1046.5f }, { "hit2", "E", 0.08, 1318.5f }, { "hit3", "G", 0.06, 1568.0f } });
        GlobalSettings::getInstance().setSamplesRoot (root.get());

        processor.setSharedStateViewForTesting (&view);
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (sampleRate, blockSize);
        // As a host does: the block's MIDI buffer has room for what the plug-in adds to it.
        midi.ensureSize (64 * 1024);
    }

    ~BusyProcessor() { processor.setPlayHead (nullptr); }

    /** Message thread. */
    bool loadFolder (const juce::String& name) { return processor.sampleLibrary.loadFolder (root[name], name); }

    /** Message thread: loads every folder and sets all three engines to work: emitters 0..3 on
        the tempo grid, 4 and 5 on MIDI notes 60 and 62, twelve pads (every other one iterating),
        and the sequencer looping over events of every folder with MIDI output on. */
    void makeBusy()
    {
        for (auto* name : folderNames)
            loadFolder (name);

        auto& emitters = processor.emitterEngine;
        for (int e = 0; e < 6; ++e)
        {
            emitters.setFolder (e, e % 2 == 0 ? "Tones" : "Hits");
            emitters.setMaxParticles (e, 24);
            emitters.setRhythmPreset (e, 0);
            emitters.setMode (e, e % 2);
        }
        for (int e = 0; e < 4; ++e)
            emitters.startEmitter (e);
        emitters.setMidiNote (4, 60);
        emitters.setMidiNote (5, 62);

        auto& looper = processor.looperEngine;
        for (int pad = 0; pad < LooperEngine::numPads; ++pad)
        {
            looper.setPadFolder (pad, pad % 3 == 0 ? "Hits" : "Loops");
            looper.setPadRepeatMode (pad, pad % 2);
            looper.startPad (pad);
        }

        auto& sequencer = processor.sequencerEngine;
        sequencer.setLoopLength (2.0);
        const char* eventSamples[] = { "tone1", "hit1", "loop2", "tone5", "hit3", "tone7", "loop6", "tone2" };
        for (int i = 0; i < 24; ++i)
        {
            sequencer.addEvent (eventSamples[i % 8]);
            if (auto* event = sequencer.getEvent (sequencer.getNumEvents() - 1))
            {
                event->start.store (0.083 * i);
                event->length.store (0.05 + 0.01 * (i % 5));
                event->midiNote.store (48 + i);
            }
        }
        setParameter ("seq_midiOutput", 1.0f);
        sequencer.play();
    }

    /** Any thread: sets a parameter by its plain value, notifying the host, as the editor does. */
    void setParameter (const juce::String& id, float plainValue) { setParameterValue (processor, id, plainValue); }

    /** The incoming MIDI of the next block: a note-on for each note given, at the block start. */
    void setIncomingNotes (std::initializer_list<int> notes)
    {
        midi.clear();
        for (auto note : notes)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    }

    /** Audio thread: one block into `output`, with `midi` as the block's MIDI buffer. */
    void renderBlock() { processor.processBlock (output, midi); }

    /** Whether every output sample of the last block is finite and within the bound. */
    bool lastBlockIsFiniteAndBelow (float bound) const
    {
        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            for (int i = 0; i < output.getNumSamples(); ++i)
                if (! (std::abs (output.getSample (ch, i)) <= bound))
                    return false;
        return true;
    }

    /** The loudest any source sample is: no voice plays louder than its source (interpolation,
        gain ramps at most 1, the exit filter and the engines' and master gains at most 1), so a
        block can never be louder than this times the number of voices that sounded in it. */
    static constexpr float sourcePeak = 0.4f;

    /** Audio thread (or tests between blocks): voices sounding in all three engines. */
    int countActiveVoices() const
    {
        int count = 0;
        for (int v = 0; v < VoicePool::numVoices; ++v)
            count += (processor.emitterEngine.getPool().getVoice (v).isActive() ? 1 : 0)
                     + (processor.sequencerEngine.getPool().getVoice (v).isActive() ? 1 : 0);
        for (int v = 0; v < LooperEngine::numVoices; ++v)
            count += processor.looperEngine.getVoice (v).isActive() ? 1 : 0;
        return count;
    }

    /** Audio thread: the library generation a block about to start would see. */
    uint32_t currentLibraryGeneration()
    {
        SampleLibrary::AudioReader reader (processor.sampleLibrary);
        return reader.generation();
    }

    /** Audio thread, right after a block: whether every sounding voice of every engine plays an
        entry of a generation between the two given (those the library had just before and just
        after the block). Each engine lets go of older entries at the start of a block, so a
        voice outside that range holds an entry the library may already have freed. */
    bool everyVoicePlaysALiveEntry (uint32_t generationBefore, uint32_t generationAfter) const
    {
        auto holdsLiveEntry = [&] (const SampleVoice& voice) {
            if (! voice.isActive())
                return true;
            const auto* sample = voice.getSample();
            if (sample == nullptr)
                return false;
            return sample->generation >= generationBefore && sample->generation <= generationAfter;
        };
        for (int v = 0; v < VoicePool::numVoices; ++v)
            if (! holdsLiveEntry (processor.emitterEngine.getPool().getVoice (v))
                || ! holdsLiveEntry (processor.sequencerEngine.getPool().getVoice (v)))
                return false;
        for (int v = 0; v < LooperEngine::numVoices; ++v)
            if (! holdsLiveEntry (processor.looperEngine.getVoice (v)))
                return false;
        return true;
    }

    /** Audio thread: one block, checked. False when the output holds a NaN, an infinity or a
        sample louder than the voices that sounded in the block can make, or when a voice holds
        an entry outside the library's live generations. */
    bool renderCheckedBlock()
    {
        const auto generationBefore = currentLibraryGeneration();
        const auto startsBefore = startOrderCounter.load();
        const int activeBefore = countActiveVoices();

        renderBlock();

        const auto starts = (int) (startOrderCounter.load() - startsBefore);
        const float bound = sourcePeak * (float) (activeBefore + starts) + 1.0e-4f;
        return lastBlockIsFiniteAndBelow (bound)
               && everyVoicePlaysALiveEntry (generationBefore, currentLibraryGeneration());
    }

    /** Message thread, between blocks: a companion publication. */
    void publishScale (int scaleRoot, int type, uint16_t chordMask = 0)
    {
        companion.publish (scaleRoot, type, scaleRoot, chordMask, "test");
        view.refresh(); // what the poll's timer does on the message thread
    }

    const juce::File& getRoot() const noexcept { return root.get(); }

    fixtures::TempDir root;
    UniqueSharedObjectName objectName;
    SharedStateView view { objectName.name };
    CompanionPublisher companion { objectName.name };
    HostPlayHead playHead;
    DRISKAudioProcessor processor;
    juce::AudioBuffer<float> output { 2, blockSize };
    juce::MidiBuffer midi;

private:
    void writeFolder (const juce::String& name, std::initializer_list<Tone> tones)
    {
        auto folder = root[name];
        fixtures::NoteNamesListing listing;
        for (const auto& tone : tones)
        {
            const float w = juce::MathConstants<float>::twoPi * tone.frequency / (float) sampleRate;
            fixtures::writeAudioFile (folder.getChildFile ("samples").getChildFile (juce::String (tone.name) + ".wav"),
                                      (int) (tone.seconds * sampleRate), 2, sampleRate, [w] (int ch, int i) {
                                          return (ch == 0 ? 0.4f : 0.3f) * std::sin (w * (float) i);
                                      });
            listing.push_back ({ tone.name, juce::StringArray::fromTokens (tone.noteNames, " ", "") });
        }
        fixtures::writeNoteNamesData (folder, listing);
    }
};
