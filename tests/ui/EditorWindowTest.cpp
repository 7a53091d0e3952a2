/*
 * Checks the plugin editor shell as a host would see it: its size and layout, the four tab pages,
 * the build label, the start-up overlay, recolouring when the companion root changes, the expanded
 * emitter row kept in the processor, removal of processor callbacks on close, and tooltips in a
 * real desktop window. Each test opens the editor through the fixture below. Tests that read
 * pixels or root colours first wait for the overlay to hide, because it covers every page until
 * its delayed hide runs.
 */
#include "tests/support/DesktopWindowSupport.h"
#include "tests/support/EditorTestSupport.h"

#include "ui/DRISKAudioProcessorEditor.h"
#include "ui/LoadingOverlay.h"
#include "ui/scalebadge/ScaleBadge.h"
#include "ui/theme/ThemeFonts.h"
#include "ui/library/FolderSelectorButton.h"
#include "ui/emitter/EmitterPanel.h"
#include "ui/emitter/EmitterRow.h"
#include "ui/looper/LooperPanel.h"
#include "ui/looper/PadCard.h"

#include <functional>
#include "ui/settings/SettingsPanel.h"

using namespace editortest;

namespace
{
// Each test gets a fresh processor fixture and at most one hosted editor at a time.
class EditorWindow : public ::testing::Test
{
protected:
    // The editor is kept in the fixture's member, so the returned reference stays valid until
    // editor.reset() or the end of the test.
    DRISKAudioProcessorEditor& openEditor()
    {
        editor = editortest::openEditor (fixture.processor);
        auto* shell = dynamic_cast<DRISKAudioProcessorEditor*> (editor.get());
        EXPECT_NE (shell, nullptr);
        return *shell;
    }

    /** Waits until the start-up overlay has gone. */
    void waitForOverlayToHide (DRISKAudioProcessorEditor& shell)
    {
        // The hide arrives as a delayed message, so the message loop has to run before it can
        // happen; the expectation fails if the helper returns false.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return ! shell.getLoadingOverlay()->isVisible(); }));
    }

    /** A pixel inside the front tab "Emitter" (tab bar 30 px under the 56 px header). */
    static juce::uint32 frontTabPixel (DRISKAudioProcessorEditor& shell)
    {
        // A fresh snapshot on each call; y 71 is half way down the 30 px tab bar, and x 8 lies
        // inside the first tab.
        return pixelAt (snapshot (shell), 8, 56 + 15);
    }

    // Declared before the editor, so the editor is destroyed first and never outlives the
    // processor it was opened on.
    EditorTestProcessor fixture;
    HostedEditor editor;
};
} // namespace

TEST_F (EditorWindow, OpensWithTheBadgeTheFourPagesAndTheBuildLabel)
{
    auto& shell = openEditor();

    EXPECT_EQ (shell.getWidth(), 900);
    EXPECT_EQ (shell.getHeight(), 700);
    EXPECT_EQ (shell.getTabs().getTabNames(), juce::StringArray ({ "Emitter", "Looper", "Sequencer", "Settings" }));
    EXPECT_EQ (shell.getTabs().getTabContentComponent (0), static_cast<juce::Component*> (shell.getEmitterPanel()));
    EXPECT_EQ (shell.getTabs().getTabContentComponent (3), static_cast<juce::Component*> (shell.getSettingsPanel()));
    // The badge is inset 4 px on every side of the 56 px header: 900 - 8 = 892 wide and 56 - 8 =
    // 48 high.
    EXPECT_EQ (shell.getScaleBadge()->getBounds(), juce::Rectangle<int> (4, 4, 892, 48));
    // The tabs take everything under the header: 700 - 56 = 644.
    EXPECT_EQ (shell.getTabs().getBounds(), juce::Rectangle<int> (0, 56, 900, 644));
    EXPECT_EQ (&shell.getLookAndFeel(), &shell.getThemeLookAndFeel());
    EXPECT_EQ (&shell.getTabs().getLookAndFeel(), &shell.getThemeLookAndFeel());

    const auto& label = shell.getBuildLabel();
    // The label spans x 750 to 895 and y 684 to 698, leaving a 5 px right margin and a 2 px bottom
    // margin.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (750, 684, 145, 14));
    EXPECT_EQ (label.findColour (juce::Label::textColourId).getARGB(), 0x80ffffffu);
    EXPECT_TRUE (label.getJustificationType() == juce::Justification::bottomRight);
    const auto text = label.getText();
    EXPECT_TRUE (text.startsWith ("Build: ")) << text;
    // "Build: Mmm dd yyyy hh:mm:ss", the day padded with a blank
    EXPECT_EQ (text.length(), 27) << text;
    // Characters 7 to 9 are the month, right after the seven characters of "Build: ".
    EXPECT_TRUE (juce::String ("JanFebMarAprMayJunJulAugSepOctNovDec").contains (text.substring (7, 10))) << text;
    // The colon falls at 7 + "Mmm dd yyyy " (12) + "hh" (2) = 21.
    EXPECT_EQ (text.substring (21, 22), ":");
}

