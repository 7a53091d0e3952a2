/*
 * Exercises LooperEngine through the shared fixture. Each test fills a library with folders of
 * note-tagged samples, points pads at folders, and changes note sets, transposition or repeat
 * mode. It then renders blocks and checks what each pad's current, fading and spare voices hold.
 * Requests such as setPadFolder, startPad and nextFittingSample read back at once but reach the
 * audio side only in the next rendered block, so most checks follow renderBlock. Two parameterised
 * suites reuse one test body: one for exit versus release when nothing fits, and one for a table
 * of operations made while no block runs.
 */
#include "tests/support/LooperEngineFixture.h"

//==============================================================================
TEST_F (LooperEngineTest, PadAndLooperGainsApplyAtTheMixAndVoicesStayAtFullVolume)
{
    folders.add (library, "levels", { third ("a", 0.5f, 48000) });
    // With no fade-in the voice is already at full level by sample 100, so the checked value is
    // not scaled by a ramp.
    engine->setFadeIn (0.0f);
    engine->setPadVolume (0, 0.5f);
    engine->setVolume (0.8f);

    startOnFolder (0, "levels");
    const auto out = renderBlock();

    // The voice itself stays at unity; pad and engine volume are applied only where pads are
    // mixed.
    EXPECT_FLOAT_EQ (SampleVoiceTestAccess::volume (current (0)), 1.0f);
    for (int ch = 0; ch < 2; ++ch) // a mono sample feeds both sides
        EXPECT_NEAR (out.getSample (ch, 100), 0.5f * 0.5f * 0.8f, 1.0e-4f);
}

TEST_F (LooperEngineTest, IterateModeAlternatesBetweenFittingSamplesFromTheNextBlock)
{
    // b {D, F#} fits the triad at -2; c fits nothing and is skipped.
    folders.add (library, "iter", { third ("a", 0.25f), { "b", { "D", "F#" }, 0.5f, 2400 }, second ("c") });
    engine->setFadeIn (0.0f);
    // Repeat mode 1 is iterate: a finished sample hands over to the next fitting one instead of
    // looping.
    engine->setPadRepeatMode (0, 1);
    startOnFolder (0, "iter");

    std::vector<int> indices;
    // Stays true unless a switch block contains a sample at the new sample's full level.
    bool switchBlockSilentFromNewSample = true;
    int previousIndex = engine->getPadCurrentIndex (0);

    for (int block = 0; block < 60; ++block)
    {
        const auto out = renderBlock();
        const int index = engine->getPadCurrentIndex (0);
        // Only changes are recorded, so indices holds the sequence of samples played, not one
        // entry per block.
        if (indices.empty() || indices.back() != index)
            indices.push_back (index);

        if (index != previousIndex)
        {
            // The block in which a sample ended holds only its tail: nothing at the new level.
            for (int i = 0; i < blockSize; ++i)
                if (std::abs (out.getSample (0, i) - (index == 1 ? 0.5f : 0.25f) * 0.7f) < 1.0e-4f)
                    switchBlockSilentFromNewSample = false;

            // b's notes D and F# fit the triad only two semitones down, so the pad shift is -2 on
            // b and 0 on a.
            EXPECT_EQ (engine->getPadTransposition (0), index == 1 ? -2 : 0);
            EXPECT_TRUE (current (0).isActive());
        }
        previousIndex = index;
    }

    ASSERT_GE (indices.size(), 4u);
    for (size_t i = 0; i < indices.size(); ++i)
        EXPECT_EQ (indices[i], i % 2 == 0 ? 0 : 1) << "step " << i;
    EXPECT_TRUE (switchBlockSilentFromNewSample);
}

TEST_F (LooperEngineTest, IterateModeReplaysALoneFittingSample)
{
    folders.add (library, "lone", { third ("a"), second ("c") });
    engine->setPadRepeatMode (0, 1);
    startOnFolder (0, "lone");

    // The start order changes whenever a voice starts again, so comparing it counts restarts of
    // the same sample.
    const auto firstStart = current (0).getStartOrder();
    int restarts = 0;
    auto lastStart = firstStart;
    for (int block = 0; block < 60; ++block)
    {
        renderBlock();
        EXPECT_EQ (engine->getPadCurrentIndex (0), 0);
        if (current (0).getStartOrder() != lastStart)
        {
            ++restarts;
            lastStart = current (0).getStartOrder();
            EXPECT_EQ (nameOf (current (0)), "a");
            // In iterate mode a restarted sample plays once through rather than looping.
            EXPECT_FALSE (SampleVoiceTestAccess::looping (current (0)));
        }
    }
    EXPECT_GE (restarts, 4);
}

