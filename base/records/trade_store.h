#pragma once

// The trade stores. CVRKTradeImpl is a record file of trades kept by KORVTradeID, with the
// one encoder and decoder of the trade message; CVRKTrade indexes every received trade per
// owner and drops trades received twice; CVRKPositionTrade keeps the trades of the net
// positions per user.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/records/record_file.h"
#include "base/records/trade_record.h"
#include "base/vrk_lock.h"

namespace VRK::KORV {

// Thread: any. m_tradeLock guards the trade map; the counter is atomic; the file is
// read and rewritten only by SetFileName, before the store is shared.
class CVRKTradeImpl : public VRK::Base::CVRKFileImpl {
public:
    using TradeMap = std::map<std::int32_t, TradeRecord>;

    explicit CVRKTradeImpl(const IContractLookup* master = nullptr);
    ~CVRKTradeImpl() override;

    // Names the file, then opens it, reads every trade and, when the file's length does
    // not match its highest trade number, writes the trades again (RewriteFile). A trade
    // not in the slot its number names is set aside; a damaged file is kept as its dated
    // copy, reported and written again with the trades read.
    void SetFileName(const std::string& folder, const std::string& name, bool dated,
                     const std::string& extension = VRK::Base::kRecordFileExtension) override;
    void FreeBlockData(VRK::Base::QRFBlock* block) override;
    bool OnRecord(VRK::Base::CTagValueReader& reader) override;

    // Deferred writing is switched off in this system; kept so a writer could be attached.
    virtual void SetAsyncWriter(VRK::Base::CVRKQRFWriteAsync* writer);
    virtual bool EncodeTrade(VRK::Base::CTagValueMessage& message, const TradeRecord& record, bool exact,
                             std::uint16_t code, bool compact);
    virtual void DecodeTrade(VRK::Base::CTagValueReader& reader, TradeRecord& record);
    virtual bool OnTradeMessage(VRK::Base::CTagValueReader& reader, TradeRecord& record);
    // Copies the stored trade proper of the record's KORVTradeID over the record's.
    virtual bool FindTrade(TradeRecord& record);
    virtual bool DecodeTradeKey(VRK::Base::CTagValueReader& reader, TradeRecord& record);
    virtual void StoreTrade(const TradeRecord& record);
    virtual void StoreTradeNoLock(const TradeRecord& record);
    virtual void Clear();
    virtual std::int32_t NextSequence();

    // Writes the trade at its slot KORVTradeID (code 9101, exact). A number outside
    // 1 ... 10,000,000 is refused with a log line.
    bool WriteTrade(const TradeRecord& record);

    void SetContractLookup(const IContractLookup* master) { m_master = master; }
    std::int32_t GetTradeCounter() const { return m_tradeCounter.load(std::memory_order_relaxed); }
    bool IsLoading() const { return m_loading; }
    std::size_t TradeCount() const;
    // A copy of the stored trades in KORVTradeID order.
    TradeMap CopyTrades() const;

protected:
    // Writes every stored trade at its slot into a new file that replaces this one, the old
    // one kept as the dated backup; false, the file as it was, when any step failed.
    bool RewriteFile();
    // The size of a trade's slot: one exact trade message.
    std::int64_t TradeSlotSize();

