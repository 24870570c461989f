#pragma once

// A map from text to value kept as one sorted array: the master's indexes hold hundreds of
// thousands of entries, and a node-based map allocates and links one node per entry, where
// this keeps the entries side by side and walks them in order without chasing pointers.
// Entries arrive mostly in key order (a load's sorted runs, a download step's sorted
// batch), so an entry past the last key is appended; a batch is merged in one pass.
// Entries move when another is inserted before them: references into the map last only
// until its next change. Not thread-safe: the owner's lock guards it.

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/containers/huge_page_arena.h"

namespace VRK::Base {

// A map's key: text of up to kRoom characters lives inside the key itself, longer text on
// the heap. A string keeps only 15 characters in its own room, and most keys of the master's
// indexes (a strike's price key, an option's name) are longer: one heap block each, tens of
// thousands per load, made by builders side by side that all wait on the heap's one lock
// (and in a process's first load, on fresh pages).
// The same size as a string, so the entries take no more memory.
class FlatKey {
public:
    static constexpr std::size_t kRoom = 30;

    FlatKey() noexcept { m_Bytes[kTag] = 0; }
    explicit FlatKey(std::string_view text) { Set(text); }
    FlatKey(const FlatKey& other) { Set(other.View()); }
    FlatKey(FlatKey&& other) noexcept
    {
        std::memcpy(m_Bytes, other.m_Bytes, sizeof(m_Bytes));
        other.m_Bytes[kTag] = 0;
    }
    FlatKey& operator=(const FlatKey& other)
    {
        if (this != &other) {
            assign(other.View());
        }
        return *this;
    }
    FlatKey& operator=(FlatKey&& other) noexcept
    {
        if (this != &other) {
            Free();
            std::memcpy(m_Bytes, other.m_Bytes, sizeof(m_Bytes));
            other.m_Bytes[kTag] = 0;
        }
        return *this;
    }
    ~FlatKey() { Free(); }

    void assign(std::string_view text)
    {
        if (!OnHeap()) {
            Set(text);
            return;
        }
        FlatKey made(text);  // text may be ours
        *this = std::move(made);
    }

    std::string_view View() const
    {
        if (OnHeap()) {
            const char* data = nullptr;
            std::size_t size = 0;
            std::memcpy(&data, m_Bytes, sizeof(data));
            std::memcpy(&size, m_Bytes + sizeof(data), sizeof(size));
            return {data, size};
        }
        return {m_Bytes, static_cast<unsigned char>(m_Bytes[kTag])};
    }
    operator std::string_view() const { return View(); }  // NOLINT: read as text everywhere
    std::size_t size() const { return View().size(); }
    bool empty() const { return View().empty(); }
    const char* data() const { return View().data(); }

    friend bool operator==(const FlatKey& a, const FlatKey& b) { return a.View() == b.View(); }
    friend bool operator==(const FlatKey& a, std::string_view b) { return a.View() == b; }
    friend std::strong_ordering operator<=>(const FlatKey& a, const FlatKey& b) { return a.View() <=> b.View(); }
    friend std::strong_ordering operator<=>(const FlatKey& a, std::string_view b) { return a.View() <=> b; }
    template <typename Traits>
    friend std::basic_ostream<char, Traits>& operator<<(std::basic_ostream<char, Traits>& out, const FlatKey& key)
    {
        return out << key.View();
    }

private:
    static constexpr std::size_t kSize = 32;
    static constexpr std::size_t kTag = kSize - 1;  // the length held inside, or kOnHeap
    static constexpr unsigned char kOnHeap = 0xFF;
    static_assert(kRoom < kTag && kRoom < kOnHeap);

    bool OnHeap() const { return static_cast<unsigned char>(m_Bytes[kTag]) == kOnHeap; }
    void Set(std::string_view text)
    {
        if (text.size() <= kRoom) {
            if (!text.empty()) {
                std::memmove(m_Bytes, text.data(), text.size());  // text may be ours
            }
            m_Bytes[kTag] = static_cast<char>(text.size());
            return;
        }
        char* data = new char[text.size()];
        std::memcpy(data, text.data(), text.size());
        const std::size_t size = text.size();
        std::memcpy(m_Bytes, &data, sizeof(data));
        std::memcpy(m_Bytes + sizeof(data), &size, sizeof(size));
        m_Bytes[kTag] = static_cast<char>(kOnHeap);
    }
    void Free()
    {
        if (OnHeap()) {
            char* data = nullptr;
            std::memcpy(&data, m_Bytes, sizeof(data));
            delete[] data;
            m_Bytes[kTag] = 0;
        }
    }

