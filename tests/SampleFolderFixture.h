#pragma once

#include "engine/SampleLibrary.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

/** A temporary sample folder: tiny mono WAV files of constant level (so a test can tell from
    the output which sample sounds) and a samples_data.json listing their note names. Samples
    without note names are written but not listed, so they load only through loadSample (with
    an empty pitch-class list). The folder is deleted with the fixture. */
class SampleFolderFixture
{
public:
    struct Sample
    {
        juce::String name;
        juce::StringArray noteNames; ///< empty: not listed in samples_data.json
        float level = 0.5f;
        double seconds = 0.2;
        double sampleRate = 48000.0;
    };

    explicit SampleFolderFixture (std::vector<Sample> samplesToWrite)
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("drisk_samples", "", false)),
          samples (std::move (samplesToWrite))
    {
        folder.createDirectory();

        auto* metadata = new juce::DynamicObject();
        for (const auto& sample : samples)
        {
            writeWav (getFile (sample.name), sample);
            if (sample.noteNames.isEmpty())
                continue;

            juce::Array<juce::var> names;
            for (const auto& n : sample.noteNames)
                names.add (n);
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("note_names", names);
            metadata->setProperty (sample.name, juce::var (entry));
        }
        folder.getChildFile ("samples_data.json").replaceWithText (juce::JSON::toString (juce::var (metadata)));
    }

    ~SampleFolderFixture() { folder.deleteRecursively(); }

    const juce::File& getFolder() const noexcept { return folder; }
    juce::File getFile (const juce::String& name) const { return folder.getChildFile (name + ".wav"); }

    /** Loads the listed samples with loadFolder and the unlisted ones with loadSample. */
    bool loadInto (SampleLibrary& library, const juce::String& key) const
    {
        bool ok = library.loadFolder (folder, key);
        for (const auto& sample : samples)
            if (sample.noteNames.isEmpty())
                ok = library.loadSample (getFile (sample.name), {}, key) && ok;
        return ok;
    }

private:
    static void writeWav (const juce::File& file, const Sample& sample)
    {
        const int length = juce::jmax (1, (int) (sample.seconds * sample.sampleRate));
        juce::AudioBuffer<float> audio (1, length);
        for (int i = 0; i < length; ++i)
            audio.setSample (0, i, sample.level);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sample.sampleRate, 1, 24, {}, 0));
        if (writer == nullptr)
            return;
        stream.release(); // the writer owns it now
        writer->writeFromAudioSampleBuffer (audio, 0, length);
    }

    juce::File folder;
    std::vector<Sample> samples;
};
