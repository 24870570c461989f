#pragma once

// A hash index from keys to small handles (a record number, an iterator): open addressing
// with linear probing over one power-of-two array of (hash, handle) pairs. A look-up reads
// one array slot and then the one record the handle names, where the caller's test compares
// the key: no node per key, no key copy in the index. Not thread-safe: the owner's lock
// guards it.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/containers/prefetch.h"

namespace VRK::Base {

// Thread: the owner's; it has no lock of its own.
template <typename Handle>
class FlatHashIndex {
public:
    // The handle of the key whose hash is hash and for which matches(handle) holds; null
    // when absent. The pointer is valid until the next Insert or Erase.
    template <typename Matches>
    const Handle* Find(std::uint64_t hash, Matches&& matches) const
    {
        if (m_count == 0) {
            return nullptr;
        }
        const std::uint64_t stored = Stored(hash);
        const std::size_t mask = m_entries.size() - 1;
        for (std::size_t i = stored & mask;; i = (i + 1) & mask) {
            const Entry& e = m_entries[i];
            if (e.Hash == 0) {
                return nullptr;
            }
            if (e.Hash == stored && matches(e.Item)) {
                return &e.Item;
            }
        }
    }
    // Enters a handle for a key the index does not hold yet.
    void Insert(std::uint64_t hash, Handle item)
    {
        if ((m_count + 1) * 10 > m_entries.size() * 7) {
            Grow(m_entries.empty() ? kMinCapacity : m_entries.size() * 2);
        }
        Place(Entry{Stored(hash), std::move(item)});
        ++m_count;
    }
    // Takes the key out; false when it was absent.
    template <typename Matches>
    bool Erase(std::uint64_t hash, Matches&& matches)
    {
        if (m_count == 0) {
            return false;
        }
        const std::uint64_t stored = Stored(hash);
        const std::size_t mask = m_entries.size() - 1;
        std::size_t hole = stored & mask;
        for (;; hole = (hole + 1) & mask) {
            const Entry& e = m_entries[hole];
            if (e.Hash == 0) {
                return false;
            }
            if (e.Hash == stored && matches(e.Item)) {
                break;
            }
        }
        m_entries[hole] = Entry{};
        --m_count;
        // Entries after the hole that could no longer be reached from their home move back.
        for (std::size_t i = (hole + 1) & mask; m_entries[i].Hash != 0; i = (i + 1) & mask) {
            const std::size_t home = m_entries[i].Hash & mask;
            if (((i - home) & mask) >= ((i - hole) & mask)) {
                m_entries[hole] = std::move(m_entries[i]);
                m_entries[i] = Entry{};
                hole = i;
            }
        }
        return true;
    }
    // Makes room for `keys` keys in all, so that inserting up to that many does not grow
    // the array again.
    void Reserve(std::size_t keys)
    {
        std::size_t capacity = m_entries.empty() ? kMinCapacity : m_entries.size();
        while (keys * 10 > capacity * 7) {
            capacity *= 2;
        }
        if (capacity > m_entries.size()) {
            Grow(capacity);
        }
    }
    // Starts loading the home slot of a hash into the cache.
    void Prefetch(std::uint64_t hash) const
    {
        if (!m_entries.empty()) {
            PrefetchLine(&m_entries[Stored(hash) & (m_entries.size() - 1)]);
        }
    }
    void Clear()
    {
        std::vector<Entry>().swap(m_entries);
        m_count = 0;
    }
    std::size_t Size() const { return m_count; }
    std::size_t Capacity() const { return m_entries.size(); }

private:
    static constexpr std::size_t kMinCapacity = 16;
    struct Entry {
        std::uint64_t Hash = 0;  // 0: free
        Handle Item{};
    };

    // The caller's hash, mixed so its low bits choose the slot well; never 0.
    static std::uint64_t Stored(std::uint64_t hash)
    {
        hash ^= hash >> 33;
        hash *= 0xff51afd7ed558ccdull;
        hash ^= hash >> 33;
        return hash != 0 ? hash : 1;
    }
    void Place(Entry&& entry)
    {
        const std::size_t mask = m_entries.size() - 1;
        std::size_t i = entry.Hash & mask;
        while (m_entries[i].Hash != 0) {
            i = (i + 1) & mask;
        }
        m_entries[i] = std::move(entry);
    }
    void Grow(std::size_t capacity)
    {
        std::vector<Entry> old(capacity);
        old.swap(m_entries);
        for (Entry& e : old) {
            if (e.Hash != 0) {
                Place(std::move(e));
            }
        }
    }

    std::vector<Entry> m_entries;  // size a power of two, at most 70% used
    std::size_t m_count = 0;
};

}  // namespace VRK::Base
