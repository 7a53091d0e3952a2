/*
 * Tests how DRISKAudioProcessor takes over records that a CompanionPublisher writes into a
 * uniquely named shared object, read through a SharedStateView the test attaches. Each step runs
 * in the order the plug-in runs: refresh the view as the poll's timer would, render one block in
 * which the processor takes over the record, then dispatch pending notifications as the editor's
 * timer would. The checks cover the mirrors the editor reads, the notes and push counts handed to
 * the engines, and which handlers run and in what order. Further tests bring out-of-range, garbage
 * and concurrently written records into range and check that mirrors never mix two publications.
 */
#include "tests/support/CompanionPublisher.h"
#include "engine/processor/DRISKAudioProcessor.h"
#include "engine/tuning/Scales.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <random>
#include <thread>

namespace
{
/** A prepared processor that polls an object of its own, with a companion publishing into it
    and a log of the notifications that reach the message thread. */
class CompanionSync : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The view is attached before prepareToPlay, so preparation already works against this
        // test's object.
        processor.setSharedStateViewForTesting (&view);
        processor.prepareToPlay (48000.0, blockSize);
        processor.onScaleChanged = [this] { notifications.push_back ("scale"); };
        processor.onChordChanged = [this] { notifications.push_back ("chord"); };
    }

    /** The poll's timer reading the record, one audio block, then the editor's timer tick. */
    void renderBlock()
    {
        // Stands in for the poll's timer: the view reads the record before the block takes it
        // over.
        view.refresh();
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
        // Runs the installed handlers for whatever the block raised, as the editor's timer tick
        // does.
        processor.dispatchPendingNotifications();
    }

    void setSync (bool on)
    {
        // The parameter takes a normalised value, so 1 is on and 0 is off.
        processor.parameters.getParameter ("syncToVantrel")->setValueNotifyingHost (on ? 1.0f : 0.0f);
    }

    static constexpr int blockSize = 64;

    // Declared in this order, so the processor is destroyed first, then the publisher, the view it
    // points at, and the name.
    UniqueSharedObjectName objectName;
    SharedStateView view { objectName.name };
    CompanionPublisher companion { objectName.name };
    DRISKAudioProcessor processor;
    std::vector<std::string> notifications;
};

struct Publication
{
    int root;
    int type;
    int chordRoot;
    uint16_t mask;
    std::string name;
};

void publish (CompanionPublisher& companion, const Publication& p)
{
    companion.publish (p.root, p.type, p.chordRoot, p.mask, p.name);
}

/** A processor of its own for one case of a table, prepared, with a companion publishing into
    its object and a log of the notifications that reach the message thread. */
struct CaseProcessor
{
    // Each table case gets its own name, view and processor, so every case starts from prepared
    // defaults that no earlier case touched.
    explicit CaseProcessor (int blockSizeToUse) : blockSize (blockSizeToUse)
    {
        processor.setSharedStateViewForTesting (&view);
        processor.prepareToPlay (48000.0, blockSize);
        processor.onScaleChanged = [this] { raised.push_back ("scale"); };
        processor.onChordChanged = [this] { raised.push_back ("chord"); };
    }

    // Detaches the view before the members are destroyed, so the processor never points at a view
    // that is gone.
    ~CaseProcessor() { processor.setSharedStateViewForTesting (nullptr); }

    /** The poll's timer reading the record, one audio block, then the editor's timer tick. */
    void render()
    {
        view.refresh();
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
        processor.dispatchPendingNotifications();
    }

    /** Publishes and takes over `earlier` first, when there is one, and forgets what it raised. */
    void startFrom (const std::optional<Publication>& earlier)
    {
        // With no earlier publication, the case starts from the defaults prepareToPlay set.
        if (! earlier)
            return;
        publish (companion, *earlier);
        render();
        // Only the notifications of the publication under test are compared; push counts are
        // compared as differences instead.
        raised.clear();
    }

    // Declared first, so it is already set when the constructor body prepares with it.
    const int blockSize;
    UniqueSharedObjectName name;
    SharedStateView view { name.name };
    CompanionPublisher companion { name.name };
    DRISKAudioProcessor processor;
    std::vector<std::string> raised;
};
} // namespace

