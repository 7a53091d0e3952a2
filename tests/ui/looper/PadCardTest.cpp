/*
 * Checks PadCard, the card that controls one looper pad. The tests cover its layout, which file
 * drags it accepts, what a drop loads into the library and onto the pad, its symbol buttons, how
 * it refreshes, the choice of folder, the note source, the transposition text and how it paints.
 * makeCard builds each card on the fixture's processor. The engine acts on commands only inside
 * renderBlocks, and the card takes engine state only in timerCallback, so every test orders its
 * actions, blocks and ticks by hand. Paint checks go through snapshotOf, which draws the card over
 * a fixed page background so that translucent parts blend as they would on the page. The drop
 * cases run as a parameterised suite, and DropFiles writes their files on demand.
 */
#include "tests/support/LooperPageFixture.h"

#include "engine/library/GlobalSettings.h"
#include "engine/processor/ParameterIds.h"
#include "ui/theme/EmojiButtonLookAndFeel.h"
#include "ui/theme/FallbackTypeface.h"
#include "ui/library/FolderSelectorButton.h"
#include "ui/theme/PitchClassColours.h"
#include "ui/looper/PadCard.h"

#include <cctype>
#include <functional>

namespace
{
// The card's own fill, expected wherever nothing tints or covers the card.
const juce::Colour cardBackground { 0xff1a1a24 };

/** The card painted with its children onto the page's background. */
juce::Image snapshotOf (juce::Component& component)
{
    // jmax keeps the image at least 1 x 1, so a card of zero size can still be painted.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()),
                       true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff0a0a0f));
    component.paintEntireComponent (g, true);
    return image;
}

// Compares the red, green and blue channels only and ignores alpha. Each channel may differ by up
// to the tolerance, which is 3 by default.
bool isClose (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** The pixel of the area whose colour lies farthest from the overview box's grey. */
juce::Colour mostColouredPixel (const juce::Image& image, juce::Rectangle<int> area)
{
    // The search starts from the grey itself at distance 0. An area with no pixel away from
    // neutral therefore returns that grey.
    juce::Colour best (0xff323232);
    int bestDistance = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // Any grey scores 0, since R = G = B, so the score measures colourfulness, not
            // brightness. For example (200, 60, 60) scores 140 + 0 = 140. Only a strictly higher
            // score replaces the best, so among equal scores the first pixel in row order wins.
            const int distance = std::abs (c.getRed() - c.getGreen()) + std::abs (c.getGreen() - c.getBlue());
            if (distance > bestDistance)
            {
                bestDistance = distance;
                best = c;
            }
        }
    return best;
}
} // namespace

class PadCardTest : public LooperPageFixture
{
protected:
    void TearDown() override
    {
        // The card is destroyed before the base fixture tears down.
        card.reset();
        LooperPageFixture::TearDown();
    }

    PadCard& makeCard (int pad = 0, int width = 438, int height = 292)
    {
        // Replaces any earlier card. The default bounds, 438 x 292, are the cell size of the 2 x 2
        // grid on the 900 x 644 panel.
        card = std::make_unique<PadCard> (pad, processor);
        card->setBounds (0, 0, width, height);
        return *card;
    }

    /** Pad `pad` on a loaded folder "Start" of one sample "start" (C E), playing. */
    void startPadOnStartFolder (int pad = 0)
    {
        // Works through the library and the engine directly, not through the card. A card built
        // later then finds a pad that is already playing.
        const auto folder = writeFolder ("Start", { { "start", "C E" } });
        ASSERT_TRUE (library().loadFolder (folder, "Start"));
        looper().setPadFolder (pad, "Start");
        looper().startPad (pad);
        // One block lets the engine take the start command, after which the pad must report
        // playing.
        renderBlocks();
        ASSERT_TRUE (looper().isPadPlaying (pad));
    }

    std::unique_ptr<PadCard> card;
};

