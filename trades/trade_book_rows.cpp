#include "trades/trade_book_rows.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/code_tables.h"
#include "base/master_record.h"
#include "base/tags.h"
#include "base/time_util.h"
#include "plugins/plugin_dispatch.h"
#include "positions/manual_trades/manual_trade_codec.h"

namespace VRK::KORV {
namespace {

using Type = TradeBookCellType;
constexpr int L = 0, R = 1, C = 2;

constexpr std::int64_t kLargestSecondsTime = 100'000'000'000;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr std::int32_t kFeatureManual = 0;
constexpr std::int32_t kFeatureExternal = 14;
constexpr std::int32_t kFeatureLocal = 15;
constexpr std::int32_t kFeatureCarryForward = 16;
constexpr std::int32_t kFeatureBonusSplit = 17;
constexpr std::int32_t kProductIntraday = 3;
constexpr int kRowDecimals = 6;  // the row's "%.6lf"
constexpr const char* kTimePattern = "yyyyMMdd-HH:mm:ss";
constexpr std::uint8_t kTradeReplyFlag = 1;

// Columns an external trade keeps fixed: Server, the three numbers, the exchange's ids, Feature.
constexpr std::uint64_t kExternalFixed = (1ULL << kTbServer) | (1ULL << kTbKORVTradeID) | (1ULL << kTbKORVOrderID) |
                                         (1ULL << kTbOrderID) | (1ULL << kTbExchangeOrderID) |
                                         (1ULL << kTbExchangeTradeID) | (1ULL << kTbFeature);
constexpr std::uint64_t kAllColumns = (1ULL << kTradeBookColumnCount) - 1;

// The cells a rewrite takes from the given trade.
constexpr std::uint64_t kRewritten = (1ULL << kTbSide) | (1ULL << kTbOrderType) | (1ULL << kTbQuantity) |
                                     (1ULL << kTbPendingQuantity) | (1ULL << kTbPrice) | (1ULL << kTbClientID) |
                                     (1ULL << kTbReferenceText) | (1ULL << kTbManagerID) | (1ULL << kTbMemberID) |
                                     (1ULL << kTbCTCLID) | (1ULL << kTbProductType) | (1ULL << kTbOpenClose) |
                                     (1ULL << kTbTerminalInfo) | (1ULL << kTbPancard) | (1ULL << kTbFeature) |
                                     (1ULL << kTbStrategyName) | (1ULL << kTbPluginID) | (1ULL << kTbTradeRate);

template <std::size_t N>
std::string_view Text(const char (&field)[N])
{
    return FieldText(field, N);
}

template <std::size_t N>
void CopyText(char (&to)[N], const char (&from)[N])
{
    std::copy(std::begin(from), std::end(from), std::begin(to));
}

std::int32_t ShownCount(std::int32_t stored, const TradeRecord& trade, bool lotMode)
{
    if (!lotMode || trade.Master == nullptr)
        return stored;
    const auto lot = static_cast<std::int64_t>(trade.Master->Multiplier);
    // A contract without a whole lot cannot be counted in lots.
    if (lot < 1)
        return stored;
    return static_cast<std::int32_t>(stored / lot);
}

std::string TimeText(std::int64_t time, bool utc)
{
    char buffer[32];
    VRK::Util::FormatTimeByPattern(buffer, sizeof buffer, TradeTimeSeconds(time), kTimePattern, utc);
    return buffer;
}

std::string StrikeText(const TradeRecord& trade)
{
    if (trade.Master != nullptr && trade.Feature != kFeatureBonusSplit)
        return std::string(Text(trade.Master->StrikeText));
    const int decimals = trade.PriceDecimals == 0 ? 2 : trade.PriceDecimals;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*lf", decimals, trade.StrikePrice);
    return buffer;
}

const char* Named(const char* name) { return name != nullptr ? name : ""; }

void SetText(TradeBookCell& cell, std::string_view text)
{
    cell.Text.assign(text);
    cell.IsNumber = false;
    cell.Number = 0;
    cell.Decimals = 0;
}

void SetInteger(TradeBookCell& cell, std::int64_t value)
{
    cell.Text = std::to_string(value);
    cell.IsNumber = true;
    cell.Number = static_cast<double>(value);
    cell.Decimals = 0;
}

void SetDouble(TradeBookCell& cell, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*lf", kRowDecimals, value);
    cell.Text = buffer;
    cell.IsNumber = true;
    cell.Number = value;
    cell.Decimals = kRowDecimals;
}

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The filter's pieces around every "or" that stands as a word of its own; one piece when
// there is none. Each piece trimmed of blanks.
std::vector<std::string_view> SplitAtOr(std::string_view filter)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t at = filter.find("or"); at != std::string_view::npos; at = filter.find("or", at + 1)) {
        const bool before = at == 0 || IsBlank(filter[at - 1]);
        const bool after = at + 2 == filter.size() || IsBlank(filter[at + 2]);
        if (!before || !after)
            continue;
        pieces.push_back(Trim(filter.substr(start, at - start)));
        start = at + 2;
    }
    pieces.push_back(Trim(filter.substr(start)));
    return pieces;
}

}  // namespace