TEST_F (CompanionSync, WithoutACompanionTheNeutralRecordChangesNothing)
{
    renderBlock();

    // The neutral record is all zero except the 16-bit value 12000 (0x2EE0), stored low byte
    // first: 0xE0 at byte 56 and 0x2E at byte 57.
    std::array<uint8_t, 80> expected {};
    expected[56] = 12000 & 0xff;
    expected[57] = 12000 >> 8;
    const auto record = companion.read();
    std::array<uint8_t, 80> actual {};
    // Comparing bytes rather than fields also checks that padding and reserved bytes stay zero.
    std::memcpy (actual.data(), &record, actual.size());
    EXPECT_EQ (actual, expected);

    off_t size = 0;
    mode_t mode = 0;
    ASSERT_TRUE (objectName.getSizeAndMode (size, mode));
    // The object is made at the record's 80 bytes and opened for its owner only.
    EXPECT_EQ (size, 80);
    EXPECT_EQ (mode, (mode_t) 0600);

    const auto mirror = processor.getScaleMirror();
    EXPECT_EQ (mirror.rootPitchClass, 0);
    EXPECT_EQ (mirror.scaleType, 1);
    EXPECT_EQ (mirror.chordMask, 0);
    EXPECT_TRUE (mirror.syncEnabled);

    const auto& notes = processor.getNotesHandedToEngines();
    // Root 0 with type 1 gives these seven notes; with mask 0 the chord comes from the scale's
    // first, third, fifth and seventh notes: 0, 4, 7, 11.
    EXPECT_EQ (notes.keyNotes, (PitchClassList { 0, 2, 4, 5, 7, 9, 11 }));
    EXPECT_EQ (notes.chordNotes, (PitchClassList { 0, 4, 7, 11 }));
    // Only prepareToPlay pushed notes; taking over the neutral record pushes nothing.
    EXPECT_EQ (notes.numKeyNotePushes, 1) << "only prepareToPlay";
    EXPECT_EQ (notes.numChordNotePushes, 1);
    EXPECT_TRUE (notifications.empty());
}

