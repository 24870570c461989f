#pragma once
// An ordered map with a hash index over the same keys: walks go in key order, look-ups take
// one probe instead of a walk down a tree of large nodes. The index is a flat array of
// (hash, iterator) pairs, so a look-up reads one index slot and the one node it names.
// Every insertion and erasure goes through it, so the index never holds a key the map has
// lost.

#include <cstddef>
#include <map>
#include <utility>

#include "base/containers/flat_hash_index.h"

namespace VRK::KORV {

// Hash and Equal must agree with Less: keys that Less holds equivalent are Equal and hash
// alike. Thread: not thread-safe; the owner's lock guards it.
template <class Key, class Value, class Less, class Hash, class Equal>
class IndexedMap {
public:
    using Map = std::map<Key, Value, Less>;
    using iterator = typename Map::iterator;
    using const_iterator = typename Map::const_iterator;

    IndexedMap() = default;
    // Node-based: a moved map keeps its nodes, so the index stays valid. A copy would not.
    IndexedMap(IndexedMap&&) noexcept = default;
    IndexedMap& operator=(IndexedMap&&) noexcept = default;
    IndexedMap(const IndexedMap&) = delete;
    IndexedMap& operator=(const IndexedMap&) = delete;

    iterator find(const Key& key) { return Find(key, Hash{}(key)); }
    const_iterator find(const Key& key) const { return const_cast<IndexedMap&>(*this).find(key); }
    std::pair<iterator, bool> emplace(const Key& key, Value value)
    {
        const std::size_t hash = Hash{}(key);
        const iterator present = Find(key, hash);
        if (present != m_map.end())
            return {present, false};
        const iterator stored = m_map.emplace(key, std::move(value)).first;
        m_index.Insert(hash, stored);
        return {stored, true};
    }
    Value& operator[](const Key& key) { return emplace(key, Value{}).first->second; }
    std::size_t erase(const Key& key)
    {
        const std::size_t hash = Hash{}(key);
        const iterator found = Find(key, hash);
        if (found == m_map.end())
            return 0;
        m_index.Erase(hash, [found](iterator it) { return it == found; });
        m_map.erase(found);
        return 1;
    }
    void clear()
    {
        m_index.Clear();
        m_map.clear();
    }

    iterator begin() { return m_map.begin(); }
    iterator end() { return m_map.end(); }
    const_iterator begin() const { return m_map.begin(); }
    const_iterator end() const { return m_map.end(); }
    std::size_t size() const { return m_map.size(); }
    bool empty() const { return m_map.empty(); }
    // The entries in key order, as a plain map (a copy for readers).
    const Map& Ordered() const { return m_map; }

private:
    iterator Find(const Key& key, std::size_t hash)
    {
        const iterator* found = m_index.Find(hash, [&key](iterator it) { return Equal{}(it->first, key); });
        return found == nullptr ? m_map.end() : *found;
    }

    Map m_map;
    VRK::Base::FlatHashIndex<iterator> m_index;
};

}  // namespace VRK::KORV