const std::array<TradeBookColumn, kTradeBookColumnCount> kTradeBookColumns = {{
    {"colServer", "Server", 60, L, false, Type::Text},
    {"colUserID", "UserID", 60, L, false, Type::Text},
    {"colKORVTradeID", "KORVTradeID", 53, R, true, Type::Integer},
    {"colKORVOrderID", "KORVOrderID", 53, R, true, Type::Integer},
    {"colOrderID", "OrderID", 70, R, false, Type::Integer},
    {"colExchangeOrderID", "ExchangeOrderID", 60, R, false, Type::Text},
    {"colExchangeTradeID", "ExchangeTradeID", 60, R, false, Type::Text},
    {"colOrderTime", "OrderTime", 60, L, false, Type::Text},
    {"colExchangeOrderTime", "ExchangeOrderTime", 60, R, false, Type::Text},
    {"colExchangeTradeTime", "ExchangeTradeTime", 150, R, false, Type::Text},
    {"colExchange", "Exchange", 48, L, true, Type::Text},
    {"colSecurityType", "SecurityType", 80, L, false, Type::Text},
    {"colSymbol", "Symbol", 47, L, true, Type::Text},
    {"colExpiryDate", "Expiry Date", 69, C, true, Type::Text},
    {"colOptionType", "OptionType", 80, L, false, Type::Text},
    {"colStrikePrice", "StrikePrice", 80, R, false, Type::Text},
    {"colClientID", "ClientID", 80, L, false, Type::Text},
    {"colSide", "Side", 40, L, true, Type::Text},
    {"colQuantity", "Quantity", 38, R, true, Type::Integer},
    {"colPrice", "Price", 65, R, true, Type::Double},
    {"colSecurityID", "SecurityID", 100, R, false, Type::Text},
    {"colOrderType", "OrderType", 55, L, true, Type::Text},
    {"colPendingQuantity", "PendingQuantity", 38, R, true, Type::Integer},
    {"colReferenceText", "ReferenceText", 150, L, false, Type::Text},
    {"colManagerID", "ManagerID", 150, L, false, Type::Text},
    {"colMemberID", "MemberID", 150, L, false, Type::Text},
    {"colCTCLID", "CTCLID", 150, L, false, Type::Text},
    {"colProductType", "ProductType", 150, L, false, Type::Text},
    {"colOpenClose", "OpenClose", 150, L, false, Type::Text},
    {"colMultiplier", "Multiplier", 150, L, false, Type::Empty},
    {"colTerminalInfo", "TerminalInfo", 150, L, false, Type::Text},
    {"colPancard", "Pancard", 150, L, false, Type::Text},
    {"colFeature", "Feature", 150, L, false, Type::Text},
    {"colStrategyName", "StrategyName", 150, L, false, Type::Text},
    {"colPluginID", "PluginID", 100, L, false, Type::Text},
    {"colSettelmentRate", "SettelmentRate", 100, R, false, Type::Double},
    {"colBhavCopy", "BhavCopy", 100, R, false, Type::Double},
    {"colTradeRate", "TradeRate", 100, R, false, Type::Double},
}};

