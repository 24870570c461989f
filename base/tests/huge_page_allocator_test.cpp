#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>

#include "base/containers/huge_page_allocator.h"

namespace VRK::Base {
namespace {

// Small blocks come from the heap, blocks of a huge page and more start on a huge-page
// boundary; either way every element holds what was written, also across growth.
TEST(HugePageAllocatorTest, BlocksOfEverySizeHoldTheirElements)
{
    const std::size_t perHugePage = kHugePageBytes / sizeof(std::uint64_t);
    for (const std::size_t count :
         {std::size_t{1}, std::size_t{1000}, perHugePage - 1, perHugePage, perHugePage * 3 + 7}) {
        HugePageVector<std::uint64_t> values(count);
        std::iota(values.begin(), values.end(), std::uint64_t{7});
        if (count * sizeof(std::uint64_t) >= kHugePageBytes) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(values.data()) % kHugePageBytes, 0u) << count;
        }
        values.push_back(1);  // grows into a new block
        EXPECT_EQ(values.size(), count + 1);
        EXPECT_EQ(values[count - 1], count - 1 + 7) << count;
        EXPECT_EQ(values.front(), 7u);
        EXPECT_EQ(values.back(), 1u);
    }
}

// An array filled an entry at a time (entries of an odd size, so a huge page holds no whole
// number of them) grows as usual while small; at its first growth past the small size it
// moves at once onto whole huge pages and stays there, every entry keeping its value.
TEST(HugePageAllocatorTest, ArrayFilledAnEntryAtATimeMovesOntoHugePagesOncePastTheSmallSize)
{
    struct Entry {
        std::uint64_t value;
        char text[48];
    };
    static_assert(kHugePageBytes % sizeof(Entry) != 0);
    HugePageVector<Entry> entries;
    bool moved = false;
    for (std::uint64_t n = 0; n < 3 * kHugePageBytes / sizeof(Entry); ++n) {
        GrowOntoHugePages(entries, 1);
        entries.push_back(Entry{n, {}});
        const bool huge = reinterpret_cast<std::uintptr_t>(entries.data()) % kHugePageBytes == 0 &&
                          entries.capacity() * sizeof(Entry) >= kHugePageBytes;
        // Small while small; past that, at the latest once it has outgrown the small block
        // it had then, on huge pages.
        if (entries.size() * sizeof(Entry) <= kSmallGrowthBytes) {
            ASSERT_LE(entries.capacity() * sizeof(Entry), 2 * kSmallGrowthBytes) << n;
        }
        if (entries.size() * sizeof(Entry) > 2 * kSmallGrowthBytes) {
            ASSERT_TRUE(huge) << n;
        }
        moved = moved || huge;
    }
    EXPECT_TRUE(moved);
    for (std::uint64_t n = 0; n < entries.size(); ++n)
        ASSERT_EQ(entries[n].value, n);
}

TEST(HugePageAllocatorTest, AnImpossibleSizeIsRefused)
{
    HugePageAllocator<std::uint64_t> allocator;
    EXPECT_THROW(static_cast<void>(allocator.allocate(static_cast<std::size_t>(-1) / 8)), std::bad_alloc);
}

}  // namespace
}  // namespace VRK::Base
