/*
 * Checks a saved state block before the framework's XML parser sees it, and adds two small helpers
 * for saved attribute values. readXmlFromBinary checks the 8-byte header and works out the text
 * length. isPlainXml then cuts the text at its first NUL, runs isValidUtf8 over it, and walks it
 * with XmlShapeScanner, a single forward cursor that never moves past its end pointer. Only when
 * every check passes is the same cut text handed to juce::parseXML. The scanner keeps nothing but
 * its cursor and, while it reads the root, a depth count.
 */
#include "engine/processor/PluginStateFormat.h"

#include <climits>
#include <cstring>

namespace
{
constexpr uint32_t binaryXmlMagic = 0x21324356; // "VC2!", as the framework writes it

/** True when [p, end) is well-formed UTF-8 as far as the lengths of its sequences go. The parser
    steps over a sequence by its lead byte alone, so a lead byte without its continuation bytes
    would carry it past the end of its text. */
bool isValidUtf8 (const unsigned char* p, const unsigned char* end) noexcept
{
    while (p < end)
    {
        const auto lead = *p++;
        int numContinuations = 0;

        if (lead < 0x80)
            continue;
        // 0x80 to 0xbf are continuation bytes and cannot lead a sequence, and 0xc0, 0xc1 and 0xf5
        // to 0xff are refused outright. For example, a lead of 0xe2 needs two continuation bytes,
        // so text that ends after one of them fails in the loop below.
        if (lead >= 0xc2 && lead <= 0xdf)
            numContinuations = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
            numContinuations = 2;
        else if (lead >= 0xf0 && lead <= 0xf4)
            numContinuations = 3;
        else
            return false;

        for (int i = 0; i < numContinuations; ++i, ++p)
            if (p >= end || (*p & 0xc0) != 0x80)
                return false;
    }
    return true;
}

/** A bounded cursor over the document text, with the small recognisers of the accepted shape. */
struct XmlShapeScanner
{
    const char* p;
    const char* end;

    bool atEnd() const noexcept { return p >= end; }
    // Past the end this returns 0, which matches none of the characters callers look for. Callers
    // can therefore compare without checking the bounds first.
    char peek (size_t offset = 0) const noexcept { return (size_t) (end - p) > offset ? p[offset] : 0; }

    bool startsWith (const char* literal) const noexcept
    {
        const auto length = std::strlen (literal);
        return (size_t) (end - p) >= length && std::memcmp (p, literal, length) == 0;
    }

    /** Moves past the next occurrence of `terminator`; false when there is none. */
    bool skipPast (const char* terminator) noexcept
    {
        const auto length = std::strlen (terminator);
        // The loop stops once fewer than `length` bytes remain, so memcmp never reads past `end`.
        // Every caller returns false when this fails.
        for (; (size_t) (end - p) >= length; ++p)
        {
            if (std::memcmp (p, terminator, length) == 0)
            {
                p += length;
                return true;
            }
        }
        return false;
    }

    static bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    static bool isNameChar (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
               || c == ':' || c == '.';
    }

    void skipSpaces() noexcept
    {
        while (! atEnd() && isSpace (*p))
            ++p;
    }

    bool readName() noexcept
    {
        const auto* start = p;
        while (! atEnd() && isNameChar (*p))
            ++p;
        return p != start;
    }

