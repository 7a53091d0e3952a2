/*
 * One card of the looper page, bound to a single engine pad. Its buttons, note-source box and
 * volume slider send commands to the looper engine, while its folder selector and file drops load
 * samples into the sample library for that pad. A timer copies the pad's published state into
 * shown fields that the paint code draws. Most commands go to the engine and the next tick shows
 * the result; the repeat mode is the exception, since the card sets its own copy at once.
 */
#include "ui/looper/PadCard.h"
#include "ui/theme/ThemeColours.h"

#include "engine/library/AudioFileNames.h"
#include "engine/library/GlobalSettings.h"
#include "engine/library/SampleFolderFormat.h"
#include "engine/processor/DRISKAudioProcessor.h"
#include "engine/processor/ParameterIds.h"
#include "ui/scalebadge/ChordNames.h"
#include "ui/theme/EmojiButtonLookAndFeel.h"
#include "ui/library/FolderSelectorButton.h"
#include "ui/theme/PitchClassColours.h"
#include "ui/theme/ThemeFonts.h"

#include <algorithm>
#include <optional>

const juce::String PadCard::playText = juce::String::fromUTF8 ("\xe2\x96\xb6 Play");     // ▶ Play
const juce::String PadCard::stopText = juce::String::fromUTF8 ("\xe2\x96\xa0 Stop");     // ■ Stop
const juce::String PadCard::nextSymbol = juce::String::fromUTF8 ("\xe2\x86\x92");        // →
const juce::String PadCard::randomSymbol = juce::String::fromUTF8 ("\xf0\x9f\x8e\xb2");  // game die
const juce::String PadCard::loopSymbol = juce::String::fromUTF8 ("\xf0\x9f\x94\x82");    // repeat one
const juce::String PadCard::iterateSymbol = juce::String::fromUTF8 ("\xf0\x9f\x94\x81"); // repeat

namespace
{
const juce::String loopTooltip = "Loop mode: repeat current sample";
const juce::String iterateTooltip = "Iterate mode: advance to next sample when done";

// Ids of the note-source box; scaleItemId maps to engine source 0 and anything else to 1.
constexpr int scaleItemId = 1;
constexpr int chordItemId = 2;
// Names longer than 20 characters are cut to 17 plus "...", so a shown name never exceeds 20
// characters.
constexpr int maxShownNameLength = 20;
constexpr int shortenedNameLength = 17;

const juce::Colour stoppedButtonColour { 0xff4a5f4a }, stoppedTextColour { 0xffb0e0b0 };
const juce::Colour playingButtonColour { 0xff5a3a3a }, playingTextColour { 0xffe0b0b0 };
const juce::Colour iterateButtonColour { 0xff4488aa };

/** A dropped path as a file; none for a path that is not absolute, which names nothing here. */
std::optional<juce::File> droppedFile (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return std::nullopt;
    return juce::File (path);
}

/** Copies the engine's value into the card's shown copy; true when the copy changed. */
template <typename Value>
bool takeIfChanged (Value& shown, const Value& current)
{
    // Works for any value with == and assignment; the caller sees true only on the tick where the
    // engine's value differed from the copy.
    if (shown == current)
        return false;

    shown = current;
    return true;
}

// A relative path is never taken for a directory, since droppedFile yields nothing for it.
bool isExistingDirectory (const juce::String& path)
{
    const auto file = droppedFile (path);
    return file.has_value() && file->isDirectory();
}
} // namespace

