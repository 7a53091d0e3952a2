/*
 * Tests how the processor saves and restores its state: the framework's binary wrapper around XML
 * text, the parameters, one folder name per emitter and the expanded row, legacy parameters, and
 * refusal of damaged blocks. The helpers save a processor to a block, load a block into one, build
 * blocks from an XML element or from arbitrary text, and rewrite a saved state's tail so that each
 * test varies only the part it checks. StateSnapshot captures everything a load can change, so a
 * refused load is checked as an unchanged snapshot. LibraryRoot makes a temporary folder the
 * program-wide library root, so it must be built before the processors that resolve folder names.
 * The last two tests call PluginStateFormat's text and name checks directly.
 */
#include "engine/processor/DRISKAudioProcessor.h"
#include "engine/library/GlobalSettings.h"
#include "engine/processor/PluginStateFormat.h"

#include "tests/support/AudioFixtures.h"
#include "tests/support/ParameterSetting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace
{
/** Everything the state carries, to tell whether a load changed anything. */
struct StateSnapshot
{
    // Normalised values from getValue, in the order of getParameters, so a change to any single
    // parameter makes two snapshots differ.
    std::vector<float> parameterValues;
    // One entry per emitter, an empty string where the emitter has no folder.
    juce::StringArray emitterFolders;
    int expandedEmitter = 0;

    // Vector and StringArray equality compare element by element, so the order of parameters and
    // emitters matters as well as the values.
    bool operator== (const StateSnapshot& other) const
    {
        return parameterValues == other.parameterValues && emitterFolders == other.emitterFolders
               && expandedEmitter == other.expandedEmitter;
    }
};

// Reads the processor only; snapshots are compared before and after a load to tell whether the
// load touched anything.
StateSnapshot snapshotOf (const DRISKAudioProcessor& processor)
{
    StateSnapshot snapshot;
    for (auto* parameter : processor.getParameters())
        snapshot.parameterValues.push_back (parameter->getValue());
    for (int i = 0; i < EmitterEngine::numEmitters; ++i)
        snapshot.emitterFolders.add (processor.emitterEngine.getFolder (i));
    snapshot.expandedEmitter = processor.expandedEmitterIndex.load();
    return snapshot;
}

juce::MemoryBlock stateOf (DRISKAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// The block is a 4-byte magic, a little-endian 32-bit text length at offset 4, then the text at
// offset 8; for example a 109-byte block from the framework carries 100 bytes of text and a final
// zero byte.
juce::String xmlTextOf (const juce::MemoryBlock& block)
{
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4);
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) length);
}

// Wraps the element the way the framework does for a real save, so the result is what a host would
// hand back.
juce::MemoryBlock blockOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

/** The framework's wrapper around any text, well-formed or not. */
juce::MemoryBlock blockOfText (const juce::String& text)
{
    // MemoryOutputStream writes ints little-endian, matching the layout that xmlTextOf and the
    // header test read.
    juce::MemoryOutputStream out;
    // The same magic the header test expects at the start of every saved block.
    out.writeInt (0x21324356);
    // The length counts UTF-8 bytes, not characters, and leaves out the final zero byte.
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    // The trailing zero makes the block 9 bytes longer than its text, as in the framework's own
    // blocks.
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Sizes are passed as int, as setStateInformation takes them.
void load (DRISKAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

void setParameter (DRISKAudioProcessor& processor, const juce::String& id, float plainValue)
{
    // A failed ASSERT inside this void helper returns from the helper only; the calling test goes
    // on, with the failure recorded.
    ASSERT_TRUE (setParameterValue (processor, id, plainValue)) << id;
}

float plainValue (const DRISKAudioProcessor& processor, const juce::String& id)
{
    // getRawParameterValue gives the plain value in the parameter's own units, not the normalised
    // 0..1 value; parameters is reached through a non-const processor, hence the cast.
    return const_cast<DRISKAudioProcessor&> (processor).parameters.getRawParameterValue (id)->load();
}

/** A normalised value on the parameter's grid that is not its default. */
float nonDefaultValueOf (const juce::AudioProcessorParameter& parameter)
{
    // Picks the half of the range away from the default: a default of 0.0 gives 0.75, a default of
    // 0.8 gives 0.25.
    const float away = parameter.getDefaultValue() < 0.5f ? 0.75f : 0.25f;
    // Converting out to the plain range and back snaps the value onto the parameter's steps, so a
    // bool with default 0 ends at 1 and a saved value comes back exactly rather than rounded.
    if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&parameter))
        return ranged->convertTo0to1 (ranged->convertFrom0to1 (away));
    return away;
}

/** A library root under the temp folder holding sample folders with one short sample each; it
    becomes the program-wide library root (the tests' own settings file) for the test. */
class LibraryRoot
{
public:
    // Each named folder gets one sample; an empty list gives a root with no folders at all.
    explicit LibraryRoot (const juce::StringArray& folderNames)
    {
        for (const auto& name : folderNames)
            addFolder (root.get().getChildFile (name));
        // Processors resolve the folder names of a state against this root, so every folder a test
        // loads must lie under it.
        GlobalSettings::getInstance().setSamplesRoot (root.get());
    }

    /** Sample names are unique across the library, so every folder gets its own. */
    static void addFolder (const juce::File& folder)
    {
        // Static, so it counts across every LibraryRoot and every test in the binary: the first
        // folder gets tone1, the next tone2, and so on.
        static int serial = 0;
        const auto name = "tone" + juce::String (++serial);
        fixtures::writeAudioFile (folder.getChildFile (name + ".wav"), 2000, 1, 48000.0);
        // The samples data maps the sample's own name to a note list, so the name written here
        // must match the file written above.
        fixtures::writeSamplesData (folder, "{ \"" + name + "\": { \"note_names\": [\"C\"] } }");
    }

