#pragma once

#include "tests/support/AudioFixtures.h"
#include "engine/library/SampleLibrary.h"

#include <vector>

/** A temporary sample folder for engine tests: tiny mono WAV files of constant level (so a
    test can tell from the output which sample sounds) and a samples_data.json listing their
    note names. Samples without note names are written but not listed, so they load only
    through loadSample (with an empty pitch-class list). */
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

    explicit SampleFolderFixture (std::vector<Sample> samplesToWrite) : samples (std::move (samplesToWrite))
    {
        fixtures::NoteNamesListing listing;
        for (const auto& sample : samples)
        {
            const float level = sample.level;
            fixtures::writeAudioFile (getFile (sample.name), juce::jmax (1, (int) (sample.seconds * sample.sampleRate)),
                                      1, sample.sampleRate, [level] (int, int) { return level; });
            if (! sample.noteNames.isEmpty())
                listing.push_back ({ sample.name, sample.noteNames });
        }
        fixtures::writeNoteNamesData (getFolder(), listing);
    }

    const juce::File& getFolder() const noexcept { return dir.get(); }
    juce::File getFile (const juce::String& name) const { return dir[name + ".wav"]; }

    /** Loads the listed samples with loadFolder and the unlisted ones with loadSample. */
    bool loadInto (SampleLibrary& library, const juce::String& key) const
    {
        bool ok = library.loadFolder (getFolder(), key);
        for (const auto& sample : samples)
            if (sample.noteNames.isEmpty())
                ok = library.loadSample (getFile (sample.name), {}, key) && ok;
        return ok;
    }

private:
    fixtures::TempDir dir;
    std::vector<Sample> samples;
};