//==============================================================================
TEST_F (PadCardTest, StripsOfTheCardFollowItsWidthAndNeverGoNegative)
{
    auto& c = makeCard (0, 438, 292);
    // At 438 x 292 with a 4 px inset the content is 430 wide. The folder button runs across the
    // top, and three 28 px buttons sit at y 110 with 4 px gaps. The note-source box fills the rest
    // of that row from x 104, 430 - 100 = 330 wide, and the play button ends at 164 + 124 = 288 =
    // 292 - 4.
    EXPECT_EQ (c.getFolderButton().getBounds(), juce::Rectangle<int> (4, 4, 430, 20));
    EXPECT_EQ (c.getNextButton().getBounds(), juce::Rectangle<int> (4, 110, 28, 24));
    EXPECT_EQ (c.getRandomButton().getBounds(), juce::Rectangle<int> (36, 110, 28, 24));
    EXPECT_EQ (c.getModeButton().getBounds(), juce::Rectangle<int> (68, 110, 28, 24));
    EXPECT_EQ (c.getNoteSourceBox().getBounds(), juce::Rectangle<int> (104, 110, 330, 24));
    EXPECT_EQ (c.getVolumeSlider().getBounds(), juce::Rectangle<int> (4, 138, 430, 20));
    EXPECT_EQ (c.getPlayButton().getBounds(), juce::Rectangle<int> (4, 164, 430, 124));

    struct Size
    {
        int width, height;
    };
    // The sizes cover widths below the 8 px of horizontal inset, a height too small for the
    // strips, and zero.
    for (const auto size : { Size { 6, 300 }, Size { 7, 20 }, Size { 300, 30 }, Size { 0, 0 } })
    {
        c.setSize (size.width, size.height);
        for (auto* child : c.getChildren())
        {
            EXPECT_GE (child->getWidth(), 0) << size.width << " x " << size.height;
            EXPECT_GE (child->getHeight(), 0) << size.width << " x " << size.height;
            // Below 8 px the inner width would be negative, so every child is squeezed to zero
            // width.
            if (size.width < 8)
            {
                EXPECT_EQ (child->getWidth(), 0) << size.width << " x " << size.height;
            }
        }
        // The image is discarded. The call only has to paint the tiny card without failing.
        snapshotOf (c); // painting a tiny card draws nothing out of place
    }
}

//==============================================================================
TEST_F (PadCardTest, DragAcceptsFoldersAndAudioExtensionsOnly)
{
    // A directory is created so that the folder case finds a real one. The Missing case names a
    // path that was never created.
    const auto folder = files["Folder"];
    folder.createDirectory();

    struct Case
    {
        juce::StringArray paths;
        bool interested;
    };
    // Acceptance is judged from the paths alone. Any audio extension, in any letter case, or an
    // existing directory makes the whole list acceptable, even beside a text file. A missing
    // directory, text alone, .wav that is not the last extension, a relative path and an empty
    // list are all refused.
    const Case cases[] = {
        { { files["notes.txt"].getFullPathName() }, false },
        { { files["a.WAV"].getFullPathName() }, true }, // need not exist: judged by the extension
        { { files["a.m4a"].getFullPathName() }, true },
        { { files["x.aif"].getFullPathName(), files["y.aiff"].getFullPathName() }, true },
        { { files["notes.txt"].getFullPathName(), files["t.flac"].getFullPathName() }, true },
        { { folder.getFullPathName() }, true },
        { { files["Missing"].getFullPathName() }, false },
        { { files["dir.wav/readme"].getFullPathName() }, false }, // the dot lies before the last separator
        { { files["archive.wav.zip"].getFullPathName() }, false },
        { { "relative.txt" }, false },
        { {}, false },
    };

    auto& c = makeCard();
    for (const auto& testCase : cases)
        EXPECT_EQ (c.isInterestedInFileDrag (testCase.paths), testCase.interested)
            << testCase.paths.joinIntoString (" | ");
}

//==============================================================================
/** What a drop must leave behind. */
struct DropCase
{
    const char* description;
    bool padPlaysBefore;                                       ///< pad 0 plays "start" of folder "Start" first
    std::function<juce::StringArray (class DropFiles&)> paths; ///< what is dropped
    // The answer that isInterestedInFileDrag must give for these paths.
    bool interested;
    // The pad's folder key after the drop. Accepted files go under a key named after the pad, such
    // as UserPad0, and a drop that loads nothing keeps the old key.
    juce::String folderAfter;
    // The sample names the pad holds after the drop, in this order.
    juce::StringArray namesAfter;
    bool playingAfter;
    juce::String sampleAfter; ///< what the card shows after a refresh
};

/** The files the drop cases are made of, written on demand. */
class DropFiles
{
public:
    // dir is held by reference, so the TempDir must outlive this object. Folders are written
    // through the given function, which reaches the fixture's writeFolder.
    DropFiles (const fixtures::TempDir& dirToUse,
               std::function<juce::File (const juce::String&, const LooperPageFixture::SampleNotes&)> folderWriter)
        : dir (dirToUse),
          writeFolder (std::move (folderWriter))
    {}

    // Writes a mono file of 24000 samples at 48 kHz, half a second long, and returns its absolute
    // path.
    juce::String sample (const juce::String& relativePath)
    {
        fixtures::writeAudioFile (dir[relativePath], 24000, 1, 48000.0);
        return dir[relativePath].getFullPathName();
    }

    // Can put text under an audio extension, so that a file looks like audio by its name while
    // holding none.
    juce::String text (const juce::String& relativePath, const juce::String& content = "not audio")
    {
        fixtures::writeText (dir[relativePath], content);
        return dir[relativePath].getFullPathName();
    }

    juce::String folder (const juce::String& relativePath, const LooperPageFixture::SampleNotes& notes)
    {
        return writeFolder (relativePath, notes).getFullPathName();
    }

    // Writes nothing and only forms the path. It is also used for a folder whose files were
    // written by earlier calls.
    juce::String missing (const juce::String& relativePath) { return dir[relativePath].getFullPathName(); }

