#pragma once
// The market data of one session: the broadcast client's coalescing queues, the plug-ins'
// callback registries, the last-value caches and the net positions' held contracts. The
// broadcast client writes the queues and caches; the main frame drains the queues, the
// plug-in host and the positions keep their keys and callbacks here, and the exports read
// the caches. It outlives every client the broadcast owner creates, so a subscription made
// while no client runs is sent by the next one.
//
// The accessors are inline and hand out references: the feed's per-record path reaches its
// queue as it reached a plain member, with no call in between.

#include "net/broadcast/callback_registry.h"
#include "net/broadcast/held_contracts.h"
#include "net/broadcast/keyed_record_queue.h"
#include "net/broadcast/market_records.h"
#include "net/broadcast/record_wake.h"

namespace VRK::Net {

// Thread: any; each queue, registry and cache guards itself, and the wake is set up by the
// main frame before a client pushes (see CRecordWake).
class CMarketFeed {
public:
    CMarketFeed() = default;
    CMarketFeed(const CMarketFeed&) = delete;
    CMarketFeed& operator=(const CMarketFeed&) = delete;

    // The main frame's wake, which the queues post through once it is attached.
    CRecordWake& Wake() { return m_wake; }

    // ---- coalescing queues: the client pushes, the main frame's timer drains, the plug-in
    // host and the positions keep the keys they subscribe.
    CKeyedRecordQueue<BroadCastRecord>& DepthQueue() { return m_depthQueue; }
    CKeyedRecordQueue<IndexRecord>& IndexQueue() { return m_indexQueue; }
    CKeyedRecordQueue<BroadCastRecord>& WatchQueue() { return m_watchQueue; }
    CKeyedRecordQueue<TerRecord>& TerQueue() { return m_terQueue; }

    // ---- the plug-ins' per-contract callbacks: the plug-in host adds and releases, the
    // client asks which contracts are watched, the main frame's drain calls them.
    CallbackRegistry& WatchCallbacks() { return m_watchCallbacks; }
    CallbackRegistry& DepthCallbacks() { return m_depthCallbacks; }

    // ---- last values: the client stores, the exports and the order server copy.
    CLastValueCache<BroadCastRecord>& DepthCache() { return m_depthCache; }
    CLastValueCache<BroadCastRecord>& WatchCache() { return m_watchCache; }
    CLastValueCache<TerValues>& TerCache() { return m_terCache; }

    // The net positions' contracts: the client subscribes them on every connect, after the
    // queues' keys (the positions register and leave here themselves).
    CHeldContractsSlot& HeldContracts() { return m_heldContracts; }

private:
    CRecordWake m_wake;  // declared first: the queues point at it
    CKeyedRecordQueue<BroadCastRecord> m_depthQueue;
    CKeyedRecordQueue<IndexRecord> m_indexQueue;
    CKeyedRecordQueue<BroadCastRecord> m_watchQueue;
    CKeyedRecordQueue<TerRecord> m_terQueue;
    CallbackRegistry m_watchCallbacks;
    CallbackRegistry m_depthCallbacks;
    CLastValueCache<BroadCastRecord> m_depthCache;
    CLastValueCache<BroadCastRecord> m_watchCache;
    CLastValueCache<TerValues> m_terCache;
    CHeldContractsSlot m_heldContracts;
};

}  // namespace VRK::Net
