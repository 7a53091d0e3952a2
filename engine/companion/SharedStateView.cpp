#include "engine/companion/SharedStateView.h"

namespace
{
std::string& objectNameOverride()
{
    static std::string name;
    return name;
}

// The record lives in memory that another process writes: each field is loaded atomically,
// which is race-free for us and for the sanitizers, and costs a plain load.
template <typename Value>
Value loadField (const Value& field) noexcept
{
    return __atomic_load_n (&field, __ATOMIC_RELAXED);
}

template <typename Value>
void storeField (Value& field, Value value) noexcept
{
    __atomic_store_n (&field, value, __ATOMIC_RELAXED);
}

/** Length of a well-formed UTF-8 sequence at `bytes` (at most `available` long), 0 if none. */
int validSequenceLength (const uint8_t* bytes, int available) noexcept
{
    const uint8_t lead = bytes[0];
    if (lead < 0x80)
        return 1;

    int length = 0;
    uint32_t codePoint = 0;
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
    static SharedStateView instance (objectNameOverride().empty() ? std::string (objectName) : objectNameOverride());
    return instance;
}

void SharedStateView::setObjectNameForTesting (const std::string& name)
{
    objectNameOverride() = name;
}

SharedStateView::SharedStateView (const std::string& nameOfObject)
{
    if (!region.openOrCreate (nameOfObject, sizeof (SharedScaleState)))
        return;

    auto* mapped = static_cast<SharedScaleState*> (region.getAddress());
    createdHere = region.wasCreatedHere();
    if (createdHere)
        initialiseCreatedRecord (*mapped);

    record.store (mapped, std::memory_order_release);
}

SharedStateView::~SharedStateView()
{
    close();
}

void SharedStateView::initialiseCreatedRecord (SharedScaleState& created) noexcept
{
    // A neutral record: counter 0 matches every processor's initial counter, so nothing
    // changes until the companion publishes.
    storeField (created.changeCounter, uint64_t { 0 });
    storeField (created.scaleRoot, int32_t { 0 });
    storeField (created.scaleType, int32_t { 0 });
    storeField (created.chordRoot, int32_t { 0 });
    storeField (created.chordMask, uint16_t { 0 });
    for (auto& byte : created.chordName)
        storeField (byte, char { 0 });
    storeField (created.reserved54, uint16_t { 0 });
    storeField (created.reserved56, sharedScaleStateInitialReserved56);
    storeField (created.reserved64, uint64_t { 0 });
    storeField (created.reserved72, uint64_t { 0 });
}

void SharedStateView::close() noexcept
{
    record.store (nullptr, std::memory_order_release);
    region.close();
}

//==============================================================================
uint64_t SharedStateView::getChangeCounter() const noexcept
{
    // Acquire, so that a companion that writes its fields before the counter is seen whole.
    const auto* r = record.load (std::memory_order_acquire);
    return r != nullptr ? __atomic_load_n (&r->changeCounter, __ATOMIC_ACQUIRE) : 0;
}

int SharedStateView::getRoot() const noexcept
{
    const auto* r = record.load (std::memory_order_acquire);
    return r != nullptr ? loadField (r->scaleRoot) : 0;
}

int SharedStateView::getScaleType() const noexcept
{
    const auto* r = record.load (std::memory_order_acquire);
    return r != nullptr ? loadField (r->scaleType) : 0;
}

int SharedStateView::getChordRoot() const noexcept
{
    const auto* r = record.load (std::memory_order_acquire);
    return r != nullptr ? loadField (r->chordRoot) : 0;
}

uint16_t SharedStateView::getChordMask() const noexcept
{
    const auto* r = record.load (std::memory_order_acquire);
    return r != nullptr ? loadField (r->chordMask) : uint16_t { 0 };
}

int SharedStateView::copyChordNameBytes (char (&destination)[SharedScaleState::chordNameBytes + 1]) const noexcept
{
    int length = 0;
    if (const auto* r = record.load (std::memory_order_acquire))
    {
        for (; length < SharedScaleState::chordNameBytes; ++length)
        {
            const char byte = loadField (r->chordName[length]);
            if (byte == 0)
                break;
            destination[length] = byte;
        }
    }
    destination[length] = 0;
    return length;
}

juce::String SharedStateView::getChordName() const
{
    char bytes[SharedScaleState::chordNameBytes + 1];
    const int length = copyChordNameBytes (bytes);
    return chordNameFromBytes (bytes, length);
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
