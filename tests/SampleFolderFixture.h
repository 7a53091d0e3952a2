#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <memory>

/** A sample folder on disk for tests: tiny WAV files of a constant level (so that each sample
    can be told apart in rendered audio) and a samples_data.json listing their note names.
    Everything lives in a fresh temporary directory that is deleted with the fixture. */
class SampleFolderFixture
{
public:
    explicit SampleFolderFixture (const juce::String& folderName = "Samples")
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getNonexistentChildFile ("drisk_samples", "", false)),
          folder (root.getChildFile (folderName))
    {
        folder.createDirectory();
    }

    ~SampleFolderFixture() { root.deleteRecursively(); }

    /** Writes `<name>.wav` (mono, constant `level`) and lists it with its note names. */
    SampleFolderFixture& add (const juce::String& name, const juce::StringArray& noteNames, int lengthInSamples = 4800,
                              float level = 0.5f, double sampleRate = 48000.0)
    {
        juce::AudioBuffer<float> audio (1, lengthInSamples);
        for (int i = 0; i < lengthInSamples; ++i)
            audio.setSample (0, i, level);

        auto file = folder.getChildFile (name + ".wav");
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 1, 24, {}, 0));
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (audio, 0, lengthInSamples);

        juce::Array<juce::var> notes;
        for (const auto& note : noteNames)
            notes.add (note);
        auto* sample = new juce::DynamicObject();
        sample->setProperty ("note_names", notes);
        metadata->setProperty (name, juce::var (sample));

        folder.getChildFile ("samples_data.json").replaceWithText (juce::JSON::toString (juce::var (metadata.get())));
        return *this;
    }

    juce::File getFolder() const { return folder; }
    juce::File getRoot() const { return root; }
    juce::String getKey() const { return folder.getFileName(); }

private:
    juce::File root, folder;
    juce::DynamicObject::Ptr metadata { new juce::DynamicObject() };
};
