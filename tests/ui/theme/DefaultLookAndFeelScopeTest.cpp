/*
 * Checks that opening any editor installs one shared theme look-and-feel as JUCE's process-wide
 * default, with DefaultLookAndFeelScope counting the holders. Closing the last editor brings back
 * the previous default, along with the platform's default sans-serif face. A default set by the
 * application is restored, but a default replaced while a scope is open is left alone. The last
 * test opens JUCE's own file chooser from the settings panel. It checks that the chooser takes the
 * theme and draws a CJK folder name through the fallback typeface, by comparing pixels against a
 * name made only of characters no font has.
 */
#include "tests/support/DesktopWindowSupport.h"
#include "tests/support/EditorTestSupport.h"
#include "tests/support/InstalledFonts.h"
#include "tests/support/SampleFolderFixture.h"

#include "ui/DRISKAudioProcessorEditor.h"
#include "ui/theme/DefaultLookAndFeelScope.h"
#include "ui/theme/FallbackTypeface.h"
#include "ui/theme/ThemeFonts.h"
#include "ui/settings/SettingsPanel.h"

using namespace editortest;

namespace
{
/** The typeface JUCE gives a plain font of its default sans-serif face, as its own widgets
    and windows use it. */
juce::Typeface::Ptr defaultFontTypeface (bool bold = false)
{
    // A Font with no name resolves to the current default sans-serif face. Comparing its typeface
    // pointer therefore shows whether the theme's faces have replaced the default.
    return juce::Font (15.0f, bold ? juce::Font::bold : juce::Font::plain).getTypefacePtr();
}

template <typename ComponentType>
ComponentType* findDescendant (juce::Component& parent)
{
    // The search is depth-first and pre-order: each child is tested, then its whole subtree,
    // before the next sibling. The first match in that order is returned, or nullptr when none
    // matches.
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<ComponentType*> (child))
            return found;
        if (auto* found = findDescendant<ComponentType> (*child))
            return found;
    }
    return nullptr;
}

/** True when two images of the same size differ in any pixel. */
bool differ (const juce::Image& a, const juce::Image& b)
{
    // Only the size of `a` is scanned, so callers pass two images of the same size.
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return true;
    return false;
}

const auto cjkName = juce::String::fromUTF8 ("\xe9\x9f\xb3\xe6\xa5\xbd"); // "music" in Chinese
// A name built only from the character that no font has. It draws as missing-glyph boxes and
// serves as the baseline against which the CJK name must differ.
const auto unassignedName = juce::String::charToString (FallbackTypeface::unassignedCharacter)
                            + juce::String::charToString (FallbackTypeface::unassignedCharacter);
} // namespace

TEST (DefaultLookAndFeelScope, TheThemeIsTheDefaultWhileAnyEditorIsOpen)
{
    EditorTestProcessor first, second;
    const auto* before = &juce::LookAndFeel::getDefaultLookAndFeel();
    const auto platformTypeface = defaultFontTypeface();
    // No scope may be left over from earlier tests, or the count and restore checks below would
    // start from the wrong state.
    ASSERT_EQ (DefaultLookAndFeelScope::getNumScopes(), 0);

    auto firstEditor = openEditor (first.processor);
    auto* theme = dynamic_cast<DRISKLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (theme, nullptr);
    EXPECT_EQ (defaultFontTypeface(), getThemeTypefaces().regular);
    EXPECT_EQ (defaultFontTypeface (true), getThemeTypefaces().bold);
    // Only the sans-serif faces are replaced: the monospaced font still resolves to the platform's
    // usual typeface.
    EXPECT_EQ (
        juce::Font (juce::Font::getDefaultMonospacedFontName(), 15.0f, juce::Font::plain).getTypefacePtr()->getName(),
        juce::Font::getDefaultTypefaceForFont (
            juce::Font (juce::Font::getDefaultMonospacedFontName(), 15.0f, juce::Font::plain))
            ->getName())
        << "other faces stay the platform's";

    // The theme follows the companion's root, as the editor's own does.
    first.publishAndRender (4, 1, 4, 0);
    // A tick of the editor's timer carries the published root into the shared theme.
    dynamic_cast<DRISKAudioProcessorEditor*> (firstEditor.get())->runTimerTick();
    EXPECT_EQ (theme->getRootPitchClass(), 4);

    auto secondEditor = openEditor (second.processor);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), theme) << "one theme for the process";
    firstEditor.reset();
    // The theme stays installed while any scope is alive, not only the one that installed it.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), theme) << "still one editor open";
    EXPECT_EQ (defaultFontTypeface(), getThemeTypefaces().regular);

    secondEditor.reset();
    EXPECT_EQ (DefaultLookAndFeelScope::getNumScopes(), 0);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), before);
    EXPECT_EQ (defaultFontTypeface()->getName(), platformTypeface->getName()) << "the platform's face is back";
    // Once the last scope closes, the default face is no longer a FallbackTypeface.
    EXPECT_EQ (dynamic_cast<FallbackTypeface*> (defaultFontTypeface().get()), nullptr);
}

