#pragma once

#include "tests/support/CompanionPublisher.h"

/** What the test binary sets up for every test before any runs (TestMain.cpp), so that no test
    touches the user's own files or a real companion. */
namespace TestEnvironment
{
/** The shared object that the process-wide companion view (`SharedStateView::get`) opens in
    this run in place of the companion's; removed when the run ends. */
const UniqueSharedObjectName& companionObjectName();
} // namespace TestEnvironment
