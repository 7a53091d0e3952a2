#pragma once

#include "ui/LibraryFolderInfo.h"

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

    /** "12", "12 (3pc)" or "12 (2-4pc)": the count, with the range of pitch-class counts when known. */
    static juce::String figuresText (const LibraryFolderInfo& info);
    /** "LOOP", "PHRASE", "ONESHOT", or empty for a folder without a type. */
    static juce::String typeTag (int libraryType);
    static juce::Colour typeTagColour (int libraryType);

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
