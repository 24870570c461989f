#include "trades/corporate_action_rules.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/log/vrk_log.h"
#include "base/time_util.h"
#include "base/wire/tag_value.h"
#include "positions/manual_trades/manual_trade_codec.h"

namespace VRK::KORV {
namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr std::int64_t kDaySeconds = 86'400;
// Trade times up to this are whole seconds; above it, nanoseconds.
constexpr std::int64_t kLargestSecondsTime = 100'000'000'000;
constexpr std::uint8_t kSideBuy = 1;
constexpr std::uint8_t kSideSell = 2;
constexpr std::int32_t kProductIntraday = 3;
constexpr const char* kTagPrefix = "CA";
constexpr std::size_t kTagPrefixChars = 4;  // "CA", the operator digit and ':'
constexpr double kFutureStrike = -0.01;

std::int64_t DayOf(std::int64_t tradeTime)
{
    const std::int64_t seconds = tradeTime <= kLargestSecondsTime ? tradeTime : tradeTime / kNsPerSecond;
    return seconds / kDaySeconds * kDaySeconds;
}

template <std::size_t N>
std::string_view Text(const char (&field)[N])
{
    return FieldText(field, N);
}

template <std::size_t N>
void SetText(char (&field)[N], std::string_view text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

std::string Upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// "%.2lf" without the process locale: Qt sets LC_ALL from the environment, and a log line
// must not depend on it.
std::string Fixed2(double value)
{
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return result.ec == std::errc{} ? std::string(buffer, result.ptr) : std::string("0.00");
}

bool IsActionTag(std::string_view id)
{
    return id.size() >= kTagPrefixChars && id.starts_with(kTagPrefix) &&
           std::isdigit(static_cast<unsigned char>(id[2])) && id[3] == ':';
}

std::string_view WithdrawPrefix(std::int32_t op)
{
    switch (op) {
    case kActionBonus:
        return "BonusRevertTrade:";
    case kActionDividend:
        return "DividendRevertTrade:";
    case kActionSplit:
        return "SplitRevertTrade:";
    default:
        return "RevertTrade:";
    }
}

// The contract texts the option test reads, from the master when the trade has neither.
struct ContractTexts {
    std::string OptionType;
    std::string SecurityType;
    double Strike = 0;
};

ContractTexts ContractOf(const TradeRecord& trade)
{
    ContractTexts c{Upper(Text(trade.OptionType)), Upper(Text(trade.SecurityType)), trade.StrikePrice};
    if (c.OptionType.empty() && c.SecurityType.empty() && trade.Master != nullptr) {
        c.OptionType = Upper(FieldText(trade.Master->OptionType, sizeof trade.Master->OptionType));
        c.SecurityType = Upper(FieldText(trade.Master->SecurityType, sizeof trade.Master->SecurityType));
        c.Strike = trade.Master->StrikePrice;
    }
    return c;
}

std::int64_t DefaultNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string TrimRight(std::string_view text)
{
    const auto last = text.find_last_not_of(" \t");
    return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::string ActionTradeKey(std::int64_t actionDay, std::string_view exchange, std::string_view symbol)
{
    return ":" + VRK::Util::FormatTime(actionDay, "dd-MMM-yyyy", true) + std::string(exchange) + std::string(symbol);
}

std::string ActionDateText(std::int64_t actionDay) { return VRK::Util::FormatTime(actionDay, "ddMMMyyyy", true); }

std::int64_t ActionDayOf(std::string_view dateText)
{
    return VRK::Util::ParseDateTime(Upper(dateText), "ddMMMyyyy", true);
}

std::string ActionTag(std::int32_t op, std::int64_t actionDay)
{
    return std::string(kTagPrefix) + std::to_string(op) + ":" + ActionDateText(actionDay);
}

std::int64_t ActionTradeTime(std::int64_t actionDay)
{
    const std::int64_t offset = std::max<std::int64_t>(0, VRK::Util::GetUtcOffsetSeconds());
    return (actionDay + offset) * kNsPerSecond + actionDay;
}

std::string ActionTradeLine(std::string_view prefix, const TradeRecord& t, bool withKorvTradeId)
{
    std::string line(prefix);
    line += " Exchange: ";
    line += Text(t.Exchange);
    line += " Symbol: ";
    line += Text(t.Symbol);
    line += " SecurityType: ";
    line += Text(t.SecurityType);
    line += " ExpiryDate: ";
    line += Text(t.ExpiryDate);
    line += " OptionType: ";
    line += Text(t.OptionType);
    line += " StrikePrice: " + Fixed2(t.StrikePrice);
    line += " TradeID: ";
    line += Text(t.ExchangeTradeID);
    line += " ExchangeOrderID: ";
    line += Text(t.ExchangeOrderID);
    if (withKorvTradeId)
        line += " KORVTradeID: " + std::to_string(t.KORVTradeID);
    line += t.Side == kSideBuy ? " Side: Buy" : " Side: Sell";
    line += t.ProductType == kProductIntraday ? " ProductType: INTRADAY" : " ProductType: CARRY";
    line += " Qty: " + std::to_string(t.Quantity);
    line += " Price: " + Fixed2(t.Price);
    return line;
}

CorporateActionRules::CorporateActionRules(ICorporateActionHost& host, NowNs now)
    : m_host(host), m_tradeId(now ? now() : DefaultNow())
{}

bool CorporateActionRules::BookedBy(const TradeRecord& trade, std::int32_t op, std::int64_t actionDay)
{
    if (trade.Feature != kFeatureCorporateAction)
        return false;
    const std::string_view id = Text(trade.ExchangeOrderID);
    // Adjusting trades of earlier programs carry no tag: their day is all that names them.
    if (!IsActionTag(id))
        return DayOf(trade.ExchangeTradeTime) == actionDay;
    return id == ActionTag(op, actionDay);
}

CorporateActionRules::Outcome CorporateActionRules::ProcessTrades(const CorporateActionInput& action)
{
    m_action = action;
    m_action.NewSymbol = TrimRight(action.NewSymbol);
    const std::int64_t t = m_action.ActionDay;
    const std::int32_t op = m_action.Operator;
    Outcome outcome;

    // Held trades: the symbol's live trades up to the day. This action's own earlier trades
    // are withdrawn (a re-run), dividends' are cash and hold no shares; other adjustments
    // are shares held and take part.
    std::vector<TradeRecord> held;
    for (const TradeRecord& trade : m_host.FindTradesSince(t, m_action.Exchange + m_action.Symbol)) {
        if (trade.Quantity == 0)
            continue;
        if (trade.Feature != kFeatureCorporateAction) {
            held.push_back(trade);
        } else if (BookedBy(trade, op, t)) {
            Withdraw(trade, WithdrawPrefix(op), false);
            ++outcome.Withdrawn;
        } else if (IsActionTag(Text(trade.ExchangeOrderID)) && trade.ExchangeOrderID[2] - '0' != kActionDividend) {
            held.push_back(trade);
        }
    }
    if (!m_action.NewSymbol.empty()) {
        const std::string_view prefix = op == kActionBonus ? "BonusRevertTradeNewSymbol:" : WithdrawPrefix(op);
        for (const TradeRecord& trade : m_host.FindTradesSince(t, m_action.Exchange + m_action.NewSymbol)) {
            if (trade.Quantity != 0 && BookedBy(trade, op, t)) {
                Withdraw(trade, prefix, false);
                ++outcome.Withdrawn;
            }
        }
    }
    for (const TradeRecord& trade : held) {
        switch (op) {
        case kActionBonus:
            MakeBonusTrades(trade, t);
            break;
        case kActionDividend:
            MakeDividendTrades(trade, t);
            break;
        case kActionSplit:
            MakeSplitTrades(trade, t);
            break;
        case kActionRights:
            MakeRightsTrades(trade, t);
            break;
        case kActionSymbolChange:
            MakeSymbolChangeTrades(trade, t);
            break;
        default:
            continue;
        }
        ++outcome.Made;
    }
    if (outcome.Withdrawn > 0 || outcome.Made > 0)
        m_host.RefreshDeleteView();
    return outcome;
}

int CorporateActionRules::WithdrawListedAction(const CorporateActionRecord& action, bool clearState)
{
    const std::int64_t t = ActionDayOf(action.DateText);
    std::vector<std::string> symbols{action.Symbol};
    if (std::string newSymbol = TrimRight(action.NewSymbol); !newSymbol.empty())
        symbols.push_back(std::move(newSymbol));
    int withdrawn = 0;
    for (const std::string& symbol : symbols) {
        for (const auto& [id, trade] : m_host.FindActionTrades(ActionTradeKey(t, action.Exchange, symbol))) {
            if (BookedBy(trade, action.Operator, t)) {
                Withdraw(trade, WithdrawPrefix(action.Operator), clearState);
                ++withdrawn;
            }
        }
    }
    return withdrawn;
}

void CorporateActionRules::Withdraw(TradeRecord trade, std::string_view prefix, bool clearState)
{
    trade.Deleted = 1;
    trade.Field5029 = 1;
    if (clearState)
        trade.Field5002 = 0;
    m_host.WriteLog(ActionTradeLine(prefix, trade, true));
    Send(trade);
}

void CorporateActionRules::Send(const TradeRecord& trade)
{
    VRK::Base::CTagValueMessage message(VRK::Base::kTagValueModePlain);
    EncodeActionTradeMessage(message, trade);
    if (!m_host.SendPluginData(message) && !m_reportedUnbound) {
        m_reportedUnbound = true;
        VRK::Util::CVRKLog::Log("PluginDataSend is not bound: corporate-action trades are not stored", 0,
                                "VRK::KORV::CorporateActionRules::Send", __LINE__);
    }
}

std::string CorporateActionRules::ActionSymbol() const
{
    return m_action.NewSymbol.empty() ? m_action.Symbol : m_action.NewSymbol;
}

void CorporateActionRules::Book(TradeRecord& trade, std::int64_t t, std::string_view symbol, std::string_view prefix)
{
    trade.Deleted = 0;
    trade.Field5029 = 1;
    trade.Field5002 = 0;
    ++m_tradeId;
    trade.OrderTime = m_tradeId;
    SetText(trade.ExchangeTradeID, std::to_string(m_tradeId));
    SetText(trade.ExchangeOrderID, ActionTag(m_action.Operator, t));
    SetText(trade.Symbol, symbol);
    trade.ExchangeOrderTime = t;
    trade.ExchangeTradeTime = ActionTradeTime(t);
    trade.Feature = kFeatureCorporateAction;
    Send(trade);
    if (!prefix.empty())
        m_host.WriteLog(ActionTradeLine(prefix, trade, false));
}

void CorporateActionRules::MakeScaledTrade(const TradeRecord& held, std::int64_t t, std::int64_t n,
                                           std::string_view name, std::string_view newPrefix)
{
    const std::int64_t added = n - held.Quantity;
    if (added > 0 && added <= std::numeric_limits<std::int32_t>::max()) {
        TradeRecord trade = held;
        trade.Quantity = static_cast<std::int32_t>(added);
        trade.Volume = trade.Quantity;
        trade.Price = 0;
        Book(trade, t, ActionSymbol(), newPrefix);
        return;
    }
    const std::string what(name);
    std::string prefix = what + " Time Trade not Process Error:: TradeQty: " + std::to_string(held.Quantity) + what +
                         " Calculate Qty: " + std::to_string(n);
    prefix += n > 0 ? " " + what + " Calculate Qty less then TradeQty "
                    : " " + what + " Calculate Qty should be Greater than Zero ";
    m_host.WriteLog(ActionTradeLine(prefix, held, true));
}

// Whole shares: n = Q x (a + b) div b in 64-bit integers (a double product loses a share
// where (a + b) / b has no exact binary form, as 2:5 on 45).
void CorporateActionRules::MakeBonusTrades(const TradeRecord& held, std::int64_t t)
{
    const std::int64_t a = m_action.FirstRatio, b = m_action.SecondRatio;
    const std::int64_t n = b > 0 && a >= 0 ? std::int64_t{held.Quantity} * (a + b) / b : 0;
    MakeScaledTrade(held, t, n, "Bonus", "BonusNewTrade:");
}

void CorporateActionRules::MakeSplitTrades(const TradeRecord& held, std::int64_t t)
{
    const std::int64_t a = m_action.FirstRatio, b = m_action.SecondRatio;
    const std::int64_t n = b > 0 && a >= 0 ? std::int64_t{held.Quantity} * a / b : 0;
    MakeScaledTrade(held, t, n, "Split", "SplitNewTrade:");
}

void CorporateActionRules::MakeRightsTrades(const TradeRecord& held, std::int64_t t)
{
    const std::int64_t oldLot = m_action.FirstRatio, newLot = m_action.SecondRatio;
    const std::int64_t q = oldLot > 0 ? std::llabs(held.Quantity / oldLot * (newLot - oldLot)) : 0;
    if (q == 0 || q > std::numeric_limits<std::int32_t>::max()) {
        // A trade of no quantity could never be told apart to withdraw it: none is booked.
        m_host.WriteLog(
            ActionTradeLine("Rights Time Trade not Process Error:: TradeQty: " + std::to_string(held.Quantity) +
                                "Rights Calculate Qty: " + std::to_string(q),
                            held, true));
        return;
    }
    const ContractTexts contract = ContractOf(held);
    const double close = m_action.ClosePrice;
    const double s = m_action.ExistingShares + m_action.Entitlement;
    const double d = (close - m_action.IssuePrice) * m_action.Entitlement / s;
    const double r = (close - d) / close;
    const bool option = (held.ScriptID[0] != '~' && Contains(contract.OptionType, "CE")) ||
                        Contains(contract.OptionType, "PE") || contract.Strike > 0 ||
                        Contains(contract.SecurityType, "OPT");
    double strike = 0;
    if (option) {
        const double x = r * contract.Strike * 100;
        strike = (x < 0 ? std::ceil(x - 0.5) : std::floor(x + 0.5)) / 100;
    }
    TradeRecord trade = held;
    trade.Quantity = static_cast<std::int32_t>(q);
    trade.Volume = trade.Quantity;
    if (Text(trade.SecurityType).starts_with("FUT")) {
        SetText(trade.OptionType, "XX");
        trade.StrikePrice = kFutureStrike;
    } else {
        trade.StrikePrice = strike;
    }
    Book(trade, t, ActionSymbol(), "SplitNewTrade:");
}

void CorporateActionRules::MakeDividendTrades(const TradeRecord& held, std::int64_t t)
{
    const ContractTexts contract = ContractOf(held);
    if (Contains(contract.OptionType, "CE") || Contains(contract.OptionType, "PE") || contract.Strike > 0 ||
        Contains(contract.SecurityType, "OPT")) {
        m_host.WriteLog(ActionTradeLine("Dividend Time Trade not Process OptionContract::", held, true));
        return;
    }
    TradeRecord copy = held;
    if (copy.Master == nullptr) {
        VRK::KORV::MasterRequest request;
        request.Kind = kMasterContractOverTypes;
        request.S[kReqSegment] = std::string(Text(held.Exchange));
        request.S[kReqType] = std::string(Text(held.SecurityType));
        request.S[kReqSymbol] = std::string(Text(held.Symbol));
        request.S[kReqExpiry] = std::string(Text(held.ExpiryDate));
        request.S[kReqOptionType] = std::string(Text(held.OptionType));
        request.S[kReqStrike] = Fixed2(held.StrikePrice);
        MasterTextList answers;
        if (m_host.MasterRequest(request, &answers, kMasterAnswerLimit) && request.Result != nullptr) {
            copy.Master = request.Result;
            SetText(copy.Exchange, FieldText(request.Result->Exchange, sizeof request.Result->Exchange));
            SetText(copy.SecurityID, FieldText(request.Result->SecurityID, sizeof request.Result->SecurityID));
        }
    }
    TradeRecord first = copy;
    first.Side = held.Side == kSideSell ? kSideSell : kSideBuy;
    first.Quantity = held.Quantity;
    first.Volume = held.Quantity;
    first.Price = 0;
    Book(first, t, ActionSymbol(), "DividendNewTrade:");
    TradeRecord second = copy;
    second.Side = held.Side == kSideSell ? kSideBuy : kSideSell;
    second.Quantity = held.Quantity;
    second.Volume = held.Quantity;
    second.Price = m_action.Dividend;
    Book(second, t, ActionSymbol(), "DividendNewTrade:");
}

void CorporateActionRules::MakeSymbolChangeTrades(const TradeRecord& held, std::int64_t t)
{
    TradeRecord closing = held;
    closing.Side = held.Side == kSideBuy ? kSideSell : kSideBuy;
    closing.Volume = held.Quantity;
    Book(closing, t, m_action.Symbol, {});
    TradeRecord opening = held;
    opening.Side = held.Side == kSideBuy ? kSideBuy : kSideSell;
    opening.Volume = held.Quantity;
    Book(opening, t, ActionSymbol(), "BonusNewTrade:");
}

}  // namespace VRK::KORV