    /** At '&': one of the five named entities or a numeric reference to a real character. */
    bool readEntity() noexcept
    {
        // Steps over '&'. A named entity counts only with its ';', so a bare "&amp" fails.
        ++p;
        for (auto* named : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (startsWith (named))
            {
                p += std::strlen (named);
                return true;
            }
        }

        if (peek() != '#')
            return false;
        ++p;

        const bool isHex = peek() == 'x' || peek() == 'X';
        if (isHex)
            ++p;

        uint32_t code = 0;
        int numDigits = 0;
        for (; ! atEnd() && *p != ';'; ++p)
        {
            const char c = *p;
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (isHex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (isHex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;

            // The seven-digit cap keeps `code` from overflowing: 9999999 and 0xfffffff both fit in
            // 32 bits. The largest real character, 0x10ffff or 1114111, fits within the cap.
            if (digit < 0 || ++numDigits > 7)
                return false;
            code = code * (isHex ? 16u : 10u) + (uint32_t) digit;
        }

        // Reaching the end means there was no ';'. This also refuses "&#;" (no digits), "&#0;",
        // values above 0x10ffff and the UTF-16 surrogate range.
        if (atEnd() || numDigits == 0 || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        ++p; // ';'
        return true;
    }

    bool readQuotedValue() noexcept
    {
        const char quote = peek();
        if (quote != '"' && quote != '\'')
            return false;
        ++p;

        while (! atEnd())
        {
            const char c = *p;
            if (c == quote)
            {
                ++p;
                return true;
            }
            if (c == '&')
            {
                if (! readEntity())
                    return false;
                continue;
            }
            // A raw '<' inside an attribute value is refused, as XML requires.
            if (c == '<')
                return false;
            ++p;
        }
        return false;
    }

    /** White space, comments and processing instructions before the root element. */
    bool skipProlog() noexcept
    {
        // Any number of comments and processing instructions may come first. A "<!DOCTYPE" is
        // neither, so this returns true, and readRootElement then fails because readName cannot
        // start at '!'.
        for (;;)
        {
            skipSpaces();
            if (startsWith ("<!--"))
            {
                p += 4;
                if (! skipPast ("-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                p += 2;
                if (! skipPast ("?>"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    /** At '<' of a start tag: its name and attributes. `isEmpty` tells "/>" from ">". */
    bool readStartTag (bool& isEmpty) noexcept
    {
        ++p;
        if (! readName())
            return false;

        for (;;)
        {
            skipSpaces();
            if (startsWith ("/>"))
            {
                p += 2;
                isEmpty = true;
                return true;
            }
            if (peek() == '>')
            {
                ++p;
                isEmpty = false;
                return true;
            }
            if (! readName())
                return false;
            skipSpaces();
            if (peek() != '=')
                return false;
            ++p;
            skipSpaces();
            if (! readQuotedValue())
                return false;
        }
    }

    /** The root element and everything inside it, without recursion. */
    bool readRootElement (int maxDepth) noexcept
    {
        if (peek() != '<')
            return false;

        // Counts the open elements that are not self-closing. An empty root such as "<a/>" leaves
        // this at 0, so the content loop is skipped and the function returns true at once.
        int depth = 0;
        for (;;)
        {
            // At '<' of a start tag.
            bool isEmpty = false;
            if (! readStartTag (isEmpty))
                return false;
            // With maxDepth 32, the 33rd nested open element fails the document.
            if (! isEmpty && ++depth > maxDepth)
                return false;

            // Content until the next start tag, or until the root is closed.
            bool atStartTag = false;
            // Reads content one step at a time: an entity, a plain byte, a comment, CDATA, an end
            // tag, or the next start tag.
            while (depth > 0 && ! atStartTag)
            {
                if (atEnd())
                    return false;

                const char c = *p;
                if (c == '&')
                {
                    if (! readEntity())
                        return false;
                }
                else if (c != '<')
                {
                    ++p;
                }
                else if (startsWith ("<!--"))
                {
                    p += 4;
                    if (! skipPast ("-->"))
                        return false;
                }
                else if (startsWith ("<![CDATA["))
                {
                    p += 9;
                    if (! skipPast ("]]>"))
                        return false;
                }
                else if (peek (1) == '/')
                {
                    p += 2;
                    if (! readName())
                        return false;
                    skipSpaces();
                    if (peek() != '>')
                        return false;
                    ++p;
                    --depth;
                }
                else
                {
                    // Any other '<' is handled as a start tag. So "<?" or "<!DOCTYPE" inside
                    // content fails in readStartTag when readName meets the '?' or '!'.
                    atStartTag = true;
                }
            }

            // Once the root closes, nothing after it is read.
            if (depth == 0)
                return true;
        }
    }
};
} // namespace

//==============================================================================
bool PluginStateFormat::isPlainXml (const char* text, size_t numBytes, int maxDepth)
{
    if (text == nullptr)
        return false;

    // The parser sees the text only up to its first NUL.
    const auto* nul = static_cast<const char*> (std::memchr (text, 0, numBytes));
    const auto* end = nul != nullptr ? nul : text + numBytes;

    if (! isValidUtf8 (reinterpret_cast<const unsigned char*> (text), reinterpret_cast<const unsigned char*> (end)))
        return false;

    XmlShapeScanner scanner { text, end };
    return scanner.skipProlog() && scanner.readRootElement (maxDepth);
}

std::unique_ptr<juce::XmlElement> PluginStateFormat::readXmlFromBinary (const void* data, int sizeInBytes)
{
    // The header takes 8 bytes, so at least one more byte is needed for any text.
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != binaryXmlMagic)
        return {};

    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (declaredLength <= 0)
        return {};

    // For example, a 100-byte block declaring 200 bytes of text gives 92 bytes, and one declaring
    // 10 gives 10.
    const auto textLength = (size_t) juce::jmin (sizeInBytes - 8, declaredLength);
    const auto* text = bytes + 8;

    if (! isPlainXml (text, textLength, maxNestingDepth))
        return {};

    // The same text the framework's reader would build: the bytes as they stand, up to the first NUL.
    const auto* nul = static_cast<const char*> (std::memchr (text, 0, textLength));
    const juce::String xmlText (juce::CharPointer_UTF8 (text),
                                juce::CharPointer_UTF8 (nul != nullptr ? nul : text + textLength));
    return juce::parseXML (xmlText);
}

int PluginStateFormat::parseIntegerLikeAtoi (const juce::String& text) noexcept
{
    auto p = text.getCharPointer();

    // These are the blanks the C library's isspace accepts in the "C" locale.
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;

    bool isNegative = false;
    if (*p == '-' || *p == '+')
    {
        isNegative = *p == '-';
        ++p;
    }

    int64_t value = 0;
    // Capping at INT_MAX + 1 keeps the product from overflowing however many digits follow. It
    // still lets "-2147483648" come out as exactly INT_MIN, while "99999999999" is capped and then
    // limited to INT_MAX.
    for (; *p >= '0' && *p <= '9'; ++p)
        value = juce::jmin ((int64_t) INT_MAX + 1, value * 10 + (int64_t) (*p - '0'));

    // A bare "-" with no digits leaves 0, so the result is 0, as atoi gives.
    if (isNegative)
        value = -value;
    return (int) juce::jlimit ((int64_t) INT_MIN, (int64_t) INT_MAX, value);
}

bool PluginStateFormat::isPlainChildName (const juce::String& name)
{
    // "Kicks" passes. "../Kicks" and "a\b" fail on a separator, "." and ".." fail by themselves,
    // and any path the platform counts as absolute fails as well.
    return name.isNotEmpty() && ! name.containsChar ('/') && ! name.containsChar ('\\') && name != "." && name != ".."
           && ! juce::File::isAbsolutePath (name);
}
