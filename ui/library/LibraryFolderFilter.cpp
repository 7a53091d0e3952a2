/*
 * Holds the folder list's search text, pitch-class filter and sort order, and applies them to a
 * folder list. apply keeps names whose lower-cased form contains the search text and, when a
 * pitch-class filter is set, whose info record passes it, then sorts them case-insensitively, by
 * library type first when that sort is chosen. attachBoxes fills the two combo boxes and makes
 * their changes set these fields and call the owner's callback; the static helpers style a search
 * box and route typed characters into it.
 */
#include "ui/library/LibraryFolderFilter.h"
#include "ui/theme/ThemeColours.h"

#include "ui/theme/ThemeFonts.h"

#include <algorithm>
#include <vector>

bool LibraryFolderFilter::isNarrowing() const noexcept
{
    return pitchClassFilter > 0 || searchText.isNotEmpty();
}

bool LibraryFolderFilter::matchesSearch (const juce::String& name) const
{
    return searchText.isEmpty() || name.toLowerCase().contains (searchText.toLowerCase());
}

juce::StringArray LibraryFolderFilter::apply (const juce::StringArray& allFolders,
                                              const LibraryFolderInfo::Map& records) const
{
    std::vector<juce::String> shown;

    for (auto& name : allFolders)
    {
        if (! matchesSearch (name))
            continue;

        if (pitchClassFilter > 0)
        {
            auto record = records.find (name);
            // With a pitch-class filter set, a folder that has no record is dropped.
            if (record == records.end() || ! record->second.passesPitchClassFilter (pitchClassFilter))
                continue;
        }

        shown.push_back (name);
    }

    auto typeOf = [&records] (const juce::String& name) {
        auto record = records.find (name);
        // A folder without a record sorts as type 0.
        return record != records.end() ? record->second.libraryType : 0;
    };

    // stable_sort keeps names that compare equal ignoring case, such as "Kick" and "kick", in
    // their listed order.
    std::stable_sort (shown.begin(), shown.end(), [this, &typeOf] (const juce::String& a, const juce::String& b) {
        if (sortByType)
            if (auto typeA = typeOf (a), typeB = typeOf (b); typeA != typeB)
                return typeA < typeB;
        return a.compareIgnoreCase (b) < 0;
    });

    return juce::StringArray (shown.data(), (int) shown.size());
}

juce::String LibraryFolderFilter::getCountText (int shown, int total, const juce::String& noun) const
{
    // Example: 5 of 40 folders shown under a search reads "5/40"; with nothing narrowing it reads
    // "40 folders".
    if (isNarrowing())
        return juce::String (shown) + "/" + juce::String (total);
    return juce::String (total) + " " + noun;
}

void LibraryFolderFilter::attachBoxes (juce::ComboBox& pitchClassBox, juce::ComboBox& sortBox,
                                       std::function<void()> changed)
{
    addPitchClassFilterItems (pitchClassBox);
    pitchClassBox.setSelectedId (1, juce::dontSendNotification);
    pitchClassBox.onChange = [this, &pitchClassBox, changed] {
        // Item id 1 is "All PCs", so id - 1 gives 0 for no filter and n for the "n PCs" item; "8+
        // PCs" (id 9) gives 8.
        pitchClassFilter = juce::jmax (0, pitchClassBox.getSelectedId() - 1);
        changed();
    };

    addSortItems (sortBox);
    sortBox.setSelectedId (1, juce::dontSendNotification);
    sortBox.onChange = [this, &sortBox, changed] {
        sortByType = sortBox.getSelectedId() == sortByTypeItemId;
        changed();
    };
}

void LibraryFolderFilter::styleSearchBox (juce::TextEditor& searchBox)
{
    searchBox.setFont (makeThemeFont (12.0f));
    searchBox.setTextToShowWhenEmpty ("Search...", ThemeColours::dimText);
    searchBox.setColour (juce::TextEditor::backgroundColourId, ThemeColours::control);
    searchBox.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    searchBox.setColour (juce::TextEditor::outlineColourId, ThemeColours::faintLine);
}

bool LibraryFolderFilter::typeIntoSearchBox (juce::TextEditor& searchBox, const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const auto character = key.getTextCharacter();
    // Shortcuts and control characters, delete among them, are left for other handlers.
    if (mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown() || character < ' ' || character == 0x7f)
        return false;

    searchBox.grabKeyboardFocus();
    searchBox.insertTextAtCaret (juce::String::charToString (character));
    return true;
}

void LibraryFolderFilter::addPitchClassFilterItems (juce::ComboBox& box)
{
    box.addItem ("All PCs", 1);
    box.addItem ("1 PC", 2);
    for (int count = 2; count <= 7; ++count)
        box.addItem (juce::String (count) + " PCs", count + 1);
    box.addItem ("8+ PCs", 9);
}

void LibraryFolderFilter::addSortItems (juce::ComboBox& box)
{
    box.addItem ("A-Z", 1);
    box.addItem ("By Type", sortByTypeItemId);
}