TEST_F (LooperEngineTest, IterateModeRestartsTheSameSampleWhenAnotherPadHoldsTheOnlyOtherChoice)
{
    // Both pads end up on a: the only fitting sample, which the other pad plays, restarts.
    folders.add (library, "shared", { third ("a"), second ("c") });
    engine->setPadRepeatMode (0, 1);
    // Pad 1 starts first and takes a. Pad 0 then also gets a, because c fits nothing and the
    // avoid-other-pads rule has no alternative.
    startOnFolder (1, "shared");
    startOnFolder (0, "shared");
    ASSERT_EQ (nameOf (current (0)), "a");
    ASSERT_EQ (nameOf (current (1)), "a");

    auto lastStart = current (0).getStartOrder();
    int restarts = 0;
    for (int block = 0; block < 40; ++block)
    {
        renderBlock();
        if (current (0).getStartOrder() != lastStart)
        {
            ++restarts;
            lastStart = current (0).getStartOrder();
            // With no other fitting choice, pad 0 restarts its own a rather than staying silent.
            EXPECT_EQ (nameOf (current (0)), "a");
        }
    }
    EXPECT_GE (restarts, 2);
}

TEST_F (LooperEngineTest, LoopModeLoopsTheCurrentSample)
{
    folders.add (library, "loop", { third ("a"), third ("b") });
    // No repeat mode is set, so the default loop mode applies.
    startOnFolder (0, "loop");

    const auto start = current (0).getStartOrder();
    renderBlocks (40);
    EXPECT_TRUE (SampleVoiceTestAccess::looping (current (0)));
    EXPECT_TRUE (current (0).isActive());
    // An unchanged start order after 40 blocks shows the sample looped in place and was never
    // restarted.
    EXPECT_EQ (current (0).getStartOrder(), start);
    EXPECT_EQ (engine->getPadCurrentIndex (0), 0);
}

//==============================================================================
TEST_F (LooperEngineTest, ScaleChangeMovesToTheNextFittingSampleWithACrossfade)
{
    folders.add (library, "move", { third ("a", 0.5f, 48000), tritone ("b", 0.5f, 48000) });
    engine->setTranspose (3);
    startOnFolder (0, "move");
    ASSERT_EQ (nameOf (current (0)), "a");
    // a fits the triad at shift 0, plus the global transposition of 3, giving 3.
    EXPECT_EQ (current (0).getSemitones(), 3);

    // Under the tritone set a no longer fits, so the pad moves on to b, which fits at shift 1.
    engine->setKeyNotes (tritoneSet);
    renderBlock();

    EXPECT_EQ (engine->getPadCurrentIndex (0), 1);
    EXPECT_EQ (engine->getPadTransposition (0), 1);
    EXPECT_EQ (nameOf (current (0)), "b");
    EXPECT_EQ (current (0).getSemitones(), 1 + 3); // its own shift plus the global transposition
    // The switch crossfades: the new voice fades in as current while the old one releases in the
    // fading slot.
    EXPECT_EQ (current (0).getState(), VoiceState::FadingIn);
    EXPECT_EQ (nameOf (fading (0)), "a");
    EXPECT_EQ (fading (0).getState(), VoiceState::Releasing);
    EXPECT_FALSE (engine->isPadSuspended (0));
}

TEST_F (LooperEngineTest, ScaleChangeGlidesASampleThatStillFits)
{
    folders.add (library, "glide", { third ("a", 0.5f, 48000) });
    engine->setTranspose (3);
    engine->setAllPadsGlideMs (200.0f);
    startOnFolder (0, "glide");
    const auto start = current (0).getStartOrder();

    // a still fits the new notes two semitones up, so it keeps playing and glides rather than
    // switching.
    engine->setKeyNotes (thirdAtTwo);
    renderBlock();

    EXPECT_EQ (current (0).getStartOrder(), start); // the same voice, not a restart
    EXPECT_EQ (current (0).getSemitones(), 2 + 3);
    // The glide time is the 200 ms set for all pads, held in seconds. After one block the glide
    // has not finished.
    EXPECT_FLOAT_EQ (SampleVoiceTestAccess::glideTime (current (0)), 0.2f);
    EXPECT_LT (SampleVoiceTestAccess::glideProgress (current (0)), 1.0);
    EXPECT_EQ (engine->getPadTransposition (0), 2);
}

