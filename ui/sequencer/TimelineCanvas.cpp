/*
 * Draws one horizontal track per sequencer event, with a waveform or bar at the event's start
 * scaled by pixelsPerSecond. A part that runs past the loop end is drawn again from zero, and an
 * event whose start lies outside the loop gets a notch at the right edge instead. A press selects
 * tracks and starts a drag. Horizontal motion writes the start live, vertical motion past a
 * threshold turns the gesture into a reorder, and the release either moves the event or wraps its
 * start into the loop. Keys and a context menu act on the selection. repaintWhatChanged compares a
 * digest of engine and library state on each call and repaints either everything or just the
 * playhead's strip.
 */
#include "ui/sequencer/TimelineCanvas.h"
#include "ui/theme/ThemeColours.h"

#include "engine/tuning/Scales.h"
#include "ui/theme/PitchClassColours.h"
#include "ui/theme/ThemeFonts.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
const juce::Colour backgroundColour { 0xff252525 };
const juce::Colour gridColour { ThemeColours::faintLine };
const juce::Colour unfitBarColour { 0xff555555 };
const juce::Colour draggedOutlineColour { 0xffffff00 };
const juce::Colour reorderLineColour { 0xffffff00 };
const juce::Colour playheadColour { 0xccffff00 };
const juce::Colour upwardShiftColour { ThemeColours::upwardShift };
const juce::Colour downwardShiftColour { ThemeColours::downwardShift };
const juce::Colour outsideLoopColour { ThemeColours::outsideLoop };

// Label text height in points.
constexpr float labelFontHeight = 9.0f;
// Peaks are drawn mirrored around this line. For example, a peak of 0.5 reaches 4.5 px above and
// below it.
constexpr float waveformMiddle = 11.0f; // from the bar's top
constexpr float waveformScale = 9.0f;   // pixels per unit of peak
} // namespace

// The selection works on the engine's event indices.
TimelineCanvas::TimelineCanvas (DRISKAudioProcessor& processorToUse)
    : processor (processorToUse),
      selection (processorToUse.sequencerEngine),
      labelFont (makeThemeFont (labelFontHeight))
{
    // Focus is needed for Escape, select-all and delete.
    setWantsKeyboardFocus (true);
}

void TimelineCanvas::setRootPitchClass (int root)
{
    // Reduced so any integer root maps to one pitch class.
    rootPitchClass = reducePitchClass (root);
    repaint();
}

void TimelineCanvas::setPixelsPerSecond (float newPixelsPerSecond)
{
    // Stored as given; the panel passes the viewport width divided by the loop length.
    pixelsPerSecond = newPixelsPerSecond;
    repaint();
}

double TimelineCanvas::storedLength (const SequencerEvent& event)
{
    // A length of zero or below is drawn and hit-tested as 1 second.
    const double length = event.length.load();
    return length > 0.0 ? length : 1.0;
}

// For example, with loop 8 a start of 0 or 7.99 is inside, while 8 or -0.1 is outside.
bool TimelineCanvas::startsInsideLoop (double start, double loopLength) noexcept
{
    // The engine's window: a block fires starts from its first instant up to the loop end.
    return 0.0 <= start && start < loopLength;
}

int TimelineCanvas::currentDragIndex() const
{
    // The drag holds a weak handle, not an index. The index is looked up on each call, so it
    // follows reorders, and it is -1 once the event is gone.
    const auto event = draggedEvent.lock();
    return event != nullptr ? engine().indexOfEvent (event.get()) : -1;
}

//==============================================================================
int TimelineCanvas::trackAtY (int y) const
{
    // Integer division picks the track; y above the first or below the last track gives -1.
    if (y < 0)
        return -1;

    const int track = y / trackHeight;
    return track < engine().getNumEvents() ? track : -1;
}