    const fixtures::TempDir& dir;
    std::function<juce::File (const juce::String&, const LooperPageFixture::SampleNotes&)> writeFolder;
};

/** gtest prints a case by its description, not its bytes. */
static void PrintTo (const DropCase& dropCase, std::ostream* os)
{
    *os << dropCase.description;
}

/** "a file, a text file" -> "AFileATextFile": a test name made of the description's words. */
static std::string testNameFromDescription (const char* description)
{
    // Each character that is not a letter or digit is dropped and only marks the next kept
    // character as the start of a word. gtest then receives a name of letters and digits only.
    std::string name;
    bool wordStart = true;
    for (const char* c = description; *c != 0; ++c)
    {
        const auto ch = (unsigned char) *c;
        if (! std::isalnum (ch))
        {
            wordStart = true;
            continue;
        }
        // Only the first character of each word changes case, and the rest keep theirs, so
        // "samples_data.json" becomes "SamplesDataJson".
        name += wordStart ? (char) std::toupper (ch) : (char) ch;
        wordStart = false;
    }
    return name;
}

// Derives from PadCardTest, so each drop case gets the same fixture, card helpers and teardown.
class PadCardDropTest : public PadCardTest, public ::testing::WithParamInterface<DropCase>
{};

TEST_P (PadCardDropTest, DropLeavesThePadAsExpected)
{
    const auto& testCase = GetParam();
    // A case marked to play first starts pad 0 on folder Start before the card exists, so the card
    // is built on a pad that is already playing.
    if (testCase.padPlaysBefore)
        startPadOnStartFolder();

    auto& c = makeCard();
    runMessages(); // the card's first note-source notification

    // writeFolder is a member of the fixture, so it is handed over through a lambda that captures
    // this.
    DropFiles dropFiles (files, [this] (const juce::String& path, const LooperPageFixture::SampleNotes& notes) {
        return writeFolder (path, notes);
    });
    const auto paths = testCase.paths (dropFiles);

    EXPECT_EQ (c.isInterestedInFileDrag (paths), testCase.interested);

    // Entering sets the drag-over state whatever the paths, even refused ones. The drop itself
    // must then clear it.
    c.fileDragEnter (paths, 10, 10);
    EXPECT_TRUE (c.isShowingDragOver());
    c.filesDropped (paths, 10, 10);
    EXPECT_FALSE (c.isShowingDragOver());

    // Two blocks let the engine take what the drop sent, and one tick copies the result onto the
    // card.
    renderBlocks (2);
    c.timerCallback();

    EXPECT_EQ (looper().getPadFolder (0), testCase.folderAfter);
    EXPECT_EQ (looper().getPadSampleNames (0), testCase.namesAfter);
    EXPECT_EQ (looper().isPadPlaying (0), testCase.playingAfter);
    EXPECT_EQ (c.getShownSampleName(), testCase.sampleAfter);
    EXPECT_EQ (c.getShownFolder(), testCase.folderAfter);
}

// Folder contents shared by several drop cases and by the symbolic-link test.
const LooperPageFixture::SampleNotes twoSamples { { "x1", "C E" }, { "x2", "G" } };

