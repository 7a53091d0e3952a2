#pragma once

#include "engine/tuning/PitchClassList.h"

/** The key notes and chord notes of one scale and chord, as the engines are handed them. */
struct ScaleNotes
{
    PitchClassList keyNotes;
    PitchClassList chordNotes;
};
