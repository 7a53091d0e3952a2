#pragma once

#include "ui/LoadingOverlay.h"
#include "ui/emitter/EmitterControlsBar.h"
#include "ui/emitter/EmitterRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class DRISKAudioProcessor;

/** The "Emitter" page: the start/stop bar over eight emitter rows, at most one of them
    expanded, and a loading overlay that names the folder a row is loading. Message thread. */
class EmitterPanel final : public juce::Component
{
public:
    static constexpr int numRows = 8;
    static constexpr int barHeight = 36;
    static constexpr int expandedRowHeight = 140;
    static constexpr int collapsedRowHeight = 40;

    explicit EmitterPanel (DRISKAudioProcessor& processorToShow);
    ~EmitterPanel() override;

    /** The scale root, taken modulo 12, for the bar and every row. */
    void setRootPitchClass (int root);

    /** Expands row `index` and collapses the one expanded before; a value outside 0..7
        collapses it and expands none (the value is still kept). */
    void setExpandedEmitter (int index);

    /** Collapses the row when it is the expanded one, else expands it. */
    void toggleExpandedEmitter (int index);

    /** The value last given to setExpandedEmitter; -1 at first. */
    int getExpandedEmitter() const noexcept { return expandedIndex; }

    EmitterControlsBar& getBar() noexcept { return bar; }
    EmitterRow& getRow (int index) noexcept { return *rows[(size_t) index]; }
    LoadingOverlay& getOverlay() noexcept { return overlay; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    DRISKAudioProcessor& processor;
    EmitterControlsBar bar;
    std::array<std::unique_ptr<EmitterRow>, numRows> rows;
    int expandedIndex = -1;
    LoadingOverlay overlay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmitterPanel)
};
