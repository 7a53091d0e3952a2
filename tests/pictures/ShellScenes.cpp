// The editor on each of its tabs, with the companion's default scale.

#include "PictureScenes.h"

// Registers four picture scenes, numbered 1 to 4, whose functions only switch the stage's editor
// to one named tab, so each picture shows that tab with nothing else set up beforehand.
static const PictureSceneRegistration emitterTab { "1-emitter",
                                                   [] (PictureStage& stage) { stage.showTab ("Emitter"); } };
static const PictureSceneRegistration looperTab { "2-looper", [] (PictureStage& stage) { stage.showTab ("Looper"); } };
static const PictureSceneRegistration sequencerTab { "3-sequencer",
                                                     [] (PictureStage& stage) { stage.showTab ("Sequencer"); } };
static const PictureSceneRegistration settingsTab { "4-settings",
                                                    [] (PictureStage& stage) { stage.showTab ("Settings"); } };
