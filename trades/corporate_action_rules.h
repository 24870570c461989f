#pragma once
// The rules of a corporate action: which stored trades an action holds, the adjusting trades
// each operator books (bonus, dividend, split, rights, symbol change), the withdrawal of an
// action's earlier trades, and the log line of every step. Every trade, and every
// withdrawal, goes to the host's plug-in dispatcher as message 32051, which stores it.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/master/master_query.h"
#include "base/records/trade_record.h"
#include "trades/bonus_split_profile.h"

namespace VRK::Base {
class CTagValueMessage;
}

namespace VRK::KORV {

inline constexpr std::int32_t kFeatureCorporateAction = 17;  // shown as "BonusSplit"
inline constexpr std::int32_t kMasterAnswerLimit = 30;

// What the rules reach of the host. The program's implementation sits over the export
// table, the manual-trade store, the security master and the binary log; tests record.
// Thread: the UI thread of the corporate-action dialog.
class ICorporateActionHost {
public:
    virtual ~ICorporateActionHost() = default;
    // PluginDataSend with a 32051 the host finishes in place; false when the export is not
    // bound, and nothing was sent.
    virtual bool SendPluginData(VRK::Base::CTagValueMessage& message) = 0;
    // The manual-trade store's finders.
    virtual std::vector<TradeRecord> FindTradesSince(std::int64_t actionDay, std::string_view exchangeSymbol) = 0;
    virtual std::map<std::string, TradeRecord> FindActionTrades(std::string_view actionKey) = 0;
    // GetMasterRequest; false when the export is not bound.
    virtual bool MasterRequest(VRK::KORV::MasterRequest& request, MasterTextList* list, std::int32_t limit) = 0;
    // One binary-log entry of type "C".
    virtual void WriteLog(const std::string& line) = 0;
    // The delete-data dialog lists its trades again, when it is open.
    virtual void RefreshDeleteView() = 0;
};

// The action as the rules see it. ActionDay is t: 00:00 UTC of the action's calendar date.
struct CorporateActionInput {
    std::int32_t Operator = kActionBonus;
    std::string Exchange;
    std::string Symbol;
    std::string NewSymbol;  // trailing blanks are not part of it
    std::int64_t ActionDay = 0;
    std::int32_t FirstRatio = 0;
    std::int32_t SecondRatio = 0;
    double Dividend = 0;
    double ClosePrice = 0, IssuePrice = 0;
    double Entitlement = 0, ExistingShares = 0;
};

// ":" + the day as "dd-MMM-yyyy" + exchange + symbol: the trade-search key.
std::string ActionTradeKey(std::int64_t actionDay, std::string_view exchange, std::string_view symbol);
// "ddMMMyyyy" of the day itself, in every zone.
std::string ActionDateText(std::int64_t actionDay);
// The day of a "ddMMMyyyy" text (00:00 UTC); 0 when it is not a date.
std::int64_t ActionDayOf(std::string_view dateText);
// The ExchangeOrderID that names an action on its adjusting trades: "CA" + operator + ":" +
// "ddMMMyyyy".
std::string ActionTag(std::int32_t op, std::int64_t actionDay);
// (t + u) x 10^9 + t, u the zone's offset from UTC, counted 0 west of UTC, so the trade falls
// on the action's own day in every zone.
std::int64_t ActionTradeTime(std::int64_t actionDay);
// The new-trade, skip and withdrawal line of a trade, "%.2lf" whatever the process locale.
std::string ActionTradeLine(std::string_view prefix, const TradeRecord& trade, bool withKorvTradeId);
std::string TrimRight(std::string_view text);

// Thread: the UI thread of the corporate-action dialog, which owns it.
class CorporateActionRules {
public:
    using NowNs = std::function<std::int64_t()>;  // nanoseconds since 1970 (UTC)

    explicit CorporateActionRules(ICorporateActionHost& host, NowNs now = {});

    ICorporateActionHost& Host() { return m_host; }

    struct Outcome {
        int Withdrawn = 0;
        int Made = 0;  // makers called
    };
    // The trade step of Process: select, withdraw under the old and the new symbol, make.
    Outcome ProcessTrades(const CorporateActionInput& action);

    // The makers, one held trade each, reading the action last given to ProcessTrades (or
    // SetAction).
    void SetAction(const CorporateActionInput& action) { m_action = action; }
    void MakeBonusTrades(const TradeRecord& held, std::int64_t t);
    void MakeDividendTrades(const TradeRecord& held, std::int64_t t);
    void MakeSplitTrades(const TradeRecord& held, std::int64_t t);
    void MakeRightsTrades(const TradeRecord& held, std::int64_t t);
    void MakeSymbolChangeTrades(const TradeRecord& held, std::int64_t t);

    // The delete and revert passes of a listed action: its trades of its day under its
    // symbol and new symbol, those it booked (its tag, or an untagged adjustment of the day)
    // withdrawn. clearState: the revert's state byte 0 as well. Returns the withdrawn count.
    int WithdrawListedAction(const CorporateActionRecord& action, bool clearState);

    // Whether a stored adjusting trade was booked by the action (operator, day).
    static bool BookedBy(const TradeRecord& trade, std::int32_t op, std::int64_t actionDay);

    std::int64_t LastTradeId() const { return m_tradeId; }

private:
    void Withdraw(TradeRecord trade, std::string_view prefix, bool clearState);
    // Common fields, id and send; the line follows when prefix is not empty.
    void Book(TradeRecord& trade, std::int64_t t, std::string_view symbol, std::string_view prefix);
    void Send(const TradeRecord& trade);
    void MakeScaledTrade(const TradeRecord& held, std::int64_t t, std::int64_t n, std::string_view name,
                         std::string_view newPrefix);
    std::string ActionSymbol() const;

    ICorporateActionHost& m_host;
    CorporateActionInput m_action;
    std::int64_t m_tradeId = 0;
    bool m_reportedUnbound = false;
};

}  // namespace VRK::KORV