    juce::File get() const { return root.get(); }

private:
    fixtures::TempDir root;
};

/** The state of `processor` with its "EmitterFolders" and "UIState" replaced by `tail` (XML
    elements written out as text; may be empty). */
juce::MemoryBlock stateWithTail (DRISKAudioProcessor& processor, const juce::String& tail)
{
    // Starts from a real save so that every parameter stays as the processor holds it and only the
    // tail differs.
    auto xml = juce::parseXML (xmlTextOf (stateOf (processor)));
    xml->deleteAllChildElementsWithTagName ("EmitterFolders");
    xml->deleteAllChildElementsWithTagName ("UIState");
    // An empty tail leaves a state with neither element, which the tests use for a block that says
    // nothing of folders or the expanded row.
    if (tail.isNotEmpty())
    {
        // The wrapper makes several sibling elements one document, since a tail may hold both
        // EmitterFolders and UIState.
        auto extra = juce::parseXML ("<tail>" + tail + "</tail>");
        for (auto* child : extra->getChildIterator())
            xml->addChildElement (new juce::XmlElement (*child));
    }
    return blockOf (*xml);
}
} // namespace

//==============================================================================
TEST (PluginState, SavedXmlHoldsParametersThenEmitterFoldersThenUiState)
{
    LibraryRoot root ({ "Pads", "Keys" });
    DRISKAudioProcessor processor;
    processor.emitterEngine.setFolder (0, "Pads");
    processor.emitterEngine.setFolder (5, "Keys");
    processor.expandedEmitterIndex = 5;

    const auto block = stateOf (processor);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    // More than 9 bytes: the 8-byte header plus the final zero leave at least one byte of text.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u); // "VC2!"
    // The length field leaves out the 8-byte header and the trailing zero, so it is the block size
    // minus 9.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = xmlTextOf (block);
    EXPECT_TRUE (text.startsWith (R"(<?xml version="1.0" encoding="UTF-8"?>)")) << text.substring (0, 80);
    EXPECT_TRUE (text.fromFirstOccurrenceOf ("?>", false, false).trimStart().startsWith ("<DRISKParams>"));
    // containsAnyOf matches either character, so the text may hold neither a carriage return nor a
    // line feed: the XML is written on a single line.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    // Only emitters with a folder appear, in index order, and UIState comes after EmitterFolders
    // as the last child.
    EXPECT_TRUE (text.endsWith (R"(<EmitterFolders><Folder index="0" name="Pads"/><Folder index="5" name="Keys"/>)"
                                R"(</EmitterFolders><UIState expandedEmitter="5"/></DRISKParams>)"))
        << text.getLastCharacters (200);

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    const auto* children = xml->getFirstChildElement();
    int numParams = 0;
    // Counts the leading PARAM children and stops at the first child of another tag, which must
    // then be EmitterFolders.
    for (; children != nullptr && children->hasTagName ("PARAM"); children = children->getNextElement())
    {
        EXPECT_TRUE (children->hasAttribute ("id"));
        EXPECT_TRUE (children->hasAttribute ("value"));
        ++numParams;
    }
    // The processor has 123 parameters, each written once before the folders.
    EXPECT_EQ (numParams, 123);
    ASSERT_NE (children, nullptr);
    EXPECT_TRUE (children->hasTagName ("EmitterFolders"));
}

TEST (PluginState, WithoutFoldersTheFolderListIsEmptyAndNoRowIsExpanded)
{
    DRISKAudioProcessor processor;
    // With no folder set the list is written empty rather than left out, and -1 stands for no
    // expanded row.
    EXPECT_TRUE (
        xmlTextOf (stateOf (processor)).endsWith (R"(<EmitterFolders/><UIState expandedEmitter="-1"/></DRISKParams>)"));
}

TEST (PluginState, LegacyParametersMoveIntoEmitterZeroUnlessAtTheirOldDefaults)
{
    struct Case
    {
        // The old single-emitter values as saved, then emitter 0's expected values after a load.
        float legacyMaxParticles, legacyMode;
        float expectedMaxParticles, expectedMode;
    };
    // Each legacy value moves on its own when it differs from its old default of 8 or 0: 30 with
    // mode 0 moves only the particle count, and 8 with mode 1 moves only the mode.
    const Case cases[] = {
        { 16.0f, 1.0f, 16.0f, 1.0f }, // 16, "Alphanumeric": both move
        { 8.0f, 0.0f, 4.0f, 0.0f },   // 8, "Random": neither
        { 30.0f, 0.0f, 30.0f, 0.0f },
        { 8.0f, 1.0f, 4.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.legacyMaxParticles) + " / " + juce::String (c.legacyMode));
        DRISKAudioProcessor saved;
        setParameter (saved, "emitter_maxParticles", c.legacyMaxParticles);
        setParameter (saved, "emitter_mode", c.legacyMode);
        // Emitter 0 starts at 4 and 0, so a value that did not move is told apart from one that
        // did.
        setParameter (saved, "emitter_0_maxParticles", 4.0f);
        setParameter (saved, "emitter_0_mode", 0.0f);

        DRISKAudioProcessor loaded;
        load (loaded, stateOf (saved));

        EXPECT_EQ (plainValue (loaded, "emitter_0_maxParticles"), c.expectedMaxParticles);
        EXPECT_EQ (plainValue (loaded, "emitter_0_mode"), c.expectedMode);
        // The engine's settings must follow the moved parameters, not only the parameter tree.
        EXPECT_EQ (loaded.emitterEngine.getSettings (0).maxParticles.load(), (int) c.expectedMaxParticles);
        EXPECT_EQ (loaded.emitterEngine.getSettings (0).mode.load(), (int) c.expectedMode);
        EXPECT_EQ (plainValue (loaded, "emitter_1_maxParticles"), 8.0f) << "only emitter 0 inherits";
    }
}

