#pragma once
// Coalescing per-contract record queues with last-value caches, the plain last-value
// caches of the broadcast client, and the drains the main frame's 100 ms timer runs.
//
// The push side is the quote feed's hot path: a push of a known contract is one hash
// lookup, one record copy and (when the contract was not already waiting) one ring slot,
// with no heap allocation. Memory grows only with the number of distinct contracts.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include <unordered_map>
#include <vector>
#include "base/containers/flat_hash_index.h"
#include "base/containers/huge_page_arena.h"
#include "base/containers/prefetch.h"
#include "base/vrk_lock.h"

#include "net/broadcast/market_records.h"
#include "net/broadcast/record_wake.h"

namespace VRK::Net {

class IPluginDispatch;

using SubscribedKeyMap = std::map<ContractKey, std::uint32_t, ContractKeyLess>;

inline constexpr std::uint32_t kSubscribeWatch = 1;
inline constexpr std::uint32_t kSubscribeDepth = 2;
inline constexpr std::uint32_t kSubscribePlugin = 3;
inline constexpr std::uint32_t kSubscribeIndex = 6;
inline constexpr std::uint32_t kSubscribeTer = 7;

// Threads: network threads push, the UI thread drains, any thread reads; m_lock guards all.
template <class R>
class CKeyedRecordQueue {
public:
    CKeyedRecordQueue() : m_ring(kInitialRing) {}
    CKeyedRecordQueue(const CKeyedRecordQueue&) = delete;
    CKeyedRecordQueue& operator=(const CKeyedRecordQueue&) = delete;

    // The record becomes the key's latest; a key already waiting keeps its place.
    void Push(const R& record)
    {
        bool first = false;
        {
            std::lock_guard guard(m_lock);
            first = m_count == 0;
            Slot& slot = SlotFor(record.Key);
            std::memcpy(&slot.record, &record, sizeof(R));
            Enqueue(slot);
        }
        if (first)
            if (CRecordWake* wake = m_wake.load(std::memory_order_acquire))
                wake->OnFirstRecord();
    }

    // The records in order, as that many Pushes would take them, under one hold of the lock.
    // hashes[i] is ContractKeyHash of records[i]->Key (the caller may need the hashes for
    // other tables too). A few keys are taken together in three passes: their index slots are
    // asked for, then the record slots those name, then each record is compared and copied,
    // so the cache misses of the few overlap instead of following one another.
    void PushEach(const R* const* records, const std::size_t* hashes, std::size_t count)
    {
        PushRun<false>(records, hashes, count, 0, nullptr);
    }

    // The feed's push (the UDP thread), as PushEach and beyond it:
    // - a record of a key SettleEach has followed also waits in the followed ring, the
    //   watch's view of the same latest records: the watch keeps no copy of its own of what
    //   the feed brings, and the feed's thread writes each record once;
    // - unsettled[i] says whether records[i]'s key was not settled at stamp (SettleEach): only
    //   those need the caller's look-ups in its other tables.
    void PushEachFollowing(const R* const* records, const std::size_t* hashes, std::size_t count,
                           std::uint32_t stamp, bool* unsettled)
    {
        PushRun<true>(records, hashes, count, stamp, unsettled);
    }

    // After the caller has looked up the keys PushEachFollowing found unsettled (keys[i],
    // hashes[i], each pushed there): a key whose follow[i] is set becomes followed, its latest
    // record waiting in the followed ring and answering CopyFollowed; a key whose settle[i] is
    // set is settled at stamp, so that its records skip those look-ups until the stamp moves.
    // Under one hold of the lock.
    void SettleEach(const ContractKey* const* keys, const std::size_t* hashes, std::size_t count,
                    std::uint32_t stamp, const bool* follow, const bool* settle)
    {
        bool wakeDrain = false;
        {
            std::lock_guard guard(m_lock);
            for (std::size_t i = 0; i < count; ++i) {
                if (!follow[i] && !settle[i])
                    continue;
                Slot* const* found = FindSlot(*keys[i], hashes[i]);
                if (found == nullptr)
                    continue;  // not pushed: nothing to settle or to follow
                Slot& slot = **found;
                if (settle[i])
                    slot.settled = stamp;
                if (follow[i] && (slot.follow & kFollowed) == 0) {
                    slot.follow |= kFollowed | kFollowSeen;
                    wakeDrain = wakeDrain || (m_count == 0 && m_followCount == 0);
                    EnqueueFollowed(slot);
                }
            }
        }
        if (wakeDrain)
            if (CRecordWake* wake = m_wake.load(std::memory_order_acquire))
                wake->OnFirstRecord();
    }

