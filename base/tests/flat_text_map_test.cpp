#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/containers/flat_text_map.h"

namespace VRK::Base {
namespace {

using Map = FlatTextMap<int>;

std::vector<std::pair<std::string, int>> Entries(const Map& map) { return {map.begin(), map.end()}; }

// One change applied to the flat map and to an ordered map alike.
struct Step {
    const char* Key;
    int Value;
    bool Erase;
};

TEST(FlatTextMapTest, KeepsTheOrderAndTheEntriesOfAnOrderedMap)
{
    const Step steps[] = {
        {"m", 1, false}, {"z", 2, false},  {"a", 3, false},  {"m", 4, false},  {"ma", 5, false},
        {"", 6, false},  {"mz", 7, false}, {"a", 0, true},   {"zz", 8, false}, {"b", 9, false},
        {"z", 0, true},  {"", 0, true},    {"q", 10, false}, {"q", 11, false}, {"absent", 0, true},
    };
    Map flat;
    std::map<std::string, int> ordered;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Key);
        if (step.Erase) {
            if (auto it = flat.find(step.Key); it != flat.end()) {
                flat.erase(it);
            }
            ordered.erase(step.Key);
        } else {
            flat[step.Key] = step.Value;
            ordered[step.Key] = step.Value;
        }
        EXPECT_EQ(Entries(flat), (std::vector<std::pair<std::string, int>>(ordered.begin(), ordered.end())));
        for (const auto& [key, value] : ordered) {
            ASSERT_NE(flat.find(key), flat.end());
            EXPECT_EQ(flat.find(key)->second, value);
        }
        EXPECT_EQ(flat.count("absent"), 0u);
    }
}

// A sorted batch merged in one pass equals entering its entries one by one, whether its keys
// fall before, among or after the entries held.
TEST(FlatTextMapTest, ASortedBatchMergesAsEnteringEachInTurn)
{
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        Map flat;
        std::map<std::string, int> ordered;
        // Keys of some rounds reach past the room a key holds inside itself.
        const std::string pad(static_cast<std::size_t>(round % 3) * 14, 'k');
        for (int i = 0; i < 200; ++i) {
            const std::string key = pad + std::to_string(random() % 1000);
            flat[key] = i;
            ordered[key] = i;
        }
        std::map<std::string, int> batch;
        for (int i = 0; i < 100; ++i) {
            batch[pad + std::to_string(random() % (round % 2 ? 1000 : 3000))] = 1000 + i;
        }
        const std::vector<std::pair<std::string, int>> sorted(batch.begin(), batch.end());
        flat.MergeSorted(
            sorted, [](const auto& e) { return std::string_view(e.first); }, [](const auto& e) { return e.second; },
            [](int& held, const auto& e) { held = e.second; });
        for (const auto& [key, value] : batch) {
            ordered[key] = value;
        }
        ASSERT_EQ(Entries(flat), (std::vector<std::pair<std::string, int>>(ordered.begin(), ordered.end())));
    }
}

// A key keeps its text, held inside or on the heap, through copies, moves and being given
// text of another length (its own text too), and compares as the text does.
TEST(FlatTextMapTest, AKeyKeepsItsTextOfAnyLength)
{
    const std::size_t room = FlatKey::kRoom;
    const std::size_t lengths[] = {0, 1, 15, 16, room - 1, room, room + 1, room + 2, 64};
    std::vector<std::string> texts;
    for (std::size_t length : lengths) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            text += static_cast<char>('a' + (length + i) % 26);
        }
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.size());
        FlatKey key(text);
        EXPECT_EQ(key.View(), text);
        FlatKey copy(key);
        FlatKey moved(std::move(key));
        EXPECT_EQ(copy, moved);
        EXPECT_EQ(moved.View(), text);
        key = copy;
        EXPECT_EQ(key.View(), text);
        key.assign(key.View().substr(key.size() / 2));
        EXPECT_EQ(key.View(), text.substr(text.size() / 2));
        for (const std::string& other : texts) {
            FlatKey given(text);
            given.assign(other);
            EXPECT_EQ(given.View(), other);
            EXPECT_EQ(given <=> FlatKey(text), other <=> text);
            given = FlatKey(text);
            EXPECT_EQ(given.View(), text);
        }
    }
}

}  // namespace
}  // namespace VRK::Base