const char* TradeBookColumnKey(int column, bool lotMode)
{
    if (column == kTbQuantity)
        return lotMode ? "colLot" : "colQuantity";
    if (column == kTbPendingQuantity)
        return lotMode ? "colPendingLot" : "colPendingQuantity";
    return column >= 0 && column < kTradeBookColumnCount ? kTradeBookColumns[static_cast<std::size_t>(column)].Key : "";
}

const char* TradeBookColumnCaption(int column, bool lotMode)
{
    if (column == kTbQuantity)
        return lotMode ? "Lot" : "Quantity";
    if (column == kTbPendingQuantity)
        return lotMode ? "PendingLot" : "PendingQuantity";
    return column >= 0 && column < kTradeBookColumnCount ? kTradeBookColumns[static_cast<std::size_t>(column)].Caption
                                                         : "";
}

bool IsLotModeText(std::u16string_view mode) { return mode != u"Qty"; }

std::int64_t TradeTimeSeconds(std::int64_t time) { return time > kLargestSecondsTime ? time / kNsPerSecond : time; }

bool MakeTradeBookRow(const TradeRecord& trade, const std::string& server, const TradeBookMode& mode, TradeBookRow& row)
{
    if (trade.Deleted)
        return false;
    row.Trade = trade;
    row.Server = server;
    row.ShownQuantity = ShownCount(trade.Quantity, trade, mode.LotMode);
    row.ShownPending = ShownCount(trade.PendingQuantity, trade, mode.LotMode);
    row.HasSettlement = mode.DeleteDialogExists;
    row.Settlement = mode.BhavCopyChosen && trade.SettelmentRate == 0 ? trade.BhavCopy : trade.SettelmentRate;
    row.Shown.reset();
    row.Edits.reset();
    std::uint64_t editable =
        trade.Feature == kFeatureExternal ? (kAllColumns & ~kExternalFixed) : (1ULL << kTbStrategyName);
    if (mode.CarryForward)
        editable |= 1ULL << kTbSettelmentRate;
    else
        editable &= ~((1ULL << kTbSettelmentRate) | (1ULL << kTbBhavCopy));
    row.Editable = editable;
    return true;
}

bool UpdateTradeBookRow(TradeBookRow& row, const TradeRecord& trade, bool lotMode)
{
    if (!SameTradeKey(row.Trade, trade))
        return false;
    TradeRecord& kept = row.Trade;
    CopyText(kept.ClientID, trade.ClientID);
    kept.ProductType = trade.ProductType;
    kept.Price = trade.Price;
    kept.Quantity = trade.Quantity;
    CopyText(kept.StrategyName, trade.StrategyName);
    CopyText(kept.PluginID, trade.PluginID);
    CopyText(kept.ManagerID, trade.ManagerID);
    row.Shown = std::make_shared<const TradeRecord>(trade);
    row.ShownQuantity = ShownCount(trade.Quantity, trade, lotMode);
    row.ShownPending = ShownCount(trade.PendingQuantity, trade, lotMode);
    return true;
}

void SetTradeBookCellText(TradeBookRow& row, int column, const std::string& text)
{
    if (!row.Edits)
        row.Edits = std::make_shared<TradeBookEdits>();
    SetText(row.Edits->Cells[column], text);
}

void SetTradeBookCellNumber(TradeBookRow& row, int column, double value, int decimals)
{
    if (!row.Edits)
        row.Edits = std::make_shared<TradeBookEdits>();
    TradeBookCell& cell = row.Edits->Cells[column];
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    cell.Text = buffer;
    cell.IsNumber = true;
    cell.Number = value;
    cell.Decimals = decimals;
}

