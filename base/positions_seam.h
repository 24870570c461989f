#pragma once

// What the base library and the sessions need of the positions subsystem: the net-position
// engine that every trade feeds, and the manual-trade store. The positions subsystem
// implements both; until then, and in tests, the recording fakes below stand in.

#include <cstdint>
#include <string>
#include <vector>

#include "base/trade_record.h"

namespace VRK::KORV {

// Views of the net positions.
inline constexpr std::int32_t kPositionViewLive = 1;      // live and downloaded trades
inline constexpr std::int32_t kPositionViewEndOfDay = 2;
inline constexpr std::int32_t kPositionViewManual = 3;    // manual trades

// The net-position engine (CNetPositionManager). Thread: the session's work-pool thread
// and the UI thread; the engine guards itself.
class INetPositionEngine {
public:
    virtual ~INetPositionEngine() = default;
    // Feeds one trade into the positions of the view, making the position on first sight.
    virtual void OnTrade(const TradeRecord& trade, std::int32_t view) = 0;
    // Empties every position, subscription and total and makes the view entries again.
    virtual void ResetViews(std::int32_t views) = 0;
    // Gives every position without a contract its security-master entry.
    virtual void AttachContracts() = 0;
};

// The manual-trade store (CManualTradeProfile): keeps whole 1,128-byte records, tail
// included. Thread: as the engine.
class IManualTradeStore {
public:
    virtual ~IManualTradeStore() = default;
    // Opens and loads the store once; IsLoaded tells callers not to load it again.
    virtual bool Load(const std::string& name) = 0;
    virtual bool IsLoaded() const = 0;
    // Stores a trade whose key is new; a known key changes nothing (false).
    virtual bool InsertTradeIfNew(const TradeRecord& trade) = 0;
    // Multiplier at least 1, strike and expiry corrected from the security master.
    virtual void ReconcileWithMaster(TradeRecord& trade) = 0;
};

// Remembers every trade it was fed, with its view.
class CRecordingPositionEngine : public INetPositionEngine {
public:
    struct Fed {
        TradeRecord trade;
        std::int32_t view;
    };
    void OnTrade(const TradeRecord& trade, std::int32_t view) override { fed.push_back({trade, view}); }
    void ResetViews(std::int32_t views) override { resets.push_back(views); }
    void AttachContracts() override { ++attachCalls; }

    std::vector<Fed> fed;
    std::vector<std::int32_t> resets;
    int attachCalls = 0;
};

// Keeps the trades it was given, new keys only, by KORVTradeID and exchange trade number.
class CRecordingManualTrades : public IManualTradeStore {
public:
    bool Load(const std::string& name) override
    {
        loadedName = name;
        return loaded = true;
    }
    bool IsLoaded() const override { return loaded; }
    bool InsertTradeIfNew(const TradeRecord& trade) override
    {
        for (const TradeRecord& known : trades) {
            if (known.KORVTradeID == trade.KORVTradeID
                && FieldText(known.ExchangeTradeID) == FieldText(trade.ExchangeTradeID))
                return false;
        }
        trades.push_back(trade);
        return true;
    }
    void ReconcileWithMaster(TradeRecord& trade) override
    {
        if (trade.Multiplier <= 0)
            trade.Multiplier = 1;
        ++reconciled;
    }

    bool loaded = false;
    std::string loadedName;
    std::vector<TradeRecord> trades;
    int reconciled = 0;
};

}  // namespace VRK::KORV
