#pragma once

#include "engine/companion/SharedMemoryObject.h"
#include "engine/companion/SharedScaleState.h"
#include "engine/realtime/SequenceLockedRecord.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

/** Our view of the companion's shared scale state.

    One process-wide view (`get`) is shared by every processor in the process. It opens the
    named object, creating and initialising it when the companion has not made it yet, and never
    writes to an object that already existed. When the object can be neither opened nor created
    the view stays empty and every accessor answers 0 (the empty text for the name).

    The record is never read in place: another process may shrink, remove or replace its object
    at any moment. A thread other than the audio thread reads it whole into a copy of ours
    (`refresh`, and `followName` when the name comes to refer to another object), and the audio
    thread reads only that copy. A read that finds fewer than 80 bytes leaves the copy as it
    was. The companion writes the record at any moment and without a lock, so a record that
    changes while it is being read is taken as read.
*/
class SharedStateView
{
public:
    /** The name under which the companion publishes. */
    static constexpr const char* objectName = "/QuenvaleSharedState";

    /** Any thread: the process-wide view; the first call opens (or creates) the object.
        Initialisation is thread-safe; later calls cost one check. */
    static SharedStateView& get();

    /** Tests only, on one thread before the first `get`: the object name that `get` opens,
        so that tests never touch a real companion's object. */
    static void setObjectNameForTesting (const std::string& name);

    /** Opens (or creates) the named object now and reads it. A view of its own, for tests; the
        program uses `get`. */
    explicit SharedStateView (const std::string& nameOfObject);

    /** Closes the view. */
    ~SharedStateView();

    /** What the audio thread takes over: the last whole record read, and the number of the
        object it came from, which moves each time the view follows the name to another object. */
    struct Copy
    {
        SharedScaleState record;
        uint32_t objectNumber;
    };

    /** Not the audio thread: reads the open object's record again into the copy. */
    void refresh();

    /** Not the audio thread: when the name now refers to another object than the open one (the
        companion removed its object and made another), reads that one from now on. A name that
        refers to nothing leaves the open object as it is: nothing is created here. */
    void followName();

    /** Any thread, one atomic load: moves whenever the copy is rewritten. */
    uint32_t getCopyVersion() const noexcept { return copy.getVersion(); }

    /** Any thread, never waits: the copy and its version, or false while it is being rewritten. */
    bool tryReadCopy (Copy& destination, uint32_t& version) const noexcept
    {
        return copy.tryLoad (destination, version);
    }

    /** Any thread: true once a whole record has been read (until `close`). */
    bool hasView() const noexcept { return recordRead.load (std::memory_order_acquire); }

    /** True when this view created the object. */
    bool wasCreatedHere() const noexcept { return createdHere; }

    /** Not the audio thread: the copy's fields, or 0 without a record. */
    uint64_t getChangeCounter() const noexcept { return copy.load().record.changeCounter; }
    bool hasChangedSince (uint64_t counter) const noexcept { return getChangeCounter() != counter; }
    int getRoot() const noexcept { return copy.load().record.scaleRoot; }
    int getScaleType() const noexcept { return copy.load().record.scaleType; }
    int getChordRoot() const noexcept { return copy.load().record.chordRoot; }
    uint16_t getChordMask() const noexcept { return copy.load().record.chordMask; }

    /** Message thread (allocates): the chord name as text, see `chordNameFromBytes`. */
    juce::String getChordName() const;

    /** Closes the object and empties the copy; afterwards the accessors answer 0. Run once when
        the program or the plug-in library goes away. */
    void close() noexcept;

    /** Text of a chord name's bytes: up to the first NUL within `numBytes`. Bytes that are not
        valid UTF-8, and control characters, become U+FFFD each, so any garbage yields
        well-formed text of one line. */
    static juce::String chordNameFromBytes (const char* bytes, int numBytes);

private:
    const std::string name;
    std::mutex objectLock; // the object and `lastStored`: refresh, followName and close
    SharedMemoryObject object;
    Copy lastStored {};
    bool copyBehind = true;          // lastStored holds more than copy: another object, or nothing stored yet
    SequenceLockedRecord<Copy> copy; // written under objectLock
    std::atomic<bool> recordRead { false };
    bool createdHere = false;

    void readIntoCopy();
    static SharedScaleState neutralRecord() noexcept;

    SharedStateView (const SharedStateView&) = delete;
    SharedStateView& operator= (const SharedStateView&) = delete;
};
