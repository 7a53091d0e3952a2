#pragma once

#include "ui/LoadingOverlay.h"
#include "ui/looper/LooperControlsBar.h"
#include "ui/looper/PadCard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class DRISKAudioProcessor;

/**
    The "Looper" page: the looper controls bar across the top and below it a grid of 1 to 12
    pad cards; card k steers pad k. The engine always runs its twelve pads, so pads beyond the
    number of cards go on playing untouched.

    Message thread only.
*/
class LooperPanel : public juce::Component
{
public:
    explicit LooperPanel (DRISKAudioProcessor& processorToUse);
    ~LooperPanel() override;

    /** Shows n cards (clamped to 1..12), rebuilding the grid under the overlay for a moment;
        the current count changes nothing. */
    void setPadCount (int n);
    int getPadCount() const noexcept { return padCount; }

    /** Colours the cards with the scale root's colour. */
    void setRootPitchClass (int root);

    /** Builds the cards anew for the current pad count. */
    void rebuildPads();

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Columns and rows of the grid for a number of cards. */
    struct GridShape
    {
        int columns = 1;
        int rows = 1;
    };
    static GridShape padGridShape (int numCards);

    int getNumPadCards() const noexcept { return (int) pads.size(); }
    PadCard* getPadCard (int index) const noexcept;
    LooperControlsBar& getControlsBar() noexcept { return bar; }
    LoadingOverlay& getOverlay() noexcept { return overlay; }

    static constexpr int overlayHideDelayMs = 200;

private:
    DRISKAudioProcessor& processor;
    int rootPitchClass = 0;
    int padCount = LooperControlsBar::defaultPadCount;
    std::vector<std::unique_ptr<PadCard>> pads;
    LooperControlsBar bar;
    LoadingOverlay overlay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LooperPanel)
};
