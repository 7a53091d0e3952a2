/*
 * Lays out the looper page: the controls bar on top and below it a row-major grid of pad cards,
 * rebuilt whenever the bar reports a new pad count. The loading overlay covers the page while the
 * cards are rebuilt and hides after a short delay. The root pitch class is kept here and handed to
 * every card, new ones included.
 */
#include "ui/looper/LooperPanel.h"
#include "ui/theme/ThemeColours.h"

#include "engine/looper/LooperEngine.h"
#include "engine/processor/DRISKAudioProcessor.h"
#include "ui/theme/PitchClassColours.h"

namespace
{
constexpr int margin = 8;
constexpr int gap = 8;
constexpr int barHeight = 36;
} // namespace

LooperPanel::LooperPanel (DRISKAudioProcessor& processorToUse) : processor (processorToUse), bar (processorToUse)
{
    // The bar's first, delayed notification reports the default count, which setPadCount ignores
    // because padCount already equals it.
    bar.onPadCountChanged = [this] (int n) { setPadCount (n); };

    addAndMakeVisible (bar);
    // Added hidden; setPadCount shows it while the grid is rebuilt.
    addChildComponent (overlay);

    rebuildPads();
}

LooperPanel::~LooperPanel()
{
    // Cleared so that no late callback from the bar reaches a panel being destroyed.
    bar.onPadCountChanged = nullptr;
    pads.clear();
}

//==============================================================================
void LooperPanel::setPadCount (int n)
{
    // Example: 0 becomes 1 and 15 becomes 12.
    n = juce::jlimit (1, LooperEngine::numPads, n);
    if (n == padCount)
        return;

    overlay.show();
    padCount = n;
    rebuildPads();
    resized();
    overlay.hideAfter (overlayHideDelayMs);
}

void LooperPanel::setRootPitchClass (int root)
{
    rootPitchClass = reducePitchClass (root);
    bar.repaint();

    for (auto& card : pads)
        card->setRootPitchClass (rootPitchClass);
}

void LooperPanel::rebuildPads()
{
    pads.clear();

    // Builds cards 0 to count - 1, so card k is always given pad index k.
    const int count = juce::jmin (padCount, LooperEngine::numPads);
    for (int index = 0; index < count; ++index)
    {
        auto card = std::make_unique<PadCard> (index, processor);
        card->setRootPitchClass (rootPitchClass);
        addAndMakeVisible (*card);
        pads.push_back (std::move (card));
    }
}

PadCard* LooperPanel::getPadCard (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int) pads.size()) ? pads[(size_t) index].get() : nullptr;
}

//==============================================================================
LooperPanel::GridShape LooperPanel::padGridShape (int numCards)
{
    // Counts of 10 to 12, and any count outside 1 to 9, fall to the 4 by 3 grid.
    switch (numCards)
    {
        case 1:
            return { 1, 1 };
        case 2:
            return { 2, 1 };
        case 3:
            return { 3, 1 };
        case 4:
            return { 2, 2 };
        case 5:
        case 6:
            return { 3, 2 };
        case 7:
        case 8:
            return { 4, 2 };
        case 9:
            return { 3, 3 };
        default:
            return { 4, 3 };
    }
}

void LooperPanel::paint (juce::Graphics& g)
{
    g.fillAll (ThemeColours::windowBackground);
}

void LooperPanel::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int top = juce::jmin (h, barHeight);

    overlay.setBounds (0, 0, w, h);
    bar.setBounds (0, 0, w, top);

    if (pads.empty())
        return;

    // Example: 800 by 600 with four cards gives a 2 by 2 grid, cells (784 - 8) / 2 = 388 wide and
    // (600 - 36 - 16 - 8) / 2 = 270 high.
    const auto shape = padGridShape ((int) pads.size());
    // Truncating division; a negative cell gives zero-sized cards.
    const int cellWidth = (juce::jmax (0, w - 2 * margin) - (shape.columns - 1) * gap) / shape.columns;
    const int cellHeight = (juce::jmax (0, h - top - 2 * margin) - (shape.rows - 1) * gap) / shape.rows;

    for (int k = 0; k < (int) pads.size(); ++k)
    {
        // Cards fill each row left to right; in that example card 3 lands at x 8 + 396 = 404, y 36
        // + 8 + 278 = 322.
        const int column = k % shape.columns;
        const int row = k / shape.columns;
        pads[(size_t) k]->setBounds (margin + column * (cellWidth + gap), top + margin + row * (cellHeight + gap),
                                     cellWidth, cellHeight);
    }
}