    const IContractLookup* m_master = nullptr;
    VRK::Base::CVRKQRFWriteAsync* m_asyncWriter = nullptr;
    VRK::Base::CVRKQRFStore m_blockStore;
    mutable VRK::Thread::CVRKLock m_tradeLock;
    VRK::Thread::CVRKLock m_writeLock;
    TradeMap m_trades;
    bool m_loading = false;
    std::uint64_t m_offSlot = 0;  // trades the last read set aside (out of range or off their slots)
    std::int64_t m_slotSize = 0;  // TradeSlotSize, once taken
    std::atomic<std::int32_t> m_tradeCounter{0};
};

// The key set is made for this many trades at once, so a normal day never regrows it.
inline constexpr std::size_t kExpectedTradesPerDay = 65536;

// Append-only storage of trade records in chunks, so a busy day's trades cost one
// allocation per chunk. Records never move. Thread: not thread-safe;
// its owner's lock guards it.
class TradeRecordPool {
public:
    TradeRecord* Allocate();
    // Gives back the record Allocate handed out last.
    void DropLast();
    void Clear();

private:
    // 64 records stay below the allocator's mapping threshold, so freed chunks are reused.
    static constexpr std::size_t kChunk = 64;
    std::vector<std::unique_ptr<TradeRecord[]>> m_chunks;
    std::size_t m_used = kChunk;  // used records of the last chunk
};

// The identity of one exchange trade: its segment, exchange order number and exchange
// trade number as separate fields, so texts that happen to glue to the same string, or
// equal numbers on two segments, stay different trades.
// The set keeps each key's hash beside the record that holds it, so growing the set
// never reads the records again.
struct TradeKeyRef {
    std::size_t Hash;
    const TradeRecord* Trade;
};
std::size_t TradeKeyHashOf(const TradeRecord& trade);
struct TradeKeyHash {
    std::size_t operator()(const TradeKeyRef& key) const noexcept { return key.Hash; }
};
struct TradeKeyEqual {
    bool operator()(const TradeKeyRef& a, const TradeKeyRef& b) const noexcept;
};

// Thread: the session's work-pool thread and plug-in callers. m_ownerLock guards the
// per-owner maps, the key set and the pool.
class CVRKTrade : public CVRKTradeImpl {
public:
    using OwnerTrades = std::map<std::int32_t, TradeRecord*>;

    explicit CVRKTrade(const IContractLookup* master = nullptr);

    // The owner under which OnTradeMessage files trades: the logged-in user's id, given
    // at each log-in before the trade file is read (empty until then).
    void SetLoginId(const std::string& loginId);
    // Decodes the trade and adds it under the login id given; true.
    bool OnTradeMessage(VRK::Base::CTagValueReader& reader, TradeRecord& record) override;
    // Empties the per-owner maps; the keys seen are kept, so a trade sent again after a
    // reconnect is still recognised.
    void Clear() override;

    // False, changing nothing, when the same exchange trade was added before (for any
    // owner); else stores the trade proper under the owner and its KORVTradeID.
    bool AddTrade(const std::string& owner, const TradeRecord& record);
    // Runs change on the owner's stored trade of that number under the lock; false when
    // there is none. The trade's identity (segment, exchange order and trade numbers)
    // stays as it was.
    bool ModifyTrade(const std::string& owner, std::int32_t tradeId, const std::function<void(TradeRecord&)>& change);
    // A copy of the owner's trades in KORVTradeID order.
    TradeMap CopyOwnerTrades(const std::string& owner) const;

private:
    mutable VRK::Thread::CVRKLock m_ownerLock;
    std::string m_loginId;
    std::map<std::string, OwnerTrades> m_owners;
    // Every trade ever added, as the holder of its key; never released, as keys are kept.
    TradeRecordPool m_pool;
    std::unordered_set<TradeKeyRef, TradeKeyHash, TradeKeyEqual> m_keys;
};

// Thread: the session's work-pool thread and plug-in callers. m_userLock guards the
// per-user maps.
class CVRKPositionTrade : public CVRKTradeImpl {
public:
    using UserMap = std::map<std::string, TradeMap>;

    using CVRKTradeImpl::CVRKTradeImpl;

    // The user under which OnTradeMessage files trades, given at each log-in.
    void SetLoginId(const std::string& loginId);
    bool OnTradeMessage(VRK::Base::CTagValueReader& reader, TradeRecord& record) override;
    void Clear() override;

    // Inserts or replaces the trade proper under the user and its KORVTradeID.
    void AddTrade(const std::string& loginId, const TradeRecord& record);
    TradeMap CopyUserTrades(const std::string& loginId) const;

private:
    mutable VRK::Thread::CVRKLock m_userLock;
    std::string m_loginId;
    UserMap m_users;
};

}  // namespace VRK::KORV
