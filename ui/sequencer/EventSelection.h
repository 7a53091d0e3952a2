#pragma once

#include "engine/sequencer/SequencerEngine.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

/**
    The timeline's selected events and its range anchor, held by identity rather than by
    position: whatever changes the engine's event list (a removal from the samples list, a
    move, a clear, an addition), the same events stay selected at their new indices and those
    that are gone drop out. So Delete can only ever remove events the user selected.

    Indices are worked out again whenever the engine has published another event list since
    they were last worked out. Message thread only.
*/
class EventSelection
{
public:
    explicit EventSelection (const SequencerEngine& engineToFollow);

    /** The selected events' current indices, ascending. */
    const std::set<int>& indices() const;

    bool isEmpty() const { return indices().empty(); }
    int size() const { return (int) indices().size(); }
    bool contains (int index) const { return indices().count (index) > 0; }

    /** The events now at these indices become the selection (indices naming no event are
        left out). */
    void select (const std::set<int>& newIndices);

    /** Adds the event at the index when it is not selected, else removes it. */
    void toggle (int index);

    /** Every event of the list. */
    void selectAll();

    /** Empties the selection; the anchor stays. */
    void clear();

    /** The current index of the anchor event; -1 for none or when it is gone. */
    int getAnchor() const;

    /** The event at the index becomes the anchor (-1, or an index naming no event: none). */
    void setAnchor (int index);

private:
    void follow() const;

    const SequencerEngine& engine;
    std::vector<std::weak_ptr<SequencerEvent>> selected;
    std::weak_ptr<SequencerEvent> anchor;

    // Worked out from the handles for one event-list version.
    mutable uint64_t followedVersion = 0;
    mutable bool followed = false;
    mutable std::set<int> currentIndices;
    mutable int currentAnchor = -1;
};