// In short: a drop that loads at least one new sample gives the pad key UserPad0 with the new
// names and starts it on the first one. A drop that loads nothing keeps the pad's key, samples and
// playing state. A drop of names the library already holds leaves UserPad0 empty and the pad
// silent.
INSTANTIATE_TEST_SUITE_P (
    Drops, PadCardDropTest,
    ::testing::Values (DropCase { "a file, a text file and a folder: both load, the pad starts",
                                  false,
                                  [] (DropFiles& f) {
                                      // The loose file comes first and the folder's samples
                                      // follow, which gives the names a, x1, x2 with a shown
                                      // first. The text file loads nothing.
                                      return juce::StringArray { f.sample ("loose/a.wav"), f.text ("notes.txt"),
                                                                 f.folder ("Kit", twoSamples) };
                                  },
                                  true,
                                  "UserPad0",
                                  { "a", "x1", "x2" },
                                  true,
                                  "a" },
                       DropCase { "only a text file: refused, nothing changes",
                                  false,
                                  [] (DropFiles& f) { return juce::StringArray { f.text ("notes.txt") }; },
                                  false,
                                  "",
                                  {},
                                  false,
                                  "" },
                       DropCase { "only m4a: accepted by the drag, loads nothing",
                                  true,
                                  [] (DropFiles& f) {
                                      // Both files end in .m4a but hold text, and one of them is
                                      // empty. The drag accepts them by extension, nothing loads,
                                      // and pad 0 plays on with start from Start.
                                      return juce::StringArray { f.text ("song.m4a", "ftypM4A"), f.text ("b.M4A", "") };
                                  },
                                  true,
                                  "Start",
                                  { "start" },
                                  true,
                                  "start" },
                       DropCase { "a folder with samples_data.json loads what it lists",
                                  false,
                                  [] (DropFiles& f) { return juce::StringArray { f.folder ("Kit", twoSamples) }; },
                                  true,
                                  "UserPad0",
                                  { "x1", "x2" },
                                  true,
                                  "x1" },
                       DropCase { "a folder without it loads its own audio files, not those of samples/",
                                  false,
                                  [] (DropFiles& f) {
                                      // Only the folder's own audio files load, one and two. The
                                      // text file is skipped, and so is samples/deep.wav one level
                                      // down.
                                      f.sample ("Loose/one.wav");
                                      f.sample ("Loose/two.flac");
                                      f.text ("Loose/readme.txt");
                                      f.sample ("Loose/samples/deep.wav");
                                      // By now the folder exists: missing only forms its path and
                                      // writes nothing.
                                      return juce::StringArray { f.missing ("Loose") };
                                  },
                                  true,
                                  "UserPad0",
                                  { "one", "two" },
                                  true,
                                  "one" },
                       DropCase { "onto a playing pad: it takes the dropped sample and plays on",
                                  true,
                                  [] (DropFiles& f) { return juce::StringArray { f.sample ("new/fresh.wav") }; },
                                  true,
                                  "UserPad0",
                                  { "fresh" },
                                  true,
                                  "fresh" },
                       DropCase { "only names the library already holds: the pad takes the empty key and stays silent",
                                  true,
                                  [] (DropFiles& f) { return juce::StringArray { f.sample ("elsewhere/start.wav") }; },
                                  true,
                                  "UserPad0",
                                  {},
                                  false,
                                  "" },
                       DropCase { "unreadable, vanished, corrupt and relative paths: the pad keeps what it had",
                                  true,
                                  [] (DropFiles& f) {
                                      // None of these yields a sample: a file never written, a
                                      // .wav and an .ogg that hold no audio, a relative path, an
                                      // empty string and a folder never created.
                                      return juce::StringArray { f.missing ("gone.wav"),
                                                                 f.text ("corrupt.wav", "RIFF\x01\x02garbage"),
                                                                 f.text ("empty.ogg", ""),
                                                                 "relative.wav",
                                                                 "",
                                                                 f.missing ("GoneFolder") };
                                  },
                                  true,
                                  "Start",
                                  { "start" },
                                  true,
                                  "start" }),
    [] (const ::testing::TestParamInfo<DropCase>& testCase) {
        // Each case is named after the words of its description.
        return testNameFromDescription (testCase.param.description);
    });

TEST_F (PadCardTest, SymbolButtonsDrawTheirSymbolsAndNotMissingGlyphBoxes)
{
    auto& c = makeCard();
    // Each of the three symbol buttons must use the one shared emoji look-and-feel, checked by
    // address.
    auto& symbolLook = EmojiButtonLookAndFeel::getInstance();
    for (auto* button : { &c.getNextButton(), &c.getRandomButton(), &c.getModeButton() })
        EXPECT_EQ (&button->getLookAndFeel(), &symbolLook);

    // Lays the text out in the font and turns its glyph outlines into a path string, so that two
    // texts can be compared by shape.
    auto outlineOf = [] (const juce::Font& font, const juce::String& text) {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0.0f, 0.0f);
        juce::Path path;
        glyphs.createPath (path);
        return path.toString();
    };

    const auto font = symbolLook.getTextButtonFont (c.getNextButton(), c.getNextButton().getHeight());
    // The outline the font gives to the fallback typeface's unassigned character. A symbol that
    // draws this same outline would show as a missing-glyph box.
    const auto missing = outlineOf (font, juce::String::charToString (FallbackTypeface::unassignedCharacter));

    for (const auto& symbol :
         { PadCard::nextSymbol, PadCard::randomSymbol, PadCard::loopSymbol, PadCard::iterateSymbol })
    {
        const auto outline = outlineOf (font, symbol);
        EXPECT_FALSE (outline.isEmpty()) << symbol;
        // A symbol passes only if it draws some outline and that outline differs from the
        // missing-glyph one.
        EXPECT_NE (outline, missing) << symbol;
    }
}

TEST_F (PadCardTest, DropFollowsSymbolicLinksToFoldersOutsideTheLibrary)
{
    // The folder is written apart from the card's pad, and only a symbolic link to it is dropped.
    const auto outside = writeFolder ("outside/Kit", twoSamples);
    const auto link = files["link"];
    // Passing true overwrites any existing link at that path.
    ASSERT_TRUE (outside.createSymbolicLink (link, true));

    auto& c = makeCard();
    const juce::StringArray paths { link.getFullPathName() };
    ASSERT_TRUE (c.isInterestedInFileDrag (paths));
    c.filesDropped (paths, 0, 0);
    renderBlocks (2);

    EXPECT_EQ (looper().getPadSampleNames (0), (juce::StringArray { "x1", "x2" }));
    EXPECT_TRUE (looper().isPadPlaying (0));
}

