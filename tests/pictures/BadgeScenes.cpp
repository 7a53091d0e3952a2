// The header badge with chords from the dictionary, a chord named by the companion, each
// figure of the scale types, and sync switched off.

#include "PictureScenes.h"

#include "engine/processor/DRISKAudioProcessor.h"
#include "engine/processor/ParameterIds.h"

// Sets bit n for each pitch class n. For example, { 0, 3, 7, 10 } gives 1 + 8 + 128 + 1024 = 1161.
static juce::uint16 maskOf (std::initializer_list<int> pitchClasses)
{
    juce::uint16 mask = 0;
    for (const auto pitchClass : pitchClasses)
        mask = (juce::uint16) (mask | (1u << pitchClass));
    return mask;
}

// Publishes the root, scale type, chord root, chord mask and an optional name to the stage. It
// then shows the Emitter tab and runs the message loop for 100 ms so the stage can process the
// published state before the picture.
static void showBadge (PictureStage& stage, int root, int scaleType, int chordRoot, juce::uint16 mask,
                       const juce::String& name = {})
{
    stage.publishCompanion (root, scaleType, chordRoot, mask, name);
    stage.showTab ("Emitter");
    stage.runMessageLoopFor (100);
}

// Each static registration adds a named scene during static initialisation. The lambda runs when
// that scene is shown.
static const PictureSceneRegistration badgeDictionaryChord { "badge-1-e-flat-6", [] (PictureStage& stage) {
                                                                showBadge (stage, 3, 3, 3, maskOf ({ 0, 3, 7, 10 }));
                                                            } };

static const PictureSceneRegistration badgeCompanionName {
    "badge-2-d-13-sharp-9",
    [] (PictureStage& stage) {
        showBadge (stage, 2, 0, 2, maskOf ({ 2, 5, 6, 9, 11, 0 }), "_13#9-110");
    }
};

static const PictureSceneRegistration badgeAltered { "badge-3-g-flat-7-alt", [] (PictureStage& stage) {
                                                        showBadge (stage, 6, 4, 6, maskOf ({ 6, 10, 4, 7, 9, 2 }));
                                                    } };

// A mask of 0 publishes no chord notes, so the badge has only a scale to show.
static const PictureSceneRegistration badgeHexatonic { "badge-4-hexatonic-no-chord",
                                                       [] (PictureStage& stage) { showBadge (stage, 1, 5, 1, 0); } };

static const PictureSceneRegistration badgeWholeTone { "badge-5-whole-tone-triad", [] (PictureStage& stage) {
                                                          showBadge (stage, 11, 6, 11, maskOf ({ 11, 3, 6 }));
                                                      } };

static const PictureSceneRegistration badgeHarmonicMajor { "badge-6-harmonic-major", [] (PictureStage& stage) {
                                                              showBadge (stage, 5, 2, 5, maskOf ({ 5, 9, 0, 4, 7 }));
                                                          } };

static const PictureSceneRegistration badgeNotConnected {
    "badge-7-not-connected",
    [] (PictureStage& stage) {
        showBadge (stage, 10, 1, 10, maskOf ({ 10, 2, 5, 9 }));
        // The sync parameter is set to 0 through the host-notifying path, after the badge is
        // shown. The longer 200 ms loop gives the change time to reach the display.
        stage.processor().parameters.getParameter (ParameterIds::syncToVantrel)->setValueNotifyingHost (0.0f);
        stage.runMessageLoopFor (200);
    }
};