TEST (PluginState, LoadingPushesTheEmitterParametersEvenWhenTheyDidNotChange)
{
    DRISKAudioProcessor processor;
    const auto block = stateOf (processor);

    // The engine was changed behind the parameters' back; the tree value stays the same.
    processor.emitterEngine.setMaxParticles (3, 50);
    processor.emitterEngine.setMidiNote (6, 42);
    load (processor, block);

    // The load pushes the tree's values, 8 particles and no MIDI note, back into the engine.
    EXPECT_EQ (processor.emitterEngine.getSettings (3).maxParticles.load(), 8);
    EXPECT_EQ (processor.emitterEngine.getSettings (6).midiNote.load(), -1);
}

TEST (PluginState, AnotherRootTagChangesNothing)
{
    LibraryRoot root ({ "Pads" });
    DRISKAudioProcessor source;
    setParameter (source, "masterVolume", 0.1f);
    auto xml = juce::parseXML (
        xmlTextOf (stateWithTail (source, R"(<EmitterFolders><Folder index="0" name="Pads"/></EmitterFolders>)"
                                          R"(<UIState expandedEmitter="4"/>)")));
    // Only the root tag differs; parameters, folders and UIState inside are all valid and must
    // still be ignored.
    xml->setTagName ("OtherParams");

    DRISKAudioProcessor processor;
    const auto before = snapshotOf (processor);
    load (processor, blockOf (*xml));
    EXPECT_TRUE (snapshotOf (processor) == before);
    // No folder was loaded into the library either, although the refused state named Pads.
    EXPECT_TRUE (processor.sampleLibrary.getFolderKeys().isEmpty());
}

TEST (PluginState, AMissingFolderStaysTheEmittersFolderByNameWhileTheOthersLoad)
{
    LibraryRoot root ({ "Pads", "Keys" });
    DRISKAudioProcessor processor;
    processor.emitterEngine.setFolder (0, "Pads");

    // Gone does not exist under the root, Keys does.
    load (processor, stateWithTail (processor, R"(<EmitterFolders><Folder index="0" name="Gone"/>)"
                                               R"(<Folder index="1" name="Keys"/></EmitterFolders>)"));

    // The missing folder stays assigned by name rather than being dropped, so it can be saved
    // back.
    EXPECT_EQ (processor.emitterEngine.getFolder (0), "Gone");
    EXPECT_EQ (processor.emitterEngine.getFolder (1), "Keys");
    EXPECT_EQ (processor.sampleLibrary.getFolderSize ("Keys"), 1);
    EXPECT_FALSE (processor.sampleLibrary.getFolderKeys().contains ("Gone"));
}

// Models a library drive that is absent while a project is opened and saved again, then returns.
TEST (PluginState, AFolderMissingAtRestoreIsSavedBackAndLoadsOnceItIsThereAgain)
{
    LibraryRoot root ({ "Drums", "Keys" });
    const auto drums = root.get().getChildFile ("Drums");
    // The dot in front hides the folder from the library, so moving Drums there makes it missing
    // while its files are kept.
    const auto parked = root.get().getChildFile (".away/Drums"); // hidden folders are no library folders

    DRISKAudioProcessor original;
    original.emitterEngine.setFolder (2, "Drums");
    original.emitterEngine.setFolder (5, "Keys");
    const auto saved = stateOf (original);

    // The library's drive is away: the project is opened and saved again.
    ASSERT_TRUE (parked.getParentDirectory().createDirectory());
    ASSERT_TRUE (drums.moveFileTo (parked));
    DRISKAudioProcessor whileMissing;
    load (whileMissing, saved);
    EXPECT_EQ (whileMissing.emitterEngine.getFolder (2), "Drums");
    EXPECT_EQ (whileMissing.sampleLibrary.getFolderSize ("Drums"), 0);
    const auto savedWhileMissing = stateOf (whileMissing);
    // Everything from EmitterFolders to the end is the same, so the save made while Drums was
    // missing still names it for emitter 2.
    EXPECT_EQ (xmlTextOf (savedWhileMissing).fromFirstOccurrenceOf ("<EmitterFolders>", true, false),
               xmlTextOf (saved).fromFirstOccurrenceOf ("<EmitterFolders>", true, false));

    // Back again: the project saved meanwhile loads every folder it named.
    ASSERT_TRUE (parked.moveFileTo (drums));
    DRISKAudioProcessor afterReturn;
    // With the folder back in place, a load of the project saved meanwhile finds one sample in
    // each folder.
    load (afterReturn, savedWhileMissing);
    EXPECT_EQ (afterReturn.emitterEngine.getFolder (2), "Drums");
    EXPECT_EQ (afterReturn.emitterEngine.getFolder (5), "Keys");
    EXPECT_EQ (afterReturn.sampleLibrary.getFolderSize ("Drums"), 1);
    EXPECT_EQ (afterReturn.sampleLibrary.getFolderSize ("Keys"), 1);
}