TEST_F (LooperEngineTest, TransposeGlidesCurrentVoicesByTheDifference)
{
    folders.add (library, "t", { { "b", { "D", "F#" }, 0.5f, 48000 } });
    startOnFolder (0, "t");
    // b fits the triad at -2, with no global transposition yet.
    ASSERT_EQ (current (0).getSemitones(), -2);

    engine->setTranspose (5);
    renderBlock();
    // -2 + 5 = 3.
    EXPECT_EQ (current (0).getSemitones(), 3);
    engine->setTranspose (1);
    renderBlock();
    // Each call replaces the transposition rather than adding to it: -2 + 1 = -1, not -2 + 6.
    EXPECT_EQ (current (0).getSemitones(), -1);
    EXPECT_EQ (engine->getTranspose(), 1);
}

TEST_F (LooperEngineTest, NoteSourceSelectsTheNoteSetAndRefitsAPlayingPad)
{
    folders.add (library, "src", { third ("a", 0.5f, 48000), tritone ("b", 0.5f, 48000) });
    // Chord notes are set before the pad switches to them, so the key notes (the triad) still
    // drive the first pick of a.
    engine->setChordNotes (tritoneSet);
    startOnFolder (0, "src");
    ASSERT_EQ (nameOf (current (0)), "a");

    // Note source 1 selects the chord notes. Under the tritone set only b fits, so the playing pad
    // refits to b.
    engine->setPadNoteSource (0, 1);
    renderBlock();
    EXPECT_EQ (nameOf (current (0)), "b");
    EXPECT_EQ (engine->getPadNoteSource (0), 1);

    // Key-note changes leave a chord pad alone (no new glide); an empty chord set falls back
    // to the key notes.
    engine->setAllPadsGlideMs (1000.0f);
    engine->setKeyNotes (thirdAtTwo);
    renderBlock();
    EXPECT_EQ (nameOf (current (0)), "b");
    // A glide progress of 1.0 shows that no glide began, even with a 1000 ms glide time set.
    EXPECT_EQ (SampleVoiceTestAccess::glideProgress (current (0)), 1.0);
    engine->setChordNotes ({});
    renderBlock();
    // With the chord set empty the pad uses the key notes, under which a fits two semitones up.
    EXPECT_EQ (nameOf (current (0)), "a");
    EXPECT_EQ (engine->getPadTransposition (0), 2);
}

//==============================================================================
struct SuspensionCase
{
    // Used as the test-name suffix by the instantiation's name generator.
    const char* name;
    // Passed as the middle flag of setExitEffects.
    bool filterOn;
    // State the current voice must be in one block after the scale stops fitting: Exiting with the
    // filter effect on, Releasing without it.
    VoiceState leavingState;
};

class LooperSuspensionTest : public LooperEngineTest, public ::testing::WithParamInterface<SuspensionCase>
{};

TEST_P (LooperSuspensionTest, NoFitExitsAndSuspendsUntilALaterScaleFits)
{
    folders.add (library, "only", { third ("a", 0.5f, 4800), second ("c") });
    // Only the middle exit effect varies between the two cases; the other two stay off.
    engine->setExitEffects ({ false, GetParam().filterOn, false });
    // Short exit and fade times let the voice leave well within the first ten blocks and sound
    // again within one block once it fits.
    engine->setExitDuration (0.02f);
    engine->setFadeIn (0.02f);
    engine->setPadRepeatMode (0, 1);
    startOnFolder (0, "only");
    ASSERT_TRUE (current (0).isActive());

    // Under lonelyNote neither a nor c fits, so the pad has nothing to play.
    engine->setKeyNotes (lonelyNote);
    renderBlock();
    EXPECT_EQ (current (0).getState(), GetParam().leavingState);
    EXPECT_TRUE (engine->isPadSuspended (0));
    // A suspended pad still counts as playing, which lets it resume by itself when a later scale
    // fits.
    EXPECT_TRUE (engine->isPadPlaying (0));

    // The voice leaves and iterate mode does not bring it back.
    for (int block = 0; block < 40; ++block)
    {
        const auto out = renderBlock();
        // The first ten blocks leave room for the exit or release to finish before silence is
        // required.
        if (block > 10)
        {
            EXPECT_FALSE (current (0).isActive());
            EXPECT_EQ (out.getMagnitude (0, blockSize), 0.0f);
        }
    }
    EXPECT_TRUE (engine->isPadSuspended (0));

    // Under the triad a fits again, so the pad leaves suspension without another startPad.
    engine->setKeyNotes (triad);
    renderBlock();
    EXPECT_TRUE (current (0).isActive());
    EXPECT_EQ (nameOf (current (0)), "a");
    EXPECT_FALSE (engine->isPadSuspended (0));
    EXPECT_GT (renderBlock().getMagnitude (0, blockSize), 0.0f);
}