TEST_F (EditorWindow, OverlayCoversEverythingUntilTheDelayedHide)
{
    auto& shell = openEditor();
    auto* overlay = shell.getLoadingOverlay();
    ASSERT_NE (overlay, nullptr);
    EXPECT_TRUE (overlay->isVisible());
    EXPECT_EQ (overlay->getBounds(), shell.getLocalBounds());
    // Over every child but the tooltip window, which stays on top of all.
    EXPECT_EQ (shell.getIndexOfChildComponent (&shell.getTooltipWindow()), shell.getNumChildComponents() - 1);
    // The overlay sits directly under the tooltip window, so it covers the badge, the tabs and the
    // label.
    EXPECT_EQ (shell.getIndexOfChildComponent (overlay), shell.getNumChildComponents() - 2);
    // Still active, so the spinner is running while the overlay is shown.
    EXPECT_TRUE (overlay->isActive());

    waitForOverlayToHide (shell);
    EXPECT_FALSE (overlay->isActive());
}

TEST_F (EditorWindow, ShortWindowKeepsTheBadgeAndLeavesNoRoomForTabs)
{
    auto& shell = openEditor();
    shell.setSize (900, 40);
    // With 40 px of height the badge keeps its inset and shrinks to 40 - 8 = 32 px high.
    EXPECT_EQ (shell.getScaleBadge()->getBounds(), juce::Rectangle<int> (4, 4, 892, 32));
    // The tabs start at the window's bottom edge with zero height.
    EXPECT_EQ (shell.getTabs().getBounds(), juce::Rectangle<int> (0, 40, 900, 0));
    EXPECT_EQ (shell.getLoadingOverlay()->getBounds(), juce::Rectangle<int> (0, 0, 900, 40));

    shell.setSize (6, 3);
    // At 6 x 3 the inset would give negative sizes; they come out as zero while the badge stays at
    // (4, 4).
    EXPECT_EQ (shell.getScaleBadge()->getBounds(), juce::Rectangle<int> (4, 4, 0, 0));
}

TEST_F (EditorWindow, CompanionRootChangeRecoloursTheFrontTab)
{
    auto& shell = openEditor();
    waitForOverlayToHide (shell);
    EXPECT_EQ (frontTabPixel (shell), 0xffff496du); // C

    fixture.publishAndRender (4); // E
    // The new root reaches the theme asynchronously, so the loop runs until the theme reports it.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return shell.getThemeLookAndFeel().getRootPitchClass() == 4; }));
    EXPECT_EQ (frontTabPixel (shell), 0xff017ae6u);

    // A companion root outside 0..11 is reduced before it colours anything.
    fixture.publishAndRender (-1);
    // -1 becomes 11, so the value wraps into 0..11 instead of being clamped to 0.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return shell.getThemeLookAndFeel().getRootPitchClass() == 11; }));
    EXPECT_EQ (frontTabPixel (shell), 0xff03a6d0u);
}

