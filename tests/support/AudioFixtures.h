#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <utility>
#include <vector>

/** Small audio and metadata files written by the tests themselves. */
namespace fixtures
{
/** A fresh directory under the temp folder, deleted with everything in it on destruction. */
class TempDir
{
public:
    // A random name: ctest runs test processes side by side, and a "first free name" could be
    // picked by two of them at once.
    TempDir()
        : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("drisk-test-" + juce::Uuid().toString()))
    {
        dir.createDirectory();
    }
    ~TempDir() { dir.deleteRecursively(); }

    const juce::File& get() const noexcept { return dir; }
    juce::File operator[] (const juce::String& relativePath) const { return dir.getChildFile (relativePath); }

private:
    juce::File dir;
    JUCE_DECLARE_NON_COPYABLE (TempDir)
};

/** Sample value of channel `ch` at index `i`. */
using SampleFunction = std::function<float (int ch, int i)>;

inline float quietSine (int, int i)
{
    return 0.25f * std::sin ((float) i * 0.05f);
}

/** Writes an audio file in the format its extension names (.wav, .aiff, .flac, .ogg).
    WAV files are 32-bit float unless `bitsPerSample` says otherwise, so that tests can compare
    sample values exactly; the other formats are 16-bit unless it says otherwise. */
inline bool writeAudioFile (const juce::File& file, int numSamples, int numChannels = 2, double sampleRate = 44100.0,
                            const SampleFunction& value = quietSine, int bitsPerSample = 0)
{
    std::unique_ptr<juce::AudioFormat> format;
    int bits = 16;
    const auto extension = file.getFileExtension().toLowerCase();

    if (extension == ".wav")
    {
        format = std::make_unique<juce::WavAudioFormat>();
        bits = 32;
    }
    else if (extension == ".aiff" || extension == ".aif")
        format = std::make_unique<juce::AiffAudioFormat>();
    else if (extension == ".flac")
        format = std::make_unique<juce::FlacAudioFormat>();
    else if (extension == ".ogg")
        format = std::make_unique<juce::OggVorbisAudioFormat>();
    else
        return false;

    if (bitsPerSample > 0)
        bits = bitsPerSample;

    file.getParentDirectory().createDirectory();
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    if (stream == nullptr)
        return false;

    const int quality = extension == ".ogg" ? 5 : 0;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bits, {}, quality));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now

    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, value (ch, i));

    return writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
}

inline void writeText (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
}

/** Writes samples_data.json into a folder. */
inline void writeSamplesData (const juce::File& folder, const juce::String& json)
{
    writeText (folder.getChildFile ("samples_data.json"), json);
}

/** Sample names, each with its note names. */
using NoteNamesListing = std::vector<std::pair<juce::String, juce::StringArray>>;

/** Writes samples_data.json into a folder, listing each sample with its note names. */
inline void writeNoteNamesData (const juce::File& folder, const NoteNamesListing& listing)
{
    auto* metadata = new juce::DynamicObject();
    for (const auto& [sample, noteNames] : listing)
    {
        juce::Array<juce::var> names;
        for (const auto& name : noteNames)
            names.add (name);
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("note_names", names);
        metadata->setProperty (sample, juce::var (entry));
    }
    writeSamplesData (folder, juce::JSON::toString (juce::var (metadata)));
}
} // namespace fixtures
