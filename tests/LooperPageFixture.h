#pragma once

#include "AudioFixtures.h"
#include "engine/processor/DRISKAudioProcessor.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** A prepared processor for the looper page's tests, with helpers to render blocks (so that
    what the message thread asked of the pads is carried out and published), to let pending
    messages run, and to write small sample files and folders. */
class LooperPageFixture : public ::testing::Test
{
protected:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 256;

    void SetUp() override { processor.prepareToPlay (sampleRate, blockSize); }
    void TearDown() override { processor.releaseResources(); }

    void renderBlocks (int count = 1)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int i = 0; i < count; ++i)
        {
            buffer.clear();
            midi.clear();
            processor.processBlock (buffer, midi);
        }
    }

    /** Runs the message loop for a while: asynchronous notifications and timers get their turn. */
    static void runMessages (int milliseconds = 30)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** A mono WAV file of a second or so. */
    static juce::File writeSample (const juce::File& file, int numSamples = 24000)
    {
        EXPECT_TRUE (fixtures::writeAudioFile (file, numSamples, 1, sampleRate));
        return file;
    }

    /** A folder with a samples_data.json listing each sample with its note names
        ("C E" style, space-separated), and the samples' WAV files beside it. */
    juce::File writeFolder (const juce::String& relativePath, const juce::StringPairArray& notesByName)
    {
        const auto folder = files[relativePath];
        auto* metadata = new juce::DynamicObject();
        for (const auto& name : notesByName.getAllKeys())
        {
            writeSample (folder.getChildFile (name + ".wav"));
            juce::Array<juce::var> names;
            for (const auto& note : juce::StringArray::fromTokens (notesByName[name], " ", {}))
                names.add (note);
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("note_names", names);
            metadata->setProperty (name, juce::var (entry));
        }
        fixtures::writeSamplesData (folder, juce::JSON::toString (juce::var (metadata)));
        return folder;
    }

    LooperEngine& looper() { return processor.looperEngine; }
    SampleLibrary& library() { return processor.sampleLibrary; }

    DRISKAudioProcessor processor;
    fixtures::TempDir files;
};
