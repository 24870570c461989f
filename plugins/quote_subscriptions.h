#pragma once
// The plug-ins' subscriptions by contract: the callbacks an index, TER, arrival or event
// record of a contract reaches, the modules that asked for a contract's depth by type with
// each module's handler of a type, and the depth feeds every depth record reaches. The
// market-data exports and the dispatcher subscribe here, the fan-out finds; the tables and
// their lock stay inside.
//
// Thread: any thread; every call takes the lock for its own duration only, and what a find
// answers is a copy, so callbacks are called with no lock held.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "base/containers/flat_hash_index.h"
#include "net/broadcast/market_records.h"
#include "plugins/handle_registry.h"

namespace VRK::Plugins {

// The kinds of record a callback subscribes to by contract.
enum class QuoteEvent { Index, Ter, Arrival, Event };

class CQuoteSubscriptions {
public:
    using CallbackSet = std::set<HandleId>;
    using ContractKey = VRK::Net::ContractKey;

    // A callback for the contract's records of the kind; again: nothing changes.
    void Subscribe(QuoteEvent kind, const ContractKey& key, HandleId callback);
    // A TER callback is only marked: the next TER record of the contract drops it.
    void UnsubscribeTer(const ContractKey& key, HandleId callback);
    // The callbacks of the kind for the contract (a TER callback marked removed included).
    CallbackSet Find(QuoteEvent kind, const ContractKey& key) const;
    // The contract's TER callbacks still subscribed, dropping those marked removed.
    std::vector<HandleId> TakeLiveTer(const ContractKey& key);
    // Whether the TER callback is marked removed and not yet dropped.
    bool TerMarkedRemoved(const ContractKey& key, HandleId callback) const;
    // How many contracts have callbacks of the kind.
    std::size_t Contracts(QuoteEvent kind) const;

    // Whether any contract ever had an arrival callback. Takes no lock.
    bool AnyArrival() const { return m_anyArrival.load(std::memory_order_acquire); }
    // A record of a run (its place in the run) and one of its contract's arrival callbacks.
    using ArrivalMatch = std::pair<std::size_t, HandleId>;
    // The arrival callbacks of each of the keys (hashes[i]: ContractKeyHash of *keys[i]) under
    // one hold of the lock, appended to found by record, each record's in the order Find gives.
    // The receive threads ask this of every run of records.
    void FindArrivals(const ContractKey* const* keys, const std::size_t* hashes, std::size_t count,
                      std::vector<ArrivalMatch>& found) const;

    // A module's subscription to the contract's depth, and its handler of a record type.
    void AddScriptSubscriber(const ContractKey& key, ModuleId module);
    void SetTypeHandler(int type, ModuleId module, HandleId handler);
    std::set<ModuleId> ScriptSubscribers(const ContractKey& key) const;
    // The handlers of the type of the modules subscribed to the contract, by module.
    std::vector<HandleId> ScriptHandlers(const ContractKey& key, int type) const;

    // A module's callback for every depth record, whatever its contract (32019).
    void AddDepthFeed(HandleId callback, ModuleId module);
    std::vector<HandleId> DepthFeeds() const;
    // What a depth record of the contract reaches, under one hold of the lock: the handlers
    // of the type of the modules subscribed to it (as ScriptHandlers), then the depth feeds.
    void FindDepth(const ContractKey& key, int type, std::vector<HandleId>& scripts,
                   std::vector<HandleId>& feeds) const;

private:
    using KeyLess = VRK::Net::ContractKeyLess;
    void AppendScriptHandlers(const ContractKey& key, int type, std::vector<HandleId>& handlers) const;
    // The sets of the index and event kinds (TER entries carry a removal mark; arrivals are
    // kept for look-ups by hash).
    template <class Self>
    static auto& SetsOf(Self& self, QuoteEvent kind)
    {
        return kind == QuoteEvent::Index ? self.m_index : self.m_event;
    }
    struct ArrivalEntry {
        ContractKey Key;
        CallbackSet Callbacks;
    };
    // Lock held. The index names entries by address; an entry's set changes under the write lock.
    ArrivalEntry* FindArrival(const ContractKey& key, std::size_t hash) const;

    mutable std::shared_mutex m_lock;
    std::map<ContractKey, CallbackSet, KeyLess> m_index;
    // Every received record looks its contract up here: a flat index by the key's hash over
    // entries that never move (a contract's entry is never removed).
    std::deque<ArrivalEntry> m_arrival;
    VRK::Base::FlatHashIndex<ArrivalEntry*> m_arrivalIndex;
    // Set (never cleared) by the first arrival callback: until then a run of received records
    // finds nothing without taking the lock.
    std::atomic<bool> m_anyArrival{false};
    std::map<ContractKey, CallbackSet, KeyLess> m_event;
    // callback -> 1 once unsubscribed (dropped by the next TER record), else 0
    std::map<ContractKey, std::map<HandleId, std::uint8_t>, KeyLess> m_ter;
    std::map<ContractKey, std::set<ModuleId>, KeyLess> m_scriptSubscribers;
    std::map<int, std::map<ModuleId, HandleId>> m_typeHandlers;
    std::map<HandleId, ModuleId> m_depthFeeds;  // callback -> its module
    // Set (never cleared) by the first script subscriber or depth feed: until then every
    // depth record of the drain finds nothing without taking the lock.
    std::atomic<bool> m_depthWanted{false};
};

}  // namespace VRK::Plugins