PadCard::PadCard (int padIndexToUse, DRISKAudioProcessor& processorToUse)
    : padIndex (padIndexToUse),
      processor (processorToUse)
{
    // The index must lie in 0 to numPads - 1, because every engine call of the card passes it on.
    jassert (juce::isPositiveAndBelow (padIndex, LooperEngine::numPads));

    playButton.onClick = [this] { togglePlay(); };

    auto& symbolLookAndFeel = EmojiButtonLookAndFeel::getInstance();
    nextButton.setButtonText (nextSymbol);
    nextButton.onClick = [this] { nextSample(); };
    randomButton.setButtonText (randomSymbol);
    randomButton.onClick = [this] { randomSample(); };
    modeButton.onClick = [this] { toggleRepeatMode(); };

    // All three symbol buttons share the emoji look-and-feel, which the destructor removes again.
    for (auto* button : { &nextButton, &randomButton, &modeButton })
        button->setLookAndFeel (&symbolLookAndFeel);

    // Shown before the first tick, from the initial shownRepeatMode.
    showRepeatMode();

    volumeSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    volumeSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // An interval of 0 makes the slider continuous.
    volumeSlider.setRange (0.0, 1.0, 0.0);

    noteSourceBox.addItem ("Scale", scaleItemId);
    noteSourceBox.addItem ("Chord", chordItemId);
    // Every new card sets its pad to chord notes, shortly after it is built.
    noteSourceBox.setSelectedId (chordItemId, juce::sendNotificationAsync);
    // Set after the asynchronous selection, which still reaches it because that notification comes
    // later.
    noteSourceBox.onChange = [this] { setNoteSource(); };

    for (auto* child : std::initializer_list<juce::Component*> { &playButton, &nextButton, &randomButton, &modeButton,
                                                                 &volumeSlider, &noteSourceBox })
        addAndMakeVisible (child);

    const auto volumeId = ParameterIds::pad (padIndex, ParameterIds::Pad::volume);
    // Without the pad's volume parameter the slider stays unattached.
    if (processor.parameters.getParameter (volumeId) != nullptr)
        volumeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            processor.parameters, volumeId, volumeSlider);

    // The selector lists folders below the samples root as it stands when the card is built.
    folderButton = std::make_unique<FolderSelectorButton> (
        &processor.sampleLibrary, GlobalSettings::getInstance().getSamplesRoot().getFullPathName());
    folderButton->onFolderSelected = [this] (const juce::String& name) { setFolder (name); };
    addAndMakeVisible (*folderButton);

    // The engine's current folder and play state show at once rather than after the first tick.
    showPadFolder();
    showPlayState();

    startTimer (timerIntervalMs);
}

PadCard::~PadCard()
{
    // The timer stops first, so no tick reads the engine or repaints during teardown.
    stopTimer();

    for (auto* button : { &nextButton, &randomButton, &modeButton })
        button->setLookAndFeel (nullptr);

    // The destructor body runs before the members are destroyed, so the slider is detached while
    // it still exists.
    volumeAttachment.reset();
}

//==============================================================================
void PadCard::setRootPitchClass (int root)
{
    rootPitchClass = reducePitchClass (root);
    repaint();
}

juce::Colour PadCard::rootColour() const
{
    return pitchClassColour (rootPitchClass);
}

//==============================================================================
void PadCard::togglePlay()
{
    processor.looperEngine.togglePad (padIndex);
}

void PadCard::nextSample()
{
    processor.looperEngine.nextFittingSample (padIndex);
}

void PadCard::randomSample()
{
    processor.looperEngine.randomNextSample (padIndex);
}

void PadCard::toggleRepeatMode()
{
    auto& looper = processor.looperEngine;
    // Flips 0 to 1; any other mode goes to 0.
    const int mode = looper.getPadRepeatMode (padIndex) == 0 ? 1 : 0;

    looper.setPadRepeatMode (padIndex, mode);
    // Updating the shown copy now keeps the next tick from counting this as a change reported by
    // the engine.
    shownRepeatMode = mode;
    showRepeatMode();
    modeButton.repaint();
}

void PadCard::setNoteSource()
{
    processor.looperEngine.setPadNoteSource (padIndex, noteSourceBox.getSelectedId() == scaleItemId ? 0 : 1);
}

void PadCard::showPadFolder()
{
    const auto folder = processor.looperEngine.getPadFolder (padIndex);
    // An empty engine folder leaves the button as it is.
    if (folder.isEmpty())
        return;

    folderName = folder;
    folderButton->setFolder (folderName);
}

void PadCard::showPlayState()
{
    playButton.setButtonText (shownPlaying ? stopText : playText);
    playButton.setColour (juce::TextButton::buttonColourId, shownPlaying ? playingButtonColour : stoppedButtonColour);
    playButton.setColour (juce::TextButton::textColourOffId, shownPlaying ? playingTextColour : stoppedTextColour);
}

void PadCard::showRepeatMode()
{
    if (shownRepeatMode == 1)
    {
        modeButton.setButtonText (iterateSymbol);
        modeButton.setTooltip (iterateTooltip);
        modeButton.setColour (juce::TextButton::buttonColourId, iterateButtonColour);
    }
    else
    {
        modeButton.setButtonText (loopSymbol);
        modeButton.setTooltip (loopTooltip);
        modeButton.removeColour (juce::TextButton::buttonColourId);
    }
}

