/*
 * Tests the VST3 bundle named by DRISK_VST3_BUNDLE through JUCE's VST3PluginFormat; the fixture
 * creates one instance per test at 48 kHz and 512 samples, and skips every test when no bundle
 * path is compiled in. The tests cover the bundle's description, the host-visible parameter list,
 * block processing with MIDI, the program name, state round trips through fresh instances, opening
 * and closing the editor under a rendering thread, and restores on a non-message thread. Those
 * restores call the plug-in's IComponent directly, with HostStateStream as the host's byte stream,
 * and read the saved state back as XML.
 */
#include "tests/support/AudioFixtures.h"
#include "tests/support/BackgroundAudioThread.h"
#include "tests/support/ParameterSetting.h"

#include "engine/processor/DRISKAudioProcessor.h"
#include "engine/processor/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

// The VST3 SDK interface headers trigger these warnings; the macros turn them off for these three
// includes only.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wzero-as-null-pointer-constant", "-Wpedantic", "-Wunused-parameter",
                                     "-Wextra-semi", "-Wnon-virtual-dtor")
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

// Loads the VST3 bundle that the build produced, the way a host does: through the framework's
// VST3 hosting, from the bundle on disk. A processor built in this process serves only as the
// reference the host's view is compared with.
namespace
{
#ifdef DRISK_VST3_BUNDLE
// The build defines this as the bundle's path. Without it the pointer stays null and SetUp skips
// each test.
constexpr const char* bundlePath = DRISK_VST3_BUNDLE;
#else
constexpr const char* bundlePath = nullptr;
#endif

/** The smallest stream a host hands a component's getState and setState: bytes in memory. */
class HostStateStream final : public Steinberg::IBStream
{
public:
    HostStateStream() = default;
    // Reading starts at position 0 of the given bytes, as setState expects of a restore stream.
    explicit HostStateStream (const juce::MemoryBlock& initial) : bytes (initial) {}
    virtual ~HostStateStream() = default;

    const juce::MemoryBlock& getBytes() const noexcept { return bytes; }

    // Answers only IBStream and FUnknown; any other interface gets kNoInterface and a null object.
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID interfaceId, void** object) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual (interfaceId, Steinberg::IBStream::iid)
            || Steinberg::FUnknownPrivate::iidEqual (interfaceId, Steinberg::FUnknown::iid))
        {
            *object = this;
            addRef();
            return Steinberg::kResultOk;
        }
        *object = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; } // lives on the test's stack
    // Returns a constant and never deletes, for the same reason as addRef.
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesRead) override
    {
        // Clamps the count to what is left after the position. With 10 bytes and position 8, a
        // request for 4 reads 2; at the end it reads 0 but still returns kResultOk, so the caller
        // sees the shortfall only through numBytesRead.
        const auto count = (Steinberg::int32) juce::jlimit ((juce::int64) 0, (juce::int64) numBytes,
                                                            (juce::int64) bytes.getSize() - position);
        if (count > 0)
            std::memcpy (buffer, static_cast<const char*> (bytes.getData()) + position, (size_t) count);
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = count;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes,
                                         Steinberg::int32* numBytesWritten) override
    {
        // Cuts the block at the position before appending, so a write after seeking back replaces
        // everything beyond that point: with 10 bytes, seeking to 4 and writing 3 leaves 7.
        bytes.setSize ((size_t) position);
        bytes.append (buffer, (size_t) numBytes);
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        // kIBSeekSet counts from 0, kIBSeekCur from the position, and any other mode from the end.
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (juce::int64) bytes.getSize();
        // Seeks outside the bytes stop at the nearest edge: from position 5 in 10 bytes,
        // kIBSeekCur by 20 lands on 10 and by -20 lands on 0.
        position = juce::jlimit ((juce::int64) 0, (juce::int64) bytes.getSize(), base + pos);
        if (result != nullptr)
            *result = position;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        if (pos != nullptr)
            *pos = position;
        return Steinberg::kResultOk;
    }

private:
    juce::MemoryBlock bytes;
    // One cursor shared by read, write, seek and tell.
    juce::int64 position = 0;
};

