#include "engine/library/SampleMetadata.h"

#include "engine/library/RegularFileReader.h"

#include <array>
#include <cmath>

namespace
{
// JUCE's JSON parser recurses once per nesting level (and so does destroying what it built),
// and files each object key with a linear search, so that parse time grows with the square of
// an object's key count. Files nested deeper, or with more keys in one object, than any real
// metadata are refused before parsing: they could overflow the stack or stall the message
// thread for minutes. The size cap keeps what remains (long arrays and strings) bounded.
constexpr int maxJsonNesting = 128;
constexpr int maxJsonKeysPerObject = 20000;
constexpr juce::int64 maxMetadataFileBytes = 8 * 1024 * 1024;

/** Whether JUCE's parser can take the text safely: a scan of the brackets, key separators and
    minus signs outside string literals (quoted with " or ', as the parser accepts both). */
bool isSafeToParse (const juce::String& text)
{
    std::array<int, maxJsonNesting + 1> keysAtDepth {};
    int depth = 0;
    juce::juce_wchar quote = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();

        if (quote != 0)
        {
            if (c == '\\')
            {
                if (p.isEmpty())
                    break;
                p.getAndAdvance();
            }
            else if (c == quote)
            {
                quote = 0;
            }
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '{' || c == '[')
        {
            if (++depth > maxJsonNesting)
                return false;
            keysAtDepth[(size_t) depth] = 0;
        }
        else if (c == '}' || c == ']')
        {
            depth = std::max (0, depth - 1);
        }
        else if (c == ':' && ++keysAtDepth[(size_t) depth] > maxJsonKeysPerObject)
        {
            return false;
        }
        else if (c == '-')
        {
            // JUCE reads the character after a minus sign (and its blanks) as a digit without
            // looking: at the end of the text that read runs past the terminating zero.
            auto next = p;
            while (juce::CharacterFunctions::isWhitespace (*next))
                ++next;
            if (! juce::CharacterFunctions::isDigit (*next))
                return false;
        }
    }

    return true;
}

/** A pitch-class element converted the way juce::var converts to int, without the undefined
    conversion of out-of-range doubles. -1 stands for "drop". */
int pitchClassFromVar (const juce::var& element)
{
    if (element.isDouble())
    {
        auto d = (double) element;
        if (! std::isfinite (d) || d <= -1.0 || d >= 12.0)
            return -1;
    }

    auto value = (int) element;
    return juce::isPositiveAndBelow (value, 12) ? value : -1;
}
} // namespace

//==============================================================================
bool SampleMetadata::isSafeSampleKey (const juce::String& key)
{
    return key.isNotEmpty() && ! key.containsChar ('/') && ! key.containsChar ('\\') && key != "." && key != "..";
}

juce::var SampleMetadata::read (const juce::File& jsonFile)
{
    auto text = RegularFileReader::readText (jsonFile, maxMetadataFileBytes);
    if (! text.has_value() || ! isSafeToParse (*text))
        return {};

    auto parsed = juce::JSON::parse (*text);
    return parsed.getDynamicObject() != nullptr ? parsed : juce::var();
}

const juce::var* SampleMetadata::findProperty (juce::DynamicObject& object, const juce::String& key)
{
    for (auto& property : object.getProperties())
        if (property.name.toString() == key)
            return &property.value;
    return nullptr;
}

PitchClassList SampleMetadata::pitchClassesFromNumbers (const juce::Array<juce::var>& values)
{
    PitchClassList result;
    for (auto& v : values)
        if (auto pc = pitchClassFromVar (v); pc >= 0)
            result.add (pc);
    return result;
}

PitchClassList SampleMetadata::pitchClassesFromNoteNames (const juce::Array<juce::var>& values)
{
    PitchClassList result;
    for (auto& v : values)
        if (auto pc = pitchClassFromNoteName (v.toString()); pc >= 0)
            result.add (pc);
    return result;
}

int SampleMetadata::pitchClassFromNoteName (const juce::String& name)
{
    if (name.isEmpty())
        return -1;

    const auto lower = name.toLowerCase();
    const auto text = lower.getCharPointer();
    int value;
    switch ((int) (text[0] & 0xff))
    {
        case 'a':
            value = 9;
            break;
        case 'b':
            value = 11;
            break;
        case 'c':
            value = 0;
            break;
        case 'd':
            value = 2;
            break;
        case 'e':
            value = 4;
            break;
        case 'f':
            value = 5;
            break;
        case 'g':
            value = 7;
            break;
        default:
            return -1;
    }

    if (text.length() > 1)
    {
        switch ((int) (text[1] & 0xff))
        {
            case 's':
            case '#':
                value += 1;
                break;
            case 'b':
            case 'f':
                value += 11;
                break;
            default:
                break;
        }
    }

    return value % 12;
}
