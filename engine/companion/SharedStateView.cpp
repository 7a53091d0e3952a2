/*
 * Keeps one process-wide copy of the companion's shared record. The view opens the named object,
 * creating it with a neutral record if it does not exist; its refresh and followName calls then
 * reread it under objectLock. A read lands in `copy` only when its bytes moved or the object was
 * switched, and followName raises objectNumber when the name now refers to another object. close
 * empties the copy. chordNameFromBytes turns the NUL-ended name field into text.
 */
#include "engine/companion/SharedStateView.h"

#include <cstring>

namespace
{
// Read only by the first call to get(), so setObjectNameForTesting must come before it.
std::string& objectNameOverride()
{
    static std::string name;
    return name;
}

/** Length of a well-formed UTF-8 sequence at `bytes` (at most `available` long), 0 if none. */
int validSequenceLength (const uint8_t* bytes, int available) noexcept
{
    const uint8_t lead = bytes[0];
    if (lead < 0x80)
        return 1;

    int length = 0;
    uint32_t codePoint = 0;
    // Leads 0xc0 and 0xc1 could only start overlong two-byte forms, and leads from 0xf5 up would
    // pass 0x10ffff, so both return 0. For E2 82 AC the code point builds as 0x2, then 0x82, then
    // 0x20AC: three bytes, valid.
    if (lead >= 0xc2 && lead <= 0xdf)
    {
        length = 2;
        codePoint = lead & 0x1fu;
    }
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        codePoint = lead & 0x0fu;
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        codePoint = lead & 0x07u;
    }
    else
        return 0;

    // A sequence cut off by the end of the name is refused, so its lead byte alone gets replaced.
    if (length > available)
        return 0;

    for (int i = 1; i < length; ++i)
    {
        if ((bytes[i] & 0xc0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (bytes[i] & 0x3fu);
    }

    const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
    const bool surrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;
    if (overlong || surrogate || codePoint > 0x10ffff)
        return 0;
    return length;
}
} // namespace

//==============================================================================
SharedStateView& SharedStateView::get()
{
    // The object's name is fixed on the first call and the instance lives until the process ends.
    static SharedStateView instance (objectNameOverride().empty() ? std::string (objectName) : objectNameOverride());
    return instance;
}

void SharedStateView::setObjectNameForTesting (const std::string& name)
{
    objectNameOverride() = name;
}

SharedStateView::SharedStateView (const std::string& nameOfObject) : name (nameOfObject)
{
    const auto neutral = neutralRecord();
    const std::lock_guard<std::mutex> lock (objectLock);
    // On failure nothing is open, so every later read fails and the copy stays as constructed.
    if (! object.openOrCreate (name, &neutral, sizeof (neutral)))
        return;

    createdHere = object.wasCreatedHere();
    readIntoCopy();
}

SharedStateView::~SharedStateView()
{
    close();
}

SharedScaleState SharedStateView::neutralRecord() noexcept
{
    // Counter 0 matches every processor's initial counter, so nothing changes until the
    // companion publishes.
    SharedScaleState record {};
    record.reserved56 = sharedScaleStateInitialReserved56;
    return record;
}

void SharedStateView::refresh()
{
    const std::lock_guard<std::mutex> lock (objectLock);
    readIntoCopy();
}

void SharedStateView::followName()
{
    const std::lock_guard<std::mutex> lock (objectLock);
    if (! object.reopenWhenReplaced (name))
        return;

    ++lastStored.objectNumber;
    // Forces a store even when the new object's bytes equal the old ones, so pollers see the
    // raised objectNumber.
    copyBehind = true;
    readIntoCopy();
}

void SharedStateView::readIntoCopy()
{
    SharedScaleState record;
    if (! object.readStart (&record, sizeof (record)))
        return; // shrunk, or nothing open: the copy keeps the last whole record

    // Rewritten only when something moved, so that the audio thread's check stays one load.
    if (copyBehind || std::memcmp (&record, &lastStored.record, sizeof (record)) != 0)
    {
        lastStored.record = record;
        copy.store (lastStored);
        copyBehind = false;
    }
    recordRead.store (true, std::memory_order_release);
}

void SharedStateView::close() noexcept
{
    const std::lock_guard<std::mutex> lock (objectLock);
    object.close();
    recordRead.store (false, std::memory_order_release);
    lastStored.record = {};
    copy.store (lastStored);
    // The next successful read stores again, even when it reads an all-zero record.
    copyBehind = true;
}

//==============================================================================
juce::String SharedStateView::getChordName() const
{
    const auto record = copy.load().record;
    return chordNameFromBytes (record.chordName, SharedScaleState::chordNameBytes);
}

juce::String SharedStateView::chordNameFromBytes (const char* bytes, int numBytes)
{
    int length = 0;
    while (length < numBytes && bytes[length] != 0)
        ++length;

    const auto* text = reinterpret_cast<const uint8_t*> (bytes);
    juce::String result;
    for (int i = 0; i < length;)
    {
        const int sequence = validSequenceLength (text + i, length - i);
        // Only C0 controls and 0x7f are replaced among single bytes. A NUL cannot occur because
        // length stops at the first one. For example "C\x01m" becomes C, U+FFFD, m.
        const bool control = sequence == 1 && (text[i] < 0x20 || text[i] == 0x7f);
        if (sequence > 0 && ! control)
        {
            result += juce::String::fromUTF8 (bytes + i, sequence);
            i += sequence;
        }
        else
        {
            result += juce::String::charToString ((juce::juce_wchar) 0xfffd);
            ++i;
        }
    }
    return result;
}