class Vst3HostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp also skips the test body, and TearDown then finds a null plugin.
        if (bundlePath == nullptr)
            GTEST_SKIP() << "the plug-in is not built in this configuration";

        ASSERT_TRUE (juce::File (bundlePath).isDirectory()) << bundlePath;

        // The bundle must yield exactly one description, which every test instantiates.
        format.findAllTypesForFile (descriptions, bundlePath);
        ASSERT_EQ (descriptions.size(), 1);

        juce::String error;
        // 48 kHz and 512 samples are the initial rate and block size; the tests that process call
        // prepareToPlay again with the same values.
        plugin = format.createInstanceFromDescription (*descriptions[0], 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
    }

    void TearDown() override
    {
        // Resources are released before the instance is destroyed; after a skip the plugin is null
        // and nothing is called.
        if (plugin != nullptr)
            plugin->releaseResources();
        plugin.reset();
    }

    /** The host's view of the parameter with this name; the host knows no identifiers. */
    juce::AudioProcessorParameter* parameterNamed (const juce::String& name) const
    {
        // Names are compared at up to 100 characters. The first match wins, and a missing name
        // gives nullptr, which callers assert against.
        for (auto* parameter : plugin->getParameters())
            if (parameter->getName (100) == name)
                return parameter;
        return nullptr;
    }

    /** The plug-in's component, as a host calls it without the framework's hosting in between. */
    Steinberg::Vst::IComponent* component() const
    {
        // The visitor fires only for a VST3 client, so found stays null for any other kind of
        // instance.
        struct ComponentOf : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { found = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* found = nullptr;
        } visitor;
        plugin->getExtensions (visitor);
        return visitor.found;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};
} // namespace

TEST_F (Vst3HostTest, BundleDescribesAStereoInstrumentFromQuenvale)
{
    // The description comes from scanning the bundle; the checks after it ask the loaded instance.
    const auto& description = *descriptions[0];
    EXPECT_EQ (description.name, "DRISK");
    EXPECT_EQ (description.manufacturerName, "Quenvale");
    EXPECT_EQ (description.version, "1.0.0");
    EXPECT_TRUE (description.isInstrument);
    // An instrument with no inputs and a stereo pair of outputs, matching the 0-in, 2-out layout
    // that the processing tests set.
    EXPECT_EQ (description.numInputChannels, 0);
    EXPECT_EQ (description.numOutputChannels, 2);
    EXPECT_TRUE (description.category.contains ("Instrument"));
    EXPECT_TRUE (description.category.contains ("Synth"));

    // The plug-in both accepts and produces MIDI; the processing test relies on this to find its
    // note again in the output buffer.
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_TRUE (plugin->producesMidi());
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 0);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
}

TEST_F (Vst3HostTest, HostSeesTheParametersByName)
{
    const auto& parameters = plugin->getParameters();

    // After the product's own parameters the framework's VST3 client lists its bypass switch and
    // the stand-ins through which VST3 hosts deliver MIDI controllers; hosts cannot automate those.
    DRISKAudioProcessor reference;
    const auto& ownParameters = reference.getParameters();
    // The in-process reference has 123 parameters, and the host must report them first, in the
    // same order.
    ASSERT_EQ (ownParameters.size(), 123);
    ASSERT_GT (parameters.size(), 123);

    for (int index = 0; index < parameters.size(); ++index)
    {
        auto* parameter = parameters[index];
        // For the first 123 host indices, each parameter must have the reference's name at that
        // index, a current value equal to the reference default, and be automatable.
        if (index < 123)
        {
            EXPECT_EQ (parameter->getName (100), ownParameters[index]->getName (100)) << "host index " << index;
            EXPECT_NEAR (parameter->getValue(), ownParameters[index]->getDefaultValue(), 1.0e-6f)
                << "host index " << index;
            EXPECT_TRUE (parameter->isAutomatable()) << "host index " << index;
            continue;
        }
        const bool isBypass = parameter == plugin->getBypassParameter();
        const bool isControllerStandIn = parameter->getName (100).startsWith ("MIDI CC ");
        EXPECT_TRUE (isBypass || isControllerStandIn) << "host index " << index << " " << parameter->getName (100);
        // Among these extra parameters, only the bypass may be automatable.
        EXPECT_TRUE (isBypass || ! parameter->isAutomatable()) << "host index " << index;
    }

    // Spot checks at the edges of each block: 8 to 63 hold the emitter parameters, 64 to 113 the
    // looper's up to pad 12, and 114 to 122 the sequencer's and the rest.
    const std::pair<int, const char*> cases[] = {
        { 0, "Master Volume" },        { 1, "Global Transpose" }, { 8, "Emitter 1 Volume" },
        { 63, "Emitter 8 MIDI Note" }, { 64, "Looper Volume" },   { 113, "Pad 12 Portamento" },
        { 114, "Sequencer Volume" },   { 120, "Exit Duration" },  { 122, "Glide Curve Type" },
    };
    for (const auto& [index, name] : cases)
        EXPECT_EQ (parameters[index]->getName (100), name) << "host index " << index;

    auto* midiNote = parameterNamed ("Emitter 8 MIDI Note");
    ASSERT_NE (midiNote, nullptr);
    // 129 steps: Off at 0 and notes 0 to 127 above it, so normalised 1.0 reads as note 127 and 0.0
    // reads as Off.
    EXPECT_EQ (midiNote->getNumSteps(), 129);
    EXPECT_EQ (midiNote->getText (1.0f, 100), "127 (G8)");
    EXPECT_EQ (midiNote->getText (0.0f, 100), "Off");
}

