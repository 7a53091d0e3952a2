#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

/** An ordered list of pitch classes (C = 0 .. B = 11), stored inline.

    Note sets and sample pitch classes are passed by value between the threads, so the list
    never allocates: copying it on the audio thread is a plain memcpy. Lists built by the
    program hold at most twelve distinct values; a sample's metadata may repeat values, which
    is why the capacity is larger than 12. `add` refuses values once the list is full.
*/
class PitchClassList
{
public:
    static constexpr int capacity = 64;

    PitchClassList() = default;
    PitchClassList (std::initializer_list<int> initialValues)
    {
        for (auto v : initialValues)
            add (v);
    }

    /** Appends a value; false when the list is full. */
    bool add (int pitchClass) noexcept
    {
        if (count >= capacity)
            return false;
        values[(size_t) count++] = (int32_t) pitchClass;
        mask = (uint16_t) (mask | (1u << classOf (pitchClass)));
        return true;
    }

    bool contains (int pitchClass) const noexcept
    {
        for (int i = 0; i < count; ++i)
            if (values[(size_t) i] == pitchClass)
                return true;
        return false;
    }

    /** Becomes equal to `other`, writing only the values in use: a refit hands one list to
        hundreds of voices, whose plain copies would each write the whole capacity. */
    void assign (const PitchClassList& other) noexcept
    {
        count = other.count;
        mask = other.mask;
        std::copy (other.values.begin(), other.values.begin() + count, values.begin());
    }

    void clear() noexcept
    {
        count = 0;
        mask = 0;
    }
    int size() const noexcept { return count; }
    bool isEmpty() const noexcept { return count == 0; }

    int operator[] (int index) const noexcept { return values[(size_t) index]; }
    const int32_t* begin() const noexcept { return values.data(); }
    const int32_t* end() const noexcept { return values.data() + count; }

    bool operator== (const PitchClassList& other) const noexcept
    {
        if (count != other.count)
            return false;
        for (int i = 0; i < count; ++i)
            if (values[(size_t) i] != other.values[(size_t) i])
                return false;
        return true;
    }
    bool operator!= (const PitchClassList& other) const noexcept { return ! (*this == other); }

    /** The values modulo 12 as bits 0..11, kept as values are added: a refit fits hundreds of
        lists at once, and reads only the first line of each. */
    uint16_t classMask() const noexcept { return mask; }

private:
    static int classOf (int value) noexcept
    {
        // The remainder keeps the value's sign; values are nearly always 0..11 already.
        return (unsigned) value < 12u ? value : (value % 12 + 12) % 12;
    }

    int count = 0;
    uint16_t mask = 0;
    std::array<int32_t, capacity> values {};
};
