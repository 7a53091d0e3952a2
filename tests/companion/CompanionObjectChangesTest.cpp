#include "tests/support/BackgroundAudioThread.h"
#include "tests/support/CompanionPublisher.h"
#include "engine/processor/DRISKAudioProcessor.h"
#include "engine/tuning/Scales.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

// Another process of the user may shrink, remove or replace the companion's object at any
// moment while blocks render. None of it may crash or stall us; while no whole record can be
// read the last scale stays, and a record made again under the name is followed within a second
// by the poll's own timer, with no editor open.
namespace
{
struct Scale
{
    int root;
    int type;
};

/** What another process does to the object, with the plain system calls it would use. */
namespace OtherProcess
{
void resize (const std::string& name, off_t size)
{
    const int fd = ::shm_open (name.c_str(), O_RDWR, 0);
    ASSERT_GE (fd, 0);
    EXPECT_EQ (::ftruncate (fd, size), 0);
    ::close (fd);
}

void remove (const std::string& name)
{
    EXPECT_EQ (::shm_unlink (name.c_str()), 0);
}

/** Opens the object as a publisher that starts afresh does: O_TRUNC empties the same object. */
void openTruncating (const std::string& name)
{
    const int fd = ::shm_open (name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE (fd, 0);
    ::close (fd);
}

void create (const std::string& name, off_t size)
{
    const int fd = ::shm_open (name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE (fd, 0);
    EXPECT_EQ (::ftruncate (fd, size), 0);
    ::close (fd);
}
} // namespace OtherProcess

/** A processor polling an object of its own, blocks rendering on a background audio thread,
    and the message thread played by the test: pumping the message loop runs the poll's timer. */
class CompanionObjectChanges
{
public:
    explicit CompanionObjectChanges (Scale first)
    {
        processor.setSharedStateViewForTesting (&view);
        processor.prepareToPlay (48000.0, 64);
        processor.onScaleChanged = [this] { ++scaleNotifications; };
        publisher.emplace (objectName.name);
        publisher->publish (first.root, first.type, first.root, 0, "first");
        view.refresh();
        renderOneBlock();
        processor.dispatchPendingNotifications();
        scaleNotifications = 0;
    }

    ~CompanionObjectChanges()
    {
        audio.reset();
        processor.setSharedStateViewForTesting (nullptr);
    }

    void startAudio()
    {
        audio.emplace ([this] (int) { renderOneBlock(); });
    }

    void stopAudio() { audio.reset(); }

    /** Runs the message loop (the poll's timer, the editor's dispatch) while blocks render, for
        at least `milliseconds` and at least `blocks` blocks. */
    void runFor (double milliseconds, int blocks)
    {
        const int until = audio->getBlocksRendered() + blocks;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        while (juce::Time::getMillisecondCounterHiRes() - start < milliseconds || audio->getBlocksRendered() < until)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            processor.dispatchPendingNotifications();
        }
    }

    /** Runs the message loop until the mirrors show `scale`, for at most a second; true if they did. */
    bool followsWithinASecond (Scale scale)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        while (juce::Time::getMillisecondCounterHiRes() - start < 1000.0)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            processor.dispatchPendingNotifications();
            const auto mirror = processor.getScaleMirror();
            if (mirror.rootPitchClass == scale.root && mirror.scaleType == scale.type)
                return true;
        }
        return false;
    }

    bool showsScale (Scale scale) const
    {
        const auto mirror = processor.getScaleMirror();
        return mirror.rootPitchClass == scale.root && mirror.scaleType == scale.type;
    }

    int blocksRendered() const { return audio->getBlocksRendered(); }

    UniqueSharedObjectName objectName;
    SharedStateView view { objectName.name };
    std::optional<CompanionPublisher> publisher;
    DRISKAudioProcessor processor;
    int scaleNotifications = 0;

private:
    void renderOneBlock()
    {
        buffer.clear();
        midi.clear();
        processor.processBlock (buffer, midi);
    }

