#pragma once
// An ordered map with a hash index over the same keys: walks go in key order, look-ups take
// one probe instead of a walk down a tree of large nodes. Every insertion and erasure goes
// through it, so the index never holds a key the map has lost.

#include <cstddef>
#include <map>
#include <unordered_map>
#include <utility>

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

    iterator find(const Key& key)
    {
        const auto found = m_index.find(&key);
        return found == m_index.end() ? m_map.end() : found->second;
    }
    const_iterator find(const Key& key) const
    {
        const auto found = m_index.find(&key);
        return found == m_index.end() ? m_map.end() : const_iterator(found->second);
    }
    std::pair<iterator, bool> emplace(const Key& key, Value value)
    {
        const iterator present = find(key);
        if (present != m_map.end())
            return {present, false};
        const iterator stored = m_map.emplace(key, std::move(value)).first;
        m_index.emplace(&stored->first, stored);
        return {stored, true};
    }
    Value& operator[](const Key& key) { return emplace(key, Value{}).first->second; }
    std::size_t erase(const Key& key)
    {
        const iterator found = find(key);
        if (found == m_map.end())
            return 0;
        m_index.erase(&found->first);
        m_map.erase(found);
        return 1;
    }
    void clear()
    {
        m_index.clear();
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
    struct PointerHash {
        std::size_t operator()(const Key* key) const { return Hash{}(*key); }
    };
    struct PointerEqual {
        bool operator()(const Key* a, const Key* b) const { return Equal{}(*a, *b); }
    };

    Map m_map;
    std::unordered_map<const Key*, iterator, PointerHash, PointerEqual> m_index;
};

}  // namespace VRK::KORV
