#pragma once

#include <cstdint>

/** Counts heap allocations and lock acquisitions made by the calling thread while a
    `RealtimeAudit::Scope` is open. The test binary replaces the global allocation functions
    and interposes the pthread lock functions to do so (not under ThreadSanitizer, which
    interposes them itself: there both `is...Available` functions say false). */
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

bool isLockCountingAvailable();
bool isAllocationCountingAvailable();
} // namespace RealtimeAudit