TEST (DefaultLookAndFeelScope, ADefaultSetByTheApplicationComesBackOrStays)
{
    juce::LookAndFeel_V3 applicationDefault;
    juce::LookAndFeel::setDefaultLookAndFeel (&applicationDefault);

    {
        DefaultLookAndFeelScope scope;
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &scope.getTheme());
    }
    // Leaving the only scope puts back the default the application had set.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &applicationDefault);

    // Replaced while the theme was installed: the replacement stays.
    juce::LookAndFeel_V2 replacement;
    {
        DefaultLookAndFeelScope scope;
        // Setting a new default inside the scope makes the scope leave that default in place
        // instead of restoring the older one.
        juce::LookAndFeel::setDefaultLookAndFeel (&replacement);
    }
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &replacement);

    // The replacement is a local that is destroyed when the test ends. Resetting the default, and
    // clearing cached typefaces built under it, keeps later tests from using either.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
}

// Settings -> Browse... opens JUCE's own chooser on Linux, a window of its own that takes the
// default look-and-feel. Names in its list, and text typed into it, draw from an installed font
// where the theme's faces have no glyph, not as the missing-glyph box.
TEST (DefaultLookAndFeelScope, TheFolderChooserDrawsWorldScriptNamesThroughTheFallback)
{
    const auto character = cjkName[0];
    if (! installedfonts::coverCharacter (character))
        GTEST_SKIP() << "no installed font covers CJK: " << installedfonts::packageHint();
    if (FallbackTypeface::hasGlyph (*juce::Font::getDefaultTypefaceForFont (juce::Font (15.0f)), character))
        GTEST_SKIP() << "the platform's default face draws CJK itself: nothing to tell apart";

    juce::ignoreUnused (juce::Desktop::getInstance().getDisplays());
    tolerateXErrorsForDesktopWindows();

    // Each root holds exactly one folder, so each listing has one row to compare.
    fixtures::TempDir cjkRoot, unassignedRoot;
    ASSERT_TRUE (cjkRoot.get().getChildFile (cjkName).createDirectory());
    ASSERT_TRUE (unassignedRoot.get().getChildFile (unassignedName).createDirectory());

    EditorTestProcessor fixture;
    auto editor = openEditor (fixture.processor);
    auto* settings = dynamic_cast<DRISKAudioProcessorEditor*> (editor.get())->getSettingsPanel();
    press (settings->getBrowseButton());
    // Pressing Browse does not open the chooser at once, so the test runs the message loop until a
    // modal component exists.
    ASSERT_TRUE (runMessageLoopUntil ([] { return juce::Component::getNumCurrentlyModalComponents() > 0; }));

    auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (dialog, nullptr);
    EXPECT_NE (dynamic_cast<DRISKLookAndFeel*> (&dialog->getLookAndFeel()), nullptr);
    auto* browser = findDescendant<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);
    auto* display = browser->getDisplayComponent();
    // The display is reached through its Component base so that it can be snapshotted.
    auto* list = dynamic_cast<juce::Component*> (display);
    ASSERT_NE (list, nullptr);

    // The one folder of a root, as the chooser lists it.
    const auto listed = [&] (const juce::File& root) {
        browser->setRoot (root);
        EXPECT_TRUE (runMessageLoopUntil ([&] {
            // The test waits until loading has finished and exactly one file is listed. Pending
            // messages are then run so the list repaints before its top 24 px, its first row, are
            // captured.
            return ! display->directoryContentsList.isStillLoading()
                   && display->directoryContentsList.getNumFiles() == 1;
        }));
        runPendingMessages();
        return snapshot (*list).getClippedImage ({ 0, 0, list->getWidth(), 24 });
    };
    // If the CJK characters were drawn as boxes, both rows would show only boxes, and the
    // snapshots could match.
    EXPECT_TRUE (differ (listed (cjkRoot.get()), listed (unassignedRoot.get())))
        << "a CJK name draws as its characters, not as the boxes of characters no font has";

    // Typed into the chooser's text box.
    auto* textBox = findDescendant<juce::TextEditor> (*browser);
    ASSERT_NE (textBox, nullptr);
    // The text box's font must resolve to a FallbackTypeface, or typed CJK text could not reach an
    // installed face.
    auto* typeface = dynamic_cast<FallbackTypeface*> (textBox->getFont().getTypefacePtr().get());
    ASSERT_NE (typeface, nullptr);
    // The face chosen for the character must really contain a glyph for it, not only be picked for
    // it.
    EXPECT_TRUE (FallbackTypeface::hasGlyph (*typeface->getFace (typeface->getFaceIndexFor (character)), character));

    const auto typed = [&] (const juce::String& text) {
        textBox->setText (text, false);
        return snapshot (*textBox);
    };
    EXPECT_TRUE (differ (typed (cjkName), typed (unassignedName)));

    editor.reset();
    // Closing the editor must also dismiss the modal chooser it opened.
    EXPECT_TRUE (runMessageLoopUntil ([] { return juce::Component::getNumCurrentlyModalComponents() == 0; }));
}
