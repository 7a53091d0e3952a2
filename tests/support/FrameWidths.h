#pragma once

#include "engine/voice/ExactStereoFrames.h"

#include <gtest/gtest.h>

/** Runs `check` with the voices' frame loops taking four frames at a time, again taking eight and
    sixteen where this processor can: every width must give the same bits. */
template <typename Check>
void forEachFrameWidth (Check&& check)
{
    for (const int width : { 4, 8, 16 })
    {
        ExactStereoFrames::limitFramesAtATime (width);
        if (ExactStereoFrames::framesAtATime() < width)
            break;

        SCOPED_TRACE (::testing::Message() << width << " frames at a time");
        check();
    }
    ExactStereoFrames::limitFramesAtATime (16);
}
