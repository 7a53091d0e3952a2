#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/**
    Reading the saved plug-in state safely. A saved state comes from a host project or a preset
    file, so it is outside input: these helpers accept exactly what the framework's binary XML
    wrapper holds and refuse anything the framework's XML parser could stumble over.

    All functions are pure and may be called on any thread (they allocate).
*/
class PluginStateFormat
{
public:
    /** The framework's binary XML wrapper ("VC2!" magic, little-endian length, UTF-8 text).
        Accepts the block under the framework's own rules (more than 8 bytes, the magic, a
        positive length; the text is min(size - 8, length) bytes), and additionally only when
        the text is valid UTF-8 of the plain shape `isPlainXml` describes. Returns null for
        anything else. Never reads outside the block. */
    static std::unique_ptr<juce::XmlElement> readXmlFromBinary (const void* data, int sizeInBytes);

    /** True when `text` (NUL-ended, at most `numBytes` long) is valid UTF-8 holding an optional
        prolog (white space, comments, processing instructions such as the XML declaration) and
        one element built only of start and end tags, quoted attributes, text, comments and
        CDATA, with the five named entities and numeric character references, nested no deeper
        than `maxNestingDepth`. Anything after the root element is ignored, as the parser does.

        What this refuses is what the framework's recursive parser handles unsafely: nesting
        deep enough to exhaust the stack, document type declarations (self-referencing
        entities recurse without end), unterminated references and truncated UTF-8 sequences
        (the parser steps over the end of its text). */
    static bool isPlainXml (const char* text, size_t numBytes, int maxNestingDepth);

    /** Reads a decimal integer the way the C library's `atoi` does (leading blanks, optional
        sign, digits; 0 when no digit follows), saturating at the limits of int instead of
        overflowing. */
    static int parseIntegerLikeAtoi (const juce::String& text) noexcept;

    /** True when `name` can only name a direct child of a folder: not empty, no path separator
        of any platform, not "." or "..", and not an absolute path. */
    static bool isPlainChildName (const juce::String& name);

    /** Saved documents nest three levels deep; this leaves ample room while keeping the
        parser's recursion shallow. */
    static constexpr int maxNestingDepth = 32;
};
