/*
 * Tests SharedStateView against a named shared-memory record of 80 bytes. UniqueSharedObjectName
 * gives each test a fresh object name, and CompanionPublisher maps the same object to write raw
 * bytes or read the whole record back. The view creates the object only when none exists, mapped
 * owner-only and left neutral. It reads an existing record of the right size without writing to
 * it, and it stays empty when that record is too small. The tests also cover closing the view, the
 * process-wide instance, and how the 32-byte chord name field becomes text.
 */
#include "tests/support/CompanionPublisher.h"
#include "tests/support/TestEnvironment.h"
#include "engine/companion/SharedStateView.h"

#include <gtest/gtest.h>

namespace
{
// Copies 80 bytes of the record so a test can compare its exact memory, padding included, against
// a byte array; the record must span at least 80 bytes.
std::array<uint8_t, 80> bytesOf (const SharedScaleState& record)
{
    std::array<uint8_t, 80> bytes {};
    std::memcpy (bytes.data(), &record, bytes.size());
    return bytes;
}
} // namespace

TEST (SharedStateView, CreatesANeutralOwnerOnlyRecordWhenNoneExists)
{
    UniqueSharedObjectName name;
    ASSERT_FALSE (name.exists());

    SharedStateView view (name.name);
    ASSERT_TRUE (view.hasView());
    EXPECT_TRUE (view.wasCreatedHere());

    off_t size = 0;
    mode_t mode = 0;
    ASSERT_TRUE (name.getSizeAndMode (size, mode));
    EXPECT_EQ (size, 80);
    EXPECT_EQ (mode, (mode_t) 0600);

    // A record created here is zero except for one 16-bit field at offset 56: 12000 is 0x2EE0, so
    // byte 56 holds 0xE0 and byte 57 holds 0x2E.
    std::array<uint8_t, 80> expected {};
    expected[56] = 12000 & 0xff; // little-endian 12000
    expected[57] = 12000 >> 8;
    EXPECT_EQ (bytesOf (CompanionPublisher (name.name).read()), expected);

    EXPECT_EQ (view.getChangeCounter(), 0u);
    // The counter of a new record is 0, so nothing has changed since 0.
    EXPECT_FALSE (view.hasChangedSince (0));
    EXPECT_EQ (view.getChordName(), juce::String());
}

TEST (SharedStateView, ReadsAnExistingRecordWithoutWritingIt)
{
    UniqueSharedObjectName name;
    CompanionPublisher companion (name.name);
    ASSERT_TRUE (companion.isMapped());

    // Every byte is non-zero, so any write the view made while opening would show up in the
    // comparison below.
    std::array<uint8_t, 80> pattern {};
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = (uint8_t) (0x31 + i); // printable name bytes, no NUL anywhere
    companion.writeRaw (0, pattern.data(), pattern.size());
    const auto before = bytesOf (companion.read());

    SharedStateView view (name.name);
    ASSERT_TRUE (view.hasView());
    EXPECT_FALSE (view.wasCreatedHere());
    EXPECT_EQ (bytesOf (companion.read()), before);

    const auto record = companion.read();
    EXPECT_EQ (view.getChangeCounter(), record.changeCounter);
    // The counter came from non-zero pattern bytes, so it differs from 0.
    EXPECT_TRUE (view.hasChangedSince (0));
    EXPECT_FALSE (view.hasChangedSince (record.changeCounter));
    EXPECT_EQ (view.getRoot(), record.scaleRoot);
    EXPECT_EQ (view.getScaleType(), record.scaleType);
    EXPECT_EQ (view.getChordRoot(), record.chordRoot);
    EXPECT_EQ (view.getChordMask(), record.chordMask);
    // The pattern puts no NUL in the field, so all 32 bytes form the name.
    EXPECT_EQ (view.getChordName(), juce::String (std::string (record.chordName, 32)));
}

