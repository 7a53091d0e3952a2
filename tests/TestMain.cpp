#include "engine/library/GlobalSettings.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// JUCE needs its message manager for parameters, timers and plug-in hosting; the tests run
// on the thread that created it, which plays the message thread.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // Nothing the tests do may read or write the user's own settings file.
    auto settingsDir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("drisk-test-settings-" + juce::Uuid().toString());
    GlobalSettings::useFileForProgramWideInstance (settingsDir.getChildFile ("DRISK.settings"));

    ::testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();
    settingsDir.deleteRecursively();
    return result;
}
