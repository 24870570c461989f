#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/containers/flat_pointer_table.h"

namespace VRK::Base {
namespace {

struct Item {
    std::uint64_t Key;
    int Version;
};

// A weak hash on purpose: neighbouring keys land in neighbouring slots, so probe runs
// are long and wrap around the table's end.
std::uint64_t HashOf(std::uint64_t key) { return key * 3; }

struct KeyIs {
    std::uint64_t Key;
    bool operator()(const Item* item) const { return item->Key == Key; }
};

// A table filled one item at a time passes through every growth: the doublings of a small
// table, the move of a table past the small size onto a whole huge page, and the doublings
// after it. At each size every item is found, an equal key replaces its item, and items
// taken out leave every other one findable.
TEST(FlatPointerTableTest, ItemsEnteredOneAtATimeStayFoundThroughEveryGrowth)
{
    // Last counts: inside the first table, past the small size, past what one huge page holds.
    for (const std::size_t count : {std::size_t{40}, std::size_t{5'000}, std::size_t{120'000}}) {
        FlatPointerTable<Item> table;
        std::vector<std::unique_ptr<Item>> items;
        for (std::uint64_t key = 0; key < count; ++key) {
            items.push_back(std::make_unique<Item>(Item{key, 1}));
            table.Insert(items.back().get(), HashOf(key), KeyIs{key});
            ASSERT_EQ(table.Find(HashOf(key), KeyIs{key}), items.back().get()) << count << " key " << key;
        }
        ASSERT_EQ(table.Size(), count);
        for (std::uint64_t key = 0; key < count; ++key) {
            ASSERT_EQ(table.Find(HashOf(key), KeyIs{key}), items[key].get()) << count << " key " << key;
        }
        EXPECT_EQ(table.Find(HashOf(count), KeyIs{count}), nullptr) << count;

        // An equal key replaces the item and leaves the count.
        Item again{count / 2, 2};
        table.Insert(&again, HashOf(again.Key), KeyIs{again.Key});
        EXPECT_EQ(table.Size(), count);
        EXPECT_EQ(table.Find(HashOf(again.Key), KeyIs{again.Key}), &again) << count;

        // Every third item out: the rest stay findable, the taken ones are gone.
        std::size_t left = count;
        for (std::uint64_t key = 0; key < count; key += 3) {
            const Item* expected = key == again.Key ? &again : items[key].get();
            ASSERT_EQ(table.Take(HashOf(key), KeyIs{key}), expected) << count << " key " << key;
            --left;
        }
        EXPECT_EQ(table.Size(), left);
        for (std::uint64_t key = 0; key < count; ++key) {
            const Item* found = table.Find(HashOf(key), KeyIs{key});
            if (key % 3 == 0) {
                ASSERT_EQ(found, nullptr) << count << " key " << key;
            } else {
                ASSERT_EQ(found, key == again.Key ? &again : items[key].get()) << count << " key " << key;
            }
        }
    }
}

}  // namespace
}  // namespace VRK::Base
