/*
 * Keeps a sorted copy of the engine's sample-naming events and serves it to a ListBox as reusable
 * row components. rebuild reads every event, adds folder and pitch classes from the library, sorts
 * by name and records the event-list version it read. refresh compares that version with the
 * engine's and either rebuilds or patches transposition and loop status into the rows and their
 * visible components in place. A row's button goes through requestRemoval, which turns the event
 * handle back into a current index for onRemoveRequested.
 */
#include "ui/sequencer/ActiveSamplesList.h"
#include "ui/theme/ThemeColours.h"

#include "ui/scalebadge/ChordNames.h"
#include "ui/theme/PitchClassColours.h"
#include "ui/theme/ThemeFonts.h"
#include "ui/sequencer/ActiveSampleRowComponent.h"
#include "ui/sequencer/TimelineCanvas.h"

#include <algorithm>

ActiveSamplesList::ActiveSamplesList (DRISKAudioProcessor& processorToUse) : processor (processorToUse)
{
    headerLabel.setText ("Active Samples", juce::dontSendNotification);
    headerLabel.setColour (juce::Label::textColourId, ThemeColours::secondaryText);
    headerLabel.setFont (makeThemeFont (11.0f));
    addAndMakeVisible (headerLabel);

    listBox.setModel (this);
    listBox.setColour (juce::ListBox::backgroundColourId, ThemeColours::panelBackground);
    listBox.setRowHeight (rowHeight);
    addAndMakeVisible (listBox);
}

ActiveSamplesList::~ActiveSamplesList()
{
    // The list box is a member that still exists after this body, so it is detached from this
    // model before the object is torn down.
    listBox.setModel (nullptr);
}

void ActiveSamplesList::rebuild()
{
    rows.clear();

    auto& engine = processor.sequencerEngine;
    auto& library = processor.sampleLibrary;
    const int numEvents = engine.getNumEvents();
    const double loop = engine.getLoopLength();
    // Stored with the rows, so refresh can tell when their eventIndex values may no longer name
    // the same events.
    rowsEventListVersion = engine.getEventListVersion();

    for (int i = 0; i < numEvents; ++i)
    {
        auto* event = engine.getEvent (i);
        // Events without a sample get no row, so row numbers and event indices differ. Each item
        // keeps both its index and a handle.
        if (event == nullptr || event->sample.isEmpty())
            continue;

        ActiveSampleItem item;
        item.sampleName = event->sample;
        item.eventIndex = i;
        item.transposition = event->transposition.load();
        item.outsideLoop = ! TimelineCanvas::startsInsideLoop (event->start.load(), loop);
        item.event = engine.getEventHandle (i);

        // A sample the library does not hold keeps an empty folder and no pitch classes, so its
        // row shows only the name and "[]".
        if (auto* entry = library.findSample (event->sample))
        {
            item.folderKey = entry->folder;
            item.pitchClasses = entry->pitchClasses;
        }

        rows.push_back (std::move (item));
    }

    // Code point order: upper-case letters before lower-case ones.
    std::stable_sort (rows.begin(), rows.end(), [] (const ActiveSampleItem& a, const ActiveSampleItem& b) {
        return a.sampleName.compare (b.sampleName) < 0;
    });

    headerLabel.setText ("Active Samples (" + juce::String ((int) rows.size()) + ")", juce::dontSendNotification);
    // updateContent makes the list box ask refreshComponentForRow again for the rows it shows.
    listBox.updateContent();
    listBox.repaint();
}

void ActiveSamplesList::requestRemoval (const std::weak_ptr<SequencerEvent>& event)
{
    const auto live = event.lock();
    if (live == nullptr || onRemoveRequested == nullptr)
        return;

    // A live handle whose event the engine no longer lists gives a negative index, and then no
    // callback is raised.
    const int index = processor.sequencerEngine.indexOfEvent (live.get());
    if (index >= 0)
        onRemoveRequested (index);
}

void ActiveSamplesList::refresh()
{
    auto& engine = processor.sequencerEngine;
    // Another version may mean reordered or replaced events, so stored indices cannot be trusted
    // and everything is read again.
    if (engine.getEventListVersion() != rowsEventListVersion)
    {
        rebuild();
        return;
    }

    const double loop = engine.getLoopLength();
    for (int row = 0; row < getNumRows(); ++row)
    {
        auto& item = rows[(size_t) row];
        // With the version unchanged, each stored index still names the event it was built from,
        // so lookup by index is enough here.
        auto* event = engine.getEvent (item.eventIndex);
        if (event == nullptr)
            continue;

        const int transposition = event->transposition.load();
        const bool outside = ! TimelineCanvas::startsInsideLoop (event->start.load(), loop);
        // Unchanged rows are skipped, so a timer tick with nothing new repaints nothing.
        if (transposition == item.transposition && outside == item.outsideLoop)
            continue;

        item.transposition = transposition;
        item.outsideLoop = outside;
        // Rows not on screen have no component. They get the new values from rows when
        // refreshComponentForRow builds them later.
        if (auto* component = dynamic_cast<ActiveSampleRowComponent*> (listBox.getComponentForRowNumber (row)))
        {
            component->setTransposition (transposition);
            component->setOutsideLoop (outside);
        }
    }
}

void ActiveSamplesList::setRootPitchClass (int root)
{
    // Rows built later read this field in refreshComponentForRow. Rows on screen are updated now,
    // with no rebuild.
    rootPitchClass = reducePitchClass (root);

    for (int row = 0; row < getNumRows(); ++row)
        if (auto* component = dynamic_cast<ActiveSampleRowComponent*> (listBox.getComponentForRowNumber (row)))
            component->setRootPitchClass (rootPitchClass);
}

juce::String ActiveSamplesList::pitchClassText (const PitchClassList& pitchClasses)
{
    juce::StringArray parts;
    for (int i = 0; i < pitchClasses.size(); ++i)
        parts.add (noteNameWithSharps (pitchClasses[i]));
    // With no pitch classes the join is empty and the text is "[]".
    return "[" + parts.joinIntoString (", ") + "]";
}

//==============================================================================
int ActiveSamplesList::getNumRows()
{
    return (int) rows.size();
}

juce::Component* ActiveSamplesList::refreshComponentForRow (int row, bool isRowSelected, juce::Component* existing)
{
    // The list box owns the row components, so an unused one is deleted here and the row is left
    // without a component.
    if (row < 0 || row >= getNumRows())
    {
        delete existing;
        return nullptr;
    }

    // A reused component is kept only if it is a row of this type; anything else is replaced.
    auto* component = dynamic_cast<ActiveSampleRowComponent*> (existing);
    if (component == nullptr)
    {
        delete existing;
        component = new ActiveSampleRowComponent (*this);
    }

    const auto& item = rows[(size_t) row];
    // The values follow the field order of Content, with the list's current root and the box's
    // selection state added.
    component->setContent ({ item.sampleName, item.folderKey, item.eventIndex, rootPitchClass, isRowSelected,
                             pitchClassText (item.pitchClasses), item.transposition, item.event, item.outsideLoop });
    return component;
}

//==============================================================================
void ActiveSamplesList::resized()
{
    auto area = getLocalBounds().reduced (4);
    // An 18 px header and a 3 px gap above the list, all inset 4 px from the border drawn in
    // paint.
    headerLabel.setBounds (area.removeFromTop (18));
    area.removeFromTop (3);
    listBox.setBounds (area);
}

void ActiveSamplesList::paint (juce::Graphics& g)
{
    g.fillAll (ThemeColours::panelBackground);
    g.setColour (ThemeColours::faintLine);
    g.drawRect (getLocalBounds(), 1);
}