TEST_F (CompanionSync, PublicationsReachTheEnginesAndTheEditor)
{
    struct Case
    {
        const char* description;
        std::optional<Publication> earlier; // taken over before the publication under test
        Publication publication;
        PitchClassList keyNotes;
        PitchClassList chordNotes;
        int keyPushes;
        int chordPushes;
        std::vector<std::string> notifications;
    };

    const PitchClassList cDiatonic { 0, 2, 4, 5, 7, 9, 11 };
    // Type 3 at root 2, listed from the root upward and wrapping past 11 to 1.
    const PitchClassList dHarmonicMinor { 2, 4, 5, 7, 9, 10, 1 };

    // Mask bits are pitch classes as they stand: 0x091 sets bits 0, 4 and 7 and gives {0, 4, 7},
    // and 0x084 gives {2, 7} though the chord root is 2. A mask of 0 takes the chord from the
    // scale, so D harmonic minor gives {2, 5, 9, 1}. A changed chord root or name alone raises
    // "chord" without pushing notes.
    const Case cases[] = {
        { "chord mask only", std::nullopt, { 0, 1, 0, 0x091, "C" }, cDiatonic, { 0, 4, 7 }, 0, 1, { "chord" } },
        { "root and type with no chord",
          std::nullopt,
          { 2, 3, 0, 0, "" },
          dHarmonicMinor,
          { 2, 5, 9, 1 },
          1,
          1,
          { "scale" } },
        { "scale and chord at once",
          std::nullopt,
          { 7, 1, 2, 0x084, "D5" },
          { 7, 9, 11, 0, 2, 4, 6 },
          { 2, 7 },
          1,
          1,
          { "scale", "chord" } },
        { "scale changes while the chord goes back to the scale's",
          Publication { 0, 1, 0, 0x091, "C" },
          { 2, 3, 0, 0, "" },
          dHarmonicMinor,
          { 2, 5, 9, 1 },
          1,
          2,
          { "scale", "chord" } },
        { "counter moves, nothing changed", std::nullopt, { 0, 1, 0, 0, "" }, cDiatonic, { 0, 4, 7, 11 }, 0, 0, {} },
        // The notes stay, but the badge names the chord by its root and name.
        { "chord root and name only",
          std::nullopt,
          { 0, 1, 5, 0, "F" },
          cDiatonic,
          { 0, 4, 7, 11 },
          0,
          0,
          { "chord" } },
        { "chord root only",
          Publication { 0, 1, 0, 0x489, "m7" },
          { 0, 1, 3, 0x489, "m7" },
          cDiatonic,
          { 0, 3, 7, 10 },
          0,
          0,
          { "chord" } },
        { "chord name only",
          Publication { 0, 1, 3, 0x489, "m7" },
          { 0, 1, 3, 0x489, "6" },
          cDiatonic,
          { 0, 3, 7, 10 },
          0,
          0,
          { "chord" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        CaseProcessor one (blockSize);
        auto& caseProcessor = one.processor;
        auto& caseCompanion = one.companion;
        const auto& raised = one.raised;
        const auto render = [&one] { one.render(); };

        // The earlier publication is taken over before the snapshot, so its pushes are not
        // counted.
        one.startFrom (c.earlier);
        // Held as a copy, so later pushes cannot change it.
        const auto before = caseProcessor.getNotesHandedToEngines();

        publish (caseCompanion, c.publication);
        render();

        const auto& after = caseProcessor.getNotesHandedToEngines();
        EXPECT_EQ (after.keyNotes, c.keyNotes);
        EXPECT_EQ (after.chordNotes, c.chordNotes);
        EXPECT_EQ (after.numKeyNotePushes - before.numKeyNotePushes, c.keyPushes);
        EXPECT_EQ (after.numChordNotePushes - before.numChordNotePushes, c.chordPushes);
        EXPECT_EQ (raised, c.notifications);

        const auto mirror = caseProcessor.getScaleMirror();
        EXPECT_EQ (mirror.rootPitchClass, c.publication.root);
        EXPECT_EQ (mirror.scaleType, c.publication.type);
        EXPECT_EQ (mirror.chordRoot, c.publication.chordRoot);
        EXPECT_EQ (mirror.chordMask, c.publication.mask);
        EXPECT_EQ (mirror.chordName, juce::String (c.publication.name));
        // The processor remembers the counter of the last record it took over, which must be the
        // companion's latest.
        EXPECT_EQ (caseProcessor.getLastSharedStateCounter(), caseCompanion.getCounter());

        // Taken over once: the next block changes nothing.
        render();
        EXPECT_EQ (caseProcessor.getNotesHandedToEngines().numKeyNotePushes, after.numKeyNotePushes);
        // The log is unchanged, so the second block raised nothing.
        EXPECT_EQ (raised, c.notifications);
    }
}

TEST_F (CompanionSync, ChordNameFieldIsTakenUpToItsFirstNul)
{
    // Thirty-two bytes fill the name field with no NUL after them, and the name is still taken
    // whole.
    const std::string thirtyTwo = "Bbmaj9#11(no3)/F over a pedal xy";
    ASSERT_EQ (thirtyTwo.size(), 32u);
    companion.publish (0, 1, 10, 0, thirtyTwo);
    renderBlock();
    EXPECT_EQ (processor.getScaleMirror().chordName, juce::String (thirtyTwo));

    // The explicit length keeps the bytes after the NUL in the field, but the name stops at the
    // NUL.
    companion.publish (0, 1, 9, 0, std::string ("Am\0stale bytes", 14));
    renderBlock();
    EXPECT_EQ (processor.getScaleMirror().chordName, "Am");
}

TEST_F (CompanionSync, SyncOffIgnoresTheCompanionUntilSwitchedOnAgain)
{
    setSync (false);
    companion.publish (4, 3, 4, 0, "E");
    // With sync off, the block leaves the published record untaken.
    renderBlock();

    auto mirror = processor.getScaleMirror();
    EXPECT_FALSE (mirror.syncEnabled);
    EXPECT_EQ (mirror.rootPitchClass, 0);
    // Still only the push from prepareToPlay.
    EXPECT_EQ (processor.getNotesHandedToEngines().numKeyNotePushes, 1);
    EXPECT_TRUE (notifications.empty());

    setSync (true);
    // The record published while sync was off is taken over by the first block after switching on,
    // with no new publication.
    renderBlock();

    mirror = processor.getScaleMirror();
    EXPECT_TRUE (mirror.syncEnabled);
    EXPECT_EQ (mirror.rootPitchClass, 4);
    EXPECT_EQ (mirror.scaleType, 3);
    EXPECT_EQ (processor.getNotesHandedToEngines().keyNotes, buildKeyNotes (4, 3));
    // Chord root 4 and the name E differ from the defaults, so the chord is raised along with the
    // scale.
    EXPECT_EQ (notifications, (std::vector<std::string> { "scale", "chord" })); // the chord is now named E
}

TEST_F (CompanionSync, NotificationsRunOnlyForTheHandlersInstalledWhenDispatched)
{
    // Raised, but the editor closed before its timer ran: nothing runs, now or later.
    companion.publish (5, 1, 5, 0x0a4, "Fsus");
    view.refresh();
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    // Handlers are removed between the block and the dispatch, as when the editor closes before
    // its timer fires.
    processor.onScaleChanged = nullptr;
    processor.onChordChanged = nullptr;
    processor.dispatchPendingNotifications();

    processor.onScaleChanged = [this] { notifications.push_back ("scale"); };
    processor.onChordChanged = [this] { notifications.push_back ("chord"); };
    // The first dispatch consumed the pending notifications with no handler installed, so
    // reinstalled handlers see nothing.
    processor.dispatchPendingNotifications();
    EXPECT_TRUE (notifications.empty());

    // Several raises before one dispatch run each handler once, scale first.
    companion.publish (6, 1, 6, 0x0a4, "Fsus");
    view.refresh();
    processor.processBlock (block, midi);
    companion.publish (6, 1, 6, 0x091, "C");
    view.refresh();
    processor.processBlock (block, midi);
    companion.publish (7, 2, 6, 0x091, "C");
    view.refresh();
    processor.processBlock (block, midi);
    processor.dispatchPendingNotifications();
    EXPECT_EQ (notifications, (std::vector<std::string> { "scale", "chord" }));
}

TEST_F (CompanionSync, FieldsOutsideTheirRangesAreBroughtIntoThem)
{
    struct Case
    {
        const char* description;
        std::optional<Publication> earlier; // taken over before the publication under test
        Publication publication;
        int root, type, chordRoot;
        uint16_t mask;
        juce::String name;
        PitchClassList keyNotes, chordNotes;
        std::vector<std::string> notifications;
    };

    // U+FFFD, the Unicode replacement character, which stands in for each control character in a
    // name.
    const auto replacement = juce::String::charToString ((juce::juce_wchar) 0xfffd);
    // Type 1 at root 1.
    const PitchClassList cSharpDiatonic { 1, 3, 5, 6, 8, 10, 0 };

    // Roots wrap modulo 12 from either side: -11 becomes 1, 23 and 35 become 11, INT_MIN
    // (-2147483648) becomes 4 and INT_MAX becomes 7. Types clamp to 0..6, so 9 and INT_MAX give 6
    // and INT_MIN gives 0. A six-note scale such as type 6 at root 11 yields a three-note chord
    // {11, 3, 7}. 0xf091 keeps 0x091, and 0xf000 leaves 0, so the chord comes from the scale. Tab,
    // newline and DEL each become U+FFFD.
    const Case cases[] = {
        { "a negative root counts from below",
          std::nullopt,
          { -11, 1, 0, 0, "" },
          1,
          1,
          0,
          0,
          "",
          cSharpDiatonic,
          { 1, 5, 8, 0 },
          { "scale" } },
        { "the same root, once negative, once not, is no change",
          Publication { 1, 1, 1, 0, "" },
          { -11, 1, -11, 0, "" },
          1,
          1,
          1,
          0,
          "",
          cSharpDiatonic,
          { 1, 5, 8, 0 },
          {} },
        { "a root above 11 wraps, a type above the table is the last",
          std::nullopt,
          { 23, 9, 35, 0, "" },
          11,
          6,
          11,
          0,
          "",
          { 11, 1, 3, 5, 7, 9 },
          { 11, 3, 7 },
          { "scale", "chord" } },
        { "the smallest values",
          std::nullopt,
          { INT_MIN, INT_MIN, INT_MIN, 0, "" },
          4,
          0,
          4,
          0,
          "",
          { 4, 6, 8, 10, 11, 1, 3 },
          { 4, 8, 11, 3 },
          { "scale", "chord" } },
        { "the largest values",
          std::nullopt,
          { INT_MAX, INT_MAX, INT_MAX, 0, "" },
          7,
          6,
          7,
          0,
          "",
          { 7, 9, 11, 1, 3, 5 },
          { 7, 11, 3 },
          { "scale", "chord" } },
        { "a mask's bits above 11 are dropped",
          std::nullopt,
          { 0, 1, 0, 0xf091, "C" },
          0,
          1,
          0,
          0x091,
          "C",
          { 0, 2, 4, 5, 7, 9, 11 },
          { 0, 4, 7 },
          { "chord" } },
        { "a mask of only those bits gives no chord: it comes from the scale",
          Publication { 0, 1, 0, 0x091, "C" },
          { 0, 1, 0, 0xf000, "C" },
          0,
          1,
          0,
          0,
          "C",
          { 0, 2, 4, 5, 7, 9, 11 },
          { 0, 4, 7, 11 },
          { "chord" } },
        { "control characters in the name",
          std::nullopt,
          { 0, 1, 0, 0, "C\tmaj\n7\x7f" },
          0,
          1,
          0,
          0,
          "C" + replacement + "maj" + replacement + "7" + replacement,
          { 0, 2, 4, 5, 7, 9, 11 },
          { 0, 4, 7, 11 },
          { "chord" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        CaseProcessor one (blockSize);
        auto& caseProcessor = one.processor;
        const auto& raised = one.raised;
        const auto render = [&one] { one.render(); };

        one.startFrom (c.earlier);
        publish (one.companion, c.publication);
        render();

        const auto mirror = caseProcessor.getScaleMirror();
        EXPECT_EQ (mirror.rootPitchClass, c.root);
        EXPECT_EQ (mirror.scaleType, c.type);
        EXPECT_EQ (mirror.chordRoot, c.chordRoot);
        EXPECT_EQ (mirror.chordMask, c.mask);
        EXPECT_EQ (mirror.chordName, c.name);
        // The processor's own root and type parameters hold the normalised values too, not only
        // the mirror.
        EXPECT_EQ (caseProcessor.rootPitchClass.load(), c.root);
        EXPECT_EQ (caseProcessor.scaleType.load(), c.type);

        const auto& notes = caseProcessor.getNotesHandedToEngines();
        EXPECT_EQ (notes.keyNotes, c.keyNotes);
        EXPECT_EQ (notes.chordNotes, c.chordNotes);
        EXPECT_EQ (raised, c.notifications);
    }
}

TEST_F (CompanionSync, GarbageInTheRecordIsBroughtIntoRange)
{
    // A fixed seed makes any failing record reproducible.
    std::mt19937 random (1234);
    const auto randomBytes = [&] (size_t count) {
        std::vector<uint8_t> bytes (count);
        for (auto& b : bytes)
            b = (uint8_t) random();
        return bytes;
    };

    // An ASSERT in here ends only this call of the lambda, but gtest still records the failure and
    // the test fails.
    const auto checkTakenOver = [&] {
        const auto record = companion.read();
        const auto mirror = processor.getScaleMirror();
        ASSERT_EQ (mirror.rootPitchClass, pitchClassOf (record.scaleRoot));
        ASSERT_EQ (mirror.scaleType, clampScaleType (record.scaleType));
        ASSERT_EQ (mirror.chordRoot, pitchClassOf (record.chordRoot));
        ASSERT_EQ (mirror.chordMask, record.chordMask & 0x0fff);
        // The expected values come from the same normalising helpers, so this checks that every
        // field went through them.
        ASSERT_EQ (mirror.chordName, SharedStateView::chordNameFromBytes (record.chordName, 32));
        ASSERT_TRUE (juce::CharPointer_UTF8::isValidString (mirror.chordName.toRawUTF8(),
                                                            (int) mirror.chordName.getNumBytesAsUTF8()));

        // Whatever arrived, the engines hold pitch classes 0..11 that belong to the mirrors.
        const auto& notes = processor.getNotesHandedToEngines();
        ASSERT_EQ (notes.keyNotes, buildKeyNotes (mirror.rootPitchClass, mirror.scaleType));
        ASSERT_EQ (notes.chordNotes, buildChordNotes (mirror.chordMask, mirror.rootPitchClass, mirror.scaleType));
        for (const auto& list : { notes.keyNotes, notes.chordNotes })
            for (const auto pitchClass : list)
                ASSERT_TRUE (juce::isPositiveAndBelow (pitchClass, 12)) << pitchClass;
    };

    // Values just outside 0..11 on both sides and at the limits, with every mask bit set and a
    // name of 0xff bytes, which never occur in valid UTF-8.
    const int32_t extremes[] = { INT_MIN, -1, 12, INT_MAX };
    for (auto value : extremes)
    {
        companion.publish (value, value, value, 0xffff, std::string (32, '\xff'));
        renderBlock();
        checkTakenOver();
    }

    for (int i = 0; i < 500; ++i)
    {
        // Random bytes cover every field from scaleRoot up to reserved54.
        const auto fields =
            randomBytes (offsetof (SharedScaleState, reserved54) - offsetof (SharedScaleState, scaleRoot));
        companion.writeRaw (offsetof (SharedScaleState, scaleRoot), fields.data(), fields.size());
        if (i % 7 == 0) // now and then a small, plausible mask, so that chords derive from scales too
            companion.writeRaw (offsetof (SharedScaleState, chordMask), "\0\0", 2);
        // Moving the counter marks the raw bytes as a new publication for the next block.
        companion.moveCounter();
        renderBlock();
        checkTakenOver();
    }
}

TEST_F (CompanionSync, TheEditorAlwaysReadsOneConsistentSet)
{
    // The audio thread takes over publications whose six values all derive from one number (each
    // within its range; the name carries the number whole); the message thread meanwhile reads
    // the mirrors and must never see two numbers mixed.
    constexpr int numPublications = 3000;
    // The audio thread sets this when it finishes; the test thread plays the editor meanwhile.
    std::atomic<bool> audioDone { false };
    std::atomic<int> scaleRuns { 0 };
    processor.onScaleChanged = [&] { ++scaleRuns; };

    std::thread audioThread ([&] {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        for (int k = 1; k <= numPublications; ++k)
        {
            // Every value is derived from k: for k = 30 this gives root 6, type 2, chord root 2,
            // mask 30 and name "30". Since k is at most 3000, k & 0xfff is k itself, so a
            // consistent set matches exactly.
            companion.publish (k % 12, k % 7, (k / 12) % 12, (uint16_t) (k & 0xfff), std::to_string (k));
            view.refresh(); // standing in for the poll's timer
            processor.processBlock (block, midi);
        }
        audioDone = true;
    });

    int reads = 0;
    std::string mixedSet;
    // The condition is checked after the body, so at least one read always happens.
    do // at least one read, even when a loaded machine lets the audio thread finish first
    {
        const auto mirror = processor.getScaleMirror();
        processor.dispatchPendingNotifications();
        ++reads;

        // An empty name reads as 0, which no publication uses, since k starts at 1.
        const int k = mirror.chordName.getIntValue();
        if (k != 0 // 0: nothing taken over yet
            && (mirror.rootPitchClass != k % 12 || mirror.scaleType != k % 7 || mirror.chordRoot != (k / 12) % 12
                || mirror.chordMask != (k & 0xfff)))
        {
            mixedSet = "name " + std::to_string (k) + ", root " + std::to_string (mirror.rootPitchClass) + ", type "
                       + std::to_string (mirror.scaleType) + ", chord root " + std::to_string (mirror.chordRoot);
        }
    } while (! audioDone.load() && mixedSet.empty());
    audioThread.join();

    EXPECT_EQ (mixedSet, "");
    EXPECT_GT (reads, 0);
    // After the join, the mirrors hold the last publication.
    EXPECT_EQ (processor.getScaleMirror().chordName, juce::String (numPublications));
}

TEST_F (CompanionSync, ACompanionWritingDuringThePollIsTakenAsRead)
{
    std::atomic<bool> stop { false };
    std::thread companionThread ([&] {
        // The writer has its own mapping on its own thread and moves the counter without pause, so
        // a block may read a record halfway through a write.
        CompanionPublisher writer (objectName.name);
        std::mt19937 random (99);
        while (! stop.load())
        {
            uint8_t fields[46];
            for (auto& b : fields)
                b = (uint8_t) random();
            writer.writeRaw (offsetof (SharedScaleState, scaleRoot), fields, sizeof (fields));
            writer.moveCounter();
        }
    });

    // Whatever mix of two publications a block read, the engines hold the notes of the mirrors
    // it wrote, and the chord name is valid text.
    std::string mismatch;
    // Stops at the first block whose engines disagree with its mirrors or whose name is not valid
    // UTF-8.
    for (int i = 0; i < 2000 && mismatch.empty(); ++i)
    {
        renderBlock();
        const auto mirror = processor.getScaleMirror();
        const auto& notes = processor.getNotesHandedToEngines();
        if (notes.keyNotes != buildKeyNotes (mirror.rootPitchClass, mirror.scaleType)
            || notes.chordNotes != buildChordNotes (mirror.chordMask, mirror.rootPitchClass, mirror.scaleType)
            || ! juce::CharPointer_UTF8::isValidString (mirror.chordName.toRawUTF8(),
                                                        (int) mirror.chordName.getNumBytesAsUTF8()))
            mismatch = "block " + std::to_string (i) + ": root " + std::to_string (mirror.rootPitchClass) + ", type "
                       + std::to_string (mirror.scaleType) + ", mask " + std::to_string (mirror.chordMask);
    }

    stop = true;
    companionThread.join();
    EXPECT_EQ (mismatch, "");

    // Taken as read, never waited for: one more block catches up with the last counter, and a
    // later publication is taken over whole.
    renderBlock();
    EXPECT_EQ (processor.getLastSharedStateCounter(), companion.getCounter());
    companion.publish (9, 2, 4, 0x091, "Cadd");
    renderBlock();
    const auto mirror = processor.getScaleMirror();
    EXPECT_EQ (mirror.rootPitchClass, 9);
    EXPECT_EQ (mirror.scaleType, 2);
    EXPECT_EQ (mirror.chordRoot, 4);
    EXPECT_EQ (mirror.chordMask, 0x091);
    EXPECT_EQ (mirror.chordName, "Cadd");
    // Mask 0x091 gives {0, 4, 7} whatever the chord root, here 4.
    EXPECT_EQ (processor.getNotesHandedToEngines().chordNotes, (PitchClassList { 0, 4, 7 }));
}

// The companion's object is opened by the first processor that needs it, through the
// process-wide view (pointed at an object of this test run by the test environment).
TEST (CompanionView, OpenedWhenPlaybackIsPreparedWithSyncOnElseAtTheFirstPollAfterSwitchingItOn)
{
    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;

    // No test view is attached, so this processor uses the process-wide view.
    DRISKAudioProcessor withSync;
    EXPECT_FALSE (withSync.hasOpenedCompanionView());
    withSync.prepareToPlay (48000.0, 64);
    // Sync is on by default, so preparation opens the view.
    EXPECT_TRUE (withSync.hasOpenedCompanionView()) << "opened before any block";

    DRISKAudioProcessor withoutSync;
    withoutSync.parameters.getParameter ("syncToVantrel")->setValueNotifyingHost (0.0f);
    withoutSync.prepareToPlay (48000.0, 64);
    // Three blocks with sync off leave the view unopened.
    for (int i = 0; i < 3; ++i)
        withoutSync.processBlock (block, midi);
    EXPECT_FALSE (withoutSync.hasOpenedCompanionView()) << "never opened while sync stays off";

    withoutSync.parameters.getParameter ("syncToVantrel")->setValueNotifyingHost (1.0f);
    // The first block after sync is switched on opens the view.
    withoutSync.processBlock (block, midi);
    EXPECT_TRUE (withoutSync.hasOpenedCompanionView());
}