TEST_F (PadCardTest, DropsOnOtherCardsUseTheirOwnKeys)
{
    // Card 5 stores its drop under its own pad's key, UserPad5, and leaves pad 0 alone.
    makeCard (5);
    card->filesDropped ({ writeSample (files["five.wav"]).getFullPathName() }, 0, 0);
    renderBlocks();

    EXPECT_EQ (looper().getPadFolder (5), "UserPad5");
    EXPECT_EQ (library().getFolderSamples ("UserPad5"), juce::StringArray { "five" });
    EXPECT_TRUE (looper().isPadPlaying (5));
    EXPECT_FALSE (looper().isPadPlaying (0));
}

//==============================================================================
TEST_F (PadCardTest, RefreshShowsWhatThePadPlays)
{
    auto& c = makeCard();
    // On an empty pad the first tick shows the play text and no sample name.
    c.timerCallback();
    EXPECT_EQ (c.getPlayButton().getButtonText(), PadCard::playText);
    EXPECT_EQ (c.getShownSampleName(), "");

    startPadOnStartFolder();
    // Ten blocks let the playhead move, so the shown progress rises above zero.
    renderBlocks (10);
    c.timerCallback();

    EXPECT_TRUE (c.isShowingPlaying());
    EXPECT_EQ (c.getPlayButton().getButtonText(), PadCard::stopText);
    // Playing switches both the button's text and its colours. The folder button shows the folder
    // with its sample count, "Start (1)".
    EXPECT_EQ (c.getPlayButton().findColour (juce::TextButton::buttonColourId), juce::Colour (0xff5a3a3a));
    EXPECT_EQ (c.getPlayButton().findColour (juce::TextButton::textColourOffId), juce::Colour (0xffe0b0b0));
    EXPECT_EQ (c.getShownFolder(), "Start");
    EXPECT_EQ (c.getFolderButton().getButtonText(), "Start (1)");
    EXPECT_EQ (c.getShownSampleName(), "start");
    // Pitch classes are numbers counted from C = 0, so C and E give 0 and 4.
    EXPECT_EQ (c.getShownPitchClasses(), (PitchClassList { 0, 4 }));
    EXPECT_GT (c.getShownProgress(), 0.0f);

    // The engine reports the stop only after a block. The tick then restores the play text and its
    // colours.
    editortest::press (c.getPlayButton());
    renderBlocks();
    c.timerCallback();

    EXPECT_FALSE (looper().isPadPlaying (0));
    EXPECT_EQ (c.getPlayButton().getButtonText(), PadCard::playText);
    EXPECT_EQ (c.getPlayButton().findColour (juce::TextButton::buttonColourId), juce::Colour (0xff4a5f4a));
    EXPECT_EQ (c.getPlayButton().findColour (juce::TextButton::textColourOffId), juce::Colour (0xffb0e0b0));
}

TEST_F (PadCardTest, TheCardFollowsTheUserWhileNoBlockRunsAndTheBlocksPlayWhatItShows)
{
    // Under C major "cluster" fits no shift: a folder's first fitting sample is its second.
    writeFolder ("Root/Kit", { { "cluster", "C C# D" }, { "kit1", "C E" }, { "kit2", "D F#" } });
    writeFolder ("Root/Other", { { "other1", "G B" } });
    // Kit and Other are reached through the samples root set here and are not loaded into the
    // library beforehand.
    GlobalSettings::getInstance().setSamplesRoot (files["Root"]);

    auto& c = makeCard();
    runMessages(); // the card's first note-source notification

    struct Step
    {
        const char* action;
        std::function<void()> act;
        juce::String folder, name;
        bool playing;
        bool renderAfter; ///< else the next step follows with still no block rendered
    };
    // Trace: choosing Kit shows kit1 without playing, since cluster fits no shift. Play starts
    // kit1, next moves to kit2, and random is expected to show kit1. Stop followed by Play keeps
    // kit1. Choosing Other shows other1 and stops the pad until Play.
    const Step steps[] = {
        { "choose Kit", [&] { c.setFolder ("Kit"); }, "Kit", "kit1", false, false },
        { "press Play", [&] { editortest::press (c.getPlayButton()); }, "Kit", "kit1", true, true },
        { "press next", [&] { editortest::press (c.getNextButton()); }, "Kit", "kit2", true, true },
        { "press random", [&] { editortest::press (c.getRandomButton()); }, "Kit", "kit1", true, false },
        { "press Stop", [&] { editortest::press (c.getPlayButton()); }, "Kit", "kit1", false, false },
        { "press Play", [&] { editortest::press (c.getPlayButton()); }, "Kit", "kit1", true, true },
        { "choose Other", [&] { c.setFolder ("Other"); }, "Other", "other1", false, false },
        { "press Play", [&] { editortest::press (c.getPlayButton()); }, "Other", "other1", true, true },
        { "press Stop", [&] { editortest::press (c.getPlayButton()); }, "Other", "other1", false, true },
    };

    for (const auto& step : steps)
    {
        // The host runs no block: the card shows the choice all the same.
        step.act();
        // The tick comes right after the action with no block in between, so this is what the card
        // must show before the engine has taken anything.
        c.timerCallback();
        EXPECT_EQ (c.getShownFolder(), step.folder) << step.action;
        EXPECT_EQ (c.getShownSampleName(), step.name) << step.action;
        EXPECT_EQ (c.isShowingPlaying(), step.playing) << step.action;
        EXPECT_EQ (c.getPlayButton().getButtonText(), step.playing ? PadCard::stopText : PadCard::playText)
            << step.action;

        if (! step.renderAfter)
            continue;

        // Then it does: the pad sounds the sample shown (or falls silent), and the card keeps
        // showing what it showed. A second is enough for a stopped voice to leave.
        renderBlocks (step.playing ? 4 : 100);
        c.timerCallback();
        EXPECT_EQ (c.getShownSampleName(), step.name) << step.action;
        EXPECT_EQ (c.isShowingPlaying(), step.playing) << step.action;

        // The voice in the current slot is the one the engine plays. Its sample must be the one
        // the card shows.
        const auto* voice = looper().getPadVoice (0, LooperEngine::VoiceSlot::current);
        ASSERT_NE (voice, nullptr);
        // The magnitude of channel 0 over the whole of the last rendered block.
        const auto level = testProcessor.buffer.getMagnitude (0, testProcessor.buffer.getNumSamples());
        EXPECT_EQ (voice->isActive(), step.playing) << step.action;
        if (step.playing)
        {
            const auto* sample = voice->getSample();
            EXPECT_EQ (sample != nullptr ? sample->name : juce::String(), step.name) << step.action;
            EXPECT_GT (level, 0.0f) << step.action;
        }
        else
        {
            // After 100 blocks a stopped pad must be fully silent, not only quieter.
            EXPECT_EQ (level, 0.0f) << step.action;
        }
    }
}