TEST_F (Vst3HostTest, ProcessesBlocksWithMidiAndPassesTheMidiOn)
{
    // Zero inputs and two outputs, as the description reports.
    plugin->setPlayConfigDetails (0, 2, 48000.0, 512);
    plugin->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> block (2, 512);
    for (int blockIndex = 0; blockIndex < 8; ++blockIndex)
    {
        block.clear();
        juce::MidiBuffer midi;
        // Each block carries a note-on at sample 0 and its note-off at sample 256, with the note
        // rising from 60 to 67 over the eight blocks.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + blockIndex, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60 + blockIndex), 256);

        plugin->processBlock (block, midi);

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (block.getSample (ch, i))) << "block " << blockIndex;
    }

    // A block shorter than prepared, as hosts send around loop points.
    juce::AudioBuffer<float> shortBlock (2, 100);
    // The same buffer is read after the call, because processBlock leaves the plug-in's MIDI
    // output in the buffer it was given.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 80), 10);
    plugin->processBlock (shortBlock, midi);

    bool sawNoteOn = false;
    // Only a note-on for note 72 counts; any other events in the output make no difference.
    for (const auto metadata : midi)
        sawNoteOn = sawNoteOn || (metadata.getMessage().isNoteOn() && metadata.getMessage().getNoteNumber() == 72);
    EXPECT_TRUE (sawNoteOn) << "incoming MIDI leaves the plug-in as its MIDI output";
}

TEST_F (Vst3HostTest, TheOneProgramHasAName)
{
    // The framework's host lists programs only when a plug-in has more than one; a validator
    // asks the component's unit information, and so does this test.
    struct ComponentOf : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    plugin->getExtensions (visitor);
    ASSERT_NE (visitor.component, nullptr);

    Steinberg::Vst::IUnitInfo* unitInfo = nullptr;
    // queryInterface adds a reference to unitInfo, which the release at the end hands back.
    ASSERT_EQ (visitor.component->queryInterface (Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**> (&unitInfo)),
               Steinberg::kResultOk);
    ASSERT_NE (unitInfo, nullptr);

    Steinberg::Vst::ProgramListInfo list {};
    Steinberg::Vst::String128 name {};
    // One program list holding one program.
    EXPECT_EQ (unitInfo->getProgramListCount(), 1);
    EXPECT_EQ (unitInfo->getProgramListInfo (0, list), Steinberg::kResultOk);
    EXPECT_EQ (list.programCount, 1);
    EXPECT_EQ (unitInfo->getProgramName (list.id, 0, name), Steinberg::kResultOk);
    // String128 holds UTF-16 code units, so it is read through CharPointer_UTF16.
    EXPECT_EQ (
        juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))),
        "Default");
    unitInfo->release();
}