int TimelineCanvas::hitTestEvent (int x, int y) const
{
    const int k = trackAtY (y);
    const auto* event = engine().getEvent (k);
    // Tracks without a sample never take a hit.
    if (event == nullptr || event->sample.isEmpty())
        return -1;

    const int top = k * trackHeight;
    // Only the bar's vertical band counts.
    if (y < top + barTop || y > top + barTop + barHeight)
        return -1;

    const double pps = pixelsPerSecond;
    const double start = event->start.load();
    const double length = storedLength (*event);
    const double loop = engine().getLoopLength();

    // Outside the loop only its marker at the loop end stands for it.
    if (! startsInsideLoop (start, loop) && k != currentDragIndex())
        return x >= getWidth() - outsideMarkerWidth && x < getWidth() ? k : -1;

    // For example, with 50 px/s, start 2 and length 3, the bar covers x from 100 to 250.
    if (start * pps <= x && x < start * pps + length * pps)
        return k;

    // The part that runs past the loop end sounds from the loop start.
    if (start + length > loop && 0 <= x && x < (start + length - loop) * pps)
        return k;

    return -1;
}

void TimelineCanvas::selectAll()
{
    selection.selectAll();
    repaint();
}

void TimelineCanvas::clearSelection()
{
    selection.clear();
    // The anchor is dropped as well, so the next shift-click does not extend an old range.
    selection.setAnchor (-1);
    repaint();
}

//==============================================================================
TimelineCanvas::EventLook TimelineCanvas::lookOf (const SequencerEvent& event, const PitchClassList& notes,
                                                  int engineTranspose) const
{
    EventLook look;
    look.barColour = pitchClassColour (rootPitchClass);
    look.drawnLength = storedLength (event);
    look.entry = processor.sampleLibrary.findSample (event.sample);

    // With no entry or no pitch classes the bar keeps the root colour and the stored length, with
    // no shift and no suffix.
    if (look.entry == nullptr || look.entry->pitchClasses.isEmpty())
        return look;

    look.hasPitchClasses = true;

    // Without a note set the engine plays every sample unshifted.
    if (notes.isEmpty())
    {
        look.shift = 0;
        return look;
    }

    // The drawn length follows the playback rate 2^(semitones/12). For example, a 4 s sample at
    // total shift +12 is drawn 2 s long, and at -12 it is drawn 8 s long.
    look.shift = bestTransposition (look.entry->pitchClasses, notes);
    if (look.shift.has_value())
        look.drawnLength /= std::pow (2.0, (engineTranspose + *look.shift) / 12.0);
    else
        look.barColour = unfitBarColour;

    return look;
}

double TimelineCanvas::getDrawnLength (int eventIndex) const
{
    const auto* event = engine().getEvent (eventIndex);
    if (event == nullptr)
        return 0.0;

    return lookOf (*event, engine().getActiveNoteSet(), engine().getTranspose()).drawnLength;
}

std::optional<double> TimelineCanvas::getDrawnStart (int eventIndex) const
{
    const auto* event = engine().getEvent (eventIndex);
    if (event == nullptr)
        return {};

    // Wrapped as dragged only while a drag is active and this is the held event.
    return drawnStartOf (*event, dragging && eventIndex == currentDragIndex());
}

std::optional<double> TimelineCanvas::drawnStartOf (const SequencerEvent& event, bool isDragged) const
{
    const double start = event.start.load();
    const double loop = engine().getLoopLength();
    // An empty sample or a non-finite start has no drawn start.
    if (event.sample.isEmpty() || ! std::isfinite (start))
        return {};

    // Only a drag puts a start outside the loop on purpose; it is shown where the release puts it.
    if (isDragged)
        return std::fmod (std::fmod (start, loop) + loop, loop);

    if (startsInsideLoop (start, loop))
        return start;

    return {};
}

