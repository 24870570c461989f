/*
 * Stands in for the manual-trade store in tests: an operation appends an entry with its arguments
 * to one list and then answers from a few scripted flags and a scripted trade list. A test sets
 * the script, runs the code under test, and reads the list back through Calls. The list is guarded
 * by a mutex, so calls may come from several threads. The script is not guarded, so set it before
 * such threads start.
 */
#pragma once
// A manual-trade store that records every call it gets and answers from a script.

#include <mutex>
#include <string>
#include <vector>

#include "positions/manual_trade_operations.h"

namespace VRK::KORV::Testing {

// The entries are built with positional braces such as {"SaveTrade", trade, notify}, so the order
// of Operation, Trade and Flag matters: a field put between them would break or shift those
// initializers.
struct ManualTradeCall {
    std::string Operation{};
    TradeRecord Trade = MakeEmptyTrade();
    bool Flag = false;
    std::string Text{};  // names, keys and the state's texts joined by '|'
    std::int64_t Number = 0;
};

class CRecordingManualTradeOperations final : public IManualTradeOperations {
public:
    // An empty answer means the key was new. With SetKnown(true) the trade handed in comes back as
    // if it were the one already stored.
    std::optional<TradeRecord> InsertTradeIfNew(const TradeRecord& trade) override
    {
        Record({"InsertTradeIfNew", trade});
        return m_known ? std::optional<TradeRecord>(trade) : std::nullopt;
    }
    bool TrackServerTrade(const TradeRecord& trade) override
    {
        Record({"TrackServerTrade", trade});
        return m_accept;
    }
    bool AddVirtualTrade(const TradeRecord& trade) override
    {
        Record({"AddVirtualTrade", trade});
        return m_accept;
    }
    // Records one entry per trade, so a batch of three leaves three entries and an empty batch
    // leaves none. Stored runs parallel to the trades given. A refused trade has Stored false with
    // Written true; a failed write has Written false and an Error text. ApplyManualTradeChange
    // answers these two as known and as not written.
    ImportCommit CommitImportedTrades(const std::vector<TradeRecord>& trades) override
    {
        ImportCommit commit;
        for (const TradeRecord& trade : trades) {
            Record({"CommitImportedTrades", trade});
            commit.Stored.push_back(m_accept && m_written);
            commit.StoredCount += m_accept && m_written ? 1 : 0;
        }
        commit.Written = m_written;
        if (!m_written)
            commit.Error = "scripted write failure";
        return commit;
    }
    void SaveTrade(TradeRecord& trade, bool notify) override { Record({"SaveTrade", trade, notify}); }
    void AddOrRestoreTrade(const TradeRecord& trade) override { Record({"AddOrRestoreTrade", trade}); }
    // The keys and the state are joined into Text, for example "NSECM|1000|O1|T1|3"; the trade
    // time goes into Number instead.
    void SetTradesState(std::string_view exchange, std::string_view securityId, std::string_view exchangeOrderId,
                        std::string_view exchangeTradeId, std::int64_t exchangeTradeTime, std::int32_t state) override
    {
        ManualTradeCall call{"SetTradesState"};
        call.Text = std::string(exchange) + "|" + std::string(securityId) + "|" + std::string(exchangeOrderId) + "|" +
                    std::string(exchangeTradeId) + "|" + std::to_string(state);
        call.Number = exchangeTradeTime;
        Record(std::move(call));
    }
    TradeRecord GetTrade(const TradeRecord& key) override
    {
        Record({"GetTrade", key});
        return MakeEmptyTrade();
    }
    void GetLocalTrades(std::string_view name, std::vector<TradeRecord>& list) override
    {
        ManualTradeCall call{"GetLocalTrades"};
        call.Text = std::string(name);
        Record(std::move(call));
        // Appends to the caller's list and leaves what is already in it.
        list.insert(list.end(), m_localTrades.begin(), m_localTrades.end());
    }
    TradeRecord ConvertStrategyName(const TradeRecord& trade, bool wholeRow) override
    {
        Record({"ConvertStrategyName", trade, wholeRow});
        return MakeEmptyTrade();
    }
    std::map<std::string, TradeRecord> FindActionTrades(std::string_view actionKey) override
    {
        ManualTradeCall call{"FindActionTrades"};
        call.Text = std::string(actionKey);
        Record(std::move(call));
        return {};
    }
    std::map<std::string, TradeRecord> FindTradesUpTo(std::string_view actionKey) override
    {
        ManualTradeCall call{"FindTradesUpTo"};
        call.Text = std::string(actionKey);
        Record(std::move(call));
        return {};
    }
    // Returns the whole scripted list; neither the day nor the symbol filters it, they are just
    // recorded.
    std::vector<TradeRecord> FindTradesSince(std::int64_t actionDay, std::string_view exchangeSymbol) override
    {
        ManualTradeCall call{"FindTradesSince"};
        call.Text = std::string(exchangeSymbol);
        call.Number = actionDay;
        Record(std::move(call));
        return m_localTrades;
    }
    bool MatchDeleteFilter(const TradeRecord& trade, bool addRow) override
    {
        Record({"MatchDeleteFilter", trade, addRow});
        return m_accept;
    }
    void ListTradesForDelete() override { Record({"ListTradesForDelete"}); }
    void ShowTradesForDelete() override { Record({"ShowTradesForDelete"}); }
    // Succeeds whatever SetAccept and SetWritten say.
    bool CommitDeleteData() override
    {
        Record({"CommitDeleteData"});
        return true;
    }

    // ---- script and record
    void SetAccept(bool accept) { m_accept = accept; }  // TrackServerTrade, AddVirtualTrade, MatchDeleteFilter, commits
    void SetWritten(bool written) { m_written = written; }  // CommitImportedTrades reaches the file
    void SetKnown(bool known) { m_known = known; }      // InsertTradeIfNew finds the key
    void SetLocalTrades(std::vector<TradeRecord> trades) { m_localTrades = std::move(trades); }
    // Hands out a copy taken under the lock, so a test can go through it while further calls
    // arrive.
    std::vector<ManualTradeCall> Calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    void Record(ManualTradeCall call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }

    // Mutable so that the const Calls can lock it.
    mutable std::mutex m_mutex;
    std::vector<ManualTradeCall> m_calls;
    std::vector<TradeRecord> m_localTrades;
    bool m_accept = true;
    bool m_written = true;
    bool m_known = false;
};

}  // namespace VRK::KORV::Testing
