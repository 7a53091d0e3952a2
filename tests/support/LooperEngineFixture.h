#pragma once

#include "engine/looper/LooperEngine.h"
#include "engine/library/SampleLibrary.h"

#include "tests/support/BackgroundAudioThread.h"
#include "tests/support/RealtimeAudit.h"
#include "tests/support/SampleFolderFixture.h"
#include "tests/support/SampleVoiceTestAccess.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <thread>
#include <vector>

/** The looper engine tests' fixture: test samples whose notes decide what fits, written into
    folders and loaded, and an engine prepared on them. */
namespace loopertest
{
inline constexpr double rate = 48000.0;
inline constexpr int blockSize = 256;

// Note sets that decide which of the test samples fit:
//   "third"   {C, E}  fits the triad at 0 and {D, F#, A} at +2, nothing of {C#, G}, nothing of {C#}
//   "tritone" {C, F#} fits {C#, G} at +1, nothing of the triad
//   "second"  {C, C#} fits none of them
inline const PitchClassList triad { 0, 4, 7 };
inline const PitchClassList tritoneSet { 1, 7 };
inline const PitchClassList thirdAtTwo { 2, 6, 9 };
inline const PitchClassList lonelyNote { 1 };

struct TestSample
{
    juce::String name;
    juce::StringArray noteNames;
    float level = 0.5f;
    int length = 2400;
};

/** Sample folders (constant-level mono WAVs at 48 kHz plus their samples_data.json), each loaded
    into a library under its key. */
class SampleFolders
{
public:
    void add (SampleLibrary& library, const juce::String& key, const std::vector<TestSample>& samples)
    {
        std::vector<SampleFolderFixture::Sample> toWrite;
        for (const auto& sample : samples)
            toWrite.push_back ({ sample.name, sample.noteNames, sample.level, sample.length / rate, rate });

        folders.push_back (std::make_unique<SampleFolderFixture> (std::move (toWrite)));
        ASSERT_TRUE (folders.back()->loadInto (library, key));
    }

private:
    std::vector<std::unique_ptr<SampleFolderFixture>> folders;
};

inline TestSample third (const juce::String& name, float level = 0.5f, int length = 2400)
{
    return { name, { "C", "E" }, level, length };
}
inline TestSample tritone (const juce::String& name, float level = 0.5f, int length = 2400)
{
    return { name, { "C", "F#" }, level, length };
}
inline TestSample second (const juce::String& name, float level = 0.5f, int length = 2400)
{
    return { name, { "C", "C#" }, level, length };
}
} // namespace loopertest

using namespace loopertest;

/** A prepared looper on a library of its own, on the key notes of the triad. */
class LooperEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = std::make_unique<LooperEngine> (&library, nonAudioLock);
        engine->prepare (rate, blockSize);
        engine->setKeyNotes (triad);
    }

    void TearDown() override { engine.reset(); }

    juce::AudioBuffer<float> renderBlock (int numSamples = blockSize)
    {
        juce::AudioBuffer<float> out (2, numSamples);
        out.clear();
        engine->render (out);
        return out;
    }

    void renderBlocks (int count)
    {
        for (int i = 0; i < count; ++i)
            renderBlock();
    }

    const SampleVoice& voice (int pad, LooperEngine::VoiceSlot slot) const { return *engine->getPadVoice (pad, slot); }
    const SampleVoice& current (int pad) const { return voice (pad, LooperEngine::VoiceSlot::current); }
    const SampleVoice& fading (int pad) const { return voice (pad, LooperEngine::VoiceSlot::fading); }

    static juce::String nameOf (const SampleVoice& v)
    {
        return v.getSample() != nullptr ? v.getSample()->name : juce::String();
    }

    /** Sets the folder, lets the pick happen and starts the pad. */
    void startOnFolder (int pad, const juce::String& key)
    {
        engine->setPadFolder (pad, key);
        renderBlock();
        engine->startPad (pad);
        renderBlock();
    }

    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    SampleFolders folders;
    std::unique_ptr<LooperEngine> engine;
};
