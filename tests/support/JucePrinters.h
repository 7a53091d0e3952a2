#pragma once

#include <juce_graphics/juce_graphics.h>

#include <ostream>

// Readable failure messages for JUCE values in gtest assertions (found by argument lookup).
namespace juce
{
inline void PrintTo (const String& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo (const StringArray& texts, std::ostream* os)
{
    *os << "[" << texts.joinIntoString (", ").toStdString() << "]";
}

inline void PrintTo (const File& file, std::ostream* os)
{
    *os << file.getFullPathName().toStdString();
}

template <typename Value>
void PrintTo (const Rectangle<Value>& r, std::ostream* os)
{
    *os << r.toString().toStdString();
}
} // namespace juce
