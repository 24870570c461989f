#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/containers/flat_hash_index.h"

namespace VRK::Base {
namespace {

// Keys live in the records the handles number, as in the stores that use the index; the
// hash is given by the test, so collisions and probe chains are chosen, not hoped for.
class IndexedNames {
public:
    explicit IndexedNames(std::uint64_t (*hashOf)(const std::string&)) : m_hashOf(hashOf) {}

    void Add(const std::string& name)
    {
        m_names.push_back(name);
        m_index.Insert(m_hashOf(name), static_cast<std::uint32_t>(m_names.size() - 1));
    }
    bool Erase(const std::string& name)
    {
        return m_index.Erase(m_hashOf(name), [&](std::uint32_t n) { return m_names[n] == name; });
    }
    // The number the name was added under, or -1.
    long Find(const std::string& name) const
    {
        const std::uint32_t* n = m_index.Find(m_hashOf(name), [&](std::uint32_t at) { return m_names[at] == name; });
        return n == nullptr ? -1 : static_cast<long>(*n);
    }
    void Reserve(std::size_t keys) { m_index.Reserve(keys); }
    const FlatHashIndex<std::uint32_t>& Index() const { return m_index; }

private:
    std::uint64_t (*m_hashOf)(const std::string&);
    std::vector<std::string> m_names;
    FlatHashIndex<std::uint32_t> m_index;
};

std::uint64_t SpreadHash(const std::string& s) { return std::hash<std::string>{}(s); }
// Every key on one of three hashes: long probe chains and chains that run into each other.
std::uint64_t ThreeHashes(const std::string& s) { return s.size() % 3; }
std::uint64_t OneHash(const std::string&) { return 42; }

TEST(FlatHashIndex, AnEmptyIndexFindsAndErasesNothing)
{
    IndexedNames names(SpreadHash);
    EXPECT_EQ(names.Find("A"), -1);
    EXPECT_FALSE(names.Erase("A"));
    EXPECT_EQ(names.Index().Size(), 0u);
}

TEST(FlatHashIndex, GrowsAndStillFindsEveryKeyUnderEveryHash)
{
    for (auto* hash : {&SpreadHash, &ThreeHashes, &OneHash}) {
        IndexedNames names(hash);
        const int count = hash == &SpreadHash ? 20'000 : 300;
        for (int i = 0; i < count; ++i)
            names.Add(std::string(static_cast<std::size_t>(i % 7), 'k') + std::to_string(i));
        EXPECT_EQ(names.Index().Size(), static_cast<std::size_t>(count));
        // At most 70% used, a power of two.
        EXPECT_LE(names.Index().Size() * 10, names.Index().Capacity() * 7);
        EXPECT_EQ(names.Index().Capacity() & (names.Index().Capacity() - 1), 0u);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(names.Find(std::string(static_cast<std::size_t>(i % 7), 'k') + std::to_string(i)), i)
                << "key " << i;
        EXPECT_EQ(names.Find("absent"), -1);
    }
}

// Room reserved ahead, with keys already in: those stay found, and as many keys as were
// reserved for go in without the array growing again.
TEST(FlatHashIndex, ReservedRoomTakesThatManyKeysWithoutGrowing)
{
    IndexedNames names(SpreadHash);
    constexpr int kFirst = 5;
    constexpr int kAll = 1000;
    for (int i = 0; i < kFirst; ++i)
        names.Add("n" + std::to_string(i));
    names.Reserve(kAll);
    const std::size_t capacity = names.Index().Capacity();
    EXPECT_LE(std::size_t{kAll} * 10, capacity * 7);
    EXPECT_EQ(capacity & (capacity - 1), 0u);
    for (int i = 0; i < kFirst; ++i)
        EXPECT_EQ(names.Find("n" + std::to_string(i)), i);
    for (int i = kFirst; i < kAll; ++i)
        names.Add("n" + std::to_string(i));
    EXPECT_EQ(names.Index().Capacity(), capacity);
    for (int i = 0; i < kAll; ++i)
        ASSERT_EQ(names.Find("n" + std::to_string(i)), i);
    names.Reserve(kFirst);  // less than held: nothing changes
    EXPECT_EQ(names.Index().Capacity(), capacity);
}

TEST(FlatHashIndex, ErasingKeepsTheRestOfEveryProbeChainReachable)
{
    for (auto* hash : {&SpreadHash, &ThreeHashes, &OneHash}) {
        IndexedNames names(hash);
        std::map<std::string, long> present;
        long number = 0;
        auto add = [&](const std::string& name) {
            names.Add(name);
            present[name] = number++;
        };
        for (int i = 0; i < 200; ++i)
            add("n" + std::to_string(i));
        // Out of the middle, the front and the end of the chains, then in again.
        for (int i = 0; i < 200; i += 3) {
            ASSERT_TRUE(names.Erase("n" + std::to_string(i)));
            present.erase("n" + std::to_string(i));
        }
        EXPECT_FALSE(names.Erase("n0"));  // already gone
        for (int i = 0; i < 200; i += 6)
            add("n" + std::to_string(i));
        EXPECT_EQ(names.Index().Size(), present.size());
        for (int i = 0; i < 200; ++i) {
            const std::string name = "n" + std::to_string(i);
            const auto it = present.find(name);
            ASSERT_EQ(names.Find(name), it == present.end() ? -1 : it->second) << name;
        }
    }
}

TEST(FlatHashIndex, FullChainsThatWrapPastTheEndOfTheArrayEraseCleanly)
{
    // Eleven keys on one hash fill a 16-slot array to its limit; over 64 hashes the chain
    // starts in every part of the array, so most chains wrap from the last slot to the first.
    constexpr std::uint32_t kKeys = 11;
    for (std::uint64_t hash = 1; hash <= 64; ++hash) {
        FlatHashIndex<std::uint32_t> index;
        for (std::uint32_t i = 0; i < kKeys; ++i)
            index.Insert(hash, i);
        ASSERT_EQ(index.Capacity(), 16u);
        // Erase from the middle first, then the ends.
        const std::uint32_t order[kKeys] = {5, 0, 10, 3, 7, 1, 9, 2, 8, 4, 6};
        std::vector<bool> gone(kKeys, false);
        for (std::uint32_t key : order) {
            ASSERT_TRUE(index.Erase(hash, [key](std::uint32_t n) { return n == key; }));
            gone[key] = true;
            for (std::uint32_t i = 0; i < kKeys; ++i) {
                const std::uint32_t* found = index.Find(hash, [i](std::uint32_t n) { return n == i; });
                ASSERT_EQ(found == nullptr, gone[i]) << "hash " << hash << " key " << i;
            }
        }
        EXPECT_EQ(index.Size(), 0u);
    }
}

}  // namespace
}  // namespace VRK::Base
