#pragma once

#include <cstdint>

/** Counts heap allocations and lock acquisitions made by the calling thread while a
    `RealtimeAudit::Scope` is open. The test binary replaces the global allocation functions
    (operator new and delete, and the C library's malloc family, which JUCE's containers use)
    and interposes the pthread lock functions to do so. Not under ThreadSanitizer or
    AddressSanitizer, which interpose them themselves: there nothing is counted and both
    `is...Available` functions return false. */
namespace RealtimeAudit
{
struct Counts
{
    int64_t allocations = 0;
    int64_t deallocations = 0;
    int64_t lockAcquisitions = 0;
};

class Scope
{
public:
    Scope();
    ~Scope();

    /** What this thread did since the scope opened. */
    Counts counts() const;

private:
    Counts start;
};

bool isAllocationCountingAvailable();
bool isLockCountingAvailable();
} // namespace RealtimeAudit