//==============================================================================
void TimelineCanvas::mouseDown (const juce::MouseEvent& event)
{
    // Focus on each press so keys reach this canvas.
    grabKeyboardFocus();

    if (event.mods.isPopupMenu())
    {
        showContextMenu();
        return;
    }

    const int k = hitTestEvent (event.x, event.y);
    if (k >= 0)
    {
        const int anchor = selection.getAnchor();
        if (event.mods.isShiftDown() && anchor >= 0)
        {
            // Shift-click selects the inclusive range and keeps the anchor. For example, anchor 2
            // and a click on 5 select 2, 3, 4 and 5.
            std::set<int> range;
            for (int i = std::min (k, anchor); i <= std::max (k, anchor); ++i)
                range.insert (i);
            selection.select (range);
        }
        else if (event.mods.isCommandDown())
        {
            selection.toggle (k);
            selection.setAnchor (k);
        }
        else
        {
            selection.select ({ k });
            selection.setAnchor (k);
        }

        // Any hit starts a drag. dragStartTime is the base for the horizontal offset and for the
        // release test in mouseUp.
        dragging = true;
        reordering = false;
        reorderTarget = -1;
        draggedEvent = engine().getEventHandle (k);
        mouseDownX = event.position.x;
        mouseDownY = event.position.y;
        dragStartTime = engine().getEvent (k)->start.load();
    }

    repaint();
}

void TimelineCanvas::mouseDrag (const juce::MouseEvent& event)
{
    if (! dragging)
        return;

    // The held event may have been removed since the press.
    auto* dragged = engine().getEvent (currentDragIndex());
    if (dragged == nullptr)
        return;

    if (! reordering)
    {
        // Once the vertical motion passes the threshold, the gesture stays a reorder and the start
        // keeps its last horizontal value.
        if (std::abs (event.position.y - mouseDownY) > reorderThreshold)
        {
            reordering = true;
        }
        else
        {
            // Neither clamped nor wrapped while the button is held: the release wraps it.
            dragged->start.store (((double) event.position.x - mouseDownX) / pixelsPerSecond + dragStartTime);
            // For example, at 50 px/s a press at x 100 dragged to 175 moves a start of 2 to 3.5.
            repaint();
            return;
        }
    }

    // Above the tracks targets the first one, below them the last one.
    const float y = event.position.y;
    const int track = trackAtY ((int) y);
    if (y < 0.0f)
        reorderTarget = 0;
    else
        reorderTarget = track >= 0 ? track : engine().getNumEvents() - 1;

    repaint();
}

void TimelineCanvas::mouseUp (const juce::MouseEvent&)
{
    if (dragging)
    {
        const int numEvents = engine().getNumEvents();
        const int dragIndex = currentDragIndex();
        // A move needs a reorder gesture, a valid target different from the event's current index,
        // and an event that still exists.
        const bool moves = reordering && reorderTarget >= 0 && reorderTarget != dragIndex && reorderTarget < numEvents
                           && dragIndex >= 0 && dragIndex < numEvents;

        if (moves)
        {
            // The selection and anchor follow the moved event to its new index.
            engine().moveEvent (dragIndex, reorderTarget);
            selection.select ({ reorderTarget });
            selection.setAnchor (reorderTarget);
        }
        else if (auto* dragged = engine().getEvent (dragIndex))
        {
            // A press that did not move an event left outside by a shorter loop keeps it there,
            // to come back when the loop grows; a moved one lands inside.
            const double start = dragged->start.load();
            const double loop = engine().getLoopLength();
            // For example, with loop 8 an unmoved start of 10 stays at 10, while one dragged to
            // 10.5 is stored as 2.5.
            if (start != dragStartTime || startsInsideLoop (start, loop))
                dragged->start.store (std::fmod (std::fmod (start, loop) + loop, loop));
        }
    }

    // Reset on every release, whether or not a drag ran.
    dragging = false;
    reordering = false;
    reorderTarget = -1;
    draggedEvent.reset();
    repaint();
}