TEST_F (Vst3HostTest, StateComesBackAfterTheHostSetsIt)
{
    auto* masterVolume = parameterNamed ("Master Volume");
    auto* glideCurve = parameterNamed ("Glide Curve Type");
    ASSERT_NE (masterVolume, nullptr);
    ASSERT_NE (glideCurve, nullptr);

    // Master Volume starts at normalised 0.8 before any change is made.
    EXPECT_NEAR (masterVolume->getValue(), 0.8f, 1.0e-4f);

    // Both parameters move away from their starting values before the save, so the restore below
    // shows the saved values rather than the defaults.
    masterVolume->setValueNotifyingHost (0.25f);
    glideCurve->setValueNotifyingHost (0.0f);

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    ASSERT_GT (saved.getSize(), 0u);

    // Both move again, to 1.0, so the restore has to change them back.
    masterVolume->setValueNotifyingHost (1.0f);
    glideCurve->setValueNotifyingHost (1.0f);

    plugin->setStateInformation (saved.getData(), (int) saved.getSize());

    EXPECT_NEAR (masterVolume->getValue(), 0.25f, 1.0e-4f);
    EXPECT_NEAR (glideCurve->getValue(), 0.0f, 1.0e-4f);
}

TEST_F (Vst3HostTest, EveryParameterComesBackExactlyInAFreshInstance)
{
    const auto& parameters = plugin->getParameters();
    ASSERT_GT (parameters.size(), 123);

    // Values on each parameter's own grid (the host keeps what it sent, the plug-in what it
    // snapped to), taken from a processor built here.
    DRISKAudioProcessor reference;
    for (int index = 0; index < 123; ++index)
    {
        // A legacy mode other than "Random" moves into emitter 1's mode on every load, so that
        // one keeps its default "Alphanumeric", which agrees.
        if (parameters[index]->getName (100) == "Emitter 1 Mode")
            continue;

        auto* own = dynamic_cast<juce::RangedAudioParameter*> (reference.getParameters()[index]);
        ASSERT_NE (own, nullptr);
        // The target lies on the side away from the default: a default of 0.8 takes 0.25, and a
        // default of 0.2 takes 0.75.
        const float away = own->getDefaultValue() < 0.5f ? 0.75f : 0.25f;
        // Converting to the real range and back snaps the target onto the parameter's own steps.
        // The value the plug-in keeps then equals the one the host sent, so the exact comparisons
        // below can hold.
        const float onGrid = own->convertTo0to1 (own->convertFrom0to1 (away));

        auto* parameter = parameters[index];
        parameter->setValueNotifyingHost (onGrid);
        // Each parameter must now differ from its default, or the round trip could not show that
        // it was restored.
        ASSERT_NE (parameter->getValue(), parameter->getDefaultValue()) << parameter->getName (100);
    }

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);

    juce::String error;
    // A second instance from the same description, so only the saved bytes carry over.
    auto fresh = format.createInstanceFromDescription (*descriptions[0], 48000.0, 512, error);
    ASSERT_NE (fresh, nullptr) << error;
    fresh->setStateInformation (saved.getData(), (int) saved.getSize());

    const auto& restored = fresh->getParameters();
    // The comparison is exact, not near, because every value was snapped to its grid, so the
    // restore has to give it back unchanged.
    for (int index = 0; index < 123; ++index)
        EXPECT_EQ (restored[index]->getValue(), parameters[index]->getValue()) << parameters[index]->getName (100);

    // And what the fresh instance saves in turn is the same state.
    juce::MemoryBlock savedAgain;
    fresh->getStateInformation (savedAgain);
    // The second instance is destroyed before the third is made.
    fresh.reset();

    // The third instance restores what the second saved, so a restored state must itself save in
    // full.
    auto third = format.createInstanceFromDescription (*descriptions[0], 48000.0, 512, error);
    ASSERT_NE (third, nullptr) << error;
    third->setStateInformation (savedAgain.getData(), (int) savedAgain.getSize());
    for (int index = 0; index < 123; ++index)
        EXPECT_EQ (third->getParameters()[index]->getValue(), parameters[index]->getValue())
            << parameters[index]->getName (100);
}