// Presets, undo and A/B comparison restore onto a live instance: a state that names only
// emitter 0 leaves no folder of the state before on the other seven, and a save right after it
// writes that state. A block without "EmitterFolders" (every save writes one, so it is not a
// save of this program: a parameters-only preset) says nothing of folders, and they stay.
TEST (PluginState, AStateSetsExactlyItsOwnFoldersOverTheStateBefore)
{
    const juce::StringArray projectA { "A0", "A1", "A2", "A3", "A4", "A5", "A6", "A7" };
    auto allFolders = projectA;
    // B0 is the only folder outside project A, so it shows that the state B's folder replaced A's.
    allFolders.add ("B0");
    LibraryRoot root (allFolders);

    DRISKAudioProcessor source;
    for (int i = 0; i < EmitterEngine::numEmitters; ++i)
        source.emitterEngine.setFolder (i, projectA[i]);
    const auto stateA = stateOf (source);

    struct Case
    {
        const char* what;
        const char* tail;
        juce::StringArray expectedFolders; // emitters 0..7
    };
    // A name that leaves the root assigns nothing, and like every case with EmitterFolders it
    // still clears the other seven emitters; only a block without EmitterFolders keeps project A.
    const Case cases[] = {
        { "B names emitter 0",
          R"(<EmitterFolders><Folder index="0" name="B0"/></EmitterFolders>)",
          { "B0", "", "", "", "", "", "", "" } },
        { "B names none", R"(<EmitterFolders/>)", { "", "", "", "", "", "", "", "" } },
        { "B names emitter 3 by a name that leaves the root",
          R"(<EmitterFolders><Folder index="3" name="../A3"/></EmitterFolders>)",
          { "", "", "", "", "", "", "", "" } },
        { "B names a folder that is not there",
          R"(<EmitterFolders><Folder index="6" name="Gone"/></EmitterFolders>)",
          { "", "", "", "", "", "", "Gone", "" } },
        { "B has no EmitterFolders", "", projectA },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DRISKAudioProcessor processor;
        // Each case starts from a live instance holding all eight folders of project A.
        load (processor, stateA);
        ASSERT_EQ (processor.emitterEngine.getFolder (7), "A7");

        // B is captured at 0.3 and the live value then moved to 0.6, so a reload reading 0.3 shows
        // the load took B's parameters.
        setParameter (processor, "masterVolume", 0.3f);
        const auto stateB = stateWithTail (processor, c.tail);
        setParameter (processor, "masterVolume", 0.6f);
        load (processor, stateB);

        for (int i = 0; i < EmitterEngine::numEmitters; ++i)
            EXPECT_EQ (processor.emitterEngine.getFolder (i), c.expectedFolders[i]) << "emitter " << i;

        // The save right after writes B: its parameters with its folders.
        DRISKAudioProcessor reloaded;
        load (reloaded, stateOf (processor));
        EXPECT_FLOAT_EQ (plainValue (reloaded, "masterVolume"), 0.3f);
        for (int i = 0; i < EmitterEngine::numEmitters; ++i)
            EXPECT_EQ (reloaded.emitterEngine.getFolder (i), c.expectedFolders[i]) << "emitter " << i;
    }
}

TEST (PluginState, AFolderWithoutSamplesStillBecomesTheEmittersFolder)
{
    // An empty list gives a root without folders; the empty folder is then made by hand so it
    // holds no samples.
    LibraryRoot root ({});
    root.get().getChildFile ("Empty").createDirectory();
    DRISKAudioProcessor processor;

    load (processor, stateWithTail (processor, R"(<EmitterFolders><Folder index="2" name="Empty"/></EmitterFolders>)"));
    EXPECT_EQ (processor.emitterEngine.getFolder (2), "Empty");
}

TEST (PluginState, TheExpandedRowFollowsUiStateOnlyWhenItIsThere)
{
    struct Case
    {
        const char* tail;
        int expected;
    };
    // No UIState keeps the row, UIState without the attribute resets it to -1, the value is read
    // like atoi (leading spaces skipped, trailing text dropped, non-numbers give 0, overflow
    // clamps to the int maximum), and of two UIState elements the first wins.
    const Case cases[] = {
        { "", 3 }, // no "UIState": kept
        { R"(<UIState expandedEmitter="6"/>)", 6 },
        { R"(<UIState/>)", -1 }, // no attribute
        { R"(<UIState expandedEmitter="-1"/>)", -1 },
        { R"(<UIState expandedEmitter="  7th"/>)", 7 }, // read like atoi
        { R"(<UIState expandedEmitter="row"/>)", 0 },
        { R"(<UIState expandedEmitter="99999999999999999999"/>)", 2147483647 },
        { R"(<UIState expandedEmitter="2"/><UIState expandedEmitter="5"/>)", 2 }, // the first one
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tail);
        DRISKAudioProcessor processor;
        // A starting value of 3 lets a kept row be told apart from a reset one.
        processor.expandedEmitterIndex = 3;
        load (processor, stateWithTail (processor, c.tail));
        EXPECT_EQ (processor.expandedEmitterIndex.load(), c.expected);
    }
}