//==============================================================================
void PadCard::setFolder (const juce::String& name)
{
    // Empty or unchanged names return at once, so picking the current folder again reloads
    // nothing.
    if (name.isEmpty() || name == folderName)
        return;

    // A folder gone since the selector listed it is refused: the pad keeps its folder.
    const auto root = GlobalSettings::getInstance().getSamplesRoot();
    const auto folder = root.getChildFile (name);
    // A default root means no samples root is set; in either case the button is put back to the
    // current folder.
    if (root == juce::File() || ! folder.isDirectory())
    {
        folderButton->setFolder (folderName);
        return;
    }

    folderName = name;
    folderButton->setFolder (name);

    auto& library = processor.sampleLibrary;
    // A folder already keyed in the library is not loaded a second time.
    if (! library.getFolderKeys().contains (name))
        library.loadFolder (folder, name);

    processor.looperEngine.setPadFolder (padIndex, name);
    folderButton->refresh();
}

juce::String PadCard::userPadFolderKey (int index)
{
    // Example: every drop on pad 2 goes under the key "UserPad2".
    return "UserPad" + juce::String (index);
}

bool PadCard::isSupportedAudioFile (const juce::String& path)
{
    const int dot = path.lastIndexOfChar ('.');
    // The last dot must come after the last separator: "/a.b/file" has its only dot in a folder
    // name and is refused, as is a name with no dot at all.
    if (dot < 0 || dot < path.lastIndexOfChar (juce::File::getSeparatorChar()))
        return false;

    // ".m4a" too: the drag takes it, although no registered reader decodes it.
    const auto extension = path.substring (dot).toLowerCase();
    // The extension keeps its leading dot and is compared lowercased, so "Kick.WAV" is tested as
    // ".wav".
    return AudioFileNames::getExtensions().contains (extension) || extension == ".m4a";
}

void PadCard::loadDroppedFiles (const juce::StringArray& paths)
{
    auto& library = processor.sampleLibrary;
    const auto key = userPadFolderKey (padIndex);
    // Counts the folders and files that loaded; with none, the pad is left as it was.
    int count = 0;

    {
        // The whole drop reaches the audio thread as one library, before the pad takes it.
        SampleLibrary::LoadBatch batch (library);

        for (const auto& path : paths)
        {
            // Relative paths are skipped.
            const auto file = droppedFile (path);
            if (! file.has_value())
                continue;

            if (file->isDirectory())
            {
                // A folder that loads as a whole counts once, however many samples it holds.
                if (library.loadFolder (*file, key))
                {
                    ++count;
                    continue;
                }

                // A samples_data.json that lists no usable sample: the folder's audio files load
                // one by one, with what the metadata says of each.
                for (const auto& audioFile : SampleFolderFormat::filesToLoadOneByOne (*file))
                    if (library.loadSample (audioFile, {}, key))
                        ++count;
            }
            else if (isSupportedAudioFile (path))
            {
                if (library.loadSample (*file, {}, key))
                    ++count;
            }
        }
    }

    // A drop that loaded nothing neither switches nor starts the pad.
    if (count == 0)
        return;

    // Taking the folder always leaves the pad stopped, so it is started after it; the engine
    // carries both out in this order.
    auto& looper = processor.looperEngine;
    // The start runs only when the engine accepted the folder key.
    if (looper.setPadFolder (padIndex, key))
        looper.startPad (padIndex);
}

//==============================================================================
bool PadCard::isInterestedInFileDrag (const juce::StringArray& paths)
{
    // One usable path is enough to accept the whole drag; the others are sorted out on the drop.
    for (const auto& path : paths)
        if (isSupportedAudioFile (path) || isExistingDirectory (path))
            return true;

    return false;
}

void PadCard::fileDragEnter (const juce::StringArray&, int, int)
{
    // Only the highlight changes on enter and exit; paint reads dragOver.
    dragOver = true;
    repaint();
}

void PadCard::fileDragExit (const juce::StringArray&)
{
    dragOver = false;
    repaint();
}

void PadCard::filesDropped (const juce::StringArray& paths, int, int)
{
    // Cleared before loading, so the repaint after the load shows the card without its highlight.
    dragOver = false;
    loadDroppedFiles (paths);
    repaint();
}