bool TimelineCanvas::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Escape and delete act only without shift, ctrl or alt.
    const bool noModifier = ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();
    const int code = key.getKeyCode();

    if (code == juce::KeyPress::escapeKey && noModifier)
    {
        clearSelection();
        return true;
    }

    // Upper-cased so both 'a' and 'A' match.
    if (mods.isCommandDown() && juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) code) == 'A')
    {
        selectAll();
        return true;
    }

    if ((code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey) && noModifier
        && ! selection.isEmpty())
    {
        // Highest first, so that no removal shifts an index still to be removed.
        const auto doomed = selection.indices();
        for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
            engine().removeEvent (*it);

        // The remaining indices now name other events, so the selection goes.
        clearSelection();
        return true;
    }

    return false;
}

//==============================================================================
juce::PopupMenu TimelineCanvas::createContextMenu() const
{
    const bool anySelected = ! selection.isEmpty();
    const auto count = "(" + juce::String (selection.size()) + " selected)";

    // A menu opens as a window of its own, which would otherwise take JUCE's default look.
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    // The two selection items are disabled when nothing is selected; clearing is always offered.
    menu.addItem (randomizeItem, "Randomize vertical order " + count, anySelected);
    menu.addItem (distributeItem, "Distribute evenly across timeline " + count, anySelected);
    menu.addSeparator();
    menu.addItem (clearAllItem, "Clear All Tracks");
    return menu;
}

void TimelineCanvas::showContextMenu()
{
    // The menu answers later, so the callback checks through a SafePointer that the canvas still
    // exists.
    createContextMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                                       [safeThis = juce::Component::SafePointer<TimelineCanvas> (this)] (int result) {
                                           if (safeThis != nullptr)
                                               safeThis->handleTimelineMenuResult (result);
                                       });
}

void TimelineCanvas::handleTimelineMenuResult (int result)
{
    switch (result)
    {
        case randomizeItem:
            randomizeVerticalOrder();
            break;

        case distributeItem:
            distributeEvenly();
            break;

        case clearAllItem:
            engine().clearEvents();
            clearSelection();
            break;

        default:
            break;
    }
}

void TimelineCanvas::randomizeVerticalOrder()
{
    // Fewer than two events leave nothing to shuffle.
    if (selection.size() < 2)
        return;

    const auto selectedIndices = selection.indices();
    std::vector<std::pair<int, SequencerEngine::EventContent>> changes;
    std::vector<SequencerEngine::EventContent> contents;
    for (const int index : selectedIndices)
    {
        if (const auto* event = engine().getEvent (index))
        {
            changes.push_back ({ index, {} });
            // Each content carries its own start, length and colour, so only which track holds
            // which event changes.
            contents.push_back ({ event->sample, event->start.load(), event->length.load(), event->colour.load() });
        }
    }

    std::random_device seedSource;
    std::mt19937 generator (seedSource());
    // A Fisher–Yates shuffle: each position from the end is swapped with a random one at or before
    // it.
    for (size_t i = contents.size(); i > 1; --i)
    {
        std::uniform_int_distribution<size_t> pick (0, i - 1);
        std::swap (contents[i - 1], contents[pick (generator)]);
    }

    // The shuffled contents go back to the same ascending indices.
    for (size_t k = 0; k < changes.size(); ++k)
        changes[k].second = contents[k];

    // One publish for the whole shuffle: the audio thread never plays half of it. The tracks
    // stay selected, though each now holds a new event.
    const int anchor = selection.getAnchor();
    engine().rewriteEvents (changes);
    selection.select (selectedIndices);
    selection.setAnchor (anchor);
    repaint();
}

void TimelineCanvas::distributeEvenly()
{
    if (selection.isEmpty())
        return;

    // For example, with loop 8 and four selected, the starts become 0, 2, 4 and 6 in index order.
    // Each is stored in place on its own.
    const double step = engine().getLoopLength() / (double) selection.size();
    int k = 0;
    for (const int index : selection.indices())
    {
        if (auto* event = engine().getEvent (index))
            event->start.store (k * step);
        ++k;
    }

    repaint();
}