    juce::AudioBuffer<float> buffer { 2, 64 };
    juce::MidiBuffer midi;
    std::optional<BackgroundAudioThread> audio;
};
} // namespace

TEST (CompanionObjectChanges, NothingAnotherProcessDoesCrashesUsAndARecordMadeAgainIsFollowed)
{
    struct Case
    {
        const char* description;
        std::function<void (const std::string& name)> change;
        bool leavesNoObject;
        // Done after the change has had time to reach the poll; none when nothing follows.
        std::function<void (const std::string& name)> thenBeforePublishing;
        bool publishesAgain;
    };

    const auto nothing = [] (const std::string&) {};
    const Case cases[] = {
        { "shrunk to nothing", [] (auto& name) { OtherProcess::resize (name, 0); }, false, nothing, false },
        { "shrunk to 40 bytes", [] (auto& name) { OtherProcess::resize (name, 40); }, false, nothing, false },
        { "removed", [] (auto& name) { OtherProcess::remove (name); }, true, nothing, false },
        { "removed, then made again with another scale", [] (auto& name) { OtherProcess::remove (name); }, true,
          nothing, true },
        { "emptied by an open with O_TRUNC, then sized and published",
          [] (auto& name) { OtherProcess::openTruncating (name); }, false,
          [] (auto& name) { OtherProcess::resize (name, 80); }, true },
        { "shrunk to nothing, then sized and published again", [] (auto& name) { OtherProcess::resize (name, 0); },
          false, [] (auto& name) { OtherProcess::resize (name, 80); }, true },
        { "removed, then made again larger", [] (auto& name) { OtherProcess::remove (name); }, true,
          [] (auto& name) { OtherProcess::create (name, 4096); }, true },
    };

    const Scale first { 2, 3 };
    const Scale second { 9, 5 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        CompanionObjectChanges fixture (first);
        ASSERT_TRUE (fixture.showsScale (first));
        fixture.startAudio();

        // The publisher lets go of its own mapping first: its writes would fault too.
        fixture.publisher.reset();
        c.change (fixture.objectName.name);

        // Longer than a check of the name: no whole record, the last scale stays, and blocks go on.
        const int blocksBefore = fixture.blocksRendered();
        fixture.runFor (400.0, 50);
        EXPECT_GT (fixture.blocksRendered(), blocksBefore + 50);
        EXPECT_TRUE (fixture.showsScale (first));
        EXPECT_EQ (fixture.scaleNotifications, 0);
        EXPECT_EQ (fixture.objectName.exists(), ! c.leavesNoObject) << "a removed object is not made again here";

        c.thenBeforePublishing (fixture.objectName.name);
        fixture.runFor (100.0, 10);
        EXPECT_TRUE (fixture.showsScale (first)) << "a record nothing was published into changes nothing";

        if (! c.publishesAgain)
            continue;

        // A publisher starting afresh: its counter starts where the old one's was (1) and must
        // be taken over all the same.
        fixture.publisher.emplace (fixture.objectName.name);
        ASSERT_TRUE (fixture.publisher->isMapped());
        fixture.publisher->publish (second.root, second.type, second.root, 0, "second");
        EXPECT_TRUE (fixture.followsWithinASecond (second));
        EXPECT_EQ (fixture.scaleNotifications, 1) << "the badge is told";

        fixture.stopAudio();
        EXPECT_EQ (fixture.processor.getNotesHandedToEngines().keyNotes, buildKeyNotes (second.root, second.type));
    }
}

// The poll's timer reads publications with no editor open and no test helper: the message loop
// alone brings them to the next block.
TEST (CompanionObjectChanges, ThePollsTimerBringsPublicationsWithoutAnEditor)
{
    CompanionObjectChanges fixture ({ 0, 1 });
    fixture.startAudio();
    fixture.publisher->publish (4, 2, 4, 0x091, "E");
    EXPECT_TRUE (fixture.followsWithinASecond ({ 4, 2 }));
    EXPECT_EQ (fixture.processor.getScaleMirror().chordMask, 0x091);
}
