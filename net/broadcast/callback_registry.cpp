/*
 * Keeps, for each contract key, the callbacks registered for it with a count each, and answers
 * which callbacks a key has, singly or for a run of keys. Entries live in m_entries, while m_index
 * maps a key's hash to the entry's address. AddRef and Release change an entry, and the look-ups
 * copy out what they find, all of it under m_lock. The look-ups for several keys prefetch first
 * and compare afterwards, so that their cache misses overlap. An entry outlives its last callback,
 * so a key once added stays findable.
 */
#include "net/broadcast/callback_registry.h"

#include <algorithm>

#include "base/containers/prefetch.h"

namespace VRK::Net {

// Call with m_lock held. The index matches on the hash alone, so the full key comparison is what
// tells apart two keys that share one.
const CallbackRegistry::Entry* CallbackRegistry::FindEntry(const ContractKey& key, std::size_t hash) const
{
    Entry* const* found = m_index.Find(hash, [&](const Entry* entry) { return ContractKeyEqual{}(entry->Key, key); });
    return found == nullptr ? nullptr : *found;
}

void CallbackRegistry::AddRef(const ContractKey& key, RecordCallback callback)
{
    std::lock_guard guard(m_lock);
    // Moved even when only a count rises, so an unchanged version means no registration came in
    // between.
    m_version.fetch_add(1, std::memory_order_acq_rel);
    const std::size_t hash = ContractKeyHash{}(key);
    Entry* entry = FindEntry(key, hash);
    if (entry == nullptr) {
        entry = &m_entries.emplace_back();
        entry->Key = key;
        // The index keeps this address, so growing m_entries must not move its entries.
        m_index.Insert(hash, entry);
        // Pairs with the acquire load in ContainsEach, which skips the lock while this is false.
        // Nothing here sets it back.
        m_anyKey.store(true, std::memory_order_release);
        m_keyCount.fetch_add(1, std::memory_order_acq_rel);
    }
    if (entry->Spilled) {
        auto it = std::find_if(entry->More.begin(), entry->More.end(),
                               [callback](const auto& registered) { return registered.first == callback; });
        if (it == entry->More.end())
            entry->More.emplace_back(callback, 1);
        else
            ++it->second;
        return;
    }
    auto* begin = entry->Inline;
    auto* end = entry->Inline + entry->InlineCount;
    auto* it = std::find_if(begin, end, [callback](const auto& registered) { return registered.first == callback; });
    if (it != end) {
        ++it->second;
    } else if (entry->InlineCount < kInlineCallbacks) {
        *end = {callback, 1};
        ++entry->InlineCount;
    } else {
        // The inline slots are full: all move to More in their order, and the entry stays spilled
        // even if releases later shrink it.
        entry->More.assign(begin, end);
        entry->More.emplace_back(callback, 1);
        entry->InlineCount = 0;
        entry->Spilled = true;
    }
}

// Undoes one AddRef. An unknown key or callback changes nothing but the version.
void CallbackRegistry::Release(const ContractKey& key, RecordCallback callback)
{
    std::lock_guard guard(m_lock);
    m_version.fetch_add(1, std::memory_order_acq_rel);
    Entry* entry = FindEntry(key, ContractKeyHash{}(key));
    if (entry == nullptr) {
        return;
    }
    const auto same = [callback](const auto& registered) { return registered.first == callback; };
    if (entry->Spilled) {
        auto it = std::find_if(entry->More.begin(), entry->More.end(), same);
        // A callback added twice goes from 2 to 1 and stays; the next release takes it to 0 and
        // erases it.
        if (it != entry->More.end() && --it->second < 1)
            entry->More.erase(it);
        return;
    }
    auto* end = entry->Inline + entry->InlineCount;
    auto* it = std::find_if(entry->Inline, end, same);
    if (it != end && --it->second < 1) {
        // The rest keep their registration order.
        std::copy(it + 1, end, it);
        --entry->InlineCount;
    }
}

// Replaces the contents of out with copies, so the caller can run the callbacks after m_lock is
// released.
void CallbackRegistry::GetCallbacks(CallbackCounts& out, const ContractKey& key) const
{
    std::lock_guard guard(m_lock);
    const Entry* entry = FindEntry(key, ContractKeyHash{}(key));
    if (entry == nullptr)
        out.clear();
    else if (entry->Spilled)
        out.assign(entry->More.begin(), entry->More.end());
    else
        out.assign(entry->Inline, entry->Inline + entry->InlineCount);
}

// Answers at most kMost keys; bite.Count says how many, and the caller must ask again for the
// rest.
void CallbackRegistry::LookUpBite(const ContractKey* const* keys, std::size_t count, CallbackBite& bite) const
{
    count = std::min(count, CallbackBite::kMost);
    std::lock_guard guard(m_lock);
    bite.Registry = this;
    // fetch_add returns the old value, hence the + 1: a counter at 7 becomes 8, and the bite is
    // stamped 8.
    bite.Version = m_version.fetch_add(1, std::memory_order_acq_rel) + 1;
    bite.Count = count;
    if (m_index.Size() == 0) {
        for (std::size_t i = 0; i < count; ++i) {
            bite.Contracts[i].Known = true;
            bite.Contracts[i].Count = 0;
        }
        return;
    }
    std::size_t hashed[CallbackBite::kMost];
    // Hashes supplied by the caller must be ContractKeyHash values in the order of keys.
    const std::size_t* hashes = bite.KeyHashes;
    if (hashes == nullptr) {
        for (std::size_t i = 0; i < count; ++i)
            hashed[i] = ContractKeyHash{}(*keys[i]);
        hashes = hashed;
    }
    for (std::size_t i = 0; i < count; ++i)
        m_index.Prefetch(hashes[i]);
    // The first entry with the same hash is almost always the key's own: its key and
    // callbacks are asked for without comparing, which would wait for them. No entry with the
    // same hash: the key has none.
    const Entry* first[CallbackBite::kMost];
    for (std::size_t i = 0; i < count; ++i) {
        Entry* const* found = m_index.Find(hashes[i], [](const Entry*) { return true; });
        first[i] = found == nullptr ? nullptr : *found;
        if (first[i] != nullptr) {
            const auto* entry = reinterpret_cast<const char*>(first[i]);
            // An entry spans three cache lines.
            constexpr std::size_t kLine = 64;
            for (std::size_t line = 0; line < 3; ++line)
                Base::PrefetchLine(entry + line * kLine);
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        CallbackBite::Contract& contract = bite.Contracts[i];
        // Only a key sharing its hash with another's, met first, is looked up again.
        const Entry* entry = first[i];
        if (entry != nullptr && !ContractKeyEqual{}(entry->Key, *keys[i]))
            entry = FindEntry(*keys[i], hashes[i]);
        contract.Known = true;
        contract.Count = 0;
        if (entry == nullptr)
            continue;
        const auto* begin = entry->Spilled ? entry->More.data() : entry->Inline;
        const std::size_t n = entry->Spilled ? entry->More.size() : entry->InlineCount;
        if (n > CallbackBite::kCallbacks) {
            // Too many callbacks for the bite's fixed array. Count stays 0 here, so check Known
            // before reading that as no callbacks; GetCallbacks has no such limit.
            contract.Known = false;
            continue;
        }
        std::copy(begin, begin + n, contract.Callbacks);
        contract.Count = static_cast<std::uint32_t>(n);
    }
}

// True also for a key whose callbacks have all been released.
bool CallbackRegistry::Contains(const ContractKey& key) const
{
    std::lock_guard guard(m_lock);
    return FindEntry(key, ContractKeyHash{}(key)) != nullptr;
}

// OnUdpQuotes calls this holding m_subscriptionLock, so code running under m_lock must not take
// that lock.
void CallbackRegistry::ContainsEach(const ContractKey* const* keys, const std::size_t* hashes, std::size_t count,
                                    bool* found) const
{
    // A key registered while this runs may be missed, as it would be had it come a moment
    // later: the key's next record finds it.
    if (!m_anyKey.load(std::memory_order_acquire)) {
        std::fill(found, found + count, false);
        return;
    }
    std::lock_guard guard(m_lock);
    for (std::size_t i = 0; i < count; ++i)
        m_index.Prefetch(hashes[i]);
    // The first entry of a hash is almost always the key's own: its key is asked for without
    // comparing, so that the run's cache misses overlap.
    for (std::size_t i = 0; i < count; ++i)
        if (Entry* const* first = m_index.Find(hashes[i], [](const Entry*) { return true; }))
            VRK::Base::PrefetchLine(&(*first)->Key);
    // The prefetch pass accepted any entry with the same hash; the answer comes from this full
    // comparison.
    for (std::size_t i = 0; i < count; ++i)
        found[i] = FindEntry(*keys[i], hashes[i]) != nullptr;
}

}  // namespace VRK::Net
