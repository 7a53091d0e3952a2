/*
 * Tests the settings page: its controls keep fixed bounds, stay in step with the processor's
 * parameters in both directions, and take the root pitch class colour. Choosing a samples root
 * must store it in the global settings file, shorten the path label, empty the sample library and
 * silence voices that used the old samples. The SettingsPage fixture builds a test processor and a
 * panel on it. Each test drives the panel through its public calls, then checks the engines, the
 * library, a folder selector, or a fresh read of the settings file. Some tests need desktop
 * windows or a background audio thread.
 */
#include "tests/support/AudioFixtures.h"
#include "tests/support/BackgroundAudioThread.h"
#include "tests/support/DesktopWindowSupport.h"
#include "tests/support/EditorTestSupport.h"
#include "tests/support/GeneratedLibrary.h"
#include "tests/support/SampleFolderFixture.h"

#include "engine/library/GlobalSettings.h"
#include "engine/processor/ParameterIds.h"
#include "ui/library/FolderSelectorButton.h"
#include "ui/library/FolderSelectorPopup.h"
#include "ui/theme/PitchClassColours.h"
#include "ui/settings/SettingsPanel.h"

#include <thread>

using namespace editortest;
using fixtures::TempDir;

namespace
{
// Builds a separate PropertiesFile on the same file and options instead of asking the
// GlobalSettings instance, so the check sees only what has reached disk.
juce::String rootInSettingsFile()
{
    // Read the file anew, as another instance of the program would.
    juce::PropertiesFile reader (GlobalSettings::getInstance().getFile(), GlobalSettings::makeOptions());
    return reader.getValue (GlobalSettings::samplesRootKey);
}

float peakOf (const juce::AudioBuffer<float>& buffer)
{
    return buffer.getMagnitude (0, buffer.getNumSamples());
}

/** A directory whose full path has exactly `length` characters, or none when the temp folder's
    own path is too long for it. */
class DirectoryWithPathLength
{
public:
    // The name must fill the length minus the temp path and one separator. For example, a
    // 20-character temp path and a length of 40 leave 19 characters for the name.
    explicit DirectoryWithPathLength (int length)
    {
        const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
        const int nameLength = length - base.getFullPathName().length() - 1;
        // The random prefix below is 11 characters, and paddedRight never shortens a string, so a
        // name length under 12 could not hit the exact length; dir then stays an empty File, which
        // callers read as unavailable.
        if (nameLength < 12)
            return;

        auto name = "drisk" + juce::String (juce::Random::getSystemRandom().nextInt (1000000)).paddedLeft ('0', 6);
        dir = base.getChildFile (name.paddedRight ('x', nameLength));
        // If creation fails, dir is reset to an empty File, so the destructor deletes nothing and
        // the caller skips.
        if (! dir.createDirectory())
            dir = juce::File();
    }

    ~DirectoryWithPathLength()
    {
        // Only a directory this object set up is removed, together with anything a test put inside
        // it.
        if (dir != juce::File())
            dir.deleteRecursively();
    }

    juce::File dir;
};

class SettingsPage : public ::testing::Test
{
protected:
    SettingsPage()
    {
        // The settings this test writes go to the test run's own file, never the user's.
        EXPECT_NE (GlobalSettings::getInstance().getFile(), GlobalSettings::makeOptions().getDefaultFile());
        panel.setSize (900, 660);
    }

    juce::AudioProcessorParameter& parameter (const char* id)
    {
        return *fixture.processor.parameters.getParameter (id);
    }
    // Reads the raw, unnormalised value (for example 1200 for 1200 ms), not the 0 to 1 value the
    // host sees.
    float plainValue (const char* id) { return fixture.processor.parameters.getRawParameterValue (id)->load(); }

    // Declared before panel so the processor exists when the panel is built on it.
    EditorTestProcessor fixture;
    SettingsPanel panel { fixture.processor };
};
} // namespace

