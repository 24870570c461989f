#pragma once
// Reference-counted per-contract callbacks through which plug-ins subscribe to watch and
// depth records. Threads: plug-in and UI threads; m_lock guards the entries and the index.
// Dispatchers call the callbacks from a copy, outside the lock, so a callback may subscribe
// or release.

#include <atomic>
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

class CallbackRegistry;

// A drain's bite of records looked up together: each record's callbacks, copied under one
// hold of the registry's lock. It stands for what GetCallbacks would answer only while the
// registry is unchanged since (CallbackRegistry::Unchanged): a subscription, a release or
// another bite's look-up (a nested drain refilling the same records) ends it. It lives on
// the drain's stack, so a nested drain has its own.
struct CallbackBite {
    static constexpr std::size_t kMost = 64;
    // More callbacks than this on one contract: that record is looked up on its own.
    static constexpr std::size_t kCallbacks = 4;
    struct Contract {
        bool Known;          // false: look the contract up when its record is dispatched
        std::uint32_t Count;  // callbacks in Callbacks, in registration order
        std::pair<RecordCallback, std::int32_t> Callbacks[kCallbacks];
    };
    // Given by the caller before the look-up when it holds the keys' ContractKeyHash (the
    // queue keeps each key's from its push): KeyHashes[i] for the i-th key looked up, which the
    // look-up then need not hash again. Null: the look-up hashes the keys.
    const std::size_t* KeyHashes = nullptr;
    const CallbackRegistry* Registry = nullptr;
    std::uint64_t Version = 0;
    std::size_t Count = 0;  // contracts looked up, one per record of the bite
    Contract Contracts[kMost];
};

// Thread: plug-in and UI threads; m_lock guards the entries and the index.
class CallbackRegistry {
public:
    void AddRef(const ContractKey& key, RecordCallback callback);
    void Release(const ContractKey& key, RecordCallback callback);
    void GetCallbacks(CallbackCounts& out, const ContractKey& key) const;
    // Copies the callbacks of each of the keys (at most CallbackBite::kMost) into the bite,
    // under one hold of the lock, the index and entry look-ups of all the keys started before
    // any is waited for. Hashes only the keys whose hashes the bite was not given (KeyHashes).
    // Ends every earlier bite of this registry.
    void LookUpBite(const ContractKey* const* keys, std::size_t count, CallbackBite& bite) const;
    // Whether the bite still says what GetCallbacks would: it was looked up here and nothing
    // was subscribed, released or looked up as a bite since. Takes no lock.
    bool Unchanged(const CallbackBite& bite) const
    {
        return bite.Registry == this && m_version.load(std::memory_order_acquire) == bite.Version;
    }
    // Whether the key was ever registered, even when all its callbacks were released.
    bool Contains(const ContractKey& key) const;
    // Whether any key was ever registered (Contains is false for every key until then).
    // Takes no lock.
    bool AnyKey() const { return m_anyKey.load(std::memory_order_acquire); }
    // How many keys were ever registered: Contains changes for some key only when this moves.
    // Takes no lock.
    std::uint32_t KeyCount() const { return m_keyCount.load(std::memory_order_acquire); }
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
    // Moves (under the lock) with every change of the entries and every bite's look-up.
    mutable std::atomic<std::uint64_t> m_version{0};
    // Set (under the lock) when the first key is registered; read without it. Before then
    // ContainsEach answers without the lock: the quote feed asks it of every record, most
    // often while no plug-in watches anything.
    std::atomic<bool> m_anyKey{false};
    std::atomic<std::uint32_t> m_keyCount{0};  // moved (under the lock) with each new key
    std::deque<Entry> m_entries;               // deque: entries never move; a key is never removed
    VRK::Base::FlatHashIndex<Entry*> m_index;  // key -> entry, by address: no deque arithmetic per look-up
};

}  // namespace VRK::Net
