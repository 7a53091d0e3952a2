#pragma once

#include "ui/library/LibraryFolderInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The search, pitch-class filter and sort choice of a folder list, shared by the folder popups. */
struct LibraryFolderFilter
{
    juce::String searchText;
    int pitchClassFilter = 0; ///< 0 all, 1..7 that count within a folder's range, 8 eight or more
    bool sortByType = false;  ///< false: by name; true: by library type, then by name

    /** Whether a search text or a pitch-class filter narrows the list. */
    bool isNarrowing() const noexcept;

    /** True when the search text is empty or occurs in the name, letter case ignored. */
    bool matchesSearch (const juce::String& name) const;

    /** The folders that pass the search and the filter, in display order. A folder without a
        record passes no pitch-class filter and sorts as untyped. Names compare case-insensitively
        character by character, so Folder10 comes before Folder2. */
    juce::StringArray apply (const juce::StringArray& allFolders, const LibraryFolderInfo::Map& records) const;

    /** "3/17" while narrowing, else "17 folders" (with the given noun). */
    juce::String getCountText (int shown, int total, const juce::String& noun) const;

    /** Fills the two boxes with their items, selects "All PCs" and "A-Z", and makes a choice in
        either box update this filter and then call `changed`. The handlers refer to this filter:
        its owner keeps it while the boxes can change. */
    void attachBoxes (juce::ComboBox& pitchClassBox, juce::ComboBox& sortBox, std::function<void()> changed);

    /** The look of the popups' search box: theme font (a text editor takes no font from the
        look-and-feel), "Search..." when empty, dark fill, faint outline. */
    static void styleSearchBox (juce::TextEditor& searchBox);

    /** For a popup that opens with the focus on itself, so that its search box shows its hint:
        a typed character (no ctrl, alt or command) moves the focus into the box and types
        there. True when the key was taken; Escape and the other keys are left to the popup's
        call-out box. */
    static bool typeIntoSearchBox (juce::TextEditor& searchBox, const juce::KeyPress& key);

private:
    static constexpr int sortByTypeItemId = 2;

    /** The items of the filter box: "All PCs" (id 1) to "8+ PCs" (id 9); id - 1 is the filter. */
    static void addPitchClassFilterItems (juce::ComboBox& box);
    /** The items of the sort box: "A-Z" (id 1), "By Type" (id 2). */
    static void addSortItems (juce::ComboBox& box);
};