//==============================================================================
TEST_F (SettingsPage, ControlsSitAtTheirFixedBoundsWhateverThePanelSize)
{
    struct Case
    {
        juce::Component& control;
        juce::Rectangle<int> bounds;
    };

    const Case cases[] = {
        { panel.getBrowseButton(), { 440, 93, 80, 24 } },         { panel.getStutterToggle(), { 30, 190, 200, 28 } },
        { panel.getFilterToggle(), { 30, 218, 200, 28 } },        { panel.getDopplerToggle(), { 30, 246, 200, 28 } },
        { panel.getExitDurationSlider(), { 95, 302, 200, 24 } },  { panel.getGlideCurveBox(), { 435, 190, 180, 24 } },
        { panel.getGracefulStopToggle(), { 350, 330, 280, 28 } }, { panel.getFadeInSlider(), { 95, 408, 200, 24 } },
    };

    // The second size is smaller than several of the bounds reach, so equal bounds at both sizes
    // show the layout does not scale with the panel.
    for (auto size : { juce::Point<int> (900, 660), juce::Point<int> (400, 300) })
    {
        panel.setSize (size.x, size.y);
        for (auto& c : cases)
            EXPECT_EQ (c.control.getBounds(), c.bounds) << c.control.getName() << " at " << size.x << "x" << size.y;
    }
}

TEST_F (SettingsPage, ControlsFollowAndChangeTheirParameters)
{
    // Toggles
    const std::pair<juce::ToggleButton*, const char*> toggles[] = {
        { &panel.getStutterToggle(), ParameterIds::exitStutter },
        { &panel.getFilterToggle(), ParameterIds::exitFilter },
        { &panel.getDopplerToggle(), ParameterIds::exitDoppler },
        { &panel.getGracefulStopToggle(), ParameterIds::gracefulStop },
    };
    for (auto& [toggle, id] : toggles)
    {
        // Each toggle is checked three ways: it shows the parameter, a press flips the parameter,
        // and a host-side set back to the old value flips the toggle back. A raw value above 0.5
        // counts as on.
        const bool before = plainValue (id) > 0.5f;
        EXPECT_EQ (toggle->getToggleState(), before) << id;
        press (*toggle);
        EXPECT_EQ (plainValue (id) > 0.5f, ! before) << id;
        parameter (id).setValueNotifyingHost (before ? 1.0f : 0.0f);
        EXPECT_EQ (toggle->getToggleState(), before) << id;
    }

    // Sliders: range from the parameters, value in the editable text box with " ms"
    auto& exitDuration = panel.getExitDurationSlider();
    // The slider's range is taken from the parameter, 50 to 2000 ms for exit duration.
    EXPECT_EQ (exitDuration.getMinimum(), 50.0);
    EXPECT_EQ (exitDuration.getMaximum(), 2000.0);
    EXPECT_EQ (exitDuration.getTextFromValue (500.0), juce::String ("500 ms"));
    EXPECT_TRUE (exitDuration.isTextBoxEditable());
    EXPECT_EQ (exitDuration.getTextBoxPosition(), juce::Slider::TextBoxRight);
    exitDuration.setValue (1200.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plainValue (ParameterIds::exitDuration), 1200.0f);

    auto& fadeIn = panel.getFadeInSlider();
    EXPECT_EQ (fadeIn.getMaximum(), 200.0);
    // The value is parsed from "40 ms", so the " ms" suffix the text box shows also reads back as
    // a number.
    fadeIn.setValue (fadeIn.getValueFromText ("40 ms"), juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plainValue (ParameterIds::fadeIn), 40.0f);
}