    // The latest record of a followed key, when the feed's push brought the key since it was
    // followed and since MarkFollowedStale; false (out untouched) otherwise.
    bool CopyFollowed(const ContractKey& key, R& out) const
    {
        std::lock_guard guard(m_lock);
        Slot* const* found = FindSlot(key, ContractKeyHash{}(key));
        if (found == nullptr || ((*found)->follow & (kFollowed | kFollowSeen)) != (kFollowed | kFollowSeen))
            return false;
        std::memcpy(&out, &(*found)->record, sizeof(R));
        return true;
    }

    // A record of the key newer than the feed's last came by another road (the session's own
    // watch messages): CopyFollowed answers nothing for the key until the feed brings it again.
    void MarkFollowedStale(const ContractKey& key)
    {
        std::lock_guard guard(m_lock);
        if (Slot* const* found = FindSlot(key, ContractKeyHash{}(key)))
            (*found)->follow &= static_cast<std::uint8_t>(~kFollowSeen);
    }

    // As TakeUpTo, from the followed ring: the oldest waiting followed keys' latest records.
    std::size_t TakeFollowedUpTo(R* out, std::size_t most, std::size_t* hashes = nullptr)
    {
        std::lock_guard guard(m_lock);
        const std::size_t n = m_followCount < most ? m_followCount : most;
        const std::size_t mask = m_followRing.size() - 1;
        for (std::size_t i = 0; i < n; ++i) {
            Slot& slot = *m_followRing[m_followHead];
            m_followHead = (m_followHead + 1) & mask;
            --m_followCount;
            slot.follow &= static_cast<std::uint8_t>(~kFollowQueued);
            CopyRecord(out[i], slot.record);
            if (hashes != nullptr)
                hashes[i] = slot.hash;
        }
        return n;
    }

