#pragma once

#include <cstddef>
#include <cstdint>

/** The record that the companion Quenvale publishes in shared memory: 80 bytes, little-endian,
    every field at its natural alignment. The companion writes it at any time and without a lock,
    so it is only ever read field by field through atomic loads (see SharedStateView). */
struct SharedScaleState
{
    static constexpr int chordNameBytes = 32;

    /** Moves whenever the companion publishes. */
    uint64_t changeCounter;
    /** Pitch class 0..11 of the scale's root. */
    int32_t scaleRoot;
    /** Row of the scale table, 0..6. */
    int32_t scaleType;
    /** Pitch class of the chord's root; only names the chord. */
    int32_t chordRoot;
    /** Bit i = absolute pitch class i is in the chord; 0 = derive the chord from the scale. */
    uint16_t chordMask;
    /** UTF-8, ended by a NUL inside the field, or all 32 bytes when there is none. */
    char chordName[chordNameBytes];
    /** The companion's own fields; we only initialise them when we create the record. */
    uint16_t reserved54;
    uint64_t reserved56;
    uint64_t reserved64;
    uint64_t reserved72;
};

/** The value we put at offset 56 when we create the record. */
constexpr uint64_t sharedScaleStateInitialReserved56 = 12000;

static_assert (sizeof (SharedScaleState) == 80, "the companion's record is 80 bytes");
static_assert (offsetof (SharedScaleState, changeCounter) == 0);
static_assert (offsetof (SharedScaleState, scaleRoot) == 8);
static_assert (offsetof (SharedScaleState, scaleType) == 12);
static_assert (offsetof (SharedScaleState, chordRoot) == 16);
static_assert (offsetof (SharedScaleState, chordMask) == 20);
static_assert (offsetof (SharedScaleState, chordName) == 22);
static_assert (offsetof (SharedScaleState, reserved54) == 54);
static_assert (offsetof (SharedScaleState, reserved56) == 56);
static_assert (offsetof (SharedScaleState, reserved64) == 64);
static_assert (offsetof (SharedScaleState, reserved72) == 72);

// The record is read in place, so the host must share the companion's byte order.
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
static_assert (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the shared record is little-endian");
#endif