//==============================================================================
void TimelineCanvas::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();
    const auto clip = g.getClipBounds();
    const double pps = pixelsPerSecond;
    const double loop = engine().getLoopLength();
    const int numEvents = engine().getNumEvents();
    const auto rootColour = pitchClassColour (rootPitchClass);

    // Only the tracks the clip region touches are drawn: the viewport shows a few of many.
    const int firstTrack = std::clamp (clip.getY() / trackHeight, 0, numEvents);
    // The +1 includes a partly visible bottom track; both ends stay within the event count.
    const int endTrack = std::clamp (clip.getBottom() / trackHeight + 1, firstTrack, numEvents);

    g.fillAll (backgroundColour);

    g.setColour (gridColour);
    // One line per whole second up to the loop length, stopping at the canvas width. For example,
    // loop 8 gives lines at 0 to 8 s.
    for (int second = 0; second <= loop; ++second)
    {
        const double x = second * pps;
        if (x > width)
            break;
        g.fillRect ((int) x, 0, 1, height);
    }
    for (int i = firstTrack; i < endTrack; ++i)
        g.fillRect (0, trackHeight * (i + 1), width, 1);

    const auto& selectedIndices = selection.indices();
    for (const int i : selectedIndices)
    {
        if (i < firstTrack || i >= endTrack)
            continue;

        const juce::Rectangle<int> track (0, trackHeight * i, width, trackHeight);
        // Selected tracks in view get a root-coloured tint and outline.
        g.setColour (rootColour.withAlpha ((juce::uint8) 0x26));
        g.fillRect (track);
        g.setColour (rootColour.withAlpha ((juce::uint8) 0x80));
        g.drawRect (track, 2);
    }

    const auto notes = engine().getActiveNoteSet();
    const int engineTranspose = engine().getTranspose();
    const int dragIndex = dragging ? currentDragIndex() : -1;

    for (int i = firstTrack; i < endTrack; ++i)
    {
        const auto* event = engine().getEvent (i);
        if (event == nullptr)
            break;

        // Everything of an event stays inside its track. Clipping to it keeps the renderer's
        // work per path to the track's height rather than the whole clip region's.
        juce::Graphics::ScopedSaveState trackClip (g);
        g.reduceClipRegion (0, trackHeight * i, width, trackHeight);

        // Every track is tinted with its event's colour, even without a sample.
        g.setColour (juce::Colour (event->colour.load()).withAlpha ((juce::uint8) 0x1a));
        g.fillRect (0, trackHeight * i, width, trackHeight - 1);

        if (event->sample.isEmpty())
            continue;

        const bool dragged = dragIndex == i;
        const auto drawnStart = drawnStartOf (*event, dragged);
        if (! drawnStart.has_value())
        {
            // With no drawn start, a finite start means the event waits outside the loop.
            const double start = event->start.load();
            if (std::isfinite (start))
                drawOutsideMarker (g, i, *event, start, selectedIndices.count (i) > 0);
            continue;
        }

        const double start = *drawnStart;
        const auto look = lookOf (*event, notes, engineTranspose);
        const double drawn = look.drawnLength;

        // For example, with loop 8, start 6 and drawn length 4: the head covers 6 to 8 s and the
        // first half of the peaks, and the tail covers 0 to 2 s with the second half and no label.
        if (start + drawn > loop)
        {
            const double head = loop - start;
            if (head > 0.0)
                drawEventSegment (g, i, *event, look, start, head, 0.0, head / drawn, true, dragged);
            drawEventSegment (g, i, *event, look, 0.0, start + drawn - loop, head / drawn, 1.0, false, dragged);
        }
        else
        {
            drawEventSegment (g, i, *event, look, start, drawn, 0.0, 1.0, true, dragged);
        }
    }

    if (reordering && reorderTarget >= 0)
    {
        g.setColour (reorderLineColour);
        g.fillRect (0, trackHeight * reorderTarget - 2, width, 4);
    }

    drawPlayhead (g);
}

