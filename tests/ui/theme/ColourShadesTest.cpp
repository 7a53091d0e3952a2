#include "ui/theme/ColourShades.h"

#include <gtest/gtest.h>

TEST (ColourShades, LightenedChannelsAreTruncatedAndKeepTheirAlpha)
{
    struct Case
    {
        juce::uint32 colour;
        float factor;
        juce::uint32 expected;
    };

    const Case cases[] = {
        { 0xff000000, 0.7692308f, 0xff3a3a3a }, // 58.85 truncates to 58, not 59
        { 0x80017ae6, 0.8333333f, 0x802b90ea }, // 43.3, 144.2, 234.2; alpha stays 0x80
        { 0xff123456, 1.0f, 0xff123456 },       // a factor of 1 changes nothing
        { 0x40ff496d, 0.0f, 0x40ffffff },       // a factor of 0 gives white
    };

    for (const auto& c : cases)
        EXPECT_EQ (lightenedTowardWhite (juce::Colour (c.colour), c.factor).getARGB(), c.expected)
            << std::hex << c.colour << " x " << c.factor;
}