TEST_F (PadCardTest, SavingAndLoadingStateWhileNoBlockRunsKeepsWhatThePadShows)
{
    // cluster comes first in the folder, so showing kit1 after the round trip shows that the pad's
    // choice came back with the state, not a fresh pick of the folder's first sample.
    writeFolder ("Root/Kit", { { "cluster", "C C# D" }, { "kit1", "C E" } });
    GlobalSettings::getInstance().setSamplesRoot (files["Root"]);

    auto& c = makeCard();
    runMessages();
    c.setFolder ("Kit");
    // Play is pressed with no block run, so the state is saved before the engine has taken the
    // start.
    editortest::press (c.getPlayButton());

    // The pad's own volume travels in the state; loading it back sets it on the pad again.
    const auto volumeId = ParameterIds::pad (0, ParameterIds::Pad::volume);
    processor.parameters.getParameter (volumeId)->setValueNotifyingHost (0.5f);
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    // The volume is set to 0 between saving and loading, so reading 0.5 afterwards shows the load
    // restored it.
    processor.parameters.getParameter (volumeId)->setValueNotifyingHost (0.0f);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    // Queued messages run so that whatever the load posts reaches the card before the tick.
    runMessages();

    c.timerCallback();
    EXPECT_EQ (c.getShownSampleName(), "kit1");
    EXPECT_TRUE (c.isShowingPlaying());
    EXPECT_FLOAT_EQ (looper().getPadVolume (0), 0.5f);

    renderBlocks (4);
    c.timerCallback();
    EXPECT_EQ (c.getShownSampleName(), "kit1");
    EXPECT_TRUE (c.isShowingPlaying());
    EXPECT_GT (testProcessor.buffer.getMagnitude (0, testProcessor.buffer.getNumSamples()), 0.0f);
}

TEST_F (PadCardTest, ANewCardShowsThePadsFolderAndSetsItsNoteSourceToChord)
{
    startPadOnStartFolder();
    // Note source 0 is set on the pad first. The new card nonetheless shows ID 2, and once its
    // queued notification runs the pad holds 1. Item ID is note source + 1: ID 1 sets 0 below.
    looper().setPadNoteSource (0, 0);

    auto& c = makeCard();
    EXPECT_EQ (c.getShownFolder(), "Start");
    EXPECT_EQ (c.getNoteSourceBox().getSelectedId(), 2);

    runMessages();
    EXPECT_EQ (looper().getPadNoteSource (0), 1);

    c.getNoteSourceBox().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (looper().getPadNoteSource (0), 0);
}

