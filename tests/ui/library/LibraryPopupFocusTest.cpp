// Both library popups open with the focus on themselves, not in their search box, so that the
// box shows its "Search..." hint; typing still searches and Escape still closes them.

#include "engine/library/SampleLibrary.h"
#include "ui/library/FolderSelectorButton.h"
#include "ui/library/FolderSelectorPopup.h"
#include "ui/sequencer/SequencerLibraryPopup.h"

#include "tests/support/AudioFixtures.h"
#include "tests/support/DesktopWindowSupport.h"
#include "tests/support/EditorTestSupport.h"
#include "tests/support/GeneratedLibrary.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
/** An open popup in its call-out box on the desktop. */
struct OpenPopup
{
    juce::Component::SafePointer<juce::Component> popup;
    juce::TextEditor* searchBox = nullptr;
};

TEST (LibraryPopupFocus, PopupsOpenWithTheirHintShownAndTypingStillSearches)
{
    juce::ignoreUnused (juce::Desktop::getInstance().getDisplays());
    tolerateXErrorsForDesktopWindows();

    fixtures::TempDir root;
    fixtures::writeSmallLibrary (root.get());
    NonAudioLock nonAudioLock;
    SampleLibrary library { nonAudioLock };
    const auto rootPath = root.get().getFullPathName();

    FolderSelectorButton button (&library, rootPath);
    button.setBounds (100, 100, 160, 24);
    button.addToDesktop (0);
    button.setVisible (true);

    struct Case
    {
        const char* what;
        std::function<OpenPopup()> open;
    };
    const Case cases[] = {
        { "folder selector",
          [&] {
              button.showPopup();
              auto* popup = button.getOpenPopup();
              return OpenPopup { popup, popup != nullptr ? &popup->getSearchBox() : nullptr };
          } },
        { "sequencer library",
          [&] {
              auto popup = std::make_unique<SequencerLibraryPopup> (library, rootPath);
              OpenPopup open { popup.get(), &popup->getSearchBox() };
              SequencerLibraryPopup::show (std::move (popup), &button);
              return open;
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (const bool typeFirst : { false, true })
        {
            const auto open = c.open();
            ASSERT_NE (open.popup, nullptr);
            juce::Component::SafePointer<juce::Component> box (
                open.popup->findParentComponentOfClass<juce::CallOutBox>());
            ASSERT_NE (box, nullptr);
            auto* peer = box->getPeer();
            ASSERT_NE (peer, nullptr);
            auto& searchBox = *open.searchBox;

            ASSERT_TRUE (editortest::runMessageLoopUntil ([&] { return open.popup->hasKeyboardFocus (false); }, 5000));
            EXPECT_FALSE (searchBox.hasKeyboardFocus (false));

            if (typeFirst)
            {
                // Keys reach the popup as they do from the keyboard: a letter starts the search.
                EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress ('b', juce::ModifierKeys(), 'b')));
                EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress ('e', juce::ModifierKeys(), 'e')));
                EXPECT_EQ (searchBox.getText(), "be");
                EXPECT_TRUE (searchBox.hasKeyboardFocus (false));
                box->exitModalState (0);
            }
            else
            {
                // The hint is drawn in the empty box.
                const auto image = editortest::snapshot (searchBox);
                int hintPixels = 0;
                for (int y = 0; y < image.getHeight(); ++y)
                    for (int x = 12; x < image.getWidth() / 2; ++x)
                        hintPixels += image.getPixelAt (x, y).getBrightness() > 0.45f ? 1 : 0;
                EXPECT_GT (hintPixels, 5);

                // Escape closes it.
                peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
            }
            EXPECT_TRUE (editortest::runMessageLoopUntil ([&box] { return box == nullptr; }, 10000));
        }
    }

    button.removeFromDesktop();
}
} // namespace