//==============================================================================
void PadCard::timerCallback()
{
    auto& looper = processor.looperEngine;

    // Each field is taken even when changed is already true, so every shown copy stays current.
    bool changed = takeIfChanged (progress, looper.getPadPlayPosition (padIndex));

    if (takeIfChanged (shownPlaying, looper.isPadPlaying (padIndex)))
    {
        showPlayState();
        changed = true;
    }

    if (takeIfChanged (folderName, looper.getPadFolder (padIndex)))
    {
        folderButton->setFolder (folderName);
        changed = true;
    }

    if (takeIfChanged (sampleName, looper.getPadCurrentSampleName (padIndex)))
    {
        // The pitch classes come from the library entry of the new name; an empty name, or one the
        // library does not hold, leaves them empty.
        pitchClasses.clear();
        if (sampleName.isNotEmpty())
            if (const auto* entry = processor.sampleLibrary.findSample (sampleName))
                pitchClasses = entry->pitchClasses;
        changed = true;
    }

    // The take stands before the ||, so it runs on every tick; with changed first it would be
    // skipped once changed was true.
    changed = takeIfChanged (transposition, looper.getPadTransposition (padIndex)) || changed;

    if (takeIfChanged (shownRepeatMode, looper.getPadRepeatMode (padIndex)))
    {
        showRepeatMode();
        changed = true;
    }

    if (changed)
        repaint();
}

//==============================================================================
juce::String PadCard::transpositionText (int semitones)
{
    // Example: 0 gives "+0st", 7 gives "+7st" and -3 gives "-3st", the minus sign coming from the
    // number itself.
    return (semitones >= 0 ? "+" : "") + juce::String (semitones) + "st";
}

juce::String PadCard::shownSampleName (const juce::String& name)
{
    if (name.isEmpty())
        return "No sample";

    // Example: a 25-character name shows its first 17 characters followed by "...".
    if (name.length() > maxShownNameLength)
        return name.substring (0, shortenedNameLength) + "...";

    return name;
}

juce::String PadCard::pitchClassLabel (int pitchClass)
{
    // Values outside 0 to 11 show "?".
    return juce::isPositiveAndBelow (pitchClass, 12) ? noteNameWithSharps (pitchClass) : juce::String ("?");
}

void PadCard::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const auto colour = rootColour();

    // While a drag hovers, the card takes a faint tint of the root colour; the border takes the
    // root colour while dragging or playing, and is 2 px thick only while dragging.
    g.setColour (dragOver ? colour.withAlpha ((juce::uint8) 0x33) : ThemeColours::panelBackground);
    g.fillRect (getLocalBounds());

    g.setColour (dragOver || shownPlaying ? colour : ThemeColours::faintLine);
    g.drawRect (getLocalBounds(), dragOver ? 2 : 1);

    // These bands follow resized: 28 px for the folder button, then 20 for the name line, then 60
    // for the overview; jmin keeps them inside a short card.
    const float lineY = juce::jmin (h, 28.0f);
    const float lineHeight = juce::jmin (h - lineY, 20.0f);
    const float innerWidth = juce::jmax (w - 8.0f, 0.0f);
    paintNameLine (g, { 4.0f, lineY, innerWidth, lineHeight });

    const float below = h - (lineY + lineHeight);
    // The overview sits 4 px below the name line and gives up 8 px of its band as margin, e.g. 52
    // px high in a card 200 px tall.
    const float boxHeight = juce::jmax (juce::jmin (below, 60.0f) - 8.0f, 0.0f);
    paintOverview (g, { 4.0f, lineY + lineHeight + 4.0f, innerWidth, boxHeight }, colour);
}

void PadCard::paintNameLine (juce::Graphics& g, juce::Rectangle<float> line) const
{
    g.setFont (makeThemeFont (12.0f));

    if (sampleName.isNotEmpty())
    {
        // Space is cut from the right: the transposition first (only with a sample), then the
        // pitch-class names, and the sample name gets what is left.
        const auto box = line.removeFromRight (juce::jmin (line.getWidth(), 40.0f));
        g.setColour (transposition >= 0 ? ThemeColours::upwardShift : ThemeColours::downwardShift);
        g.drawText (transpositionText (transposition), box, juce::Justification::centredRight, true);
    }

    if (! pitchClasses.isEmpty())
    {
        juce::String names;
        // The names are joined with ", " and have no separator before the first.
        for (const auto pitchClass : pitchClasses)
            names << (names.isEmpty() ? "" : ", ") << pitchClassLabel (pitchClass);

        const auto box = line.removeFromRight (juce::jmin (line.getWidth(), 80.0f));
        g.setColour (ThemeColours::dimText);
        g.drawText (names, box, juce::Justification::centredRight, true);
    }

    g.setColour (juce::Colours::white);
    g.drawText (shownSampleName (sampleName), line, juce::Justification::centredLeft, true);
}