TEST_F (SettingsPage, GlideCurveBoxFollowsTheHostAndSetsTheParameter)
{
    auto& box = panel.getGlideCurveBox();
    const juce::StringArray curves { "Linear",          "Exponential", "Logarithmic", "Stepped (Chromatic)",
                                     "Stepped (Scale)", "S-Curve",     "Pellwyn" };
    // Seven curves are expected, with item ids 1 to 7 standing for choice indices 0 to 6.
    ASSERT_EQ (box.getNumItems(), curves.size());

    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter (ParameterIds::glideType));
    ASSERT_NE (choice, nullptr);

    for (int i = 0; i < curves.size(); ++i)
    {
        EXPECT_EQ (box.getItemText (i), curves[i]);
        EXPECT_EQ (box.getItemId (i), i + 1);

        // The host automates the parameter on a thread of its own.
        std::thread host ([&] { choice->setValueNotifyingHost (choice->convertTo0to1 ((float) i)); });
        host.join();
        EXPECT_TRUE (runMessageLoopUntil ([&] { return box.getSelectedId() == i + 1; })) << curves[i];
        EXPECT_EQ (box.getText(), curves[i]);
    }

    // Selecting from the UI maps back the other way: id 1 is index 0 and id 7 is the last choice.
    box.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (choice->getIndex(), 0);
    box.setSelectedId (7, juce::sendNotificationSync); // "Pellwyn"
    EXPECT_EQ (choice->getIndex(), choice->choices.size() - 1);
}

TEST_F (SettingsPage, TicksTakeTheColourOfTheRoot)
{
    auto& toggle = panel.getStutterToggle();
    parameter (ParameterIds::exitStutter).setValueNotifyingHost (1.0f);
    ASSERT_TRUE (toggle.getToggleState());

    EXPECT_EQ (toggle.findColour (juce::ToggleButton::tickColourId).getARGB(), 0xffff496du);

    // The pitch class wraps modulo 12, so 14 reads back as 2.
    panel.setRootPitchClass (14); // D
    EXPECT_EQ (panel.getRootPitchClass(), 2);
    for (auto* t : { &panel.getStutterToggle(), &panel.getFilterToggle(), &panel.getDopplerToggle(),
                     &panel.getGracefulStopToggle() })
        EXPECT_EQ (t->findColour (juce::ToggleButton::tickColourId).getARGB(), pitchClassColours[2]);

    // The tick mark is drawn in D's colour.
    auto image = snapshot (toggle);
    // Only the left 26 pixels, where the tick is drawn, are searched for D's colour and for the
    // default root's colour.
    EXPECT_TRUE (anyPixelIs (image, { 0, 0, 26, toggle.getHeight() }, pitchClassColours[2]));
    EXPECT_FALSE (anyPixelIs (image, { 0, 0, 26, toggle.getHeight() }, pitchClassColours[0]));
}

//==============================================================================
TEST_F (SettingsPage, PathLabelShortensPastFortyCharacters)
{
    // A 40-character path is shown whole. At 41 and 60 characters the label shows "..." plus the
    // last 37 characters, which is again 40.
    for (int length : { 40, 41, 60 })
    {
        DirectoryWithPathLength root (length);
        if (root.dir == juce::File())
            GTEST_SKIP() << "the temp folder's path is too long for a " << length << "-character root";
        ASSERT_EQ (root.dir.getFullPathName().length(), length);

        panel.samplesFolderChosen (root.dir);

        const auto path = root.dir.getFullPathName();
        const auto expected = length <= 40 ? path : "..." + path.getLastCharacters (37);
        EXPECT_EQ (panel.getPathLabelText(), expected) << length;
        EXPECT_LE (panel.getPathLabelText().length(), 40);
    }
}

