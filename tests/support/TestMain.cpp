#include "tests/support/TestEnvironment.h"

#include "engine/companion/SharedStateView.h"
#include "engine/library/GlobalSettings.h"
#include "engine/realtime/ThreadOwnerCheck.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <juce_events/juce_events.h>

// The test binary's global set-up, all in this file but one thing:
// - JUCE's message manager, which parameters, timers and plug-in hosting need; the tests run on
//   the thread that created it, which plays the message thread;
// - the program-wide settings file, redirected to a folder of this run, and the home folder
//   too, so that a plug-in loaded from its bundle (with its own settings) reads this run's;
// - the companion's shared object, whose name the process-wide view takes from this run;
// - the thread checks, switched on: a call on the wrong thread fails the test that made it.
// The one thing elsewhere: RealtimeAudit.cpp replaces the global operator new and delete (and,
// outside the sanitizer builds, pthread_mutex_lock) for the whole binary; they count only on a
// thread inside a RealtimeAudit scope and otherwise behave as usual.

const UniqueSharedObjectName& TestEnvironment::companionObjectName()
{
    static const UniqueSharedObjectName name;
    return name;
}

namespace
{
void failTheRunningTest (const char* where)
{
    ADD_FAILURE() << "called on the wrong thread: " << where;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    auto settingsDir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("drisk-test-settings-" + juce::Uuid().toString());
    GlobalSettings::useFileForProgramWideInstance (settingsDir.getChildFile ("DRISK.settings"));
    const auto home = settingsDir.getChildFile ("home");
    home.getChildFile ("Music").createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    SharedStateView::setObjectNameForTesting (TestEnvironment::companionObjectName().name);

    ThreadOwnerCheck::setViolationHandler (failTheRunningTest);

    ::testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();
    settingsDir.deleteRecursively();
    return result;
}