    std::size_t FollowedPending() const
    {
        std::lock_guard guard(m_lock);
        return m_followCount;
    }

private:
    template <bool kFollow>
    void PushRun(const R* const* records, const std::size_t* hashes, std::size_t count, std::uint32_t stamp,
                 bool* unsettled)
    {
        constexpr std::size_t kTogether = 16;
        bool first = false;
        {
            std::lock_guard guard(m_lock);
            first = m_count == 0 && count > 0;
            Slot* likely[kTogether];
            for (std::size_t at = 0; at < count; at += kTogether) {
                const std::size_t n = count - at < kTogether ? count - at : kTogether;
                for (std::size_t i = 0; i < n; ++i) {
                    m_index.Prefetch(hashes[at + i]);
                }
                // The first index entry with the same hash almost always names the key's own
                // slot: its lines are asked for without comparing, which would wait for them.
                for (std::size_t i = 0; i < n; ++i) {
                    Slot* const* found = m_index.Find(hashes[at + i], [](const Slot*) { return true; });
                    likely[i] = found != nullptr ? *found : nullptr;
                    if (likely[i] != nullptr)
                        PrefetchSlot(*likely[i]);
                }
                // That slot is taken when its key is the record's, without asking the index
                // again; else (another key of the same hash, or a key new to the queue, or one
                // an earlier record of these made) the index is searched.
                for (std::size_t i = 0; i < n; ++i) {
                    const R& record = *records[at + i];
                    Slot* slot = likely[i];
                    if (slot == nullptr || !ContractKeyEqual{}(slot->record.Key, record.Key))
                        slot = &SlotFor(record.Key, hashes[at + i]);
                    CopyRecord(slot->record, record);
                    Enqueue(*slot);
                    if constexpr (kFollow) {
                        // The flags sit in the line the copy has just written.
                        unsettled[at + i] = slot->settled != stamp;
                        if (slot->follow & kFollowed) {
                            slot->follow |= kFollowSeen;
                            EnqueueFollowed(*slot);
                        }
                    }
                }
            }
        }
        if (first)
            if (CRecordWake* wake = m_wake.load(std::memory_order_acquire))
                wake->OnFirstRecord();
    }

public:
    // Readies the queue for a whole feed's contracts before its datagrams arrive: the index
    // and the ring are sized for a huge block's worth of slots, and that block is made with
    // its pages faulted in now. Otherwise the feed's first burst of new contracts stops on
    // page faults as it fills fresh memory (on a virtual machine, milliseconds for each
    // 2 MB page). Once per queue; later calls do nothing.
    void ReadyForFeed()
    {
        {
            std::lock_guard guard(m_lock);
            if (m_readied) {
                return;
            }
            m_readied = true;
            m_index.Reserve(kReadySlots + m_index.Size());
            while (m_ring.size() < kReadySlots) {
                GrowRing();
            }
        }
        // Faulted in outside the lock, so that a drain meanwhile does not wait for it.
        VRK::Base::HugePageArena arena;
        std::vector<Slot*> blocks;
        blocks.reserve(kReadyBlocks);
        for (std::size_t i = 0; i < kReadyBlocks; ++i) {
            void* memory = arena.Take(sizeof(Slot) * kSlotsPerBlock, alignof(Slot));
            std::memset(memory, 0, sizeof(Slot) * kSlotsPerBlock);
            blocks.push_back(MakeSlots(memory));
        }
        std::lock_guard guard(m_lock);
        m_readyArena = std::move(arena);
        m_readyBlocks = std::move(blocks);
    }

    // Told when a push finds the queue empty; the wake outlives every pushing thread.
    void SetWake(CRecordWake* wake) { m_wake.store(wake, std::memory_order_release); }

    // The oldest waiting key's latest record; false (out untouched) when nothing waits.
    bool Pop(R& out)
    {
        std::lock_guard guard(m_lock);
        if (m_count == 0) {
            return false;
        }
        Slot& slot = TakeOldest();
        std::memcpy(&out, &slot.record, sizeof(R));
        return true;
    }

    // Appends every record waiting now to out, in order, under one hold of the lock; what
    // is pushed afterwards waits for the next call. Returns the number taken.
    std::size_t TakeAll(std::vector<R>& out)
    {
        std::lock_guard guard(m_lock);
        const std::size_t n = m_count;
        // Copied straight in: resizing first would zero every record only to overwrite it.
        out.reserve(out.size() + n);
        for (std::size_t i = 0; i < n; ++i) {
            out.push_back(TakeOldest().record);
        }
        return n;
    }

    // Copies at most `most` of the oldest waiting records to out[0], out[1]... (room for
    // `most`), in order, under one hold of the lock; returns the number taken. A drain takes
    // what waits in small bites so each bite is still in the cache when it is dispatched.
    // hashes[i] (when given) is set to the ContractKeyHash of out[i]'s key, kept from its
    // push, so the drain's look-ups need not hash the key again.
    std::size_t TakeUpTo(R* out, std::size_t most, std::size_t* hashes = nullptr)
    {
        // Slots this far ahead of the one copied are asked for: the waiting keys lie anywhere
        // among the slots, and a copy that waited for each in turn would leave the rest idle.
        constexpr std::size_t kAhead = 4;
        std::lock_guard guard(m_lock);
        const std::size_t n = m_count < most ? m_count : most;
        const std::size_t mask = m_ring.size() - 1;
        for (std::size_t i = 0; i < n && i < kAhead; ++i)
            PrefetchSlot(*m_ring[(m_head + i) & mask]);
        for (std::size_t i = 0; i < n; ++i) {
            // TakeOldest has moved m_head on by i already, so the slot kAhead after it is one
            // this call takes while more than kAhead remain.
            if (i + kAhead < n)
                PrefetchSlot(*m_ring[(m_head + kAhead) & mask]);
            Slot& slot = TakeOldest();
            CopyRecord(out[i], slot.record);
            if (hashes != nullptr)
                hashes[i] = slot.hash;
        }
        return n;
    }

