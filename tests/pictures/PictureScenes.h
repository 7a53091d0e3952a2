#pragma once

// The scenes that drisk_pictures renders: one PNG of the editor (900 x 700) per scene.
//
// A scene file (tests/pictures/<Page>Scenes.cpp, picked up by the build) registers its scenes
// with one static PictureSceneRegistration each:
//
//     static const PictureSceneRegistration looperEightPads { "looper-8-pads", [] (PictureStage& stage)
//     {
//         stage.processor().looperEngine...;   // state before the editor opens
//         stage.showTab ("Looper");            // opens the editor on first use
//     } };
//
// Each scene gets a fresh processor (prepared, silent, reading a companion object of its own)
// and a fresh editor. Nothing is audible: no audio device is opened.

#include "ui/DRISKAudioProcessorEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class DRISKAudioProcessor;
class CompanionPublisher;

/** What a scene's set-up works with. */
class PictureStage
{
public:
    virtual ~PictureStage() = default;

    /** The scene's processor, prepared at 48 kHz with 512-sample blocks. */
    virtual DRISKAudioProcessor& processor() = 0;

    /** The scene's editor; the first call opens it (so state set before shows from the start). */
    virtual DRISKAudioProcessorEditor& editor() = 0;

    /** Writes the companion's shared record (root, scale type, chord root, mask, name) and
        renders one block, so that the processor takes it over. */
    virtual void publishCompanion (int root, int scaleType, int chordRoot, juce::uint16 chordMask,
                                   const juce::String& chordName) = 0;

    /** Renders `count` silent blocks (the engines run, nothing reaches a device). */
    virtual void renderBlocks (int count) = 0;

    /** Runs the message loop (timers, asynchronous calls) for about `milliseconds`. */
    virtual void runMessageLoopFor (int milliseconds) = 0;

    /** A folder of the scene's own for sample files; deleted after the scene. */
    virtual juce::File getScratchFolder() = 0;

    /** Brings the tab with this name to the front (opens the editor if needed). */
    void showTab (const juce::String& tabName);
};

struct PictureScene
{
    juce::String name; ///< the PNG's file name without ".png"
    std::function<void (PictureStage&)> setUp;
};

/** Every registered scene, in registration order (the runner sorts them by name). */
std::vector<PictureScene>& getPictureScenes();

struct PictureSceneRegistration
{
    PictureSceneRegistration (const juce::String& name, std::function<void (PictureStage&)> setUp)
    {
        getPictureScenes().push_back ({ name, std::move (setUp) });
    }
};
