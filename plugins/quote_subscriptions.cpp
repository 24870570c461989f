/*
 * Keeps quote subscriptions by contract and answers which callbacks a record should reach. Ter
 * subscriptions carry a removal mark, arrivals sit in a list with a hash index beside it, and the
 * other kinds use plain sets. Depth data goes to script handlers, matched by contract and type,
 * and to feeds that take everything. One shared lock guards the tables, while atomic flags let the
 * record paths return without locking when nobody has subscribed.
 */
#include "plugins/quote_subscriptions.h"

#include <mutex>

namespace VRK::Plugins {

using ReadLock = std::shared_lock<std::shared_mutex>;
using WriteLock = std::unique_lock<std::shared_mutex>;

void CQuoteSubscriptions::Subscribe(QuoteEvent kind, const ContractKey& key, HandleId callback)
{
    WriteLock guard(m_lock);
    if (kind == QuoteEvent::Ter) {
        // Writing 0 also clears a removal mark, so subscribing again before TakeLiveTer runs keeps
        // the callback alive.
        m_ter[key][callback] = 0;
        return;
    }
    if (kind == QuoteEvent::Arrival) {
        const std::size_t hash = VRK::Net::ContractKeyHash{}(key);
        if (ArrivalEntry* found = FindArrival(key, hash)) {
            found->Callbacks.insert(callback);
            return;
        }
        m_arrival.push_back(ArrivalEntry{key, {callback}});
        // The index holds a pointer to the entry inside m_arrival, so that container must not move
        // its elements when it grows.
        m_arrivalIndex.Insert(hash, &m_arrival.back());
        // Raised under the lock once the entry is filed, so a reader that sees the flag and then
        // takes the lock finds the entry.
        m_anyArrival.store(true, std::memory_order_release);
        return;
    }
    SetsOf(*this, kind)[key].insert(callback);
}

// Called with the lock held.
CQuoteSubscriptions::ArrivalEntry* CQuoteSubscriptions::FindArrival(const ContractKey& key, std::size_t hash) const
{
    // The full key is compared as well as the hash, so contracts with equal hashes stay apart.
    ArrivalEntry* const* found = m_arrivalIndex.Find(
        hash, [&key](const ArrivalEntry* entry) { return VRK::Net::ContractKeyEqual{}(entry->Key, key); });
    return found != nullptr ? *found : nullptr;
}

// Each hash must be the ContractKeyHash of the key at the same position. One lock covers the whole
// batch, and matches are appended with the key's position: if only the second key has callbacks x
// and y, (1, x) and (1, y) are added.
void CQuoteSubscriptions::FindArrivals(const ContractKey* const* keys, const std::size_t* hashes, std::size_t count,
                                       std::vector<ArrivalMatch>& found) const
{
    // A callback subscribed while this runs may be missed, as it would be had it come a
    // moment later: the contract's next record finds it.
    if (!AnyArrival())
        return;
    ReadLock guard(m_lock);
    for (std::size_t i = 0; i < count; ++i)
        if (const ArrivalEntry* entry = FindArrival(*keys[i], hashes[i]))
            for (const HandleId callback : entry->Callbacks)
                found.emplace_back(i, callback);
}

void CQuoteSubscriptions::UnsubscribeTer(const ContractKey& key, HandleId callback)
{
    WriteLock guard(m_lock);
    const auto found = m_ter.find(key);
    if (found == m_ter.end())
        return;
    const auto entry = found->second.find(callback);
    // Only marks the entry; TakeLiveTer erases it later. An unknown contract or callback is
    // ignored.
    if (entry != found->second.end())
        entry->second = 1;
}

CQuoteSubscriptions::CallbackSet CQuoteSubscriptions::Find(QuoteEvent kind, const ContractKey& key) const
{
    ReadLock guard(m_lock);
    CallbackSet callbacks;
    if (kind == QuoteEvent::Ter) {
        // Marked callbacks are included here until TakeLiveTer erases them; TerMarkedRemoved tells
        // them apart.
        if (const auto found = m_ter.find(key); found != m_ter.end())
            for (const auto& [callback, removed] : found->second)
                callbacks.insert(callback);
        return callbacks;
    }
    if (kind == QuoteEvent::Arrival) {
        if (const ArrivalEntry* entry = FindArrival(key, VRK::Net::ContractKeyHash{}(key)))
            callbacks = entry->Callbacks;
        return callbacks;
    }
    const auto& sets = SetsOf(*this, kind);
    if (const auto found = sets.find(key); found != sets.end())
        callbacks = found->second;
    return callbacks;
}

std::vector<HandleId> CQuoteSubscriptions::TakeLiveTer(const ContractKey& key)
{
    std::vector<HandleId> live;
    // Marked entries are erased here, so this takes the tables for writing.
    WriteLock guard(m_lock);
    const auto found = m_ter.find(key);
    if (found == m_ter.end())
        return live;
    // erase returns the next position, so the iterator is advanced by hand only for kept entries.
    // With marks 5:0, 7:1 and 9:0, the result is 5 and 9, and 7 is gone. The contract's key stays
    // even when its map becomes empty, so Contracts still counts it.
    for (auto at = found->second.begin(); at != found->second.end();) {
        if (at->second != 0) {
            at = found->second.erase(at);
            continue;
        }
        live.push_back(at->first);
        ++at;
    }
    return live;
}

bool CQuoteSubscriptions::TerMarkedRemoved(const ContractKey& key, HandleId callback) const
{
    ReadLock guard(m_lock);
    const auto found = m_ter.find(key);
    if (found == m_ter.end())
        return false;
    const auto entry = found->second.find(callback);
    return entry != found->second.end() && entry->second != 0;
}

std::size_t CQuoteSubscriptions::Contracts(QuoteEvent kind) const
{
    ReadLock guard(m_lock);
    if (kind == QuoteEvent::Ter)
        return m_ter.size();
    return kind == QuoteEvent::Arrival ? m_arrival.size() : SetsOf(*this, kind).size();
}

void CQuoteSubscriptions::AddScriptSubscriber(const ContractKey& key, ModuleId module)
{
    WriteLock guard(m_lock);
    m_scriptSubscribers[key].insert(module);
    // Opens the depth path for FindDepth; nothing in this code lowers the flag again.
    m_depthWanted.store(true, std::memory_order_release);
}

void CQuoteSubscriptions::SetTypeHandler(int type, ModuleId module, HandleId handler)
{
    WriteLock guard(m_lock);
    // One handler is kept per type and module; a later one replaces it.
    m_typeHandlers[type][module] = handler;
}

std::set<ModuleId> CQuoteSubscriptions::ScriptSubscribers(const ContractKey& key) const
{
    ReadLock guard(m_lock);
    const auto found = m_scriptSubscribers.find(key);
    return found == m_scriptSubscribers.end() ? std::set<ModuleId>{} : found->second;
}

std::vector<HandleId> CQuoteSubscriptions::ScriptHandlers(const ContractKey& key, int type) const
{
    std::vector<HandleId> handlers;
    ReadLock guard(m_lock);
    AppendScriptHandlers(key, type, handlers);
    return handlers;
}

// Called with the lock held.
void CQuoteSubscriptions::AppendScriptHandlers(const ContractKey& key, int type, std::vector<HandleId>& handlers) const
{
    const auto subscribed = m_scriptSubscribers.find(key);
    const auto ofType = m_typeHandlers.find(type);
    if (subscribed == m_scriptSubscribers.end() || ofType == m_typeHandlers.end())
        return;
    // A module needs both a subscription to the contract and a handler for the type. If modules 1
    // and 2 subscribed and 2 and 3 have handlers, only the handler of 2 is added.
    for (const ModuleId module : subscribed->second)
        if (const auto handler = ofType->second.find(module); handler != ofType->second.end())
            handlers.push_back(handler->second);
}

void CQuoteSubscriptions::AddDepthFeed(HandleId callback, ModuleId module)
{
    WriteLock guard(m_lock);
    m_depthFeeds[callback] = module;
    m_depthWanted.store(true, std::memory_order_release);
}

std::vector<HandleId> CQuoteSubscriptions::DepthFeeds() const
{
    std::vector<HandleId> feeds;
    ReadLock guard(m_lock);
    for (const auto& [callback, module] : m_depthFeeds)
        feeds.push_back(callback);
    return feeds;
}

void CQuoteSubscriptions::FindDepth(const ContractKey& key, int type, std::vector<HandleId>& scripts,
                                    std::vector<HandleId>& feeds) const
{
    // Skips the lock while there is neither a script subscriber nor a depth feed.
    if (!m_depthWanted.load(std::memory_order_acquire))
        return;
    ReadLock guard(m_lock);
    // Both lists are read under one lock, so they show the same moment. They are appended to and
    // not cleared, and feeds are added whatever the key and type.
    AppendScriptHandlers(key, type, scripts);
    for (const auto& [callback, module] : m_depthFeeds)
        feeds.push_back(callback);
}

}  // namespace VRK::Plugins