void TimelineCanvas::drawEventSegment (juce::Graphics& g, int track, const SequencerEvent& event, const EventLook& look,
                                       double t0, double duration, double f0, double f1, bool withLabel, bool dragged)
{
    const float x = (float) (t0 * pixelsPerSecond);
    const float y = (float) (trackHeight * track + barTop);
    const float w = (float) (duration * pixelsPerSecond);

    const auto* entry = look.entry;
    const int numPeaks = entry != nullptr ? (int) entry->peaks.size() : 0;

    if (numPeaks > 0)
    {
        // Clamped so that no fraction can reach outside the overview.
        const int a = (int) (numPeaks * std::clamp (f0, 0.0, 1.0));
        const int m = (int) (numPeaks * std::clamp (f1, 0.0, 1.0)) - a;

        if (m > 0)
        {
            const float step = w / (float) m;
            const float middle = y + waveformMiddle;
            const auto& peaks = entry->peaks;

            // The path member is reused across segments; its space is reserved up front.
            waveform.clear();
            waveform.preallocateSpace (3 * 2 * m + 2);
            // The top edge runs left to right, and the bottom edge back right to left, closing a
            // shape mirrored around the middle line.
            waveform.startNewSubPath (x, middle - waveformScale * peaks[(size_t) a]);
            for (int k = 1; k < m; ++k)
                waveform.lineTo (x + (float) k * step, middle - waveformScale * peaks[(size_t) (a + k)]);
            for (int k = m - 1; k >= 0; --k)
                waveform.lineTo (x + (float) k * step, middle + waveformScale * peaks[(size_t) (a + k)]);
            waveform.closeSubPath();

            g.setColour (look.barColour.withAlpha ((juce::uint8) 0x66));
            g.fillPath (waveform);
            g.setColour (look.barColour.withAlpha ((juce::uint8) 0xcc));
            g.strokePath (waveform, juce::PathStrokeType (1.0f));
        }
    }
    else
    {
        // Without peaks a plain bar stands for the sample.
        g.setColour (look.barColour.withAlpha ((juce::uint8) 0x99));
        g.fillRect (juce::Rectangle<float> (x, y, w, (float) barHeight));
    }

    if (dragged)
    {
        g.setColour (draggedOutlineColour);
        g.drawRect (juce::Rectangle<float> (x, y, w, (float) barHeight), 3.0f);
    }

    if (! withLabel)
        return;

    // Boxes that do not fit in the bar are skipped: a short bar has no room for its name, and
    // a name wider than its bar leaves none for the suffix.
    const int labelY = trackHeight * track + labelTop;
    // 3 px padding on each side of the name.
    const int nameWidth = (int) w - 6;
    if (nameWidth <= 0)
        return;

    g.setFont (labelFont);
    g.setColour (juce::Colours::white);
    g.drawText (event.sample, (int) x + 3, labelY, nameWidth, labelHeight, juce::Justification::centredLeft, true);

    if (! look.hasPitchClasses)
        return;

    // The suffix starts where the measured name ends. For example, with 100 px of room and a 70 px
    // name, it gets 30 px.
    const int q = (int) labelFont.getStringWidthFloat (event.sample);
    const int suffixWidth = nameWidth - q;
    if (suffixWidth <= 0)
        return;

    juce::String suffix;
    juce::Colour suffixColour;
    if (look.shift.has_value())
    {
        // For example, "+3st" or "-2st"; zero shows as "+0st".
        const int s = *look.shift;
        suffix = " (" + juce::String (s >= 0 ? "+" : "") + juce::String (s) + "st)";
        suffixColour = s >= 0 ? upwardShiftColour : downwardShiftColour;
    }
    else
    {
        suffix = " (muted)";
        suffixColour = downwardShiftColour;
    }

    g.setColour (suffixColour);
    g.drawText (suffix, (int) x + 3 + q, labelY, suffixWidth, labelHeight, juce::Justification::centredLeft, true);
}