void FormatTradeBookCell(const TradeBookRow& row, int column, TradeBookCell& cell)
{
    if (row.Edits) {
        const auto found = row.Edits->Cells.find(column);
        if (found != row.Edits->Cells.end()) {
            cell = found->second;
            return;
        }
    }
    const bool rewritten = row.Shown != nullptr && column >= 0 && column < 64 && (kRewritten >> column & 1U) != 0;
    const TradeRecord& t = rewritten ? *row.Shown : row.Trade;
    switch (column) {
    case kTbServer:
        SetText(cell, row.Server);
        break;
    case kTbUserID:
        SetText(cell, Text(t.UserID));
        break;
    case kTbKORVTradeID:
        SetInteger(cell, t.KORVTradeID);
        break;
    case kTbKORVOrderID:
        SetInteger(cell, t.KORVOrderID);
        break;
    case kTbOrderID:
        SetInteger(cell, t.OrderID);
        break;
    case kTbExchangeOrderID:
        SetText(cell, Text(t.ExchangeOrderID));
        break;
    case kTbExchangeTradeID:
        SetText(cell, Text(t.ExchangeTradeID));
        break;
    case kTbOrderTime:
        SetText(cell, TimeText(t.OrderTime, false));
        break;
    case kTbExchangeOrderTime:
        SetText(cell, TimeText(t.ExchangeOrderTime, true));
        break;
    case kTbExchangeTradeTime:
        SetText(cell, TimeText(t.ExchangeTradeTime, true));
        break;
    case kTbExchange:
        SetText(cell, Text(t.Exchange));
        break;
    case kTbSecurityType:
        SetText(cell, Text(t.SecurityType));
        break;
    case kTbSymbol:
        SetText(cell, Text(t.Symbol));
        break;
    case kTbExpiryDate:
        SetText(cell, Text(t.ExpiryDate));
        break;
    case kTbOptionType:
        SetText(cell, Text(t.OptionType));
        break;
    case kTbStrikePrice:
        SetText(cell, StrikeText(t));
        break;
    case kTbClientID:
        SetText(cell, Text(t.ClientID));
        break;
    case kTbSide:
        SetText(cell, t.Side == 1 ? "Buy" : t.Side == 2 ? "Sell" : "Both");
        break;
    case kTbQuantity:
        SetInteger(cell, row.ShownQuantity);
        break;
    case kTbPrice:
        SetDouble(cell, t.Price);
        break;
    case kTbSecurityID:
        SetText(cell, Text(t.SecurityID));
        break;
    case kTbOrderType:
        SetText(cell, Named(VRK::Base::OrderTypeName(t.OrderType)));
        break;
    case kTbPendingQuantity:
        SetInteger(cell, row.ShownPending);
        break;
    case kTbReferenceText:
        SetText(cell, Text(t.ReferenceText));
        break;
    case kTbManagerID:
        SetText(cell, Text(t.ManagerID));
        break;
    case kTbMemberID:
        SetText(cell, Text(t.MemberID));
        break;
    case kTbCTCLID:
        SetText(cell, Text(t.CTCLID));
        break;
    case kTbProductType:
        SetText(cell, t.ProductType == kProductIntraday ? "INTRADAY" : "CARRY");
        break;
    case kTbOpenClose:
        SetText(cell, Named(VRK::Base::OpenCloseName(t.OpenClose)));
        break;
    case kTbTerminalInfo:
        SetText(cell, Text(t.TerminalInfo));
        break;
    case kTbPancard:
        SetText(cell, Text(t.Pancard));
        break;
    case kTbFeature:
        SetText(cell, Named(VRK::Base::OrderSourceName(t.Feature)));
        break;
    case kTbStrategyName:
        SetText(cell, Text(t.StrategyName));
        break;
    case kTbPluginID:
        SetText(cell, Text(t.PluginID));
        break;
    case kTbSettelmentRate:
        if (row.HasSettlement)
            SetDouble(cell, row.Settlement);
        else
            SetText(cell, "");
        break;
    case kTbBhavCopy:
        SetDouble(cell, t.BhavCopy);
        break;
    case kTbTradeRate:
        SetDouble(cell, t.Price);
        break;
    default:
        SetText(cell, "");
        break;  // Multiplier and anything outside the table
    }
}