    // Latest record of the key, or null. The address is stable for the program's life,
    // but the bytes behind it change with every push: readers that may race a network
    // thread use CopyLatest instead.
    const R* Find(const ContractKey& key) const
    {
        std::lock_guard guard(m_lock);
        Slot* const* found = FindSlot(key, ContractKeyHash{}(key));
        return found == nullptr ? nullptr : &(*found)->record;
    }

    bool CopyLatest(const ContractKey& key, R& out) const
    {
        std::lock_guard guard(m_lock);
        Slot* const* found = FindSlot(key, ContractKeyHash{}(key));
        if (found == nullptr) {
            return false;
        }
        std::memcpy(&out, &(*found)->record, sizeof(R));
        return true;
    }

    // Copies the key's latest record, creating a zero-filled one carrying the key first.
    void GetOrCreate(const ContractKey& key, R& out)
    {
        std::lock_guard guard(m_lock);
        std::memcpy(&out, &SlotFor(key).record, sizeof(R));
    }

    // First subscription of a key wins; a second type for the same key is ignored.
    bool SetKeyType(const ContractKey& key, std::uint32_t type)
    {
        std::lock_guard guard(m_lock);
        return m_subscribed.emplace(key, type).second;
    }

    void GetSubscribedKeys(SubscribedKeyMap& out) const
    {
        std::lock_guard guard(m_lock);
        out = m_subscribed;
    }

    std::size_t Pending() const
    {
        std::lock_guard guard(m_lock);
        return m_count;
    }

private:
    static constexpr std::size_t kInitialRing = 1024;  // power of two

    static constexpr std::size_t kLine = 64;
    // Slots start on a cache line: a quote's slot then fills six lines where one placed
    // anywhere spans seven, and every push writes all of them. The flag sits right after the
    // record, so the hash's alignment pads the end rather than the middle.
    // The follow flags and the settled stamp fit beside the queued flag in the padding that
    // the hash's alignment leaves, so a quote's slot still fills six lines.
    struct alignas(kLine) Slot {
        R record;
        bool queued;
        std::uint8_t follow;    // kFollowed, kFollowQueued, kFollowSeen
        std::uint32_t settled;  // the stamp SettleEach last settled the key at; 0: never
        std::size_t hash;       // ContractKeyHash of record.Key, which never changes
    };
    static constexpr std::uint8_t kFollowed = 1;      // the key's feed records reach the followed ring
    static constexpr std::uint8_t kFollowQueued = 2;  // the slot waits in the followed ring
    static constexpr std::uint8_t kFollowSeen = 4;    // the latest record is the feed's, pushed while followed
    // Slots are made this many at a time, in one line-aligned block that never moves.
    static constexpr std::size_t kSlotsPerBlock = 64;
    // Blocks after this many come from huge pages. A queue that far holds a whole feed's
    // contracts, whose slots a burst of datagrams writes in no order: on small pages nearly
    // every push would need a fresh address translation, as each receive call empties the
    // translation cache. A queue of a few subscriptions stays on the heap, not holding a huge
    // page for a few slots.
    static constexpr std::size_t kHeapBlocks = 8;
    // What ReadyForFeed makes: the blocks one arena block of huge pages holds.
    static constexpr std::size_t kReadyBlocks =
        VRK::Base::HugePageArena::kBlockBytes / (sizeof(Slot) * kSlotsPerBlock);
    static constexpr std::size_t kReadySlots = kReadyBlocks * kSlotsPerBlock;

