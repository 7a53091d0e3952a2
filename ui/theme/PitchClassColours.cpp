#include "ui/theme/PitchClassColours.h"

const std::array<juce::uint32, 12> pitchClassColours {
    0xffff496d, // C
    0xff01cb91, // C# / Db
    0xffda8eff, // D
    0xfffbe906, // D# / Eb
    0xff017ae6, // E
    0xffee7a3c, // F
    0xff08d2d1, // F# / Gb
    0xffff73cb, // G
    0xff8eff04, // G# / Ab
    0xff877df9, // A
    0xffffab00, // A# / Bb
    0xff03a6d0  // B
};

int reducePitchClass (int pitchClass) noexcept
{
    const int remainder = pitchClass % 12;
    return remainder < 0 ? remainder + 12 : remainder;
}

juce::Colour pitchClassColour (int pitchClass) noexcept
{
    return juce::Colour (pitchClassColours[(size_t) reducePitchClass (pitchClass)]);
}