TEST (SharedStateView, ARecordTooSmallIsNotReadAndLeavesTheViewEmpty)
{
    UniqueSharedObjectName name;
    // The publisher creates the object with only 40 bytes, fewer than the view needs.
    CompanionPublisher companion (name.name, 40);
    ASSERT_TRUE (companion.isMapped());

    SharedStateView view (name.name);
    EXPECT_FALSE (view.hasView());
    EXPECT_EQ (view.getChangeCounter(), 0u);
    EXPECT_EQ (view.getRoot(), 0);
    EXPECT_EQ (view.getChordMask(), 0);
    EXPECT_EQ (view.getChordName(), juce::String());

    off_t size = 0;
    mode_t mode = 0;
    ASSERT_TRUE (name.getSizeAndMode (size, mode));
    EXPECT_EQ (size, 40) << "an object that existed is never changed";
}

TEST (SharedStateView, CloseEmptiesTheView)
{
    UniqueSharedObjectName name;
    SharedStateView view (name.name);
    // The record is published after the view has opened; close must still leave every getter at
    // its empty value.
    CompanionPublisher (name.name).publish (3, 2, 3, 0x091, "C");

    view.close();
    EXPECT_FALSE (view.hasView());
    EXPECT_EQ (view.getChangeCounter(), 0u);
    EXPECT_EQ (view.getRoot(), 0);
    EXPECT_EQ (view.getChordName(), juce::String());
    // A second close on an empty view must be harmless.
    view.close();
}

TEST (SharedStateView, ProcessWideViewIsOpenedOnceUnderTheTestName)
{
    auto& first = SharedStateView::get();
    EXPECT_EQ (&first, &SharedStateView::get());
    EXPECT_TRUE (first.hasView());
    EXPECT_TRUE (TestEnvironment::companionObjectName().exists()); // the run's object, never the companion's
}

TEST (SharedStateView, ChordNameText)
{
    struct Case
    {
        const char* description;
        std::string fieldBytes; // the 32-byte field; shorter ones are padded with NULs
        juce::String expected;
    };

    // U+FFFD, which stands in for each byte that is not part of a valid UTF-8 sequence.
    const auto replacement = juce::String::charToString ((juce::juce_wchar) 0xfffd);
    const std::string thirtyTwo = "Cmaj7#11/E with a long tail 1234";
    ASSERT_EQ (thirtyTwo.size(), 32u);

    // Each invalid byte becomes one replacement, so a cut three-byte sequence E2 99 gives two, and
    // the four bytes past U+10FFFF give four.
    const Case cases[] = {
        { "plain name", "Cmaj7", "Cmaj7" },
        { "empty", "", "" },
        { "32 bytes without NUL are taken whole", thirtyTwo, juce::String (thirtyTwo) },
        { "bytes after the NUL are ignored", std::string ("Am\0garbage", 10), "Am" },
        { "valid UTF-8",
          "F\xe2\x99\xaf"
          "m",
          juce::String::fromUTF8 ("F\xe2\x99\xaf"
                                  "m") },
        { "stray continuation byte",
          "A\x80"
          "B",
          "A" + replacement + "B" },
        { "lead byte without its continuation",
          "A\xe2\x99"
          "B",
          "A" + replacement + replacement + "B" },
        { "overlong encoding", "\xc0\xaf", replacement + replacement },
        { "surrogate", "\xed\xa0\x80", replacement + replacement + replacement },
        { "beyond U+10FFFF", "\xf4\x90\x80\x80", replacement + replacement + replacement + replacement },
        { "sequence cut by the end of the field", std::string (31, 'x') + "\xe2",
          juce::String (std::string (31, 'x')) + replacement },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        UniqueSharedObjectName name;
        CompanionPublisher companion (name.name);
        std::array<char, 32> field {};
        // Copies at most 32 bytes; the rest of the zeroed field stays NUL.
        std::memcpy (field.data(), c.fieldBytes.data(), std::min<size_t> (32, c.fieldBytes.size()));
        companion.writeRaw (offsetof (SharedScaleState, chordName), field.data(), field.size());

        SharedStateView view (name.name);
        const auto text = view.getChordName();
        EXPECT_EQ (text, c.expected);
        // Whatever the input bytes, the returned text must always be valid UTF-8.
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()));
    }
}