TEST_F (EditorWindow, NotificationRunsTheRootChangeAtOnceAndTheTimerCatchesOneWithout)
{
    auto& shell = openEditor();

    // Publishing raises the processor's scale and chord notifications without delivering them yet.
    fixture.publishAndRender (9, 1, 9, 0x0211);
    fixture.processor.dispatchPendingNotifications(); // what the editor's timer does first
    EXPECT_EQ (shell.getThemeLookAndFeel().getRootPitchClass(), 9);

    // No notification: the next tick compares the root with the last one it saw.
    fixture.processor.rootPitchClass.store (7);
    // A single tick is enough: it sees 7, which differs from the 9 it last saw, and applies it.
    shell.runTimerTick();
    EXPECT_EQ (shell.getThemeLookAndFeel().getRootPitchClass(), 7);
}

TEST_F (EditorWindow, ExpandedEmitterRowComesBackAndIsWrittenBack)
{
    // Set before the editor opens, so the panel has to read it from the processor while it is
    // being built.
    fixture.processor.expandedEmitterIndex.store (3);
    auto& shell = openEditor();
    EXPECT_EQ (shell.getEmitterPanel()->getExpandedEmitter(), 3);

    shell.getEmitterPanel()->setExpandedEmitter (-1);
    // One tick copies the panel's collapsed state, -1, back to the processor.
    shell.runTimerTick();
    EXPECT_EQ (fixture.processor.expandedEmitterIndex.load(), -1);

    shell.getEmitterPanel()->setExpandedEmitter (5);
    // Here the editor's own timer, run by the message loop, does the write-back.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return fixture.processor.expandedEmitterIndex.load() == 5; }));
}

TEST_F (EditorWindow, ClosingBeforeTheDelayedHideLeavesNothingBehind)
{
    auto& shell = openEditor();
    EXPECT_EQ (fixture.processor.getActiveEditor(), &shell);
    // Flushes messages that are already queued; the overlay's hide is delayed, so it has not run
    // yet.
    runPendingMessages();
    ASSERT_TRUE (shell.getLoadingOverlay()->isVisible()) << "the delayed hide must still be due";
    // Destroys the editor while its delayed hide is still pending.
    editor.reset();

    // The delayed hide comes due now, with its editor gone.
    ASSERT_TRUE (runMessageLoopPastDelay (DRISKAudioProcessorEditor::overlayMilliseconds));
    // Closing detached the editor from the processor and cleared both callbacks it had set.
    EXPECT_EQ (fixture.processor.getActiveEditor(), nullptr);
    EXPECT_FALSE (fixture.processor.onScaleChanged);
    EXPECT_FALSE (fixture.processor.onChordChanged);
}

TEST_F (EditorWindow, EveryEditorClearsTheNotificationsItInstalled)
{
    // A second round shows that a later editor installs the callbacks again and clears its own as
    // well.
    for (int i = 0; i < 2; ++i)
    {
        openEditor();
        EXPECT_TRUE (fixture.processor.onScaleChanged);
        EXPECT_TRUE (fixture.processor.onChordChanged);
        editor.reset();
        EXPECT_FALSE (fixture.processor.onScaleChanged);
        EXPECT_FALSE (fixture.processor.onChordChanged);
    }

    // Raised with no editor open: nothing runs, nothing breaks.
    fixture.publishAndRender (2, 1, 2, 0x0095);
    fixture.processor.dispatchPendingNotifications();
    // Passes if the notifications and the following messages run without touching a destroyed
    // editor.
    runMessageLoopFor (50);
}