    alignas(std::uintptr_t) char m_Bytes[kSize];
};

// Thread: the owner's; it has no lock of its own.
template <typename V>
class FlatTextMap {
public:
    using value_type = std::pair<FlatKey, V>;
    // Large maps (a load's name index, a wide node) take huge pages, as a load's arrays do;
    // the small arrays of a builder with an arena in scope come from the arena.
    using Entries = std::vector<value_type, ArenaAwareAllocator<value_type>>;
    using iterator = typename Entries::iterator;
    using const_iterator = typename Entries::const_iterator;

    iterator begin() { return m_Entries.begin(); }
    iterator end() { return m_Entries.end(); }
    const_iterator begin() const { return m_Entries.begin(); }
    const_iterator end() const { return m_Entries.end(); }
    std::size_t size() const { return m_Entries.size(); }
    bool empty() const { return m_Entries.empty(); }
    void clear() { Entries().swap(m_Entries); }
    void reserve(std::size_t count) { m_Entries.reserve(count); }
    std::size_t capacity() const { return m_Entries.capacity(); }

    iterator find(std::string_view key)
    {
        auto it = LowerBound(key);
        return it != m_Entries.end() && it->first == key ? it : m_Entries.end();
    }
    const_iterator find(std::string_view key) const
    {
        auto it = const_cast<FlatTextMap*>(this)->LowerBound(key);
        return it != m_Entries.end() && it->first == key ? const_iterator(it) : m_Entries.end();
    }
    std::size_t count(std::string_view key) const { return find(key) != end() ? 1 : 0; }

    // The entry of key, made with a value-initialised value when absent; added tells which.
    std::pair<iterator, bool> try_emplace(std::string_view key)
    {
        auto it = LowerBound(key);
        if (it != m_Entries.end() && it->first == key) {
            return {it, false};
        }
        return {m_Entries.emplace(it, FlatKey(key), V{}), true};
    }
    V& operator[](std::string_view key) { return try_emplace(key).first->second; }
    iterator erase(const_iterator at) { return m_Entries.erase(at); }

    // Appends an entry whose key is above every key held (a caller walking keys in order).
    V& AppendLast(std::string_view key, V value)
    {
        return m_Entries.emplace_back(FlatKey(key), std::move(value)).second;
    }

    value_type& back() { return m_Entries.back(); }

    // Adds count empty entries at the end for a caller to fill in place, keys above ours and
    // strictly increasing (builders filling ranges side by side).
    std::span<value_type> Extend(std::size_t count)
    {
        const std::size_t at = m_Entries.size();
        m_Entries.resize(at + count);
        return std::span<value_type>(m_Entries.data() + at, count);
    }

    // Moves tail's entries from the given one on after ours; their keys are all above ours
    // (a map built from a later range of sorted keys).
    void AppendFrom(FlatTextMap& tail, std::size_t from)
    {
        if (m_Entries.empty() && from == 0) {
            m_Entries.swap(tail.m_Entries);
            return;
        }
        m_Entries.reserve(m_Entries.size() + tail.size() - from);
        std::move(tail.m_Entries.begin() + static_cast<std::ptrdiff_t>(from), tail.m_Entries.end(),
                  std::back_inserter(m_Entries));
    }

    // Enters a batch of entries whose keys strictly increase: a key already held keeps
    // its entry and gets the batch's value through assign(held value, batch entry). One
    // pass over the map, where inserting each would move the entries after it every time.
    template <typename Batch, typename KeyOf, typename Make, typename Assign>
    void MergeSorted(const Batch& batch, KeyOf keyOf, Make make, Assign assign)
    {
        if (batch.empty()) {
            return;
        }
        if (m_Entries.empty() || keyOf(*batch.begin()) > std::string_view(m_Entries.back().first)) {
            m_Entries.reserve(m_Entries.size() + batch.size());
            for (const auto& item : batch) {
                m_Entries.emplace_back(FlatKey(keyOf(item)), make(item));
            }
            return;
        }
        Entries merged;
        merged.reserve(m_Entries.size() + batch.size());
        auto held = m_Entries.begin();
        for (const auto& item : batch) {
            const std::string_view key = keyOf(item);
            while (held != m_Entries.end() && std::string_view(held->first) < key) {
                merged.push_back(std::move(*held++));
            }
            if (held != m_Entries.end() && held->first == key) {
                assign(held->second, item);
                merged.push_back(std::move(*held++));
            } else {
                merged.emplace_back(FlatKey(key), make(item));
            }
        }
        std::move(held, m_Entries.end(), std::back_inserter(merged));
        m_Entries.swap(merged);
    }

private:
    iterator LowerBound(std::string_view key)
    {
        // Keys mostly arrive in order: the end is the likely place.
        if (m_Entries.empty() || std::string_view(m_Entries.back().first) < key) {
            return m_Entries.end();
        }
        return std::lower_bound(m_Entries.begin(), m_Entries.end(), key,
                                [](const value_type& e, std::string_view k) { return std::string_view(e.first) < k; });
    }

    Entries m_Entries;  // strictly increasing keys
};

}  // namespace VRK::Base
