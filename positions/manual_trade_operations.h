#pragma once
// The operations of the manual-trade store that the plug-in dispatcher, the host exports,
// the main frame and the importers call. The manual-trade store implements it; until then
// callers are built and tested against the recording fake
// (positions/tests/manual_trade_operations_fake.h).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/records/trade_record.h"

namespace VRK::KORV {

// What the store did with a batch of imported trades.
struct ImportCommit {
    std::vector<bool> Stored;  // per trade given, in order: taken as new (or a deleted external one revived)
    std::size_t StoredCount = 0;
    // Every trade taken reached the file (written and flushed) before the call returned. False:
    // none of the batch was kept, in memory, in the file or in the positions; Error says why.
    bool Written = true;
    std::string Error;
};

// Thread: the caller's (session reply thread, UI thread, plug-in threads); the store
// serialises itself.
class IManualTradeOperations {
public:
    virtual ~IManualTradeOperations() = default;

    // A new key is stored, written and fed to the positions (view 3): nothing returned. A
    // known key changes nothing and returns a copy of the stored trade.
    virtual std::optional<TradeRecord> InsertTradeIfNew(const TradeRecord& trade) = 0;
    // A server trade of the day: false when already known.
    virtual bool TrackServerTrade(const TradeRecord& trade) = 0;
    // A virtual trade (any kind but 1): false when refused or already held.
    virtual bool AddVirtualTrade(const TradeRecord& trade) = 0;
    // The importers' commit: each trade of a new key (and each deleted external trade given
    // again) takes the next record number and is written into its slot, the whole batch is
    // flushed to the file, and only then are its trades kept, fed to the positions (the local
    // view, and the day view for the program's own order sources), told to the trade book and
    // to the plug-ins (32100 each); a known key changes nothing. When the batch does not reach
    // the file (none open: "LocalTrade" off; a write the system refused) nothing of it stays
    // and Written is false. Callers say "imported" only of a Written commit. Any thread (the
    // UI thread, an import worker); one call holds the store for the whole batch.
    virtual ImportCommit CommitImportedTrades(const std::vector<TradeRecord>& trades) = 0;
    // Inserts, replaces or deletes (Deleted set) by key; a new record number is written
    // into trade. notify: send 32100 with the stored trade.
    virtual void SaveTrade(TradeRecord& trade, bool notify) = 0;
    // Plug-in message 32101: a new key is stored, a deleted one revived, a live one kept.
    virtual void AddOrRestoreTrade(const TradeRecord& trade) = 0;
    // Plug-in message 32104: every matching trade takes the state; 32100 follows.
    virtual void SetTradesState(std::string_view exchange, std::string_view securityId,
                                std::string_view exchangeOrderId, std::string_view exchangeTradeId,
                                std::int64_t exchangeTradeTime, std::int32_t state) = 0;
    // A copy of the stored trade of the key, all zeros when absent.
    virtual TradeRecord GetTrade(const TradeRecord& key) = 0;
    // Name "All" (over 32 characters): every stored trade, deleted ones too; else the
    // trades of that Symbol.
    virtual void GetLocalTrades(std::string_view name, std::vector<TradeRecord>& list) = 0;
    // The trade book's strategy-name conversion; the stored trade as it was before.
    virtual TradeRecord ConvertStrategyName(const TradeRecord& trade, bool wholeRow) = 0;
    // Corporate actions: ExchangeTradeID -> trade of the action's day.
    virtual std::map<std::string, TradeRecord> FindActionTrades(std::string_view actionKey) = 0;
    // Corporate actions: copies of the live trades (not deleted, SecurityID not beginning
    // with '~') whose Exchange followed by Symbol is exchangeSymbol and whose day is on or
    // before actionDay (seconds, 00:00 UTC), in store order.
    virtual std::vector<TradeRecord> FindTradesSince(std::int64_t actionDay, std::string_view exchangeSymbol) = 0;
    // Corporate actions: net settlement trades up to the chosen day.
    virtual std::map<std::string, TradeRecord> FindTradesUpTo(std::string_view actionKey) = 0;
    // The delete-data dialog's filter; addRow: a match becomes a row of its view grid.
    virtual bool MatchDeleteFilter(const TradeRecord& trade, bool addRow) = 0;
    // The delete-data dialog's View (every kind but "Carry Forward").
    virtual void ListTradesForDelete() = 0;
    // The delete-data dialog's View with "Carry Forward".
    virtual void ShowTradesForDelete() = 0;
    // The delete-data dialog's Save with "Carry Forward"; false when a write failed.
    virtual bool CommitDeleteData() = 0;
};

}  // namespace VRK::KORV
