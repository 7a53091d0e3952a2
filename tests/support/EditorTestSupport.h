#pragma once

// Helpers for tests of editor components. The test main creates JUCE's message manager on the
// test thread, which plays the message thread; timers and asynchronous calls run only while a
// test pumps the message loop (runMessageLoopFor).

#include "tests/support/CompanionPublisher.h"
#include "engine/companion/SharedStateView.h"
#include "plugin/DRISKPluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

namespace editortest
{
/** Runs the message loop (timers, asynchronous calls, repaints) for about `milliseconds`. */
inline void runMessageLoopFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Runs the message loop until `condition` holds or `timeoutMilliseconds` pass; returns whether
    it held. The bound only ends a test that would otherwise hang: a loaded machine or a
    sanitizer build may take many times longer than usual to get there. */
template <typename Condition>
bool runMessageLoopUntil (Condition&& condition, int timeoutMilliseconds = 60000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        runMessageLoopFor (5);
    }
    return true;
}

/** Runs the message loop until a delayed call started now with a delay of `milliseconds` has
    run: every timer and delayed call started earlier with no longer a delay has come due and
    run by then, however slow the machine. False only when the generous bound of
    runMessageLoopUntil ended the wait. */
inline bool runMessageLoopPastDelay (int milliseconds)
{
    auto due = std::make_shared<bool> (false);
    juce::Timer::callAfterDelay (milliseconds + 1, [due] { *due = true; });
    return runMessageLoopUntil ([&due] { return *due; });
}

/** Runs every message posted so far (asynchronous notifications, calls and updates), in the
    order they were posted, however long the machine takes to get to them. Timers are not
    messages until they fire: wait for what they do with runMessageLoopUntil. */
inline void runPendingMessages()
{
    auto reached = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([reached] { *reached = true; });
    runMessageLoopUntil ([&reached] { return *reached; });
}

//==============================================================================
/** What `component` draws (with its children), at scale 1, into a software ARGB image. */
inline juce::Image snapshot (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()),
                       true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        component.paintEntireComponent (g, true);
    }
    return image;
}

/** A pixel of an image as 0xAARRGGBB. */
inline juce::uint32 pixelAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

/** True when some pixel inside `area` of `image` has exactly `argb`. */
inline bool anyPixelIs (const juce::Image& image, juce::Rectangle<int> area, juce::uint32 argb)
{
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getARGB() == argb)
                return true;
    return false;
}

/** Paints `draw` into a fresh image of the given size, cleared to `background`. */
template <typename Draw>
juce::Image paintInto (int width, int height, Draw&& draw, juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);
    draw (g);
    return image;
}

//==============================================================================
/** A mouse event on `component` at `position` (its own coordinates), from the desktop's main
    mouse source, as JUCE would deliver it. */
inline juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position,
                                    juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier,
                                    int numberOfClicks = 1, juce::Point<float> downPosition = { -1.0f, -1.0f })
{
    const auto now = juce::Time::getCurrentTime();
    const auto down = downPosition.x < 0.0f ? position : downPosition;
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, down, now,
                             numberOfClicks, false);
}

/** A left click (down, then up) delivered straight to `component`. */
inline void click (juce::Component& component, juce::Point<float> position,
                   juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier)
{
    component.mouseDown (mouseEvent (component, position, modifiers));
    component.mouseUp (mouseEvent (component, position, modifiers));
}

/** A click at the centre of `component`. */
inline void clickCentre (juce::Component& component)
{
    click (component, component.getLocalBounds().getCentre().toFloat());
}

/** A drag from `from` to `to` delivered straight to `component` (down, one drag, up). */
inline void drag (juce::Component& component, juce::Point<float> from, juce::Point<float> to,
                  juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier)
{
    component.mouseDown (mouseEvent (component, from, modifiers));
    component.mouseDrag (mouseEvent (component, to, modifiers, 1, from));
    component.mouseUp (mouseEvent (component, to, modifiers, 1, from));
}

/** Clicks a button the way the user does: through its click handling, so that its onClick
    and toggle behaviour run. */
inline void press (juce::Button& button)
{
    button.triggerClick();
    runPendingMessages(); // triggerClick posts the click
}

//==============================================================================
/** Deletes an editor the way the framework's wrappers do: the processor hears of it first. */
struct HostedEditorDeleter
{
    void operator() (juce::AudioProcessorEditor* editor) const
    {
        if (editor != nullptr)
        {
            editor->processor.editorBeingDeleted (editor);
            delete editor;
        }
    }
};

using HostedEditor = std::unique_ptr<juce::AudioProcessorEditor, HostedEditorDeleter>;

/** The processor's editor, opened as a host opens it. */
inline HostedEditor openEditor (juce::AudioProcessor& processor)
{
    return HostedEditor (processor.createEditorIfNeeded());
}

//==============================================================================
/** The plug-in's processor for editor tests: prepared at 48 kHz with 512-sample blocks and reading a
    companion object of its own, never the real one. `publisher` writes that object the way
    the companion does; `renderBlock` runs one silent block (so the poll and the engines run). */
class EditorTestProcessor
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    EditorTestProcessor()
    {
        processor.setSharedStateViewForTesting (&view);
        processor.prepareToPlay (sampleRate, blockSize);
        buffer.setSize (2, blockSize);
    }

    ~EditorTestProcessor()
    {
        processor.releaseResources();
        processor.setSharedStateViewForTesting (nullptr);
    }

    void renderBlock()
    {
        buffer.clear();
        midi.clear();
        processor.processBlock (buffer, midi);
    }

    /** Publishes a scale and chord the way the companion does, reads it as the poll's timer
        does, then renders a block so that the processor takes them over (and raises its
        notifications). */
    void publishAndRender (int root, int scaleType = 1, int chordRoot = 0, uint16_t chordMask = 0,
                           const std::string& chordName = {})
    {
        publisher.publish (root, scaleType, chordRoot, chordMask, chordName);
        view.refresh();
        renderBlock();
    }

    UniqueSharedObjectName objectName;
    SharedStateView view { objectName.name };
    CompanionPublisher publisher { objectName.name };
    DRISKPluginProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};
} // namespace editortest