TEST_F (PadCardTest, TranspositionTextIsGreenFromZeroUpAndRedBelow)
{
    struct Case
    {
        const char* notes;
        int shift;
        const char* text;
        juce::Colour colour;
    };
    // Key notes: C major. The E flat major scale fits only three semitones down.
    const Case cases[] = {
        { "C E", 0, "+0st", juce::Colour (0xff44cc44) },
        { "Eb F G Ab Bb C D", -3, "-3st", juce::Colour (0xffcc4444) },
    };

    for (const auto& testCase : cases)
    {
        // Each case gets its own folder key, Shift0 or Shift-3, so that the cases share no
        // samples.
        const auto key = juce::String ("Shift") + juce::String (testCase.shift);
        const SampleNotes notes { { key + "sample", testCase.notes } };
        ASSERT_TRUE (library().loadFolder (writeFolder (key, notes), key)) << testCase.text;

        auto& c = makeCard();
        runMessages();
        c.getNoteSourceBox().setSelectedId (1, juce::sendNotificationSync); // fitted to the key notes

        looper().setPadFolder (0, key);
        looper().startPad (0);
        renderBlocks (2);
        c.timerCallback();

        // The shift is read from the engine after two blocks. transpositionText gives "+0st" for
        // zero and a signed number otherwise.
        EXPECT_EQ (c.getShownTransposition(), testCase.shift) << testCase.text;
        EXPECT_EQ (PadCard::transpositionText (testCase.shift), testCase.text);

        // The text's box is the last 40 px of the name line.
        const auto image = snapshotOf (c);
        // The box runs from x 438 - 4 - 40 = 394, at y 28, and is 40 x 20. Its most coloured pixel
        // is taken as the text's ink and compared with a wide tolerance of 40.
        const auto ink = mostColouredPixel (image, { 438 - 4 - 40, 28, 40, 20 });
        EXPECT_TRUE (isClose (ink, testCase.colour, 40)) << testCase.text << ": " << ink.toDisplayString (false);

        // The pad is stopped and a block runs before the next case builds a new card.
        looper().stopPad (0);
        renderBlocks();
    }
}

TEST_F (PadCardTest, LongSampleNamesAreShortened)
{
    struct Case
    {
        juce::String name, shown;
    };
    // Names of up to 20 characters show whole. A 21st character cuts the name to its first 17
    // characters plus "...", 20 in all. An empty name shows a placeholder.
    const Case cases[] = {
        { "", "No sample" },
        { "abcdefghijklmnopqrst", "abcdefghijklmnopqrst" },
        { "abcdefghijklmnopqrstu", "abcdefghijklmnopq..." },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ (PadCard::shownSampleName (testCase.name), testCase.shown) << testCase.name;
}

TEST_F (PadCardTest, ModeButtonTogglesBetweenLoopAndIterate)
{
    auto& c = makeCard();
    auto& mode = c.getModeButton();
    EXPECT_EQ (mode.getButtonText(), PadCard::loopSymbol);
    EXPECT_EQ (mode.getTooltip(), "Loop mode: repeat current sample");
    // In loop mode the button colour is left unspecified, so it falls back to the look-and-feel's
    // colour.
    EXPECT_FALSE (mode.isColourSpecified (juce::TextButton::buttonColourId));

    editortest::press (mode);
    // Repeat mode 1 goes with the iterate symbol and tooltip, and mode 0 with loop.
    EXPECT_EQ (looper().getPadRepeatMode (0), 1);
    EXPECT_EQ (mode.getButtonText(), PadCard::iterateSymbol);
    EXPECT_EQ (mode.getTooltip(), "Iterate mode: advance to next sample when done");
    EXPECT_EQ (mode.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff4488aa));

    editortest::press (mode);
    EXPECT_EQ (looper().getPadRepeatMode (0), 0);
    EXPECT_EQ (mode.getButtonText(), PadCard::loopSymbol);
    EXPECT_FALSE (mode.isColourSpecified (juce::TextButton::buttonColourId));

    // A mode set elsewhere reaches the button at the next refresh.
    looper().setPadRepeatMode (0, 1);
    // The engine was changed directly, so only the tick can carry the mode to the button.
    c.timerCallback();
    EXPECT_EQ (mode.getButtonText(), PadCard::iterateSymbol);
}

TEST_F (PadCardTest, ChoosingAFolderLoadsItAndStopsThePadWithoutRestartingIt)
{
    writeFolder ("Root/First", { { "f1", "C" } });
    writeFolder ("Root/Second", { { "s1", "E" }, { "s2", "G" } });
    GlobalSettings::getInstance().setSamplesRoot (files["Root"]);

    auto& c = makeCard();
    c.setFolder ("First");
    // One block lets the engine take the folder, after which the pad holds f1 but does not play.
    renderBlocks();
    EXPECT_EQ (looper().getPadSampleNames (0), juce::StringArray { "f1" });
    EXPECT_FALSE (looper().isPadPlaying (0)); // choosing does not start

    looper().startPad (0);
    renderBlocks();
    ASSERT_TRUE (looper().isPadPlaying (0));

    c.setFolder ("First"); // the folder shown: nothing happens
    // An empty name is ignored as well: the pad keeps First and plays on.
    c.setFolder ("");
    renderBlocks();
    EXPECT_TRUE (looper().isPadPlaying (0));
    EXPECT_EQ (looper().getPadFolder (0), "First");

    // A different folder loads its samples and stops the pad.
    c.setFolder ("Second");
    renderBlocks();
    EXPECT_EQ (looper().getPadFolder (0), "Second");
    EXPECT_EQ (looper().getPadSampleNames (0), (juce::StringArray { "s1", "s2" }));
    EXPECT_FALSE (looper().isPadPlaying (0));
    EXPECT_EQ (c.getFolderButton().getButtonText(), "Second (2)");
}