void TimelineCanvas::drawOutsideMarker (juce::Graphics& g, int track, const SequencerEvent& event, double start,
                                        bool selected)
{
    // A notch at the loop end pointing past it, and the label saying where the event waits.
    const int width = getWidth();
    const float right = (float) width;
    const float top = (float) (trackHeight * track + barTop);
    const auto colour = selected ? outsideLoopColour : outsideLoopColour.withAlpha ((juce::uint8) 0x99);

    auto& notch = outsideNotch;
    notch.clear();
    // The triangle covers the same strip at the right edge that hitTestEvent accepts for events
    // outside the loop.
    notch.addTriangle (right - (float) outsideMarkerWidth, top, right, top + (float) barHeight / 2.0f,
                       right - (float) outsideMarkerWidth, top + (float) barHeight);
    g.setColour (colour);
    g.fillPath (notch);

    const juce::String text = event.sample + "  starts at " + juce::String (start, 2) + "s, outside the loop";
    g.setFont (labelFont);
    g.drawText (text, 3, trackHeight * track + labelTop, juce::jmax (0, width - 6), labelHeight,
                juce::Justification::centredRight, true);
}

int TimelineCanvas::playheadPixel() const
{
    // The playhead position in pixels, truncated to an integer.
    return (int) (float) (engine().getPosition() * pixelsPerSecond);
}

size_t TimelineCanvas::contentDigest() const
{
    size_t digest = 0;
    // Each value is folded in together with shifted copies of the digest, so the order of the
    // values matters.
    const auto mix = [&digest] (auto value) {
        digest ^= std::hash<decltype (value)>() (value) + 0x9e3779b97f4a7c15ull + (digest << 6) + (digest >> 2);
    };

    mix (engine().getLoopLength());
    mix (engine().getEventListVersion());
    mix (engine().getTranspose());
    mix (processor.sampleLibrary.getGeneration());

    const auto notes = engine().getActiveNoteSet();
    for (int n = 0; n < notes.size(); ++n)
        mix (notes[n]);
    // The size is mixed after the notes so sets of different lengths differ.
    mix (notes.size());

    // Starts and lengths change in place; a sample may be loaded after its event was placed.
    const int numEvents = engine().getNumEvents();
    for (int i = 0; i < numEvents; ++i)
    {
        const auto* event = engine().getEvent (i);
        mix (event->start.load());
        mix (event->length.load());
        mix (event->colour.load());
        // The entry's address changes when a sample is loaded or replaced.
        mix ((const void*) processor.sampleLibrary.findSample (event->sample));
    }

    return digest;
}

void TimelineCanvas::repaintWhatChanged()
{
    const auto digest = contentDigest();
    const int x = playheadPixel();

    // A content change repaints everything and records the playhead drawn with it.
    if (digest != shownDigest)
    {
        shownDigest = digest;
        shownPlayheadX = x;
        repaint();
        return;
    }

    if (x == shownPlayheadX)
        return;

    // Forward play: one strip from the old playhead to the new one, marker included, so any
    // playhead drawn in between is covered too. A jump back (a wrap, a seek) repaints it all.
    if (x > shownPlayheadX && shownPlayheadX >= 0)
        repaint (shownPlayheadX - 7, 0, x - shownPlayheadX + 15, getHeight());
    else
        repaint();

    shownPlayheadX = x;
}

void TimelineCanvas::drawPlayhead (juce::Graphics& g)
{
    const float x = (float) (engine().getPosition() * pixelsPerSecond);
    // A playhead off the canvas is not drawn.
    if (x < 0.0f || x > (float) getWidth())
        return;

    g.setColour (playheadColour);
    g.fillRect ((int) x, 0, 1, getHeight());

    juce::Graphics::ScopedSaveState markerClip (g);
    // Clipped to the same 15 px by 11 px band that the strip repaint covers; the triangle is 12 px
    // wide, 10 px tall and points down.
    g.reduceClipRegion ((int) x - 7, 0, 15, 11);
    playheadMarker.clear();
    playheadMarker.addTriangle (x - 6.0f, 0.0f, x + 6.0f, 0.0f, x, 10.0f);
    g.fillPath (playheadMarker);
}
