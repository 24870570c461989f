#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "base/containers/huge_page_allocator.h"
#include "base/containers/huge_page_arena.h"
#include "base/containers/kept_blocks.h"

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

// A large array's block, once freed, is kept and serves the next array of about its size
// without fresh memory (a longer kept block counts its whole length when it comes back);
// FreeKeptBlocks lets them all go.
TEST(HugePageAllocatorTest, FreedLargeBlocksServeTheNextArraysOfTheirSize)
{
    FreeKeptBlocks();
    const std::size_t perHugePage = kHugePageBytes / sizeof(std::uint64_t);
    const void* first = nullptr;
    {
        HugePageVector<std::uint64_t> values(perHugePage * 3);
        first = values.data();
    }
    EXPECT_EQ(KeptBlockBytes(), 3 * kHugePageBytes);
    const std::size_t fresh = FreshBlockBytes();
    {
        HugePageVector<std::uint64_t> again(perHugePage * 2);  // fits the kept block of three pages
        EXPECT_EQ(again.data(), first);
        EXPECT_EQ(KeptBlockBytes(), 0u);
    }
    EXPECT_EQ(FreshBlockBytes(), fresh);
    EXPECT_EQ(KeptBlockBytes(), 3 * kHugePageBytes);
    FreeKeptBlocks();
    EXPECT_EQ(KeptBlockBytes(), 0u);
}

// A block readied ahead is kept for the next array of its size, which takes it instead of
// fresh memory; readied again while one fits is kept, it takes nothing more.
TEST(HugePageAllocatorTest, ABlockReadiedAheadServesTheNextArrayOfItsSize)
{
    FreeKeptBlocks();
    const std::size_t perHugePage = kHugePageBytes / sizeof(std::uint64_t);
    const std::size_t fresh = FreshBlockBytes();
    PrepareHugeBlock(kHugePageBytes - 1);
    EXPECT_EQ(KeptBlockBytes(), 0u);
    EXPECT_EQ(FreshBlockBytes(), fresh);
    PrepareHugeBlock(2 * kHugePageBytes - 1);
    EXPECT_EQ(KeptBlockBytes(), 2 * kHugePageBytes);
    EXPECT_EQ(FreshBlockBytes(), fresh + 2 * kHugePageBytes);
    PrepareHugeBlock(2 * kHugePageBytes);
    EXPECT_EQ(KeptBlockBytes(), 2 * kHugePageBytes);
    EXPECT_EQ(FreshBlockBytes(), fresh + 2 * kHugePageBytes);
    {
        HugePageVector<std::uint64_t> values(perHugePage * 2);
        EXPECT_EQ(KeptBlockBytes(), 0u);
    }
    EXPECT_EQ(FreshBlockBytes(), fresh + 2 * kHugePageBytes);
    FreeKeptBlocks();
}

// Blocks readied ahead on the readiers serve the next owners of their length, whether they
// are kept already, being readied or not yet started when asked for: the system supplies one
// block per need, never a second. A longer kept block readied for another owner stays his.
TEST(HugePageAllocatorTest, BlocksReadiedAheadServeTheirOwnersWithoutASecondFreshBlock)
{
    FreeKeptBlocks();
    constexpr std::size_t kBlocks = 4;
    const std::size_t fresh = FreshBlockBytes();
    ReadyHugeBlocksAhead(2 * kHugePageBytes - 1, kBlocks);
    std::vector<void*> taken;
    for (std::size_t i = 0; i < kBlocks; ++i) {
        std::size_t size = 0;
        auto* block = static_cast<std::uint64_t*>(TakeHugeBlock(2 * kHugePageBytes, &size));
        ASSERT_EQ(size, 2 * kHugePageBytes);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kHugePageBytes, 0u);
        block[0] = i;
        block[size / sizeof(std::uint64_t) - 1] = i;
        taken.push_back(block);
    }
    EXPECT_EQ(FreshBlockBytes(), fresh + kBlocks * 2 * kHugePageBytes);
    for (std::size_t i = 0; i < kBlocks; ++i) {
        const auto* block = static_cast<const std::uint64_t*>(taken[i]);
        EXPECT_EQ(block[0], i);
        EXPECT_EQ(block[2 * kHugePageBytes / sizeof(std::uint64_t) - 1], i);
    }
    // Nothing left asked for: the next one is fresh.
    std::size_t size = 0;
    taken.push_back(TakeHugeBlock(2 * kHugePageBytes, &size));
    EXPECT_EQ(FreshBlockBytes(), fresh + (kBlocks + 1) * 2 * kHugePageBytes);
    for (void* block : taken) {
        GiveBackHugeBlock(block, 2 * kHugePageBytes);
    }
    EXPECT_EQ(KeptBlockBytes(), (kBlocks + 1) * 2 * kHugePageBytes);
    FreeKeptBlocks();

    // A block of two pages kept, one of a page asked for: the page's owner gets its own.
    ReadyHugeBlocksAhead(2 * kHugePageBytes, 1);
    GiveBackHugeBlock(TakeHugeBlock(2 * kHugePageBytes, &size), size);
    ASSERT_EQ(KeptBlockBytes(), 2 * kHugePageBytes);
    ReadyHugeBlocksAhead(kHugePageBytes, 1);
    void* page = TakeHugeBlock(kHugePageBytes, &size);
    EXPECT_EQ(size, kHugePageBytes);
    EXPECT_EQ(KeptBlockBytes(), 2 * kHugePageBytes);
    GiveBackHugeBlock(page, size);
    FreeKeptBlocks();
    EXPECT_EQ(KeptBlockBytes(), 0u);
}

