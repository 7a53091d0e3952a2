#pragma once

#include "engine/companion/SharedMemoryRegion.h"
#include "engine/companion/SharedScaleState.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <string>

/** Our view of the companion's shared scale state.

    One process-wide view (`get`) is shared by every processor in the process. It maps the
    named object, creating and initialising it when the companion has not made it yet, and
    never writes to an object that already existed. When the object can be neither opened nor
    created the view stays empty for the rest of the process's life and every accessor answers
    0 (the empty text for the name).

    The companion writes the record at any moment and without a lock: every read is a relaxed
    atomic load of one field, so a record that changes while it is being read is taken as read.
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

    /** Opens (or creates) the named object now. A view of its own, for tests; the program
        uses `get`. */
    explicit SharedStateView (const std::string& nameOfObject);

    /** Closes the view. */
    ~SharedStateView();

    /** Any thread: true when the object is mapped. */
    bool hasView() const noexcept { return record.load (std::memory_order_acquire) != nullptr; }

    /** True when this view created the object. */
    bool wasCreatedHere() const noexcept { return createdHere; }

    /** Any thread: the record's fields, or 0 without a view. */
    uint64_t getChangeCounter() const noexcept;
    bool hasChangedSince (uint64_t counter) const noexcept { return getChangeCounter() != counter; }
    int getRoot() const noexcept;
    int getScaleType() const noexcept;
    int getChordRoot() const noexcept;
    uint16_t getChordMask() const noexcept;

    /** Any thread, allocation-free: copies the chord name's bytes up to the first NUL (all 32
        when there is none) into `destination`, ends them with a NUL and returns their number. */
    int copyChordNameBytes (char (&destination)[SharedScaleState::chordNameBytes + 1]) const noexcept;

    /** Message thread (allocates): the chord name as text, see `chordNameFromBytes`. */
    juce::String getChordName() const;

    /** Unmaps the view. Run once when the program or the plug-in library goes away, when no
        poll can run any more; afterwards the accessors answer 0. */
    void close() noexcept;

    /** Text of a chord name's bytes: up to the first NUL within `numBytes`. Bytes that are not
        valid UTF-8, and control characters, become U+FFFD each, so any garbage yields
        well-formed text of one line. */
    static juce::String chordNameFromBytes (const char* bytes, int numBytes);

private:
    SharedMemoryRegion region;
    std::atomic<SharedScaleState*> record { nullptr };
    bool createdHere = false;

    void initialiseCreatedRecord (SharedScaleState& created) noexcept;

    SharedStateView (const SharedStateView&) = delete;
    SharedStateView& operator= (const SharedStateView&) = delete;
};