TEST (PluginState, FolderIndexIsReadLikeAtoiAndOnlyZeroToSevenCount)
{
    LibraryRoot root ({ "Pads" });
    struct Case
    {
        const char* folderElement;
        int expectedEmitter; // -1: no emitter gets the folder
    };
    // A missing index attribute assigns nothing, while an empty or non-numeric one reads as 0; 8
    // and -1 fall outside emitters 0 to 7, and 4294967296 is 2 to the 32nd, which must not wrap
    // round to emitter 0.
    const Case cases[] = {
        { R"(<Folder index="3" name="Pads"/>)", 3 },
        { R"(<Folder index=" +4" name="Pads"/>)", 4 },
        { R"(<Folder index="6abc" name="Pads"/>)", 6 },
        { R"(<Folder index="abc" name="Pads"/>)", 0 },
        { R"(<Folder index="" name="Pads"/>)", 0 },
        { R"(<Folder name="Pads"/>)", -1 },
        { R"(<Folder index="8" name="Pads"/>)", -1 },
        { R"(<Folder index="-1" name="Pads"/>)", -1 },
        { R"(<Folder index="4294967296" name="Pads"/>)", -1 },
        { R"(<Folder index="-4294967296" name="Pads"/>)", -1 },
        { R"(<Folder index="2"/>)", -1 },
        { R"(<Folder index="2" name=""/>)", -1 },
        { R"(<Other index="2" name="Pads"/>)", -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.folderElement);
        DRISKAudioProcessor processor;
        load (processor,
              stateWithTail (processor, juce::String ("<EmitterFolders>") + c.folderElement + "</EmitterFolders>"));
        for (int i = 0; i < EmitterEngine::numEmitters; ++i)
            EXPECT_EQ (processor.emitterEngine.getFolder (i), i == c.expectedEmitter ? "Pads" : "") << "emitter " << i;
    }
}

TEST (PluginState, FolderNamesThatReachOutsideTheLibraryRootAreSkipped)
{
    fixtures::TempDir outside;
    // A folder with a sample outside the library root, the target of the escaping names below.
    LibraryRoot::addFolder (outside["Elsewhere"]);
    LibraryRoot root ({ "Pads" });
    // A real nested folder, so that Pads/Inner is refused for being nested and not for being
    // absent.
    LibraryRoot::addFolder (root.get().getChildFile ("Pads/Inner"));

    // Each name is a parent or current directory, an absolute path, a relative path climbing out
    // of the root, a nested path with either separator, or a home-directory tilde.
    const juce::String escaping[] = {
        "..",
        ".",
        outside["Elsewhere"].getFullPathName(),
        "../" + root.get().getParentDirectory().getRelativePathFrom (root.get()) + "/" + outside.get().getFileName()
            + "/Elsewhere",
        "Pads/../../" + outside.get().getFileName() + "/Elsewhere",
        "Pads/Inner",
        "Pads\\Inner",
        "..\\Elsewhere",
        "~",
    };

    for (const auto& name : escaping)
    {
        SCOPED_TRACE (name);
        DRISKAudioProcessor processor;
        // A folder set before the load shows that a refused name clears the emitter instead of
        // keeping what it had.
        processor.emitterEngine.setFolder (1, "Before");
        auto tail = std::make_unique<juce::XmlElement> ("EmitterFolders");
        auto* folder = tail->createNewChildElement ("Folder");
        folder->setAttribute ("index", 1);
        folder->setAttribute ("name", name);
        // Built as an element, so any quote or ampersand in a path is escaped in the attribute.
        load (processor, stateWithTail (processor, tail->toString (juce::XmlElement::TextFormat().withoutHeader())));

        // The state names no usable folder for emitter 1, so it has none.
        EXPECT_EQ (processor.emitterEngine.getFolder (1), "");
        // Nothing is loaded into the library, not even Pads, which the escaping names pass
        // through.
        EXPECT_TRUE (processor.sampleLibrary.getFolderKeys().isEmpty())
            << processor.sampleLibrary.getFolderKeys().joinIntoString (",");
    }

    // The same load with a plain name does reach the folder.
    DRISKAudioProcessor processor;
    // The same tail with a plain name, so the refusals above come from the names and not from the
    // way the tail was built.
    load (processor, stateWithTail (processor, R"(<EmitterFolders><Folder index="1" name="Pads"/></EmitterFolders>)"));
    EXPECT_EQ (processor.emitterEngine.getFolder (1), "Pads");
}

TEST (PluginState, ARoundTripRestoresEveryParameterFolderAndTheExpandedRow)
{
    // Holds characters that XML must escape and multi-byte UTF-8, so the round trip covers
    // escaping and encoding of folder names.
    const juce::String oddName = juce::CharPointer_UTF8 ("Drums & <Bass> \"live\" 'x' Kl\xc3\xa4nge \xf0\x9f\xa5\x81");
    LibraryRoot root ({ "Pads", "Keys", oddName });

    DRISKAudioProcessor saved;
    // Every parameter moves to a grid value off its default, so a parameter the load skipped would
    // show as a difference.
    for (auto* parameter : saved.getParameters())
        parameter->setValueNotifyingHost (nonDefaultValueOf (*parameter));

    // A legacy mode other than "Random" moves into emitter 0 on every load, so emitter 0's mode
    // can only come back when it agrees; it stays at its default "Alphanumeric" here.
    setParameter (saved, "emitter_mode", 1.0f);
    setParameter (saved, "emitter_0_mode", 1.0f);
    // The legacy particle count and emitter 0's must agree, or a load would move the legacy value
    // into emitter 0 and the round trip would differ.
    ASSERT_EQ (plainValue (saved, "emitter_maxParticles"), plainValue (saved, "emitter_0_maxParticles"));
    saved.emitterEngine.setFolder (0, "Pads");
    saved.emitterEngine.setFolder (5, "Keys");
    saved.emitterEngine.setFolder (7, oddName);
    saved.expandedEmitterIndex = 2;

    DRISKAudioProcessor loaded;
    load (loaded, stateOf (saved));

    const auto& savedParameters = saved.getParameters();
    const auto& loadedParameters = loaded.getParameters();
    ASSERT_EQ (savedParameters.size(), 123);
    for (int i = 0; i < savedParameters.size(); ++i)
        EXPECT_EQ (loadedParameters[i]->getValue(), savedParameters[i]->getValue())
            << savedParameters[i]->getName (100);

    EXPECT_TRUE (snapshotOf (loaded) == snapshotOf (saved));
    for (int i : { 0, 5, 7 })
        EXPECT_EQ (loaded.emitterEngine.getFolder (i), saved.emitterEngine.getFolder (i));
    EXPECT_EQ (loaded.sampleLibrary.getFolderSize (oddName), 1);
    // The engine's volume for emitter 4 must equal the plain parameter value, so the load reached
    // the engine as well as the tree.
    EXPECT_EQ (loaded.emitterEngine.getSettings (4).volume.load(), plainValue (saved, "emitter_4_volume"));
}