TEST_F (SettingsPage, ANewRootIsStoredAtOnceAndSilencesWhatSoundedTheOldSamples)
{
    SampleFolderFixture tones ({ SampleFolderFixture::Sample { "tone", { "C" }, 0.5f, 0.5 } });
    auto& library = fixture.processor.sampleLibrary;
    ASSERT_TRUE (tones.loadInto (library, "Tones"));

    auto& emitters = fixture.processor.emitterEngine;
    auto& looper = fixture.processor.looperEngine;
    ASSERT_TRUE (emitters.setFolder (0, "Tones"));
    fixture.renderBlock();
    ASSERT_TRUE (emitters.spawnParticle (0, 1.0f));
    ASSERT_TRUE (looper.setPadFolder (0, "Tones"));
    ASSERT_TRUE (looper.startPad (0));
    fixture.renderBlock();
    fixture.renderBlock();
    // Audio and a live emitter voice are confirmed before the root changes, so the later silence
    // is caused by the change.
    ASSERT_GT (peakOf (fixture.buffer), 0.1f);
    ASSERT_EQ (emitters.getPool().countVoicesOfOwner (0), 1);

    TempDir newRoot;
    fixtures::writeSmallLibrary (newRoot.get());
    panel.samplesFolderChosen (newRoot.get());

    EXPECT_EQ (rootInSettingsFile(), newRoot.get().getFullPathName());
    EXPECT_EQ (GlobalSettings::getInstance().getSamplesRoot(), newRoot.get());
    EXPECT_EQ (panel.getPathLabelText(), SettingsPanel::shortenPath (newRoot.get().getFullPathName()));
    // The new root leaves the library empty: the old folder key and the old sample are both gone.
    EXPECT_TRUE (library.getFolderKeys().isEmpty());
    EXPECT_EQ (library.findSample ("tone"), nullptr);

    // Engines keep their folder names, which find nothing: every voice is quiet from the next block.
    fixture.renderBlock();
    EXPECT_EQ (peakOf (fixture.buffer), 0.0f);
    EXPECT_EQ (emitters.getPool().countVoicesOfOwner (0), 0);
    EXPECT_EQ (emitters.getFolder (0), juce::String ("Tones"));
    EXPECT_FALSE (emitters.spawnParticle (0, 1.0f));
    EXPECT_TRUE (looper.startPad (0));
    fixture.renderBlock();
    EXPECT_EQ (peakOf (fixture.buffer), 0.0f);

    // Once every engine has let go, the old entries are freed.
    library.collectGarbage();
    EXPECT_EQ (library.getNumRetiredEntries(), 0u);
}

TEST_F (SettingsPage, AFolderSelectorBuiltBeforeTheRootChangeListsTheNewRoot)
{
    // Desktop displays are queried and X errors tolerated before the popup opens its own window.
    juce::ignoreUnused (juce::Desktop::getInstance().getDisplays());
    tolerateXErrorsForDesktopWindows();

    TempDir oldRoot, newRoot;
    fixtures::writeSilentWavs (oldRoot["Old folder"], "old", 1);
    fixtures::writeSmallLibrary (newRoot.get());

    auto& library = fixture.processor.sampleLibrary;
    FolderSelectorButton button (&library, oldRoot.get().getFullPathName());
    button.setBounds (0, 0, 160, 24);

    // Opens the popup, copies its folder names, and closes the enclosing CallOutBox. It then waits
    // until the SafePointer turns null (the box is deleted), so the next call opens a fresh popup.
    // If no popup opened, it returns an empty list.
    auto namesInPopup = [&button] {
        button.showPopup();
        auto* popup = button.getOpenPopup();
        if (popup == nullptr)
            return juce::StringArray();
        auto names = popup->getAllFolders();
        juce::Component::SafePointer<juce::Component> box (popup->findParentComponentOfClass<juce::CallOutBox>());
        box->exitModalState (0);
        runMessageLoopUntil ([&box] { return box == nullptr; });
        return names;
    };

    EXPECT_EQ (namesInPopup(), juce::StringArray ("Old folder"));

    // The button keeps the old root path it was built with, yet after the panel changes the root
    // its popup must list the new root's folders.
    panel.samplesFolderChosen (newRoot.get());
    EXPECT_EQ (namesInPopup(),
               juce::StringArray ({ "Bells", "Clusters", "Drum loops", "Field recordings", "Soft pads", "Voices" }));
}

