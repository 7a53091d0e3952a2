/*
 * Holds the selection and anchor as weak event handles and works out their indices lazily. Every
 * mutator clears followed. Each reader calls follow, which recomputes the index set and the anchor
 * index only when followed is cleared or the engine's event-list version has changed. The cache
 * members are mutable, so const readers can refresh it.
 */
#include "ui/sequencer/EventSelection.h"

#include <unordered_set>

EventSelection::EventSelection (const SequencerEngine& engineToFollow) : engine (engineToFollow) {}

void EventSelection::follow() const
{
    const uint64_t version = engine.getEventListVersion();
    if (followed && version == followedVersion)
        return;

    followed = true;
    followedVersion = version;
    currentIndices.clear();
    currentAnchor = -1;

    // Only live events are looked for, so an address can name no other event.
    std::unordered_set<const SequencerEvent*> wanted;
    for (const auto& handle : selected)
        if (const auto event = handle.lock())
            wanted.insert (event.get());

    const auto anchorEvent = anchor.lock();
    // With no live handles the cache stays empty with anchor -1, and the event list is not
    // scanned.
    if (wanted.empty() && anchorEvent == nullptr)
        return;

    const int numEvents = engine.getNumEvents();
    for (int i = 0; i < numEvents; ++i)
    {
        const auto* event = engine.getEvent (i);
        // Events are matched by address against the live set, so the same event is found at
        // whatever index it now has.
        if (wanted.count (event) > 0)
            currentIndices.insert (i);
        if (event == anchorEvent.get())
            currentAnchor = i;
    }
}

const std::set<int>& EventSelection::indices() const
{
    follow();
    return currentIndices;
}

void EventSelection::select (const std::set<int>& newIndices)
{
    selected.clear();
    for (const int index : newIndices)
    {
        auto handle = engine.getEventHandle (index);
        // An expired handle means the index names no event, so it is left out of the selection.
        if (! handle.expired())
            selected.push_back (std::move (handle));
    }
    followed = false;
}

void EventSelection::toggle (int index)
{
    // Works on a copy of the current indices: with {2, 5} selected, toggling 5 gives {2} and
    // toggling 3 gives {2, 3, 5}.
    auto now = indices();
    if (now.erase (index) == 0)
        now.insert (index);
    select (now);
}

void EventSelection::selectAll()
{
    std::set<int> all;
    for (int i = 0; i < engine.getNumEvents(); ++i)
        all.insert (i);
    select (all);
}

void EventSelection::clear()
{
    selected.clear();
    followed = false;
}

int EventSelection::getAnchor() const
{
    follow();
    return currentAnchor;
}

void EventSelection::setAnchor (int index)
{
    anchor = engine.getEventHandle (index);
    followed = false;
}