TEST (PluginState, SavingAfterALoadWritesTheCurrentFoldersAndRowOnce)
{
    LibraryRoot root ({ "Pads", "Keys" });
    DRISKAudioProcessor processor;
    // The load brings in Pads and row 4, which the changes below must replace, not add to.
    load (processor, stateWithTail (processor, R"(<EmitterFolders><Folder index="0" name="Pads"/></EmitterFolders>)"
                                               R"(<UIState expandedEmitter="4"/>)"));
    ASSERT_EQ (processor.emitterEngine.getFolder (0), "Pads");

    processor.emitterEngine.setFolder (0, "Keys");
    processor.expandedEmitterIndex = 2;
    const auto block = stateOf (processor);

    const auto xml = juce::parseXML (xmlTextOf (block));
    // The 123 parameters plus one EmitterFolders and one UIState: the loaded state's elements are
    // not written again beside the current ones.
    EXPECT_EQ (xml->getNumChildElements(), 123 + 2);
    DRISKAudioProcessor loaded;
    load (loaded, block);
    EXPECT_EQ (loaded.emitterEngine.getFolder (0), "Keys");
    EXPECT_EQ (loaded.expandedEmitterIndex.load(), 2);
}

TEST (PluginState, MissingAndNotANumberParameterValuesLeaveTheParameterAsItWas)
{
    DRISKAudioProcessor source;
    auto xml = juce::parseXML (xmlTextOf (stateOf (source)));
    // NaN of either sign, infinity of either sign and an empty value, each on a different
    // parameter.
    const std::pair<const char*, const char*> damaged[] = {
        { "masterVolume", "nan" }, { "emitter_3_volume", "-NaN" }, { "looper_glide", "inf" },
        { "fade_in", "-inf" },     { "glide_type", "" },
    };
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        for (const auto& [id, value] : damaged)
            if (param->getStringAttribute ("id") == id)
                param->setAttribute ("value", value);
    // Removes one PARAM element outright so that the load meets a parameter with no entry at all.
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == "seq_volume")
        {
            xml->removeChildElement (param, true);
            // The iterator is no longer usable once the element it points at is removed and
            // deleted, so the loop ends here.
            break;
        }

    DRISKAudioProcessor processor;
    // Values set before the load show which parameters kept their current value.
    setParameter (processor, "masterVolume", 0.3f);
    setParameter (processor, "seq_volume", 0.2f);
    load (processor, blockOf (*xml));

    for (auto* parameter : processor.getParameters())
        EXPECT_TRUE (std::isfinite (parameter->getValue())) << parameter->getName (100);
    for (const auto& [id, value] : damaged)
        EXPECT_TRUE (std::isfinite (plainValue (processor, id))) << id;
    EXPECT_FLOAT_EQ (plainValue (processor, "masterVolume"), 0.3f) << "NaN counts as missing";
    EXPECT_FLOAT_EQ (plainValue (processor, "seq_volume"), 0.2f) << "missing keeps the current value";
    // Infinity is limited to the top of the range, 2000, and not treated as missing.
    EXPECT_FLOAT_EQ (plainValue (processor, "looper_glide"), 2000.0f) << "infinity is limited to the range";
    EXPECT_TRUE (std::isfinite (processor.emitterEngine.getSettings (3).volume.load()));
}