void PadCard::paintOverview (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour) const
{
    const float width = box.getWidth();
    const float height = box.getHeight();
    const float middle = box.getCentreY();

    g.setColour (ThemeColours::control);
    g.fillRect (box);

    if (progress > 0.0f)
    {
        const float played = juce::jmax (progress * width, 0.0f);
        // The playhead line is at most 2 px wide and ends at the played edge; e.g. a width of 200
        // and progress 0.25 fill 50 px and draw the line from 48 to 50.
        const float line = juce::jmin (played, 2.0f);
        g.setColour (colour.withAlpha ((juce::uint8) 0x4c));
        g.fillRect (box.withWidth (played));
        g.setColour (colour);
        g.fillRect (box.getX() + played - line, box.getY(), line, height);
    }

    auto fillBar = [&] (float x, float barWidth, float barHeight) {
        // Bars of zero or negative size are skipped, and each bar is centred on the box's middle.
        if (barHeight > 0.0f && barWidth > 0.0f)
            g.fillRect (x, middle - barHeight * 0.5f, barWidth, barHeight);
    };

    // Without a sample only the drop hint is drawn, in the root colour while a drag hovers.
    if (sampleName.isEmpty())
    {
        if (dragOver)
        {
            g.setColour (colour);
            g.setFont (makeThemeFont (12.0f));
            g.drawText ("Drop to load", box, juce::Justification::centred, true);
        }
        else
        {
            g.setColour (ThemeColours::dimText);
            g.setFont (makeThemeFont (11.0f));
            g.drawText ("Drop sample here", box, juce::Justification::centred, true);
        }
        return;
    }

    // Looked up at every paint: a kept entry pointer would not survive a library clear.
    const auto* entry = processor.sampleLibrary.findSample (sampleName);

    if (entry != nullptr && ! entry->peaks.empty())
    {
        const auto& peaks = entry->peaks;
        // Example: 200 px and 100 peaks give a step of 2 and bars 1.5 wide; a bar is never
        // narrower than 1 px.
        const float step = width / (float) peaks.size();
        const float barWidth = juce::jmax (step - 0.5f, 1.0f);

        // Each bar's height is its peak times the box height less 4 px.
        g.setColour (colour.withAlpha ((juce::uint8) 0x99));
        for (size_t i = 0; i < peaks.size(); ++i)
            fillBar (box.getX() + (float) i * step, barWidth, (height - 4.0f) * peaks[i]);
        return;
    }

    // No overview to show: bars that stand for the sample, the same for the same name.
    const auto hash = (uint32_t) sampleName.hashCode();
    // One 3 px bar every 5 px; e.g. 200 px gives 40 bars.
    const int count = (int) (width / 5.0f);

    g.setColour (colour.withAlpha ((juce::uint8) 0x80));
    for (int i = 0; i < count; ++i)
    {
        const auto value = (int32_t) ((uint32_t) i * 17u + hash); // wraps as the 32-bit hash does
        // value % 100 is negative for a negative value, so fractions run from -0.99 to 0.99, and
        // fillBar drops the heights that come out zero or below.
        const float fraction = (float) (value % 100) / 100.0f;
        // With a 52 px box the heights reach about 42 px, and a fraction of zero gives 10 px.
        fillBar (box.getX() + 5.0f * (float) i, 3.0f, fraction * (height - 20.0f) + 10.0f);
    }
}

//==============================================================================
void PadCard::resized()
{
    auto area = getLocalBounds();

    folderButton->setBounds (area.removeFromTop (28).reduced (4));
    area.removeFromTop (20); // name line
    area.removeFromTop (60); // overview

    auto buttons = area.removeFromTop (28).reduced (4, 2);
    nextButton.setBounds (buttons.removeFromLeft (28));
    buttons.removeFromLeft (4);
    randomButton.setBounds (buttons.removeFromLeft (28));
    buttons.removeFromLeft (4);
    modeButton.setBounds (buttons.removeFromLeft (28));
    buttons.removeFromLeft (8);
    // The note-source box takes what remains of the button row after the three 28 px buttons and
    // their gaps.
    noteSourceBox.setBounds (buttons);

    volumeSlider.setBounds (area.removeFromTop (24).reduced (4, 2));
    playButton.setBounds (area.reduced (4));
}
