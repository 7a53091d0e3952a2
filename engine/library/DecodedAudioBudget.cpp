/*
 * Counts taken bytes in one atomic with relaxed ordering. tryTake is a compare-and-swap loop, so
 * concurrent takers never push the used bytes past the limit. Share holds bytes for its lifetime
 * and hands them back on release, move-assignment, shrinking or destruction.
 */
#include "engine/library/DecodedAudioBudget.h"

#include <algorithm>
#include <utility>

DecodedAudioBudget& DecodedAudioBudget::processWide()
{
    // This is a function-local static, built on first use with thread-safe initialisation.
    static DecodedAudioBudget budget { defaultLimitInBytes() };
    return budget;
}

juce::int64 DecodedAudioBudget::defaultLimitInBytes()
{
    // The memory size is floored at 512 MB, so the limit is never below 256 MB. Example: 16384 MB
    // gives 8 GiB.
    const auto megabytes = std::max (juce::SystemStats::getMemorySizeInMegabytes(), 512);
    return (juce::int64) megabytes * 1024 * 1024 / 2;
}

bool DecodedAudioBudget::tryTake (juce::int64 bytes) noexcept
{
    auto current = used.load (std::memory_order_relaxed);
    do
    {
        // Writing the test as limit minus current avoids overflowing current plus bytes. When the
        // swap fails, current is reloaded and the test runs again.
        if (bytes < 0 || bytes > getLimit() - current)
            return false;
    } while (! used.compare_exchange_weak (current, current + bytes, std::memory_order_relaxed));
    return true;
}

void DecodedAudioBudget::giveBack (juce::int64 bytes) noexcept
{
    // Nothing is checked here, so callers must give back only what they took.
    used.fetch_sub (bytes, std::memory_order_relaxed);
}

juce::int64 DecodedAudioBudget::getAvailable() const noexcept
{
    // A lowered limit can leave the used bytes above it, hence the floor at 0.
    return std::max<juce::int64> (0, getLimit() - getUsed());
}

//==============================================================================
DecodedAudioBudget::Share::Share (DecodedAudioBudget& budget, juce::int64 bytesToTake) noexcept
{
    // When the take fails, owner stays null and bytes stays 0, so destruction gives back nothing.
    if (budget.tryTake (bytesToTake))
    {
        owner = &budget;
        bytes = bytesToTake;
    }
}

// The source is left empty, so only one of the two ever gives the bytes back.
DecodedAudioBudget::Share::Share (Share&& other) noexcept
    : owner (std::exchange (other.owner, nullptr)),
      bytes (std::exchange (other.bytes, 0))
{}

DecodedAudioBudget::Share& DecodedAudioBudget::Share::operator= (Share&& other) noexcept
{
    if (this != &other)
    {
        // Without the self-check, self-assignment would release the bytes and then keep their
        // count.
        release();
        owner = std::exchange (other.owner, nullptr);
        bytes = std::exchange (other.bytes, 0);
    }
    return *this;
}

bool DecodedAudioBudget::Share::grow (DecodedAudioBudget& budget, juce::int64 more) noexcept
{
    // Growing an empty share binds it to `budget`: for example, grow (b, 100) leaves owner b and
    // bytes 100.
    jassert (owner == nullptr || owner == &budget);
    if (! budget.tryTake (more))
        return false;
    owner = &budget;
    bytes += more;
    return true;
}

void DecodedAudioBudget::Share::shrinkTo (juce::int64 bytesToKeep) noexcept
{
    if (owner != nullptr && bytesToKeep < bytes)
    {
        // A negative keep counts as 0. Example: holding 1000, shrinkTo (400) gives back 600, while
        // shrinkTo (2000) changes nothing.
        owner->giveBack (bytes - std::max<juce::int64> (0, bytesToKeep));
        bytes = std::max<juce::int64> (0, bytesToKeep);
    }
}

DecodedAudioBudget::Share::~Share()
{
    release();
}

void DecodedAudioBudget::Share::release() noexcept
{
    if (owner != nullptr)
        owner->giveBack (bytes);
    owner = nullptr;
    bytes = 0;
}