//==============================================================================
TEST (PluginState, MalformedBlocksAreRefusedWithoutChangingAnything)
{
    LibraryRoot root ({ "Pads" });
    DRISKAudioProcessor source;
    setParameter (source, "masterVolume", 0.1f);
    const auto valid = stateWithTail (
        source, R"(<EmitterFolders><Folder index="0" name="Pads"/></EmitterFolders><UIState expandedEmitter="4"/>)");
    const auto validText = xmlTextOf (valid);
    // The text after the opening root tag, reused below to build a state under another root tag.
    const auto body = validText.fromFirstOccurrenceOf ("<DRISKParams>", false, false);

    // Overwrites the second 32-bit word, the length field, in little-endian order; the block is
    // taken by value so the valid one stays intact.
    const auto withLength = [] (juce::MemoryBlock block, juce::uint32 length) {
        static_cast<juce::uint32*> (block.getData())[1] = juce::ByteOrder::swapIfBigEndian (length);
        return block;
    };
    const auto truncated = [] (const juce::MemoryBlock& block, size_t size) {
        return juce::MemoryBlock (block.getData(), size);
    };

    // 200000 nested opening tags with no closing tags.
    const auto deep = juce::String::repeatedString ("<a>", 200000);

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };
    const Case cases[] = {
        { "empty", {} },
        { "eight bytes", truncated (valid, 8) },
        { "header and one byte of text", truncated (valid, 9) },
        { "cut inside the XML", truncated (valid, valid.getSize() / 2) },
        { "wrong magic",
          [&] {
              auto b = valid;
              static_cast<char*> (b.getData())[0] = 'W';
              return b;
          }() },
        { "length 0", withLength (valid, 0) },
        { "negative length", withLength (valid, 0x80000000u) },
        { "length beyond the block, text cut short",
          withLength (truncated (valid, valid.getSize() - 40), (juce::uint32) valid.getSize()) },
        { "not XML", blockOfText ("this is not a state") },
        { "another root", blockOfText ("<Other>" + body.replace ("</DRISKParams>", "</Other>")) },
        { "nesting deep enough to exhaust the stack", blockOfText ("<DRISKParams>" + deep) },
        { "self-referencing entity",
          blockOfText (
              R"(<?xml version="1.0"?><!DOCTYPE DRISKParams [<!ENTITY a "&xa;">]><DRISKParams>&a;</DRISKParams>)") },
        { "entity running to the end", blockOfText (R"(<DRISKParams><UIState expandedEmitter="&#x)") },
        { "unfinished UTF-8 sequence at the end",
          [&] {
              juce::MemoryOutputStream out;
              // The text ends in a UTF-8 lead byte with no continuation bytes, and the block
              // carries no trailing zero.
              const char text[] = "<DRISKParams><UIState expandedEmitter=\"\xf1";
              out.writeInt (0x21324356);
              out.writeInt ((int) sizeof (text) - 1);
              out.write (text, sizeof (text) - 1);
              return out.getMemoryBlock();
          }() },
        { "unterminated attribute", blockOfText (R"(<DRISKParams><PARAM id="masterVolume" value="0.5)") },
        { "unclosed root", blockOfText (R"(<DRISKParams><PARAM id="masterVolume" value="0.5"/>)") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DRISKAudioProcessor processor;
        // A row other than the default, so any reset by a refused block would show.
        processor.expandedEmitterIndex = 1;
        const auto before = snapshotOf (processor);
        processor.setStateInformation (c.block.getData(), (int) c.block.getSize());
        EXPECT_TRUE (snapshotOf (processor) == before);
        EXPECT_TRUE (processor.sampleLibrary.getFolderKeys().isEmpty());
    }

    // Huge attribute values and a non-numeric index are read, not refused.
    DRISKAudioProcessor processor;
    // 1 << 20 gives a name of 1048576 characters.
    const auto hugeName = juce::String::repeatedString ("n", 1 << 20);
    // The index x reads as 0 like atoi, and the huge values must be read without the block being
    // refused.
    load (processor, stateWithTail (source, R"(<EmitterFolders><Folder index="x" name=")" + hugeName
                                                + R"("/></EmitterFolders>)"
                                                  R"(<UIState expandedEmitter=")"
                                                + juce::String::repeatedString ("9", 100000) + R"("/>)"));
    // The parameters from the source state were applied, so the block was accepted, yet the huge
    // name leaves emitter 0 without a folder.
    EXPECT_FLOAT_EQ (plainValue (processor, "masterVolume"), 0.1f);
    EXPECT_EQ (processor.emitterEngine.getFolder (0), "");
    // 100000 nines clamp to the int maximum, as in the expanded-row cases.
    EXPECT_EQ (processor.expandedEmitterIndex.load(), 2147483647);
}

TEST (PluginState, FuzzedBlocksNeverCrashAndRefusedOnesChangeNothing)
{
    // An empty root, so every folder name the damage produces is looked up only inside this
    // temporary folder.
    LibraryRoot root ({}); // whatever folder names the damage makes, they look only in here
    DRISKAudioProcessor source;
    setParameter (source, "masterVolume", 0.3f);
    const auto base = stateWithTail (source, R"(<EmitterFolders><Folder index="2" name="NotThere"/></EmitterFolders>)"
                                             R"(<UIState expandedEmitter="4"/>)");
    // The NUL snippet has strlen 0, and the jmax below makes its insert one byte long so the NUL
    // itself goes in.
    const char* snippets[] = { "<a>",          "</a>", "<", "/>",   "&",    "&#x",  "&#1;",
                               "&amp;",        "\"",   "'", "\xf1", "\xc3", "<!--", "<![CDATA[",
                               "<!DOCTYPE x>", "<?",   "=", " ",    "\0" };

    // A fixed seed makes every round the same on each run, so a failing round number can be
    // replayed.
    juce::Random random (0x5eed);
    DRISKAudioProcessor processor;
    // Updated after every round, so each refused block is compared with the state just before it,
    // while accepted blocks may change it.
    auto before = snapshotOf (processor);

    for (int round = 0; round < 3000; ++round)
    {
        juce::MemoryBlock block (base);
        auto* bytes = static_cast<char*> (block.getData());

        // Five kinds of damage in turn, by round modulo 5.
        switch (round % 5)
        {
            case 0: // truncated
                // A size below the full block, from empty up to one byte short.
                block.setSize ((size_t) random.nextInt ((int) block.getSize()));
                break;
            case 1: // flipped bytes, the header included
                // Flips one to eight single bits at random positions, the magic and length field
                // included.
                for (int i = 1 + random.nextInt (8); --i >= 0;)
                    bytes[random.nextInt ((int) block.getSize())] ^= (char) (1 << random.nextInt (8));
                break;
            case 2: // any length field
                // Any 32-bit value, negative ones included, whatever text follows.
                static_cast<juce::uint32*> (block.getData())[1] = (juce::uint32) random.nextInt();
                break;
            case 3: // random bytes, half of them behind the right magic
            {
                block.setSize ((size_t) random.nextInt (600));
                random.fillBitsRandomly (block.getData(), block.getSize());
                // The magic can only be set on blocks of at least 8 bytes; half of those get it,
                // so random text also reaches the XML reading.
                if (block.getSize() >= 8 && random.nextBool())
                    static_cast<juce::uint32*> (block.getData())[0] = juce::ByteOrder::swapIfBigEndian (0x21324356u);
                break;
            }
            default: // XML-shaped damage inside the text, with a length that may or may not fit
            {
                // The text between the 8-byte header and the final zero: a 109-byte block gives
                // 100 bytes.
                juce::MemoryBlock text (bytes + 8, block.getSize() - 9);
                for (int i = 1 + random.nextInt (4); --i >= 0;)
                {
                    const auto* snippet = snippets[random.nextInt ((int) std::size (snippets))];
                    // Inserts each snippet at a random offset inside the text, from one to four
                    // snippets per round.
                    text.insert (snippet, juce::jmax ((size_t) 1, std::strlen (snippet)),
                                 (size_t) random.nextInt ((int) text.getSize()));
                }
                juce::MemoryOutputStream out;
                out.writeInt (0x21324356);
                // Half the time the true length, otherwise anything from 0 to twice the text's
                // size, so the length may fall short of the text or run past it.
                out.writeInt (random.nextBool() ? (int) text.getSize() : random.nextInt ((int) text.getSize() * 2 + 1));
                out.write (text.getData(), text.getSize());
                out.writeByte (0);
                block = out.getMemoryBlock();
                break;
            }
        }

        // Decides independently of the processor whether the block counts as refused: no XML could
        // be read, or its root is not DRISKParams.
        const auto xml = PluginStateFormat::readXmlFromBinary (block.getData(), (int) block.getSize());
        const bool refused = xml == nullptr || ! xml->hasTagName ("DRISKParams");

        processor.setStateInformation (block.getData(), (int) block.getSize());
        const auto after = snapshotOf (processor);
        if (refused)
        {
            // ASSERT stops the test at the first refused block that changed something, keeping the
            // failure at the round that caused it.
            ASSERT_TRUE (after == before) << "round " << round;
        }
        before = after;
    }
}

//==============================================================================
TEST (PluginStateFormat, AcceptsWhatTheFrameworkWritesAndRefusesUnsafeShapes)
{
    juce::XmlElement xml ("DRISKParams");
    auto* folder = xml.createNewChildElement ("Folder");
    // The name holds characters XML must escape, a tab, a control character and multi-byte UTF-8,
    // so that the check meets the framework's own escapes.
    folder->setAttribute ("name", juce::CharPointer_UTF8 ("a&b<c>\"d\"\t\x01 Kl\xc3\xa4nge \xf0\x9f\xa5\x81"));
    xml.createNewChildElement ("Empty");
    const auto written = xml.toString (juce::XmlElement::TextFormat().singleLine());
    // Text as the framework writes it must pass with a depth limit of 32.
    EXPECT_TRUE (PluginStateFormat::isPlainXml (written.toRawUTF8(), written.getNumBytesAsUTF8(), 32)) << written;

    struct Case
    {
        const char* text;
        bool accepted;
    };
    // With a depth limit of 3, three levels pass and four are refused; unquoted attributes, a raw
    // angle bracket in an attribute, unknown or out-of-range character references, DOCTYPE, broken
    // UTF-8 and text before the root are refused, while comments, processing instructions, CDATA
    // and text after the root pass.
    const Case cases[] = {
        { "<a/>", true },
        { "  <!-- c --><?pi x?>\n<a b='1' c=\"2\">text &amp; &#228; &#xE4;<![CDATA[<x>]]><!-- <y> --><b/></a >trailing",
          true },
        { "<a><b><c></c></b></a>", true },
        { "<a><b><c><d></d></c></b></a>", false }, // deeper than 3 in the call below
        { "<a>", false },
        { "<a></a", false },
        { "<a b=1/>", false },
        { "<a b='<'/>", false },
        { "<a>&unknown;</a>", false },
        { "<a>&#0;</a>", false },
        { "<a>&#x110000;</a>", false },
        { "<a>&#xD800;</a>", false },
        { "<a>&#12345678;</a>", false },
        { "<a>&#;</a>", false },
        { "<!DOCTYPE a><a/>", false },
        { "< a/>", false },
        { "<a><!b/></a>", false },
        { "<a>\xc3</a>", false },
        { "<a>\xe2\x82</a>", false },
        { "<a>\xf8\x88\x80\x80\x80</a>", false },
        { "text<a/>", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PluginStateFormat::isPlainXml (c.text, std::strlen (c.text), 3), c.accepted) << c.text;

    // The text ends at the first NUL, as it does for the parser.
    const char withNul[] = "<a/>\0<<<";
    // The length runs past the NUL, but checking stops at it, so the complete element before it
    // passes.
    EXPECT_TRUE (PluginStateFormat::isPlainXml (withNul, sizeof (withNul) - 1, 3));
    const char cutByNul[] = "<a>\0</a>";
    // Cut at the NUL, the element is left unclosed and refused.
    EXPECT_FALSE (PluginStateFormat::isPlainXml (cutByNul, sizeof (cutByNul) - 1, 3));
}

TEST (PluginStateFormat, ChildNamesMustStayInsideTheirFolder)
{
    // Dots are allowed inside or in front of a name; only a name that is exactly one or two dots
    // is refused.
    for (auto* name : { "Pads", "Keys 2", "...", "a..b", ".hidden" })
        EXPECT_TRUE (PluginStateFormat::isPlainChildName (name)) << name;
    // Refused: empty, current or parent directory, either path separator, an absolute path, and
    // any name starting with a tilde.
    for (auto* name : { "", ".", "..", "a/b", "a\\b", "/abs", "~", "~user" })
        EXPECT_FALSE (PluginStateFormat::isPlainChildName (name)) << name;
}
