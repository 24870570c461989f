#pragma once
// Recording positions seams (net/access/position_seams.h) for tests: the trade feed, the
// manual-trade store and the position messages.

#include <mutex>
#include <string>
#include <vector>

#include "net/access/position_seams.h"

namespace VRK::KORV {

// Remembers every trade it was fed, with its view. One thread at a time; nothing is locked.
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
// One thread at a time; nothing is locked.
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
            if (known.KORVTradeID == trade.KORVTradeID &&
                FieldText(known.ExchangeTradeID) == FieldText(trade.ExchangeTradeID))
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

namespace VRK::Net {

// Records every call. Any thread; m_mutex guards what it records.
class CRecordingPositionMessages final : public IPositionMessages {
public:
    struct Eod {
        EodPositionRecord record;
        bool flag;
    };
    void ApplyServerPositions(VRK::Base::CTagValueReader&) override { Count(m_serverPositions); }
    void ApplyPositionHistory(VRK::Base::CTagValueReader&) override { Count(m_positionHistory); }
    void RecalcTotals() override { Count(m_recalcs); }
    void OnEOD(const EodPositionRecord& position, bool flag) override
    {
        std::lock_guard guard(m_mutex);
        m_eod.push_back({position, flag});
    }

    std::vector<Eod> EodPositions() const
    {
        std::lock_guard guard(m_mutex);
        return m_eod;
    }
    int ServerPositions() const { return Read(m_serverPositions); }
    int PositionHistory() const { return Read(m_positionHistory); }
    int Recalcs() const { return Read(m_recalcs); }

private:
    void Count(int& counter)
    {
        std::lock_guard guard(m_mutex);
        ++counter;
    }
    int Read(const int& counter) const
    {
        std::lock_guard guard(m_mutex);
        return counter;
    }

    mutable std::mutex m_mutex;
    std::vector<Eod> m_eod;
    int m_serverPositions = 0, m_positionHistory = 0, m_recalcs = 0;
};

}  // namespace VRK::Net
