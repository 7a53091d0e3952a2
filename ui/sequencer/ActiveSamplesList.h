#pragma once

#include "engine/processor/DRISKAudioProcessor.h"
#include "ui/sequencer/ActiveSampleItem.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/**
    The samples placed on the sequencer, at the bottom of its page: one row per event that names
    a sample, sorted by name, with the sample's folder, pitch classes and the event's
    transposition, and an "X" that asks the page to remove that event.

    The list only reads the engine and the library. The page calls `rebuild` when it adds or
    removes events, and `refresh` on every tick of its timer, so that the list follows events
    reordered, replaced or cleared on the timeline and transpositions refitted to a new scale or
    chord. A row's "X" names its event by identity, so it never removes another event that has
    taken its place in the list.

    Message thread only.
*/
class ActiveSamplesList : public juce::Component, public juce::ListBoxModel
{
public:
    explicit ActiveSamplesList (DRISKAudioProcessor& processorToUse);
    ~ActiveSamplesList() override;

    /** Raised with the current index of the event a row asks to remove. */
    std::function<void (int)> onRemoveRequested;

    /** A row's "X": raises `onRemoveRequested` with the event's index now; nothing when the
        event has gone. */
    void requestRemoval (const std::weak_ptr<SequencerEvent>& event);

    /** Re-reads the engine's events into sorted rows and refreshes the header and the list. */
    void rebuild();

    /** The root whose colour the rows use; shown at once, without a rebuild. */
    void setRootPitchClass (int root);
    int getRootPitchClass() const noexcept { return rootPitchClass; }

    /** "[C, E, G]"; "[]" for no pitch classes. */
    static juce::String pitchClassText (const PitchClassList& pitchClasses);

    const std::vector<ActiveSampleItem>& getRows() const noexcept { return rows; }
    juce::Label& getHeaderLabel() noexcept { return headerLabel; }
    juce::ListBox& getListBox() noexcept { return listBox; }

    static constexpr int rowHeight = 26;

    /** Rebuilds when the engine has published another event list since the last rebuild, else
        takes over refitted transpositions and which events start outside the loop (after a
        shorter loop or a moved start); such rows are tagged, since the engine does not play them. */
    void refresh();

    //==============================================================================
    int getNumRows() override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int row, bool isRowSelected, juce::Component* existing) override;
    void listBoxItemClicked (int, const juce::MouseEvent&) override {}

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    DRISKAudioProcessor& processor;
    int rootPitchClass = 0;
    juce::ListBox listBox;
    juce::Label headerLabel;
    std::vector<ActiveSampleItem> rows;
    uint64_t rowsEventListVersion = 0; ///< the engine's event-list version the rows were built from

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ActiveSamplesList)
};
