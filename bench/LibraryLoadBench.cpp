#include "engine/library/SampleFolderFormat.h"
#include "engine/library/SampleLibrary.h"
#include "engine/processor/DRISKAudioProcessor.h"
#include "ui/library/FolderSelectorPopup.h"
#include "ui/library/LibraryFolderInfoCache.h"
#include "ui/looper/PadCard.h"
#include "ui/sequencer/SequencerLibraryPopup.h"
#include "ui/sequencer/SequencerPanel.h"

#include "SampleFolderWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>

namespace
{
/** A folder of one-second stereo 16-bit WAV files with a samples_data.json listing them all,
    written once per process and removed at exit. */
class WavFolder
{
public:
    static constexpr int numFiles = 100;

    WavFolder()
        : dir (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("drisk-bench", ""))
    {
        juce::AudioBuffer<float> audio (2, 44100);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, 0.5f * std::sin ((float) i * 0.03f * (float) (ch + 1)));

        writeSampleFolder (dir, "sample", numFiles, audio, "{\"note_names\": [\"C\", \"E\", \"G\"]}");
    }

    ~WavFolder() { dir.deleteRecursively(); }

    juce::File dir;
};

const WavFolder& wavFolder()
{
    static WavFolder folder;
    return folder;
}

void loadFolderOf100Wavs (benchmark::State& state)
{
    const auto& folder = wavFolder();
    for (auto _ : state)
    {
        NonAudioLock nonAudioLock;
        SampleLibrary library { nonAudioLock };
        if (! library.loadFolder (folder.dir, "bench") || library.getFolderSize ("bench") != WavFolder::numFiles)
            state.SkipWithError ("folder did not load");
        benchmark::DoNotOptimize (library.findSample ("sample0"));
    }
    state.SetItemsProcessed (state.iterations() * WavFolder::numFiles);
    state.SetBytesProcessed (state.iterations() * WavFolder::numFiles * 44100 * 2 * 2);
}
BENCHMARK (loadFolderOf100Wavs)->Unit (benchmark::kMillisecond);

/** Metadata parsing cost against the number of sample keys (JUCE files keys by linear search). */
void readSamplesDataWithKeys (benchmark::State& state)
{
    auto file =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("drisk-bench", ".json");
    juce::String json = "{";
    for (int n = 0; n < state.range (0); ++n)
        json << (n > 0 ? "," : "") << "\"sample" << n << "\": {\"note_names\": [\"C\", \"E\", \"G\"]}";
    file.replaceWithText (json + "}");

    for (auto _ : state)
        benchmark::DoNotOptimize (SampleFolderFormat::readSamplesData (file));

    file.deleteFile();
}
BENCHMARK (readSamplesDataWithKeys)->Arg (1000)->Arg (10000)->Arg (20000)->Unit (benchmark::kMillisecond);
} // namespace

//==============================================================================
// Adding many files: every path that loads a folder's worth of files must cost about what
// loadFolder costs for the same folder (one metadata parse per folder, one published library
// per batch), not grow with the square of the file count.
namespace
{
/** A folder of 2,000 short mono WAV files (50 ms) in its "samples" sub-folder, with a
    samples_data.json beside it listing each with its notes: what "Add Library" or a drop of a
    whole sample pack meets. Written once per process below a library root. */
class ShortFileFolder
{
public:
    static constexpr int numFiles = 2000;
    static constexpr const char* folderName = "Kit2000";

    ShortFileFolder()
        : root (
            juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("drisk-bench-root", ""))
    {
        juce::AudioBuffer<float> audio (1, 2205);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (0, i, 0.5f * std::sin ((float) i * 0.05f));

        files = writeSampleFolder (folder(), "hit", numFiles, audio,
                                   "{\"note_names\": [\"C\", \"E\", \"G\"], \"pitch_classes\": [0, 4, 7]}");
    }

    ~ShortFileFolder() { root.deleteRecursively(); }

    juce::File folder() const { return root.getChildFile (folderName); }

    juce::File root;
    juce::Array<juce::File> files;
};

const ShortFileFolder& shortFileFolder()
{
    static ShortFileFolder folder;
    return folder;
}

void reportFiles (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations() * ShortFileFolder::numFiles);
}

/** The reference: the library's own folder load. */
void loadFolderOf2000ShortFiles (benchmark::State& state)
{
    const auto& kit = shortFileFolder();
    NonAudioLock nonAudioLock;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto library = std::make_unique<SampleLibrary> (nonAudioLock);
        state.ResumeTiming();

        if (! library->loadFolder (kit.folder(), ShortFileFolder::folderName)
            || library->getFolderSize (ShortFileFolder::folderName) != ShortFileFolder::numFiles)
            state.SkipWithError ("folder did not load");

        state.PauseTiming();
        library.reset();
        state.ResumeTiming();
    }
    reportFiles (state);
}
BENCHMARK (loadFolderOf2000ShortFiles)->Unit (benchmark::kMillisecond)->UseRealTime();

/** A sequencer page with its library popup over the kit's root, on a processor of its own. */
struct SequencerPage
{
    SequencerPage() : panel (processor), popup (processor.sampleLibrary, shortFileFolder().root.getFullPathName())
    {
        popup.onSampleFilesChosen = [this] (const juce::Array<juce::File>& files) { panel.addSampleFiles (files); };
    }

    DRISKAudioProcessor processor;
    SequencerPanel panel;
    SequencerLibraryPopup popup;
};

/** The sequencer popup adding the kit: "Add Library" on its folder row (range 0), or "Add
    Entire Library" over its 2,000 sample rows once it is open (range 1). Every file is loaded
    and becomes an event. */
