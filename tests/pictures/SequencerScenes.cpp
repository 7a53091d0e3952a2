// The sequencer page with events: shaped waveforms, shifts up and down, a bar that fits
// nowhere, one without pitch classes, a bar wrapped at the loop end, a selection and the
// playhead.

#include "PictureScenes.h"

#include "tests/support/AudioFixtures.h"
#include "tests/support/DesktopWindowSupport.h"
#include "tests/support/EditorTestSupport.h"
#include "engine/processor/DRISKAudioProcessor.h"
#include "ui/sequencer/SequencerPanel.h"

#include <cmath>

namespace
{
struct SceneSample
{
    const char* name;
    const char* noteNames; ///< JSON array
    double seconds;
    float cycle;  ///< radians per sample of its tone
    float decay;  ///< seconds to fall to a third
    float wobble; ///< how much the level swells
};

const SceneSample sceneSamples[] = {
    { "warm_pad_C", "[\"C\",\"E\",\"G\"]", 2.6, 0.021f, 3.0f, 0.4f },
    { "glass_bell_Ab", "[\"G#\",\"A\"]", 2.2, 0.060f, 0.7f, 0.1f },
    { "sub_stab_Db", "[\"C#\",\"D\"]", 1.1, 0.011f, 0.35f, 0.0f },
    { "cluster_drone", "[\"C\",\"C#\",\"D\"]", 2.0, 0.017f, 4.0f, 0.6f },
    { "vinyl_texture", "[]", 1.6, 0.300f, 5.0f, 0.8f },
    { "string_swell_F", "[\"F\",\"A\",\"C\"]", 3.0, 0.027f, 6.0f, 0.9f },
};

/** A scene's sample: a tone under a decaying, swelling envelope, so that its overview shows. */
juce::File writeSceneSample (const juce::File& folder, const SceneSample& sample)
{
    const auto file = folder.getChildFile (juce::String (sample.name) + ".wav");
    const float rate = 48000.0f;
    fixtures::writeAudioFile (file, (int) (sample.seconds * rate), 1, rate, [sample, rate] (int, int i) {
        const float t = (float) i / rate;
        const float attack = juce::jmin (1.0f, t * 30.0f);
        const float swell = 1.0f - sample.wobble * 0.5f * (1.0f + std::cos (t * 5.0f));
        return 0.9f * attack * swell * std::exp (-t / sample.decay) * std::sin ((float) i * sample.cycle);
    });
    return file;
}

/** Deletes a component laid into the editor when the editor goes, then itself. */
class DeleteWithEditor : public juce::ComponentListener
{
public:
    explicit DeleteWithEditor (juce::Component* owned) : component (owned) {}

    void componentBeingDeleted (juce::Component& editor) override
    {
        editor.removeComponentListener (this);
        delete component;
        delete this;
    }

private:
    juce::Component* component;
};

/** Writes every scene sample with its metadata, opens the Sequencer page and places one event
    per sample, in the order of `sceneSamples`. */
SequencerPanel& placeSceneSamples (PictureStage& stage)
{
    // The library keeps the folder above "samples" as the key.
    const auto folder = stage.getScratchFolder().getChildFile ("Cinematic").getChildFile ("samples");
    folder.createDirectory();

    juce::String json ("{");
    juce::Array<juce::File> files;
    for (const auto& sample : sceneSamples)
    {
        files.add (writeSceneSample (folder, sample));
        json << (json.length() > 1 ? "," : "") << "\"" << sample.name << "\":{\"note_names\":" << sample.noteNames
             << "}";
    }
    folder.getChildFile ("samples_data.json").replaceWithText (json + "}");

    // The transport bar puts the note source to "Chord" shortly after it opens; a block takes
    // that over before the samples come, so that page and list agree on every fit.
    stage.showTab ("Sequencer");
    stage.runMessageLoopFor (50);
    stage.renderBlocks (2);

    auto& panel = *stage.editor().getSequencerPanel();
    panel.addSampleFiles (files);
    return panel;
}
} // namespace

static const PictureSceneRegistration sequencerWithEvents {
    "3-sequencer-events",
    [] (PictureStage& stage) {
        auto& panel = placeSceneSamples (stage);

        auto& engine = stage.processor().sequencerEngine;
        const double starts[] = { 0.5, 3.0, 1.25, 4.5, 0.0, 6.2 }; // the last one wraps past 8 s
        for (int i = 0; i < engine.getNumEvents(); ++i)
            engine.getEvent (i)->start.store (starts[i]);

        engine.setPosition (3.6);
        stage.renderBlocks (1);
        stage.runMessageLoopFor (50); // the page takes the events in

        // Tracks 1 and 2 selected, as a shift-click range.
        auto& canvas = panel.getCanvas();
        const float pps = canvas.getPixelsPerSecond();
        const auto shift =
            juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
        editortest::click (canvas, { (float) (3.1 * pps), 65.0f });
        editortest::click (canvas, { (float) (1.3 * pps), 105.0f }, shift);
    }
};

// The loop shortened from 8 s to 5 s under events at 5.5 and 6.2 s: they wait outside it,
// marked at the loop end and in the list, while the canvas's context menu is open over a
// selection of two.
static const PictureSceneRegistration sequencerOutsideLoop {
    "3-sequencer-outside-loop",
    [] (PictureStage& stage) {
        auto& panel = placeSceneSamples (stage);
        auto& engine = stage.processor().sequencerEngine;
        const double starts[] = { 0.5, 3.0, 5.5, 1.25, 0.0, 6.2 };
        for (int i = 0; i < engine.getNumEvents(); ++i)
            engine.getEvent (i)->start.store (starts[i]);

        for (int step = 0; step < 3; ++step)
            panel.getControlsBar().decreaseLength();
        engine.setPosition (2.0);
        stage.renderBlocks (1);
        stage.runMessageLoopFor (50);

        // Track 1's bar, then track 2's marker at the loop end.
        auto& canvas = panel.getCanvas();
        const auto command =
            juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier);
        const float pps = canvas.getPixelsPerSecond();
        editortest::click (canvas, { (float) (3.3 * pps), 65.0f }, command);
        editortest::click (canvas, { (float) canvas.getWidth() - 4.0f, 105.0f }, command);

        // The real menu opens as a window of its own, which the editor's picture would not hold:
        // its snapshot is laid into the editor where it opened.
        tolerateXErrorsForDesktopWindows();
        auto& editor = stage.editor();
        const auto at = editor.getLocalPoint (&canvas, juce::Point<int> ((int) (3.6 * pps), 30));
        auto& desktop = juce::Desktop::getInstance();
        const int windowsBefore = desktop.getNumComponents();
        canvas.createContextMenu().showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ 300, 200, 1, 1 }));

        juce::Component* menu = nullptr;
        for (int wait = 0; wait < 100 && (menu == nullptr || menu->getWidth() == 0); ++wait)
        {
            stage.runMessageLoopFor (10);
            if (desktop.getNumComponents() > windowsBefore)
                menu = desktop.getComponent (desktop.getNumComponents() - 1);
        }
        if (menu == nullptr)
            return;

        auto* shown = new juce::ImageComponent(); // deleted with the editor, which owns no other like it
        shown->setImage (menu->createComponentSnapshot (menu->getLocalBounds()));
        shown->setBounds (at.x, at.y, menu->getWidth(), menu->getHeight());
        juce::PopupMenu::dismissAllActiveMenus();
        editor.addAndMakeVisible (shown);
        editor.addComponentListener (new DeleteWithEditor (shown));
    }
};
