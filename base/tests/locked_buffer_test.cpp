/*
 * Checks a byte buffer in which appended bytes wait behind a read position until they are peeked
 * at, consumed or written to a file. The constructor flag chooses between a buffer that grows on
 * demand and one that keeps the size given by Allocate. Reading only advances the position, so
 * used space comes back through a rewind, and several tests check capacity to show when that
 * happens.
 */
#include "base/containers/locked_buffer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using VRK::Base::CLockedBuffer;

namespace {

// Copies the unread bytes out without consuming them, so a test can look and then carry on. A
// count of zero returns early, so the pointer, which may still be null, is never read.
std::string Unread(CLockedBuffer& buffer)
{
    std::uint32_t count = 0;
    const std::uint8_t* data = nullptr;
    buffer.Peek(count, data);
    return count == 0 ? std::string() : std::string(reinterpret_cast<const char*>(data), count);
}

TEST(CLockedBuffer, GrowableAppendGrowsToExactlyWhatIsNeeded)
{
    CLockedBuffer buffer(true);
    EXPECT_EQ(buffer.GetReadPointer(), nullptr);
    ASSERT_TRUE(buffer.Append("abc", 3, true));
    EXPECT_EQ(buffer.GetCapacity(), 3u);
    ASSERT_TRUE(buffer.Append("defg", 4, false));
    // Growth is exact, with no spare room: 3 bytes held plus 4 new ones give 7.
    EXPECT_EQ(buffer.GetCapacity(), 7u);
    EXPECT_EQ(Unread(buffer), "abcdefg");
    EXPECT_FALSE(buffer.Append("x", 0, true));
    EXPECT_FALSE(buffer.Append("x", -1, true));
}

TEST(CLockedBuffer, FixedBufferRefusesOverflowAndKeepsContents)
{
    CLockedBuffer buffer(false);
    EXPECT_FALSE(buffer.Append("a", 1, true));  // no data yet and cannot grow
    ASSERT_TRUE(buffer.Allocate(4));
    EXPECT_FALSE(buffer.Allocate(8));
    ASSERT_TRUE(buffer.Append("abc", 3, true));
    // 3 held plus 2 new would need 5 of 4 bytes. The append is refused whole, so not even the "d"
    // that would fit is written.
    EXPECT_FALSE(buffer.Append("de", 2, true));
    EXPECT_EQ(Unread(buffer), "abc");
    EXPECT_EQ(buffer.GetCapacity(), 4u);
}

TEST(CLockedBuffer, ConsumeRewindInvariants)
{
    CLockedBuffer buffer(true);
    buffer.Append("hello", 5, true);
    // Asking for more than the 5 unread bytes moves nothing, rather than consuming what there is.
    EXPECT_FALSE(buffer.Consume(6));
    EXPECT_EQ(buffer.GetAvailable(), 5u);
    EXPECT_TRUE(buffer.Consume(2));
    EXPECT_EQ(Unread(buffer), "llo");
    EXPECT_TRUE(buffer.Consume(3));
    EXPECT_EQ(buffer.GetAvailable(), 0u);
    // Consumed space is not reused before Rewind: the next append grows the array.
    buffer.Append("!", 1, true);
    EXPECT_EQ(buffer.GetCapacity(), 6u);
    // Rewind also drops the "!" that was never read, but keeps the 6 bytes of storage, so "xyz"
    // fits without growth.
    buffer.Rewind();
    EXPECT_EQ(buffer.GetAvailable(), 0u);
    EXPECT_EQ(buffer.GetCapacity(), 6u);
    buffer.Append("xyz", 3, true);
    EXPECT_EQ(buffer.GetCapacity(), 6u);
    EXPECT_EQ(Unread(buffer), "xyz");
}

// The text log's writer starts its buffer again once it has taken every entry: only then,
// so an entry written meanwhile is never dropped, and its bytes start the buffer again.
TEST(CLockedBuffer, RewindIfReadOnlyOnceEverythingWasRead)
{
    struct Case {
        const char* name;
        std::uint32_t consumed;  // of "hello"
        bool rewound;
        const char* unreadAfterNext;  // after "!" is appended
    };
    const Case cases[] = {{"nothing read", 0, false, "hello!"},
                          {"part read", 2, false, "llo!"},
                          {"all read", 5, true, "!"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLockedBuffer buffer(false);
        ASSERT_TRUE(buffer.Allocate(8));
        buffer.Append("hello", 5, true);
        buffer.Consume(c.consumed);
        EXPECT_EQ(buffer.RewindIfRead(), c.rewound);
        // A fixed buffer of 8: after a rewind the next bytes fit from its start again.
        EXPECT_TRUE(buffer.Append("!", 1, true));
        EXPECT_EQ(Unread(buffer), c.unreadAfterNext);
        // After a rewind 1 + 4 = 5 bytes fit in 8; without one, 5 + 1 + 4 = 10 do not, even where
        // part was consumed.
        EXPECT_EQ(buffer.Append("abcd", 4, true), c.rewound);
    }
}

TEST(CLockedBuffer, ResizeNeverDropsWrittenBytes)
{
    CLockedBuffer buffer(true);
    buffer.Append("abcdef", 6, true);
    // Any size below the 6 bytes written is refused, zero included.
    EXPECT_FALSE(buffer.Resize(0));
    EXPECT_FALSE(buffer.Resize(4));
    EXPECT_TRUE(buffer.Resize(64));
    EXPECT_EQ(Unread(buffer), "abcdef");
}

TEST(CLockedBuffer, AppendEntryLaysOutPrefixTextTail)
{
    CLockedBuffer buffer(true);
    const char prefix[] = "1\t09:15:00.123\t";
    // AppendEntry is given no length for the prefix, so the literal must have exactly this size,
    // not counting its closing zero.
    static_assert(sizeof prefix - 1 == CLockedBuffer::kEntryPrefixSize);
    ASSERT_TRUE(buffer.AppendEntry(prefix, "started", 7, "\r\n", 2, true));
    EXPECT_EQ(Unread(buffer), "1\t09:15:00.123\tstarted\r\n");
    EXPECT_FALSE(buffer.AppendEntry(prefix, "x", 0, "\n", 1, true));
    EXPECT_FALSE(buffer.AppendEntry(prefix, "x", 1, nullptr, 1, true));
}

TEST(CLockedBuffer, WriteToFileDrainsUnreadBytes)
{
    CLockedBuffer buffer(true);
    buffer.Append("0123456789", 10, true);
    buffer.Consume(4);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // Only the 10 - 4 = 6 unread bytes go out, and they count as consumed, so a second call writes
    // nothing.
    EXPECT_EQ(buffer.WriteToFile(file), 6u);
    EXPECT_EQ(buffer.GetAvailable(), 0u);
    EXPECT_EQ(buffer.WriteToFile(file), 0u);
    // A stream open for update must be repositioned between writing and reading.
    std::rewind(file);
    char read[16] = {};
    EXPECT_EQ(std::fread(read, 1, sizeof read, file), 6u);
    EXPECT_STREQ(read, "456789");
    std::fclose(file);
}

}  // namespace
