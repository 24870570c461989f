#pragma once
// What the UDP thread's pass over a run of quote records asks of each contract: whether it
// has a depth or a watch subscription, and whether that TCP subscription was dropped already
// (the datagrams bring the contract). The broadcast client keeps it beside its subscription
// counts and changes both together.

#include <cstddef>
#include <deque>

#include "base/containers/flat_hash_index.h"
#include "base/containers/prefetch.h"
#include "net/broadcast/market_records.h"

namespace VRK::Net {

// Thread: the broadcast client's; its subscription lock guards every call.
class CUdpPassTable {
public:
    struct Entry {
        ContractKey Key;
        bool Depth = false;         // a depth subscription stands
        bool Watch = false;         // a watch subscription stands
        bool DepthDropped = false;  // its TCP depth subscription was dropped for the datagrams
        bool WatchDropped = false;  // its TCP watch subscription was dropped for the datagrams
    };

    // The contract's entry (hash: its ContractKeyHash), or null when it never had one.
    Entry* Find(const ContractKey& key, std::size_t hash) const
    {
        Entry* const* found =
            m_index.Find(hash, [&key](const Entry* entry) { return ContractKeyEqual{}(entry->Key, key); });
        return found != nullptr ? *found : nullptr;
    }
    // The contract's entry, made when it has none. Entries are never removed: a contract
    // subscribed once is likely to be again, and the table stays the size of the watch.
    Entry& For(const ContractKey& key)
    {
        const std::size_t hash = ContractKeyHash{}(key);
        if (Entry* entry = Find(key, hash))
            return *entry;
        Entry& entry = m_entries.emplace_back();
        entry.Key = key;
        m_index.Insert(hash, &entry);
        return entry;
    }
    // Every subscription gone (a new line: the counts restart); what was dropped stays so.
    void ClearSubscriptions()
    {
        for (Entry& entry : m_entries)
            entry.Depth = entry.Watch = false;
    }
    // Asks for the entries of a run's contracts ahead of their look-ups (hashes[0..count)).
    void PrefetchEach(const std::size_t* hashes, std::size_t count) const
    {
        for (std::size_t i = 0; i < count; ++i)
            m_index.Prefetch(hashes[i]);
        // The first entry of a hash is almost always the contract's own: asked for without
        // comparing, which would wait for it.
        for (std::size_t i = 0; i < count; ++i)
            if (Entry* const* first = m_index.Find(hashes[i], [](const Entry*) { return true; }))
                VRK::Base::PrefetchLine(*first);
    }

private:
    std::deque<Entry> m_entries;  // deque: entries never move
    VRK::Base::FlatHashIndex<Entry*> m_index;
};

}  // namespace VRK::Net