TradeBookFilterVerdict TradeBookFilterCell(int column, std::string_view cellText, std::string_view filterText,
                                           bool& filterBarActive)
{
    if (column == kTbOptionType || column >= kTbSettelmentRate || column < 0)
        return TradeBookFilterVerdict::BaseRule;
    const std::string cell = Lower(cellText);
    std::string filter = Lower(filterText);
    const bool symbol = column == kTbSymbol;
    bool contains = !symbol;
    if (symbol && !filter.empty() && filter.front() == '*') {
        filter.erase(0, 1);
        contains = true;
    }
    if (symbol && !filter.empty() && filter.back() == ' ')
        return cell.size() >= filter.size() ? TradeBookFilterVerdict::Show : TradeBookFilterVerdict::Hide;
    auto matches = [&](std::string_view piece) {
        return contains ? cell.find(piece) != std::string::npos : std::string_view(cell).starts_with(piece);
    };
    const std::vector<std::string_view> pieces = SplitAtOr(filter);
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
        if (!pieces[i].empty() && matches(pieces[i]))
            return TradeBookFilterVerdict::Show;
    const std::string_view last = pieces.back();
    if (last.empty() && pieces.size() > 1)
        return TradeBookFilterVerdict::Hide;
    if (!symbol)
        filterBarActive = true;
    return matches(last) ? TradeBookFilterVerdict::Show : TradeBookFilterVerdict::Hide;
}

TradeBookSelection SelectionOfRow(const TradeBookRow& row, bool lotModeNow, const TradeBookLotSize& lotSize)
{
    TradeBookSelection s;
    s.HasRow = true;
    TradeBookCell cell;
    auto text = [&](int column) {
        FormatTradeBookCell(row, column, cell);
        return cell.Text;
    };
    s.Exchange = text(kTbExchange);
    s.SecurityID = text(kTbSecurityID);
    s.ClientID = text(kTbClientID);
    s.ManagerID = text(kTbManagerID);
    s.SecurityType = text(kTbSecurityType);
    s.Symbol = text(kTbSymbol);
    s.OptionType = text(kTbOptionType);
    s.StrikePrice = text(kTbStrikePrice);
    s.ExpiryDate = text(kTbExpiryDate);
    s.StrategyName = text(kTbStrategyName);
    s.ReferenceText = text(kTbReferenceText);
    s.PluginID = text(kTbPluginID);
    s.OpenClose = text(kTbOpenClose);
    FormatTradeBookCell(row, kTbPrice, cell);
    s.Price = cell.Number;
    std::int64_t quantity = row.ShownQuantity;
    if (lotModeNow && lotSize) {
        const double lot = lotSize(s.Exchange, s.SecurityID);
        if (lot > 0)
            quantity *= static_cast<std::int64_t>(lot);
    }
    s.ScriptQuantity = static_cast<std::int32_t>(quantity);
    s.Trade = row.Trade;
    return s;
}