    Slot* const* FindSlot(const ContractKey& key, std::size_t hash) const
    {
        return m_index.Find(hash, [&](const Slot* slot) { return ContractKeyEqual{}(slot->record.Key, key); });
    }

    // Copies a record through the C library's memcpy. Told the size, GCC copies a record of a
    // few hundred bytes inline with rep movsq, whose start-up on the feed's path costs more
    // than the library's vector copy; the empty asm statement keeps the size from it.
    static void CopyRecord(R& to, const R& from)
    {
        std::size_t size = sizeof(R);
#if defined(__GNUC__)
        asm("" : "+r"(size));
#endif
        std::memcpy(&to, &from, size);
    }

    // Starts loading every cache line of the slot: the key compared, the record written and
    // the queued flag behind it.
    static void PrefetchSlot(const Slot& slot)
    {
        const auto* bytes = reinterpret_cast<const char*>(&slot);
        for (std::size_t offset = 0; offset < sizeof(Slot); offset += kLine)
            VRK::Base::PrefetchLine(bytes + offset);
    }

    Slot& SlotFor(const ContractKey& key) { return SlotFor(key, ContractKeyHash{}(key)); }
    Slot& SlotFor(const ContractKey& key, std::size_t hash)
    {
        if (Slot* const* found = FindSlot(key, hash)) {
            return **found;
        }
        if (m_inLastBlock == kSlotsPerBlock) {
            m_lastBlock = NewBlock();
            m_inLastBlock = 0;
        }
        Slot& slot = m_lastBlock[m_inLastBlock++];
        std::memset(&slot.record, 0, sizeof(R));
        slot.record.Key = key;
        slot.hash = hash;
        slot.queued = false;
        slot.follow = 0;
        slot.settled = 0;
        m_index.Insert(hash, &slot);
        return slot;
    }

    Slot* NewBlock()
    {
        if (!m_readyBlocks.empty()) {
            Slot* block = m_readyBlocks.back();
            m_readyBlocks.pop_back();
            return block;
        }
        if (m_blocks.size() < kHeapBlocks) {
            m_blocks.push_back(std::make_unique<Slot[]>(kSlotsPerBlock));
            return m_blocks.back().get();
        }
        // The arena's memory may hold an earlier owner's bytes: SlotFor writes every field
        // of a slot before it is read.
        return MakeSlots(m_hugeBlocks.Take(sizeof(Slot) * kSlotsPerBlock, alignof(Slot)));
    }

    static Slot* MakeSlots(void* memory)
    {
        Slot* block = static_cast<Slot*>(memory);
        for (std::size_t i = 0; i < kSlotsPerBlock; ++i)
            ::new (static_cast<void*>(block + i)) Slot;
        return block;
    }

    void Enqueue(Slot& slot)
    {
        if (slot.queued) {
            return;
        }
        if (m_count == m_ring.size()) {
            GrowRing();
        }
        m_ring[(m_head + m_count) & (m_ring.size() - 1)] = &slot;
        ++m_count;
        slot.queued = true;
    }

    Slot& TakeOldest()
    {
        Slot& slot = *m_ring[m_head];
        m_head = (m_head + 1) & (m_ring.size() - 1);
        --m_count;
        slot.queued = false;
        return slot;
    }

    void EnqueueFollowed(Slot& slot)
    {
        if (slot.follow & kFollowQueued)
            return;
        if (m_followCount == m_followRing.size()) {
            std::vector<Slot*> bigger(m_followRing.empty() ? kInitialRing : m_followRing.size() * 2);
            for (std::size_t i = 0; i < m_followCount; ++i)
                bigger[i] = m_followRing[(m_followHead + i) & (m_followRing.size() - 1)];
            m_followRing.swap(bigger);
            m_followHead = 0;
        }
        m_followRing[(m_followHead + m_followCount) & (m_followRing.size() - 1)] = &slot;
        ++m_followCount;
        slot.follow |= kFollowQueued;
    }