TEST(HugePageAllocatorTest, AnImpossibleSizeIsRefused)
{
    HugePageAllocator<std::uint64_t> allocator;
    EXPECT_THROW(static_cast<void>(allocator.allocate(static_cast<std::size_t>(-1) / 8)), std::bad_alloc);
}


bool Within(const HugePageArena& arena, const void* p)
{
    return arena.Owns(p);
}

// An arena in scope serves the thread's small arrays from its huge pages, aligned for their
// elements; out of scope (or past a huge page) they come from elsewhere. Arrays that move
// between the two, or outlive the scope, keep their elements, and each block is freed where
// it came from (the arena's blocks only with the arena).
TEST(HugePageArenaTest, SmallArraysInScopeComeFromTheArenaAndEveryBlockGoesBackWhereItCameFrom)
{
    struct alignas(64) Wide {
        std::uint64_t value;
    };
    using Values = std::vector<std::uint64_t, ArenaAwareAllocator<std::uint64_t>>;
    using Wides = std::vector<Wide, ArenaAwareAllocator<Wide>>;
    HugePageArena arena;
    Values before(100);  // no arena in scope: from the heap
    std::iota(before.begin(), before.end(), std::uint64_t{0});
    std::vector<Values> made;
    Wides wides;
    {
        const HugePageArena::Scope scope(arena);
        EXPECT_EQ(HugePageArena::Current(), &arena);
        for (const std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{1000}, std::size_t{40'000}}) {
            Values& values = made.emplace_back(count);
            std::iota(values.begin(), values.end(), count);
            EXPECT_TRUE(Within(arena, values.data())) << count;
        }
        wides.resize(5);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wides.data()) % alignof(Wide), 0u);
        EXPECT_TRUE(Within(arena, wides.data()));
        // A huge page's worth or more is taken on huge pages of its own.
        Values large(kHugePageBytes / sizeof(std::uint64_t));
        EXPECT_FALSE(Within(arena, large.data()));
        {
            HugePageArena inner;
            const HugePageArena::Scope nested(inner);
            Values values(10);
            EXPECT_TRUE(Within(inner, values.data()));
            EXPECT_FALSE(Within(arena, values.data()));
        }
        EXPECT_EQ(HugePageArena::Current(), &arena);
        before.resize(5000);  // a heap array grows into the arena, its old block freed to the heap
        EXPECT_TRUE(Within(arena, before.data()));
    }
    EXPECT_EQ(HugePageArena::Current(), nullptr);
    for (std::size_t i = 0; i < 100; ++i)
        ASSERT_EQ(before[i], i);
    // Out of scope, an arena array that grows moves to the heap.
    made[0].resize(200, 7);
    EXPECT_FALSE(Within(arena, made[0].data()));
    EXPECT_EQ(made[0][0], 1u);
    EXPECT_EQ(made[0][199], 7u);
    for (std::size_t m = 1; m < made.size(); ++m) {
        const std::uint64_t first = made[m].size();
        for (std::size_t i = 0; i < made[m].size(); ++i)
            ASSERT_EQ(made[m][i], first + i) << m;
    }
    // A moved arena keeps its blocks: the arrays taken from it stay good.
    HugePageArena kept(std::move(arena));
    EXPECT_EQ(arena.Reserved(), 0u);
    EXPECT_GE(kept.Reserved(), kHugePageBytes);
    EXPECT_EQ(made[3][39'999], 40'000u + 39'999u);
    // Every array taken from it goes before the arena does.
    made.clear();
    wides = Wides();
    before = Values();
}

}  // namespace
}  // namespace VRK::Base
