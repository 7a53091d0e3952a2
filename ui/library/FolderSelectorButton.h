#pragma once

#include "ui/theme/ThemeColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class SampleLibrary;
class FolderSelectorPopup;

/** The button with which an emitter row or a looper pad chooses its sample folder: it shows the
    chosen folder and the number of its loaded samples, and opens a FolderSelectorPopup in a
    call-out box. It loads nothing itself: the owner loads the picked folder and then calls
    `refresh`. Message thread only.
*/
class FolderSelectorButton : public juce::TextButton
{
public:
    /** `rootFolder` is the library root whose folders the popup lists. */
    FolderSelectorButton (SampleLibrary* library, const juce::String& rootFolder);
    ~FolderSelectorButton() override;

    /** Called with the folder name after the user picks a folder that is still there: a folder
        gone since the list was taken is refused, and the button keeps what it showed. */
    std::function<void (const juce::String&)> onFolderSelected;

    /** Whether a folder with no loaded samples that is not below the root shows as missing,
        "Drums (missing)" in the warning colour, rather than by its bare name. */
    void setMarksMissingFolder (bool shouldMark);

    /** Shows the folder (empty for none) and its loaded samples. */
    void setFolder (const juce::String& folderName);

    /** Reads the folder's loaded samples from the library again and updates the text. */
    void refresh();

    const juce::String& getFolder() const noexcept { return folder; }
    int getSampleCount() const noexcept { return sampleCount; }
    bool hasUnpitchedSample() const noexcept { return unpitchedSample; }

    /** The root the next popup lists: the one given at construction until the library is emptied
        for a new root, then the root in the settings file. */
    juce::String getRootFolder();

    /** Whether the folder of that name is below the root the next popup lists. */
    bool folderExists (const juce::String& folderName);

    /** Opens the popup in a call-out box pointing at the button (what a click does). */
    void showPopup();

    /** The popup while its call-out box is open, else null. */
    FolderSelectorPopup* getOpenPopup() const;

    /** The popup's height for a number of shown folders: 6 to 15 rows of 24 pixels plus the top strip. */
    static int getPopupHeight (int numShownFolders) noexcept;
    static constexpr int popupWidth = 300;

    void paint (juce::Graphics& g) override;

    static inline const juce::Colour unpitchedDotColour = ThemeColours::warning;
    /** The text colour of a folder shown as missing. */
    static inline const juce::Colour missingFolderColour = ThemeColours::warning;

protected:
    using juce::TextButton::clicked;
    void clicked() override;

private:
    void showMissing (bool missing);

    SampleLibrary* library;
    juce::String rootFolder;
    uint32_t rootGeneration = 0;
    juce::String folder;
    int sampleCount = 0;
    bool unpitchedSample = false;
    bool marksMissingFolder = false;
    juce::Component::SafePointer<juce::CallOutBox> openBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FolderSelectorButton)
};
