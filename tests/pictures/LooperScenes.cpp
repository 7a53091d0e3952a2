// The looper page with four pads: one playing a sample (peak overview and play progress), one
// on a folder but stopped, one showing the look of a file dragged over it, one empty. Then the
// grid at its two ends, one card and twelve, chosen in the pad-count box as a user would.

#include "PictureScenes.h"

#include "tests/support/AudioFixtures.h"
#include "engine/processor/DRISKAudioProcessor.h"
#include "ui/looper/LooperPanel.h"

#include <cmath>

namespace
{
/** A folder of three samples with a samples_data.json naming their notes. */
juce::File writeLoopFolder (const juce::File& folder)
{
    struct Sample
    {
        const char* name;
        const char* notes;
        float frequency;
    };
    const Sample samples[] = { { "warm_pad_loop_C", "C E G", 261.6f },
                               { "glass_pluck_E", "E B", 329.6f },
                               { "soft_bass_swell_with_a_long_name_G", "G D", 98.0f } };

    juce::String json = "{";
    for (const auto& sample : samples)
    {
        const float frequency = sample.frequency;
        // Swells and decays, so that the overview has a shape to show.
        fixtures::writeAudioFile (
            folder.getChildFile (juce::String (sample.name) + ".wav"), 96000, 2, 48000.0, [frequency] (int, int i) {
                const float t = (float) i / 48000.0f;
                const float envelope = 0.15f + 0.8f * std::abs (std::sin (t * 2.4f)) * std::exp (-0.4f * t);
                return envelope * std::sin (juce::MathConstants<float>::twoPi * frequency * t);
            });
        juce::StringArray notes = juce::StringArray::fromTokens (sample.notes, " ", {});
        json << (json.length() > 1 ? "," : "") << "\"" << sample.name << "\": {\"note_names\": [\""
             << notes.joinIntoString ("\", \"") << "\"]}";
    }
    json << "}";
    fixtures::writeSamplesData (folder, json);
    return folder;
}

/** Chooses the number of pad cards in the controls bar and waits for the overlay to go. */
void choosePadCount (PictureStage& stage, int count)
{
    stage.showTab ("Looper");
    stage.runMessageLoopFor (100); // the box's first, delayed notification
    stage.editor().getLooperPanel()->getControlsBar().getPadCountBox().setSelectedId (count,
                                                                                      juce::sendNotificationSync);
    stage.runMessageLoopFor (LooperPanel::overlayHideDelayMs + 200);
}
} // namespace

static const PictureSceneRegistration looperFourPads {
    "2-looper-4-pads",
    [] (PictureStage& stage) {
        auto& processor = stage.processor();
        const auto folder = writeLoopFolder (stage.getScratchFolder().getChildFile ("Warm Loops"));
        processor.sampleLibrary.loadFolder (folder, "Warm Loops");

        auto& looper = processor.looperEngine;
        looper.setPadFolder (0, "Warm Loops");
        looper.setPadFolder (1, "Warm Loops");
        stage.renderBlocks (1);
        looper.startPad (0);
        looper.nextFittingSample (1); // the sample with the long name
        looper.setPadRepeatMode (1, 1);
        stage.renderBlocks (60); // pad 0 about a third into its sample

        stage.showTab ("Looper");
        stage.runMessageLoopFor (100);

        if (auto* card = stage.editor().getLooperPanel()->getPadCard (2))
            card->fileDragEnter ({ folder.getChildFile ("glass_pluck_E.wav").getFullPathName() }, 10, 10);
    }
};

static const PictureSceneRegistration looperOnePad { "2-looper-1-pad", [] (PictureStage& stage) {
                                                        auto& processor = stage.processor();
                                                        const auto folder = writeLoopFolder (
                                                            stage.getScratchFolder().getChildFile ("Warm Loops"));
                                                        processor.sampleLibrary.loadFolder (folder, "Warm Loops");

                                                        processor.looperEngine.setPadFolder (0, "Warm Loops");
                                                        stage.renderBlocks (1);
                                                        processor.looperEngine.startPad (0);
                                                        stage.renderBlocks (30);

                                                        choosePadCount (stage, 1);
                                                    } };

static const PictureSceneRegistration looperTwelvePads { "2-looper-12-pads", [] (PictureStage& stage) {
                                                            auto& processor = stage.processor();
                                                            const auto folder = writeLoopFolder (
                                                                stage.getScratchFolder().getChildFile ("Warm Loops"));
                                                            processor.sampleLibrary.loadFolder (folder, "Warm Loops");

                                                            // Names, pitch classes and transpositions in the narrowest cards; the last pad plays.
                                                            auto& looper = processor.looperEngine;
                                                            for (int pad : { 0, 5, 11 })
                                                                looper.setPadFolder (pad, "Warm Loops");
                                                            stage.renderBlocks (1);
                                                            looper.nextFittingSample (
                                                                5); // the sample with the long name
                                                            looper.setPadRepeatMode (5, 1);
                                                            looper.startPad (11);
                                                            stage.renderBlocks (30);

                                                            choosePadCount (stage, 12);
                                                        } };
