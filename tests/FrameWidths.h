#pragma once

#include "engine/voice/ExactStereoFrames.h"

#include <gtest/gtest.h>

/** Runs `check` with the voices' frame loops taking four frames at a time, and again taking
    eight where this processor can: both widths must give the same bits. */
template <typename Check>
void forEachFrameWidth (Check&& check)
{
    ExactStereoFrames::allowEightAtATime (false);
    {
        SCOPED_TRACE ("four frames at a time");
        check();
    }
    ExactStereoFrames::allowEightAtATime (true);
    if (ExactStereoFrames::rendersEightAtATime())
    {
        SCOPED_TRACE ("eight frames at a time");
        check();
    }
}