TEST_F (SettingsPage, CancelOrAChoiceThatIsNoFolderChangesNothing)
{
    TempDir root;
    SampleFolderFixture tones ({ SampleFolderFixture::Sample { "tone", { "C" } } });
    // A valid root is chosen first, so the stored value and label have known contents before the
    // rejected choices.
    panel.samplesFolderChosen (root.get());
    ASSERT_TRUE (tones.loadInto (fixture.processor.sampleLibrary, "Tones"));

    const auto storedBefore = rootInSettingsFile();
    const auto labelBefore = panel.getPathLabelText();

    // Three choices that are no folder: an empty File as a cancelled chooser returns, a path that
    // does not exist, and a path to a file.
    for (auto result : { juce::File(), root["missing folder"], tones.getFile ("tone") })
    {
        panel.samplesFolderChosen (result);
        EXPECT_EQ (rootInSettingsFile(), storedBefore) << result.getFullPathName();
        EXPECT_EQ (panel.getPathLabelText(), labelBefore);
        EXPECT_EQ (fixture.processor.sampleLibrary.getFolderSize ("Tones"), 1);
        EXPECT_NE (fixture.processor.sampleLibrary.findSample ("tone"), nullptr);
    }
}

TEST_F (SettingsPage, BrowseOpensAFolderChooserThatGoesWithThePanel)
{
    juce::ignoreUnused (juce::Desktop::getInstance().getDisplays());
    tolerateXErrorsForDesktopWindows();

    // Owned by a unique_ptr so the panel can be destroyed in the middle of the test while its
    // chooser is still open.
    auto page = std::make_unique<SettingsPanel> (fixture.processor);
    press (page->getBrowseButton());
    ASSERT_NE (page->getFileChooser(), nullptr);
    EXPECT_TRUE (runMessageLoopUntil ([] { return juce::Component::getNumCurrentlyModalComponents() > 0; }));

    // Destroying the panel must also end the chooser's modal state, leaving no modal components.
    page.reset();
    EXPECT_TRUE (runMessageLoopUntil ([] { return juce::Component::getNumCurrentlyModalComponents() == 0; }));
}

TEST_F (SettingsPage, RootChangesWhileTheAudioThreadPlays)
{
    SampleFolderFixture tones ({ SampleFolderFixture::Sample { "tone", { "C" }, 0.5f, 1.0 } });
    TempDir root;

    // The emitter sounds on a MIDI note in every block.
    fixture.processor.emitterEngine.setMidiNote (0, 60);
    // The callback clears the buffer and adds a note-on for note 60 each block, so the emitter is
    // asked to sound throughout.
    BackgroundAudioThread audio ([&] (int) {
        fixture.buffer.clear();
        fixture.midi.clear();
        fixture.midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
        fixture.processor.processBlock (fixture.buffer, fixture.midi);
    });

    auto& library = fixture.processor.sampleLibrary;
    // Each round loads the samples, points the looper and emitter at them, lets four blocks play,
    // and then changes the root while the audio thread keeps rendering.
    for (int round = 0; round < 20; ++round)
    {
        ASSERT_TRUE (tones.loadInto (library, "Tones"));
        fixture.processor.looperEngine.setPadFolder (0, "Tones");
        fixture.processor.looperEngine.startPad (0);
        fixture.processor.emitterEngine.setFolder (0, "Tones");
        audio.waitForBlocks (4);
        panel.samplesFolderChosen (root.get());
    }

    // The audio thread is stopped before this thread renders, so processBlock is never called from
    // two threads at once.
    audio.stop();

    fixture.renderBlock();
    EXPECT_EQ (peakOf (fixture.buffer), 0.0f);
    library.collectGarbage();
    EXPECT_EQ (library.getNumRetiredEntries(), 0u);
}