    void GrowRing()
    {
        std::vector<Slot*> bigger(m_ring.size() * 2);
        for (std::size_t i = 0; i < m_count; ++i) {
            bigger[i] = m_ring[(m_head + i) & (m_ring.size() - 1)];
        }
        m_ring.swap(bigger);
        m_head = 0;
    }

    mutable VRK::Thread::CVRKLock m_lock;
    // The index and the ring name slots by address, which a block never moves: a look-up or
    // a take goes straight to the slot.
    // Blocks come from ReadyForFeed's first, then the heap (kHeapBlocks), then huge pages.
    std::vector<std::unique_ptr<Slot[]>> m_blocks;  // the heap's
    VRK::Base::HugePageArena m_hugeBlocks;          // the rest
    VRK::Base::HugePageArena m_readyArena;          // ReadyForFeed's
    std::vector<Slot*> m_readyBlocks;               // of those, the ones not in use yet
    bool m_readied = false;
    Slot* m_lastBlock = nullptr;
    std::size_t m_inLastBlock = kSlotsPerBlock;  // slots of the last block in use
    VRK::Base::FlatHashIndex<Slot*> m_index;  // key -> slot; slots hold the keys
    std::vector<Slot*> m_ring;                // waiting slots, oldest at m_head
    std::size_t m_head = 0;
    std::size_t m_count = 0;
    // Followed slots waiting for the watch's drain, oldest at m_followHead; made on the first.
    std::vector<Slot*> m_followRing;
    std::size_t m_followHead = 0;
    std::size_t m_followCount = 0;
    SubscribedKeyMap m_subscribed;
    std::atomic<CRecordWake*> m_wake{nullptr};
};

// A plain last-value cache keyed by contract. Threads: the broadcast client's network
// threads write, exported readers copy; m_lock guards the entries and the index. Readers get
// copies because an entry may be replaced or erased at any moment. The UDP thread stores the
// records of a whole run of datagrams at once (StoreEach): a flat index by the keys' hashes,
// which the thread has already, over entries that never move, so a store reads one index
// slot and writes one entry, its lines asked for ahead.
template <class V>
class CLastValueCache {
public:
    void Store(const ContractKey& key, const V& value)
    {
        std::lock_guard guard(m_lock);
        EntryFor(key, ContractKeyHash{}(key)).Value = value;
    }
    // As Store for each of the records by its key, under one hold of the lock; hashes[i] is
    // ContractKeyHash of values[i]->Key.
    void StoreEach(const V* const* values, const std::size_t* hashes, std::size_t count)
    {
        constexpr std::size_t kTogether = 16;
        std::lock_guard guard(m_lock);
        for (std::size_t at = 0; at < count; at += kTogether) {
            const std::size_t n = count - at < kTogether ? count - at : kTogether;
            for (std::size_t i = 0; i < n; ++i)
                m_index.Prefetch(hashes[at + i]);
            // As PushEach: the first entry of a hash is almost always the key's own.
            for (std::size_t i = 0; i < n; ++i)
                if (Entry* const* first = m_index.Find(hashes[at + i], [](const Entry*) { return true; }))
                    PrefetchEntry(**first);
            for (std::size_t i = 0; i < n; ++i)
                EntryFor(values[at + i]->Key, hashes[at + i]).Value = *values[at + i];
        }
    }
    void Erase(const ContractKey& key)
    {
        std::lock_guard guard(m_lock);
        const std::size_t hash = ContractKeyHash{}(key);
        Entry* const* found = FindEntry(key, hash);
        if (found == nullptr)
            return;
        Entry* entry = *found;
        m_index.Erase(hash, [entry](const Entry* e) { return e == entry; });
        m_free.push_back(entry);
    }
    bool Copy(const ContractKey& key, V& out) const
    {
        std::lock_guard guard(m_lock);
        Entry* const* found = FindEntry(key, ContractKeyHash{}(key));
        if (found == nullptr) {
            return false;
        }
        out = (*found)->Value;
        return true;
    }
    bool Contains(const ContractKey& key) const
    {
        std::lock_guard guard(m_lock);
        return FindEntry(key, ContractKeyHash{}(key)) != nullptr;
    }
    std::size_t Size() const
    {
        std::lock_guard guard(m_lock);
        return m_index.Size();
    }

private:
    struct Entry {
        ContractKey Key;
        V Value;
    };
    // Starts loading every cache line of the entry: the key compared and the value written.
    static void PrefetchEntry(const Entry& entry)
    {
        const auto* bytes = reinterpret_cast<const char*>(&entry);
        for (std::size_t offset = 0; offset < sizeof(Entry); offset += 64)
            VRK::Base::PrefetchLine(bytes + offset);
    }
    Entry* const* FindEntry(const ContractKey& key, std::size_t hash) const
    {
        return m_index.Find(hash, [&key](const Entry* entry) { return ContractKeyEqual{}(entry->Key, key); });
    }
    // The key's entry, made (value-initialised) when it has none; an erased key's entry is
    // used again for the next new key.
    Entry& EntryFor(const ContractKey& key, std::size_t hash)
    {
        if (Entry* const* found = FindEntry(key, hash))
            return **found;
        Entry* entry;
        if (!m_free.empty()) {
            entry = m_free.back();
            m_free.pop_back();
            *entry = Entry{};
        } else {
            entry = &m_entries.emplace_back();
        }
        entry->Key = key;
        m_index.Insert(hash, entry);
        return *entry;
    }

