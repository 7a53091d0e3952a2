#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** The one bound on the decoded audio that sample libraries hold.

    Every sample is decoded whole into memory as 32-bit floats, so a few long stems, or a sparse
    file that claims a gigabyte in 4 KB on disk, could otherwise take all of the machine's memory
    and get the host killed. Libraries take their bytes from a budget before they keep a decoded
    sample and give them back when the sample is freed. By default every library of the process
    shares one budget of half the physical memory, so that several plug-in instances together
    stay within it. Any thread.
*/
class DecodedAudioBudget
{
public:
    explicit DecodedAudioBudget (juce::int64 limitInBytes) noexcept : limit (limitInBytes) {}

    /** The budget shared by every library that is not given one of its own. */
    static DecodedAudioBudget& processWide();
    /** Half of the machine's physical memory. */
    static juce::int64 defaultLimitInBytes();

    /** Takes the bytes when they fit within the limit; false (and nothing taken) otherwise. */
    bool tryTake (juce::int64 bytes) noexcept;
    void giveBack (juce::int64 bytes) noexcept;

    /** What may still be taken at this moment. */
    juce::int64 getAvailable() const noexcept;
    juce::int64 getUsed() const noexcept { return used.load (std::memory_order_relaxed); }
    juce::int64 getLimit() const noexcept { return limit.load (std::memory_order_relaxed); }
    /** Bytes taken from a budget for as long as the share lives: a decoded sample carries its
        share, so its bytes come back whenever and wherever the sample is freed. */
    class Share
    {
    public:
        Share() = default;
        /** Takes the bytes; holds nothing when they do not fit. */
        Share (DecodedAudioBudget& budget, juce::int64 bytes) noexcept;
        Share (Share&& other) noexcept;
        Share& operator= (Share&& other) noexcept;
        ~Share();

        bool isHeld() const noexcept { return owner != nullptr; }
        juce::int64 getBytes() const noexcept { return bytes; }

        /** Takes `more` bytes from the budget in addition, for memory held while a file decodes;
            false (and nothing taken) when they do not fit. */
        bool grow (DecodedAudioBudget& budget, juce::int64 more) noexcept;
        /** Gives back all but `bytesToKeep` of the bytes held. */
        void shrinkTo (juce::int64 bytesToKeep) noexcept;

    private:
        void release() noexcept;

        DecodedAudioBudget* owner = nullptr;
        juce::int64 bytes = 0;

        JUCE_DECLARE_NON_COPYABLE (Share)
    };

    /** Takes effect for the next take; what is held stays held. */
    void setLimit (juce::int64 limitInBytes) noexcept { limit.store (limitInBytes, std::memory_order_relaxed); }

private:
    std::atomic<juce::int64> limit;
    std::atomic<juce::int64> used { 0 };

    JUCE_DECLARE_NON_COPYABLE (DecodedAudioBudget)
};
