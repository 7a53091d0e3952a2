/*
 * Stacks the controls bar over eight rows, takes each row's expand and loading callbacks here, and
 * keeps the overlay across the whole page.
 */
#include "ui/emitter/EmitterPanel.h"
#include "ui/theme/ThemeColours.h"

#include "engine/processor/DRISKAudioProcessor.h"
#include "ui/theme/PitchClassColours.h"

EmitterPanel::EmitterPanel (DRISKAudioProcessor& processorToShow) : processor (processorToShow), bar (processorToShow)
{
    addAndMakeVisible (bar);

    for (int i = 0; i < numRows; ++i)
    {
        auto row = std::make_unique<EmitterRow> (processor, i);
        // Rows only ask; the panel decides which row is expanded, so at most one is.
        row->onToggleExpand = [this] (int index) { toggleExpandedEmitter (index); };
        row->onLoadingStarted = [this] (const juce::String& folderName) {
            overlay.showMessage ("Loading " + folderName + "...");
        };
        // Every load a row starts ends with this call, so the overlay comes down even when the
        // folder was refused.
        row->onLoadingFinished = [this] { overlay.hide(); };
        addAndMakeVisible (*row);
        rows[(size_t) i] = std::move (row);
    }

    // Added last, so that it lies above everything else.
    addChildComponent (overlay);
}

EmitterPanel::~EmitterPanel() = default;

void EmitterPanel::setRootPitchClass (int root)
{
    const int r = reducePitchClass (root);
    bar.setRootPitchClass (r);
    for (auto& row : rows)
        row->setRootPitchClass (r);
}

void EmitterPanel::setExpandedEmitter (int index)
{
    if (index == expandedIndex)
        return;

    // Collapses the old row first; an old index outside the range is skipped.
    if (juce::isPositiveAndBelow (expandedIndex, numRows))
        rows[(size_t) expandedIndex]->setExpanded (false);

    expandedIndex = index;

    if (juce::isPositiveAndBelow (index, numRows))
        rows[(size_t) index]->setExpanded (true);

    // Row heights change, so the rows are laid out again here rather than at the next resize.
    resized();
}

void EmitterPanel::toggleExpandedEmitter (int index)
{
    setExpandedEmitter (index == expandedIndex ? -1 : index);
}

void EmitterPanel::paint (juce::Graphics& g)
{
    g.fillAll (ThemeColours::windowBackground);
}

void EmitterPanel::resized()
{
    const int width = getWidth();
    const int height = getHeight();

    overlay.setBounds (0, 0, width, height);

    const int barBottom = juce::jmin (barHeight, height);
    bar.setBounds (0, 0, width, barBottom);

    auto content = getLocalBounds().withTrimmedTop (barBottom).reduced (8, 4);
    // Rows stack from the top inside an 8 px side margin and 4 px top and bottom margins; all
    // collapsed they take 8 × 40 = 320 px, and with one expanded 420 px.
    for (auto& row : rows)
        row->setBounds (content.removeFromTop (row->isExpanded() ? expandedRowHeight : collapsedRowHeight));
}
