#pragma once

#include "ui/library/LibraryFolderInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

class SequencerLibraryPopup;

/** A row of the sequencer library popup's folder list: the folder's name, type tag and figures,
    and "Add Library". A press on the row outside the button opens the folder. */
class FolderRowComponent : public juce::Component
{
public:
    explicit FolderRowComponent (SequencerLibraryPopup& owner);

    void setFolder (const juce::String& name, const LibraryFolderInfo& info, bool isSelected);

    const juce::String& getFolderName() const noexcept { return folderName; }
    juce::TextButton& getAddButton() noexcept { return addButton; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    SequencerLibraryPopup* owner;
    juce::String folderName;
    LibraryFolderInfo info;
    bool selected = false;
    juce::TextButton addButton { "Add Library" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FolderRowComponent)
};
