// The emitter page at work: six emitters with folders, four of them running, particles of
// every emitter sounding (some gliding after a chord change, some leaving with an exit), row 2
// expanded, and a seventh emitter whose folder is missing from the library.

#include "PictureScenes.h"

#include "tests/support/AudioFixtures.h"
#include "engine/library/GlobalSettings.h"
#include "engine/processor/DRISKAudioProcessor.h"
#include "engine/processor/ParameterIds.h"
#include "ui/emitter/EmitterPanel.h"
#include "tests/support/ParameterSetting.h"

#include <cmath>

namespace
{
/** A folder of `count` mono tones of 1 to 3 s, each swelling and fading, with the note names
    given in turn. */
void writeToneFolder (const juce::File& folder, const juce::String& prefix, int count, const juce::StringArray& shapes)
{
    fixtures::NoteNamesListing listing;
    for (int i = 0; i < count; ++i)
    {
        const auto name = prefix + juce::String (i + 1);
        const int length = 48000 + (i * 17) % 5 * 24000;
        const float w = 0.02f + 0.003f * (float) i;
        fixtures::writeAudioFile (folder.getChildFile (name + ".wav"), length, 1, 48000.0, [=] (int, int s) {
            const float t = (float) s / (float) length;
            return 0.8f * std::sin (3.14159f * t) * std::pow (std::abs (std::sin (9.0f * t + (float) i)), 0.5f)
                   * std::sin (w * (float) s);
        });
        listing.push_back ({ name, juce::StringArray::fromTokens (shapes[i % shapes.size()], " ", "") });
    }
    fixtures::writeNoteNamesData (folder, listing);
}

void setParameter (DRISKAudioProcessor& processor, const juce::String& id, float plainValue)
{
    setParameterValue (processor, id, plainValue);
}
} // namespace

static const PictureSceneRegistration emitterSounding {
    "1-emitter-sounding",
    [] (PictureStage& stage) {
        auto& processor = stage.processor();
        const auto root = stage.getScratchFolder();
        const char* folders[] = { "Glass Bells", "Warm Pads", "Plucks", "Choir", "Mallets", "Drones" };
        for (int f = 0; f < 6; ++f)
            writeToneFolder (root.getChildFile (folders[f]), juce::String (folders[f]).substring (0, 4).toLowerCase(),
                             24, { "E G# B", "A C# E", "B D# F#", "E B", "C# E G#", "F# A C#", "G# B D# F#" });
        GlobalSettings::getInstance().setSamplesRoot (root);

        auto& engine = processor.emitterEngine;
        for (int e = 0; e < 6; ++e)
        {
            processor.sampleLibrary.loadFolder (root.getChildFile (folders[e]), folders[e]);
            engine.setFolder (e, folders[e]);
            setParameter (processor, ParameterIds::emitter (e, ParameterIds::Emitter::maxParticles),
                          (float) (8 + 8 * e));
            setParameter (processor, ParameterIds::emitter (e, ParameterIds::Emitter::mode), (float) (e % 2));
            setParameter (processor, ParameterIds::emitter (e, ParameterIds::Emitter::rhythm), (float) (e % 4));
            setParameter (processor, ParameterIds::emitter (e, ParameterIds::Emitter::glide),
                          400.0f + 300.0f * (float) e);
        }
        // A folder a restored project names, not in the library now: shown by name, marked missing.
        engine.setFolder (6, "Field Kit");
        setParameter (processor, ParameterIds::emitter (3, ParameterIds::Emitter::midiNote), 63.0f); // D3
        setParameter (processor, ParameterIds::exitFilter, 1.0f);
        setParameter (processor, ParameterIds::exitDuration, 600.0f);

        // E major, chord E G# B D#.
        stage.publishCompanion (4, 1, 4, 0x0918, "maj7");
        stage.showTab ("Emitter");
        stage.editor().getEmitterPanel()->setExpandedEmitter (2);
        stage.renderBlocks (1); // the rows' note sources reach the engine

        for (int e : { 0, 1, 2, 4 })
            engine.startEmitter (e);

        // Particles started over a second, so that they sit at different places in their samples.
        for (int round = 0; round < 40; ++round)
        {
            for (int e = 0; e < 6; ++e)
                if ((round + e) % 3 == 0)
                    engine.spawnParticle (e, 1.0f);
            stage.renderBlocks (3);
        }

        // A new chord: what still fits glides, what does not leaves through the filter sweep.
        stage.publishCompanion (4, 1, 9, 0x0212, "maj");
        stage.renderBlocks (25); // the leaving ones are 0.27 s into a 0.6 s exit
    }
};