    mutable VRK::Thread::CVRKLock m_lock;
    std::deque<Entry> m_entries;  // deque: entries never move
    std::vector<Entry*> m_free;   // erased entries, kept for the next new keys
    VRK::Base::FlatHashIndex<Entry*> m_index;
};

// The values of tags 40109 and 40110 of a contract's last code-5023 message.
struct TerValues {
    double Value40109 = 0;
    double Value40110 = 0;
};

// Drains, run on the UI thread by the main frame's 100 ms timer in the order depth, index,
// watch, TER. Each takes no more records than were waiting when it starts (a fast feed can
// never keep the UI thread inside one drain), oldest first, a few at a time, and dispatches
// them outside the queue's lock from the scratch vector, which the caller keeps so that
// steady-state drains do not allocate. A record is the key's latest when its bite is taken.
// A null dispatcher drops the records. Each returns the number of records dispatched.
// The depth and watch drains have the dispatcher look each bite's contracts up together
// before the bite's records are dispatched one by one.
std::size_t DrainDepthQueue(CKeyedRecordQueue<BroadCastRecord>& queue, std::vector<BroadCastRecord>& scratch,
                            IPluginDispatch* host);
std::size_t DrainIndexQueue(CKeyedRecordQueue<IndexRecord>& queue, std::vector<IndexRecord>& scratch,
                            IPluginDispatch* host);
std::size_t DrainWatchQueue(CKeyedRecordQueue<BroadCastRecord>& queue, std::vector<BroadCastRecord>& scratch,
                            IPluginDispatch* host);
std::size_t DrainTerQueue(CKeyedRecordQueue<TerRecord>& queue, std::vector<TerRecord>& scratch, IPluginDispatch* host);
// The watch's records that the feed brought: the depth queue's followed ring, dispatched as the
// watch drain dispatches (after it, so that the feed's record of a contract comes last).
std::size_t DrainFollowedWatch(CKeyedRecordQueue<BroadCastRecord>& depth, std::vector<BroadCastRecord>& scratch,
                               IPluginDispatch* host);

// What the watch's pull answers for a contract: the feed's latest record where the datagrams
// bring the contract (the depth queue's followed slot), else the last one the session's TCP
// side gave the watch.
inline bool CopyWatchRecord(const CKeyedRecordQueue<BroadCastRecord>& depth,
                            const CLastValueCache<BroadCastRecord>& watch, const ContractKey& key,
                            BroadCastRecord& out)
{
    return depth.CopyFollowed(key, out) || watch.Copy(key, out);
}

}  // namespace VRK::Net
