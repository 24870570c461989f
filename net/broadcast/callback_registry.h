#pragma once
// Reference-counted per-contract callbacks through which plug-ins subscribe to watch and
// depth records. Threads: plug-in and UI threads; m_lock guards the entries and the index.
// Dispatchers call the callbacks from a copy, outside the lock, so a callback may subscribe
// or release.

#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "base/containers/flat_hash_index.h"
#include "base/vrk_lock.h"

#include "net/broadcast/market_records.h"

namespace VRK::Net {

// A plug-in function taking a pointer to a record (valid during the call only).
using RecordCallback = void (*)(void* record);
// A contract has a handful of callbacks: a flat list copies into a reused buffer without
// allocating, which matters on the drain where every record looks its contract up.
using CallbackCounts = std::vector<std::pair<RecordCallback, std::int32_t>>;

// Thread: plug-in and UI threads; m_lock guards the entries and the index.
class CallbackRegistry {
public:
    void AddRef(const ContractKey& key, RecordCallback callback);
    void Release(const ContractKey& key, RecordCallback callback);
    void GetCallbacks(CallbackCounts& out, const ContractKey& key) const;
    // Starts loading what GetCallbacks will read for each of the keys (at most 64 are taken),
    // so the drain's look-ups of a bite of records overlap their cache misses instead of
    // waiting for each in turn. Only a hint: it changes nothing.
    void Prefetch(const ContractKey* const* keys, std::size_t count) const;
    // Whether the key was ever registered, even when all its callbacks were released.
    bool Contains(const ContractKey& key) const;
    // Contains for each of the keys, under one hold of the lock: found[i] for keys[i], whose
    // ContractKeyHash is hashes[i]. The quote feed asks this of every record it receives.
    void ContainsEach(const ContractKey* const* keys, const std::size_t* hashes, std::size_t count,
                      bool* found) const;

private:
    // The drain looks up every record's contract here, so an entry keeps its first
    // callbacks beside its key: the look-up reads the index slot and this one entry.
    static constexpr std::size_t kInlineCallbacks = 2;
    struct Entry {
        std::uint32_t InlineCount = 0;  // callbacks in Inline while Spilled is false
        bool Spilled = false;           // the list lives in More
        std::pair<RecordCallback, std::int32_t> Inline[kInlineCallbacks];
        ContractKey Key;
        CallbackCounts More;
    };

    const Entry* FindEntry(const ContractKey& key, std::size_t hash) const;
    Entry* FindEntry(const ContractKey& key, std::size_t hash)
    {
        return const_cast<Entry*>(std::as_const(*this).FindEntry(key, hash));
    }

    mutable VRK::Thread::CVRKLock m_lock;
    std::deque<Entry> m_entries;                      // deque: entries never move; a key is never removed
    VRK::Base::FlatHashIndex<std::uint32_t> m_index;  // key -> entry number
};

}  // namespace VRK::Net
