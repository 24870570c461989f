#pragma once

// A hash set of pointers to records that carry their own key: open addressing with
// linear probing over one flat array, so a store of hundreds of thousands of records
// finds, enters and takes out a record with one probe and no allocation per record.
// The caller gives the key's hash and a test of a record against the key. Not
// thread-safe: the owning store's lock guards it.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/containers/huge_page_allocator.h"
#include "base/containers/prefetch.h"

namespace VRK::Base {

// Thread: the owning store's; it has no lock of its own.
template <typename T>
class FlatPointerTable {
public:
    template <typename Matches>
    T* Find(std::uint64_t hash, Matches&& matches) const
    {
        return m_Count == 0 ? nullptr : m_Entries[SlotOf(hash, matches)].Item;
    }
    // Enters an item, replacing the item of an equal key.
    template <typename Matches>
    void Insert(T* item, std::uint64_t hash, Matches&& matches)
    {
        if ((m_Count + 1) * 10 > m_Entries.size() * 7) {
            Grow(NextCapacity());
        }
        Entry& e = m_Entries[SlotOf(hash, matches)];
        m_Count += e.Item == nullptr;
        e = Entry{hash, item};
    }
    // Takes out the item of the key and returns it (null when absent).
    template <typename Matches>
    T* Take(std::uint64_t hash, Matches&& matches)
    {
        if (m_Count == 0) {
            return nullptr;
        }
        const std::size_t mask = m_Entries.size() - 1;
        std::size_t hole = SlotOf(hash, matches);
        T* taken = m_Entries[hole].Item;
        if (!taken) {
            return nullptr;
        }
        m_Entries[hole] = Entry{};
        --m_Count;
        // Entries after the hole that could no longer be reached move back into it.
        for (std::size_t i = (hole + 1) & mask; m_Entries[i].Item; i = (i + 1) & mask) {
            const std::size_t home = m_Entries[i].Hash & mask;
            if (((i - home) & mask) >= ((i - hole) & mask)) {
                m_Entries[hole] = m_Entries[i];
                m_Entries[i] = Entry{};
                hole = i;
            }
        }
        return taken;
    }
    // Starts loading the home slot of a hash into the cache.
    void Prefetch(std::uint64_t hash) const
    {
        if (!m_Entries.empty()) {
            PrefetchLine(&m_Entries[hash & (m_Entries.size() - 1)]);
        }
    }
    void Reserve(std::size_t count)
    {
        std::size_t capacity = kMinCapacity;
        while (count * 10 > capacity * 7) {
            capacity *= 2;
        }
        if (capacity > m_Entries.size()) {
            Grow(capacity);
        }
    }
    void Clear()
    {
        Entries().swap(m_Entries);
        m_Count = 0;
    }
    std::size_t Size() const { return m_Count; }
    bool Empty() const { return m_Count == 0; }
    // Every item, in no particular order.
    template <typename Fn>
    void ForEach(Fn&& fn) const
    {
        for (const Entry& e : m_Entries) {
            if (e.Item) {
                fn(e.Item);
            }
        }
    }

private:
    static constexpr std::size_t kMinCapacity = 64;
    struct Entry {
        std::uint64_t Hash = 0;
        T* Item = nullptr;
    };
    using Entries = HugePageVector<Entry>;
    // The entries of one huge page: a power of two, as every capacity is.
    static constexpr std::size_t kHugeCapacity = kHugePageBytes / sizeof(Entry);
    static_assert((kHugeCapacity & (kHugeCapacity - 1)) == 0, "a huge page holds a power of two of entries");

    // The capacity a table filled one item at a time (a log-in's download) grows to. One that
    // outgrows kSmallGrowthBytes moves at once to a whole huge page: the doublings through
    // ever larger arrays of small pages each faulted in every page and moved every entry
    // again, and a table on small pages missed the TLB on nearly every lookup.
    std::size_t NextCapacity() const
    {
        if (m_Entries.empty()) {
            return kMinCapacity;
        }
        const std::size_t doubled = m_Entries.size() * 2;
        if (doubled * sizeof(Entry) > kSmallGrowthBytes && doubled < kHugeCapacity) {
            return kHugeCapacity;
        }
        return doubled;
    }

    template <typename Matches>
    std::size_t SlotOf(std::uint64_t hash, Matches& matches) const
    {
        const std::size_t mask = m_Entries.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Entry& e = m_Entries[i];
            if (!e.Item || (e.Hash == hash && matches(e.Item))) {
                return i;
            }
        }
    }
    void Grow(std::size_t capacity)
    {
        Entries old(capacity);
        old.swap(m_Entries);
        const std::size_t mask = capacity - 1;
        for (const Entry& e : old) {
            if (e.Item) {
                std::size_t i = e.Hash & mask;
                while (m_Entries[i].Item) {
                    i = (i + 1) & mask;
                }
                m_Entries[i] = e;
            }
        }
    }

    Entries m_Entries;  // size a power of two, at most 70% used
    std::size_t m_Count = 0;
};

// Record number -> record: a dense array for the numbers a slot file has (1 to about the
// number of records), a hash map for numbers far outside them, so one odd number from a
// server cannot make a huge array.
// Thread: the owning store's; its lock guards it.
template <typename T>
class NumberedPointers {
public:
    void Set(std::int32_t number, T* item)
    {
        if (number >= 0 && static_cast<std::size_t>(number) < m_Dense.size() + kDenseReach) {
            const auto at = static_cast<std::size_t>(number);
            if (at >= m_Dense.size()) {
                GrowOntoHugePages(m_Dense, at + 1 - m_Dense.size());
                m_Dense.resize(at + 1);
            }
            m_Dense[at] = item;
            if (!m_Sparse.empty()) {
                m_Sparse.erase(number);
            }
            return;
        }
        m_Sparse[number] = item;
    }
    void Erase(std::int32_t number)
    {
        if (number >= 0 && static_cast<std::size_t>(number) < m_Dense.size()) {
            m_Dense[static_cast<std::size_t>(number)] = nullptr;
        }
        m_Sparse.erase(number);
    }
    T* Find(std::int32_t number) const
    {
        if (number >= 0 && static_cast<std::size_t>(number) < m_Dense.size() &&
            m_Dense[static_cast<std::size_t>(number)]) {
            return m_Dense[static_cast<std::size_t>(number)];
        }
        const auto it = m_Sparse.find(number);
        return it == m_Sparse.end() ? nullptr : it->second;
    }
    void Reserve(std::size_t count) { m_Dense.reserve(count + 1); }
    void Clear()
    {
        HugePageVector<T*>().swap(m_Dense);
        m_Sparse.clear();
    }

private:
    static constexpr std::size_t kDenseReach = 65'536;
    HugePageVector<T*> m_Dense;  // filled one number after another by a download
    std::unordered_map<std::int32_t, T*> m_Sparse;
};

// Mixes 8 bytes into a running hash.
inline std::uint64_t MixHash(std::uint64_t h, std::uint64_t word)
{
    h = (h ^ word) * 0xff51afd7ed558ccdull;
    return h ^ (h >> 29);
}

}  // namespace VRK::Base