TEST_F (PadCardTest, AFolderGoneSinceTheSelectorListedItIsRefused)
{
    writeFolder ("Root/First", { { "f1", "C" } });
    writeFolder ("Root/Second", { { "s1", "E" } });
    GlobalSettings::getInstance().setSamplesRoot (files["Root"]);

    auto& c = makeCard();
    c.setFolder ("First");
    // Second was on disk when the root was set and is deleted before it is chosen. setFolder must
    // then refuse it.
    ASSERT_TRUE (files["Root/Second"].deleteRecursively());
    c.setFolder ("Second");
    renderBlocks();

    EXPECT_EQ (looper().getPadFolder (0), "First");
    EXPECT_EQ (c.getShownFolder(), "First");
    EXPECT_EQ (c.getFolderButton().getButtonText(), "First (1)");
    // The refused folder is not left behind as a library key either.
    EXPECT_FALSE (library().getFolderKeys().contains ("Second"));
}

TEST_F (PadCardTest, AFolderOfAudioFilesAloneSoundsThroughThePad)
{
    // No samples_data.json: the files load without pitch classes, and so fit any notes.
    fixtures::writeAudioFile (files["Root/Raw/samples/hum.aif"], 24000, 1, sampleRate, [] (int, int) { return 0.5f; });
    GlobalSettings::getInstance().setSamplesRoot (files["Root"]);

    auto& c = makeCard();
    // The file sits in Raw/samples, and choosing Raw finds it there, so the folder button counts
    // 1.
    c.setFolder ("Raw");
    EXPECT_EQ (c.getFolderButton().getButtonText(), "Raw (1)");
    looper().startPad (0);
    renderBlocks (4);

    EXPECT_EQ (looper().getPadSampleNames (0), juce::StringArray { "hum" });
    EXPECT_TRUE (looper().isPadPlaying (0));
    // The file holds a constant 0.5, so a level above 0.01 shows that the pad's output really
    // carries it.
    EXPECT_GT (testProcessor.buffer.getMagnitude (0, testProcessor.buffer.getNumSamples()), 0.01f);
}

//==============================================================================
TEST_F (PadCardTest, DragOverTintsTheCardAndOutlinesItInTheRootColour)
{
    auto& c = makeCard();
    // 16 wraps to pitch class 16 mod 12 = 4, the same colour that pitchClassColour (4) gives.
    c.setRootPitchClass (16); // E
    const auto root = juce::Colour (pitchClassColour (4));

    auto plain = snapshotOf (c);
    // (2, 40) lies inside the card, past the 2 px outline that a drag draws, so here it shows the
    // card's plain fill.
    EXPECT_TRUE (isClose (plain.getPixelAt (2, 40), cardBackground, 1));

    c.fileDragEnter ({ files["a.wav"].getFullPathName() }, 5, 5);
    auto over = snapshotOf (c);
    EXPECT_TRUE (isClose (over.getPixelAt (0, 150), root, 1));
    EXPECT_TRUE (isClose (over.getPixelAt (1, 150), root, 1)); // 2 px thick
    // During the drag this pixel is the page background overlaid with the root colour at alpha
    // 0x33, not the card's fill.
    EXPECT_TRUE (isClose (over.getPixelAt (2, 40),
                          juce::Colour (0xff0a0a0f).overlaidWith (root.withAlpha ((juce::uint8) 0x33))));

    // Leaving the drag brings back the plain fill.
    c.fileDragExit ({});
    EXPECT_TRUE (isClose (snapshotOf (c).getPixelAt (2, 40), cardBackground, 1));
}

TEST_F (PadCardTest, OverviewDrawsTheSamplesPeaksOrPlaceholderBars)
{
    const auto folder = writeFolder ("Peaks", { { "loud", "C" } });
    ASSERT_TRUE (library().loadFolder (folder, "Peaks"));
    looper().setPadFolder (0, "Peaks");
    // One block lets the engine take the folder, so the new card shows loud without the pad
    // playing.
    renderBlocks();

    auto& c = makeCard();
    c.timerCallback();
    ASSERT_EQ (c.getShownSampleName(), "loud");

    // The overview box: x 4, y 52, 430 x 52; the peaks of a quiet sine stay near the middle line.
    const auto image = snapshotOf (c);
    // y 78 is the box's middle line (52 + 52 / 2), where even quiet peaks draw. y 55, near the
    // box's top edge, must still show the box's grey.
    const auto middle = image.getPixelAt (100, 78);
    EXPECT_FALSE (isClose (middle, juce::Colour (0xff323232), 4)) << middle.toDisplayString (false);
    EXPECT_TRUE (isClose (image.getPixelAt (100, 55), juce::Colour (0xff323232), 1));
}