// One body runs twice: with plain release and with the filter exit.
INSTANTIATE_TEST_SUITE_P (ExitOrRelease, LooperSuspensionTest,
                          ::testing::Values (SuspensionCase { "release", false, VoiceState::Releasing },
                                             SuspensionCase { "exit", true, VoiceState::Exiting }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
TEST_F (LooperEngineTest, StartPadMovesOnFromANonFittingCurrentSample)
{
    folders.add (library, "two", { third ("a"), tritone ("b") });
    engine->setTranspose (-2);
    // Choosing a folder without starting picks index 0 (a) and leaves the pad stopped.
    engine->setPadFolder (0, "two");
    renderBlock();
    ASSERT_EQ (engine->getPadCurrentIndex (0), 0);

    // The tritone set is applied while the pad is stopped, so a is no longer a fit when it starts.
    engine->setKeyNotes (tritoneSet);
    engine->startPad (0);
    renderBlock();

    EXPECT_TRUE (engine->isPadPlaying (0));
    EXPECT_EQ (engine->getPadCurrentIndex (0), 1);
    EXPECT_EQ (nameOf (current (0)), "b");
    // b fits at shift 1, plus the global transposition of -2, giving -1.
    EXPECT_EQ (current (0).getSemitones(), 1 - 2);
    EXPECT_FALSE (fading (0).isActive()); // a stopped pad switches without a crossfade
}

TEST_F (LooperEngineTest, StartPadWithNothingFittingPlaysSilently)
{
    folders.add (library, "none", { third ("a"), tritone ("b") });
    engine->setPadFolder (0, "none");
    renderBlock();

    // Nothing in the folder fits lonelyNote.
    engine->setKeyNotes (lonelyNote);
    engine->startPad (0);
    const auto out = renderBlock();

    EXPECT_TRUE (engine->isPadPlaying (0));
    // Start is accepted but suspended: playing with no active voice and silent output.
    EXPECT_TRUE (engine->isPadSuspended (0));
    EXPECT_FALSE (current (0).isActive());
    EXPECT_EQ (out.getMagnitude (0, blockSize), 0.0f);
}

TEST_F (LooperEngineTest, StartPadWithoutSamplesDoesNothing)
{
    // No folder of this name was added, so the pad gets no samples.
    engine->setPadFolder (0, "missing");
    renderBlock();
    engine->startPad (0);
    renderBlock();

    EXPECT_FALSE (engine->isPadPlaying (0));
    EXPECT_TRUE (engine->getPadSampleNames (0).isEmpty());
    // The folder name is kept even though it yielded no samples.
    EXPECT_EQ (engine->getPadFolder (0), "missing");
}

TEST_F (LooperEngineTest, CurrentSampleNameNeverPairsANewListWithAnOldIndex)
{
    folders.add (library, "old", { third ("o1"), third ("o2"), third ("o3") });
    folders.add (library, "new", { third ("n1"), third ("n2"), third ("n3") });
    // Before any folder is chosen the name is empty.
    EXPECT_EQ (engine->getPadCurrentSampleName (0), "");

    startOnFolder (0, "old");
    engine->nextFittingSample (0);
    // Two steps from o1 land on o3, index 2.
    engine->nextFittingSample (0);
    renderBlock();
    ASSERT_EQ (engine->getPadCurrentSampleName (0), "o3");

    // Published but not yet taken over: the audio thread's index (2) still belongs to the old
    // list; the name is the pick in the new list, never "n3".
    engine->setPadFolder (0, "new");
    // The name comes from the pick in the new list, index 0, not from the old index 2 that the
    // audio side still holds.
    EXPECT_EQ (engine->getPadCurrentSampleName (0), "n1");

    renderBlock();
    EXPECT_EQ (engine->getPadCurrentSampleName (0), "n1");

    engine->setPadFolder (0, "missing");
    renderBlock();
    EXPECT_EQ (engine->getPadCurrentSampleName (0), "");
    // Pad numbers outside 0 to numPads - 1 give an empty name.
    EXPECT_EQ (engine->getPadCurrentSampleName (-1), "");
    EXPECT_EQ (engine->getPadCurrentSampleName (LooperEngine::numPads), "");
}

TEST_F (LooperEngineTest, SampleOnOtherPadNeverPairsANewListWithAnOldIndex)
{
    folders.add (library, "old", { third ("o1", 0.5f, 48000), third ("o2", 0.5f, 48000), third ("o3", 0.5f, 48000) });
    folders.add (library, "new", { third ("n1"), third ("n2"), third ("n3") });

    startOnFolder (1, "old");
    engine->nextFittingSample (1);
    engine->nextFittingSample (1);
    renderBlock();
    ASSERT_TRUE (engine->isPadPlaying (1));
    // Asked from pad 0's view: does another pad play o3? Pad 1 does.
    ASSERT_TRUE (engine->isSampleOnOtherPad (0, "o3"));

    // Pad 1 still plays index 2 of the old list until the next block; "n3" is on no pad.
    engine->setPadFolder (1, "new");
    // Pad 1 has not yet taken the new list over; its index 2 must not be read against it.
    EXPECT_FALSE (engine->isSampleOnOtherPad (0, "n3"));

    renderBlock(); // the new list is taken over and the pad stopped
    EXPECT_FALSE (engine->isSampleOnOtherPad (0, "n3"));
    // After the block pad 1 has stopped, so neither name counts as playing on another pad.
    EXPECT_FALSE (engine->isSampleOnOtherPad (0, "o3"));
}

//==============================================================================
/** Pad operations while no block runs (a host that does not process): what pad 0 reads back at
    once, and what the first blocks make of it. */
struct IdleCase
{
    const char* name;
    std::function<void (LooperEngine&)> beforeIdle; ///< rendered before the idle stretch; may be empty
    std::function<void (LooperEngine&)> whileIdle;
    // Expected pad 0 state, checked both right after whileIdle and after the first block.
    LooperPadState shown;
    juce::String shownName;
    juce::String soundingName; ///< pad 0's sample once blocks run; empty for silence
};

class LooperIdleTest : public LooperEngineTest, public ::testing::WithParamInterface<IdleCase>
{};

// Chooses kit and starts pad 0. Used as beforeIdle for cases that begin from a playing pad.
static void startOnKit (LooperEngine& e)
{
    e.setPadFolder (0, "kit");
    e.startPad (0);
}

// Compares only the four fields the cases set. Needed so EXPECT_EQ can compare pad states.
static bool operator== (const LooperPadState& a, const LooperPadState& b)
{
    return a.currentIndex == b.currentIndex && a.transposition == b.transposition && a.playing == b.playing
           && a.suspended == b.suspended;
}

// Prints a pad state readably in failure messages.
static std::ostream& operator<< (std::ostream& out, const LooperPadState& state)
{
    return out << "{ index " << state.currentIndex << ", shift " << state.transposition
               << (state.playing ? ", playing" : ", stopped") << (state.suspended ? ", suspended }" : " }");
}

TEST_P (LooperIdleTest, OperationsReadBackAtOnceAndSoundFromTheFirstBlock)
{
    // In list order: under the triad k1 fits nothing, k2 fits at 0, k3 at -2, k4 nothing.
    folders.add (library, "kit",
                 { second ("k1", 0.5f, 48000),
                   third ("k2", 0.5f, 48000),
                   { "k3", { "D", "F#" }, 0.5f, 48000 },
                   tritone ("k4", 0.5f, 48000) });
    folders.add (library, "other", { third ("o1", 0.5f, 48000), third ("o2", 0.5f, 48000) });
    // Near-zero fade and exit times let the first block already sound and a stopped voice leave
    // within the few blocks rendered below.
    engine->setFadeIn (0.001f);
    engine->setExitDuration (0.001f);
    // One block before the operations, so the engine has already run once.
    renderBlock();

    const auto& testCase = GetParam();
    // The beforeIdle setup is rendered so it is fully in place on the audio side before the idle
    // operations.
    if (testCase.beforeIdle)
    {
        testCase.beforeIdle (*engine);
        renderBlock();
    }

    // No block runs between these calls and the reads below, so the reads must reflect requests
    // still queued.
    testCase.whileIdle (*engine);
    EXPECT_EQ (engine->getPadState (0), testCase.shown);
    EXPECT_EQ (engine->getPadCurrentSampleName (0), testCase.shownName);
    EXPECT_EQ (engine->isPadPlaying (0), testCase.shown.playing);

    // The blocks carry the operations out to the same state, and it sounds.
    const auto out = renderBlock();
    EXPECT_EQ (engine->getPadState (0), testCase.shown) << "after the first block";
    EXPECT_EQ (engine->getPadCurrentSampleName (0), testCase.shownName) << "after the first block";

    // An empty soundingName means the pad must end up silent.
    if (testCase.soundingName.isNotEmpty())
    {
        EXPECT_TRUE (current (0).isActive());
        EXPECT_EQ (nameOf (current (0)), testCase.soundingName);
        EXPECT_GT (out.getMagnitude (0, blockSize), 0.0f);
    }
    else
    {
        renderBlocks (4); // a stopped voice has left by now
        EXPECT_FALSE (current (0).isActive());
    }
}

INSTANTIATE_TEST_SUITE_P (
    NoBlockRuns, LooperIdleTest,
    ::testing::Values (
        IdleCase { "chooseAFolder",
                   {},
                   [] (LooperEngine& e) { e.setPadFolder (0, "kit"); },
                   { 1, 0, false, false },
                   "k2",
                   "" },
        IdleCase { "chooseAndStart",
                   {},
                   [] (LooperEngine& e) {
                       // Under the triad k1 fits nothing, so the pick is k2: index 1, shift 0.
                       e.setPadFolder (0, "kit");
                       e.startPad (0);
                   },
                   { 1, 0, true, false },
                   "k2",
                   "k2" },
        IdleCase { "toggleStartsThenStops",
                   {},
                   [] (LooperEngine& e) {
                       e.setPadFolder (0, "kit");
                       // The first toggle starts the pad, and the read-back shows it at once. The
                       // second stops it again before any block.
                       e.togglePad (0);
                       EXPECT_TRUE (e.isPadPlaying (0));
                       e.togglePad (0);
                   },
                   { 1, 0, false, false },
                   "k2",
                   "" },
        IdleCase { "stop", startOnKit, [] (LooperEngine& e) { e.stopPad (0); }, { 1, 0, false, false }, "k2", "" },
        IdleCase { "next",
                   startOnKit,
                   [] (LooperEngine& e) { e.nextFittingSample (0); },
                   { 2, -2, true, false },
                   "k3",
                   "k3" },
        IdleCase { "nextWrapsRound",
                   startOnKit,
                   [] (LooperEngine& e) {
                       // From k2 the first step goes to k3. The second passes over k4 and k1,
                       // which do not fit, and wraps back to k2.
                       e.nextFittingSample (0);
                       e.nextFittingSample (0);
                   },
                   { 1, 0, true, false },
                   "k2",
                   "k2" },
        IdleCase { "randomTakesTheOnlyOtherCandidate",
                   startOnKit,
                   [] (LooperEngine& e) { e.randomNextSample (0); },
                   { 2, -2, true, false },
                   "k3",
                   "k3" },
        IdleCase { "anotherFolderStopsAPlayingPad",
                   startOnKit,
                   [] (LooperEngine& e) { e.setPadFolder (0, "other"); },
                   { 0, 0, false, false },
                   "o1",
                   "" },
        IdleCase { "thePickAvoidsASampleAPadStartedWhileIdlePlays",
                   {},
                   [] (LooperEngine& e) {
                       // Pad 1 takes k2 first. Pad 0's pick must avoid it even though no block has
                       // run, so pad 0 lands on k3 at -2.
                       e.setPadFolder (1, "kit");
                       e.startPad (1);
                       e.setPadFolder (0, "kit");
                       e.startPad (0);
                   },
                   { 2, -2, true, false },
                   "k3",
                   "k3" },
        IdleCase { "startWhenNothingFitsPlaysSuspended",
                   {},
                   [] (LooperEngine& e) {
                       // Nothing in kit fits lonelyNote. The pad plays suspended on index 0 (k1)
                       // and stays silent.
                       e.setKeyNotes (lonelyNote);
                       e.setPadFolder (0, "kit");
                       e.startPad (0);
                   },
                   { 0, 0, true, true },
                   "k1",
                   "" },
        IdleCase { "anotherFolderLeavesASuspendedPadSuspended",
                   [] (LooperEngine& e) {
                       // Sets up a suspended pad. Changing folder then stops it, but the suspended
                       // flag stays set.
                       e.setKeyNotes (lonelyNote);
                       startOnKit (e);
                   },
                   [] (LooperEngine& e) { e.setPadFolder (0, "other"); },
                   { 0, 0, false, true },
                   "o1",
                   "" },
        IdleCase { "startMovesOnFromASampleThatNoLongerFits",
                   [] (LooperEngine& e) { e.setPadFolder (0, "kit"); },
                   [] (LooperEngine& e) {
                       // Under the tritone set k2 no longer fits, so starting moves on to k4:
                       // index 3, shift 1.
                       e.setKeyNotes (tritoneSet);
                       e.startPad (0);
                   },
                   { 3, 1, true, false },
                   "k4",
                   "k4" },
        IdleCase { "startWithoutSamplesDoesNotStart",
                   {},
                   [] (LooperEngine& e) {
                       // A folder with no samples cannot start, and the name reads empty.
                       e.setPadFolder (0, "missing");
                       e.startPad (0);
                   },
                   { 0, 0, false, false },
                   "",
                   "" }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

TEST_F (LooperEngineTest, APadChosenBeforePlaybackWasEverPreparedSoundsOnceItIs)
{
    // The standalone application without an audio device: no note sets, no blocks.
    folders.add (library, "early", { third ("a", 0.5f, 48000), third ("b", 0.5f, 48000) });
    // A separate engine that is never prepared before the folder is chosen and the pad started.
    LooperEngine idle (&library, nonAudioLock);
    idle.setPadFolder (0, "early");
    idle.startPad (0);
    // The pick and playing state read back before prepare or any note set exists.
    EXPECT_EQ (idle.getPadCurrentSampleName (0), "a");
    EXPECT_TRUE (idle.isPadPlaying (0));

    // Once prepared and given key notes, the queued start must sound in the first few blocks.
    idle.prepare (rate, blockSize);
    idle.setKeyNotes (triad);
    juce::AudioBuffer<float> out (2, blockSize);
    for (int block = 0; block < 4; ++block)
    {
        // Cleared before each render so the final magnitude check sees only the last block.
        out.clear();
        idle.render (out);
    }

    EXPECT_TRUE (idle.isPadPlaying (0));
    EXPECT_EQ (idle.getPadCurrentSampleName (0), "a");
    EXPECT_GT (out.getMagnitude (0, blockSize), 0.0f);
}

//==============================================================================
TEST_F (LooperEngineTest, TwoPadsOnOneFolderNeverPlayTheSameSample)
{
    folders.add (library, "many", { third ("a", 0.5f, 48000), third ("b", 0.5f, 48000), third ("c", 0.5f, 48000) });
    startOnFolder (0, "many");
    // Pad 0 plays index 0, so pad 1's pick skips it and takes index 1.
    startOnFolder (1, "many"); // the pick avoids the sample pad 0 plays
    ASSERT_EQ (engine->getPadCurrentIndex (0), 0);
    ASSERT_EQ (engine->getPadCurrentIndex (1), 1);

    for (int round = 0; round < 30; ++round)
    {
        // Even rounds step one pad in order: pad 0 when round % 4 == 0, otherwise pad 1. Odd
        // rounds pick at random on pad 0 when round % 3 == 0, otherwise on pad 1. For example,
        // round 2 steps pad 1 and round 3 randomises pad 0.
        if (round % 2 == 0)
            engine->nextFittingSample (round % 4 == 0 ? 0 : 1);
        else
            engine->randomNextSample (round % 3 == 0 ? 0 : 1);
        renderBlock();

        EXPECT_NE (engine->getPadCurrentIndex (0), engine->getPadCurrentIndex (1)) << "round " << round;
        EXPECT_NE (nameOf (current (0)), nameOf (current (1)));
        // From pad 0's view, pad 1's sample is on another pad and its own sample is not.
        EXPECT_TRUE (engine->isSampleOnOtherPad (0, nameOf (current (1))));
        EXPECT_FALSE (engine->isSampleOnOtherPad (0, nameOf (current (0))));
    }
}

TEST_F (LooperEngineTest, NextFittingSampleTriesTheCurrentSampleLastAndRandomNeverIt)
{
    folders.add (library, "pair", { third ("a", 0.5f, 48000), second ("c", 0.5f, 48000) });
    startOnFolder (0, "pair");
    const auto start = current (0).getStartOrder();

    // c fits nothing and a is current, so random has no candidate and leaves the voice alone.
    engine->randomNextSample (0); // no other candidate: nothing happens
    renderBlock();
    EXPECT_EQ (current (0).getStartOrder(), start);

    // Stepping tries other fitting samples first. With none, it restarts a with a crossfade, so
    // the start order changes.
    engine->nextFittingSample (0); // only the current one fits: it starts again, crossfading
    renderBlock();
    EXPECT_EQ (engine->getPadCurrentIndex (0), 0);
    EXPECT_NE (current (0).getStartOrder(), start);
    EXPECT_EQ (fading (0).getState(), VoiceState::Releasing);
    EXPECT_EQ (nameOf (fading (0)), "a");

    // A switch during a crossfade stops the older fading voice at once; it waits as the spare.
    const auto secondStart = current (0).getStartOrder();
    engine->nextFittingSample (0);
    renderBlock();
    // The voice started in the previous switch is now the one releasing.
    EXPECT_EQ (fading (0).getStartOrder(), secondStart);
    EXPECT_EQ (fading (0).getState(), VoiceState::Releasing);
    EXPECT_FALSE (voice (0, LooperEngine::VoiceSlot::spare).isActive());
    // The older fading voice was stopped at once and cleared, so the spare slot holds no sample.
    EXPECT_EQ (voice (0, LooperEngine::VoiceSlot::spare).getSample(), nullptr);
}

//==============================================================================
TEST_F (LooperEngineTest, SetPadFolderPicksByKeyNotesWhateverTheNoteSource)
{
    // Under the chord notes the tritone sample would fit first; the pick uses the key notes.
    folders.add (library, "chord", { tritone ("s1"), third ("s2"), third ("s3") });
    // Pad 0 uses chord notes. Under the tritone set s1 would be the first fit.
    engine->setChordNotes (tritoneSet);
    engine->setPadNoteSource (0, 1);

    engine->setPadFolder (0, "chord");
    EXPECT_EQ (engine->getPadFolder (0), "chord"); // read back at once
    // The sample list also reads back before any block.
    EXPECT_EQ (engine->getPadSampleNames (0), juce::StringArray ({ "s1", "s2", "s3" }));
    renderBlock();
    // The folder pick uses the key notes (the triad): s1 does not fit, so s2 at index 1, shift 0.
    EXPECT_EQ (engine->getPadCurrentIndex (0), 1);
    EXPECT_EQ (engine->getPadTransposition (0), 0);
}

TEST_F (LooperEngineTest, SetPadFolderStopsAPlayingPadAndFallsBackToASampleAnotherPadPlays)
{
    folders.add (library, "first", { third ("x", 0.5f, 48000) });
    folders.add (library, "single", { second ("n"), third ("y", 0.5f, 48000) });
    startOnFolder (0, "first");
    startOnFolder (1, "single");
    // n fits nothing, so pad 1 plays y at index 1.
    ASSERT_EQ (engine->getPadCurrentIndex (1), 1);

    // Switching pad 0's folder while it plays stops it.
    engine->setPadFolder (0, "single");
    renderBlock();

    EXPECT_FALSE (engine->isPadPlaying (0));
    EXPECT_EQ (nameOf (current (0)), "x"); // still leaving
    // x is still the current voice on its way out; no new voice fades in because the pad is
    // stopped.
    EXPECT_NE (current (0).getState(), VoiceState::FadingIn);
    // y is chosen although pad 1 plays it, because n fits nothing.
    EXPECT_EQ (engine->getPadCurrentIndex (0), 1); // y, although pad 1 plays it: nothing else fits
}

TEST_F (LooperEngineTest, SetPadFolderWithoutAFitKeepsIndexZeroAndTheOldShift)
{
    // b fits only at -2, so the pad's shift becomes -2.
    folders.add (library, "shifted", { { "b", { "D", "F#" } } });
    folders.add (library, "unfit", { second ("p"), second ("q") });
    engine->setPadFolder (0, "shifted");
    renderBlock();
    ASSERT_EQ (engine->getPadTransposition (0), -2);

    engine->setPadFolder (0, "unfit");
    renderBlock();
    // p and q both fit nothing, so the pick falls to index 0, and the shift from the previous
    // folder stays.
    EXPECT_EQ (engine->getPadCurrentIndex (0), 0);
    EXPECT_EQ (engine->getPadTransposition (0), -2);
}

TEST_F (LooperEngineTest, AFolderChangeThatCannotBeQueuedChangesNothing)
{
    folders.add (library, "old", { third ("a", 0.5f, 48000), third ("b", 0.5f, 48000) });
    folders.add (library, "new", { third ("n", 0.5f, 48000) });
    engine->setPadRepeatMode (0, 1);
    startOnFolder (0, "old");

    // No block runs to drain the queue, so retunePad returns false once it is full.
    while (engine->retunePad (0)) // no block runs: the queue fills up
    {}

    // With the queue full the folder change is refused, and folder and sample list stay as they
    // were.
    EXPECT_FALSE (engine->setPadFolder (0, "new"));
    EXPECT_EQ (engine->getPadFolder (0), "old");
    EXPECT_EQ (engine->getPadSampleNames (0), juce::StringArray ({ "a", "b" }));

    renderBlock();
    EXPECT_TRUE (engine->isPadPlaying (0));
    // The block drained the queue, so requests are accepted again and stepping moves a to b in the
    // old list.
    EXPECT_TRUE (engine->nextFittingSample (0));
    renderBlock();
    EXPECT_EQ (nameOf (current (0)), "b"); // the pad still works on its old list
}