// The editor opened and closed, as a host does, while its audio thread keeps rendering.
TEST_F (Vst3HostTest, EditorOpensAndClosesTwentyTimesWhileBlocksRender)
{
    ASSERT_TRUE (plugin->hasEditor());
    plugin->prepareToPlay (48000.0, 512);

    // block and midi are touched only inside the callback from here until stop.
    juce::AudioBuffer<float> block (2, 512); // audio thread until stopped
    juce::MidiBuffer midi;
    // Each time the callback runs on the background thread, it renders a block with a note-on at
    // sample 0.
    BackgroundAudioThread audio ([&] (int) {
        block.clear();
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        plugin->processBlock (block, midi);
    });

    for (int i = 0; i < 20; ++i)
    {
        // Ownership passes to the test, which destroys the editor by reset, as a host closing its
        // window would.
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << "opening " << i;
        // Every opening has the size 900 by 700.
        EXPECT_EQ (editor->getWidth(), 900);
        EXPECT_EQ (editor->getHeight(), 700);
        // The message thread serves the open editor for 20 ms while blocks keep rendering.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        editor.reset();
        // Destroying the editor must clear the plug-in's active editor.
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        audio.waitForBlocks (2); // every opening and closing meets blocks
    }

    audio.stop();
    // The total shows that the audio thread kept rendering throughout the twenty rounds.
    EXPECT_GT (audio.getBlocksRendered(), 20);
}

// A host restores a project on a thread of its own (not the plug-in's message thread), then at
// once saves it and renders offline: the restore has loaded its folder when it returns.
TEST_F (Vst3HostTest, ARestoreOnTheHostsThreadHasLoadedItsFolderForTheSaveAndTheRenderRightAfter)
{
    // This run's home has no settings, so the plug-in's library root is the Music folder there.
    const auto root = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    // A UUID in the name keeps the folder from clashing with anything already in the Music folder.
    const auto folderName = "HostRestore-" + juce::Uuid().toString();
    const auto folder = root.getChildFile (folderName);
    ASSERT_TRUE (folder.createDirectory());
    // Removes the folder on every exit from the test, including a failed ASSERT.
    const juce::ScopeGuard removeFolder { [folder] { folder.deleteRecursively(); } };

    juce::DynamicObject::Ptr metadata = new juce::DynamicObject();
    // 300 tones of 4800 frames, 0.1 s each, named with three digits: index 7 becomes tone007.
    for (int i = 0; i < 300; ++i)
    {
        const auto name = "tone" + juce::String (i).paddedLeft ('0', 3);
        ASSERT_TRUE (fixtures::writeAudioFile (folder.getChildFile (name + ".wav"), 4800, 1, 48000.0));
        juce::DynamicObject::Ptr sample = new juce::DynamicObject();
        // Each sample lists one note name, C, keyed by its file name without the extension.
        sample->setProperty ("note_names", juce::Array<juce::var> { "C" });
        metadata->setProperty (name, juce::var (sample.get()));
    }
    fixtures::writeSamplesData (folder, juce::JSON::toString (juce::var (metadata.get())));

    // The project: emitter 1 plays that folder on MIDI note 60.
    juce::MemoryBlock project;
    {
        DRISKAudioProcessor reference;
        reference.emitterEngine.setFolder (0, folderName);
        // The value is 61, one above note 60, because the parameter's lowest step is Off; 60 is
        // the note that the render below sends.
        ASSERT_TRUE (setParameterValue (reference, ParameterIds::emitter (0, ParameterIds::Emitter::midiNote), 61.0f));
        reference.getStateInformation (project);
    }

    // Fetched on the test thread before the host thread uses it.
    auto* vst3Component = component();
    ASSERT_NE (vst3Component, nullptr);

    juce::MemoryBlock saved;
    // The host thread restores and then saves at once, without waiting for anything on the message
    // thread.
    std::thread host ([&] {
        HostStateStream restore (project);
        EXPECT_EQ (vst3Component->setState (&restore), Steinberg::kResultTrue);
        HostStateStream save;
        EXPECT_EQ (vst3Component->getState (&save), Steinberg::kResultOk);
        // Copied out before the thread ends and read only after join.
        saved = save.getBytes();
    });
    host.join();

    // The saved block starts with the plug-in's own state; the framework's data follows it.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    // The saved state must name emitter 0's folder, which shows that the restored folder reached
    // the save.
    const auto* folders = xml->getChildByName ("EmitterFolders");
    ASSERT_NE (folders, nullptr);
    const auto* first = folders->getChildByName ("Folder");
    ASSERT_NE (first, nullptr) << xml->toString();
    EXPECT_EQ (first->getStringAttribute ("index"), "0");
    EXPECT_EQ (first->getStringAttribute ("name"), folderName);

    // The render runs offline right after the restore, with no message loop run in between.
    plugin->setNonRealtime (true);
    plugin->setPlayConfigDetails (0, 2, 48000.0, 512);
    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    plugin->processBlock (block, midi);
    // A magnitude above 0.001 in the first block means the samples were in place when setState
    // returned.
    EXPECT_GT (block.getMagnitude (0, block.getNumSamples()), 1.0e-3f) << "the first block after the restore sounds";
}

