#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Writes `numFiles` copies of the audio as 16-bit WAV files named prefix0, prefix1... into
    the folder's "samples" sub-folder, with a samples_data.json beside it that gives each the
    same sample object. Returns the files. */
inline juce::Array<juce::File> writeSampleFolder (const juce::File& folder, const juce::String& prefix, int numFiles,
                                                  const juce::AudioBuffer<float>& audio,
                                                  const juce::String& sampleObject)
{
    auto samples = folder.getChildFile ("samples");
    samples.createDirectory();

    juce::WavAudioFormat wav;
    juce::Array<juce::File> files;
    juce::MemoryOutputStream json;
    json << "{";
    for (int n = 0; n < numFiles; ++n)
    {
        auto name = prefix + juce::String (n);
        auto file = samples.getChildFile (name + ".wav");
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            file.createOutputStream().release(), 44100.0, (unsigned int) audio.getNumChannels(), 16, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        files.add (file);
        json << (n > 0 ? "," : "") << "\"" << name << "\": " << sampleObject;
    }
    json << "}";
    folder.getChildFile ("samples_data.json").replaceWithText (json.toString());
    return files;
}