void FillScriptReply(VRK::Base::CTagValueMessage& reply, const TradeBookSelection& s)
{
    if (!s.HasRow || s.Exchange.empty() || s.SecurityID.empty())
        return;
    auto put = [&](std::uint16_t tag, const std::string& text, std::size_t width) {
        reply.AddString(tag, std::string_view(text).substr(0, width));
    };
    put(Tag::Exchange, s.Exchange, 48);
    put(Tag::SecurityID, s.SecurityID, 48);
    put(Tag::ClientID, s.ClientID, 20);
    put(Tag::ManagerID, s.ManagerID, 20);
    put(Tag::SecurityType, s.SecurityType, 16);
    put(Tag::Symbol, s.Symbol, 32);
    put(Tag::OptionType, s.OptionType, 16);
    put(Tag::StrikeText, s.StrikePrice, 24);
    put(Tag::ExpiryDate, s.ExpiryDate, 32);
    put(Tag::StrategyName, s.StrategyName, 32);
    put(Tag::ReferenceText, s.ReferenceText, 64);
    put(Tag::PluginID, s.PluginID, 32);
    reply.Add(Tag::OpenClose, VRK::Base::OpenCloseFromText(s.OpenClose));
    reply.Add(Tag::Price, s.Price);
    reply.Add(Tag::SelectedQuantity, s.ScriptQuantity);
}

void FillTradeReply(VRK::Base::CTagValueMessage& reply, const TradeBookSelection& s)
{
    const TradeRecord& t = s.Trade;
    const bool answered = t.Feature == kFeatureManual || t.Feature == kFeatureLocal ||
                          t.Feature == kFeatureCarryForward || t.Feature == kFeatureBonusSplit;
    if (!s.HasRow || !answered)
        return;
    auto put = [&](std::uint16_t tag, std::string_view text, std::size_t width) {
        reply.AddString(tag, text.substr(0, width));
    };
    put(Tag::UserID, Text(t.UserID), 20);
    put(Tag::MemberID, Text(t.MemberID), 20);
    reply.Add(Tag::KORVTradeID, t.KORVTradeID);
    reply.Add(Tag::KORVOrderID, t.KORVOrderID);
    reply.Add(Tag::OrderID, t.OrderID);
    put(Tag::Exchange, Text(t.Exchange), 48);
    put(Tag::SecurityID, Text(t.SecurityID), 48);
    put(Tag::ClientID, Text(t.ClientID), 20);
    put(Tag::ManagerID, Text(t.ManagerID), 20);
    put(Tag::SecurityType, Text(t.SecurityType), 16);
    put(Tag::Symbol, Text(t.Symbol), 32);
    put(Tag::OptionType, Text(t.OptionType), 16);
    reply.Add(Tag::OrderType, t.OrderType);
    reply.Add(Tag::ProductType, t.ProductType);
    reply.Add(Tag::StrikePrice, t.StrikePrice);
    put(Tag::ExpiryDate, Text(t.ExpiryDate), 32);
    put(Tag::StrategyName, Text(t.StrategyName), 32);
    put(Tag::PluginID, Text(t.PluginID), 32);
    reply.Add(Tag::Price, t.Price);
    reply.Add(Tag::SelectedQuantity, t.Quantity);
    reply.Add(Tag::Side, t.Side);
    reply.Add(Tag::Field5004, kTradeReplyFlag);
    put(Tag::ExchangeTradeID, Text(t.ExchangeTradeID), 50);
    reply.Add(Tag::ExchangeTradeTime, t.ExchangeTradeTime);
    put(Tag::ExchangeOrderID, Text(t.ExchangeOrderID), 50);
    reply.Add(Tag::Feature, t.Feature);
}

bool BuildTradeBookReply(std::uint16_t requestCode, const TradeBookSelection& selection,
                         VRK::Base::CTagValueMessage& reply)
{
    if (requestCode == VRK::Plugins::kCodeSelectedScriptRequest) {
        reply.Add(Tag::MessageCode, VRK::Plugins::kCodeSelectedScriptReply);
        FillScriptReply(reply, selection);
    } else if (requestCode == VRK::Plugins::kCodeRowUpdate) {
        reply.Add(Tag::MessageCode, VRK::Plugins::kCodeModifyVirtualTrade);
        FillTradeReply(reply, selection);
    } else {
        return false;
    }
    reply.Finish();
    return true;
}

}  // namespace VRK::KORV