// Two projects restored back to back on a host thread while the editor is open: the editor's
// timers run on the host's UI thread (here the message thread), which never stands still for a
// large part of the restores, however many files they decode.
TEST_F (Vst3HostTest, TheUiThreadKeepsRunningWhileTwoProjectsAreRestoredWithTheEditorOpen)
{
    // Two projects of eight folders each, with 100 files per folder: 1600 files of 24000 frames,
    // half a second each.
    constexpr int filesPerFolder = 100;
    const auto root = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    // Eight characters of a UUID keep these folder names apart from those of any other run.
    const auto tag = juce::Uuid().toString().substring (0, 8);
    std::vector<juce::File> folders;
    // Captures the vector by reference, so the folders added below are removed too, on every exit.
    const juce::ScopeGuard removeFolders { [&folders] {
        for (auto& f : folders)
            f.deleteRecursively();
    } };

    juce::MemoryBlock projects[2];
    for (int project = 0; project < 2; ++project)
    {
        DRISKAudioProcessor reference;
        for (int emitter = 0; emitter < 8; ++emitter)
        {
            // Each name joins the tag, the project and the emitter index: project 1, emitter 3
            // gives Stall-<tag>-13.
            const auto name = "Stall-" + tag + "-" + juce::String (project) + juce::String (emitter);
            folders.push_back (root.getChildFile (name));
            for (int n = 0; n < filesPerFolder; ++n)
                ASSERT_TRUE (fixtures::writeAudioFile (
                    folders.back().getChildFile (name + "-" + juce::String (n) + ".wav"), 24000, 1, 48000.0));
            reference.emitterEngine.setFolder (emitter, name);
        }
        reference.getStateInformation (projects[project]);
    }

    auto* vst3Component = component();
    ASSERT_NE (vst3Component, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    // The editor runs for 100 ms before the restores start.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    // Atomic because the host thread writes it while the test thread polls it.
    std::atomic<bool> restoring { true };
    std::thread host ([&] {
        for (auto& project : projects)
        {
            HostStateStream restore (project);
            EXPECT_EQ (vst3Component->setState (&restore), Steinberg::kResultTrue);
        }
        restoring = false;
    });

    double longestGap = 0.0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Each pass asks for 1 ms of message loop and measures how long it actually took, so a pass
    // held up by a busy message thread shows as a long gap.
    while (restoring)
    {
        const auto before = juce::Time::getMillisecondCounterHiRes();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        longestGap = juce::jmax (longestGap, juce::Time::getMillisecondCounterHiRes() - before);
    }
    const auto restoreMilliseconds = juce::Time::getMillisecondCounterHiRes() - start;
    host.join();
    editor.reset();

    // Both timings go into the test report, whatever the outcome.
    RecordProperty ("longest_ui_stall_ms", juce::String (longestGap, 1).toStdString());
    RecordProperty ("restores_ms", juce::String (restoreMilliseconds, 1).toStdString());
    // The longest stall must be under a quarter of the whole restore time: if both restores take
    // 800 ms, no gap may reach 200 ms.
    EXPECT_LT (longestGap, restoreMilliseconds / 4) << "two restores took " << restoreMilliseconds << " ms";
}
