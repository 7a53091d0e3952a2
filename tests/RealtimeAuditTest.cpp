#include "RealtimeAudit.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

// The audit itself must see what it is meant to catch, or a zero count proves nothing.
TEST (RealtimeAudit, SeesAllocationsAndLocksOfItsOwnThread)
{
    std::mutex mutex;
    RealtimeAudit::Scope scope;

    auto p = std::make_unique<int> (1);
    {
        std::lock_guard<std::mutex> lock (mutex);
    }

    const auto counts = scope.counts();
    if (RealtimeAudit::isAllocationCountingAvailable())
        EXPECT_EQ (counts.allocations, 1);
    if (RealtimeAudit::isLockCountingAvailable())
        EXPECT_EQ (counts.lockAcquisitions, 1);
}
