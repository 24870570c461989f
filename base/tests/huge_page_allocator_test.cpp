#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>

#include "base/huge_page_allocator.h"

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

TEST(HugePageAllocatorTest, AnImpossibleSizeIsRefused)
{
    HugePageAllocator<std::uint64_t> allocator;
    EXPECT_THROW(static_cast<void>(allocator.allocate(static_cast<std::size_t>(-1) / 8)), std::bad_alloc);
}

}  // namespace
}  // namespace VRK::Base