void sequencerAddOf2000ShortFiles (benchmark::State& state)
{
    const bool fromSampleRows = state.range (0) == 1;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto page = std::make_unique<SequencerPage>();
        if (fromSampleRows)
            page->popup.openFolder (ShortFileFolder::folderName);
        state.ResumeTiming();

        if (fromSampleRows)
            page->popup.addListedSamples();
        else
            page->popup.addFolder (ShortFileFolder::folderName);

        state.PauseTiming();
        if (page->processor.sequencerEngine.getNumEvents() != ShortFileFolder::numFiles)
            state.SkipWithError ("not every file became an event");
        page.reset();
        state.ResumeTiming();
    }
    state.SetLabel (fromSampleRows ? "sample rows" : "Add Library");
    reportFiles (state);
}
BENCHMARK (sequencerAddOf2000ShortFiles)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime();

/** Dropping on a pad: the 2,000 files themselves (range 0), or their folder (range 1). */
void padDropOf2000ShortFiles (benchmark::State& state)
{
    const auto& kit = shortFileFolder();
    juce::StringArray paths;
    if (state.range (0) == 0)
        for (auto& file : kit.files)
            paths.add (file.getFullPathName());
    else
        paths.add (kit.folder().getFullPathName());

    for (auto _ : state)
    {
        state.PauseTiming();
        auto processor = std::make_unique<DRISKAudioProcessor>();
        auto card = std::make_unique<PadCard> (0, *processor);
        state.ResumeTiming();

        card->loadDroppedFiles (paths);

        state.PauseTiming();
        if (processor->sampleLibrary.getFolderSize (PadCard::userPadFolderKey (0)) != ShortFileFolder::numFiles)
            state.SkipWithError ("not every file loaded");
        card.reset();
        processor.reset();
        state.ResumeTiming();
    }
    state.SetLabel (state.range (0) == 0 ? "2000 files" : "their folder");
    reportFiles (state);
}
BENCHMARK (padDropOf2000ShortFiles)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime();

//==============================================================================
/** A library root of 2,000 folders, each with a samples_data.json of twelve samples but the
    first, whose file lists 15,000 (some 1.5 MB, as large sample packs have), all last changed
    an hour ago, as an existing library's files are. */
class ManyFolderLibrary
{
public:
    static constexpr int numFolders = 2000;

    ManyFolderLibrary()
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getNonexistentChildFile ("drisk-bench-library", ""))
    {
        const auto anHourAgo = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
        for (int f = 0; f < numFolders; ++f)
        {
            juce::String json = "{ \"_library_type\": \"oneshot\"";
            for (int n = 0; n < (f == 0 ? 15000 : 12); ++n)
                json << ", \"s" << n << "\": { \"note_names\": [\"C\", \"E\"], \"pitch_classes\": [" << (n % 12)
                     << ", 4] }";
            auto folder = root.getChildFile ("Folder " + juce::String (f));
            folder.createDirectory();
            auto metadata = folder.getChildFile ("samples_data.json");
            metadata.replaceWithText (json + " }");
            metadata.setLastModificationTime (anHourAgo);
        }
    }

    ~ManyFolderLibrary() { root.deleteRecursively(); }

    juce::File root;
};

/** Opening the folder selector's popup: the folder listing taken afresh and the figures of
    every folder, read only for folders whose files changed. The first opening reads them all;
    its time is reported as "first_ms". */
template <typename Popup>
void openPopupOver2000Folders (benchmark::State& state,
                               std::function<std::unique_ptr<Popup> (SampleLibrary&, const juce::String&)> open)
{
    static ManyFolderLibrary library;
    NonAudioLock sampleLibraryLock;
    SampleLibrary sampleLibrary { sampleLibraryLock };
    const auto root = library.root.getFullPathName();

    // The benchmark runs this function more than once: the first opening happens in the first.
    auto& cache = LibraryFolderInfoCache::getShared();
    static double firstMs = -1.0;
    static int firstReads = 0;
    if (firstMs < 0.0)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const int readsBefore = cache.getNumReads();
        open (sampleLibrary, root);
        firstMs = juce::Time::getMillisecondCounterHiRes() - start;
        firstReads = cache.getNumReads() - readsBefore;
    }
    state.counters["first_ms"] = firstMs;
    state.counters["first_reads"] = firstReads;

    const int readsBeforeLoop = cache.getNumReads();
    for (auto _ : state)
    {
        auto popup = open (sampleLibrary, root);
        if (popup->getAllFolders().size() != ManyFolderLibrary::numFolders)
            state.SkipWithError ("not every folder listed");
    }
    state.counters["reads"] =
        benchmark::Counter (cache.getNumReads() - readsBeforeLoop, benchmark::Counter::kAvgIterations);
}

void folderSelectorOpeningOver2000Folders (benchmark::State& state)
{
    openPopupOver2000Folders<FolderSelectorPopup> (state, [] (SampleLibrary& library, const juce::String& root) {
        return std::make_unique<FolderSelectorPopup> (&library, root);
    });
}
BENCHMARK (folderSelectorOpeningOver2000Folders)->Unit (benchmark::kMillisecond)->UseRealTime();

void sequencerLibraryPopupOpeningOver2000Folders (benchmark::State& state)
{
    openPopupOver2000Folders<SequencerLibraryPopup> (state, [] (SampleLibrary& library, const juce::String& root) {
        return std::make_unique<SequencerLibraryPopup> (library, root);
    });
}
BENCHMARK (sequencerLibraryPopupOpeningOver2000Folders)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
