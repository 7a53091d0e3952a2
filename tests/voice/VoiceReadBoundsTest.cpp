#include "tests/support/FrameWidths.h"
#include "tests/support/SampleVoiceTestAccess.h"
#include "engine/voice/VoicePool.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cmath>
#include <sys/mman.h>
#include <unistd.h>

// The fast frame loops load more than the one pair of samples each frame needs (eight frames'
// worth of a channel in two loads). Whatever they load must still lie inside the sample: here
// each channel ends flush against a page that may not be read, so a load past a channel's last
// sample stops the test with a fault.
namespace
{
/** A stereo sample whose channels each end where an unreadable page begins. */
class SampleBeforeGuardPages
{
public:
    explicit SampleBeforeGuardPages (int lengthToUse) : length (lengthToUse)
    {
        const auto page = (size_t) sysconf (_SC_PAGESIZE);
        const size_t bytes = sizeof (float) * (size_t) length;
        dataPages = (bytes + page - 1) / page * page;
        mappedBytes = dataPages + page;

        float* channels[2] {};
        juce::Random random (7);
        for (int c = 0; c < 2; ++c)
        {
            void* mapped = mmap (nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            EXPECT_NE (mapped, MAP_FAILED);
            maps[c] = static_cast<char*> (mapped);
            mprotect (maps[c] + dataPages, page, PROT_NONE);
            channels[c] = reinterpret_cast<float*> (maps[c] + dataPages - bytes);
            for (int i = 0; i < length; ++i)
                channels[c][i] = random.nextFloat() - 0.5f;
        }

        entry.audio.setDataToReferTo (channels, 2, length);
        entry.sourceRate = 48000.0;
        entry.numChannels = 2;
        entry.name = "guarded";
    }

    ~SampleBeforeGuardPages()
    {
        entry.audio.setSize (0, 0);
        for (auto* map : maps)
            munmap (map, mappedBytes);
    }

    const int length;
    SampleEntry entry;

private:
    size_t dataPages = 0, mappedBytes = 0;
    char* maps[2] {};
};
} // namespace

TEST (VoiceReadBounds, FastLoopsReadNothingPastTheSampleEnd)
{
    SampleBeforeGuardPages sample (3001); // no whole number of blocks, pages or groups of frames
    constexpr int blockSize = 512, blocks = 24;

    forEachFrameWidth ([&] {
        // Voices alone: steady at steps from half to twice the source rate, one-shots that run
        // into the end and loops that wrap past it, and glides across the whole range.
        for (const bool looping : { false, true })
            for (const int semitones : { -12, -5, 0, 7, 10, 11, 12 })
            {
                SCOPED_TRACE ("voice at " + std::to_string (semitones) + (looping ? ", looping" : ", one-shot"));
                SampleVoice voice;
                voice.setSampleRate (48000.0);
                voice.setFadeInTime (0.001f);
                voice.setGlideTime (0.05f);
                voice.start (&sample.entry, semitones, looping, -1);
                juce::AudioBuffer<float> out (2, blockSize);
                for (int block = 0; block < blocks && voice.isActive(); ++block)
                {
                    if (block == 3)
                        voice.glideTo (-semitones);
                    out.clear();
                    voice.renderNextBlock (out);
                }
            }

        // Voices of a pool gliding alike, which take their steps from a shared run.
        auto pool = std::make_unique<VoicePool>();
        pool->setFadeIn (0.001f);
        pool->setGlideMs (30.0f);
        pool->prepare (48000.0, blockSize);
        for (int v = 0; v < 24; ++v)
            if (auto* voice = pool->startVoice (&sample.entry, v % 2 == 0 ? -12 : 0, -1, true))
                SampleVoiceTestAccess::looping (*voice) = v % 3 != 0;
        juce::AudioBuffer<float> out (2, blockSize);
        for (int block = 0; block < blocks; ++block)
        {
            if (block % 4 == 1)
                for (int v = 0; v < VoicePool::numVoices; ++v)
                    if (auto& voice = pool->getVoice (v); voice.isActive())
                        voice.glideTo (voice.getSemitones() == 12 ? -12 : 12);
            out.clear();
            pool->renderAll (out);
        }
    });
}
