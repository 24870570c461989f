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
        for (int i = 0; i < 200; ++i) {
            const std::string key = std::to_string(random() % 1000);
            flat[key] = i;
            ordered[key] = i;
        }
        std::map<std::string, int> batch;
        for (int i = 0; i < 100; ++i) {
            batch[std::to_string(random() % (round % 2 ? 1000 : 3000))] = 1000 + i;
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

}  // namespace
}  // namespace VRK::Base
