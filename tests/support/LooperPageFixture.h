#pragma once

#include "tests/support/AudioFixtures.h"
#include "tests/support/EditorTestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

/** A prepared processor (reading a companion object of its own) for the looper page's tests, with helpers to render blocks (so that
    what the message thread asked of the pads is carried out and published), to let pending
    messages run, and to write small sample files and folders. */
class LooperPageFixture : public ::testing::Test
{
public:
    /** Sample names with their note names, "C E" style. */
    using SampleNotes = std::vector<std::pair<juce::String, juce::String>>;

protected:
    static constexpr double sampleRate = editortest::EditorTestProcessor::sampleRate;

    void renderBlocks (int count = 1)
    {
        for (int i = 0; i < count; ++i)
            testProcessor.renderBlock();
    }

    /** Runs the messages posted so far: asynchronous notifications and attachment updates. */
    static void runMessages() { editortest::runPendingMessages(); }

    /** A mono WAV file of a second or so. */
    static juce::File writeSample (const juce::File& file, int numSamples = 24000)
    {
        EXPECT_TRUE (fixtures::writeAudioFile (file, numSamples, 1, sampleRate));
        return file;
    }

    /** A folder with a samples_data.json listing each sample with its note names
        ("C E" style, space-separated), and the samples' WAV files beside it. */
    juce::File writeFolder (const juce::String& relativePath, const SampleNotes& notesByName)
    {
        const auto folder = files[relativePath];
        fixtures::NoteNamesListing listing;
        for (const auto& [name, notes] : notesByName)
        {
            writeSample (folder.getChildFile (name + ".wav"));
            listing.push_back ({ name, juce::StringArray::fromTokens (notes, " ", {}) });
        }
        fixtures::writeNoteNamesData (folder, listing);
        return folder;
    }

    LooperEngine& looper() { return processor.looperEngine; }
    SampleLibrary& library() { return processor.sampleLibrary; }

    editortest::EditorTestProcessor testProcessor;
    DRISKAudioProcessor& processor = testProcessor.processor;
    fixtures::TempDir files;
};
