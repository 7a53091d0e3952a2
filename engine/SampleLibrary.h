#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Every sample the program can play, decoded whole into memory. (Skeleton: filled in by the
    library work.) */
class SampleLibrary
{
public:
    SampleLibrary() = default;
    ~SampleLibrary() = default;

private:
    JUCE_DECLARE_NON_COPYABLE (SampleLibrary)
};