TEST_F (EditorWindow, TooltipsThePagesSetShowWhileTheMouseRestsOnTheirControls)
{
    juce::ignoreUnused (juce::Desktop::getInstance().getDisplays());
    tolerateXErrorsForDesktopWindows();

    auto& shell = openEditor();
    waitForOverlayToHide (shell);
    // Tooltips need a real peer, so the editor becomes a top-level window with a title bar.
    shell.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    shell.setVisible (true);
    shell.toFront (true);
    auto* peer = shell.getPeer();
    ASSERT_NE (peer, nullptr);
    // JUCE shows tooltips only while the program is in front, which here means a window of it
    // has the keyboard focus.
    if (! runMessageLoopUntil ([] { return juce::Process::isForegroundProcess(); }, 5000))
        GTEST_SKIP() << "the display gives no window the input focus";

    auto& tooltips = shell.getTooltipWindow();
    EXPECT_EQ (tooltips.getParentComponent(), &shell);

    auto* looper = shell.getLooperPanel();
    auto& emitterFolder = shell.getEmitterPanel()->getRow (0).getFolderButton();
    // A folder name the library does not hold, so the row's tip reports it as missing.
    emitterFolder.setFolder ("Gone");

    // what names the case in the trace, tab is the page to show, control looks the widget up when
    // the case runs, before prepares its state, and tip is the expected text.
    struct Case
    {
        const char* what;
        int tab;
        std::function<juce::Component&()> control;
        std::function<void()> before;
        juce::String tip;
    };
    // The cases run in order: the second presses the same mode button the first used, switching it
    // from loop to iterate mode.
    const Case cases[] = {
        { "a pad's mode button in loop mode", 1,
          [&]() -> juce::Component& { return looper->getPadCard (0)->getModeButton(); }, [] {},
          "Loop mode: repeat current sample" },
        { "the same button in iterate mode", 1,
          [&]() -> juce::Component& { return looper->getPadCard (0)->getModeButton(); },
          [&] { press (looper->getPadCard (0)->getModeButton()); }, "Iterate mode: advance to next sample when done" },
        { "an emitter's folder that the library lacks", 0, [&]() -> juce::Component& { return emitterFolder; }, [] {},
          "Gone is not in the sample library" },
    };

    // The display's pointer is put there and the move delivered through the window at once, so
    // that the display's own motion events, whenever they come, agree with it.
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    // Returns whether the desktop's main mouse source reports the expected component under the
    // pointer after the move.
    const auto moveMouseTo = [&] (juce::Point<int> inEditor, const juce::Component* expectedUnderMouse) {
        mouse.setScreenPosition (shell.localPointToGlobal (inEditor).toFloat());
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inEditor.toFloat(), {},
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
        // Gives the move time to be processed before the component under the mouse is read.
        runMessageLoopFor (50);
        return mouse.getComponentUnderMouse() == expectedUnderMouse;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The control has to be on the current tab, otherwise it is not showing and cannot be
        // hovered.
        shell.getTabs().setCurrentTabIndex (c.tab);
        c.before();
        auto& control = c.control();
        ASSERT_TRUE (control.isShowing());

        // Rest on the control: after the delay the tip appears, near the mouse, with its text.
        const auto spot = shell.getLocalPoint (&control, control.getLocalBounds().getCentre());
        ASSERT_TRUE (moveMouseTo (spot, &control));
        EXPECT_TRUE (runMessageLoopUntil ([&] { return tooltips.isVisible(); }, 10000));
        EXPECT_EQ (tooltips.getTipFor (control), c.tip);
        // The tip may appear offset from the pointer, so its bounds only have to come within 30 px
        // of the spot.
        EXPECT_TRUE (tooltips.getBounds().expanded (30).contains (spot)) << tooltips.getBounds().toString();
        // A 2000 px square area is large enough that the expected width is not cut down by lack of
        // space.
        EXPECT_EQ (tooltips.getWidth(),
                   tooltips.getLookAndFeel().getTooltipBounds (c.tip, {}, { 0, 0, 2000, 2000 }).getWidth())
            << "sized for that text";

        // Away from every tip: it goes.
        EXPECT_TRUE (moveMouseTo ({ 450, 20 }, shell.getComponentAt (450, 20)));
        EXPECT_TRUE (runMessageLoopUntil ([&] { return ! tooltips.isVisible(); }, 10000));
    }

    // Takes the window off the desktop before the fixture destroys the editor.
    shell.removeFromDesktop();
}
