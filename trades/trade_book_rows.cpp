/*
 * Turns stored trades into the rows the trade book grid shows, and rows back into trades,
 * selections and plugin replies. MakeTradeBookRow copies a trade into a row, with its texts packed
 * in one string, and UpdateTradeBookRow later refreshes part of it if the key still matches.
 * FormatTradeBookCell makes a cell's text on demand, and values put in through the
 * SetTradeBookCell functions lie over the row's fields without changing them. A selection
 * therefore carries both views: the texts as shown and the trade as stored. The filter works on
 * cell texts alone and needs no row.
 */
#include "trades/trade_book_rows.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/code_tables.h"
#include "base/master/master_record.h"
#include "base/tags.h"
#include "base/time_util.h"
#include "plugins/plugin_dispatch.h"
#include "positions/manual_trades/manual_trade_codec.h"

namespace VRK::KORV {
namespace {

using Type = TradeBookCellType;
constexpr int L = 0, R = 1, C = 2;

// Divides the two units a time may come in. Read as seconds this is more than 3,000 years, read as
// nanoseconds only 100 seconds, so real trade times fall clearly on one side.
constexpr std::int64_t kLargestSecondsTime = 100'000'000'000;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr std::int32_t kFeatureManual = 0;
constexpr std::int32_t kFeatureExternal = 14;
constexpr std::int32_t kFeatureLocal = 15;
constexpr std::int32_t kFeatureCarryForward = 16;
constexpr std::int32_t kFeatureBonusSplit = 17;
constexpr std::int32_t kProductIntraday = 3;
constexpr const char* kTimePattern = "yyyyMMdd-HH:mm:ss";
constexpr std::uint8_t kTradeReplyFlag = 1;

// Columns an external trade keeps fixed: Server, the three numbers, the exchange's ids, Feature.
constexpr std::uint64_t kExternalFixed = (1ULL << kTbServer) | (1ULL << kTbKORVTradeID) | (1ULL << kTbKORVOrderID) |
                                         (1ULL << kTbOrderID) | (1ULL << kTbExchangeOrderID) |
                                         (1ULL << kTbExchangeTradeID) | (1ULL << kTbFeature);
// One bit per column, lowest bit for column 0. The shift is valid only while there are fewer than
// 64 columns.
constexpr std::uint64_t kAllColumns = (1ULL << kTradeBookColumnCount) - 1;

template <std::size_t N>
std::string_view Text(const char (&field)[N])
{
    return FieldText(field, N);
}

// Whole lots by integer division: 150 with a multiplier of 50 shows 3, and 170 shows 3 as well,
// the remainder being dropped. Outside lot mode, or without a master to give the lot, the stored
// count is shown.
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

// Accepts seconds or nanoseconds, as TradeTimeSeconds brings both to seconds first. The pattern
// yields 17 characters, well within the buffer.
std::string TimeText(std::int64_t time, bool utc)
{
    char buffer[32];
    VRK::Util::FormatTimeByPattern(buffer, sizeof buffer, TradeTimeSeconds(time), kTimePattern, utc);
    return buffer;
}

// The view returned points either into the trade's master or into the caller's buffer, so both
// must outlive its use. A bonus or split trade prints its own strike even when it has a master.
std::string_view StrikeText(const TradeRecord& trade, char (&buffer)[64])
{
    if (trade.Master != nullptr && trade.Feature != kFeatureBonusSplit)
        return Text(trade.Master->StrikeText);
    // Zero decimals counts as not set and gives two: a strike of 1250.5 prints as 1250.50.
    const int decimals = trade.PriceDecimals == 0 ? 2 : trade.PriceDecimals;
    const int length = std::snprintf(buffer, sizeof buffer, "%.*lf", decimals, trade.StrikePrice);
    // snprintf returns the length it wanted to write, which may pass the buffer's end, or a
    // negative value on error. The clamp makes the view cover only what was written.
    return std::string_view(buffer, static_cast<std::size_t>(std::clamp(length, 0, 63)));
}

// The row's kept texts, in their order.
void PutTexts(TradeBookRow& row, const std::array<std::string_view, kTradeBookRowTextCount>& texts)
{
    std::size_t total = 0;
    for (const std::string_view text : texts)
        total += text.size();
    // Built apart from the row because the views in texts may point into row.Texts itself, as they
    // do in UpdateTradeBookRow; writing over that string first would destroy what is still to be
    // copied.
    std::string blob;
    blob.reserve(total);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        blob.append(texts[i]);
        // The offset just past text i, so each text begins where the one before it ends. Offsets
        // are 16 bits, so the texts of a row together must stay within 65535 bytes.
        row.Ends[i] = static_cast<std::uint16_t>(blob.size());
    }
    row.Texts.swap(blob);
}

const char* Named(const char* name) { return name != nullptr ? name : ""; }

// Clears the numeric part too, since callers reuse one cell for many columns and an old number
// would otherwise stay behind a text.
void SetText(TradeBookCell& cell, std::string_view text)
{
    cell.Text.assign(text);
    cell.IsNumber = false;
    cell.Number = 0;
    cell.Decimals = 0;
}

// The text keeps every digit, while the double is exact only up to 2^53; larger ids must be
// compared by text.
void SetInteger(TradeBookCell& cell, std::int64_t value)
{
    cell.Text = std::to_string(value);
    cell.IsNumber = true;
    cell.Number = static_cast<double>(value);
    cell.Decimals = 0;
}

// Number keeps the unrounded value beside the rounded text, so the cell can later be printed again
// with other decimals without losing digits.
void SetDouble(TradeBookCell& cell, double value, int decimals)
{
    char buffer[400];
    const int length = std::snprintf(buffer, sizeof buffer, "%.*lf", decimals, value);
    cell.Text.assign(buffer, static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(sizeof buffer) - 1)));
    cell.IsNumber = true;
    cell.Number = value;
    cell.Decimals = decimals;
}

// Works byte by byte. The cast to unsigned char matters because tolower is undefined for negative
// values other than EOF, which bytes above 127 can become.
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
    // Only a lower-case "or" is found, so the caller lowers the filter first. "abc or def" gives
    // "abc" and "def"; "order" stays whole because a letter follows its "or"; "abc or" gives "abc"
    // and an empty piece. The views point into the filter, which must outlive them.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t at = filter.find("or"); at != std::string_view::npos; at = filter.find("or", at + 1)) {
        const bool before = at == 0 || IsBlank(filter[at - 1]);
        const bool after = at + 2 == filter.size() || IsBlank(filter[at + 2]);
        // The "or" inside a word is passed over with start unmoved, so the word stays in the
        // current piece.
        if (!before || !after)
            continue;
        pieces.push_back(Trim(filter.substr(start, at - start)));
        start = at + 2;
    }
    // The rest is added even when empty, so the result has at least one piece and back() is valid
    // on it.
    pieces.push_back(Trim(filter.substr(start)));
    return pieces;
}

}  // namespace

// Indexed directly by column number, so the order must follow the kTb constants; a new column
// needs its entry at the same place. The type at the end decides, among other things, which
// overwritten cells SetTradeBookRowDecimals prints again.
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

// The two count columns have a key of their own in each mode, so anything stored under a key is
// kept apart for lots and quantities. A column outside the table gives an empty string, not null.
const char* TradeBookColumnKey(int column, bool lotMode)
{
    if (column == kTbQuantity)
        return lotMode ? "colLot" : "colQuantity";
    if (column == kTbPendingQuantity)
        return lotMode ? "colPendingLot" : "colPendingQuantity";
    return column >= 0 && column < kTradeBookColumnCount ? kTradeBookColumns[static_cast<std::size_t>(column)].Key : "";
}

// Must be asked with the mode the rows were made in, or the heading names a different unit from
// the numbers below it.
const char* TradeBookColumnCaption(int column, bool lotMode)
{
    if (column == kTbQuantity)
        return lotMode ? "Lot" : "Quantity";
    if (column == kTbPendingQuantity)
        return lotMode ? "PendingLot" : "PendingQuantity";
    return column >= 0 && column < kTradeBookColumnCount ? kTradeBookColumns[static_cast<std::size_t>(column)].Caption
                                                         : "";
}

// Everything but the exact text Qty means lots, an empty text and a differently cased one
// included.
bool IsLotModeText(std::u16string_view mode) { return mode != u"Qty"; }

// 1700000000 is returned as it is, and 1700000000000000000 is divided down to the same 1700000000.
// The limit itself still counts as seconds.
std::int64_t TradeTimeSeconds(std::int64_t time) { return time > kLargestSecondsTime ? time / kNsPerSecond : time; }

// A deleted trade gives false and leaves the row untouched, so the caller must not list it.
// Otherwise the row is filled anew, whatever it held before. The row keeps the master's pointer,
// not a copy, so the master must outlive it.
bool MakeTradeBookRow(const TradeRecord& trade, const std::string& server, const TradeBookMode& mode, TradeBookRow& row)
{
    if (trade.Deleted)
        return false;
    // Declared here and not inside StrikeText because one of the views below may point into it
    // until the texts are appended.
    char strike[64];
    // The order must be that of the kRt constants: the place in this list is the number row.Text
    // is later asked for. Swapping two entries would show one field under the other's column.
    const std::string_view texts[kTradeBookRowTextCount] = {
        Text(trade.UserID),       Text(trade.ExchangeOrderID), Text(trade.ExchangeTradeID), Text(trade.Exchange),
        Text(trade.SecurityType), Text(trade.Symbol),          Text(trade.ExpiryDate),      Text(trade.OptionType),
        StrikeText(trade, strike), Text(trade.ClientID),       Text(trade.SecurityID),      Text(trade.ReferenceText),
        Text(trade.ManagerID),    Text(trade.MemberID),        Text(trade.CTCLID),          Text(trade.TerminalInfo),
        Text(trade.Pancard),      Text(trade.StrategyName),    Text(trade.PluginID)};
    // Over the row's own memory: a listing again allocates nothing for most rows.
    row.Texts.clear();
    // Appending straight into the row is possible here because the views point at the trade, its
    // master or the strike buffer, not at the row's old texts.
    for (std::size_t i = 0; i < kTradeBookRowTextCount; ++i) {
        row.Texts.append(texts[i]);
        row.Ends[i] = static_cast<std::uint16_t>(row.Texts.size());
    }
    row.Server = server;
    row.Master = trade.Master;
    row.OrderTime = trade.OrderTime;
    row.ExchangeOrderTime = trade.ExchangeOrderTime;
    row.ExchangeTradeTime = trade.ExchangeTradeTime;
    row.Price = trade.Price;
    row.StrikePrice = trade.StrikePrice;
    row.BhavCopy = trade.BhavCopy;
    row.SettelmentRate = trade.SettelmentRate;
    row.KORVTradeID = trade.KORVTradeID;
    row.KORVOrderID = trade.KORVOrderID;
    row.OrderID = trade.OrderID;
    row.Quantity = trade.Quantity;
    row.PendingQuantity = trade.PendingQuantity;
    row.ProductType = trade.ProductType;
    row.Feature = trade.Feature;
    row.Side = trade.Side;
    row.OrderType = trade.OrderType;
    row.OpenClose = trade.OpenClose;
    row.PriceDecimals = trade.PriceDecimals;
    // A starting value only; SetTradeBookRowDecimals replaces it once the price format is known.
    row.Decimals = kTradeBookNewRowDecimals;
    // Fixed when the row is made. A switch between lots and quantities needs the row made or
    // updated again.
    row.ShownQuantity = ShownCount(trade.Quantity, trade, mode.LotMode);
    row.ShownPending = ShownCount(trade.PendingQuantity, trade, mode.LotMode);
    row.HasSettlement = mode.DeleteDialogExists;
    // BhavCopy stands in only when it is chosen and the trade's own rate is exactly zero: a rate
    // of 0 with a BhavCopy of 101.5 gives 101.5, while a rate of 99 stays 99.
    row.Settlement = mode.BhavCopyChosen && trade.SettelmentRate == 0 ? trade.BhavCopy : trade.SettelmentRate;
    // Cells overwritten for the row's earlier trade would otherwise cover the new trade's values.
    row.Edits.reset();
    // An external trade may be changed in every column outside the fixed set, any other trade in
    // StrategyName alone.
    std::uint64_t editable =
        trade.Feature == kFeatureExternal ? (kAllColumns & ~kExternalFixed) : (1ULL << kTbStrategyName);
    // Carry forward opens SettelmentRate for every trade, and leaves BhavCopy open where the mask
    // already had it, which is for external trades. Otherwise both are closed, external trades
    // included.
    if (mode.CarryForward)
        editable |= 1ULL << kTbSettelmentRate;
    else
        editable &= ~((1ULL << kTbSettelmentRate) | (1ULL << kTbBhavCopy));
    row.Editable = editable;
    return true;
}

// Nothing is changed when the key differs, and false tells the caller to look for another row.
// Ids, times, contract texts, settlement, decimals and the editable mask stay as they were made.
// Overwritten cells stay too, and FormatTradeBookCell goes on preferring them to the new values.
bool UpdateTradeBookRow(TradeBookRow& row, const TradeRecord& trade, bool lotMode)
{
    if (!SameTradeBookKey(row, trade))
        return false;
    // Eighteen cells from the given trade; the others keep what the row showed.
    std::array<std::string_view, kTradeBookRowTextCount> texts;
    // These views point into the row's present texts. They hold until PutTexts swaps in the new
    // string, so nothing may touch row.Texts in between.
    for (std::size_t i = 0; i < texts.size(); ++i)
        texts[i] = row.Text(static_cast<TradeBookRowText>(i));
    texts[kRtClientID] = Text(trade.ClientID);
    texts[kRtReferenceText] = Text(trade.ReferenceText);
    texts[kRtManagerID] = Text(trade.ManagerID);
    texts[kRtMemberID] = Text(trade.MemberID);
    texts[kRtCTCLID] = Text(trade.CTCLID);
    texts[kRtTerminalInfo] = Text(trade.TerminalInfo);
    texts[kRtPancard] = Text(trade.Pancard);
    texts[kRtStrategyName] = Text(trade.StrategyName);
    texts[kRtPluginID] = Text(trade.PluginID);
    PutTexts(row, texts);
    row.Side = trade.Side;
    row.OrderType = trade.OrderType;
    row.Quantity = trade.Quantity;
    row.PendingQuantity = trade.PendingQuantity;
    row.Price = trade.Price;
    row.ProductType = trade.ProductType;
    row.OpenClose = trade.OpenClose;
    row.Feature = trade.Feature;
    // The lot comes from the given trade's master, not from the row's; a trade passed without one
    // shows plain quantities even in lot mode.
    row.ShownQuantity = ShownCount(trade.Quantity, trade, lotMode);
    row.ShownPending = ShownCount(trade.PendingQuantity, trade, lotMode);
    return true;
}

// Fills exactly the five fields SameTradeBookKey compares and leaves the rest as in an empty
// trade, so it serves for a lookup and not as the full trade. A field added to one function must
// be added to the other.
TradeRecord TradeBookRowKey(const TradeBookRow& row)
{
    TradeRecord key = MakeEmptyTrade();
    SetFieldText(key.SecurityID, row.Text(kRtSecurityID));
    SetFieldText(key.Exchange, row.Text(kRtExchange));
    SetFieldText(key.ExchangeOrderID, row.Text(kRtExchangeOrderID));
    SetFieldText(key.ExchangeTradeID, row.Text(kRtExchangeTradeID));
    key.ExchangeTradeTime = row.ExchangeTradeTime;
    return key;
}

// The time is compared first, a plain number that rules out most rows before any text is read. It
// is compared as stored, so the same moment in seconds and in nanoseconds does not match.
bool SameTradeBookKey(const TradeBookRow& row, const TradeRecord& t)
{
    return row.ExchangeTradeTime == t.ExchangeTradeTime && row.Text(kRtSecurityID) == Text(t.SecurityID) &&
           row.Text(kRtExchange) == Text(t.Exchange) && row.Text(kRtExchangeOrderID) == Text(t.ExchangeOrderID) &&
           row.Text(kRtExchangeTradeID) == Text(t.ExchangeTradeID);
}

// Starts from the key and adds what else the row keeps. It reads the stored fields, so overwritten
// cells do not show up here, and Quantity is the plain count even when the grid shows lots. Fields
// the row does not keep have an empty trade's values.
TradeRecord TradeOfRow(const TradeBookRow& row)
{
    TradeRecord t = TradeBookRowKey(row);
    SetFieldText(t.UserID, row.Text(kRtUserID));
    SetFieldText(t.SecurityType, row.Text(kRtSecurityType));
    SetFieldText(t.Symbol, row.Text(kRtSymbol));
    SetFieldText(t.ExpiryDate, row.Text(kRtExpiryDate));
    SetFieldText(t.OptionType, row.Text(kRtOptionType));
    SetFieldText(t.ClientID, row.Text(kRtClientID));
    SetFieldText(t.ReferenceText, row.Text(kRtReferenceText));
    SetFieldText(t.ManagerID, row.Text(kRtManagerID));
    SetFieldText(t.MemberID, row.Text(kRtMemberID));
    SetFieldText(t.CTCLID, row.Text(kRtCTCLID));
    SetFieldText(t.TerminalInfo, row.Text(kRtTerminalInfo));
    SetFieldText(t.Pancard, row.Text(kRtPancard));
    SetFieldText(t.StrategyName, row.Text(kRtStrategyName));
    SetFieldText(t.PluginID, row.Text(kRtPluginID));
    t.Master = row.Master;
    t.OrderTime = row.OrderTime;
    t.ExchangeOrderTime = row.ExchangeOrderTime;
    t.Price = row.Price;
    t.StrikePrice = row.StrikePrice;
    t.BhavCopy = row.BhavCopy;
    t.SettelmentRate = row.SettelmentRate;
    t.KORVTradeID = row.KORVTradeID;
    t.KORVOrderID = row.KORVOrderID;
    t.OrderID = row.OrderID;
    t.Quantity = row.Quantity;
    t.PendingQuantity = row.PendingQuantity;
    t.ProductType = row.ProductType;
    t.Feature = row.Feature;
    t.Side = row.Side;
    t.OrderType = row.OrderType;
    t.OpenClose = row.OpenClose;
    t.PriceDecimals = row.PriceDecimals;
    return t;
}

// "%.2lf" and "%.2f" give 2. "%.lf" has no digit, "%10.2f" has a width and "%.2f " has something
// after it, so each gives -1.
int PriceFormatDecimals(std::string_view format)
{
    // Only a plain fixed-point form is taken: the text comes from the master, and a format
    // string of outside data is never handed to printf.
    if (format.size() < 4 || format.substr(0, 2) != "%.")
        return -1;
    std::size_t at = 2;
    int decimals = 0;
    // Stops after two digits, so decimals cannot pass 99 or overflow. In "%.123f" the 3 is left
    // over and the comparison of the rest then refuses it.
    while (at < format.size() && format[at] >= '0' && format[at] <= '9' && at < 4)
        decimals = decimals * 10 + (format[at++] - '0');
    if (at == 2 || decimals > kTradeBookMostDecimals)
        return -1;
    const std::string_view rest = format.substr(at);
    return rest == "lf" || rest == "f" ? decimals : -1;
}

// The text covers the cell when shown, while the row's own field keeps its value. The edits are
// created on the first change, so untouched rows carry only an empty pointer. The column is not
// checked here.
void SetTradeBookCellText(TradeBookRow& row, int column, const std::string& text)
{
    if (!row.Edits)
        row.Edits = std::make_shared<TradeBookEdits>();
    SetText(row.Edits->Cells[column], text);
}

// Stores the value unrounded next to its text. In a column of type Double a later change of the
// row's decimals prints it again from Number, so 101.256 shown as 101.26 can still become 101.256.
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

// An overwritten cell wins over the row's field. Otherwise the row's value goes through a Set
// helper, which rewrites all parts of the cell, so one cell object can be reused from column to
// column.
void FormatTradeBookCell(const TradeBookRow& row, int column, TradeBookCell& cell)
{
    if (row.Edits) {
        const auto found = row.Edits->Cells.find(column);
        if (found != row.Edits->Cells.end()) {
            cell = found->second;
            return;
        }
    }
    switch (column) {
    case kTbServer:
        SetText(cell, row.Server);
        break;
    case kTbUserID:
        SetText(cell, row.Text(kRtUserID));
        break;
    case kTbKORVTradeID:
        SetInteger(cell, row.KORVTradeID);
        break;
    case kTbKORVOrderID:
        SetInteger(cell, row.KORVOrderID);
        break;
    case kTbOrderID:
        SetInteger(cell, row.OrderID);
        break;
    case kTbExchangeOrderID:
        SetText(cell, row.Text(kRtExchangeOrderID));
        break;
    case kTbExchangeTradeID:
        SetText(cell, row.Text(kRtExchangeTradeID));
        break;
    case kTbOrderTime:
        // The order time is shown in local time, while the two exchange times below are printed as
        // UTC, that is without any shift by the local zone.
        SetText(cell, TimeText(row.OrderTime, false));
        break;
    case kTbExchangeOrderTime:
        SetText(cell, TimeText(row.ExchangeOrderTime, true));
        break;
    case kTbExchangeTradeTime:
        SetText(cell, TimeText(row.ExchangeTradeTime, true));
        break;
    case kTbExchange:
        SetText(cell, row.Text(kRtExchange));
        break;
    case kTbSecurityType:
        SetText(cell, row.Text(kRtSecurityType));
        break;
    case kTbSymbol:
        SetText(cell, row.Text(kRtSymbol));
        break;
    case kTbExpiryDate:
        SetText(cell, row.Text(kRtExpiryDate));
        break;
    case kTbOptionType:
        SetText(cell, row.Text(kRtOptionType));
        break;
    case kTbStrikePrice:
        // The text made once by StrikeText, so it does not follow the row's decimals.
        SetText(cell, row.Text(kRtStrike));
        break;
    case kTbClientID:
        SetText(cell, row.Text(kRtClientID));
        break;
    case kTbSide:
        // Every value other than 1 and 2 reads as Both, zero included.
        SetText(cell, row.Side == 1 ? "Buy" : row.Side == 2 ? "Sell" : "Both");
        break;
    case kTbQuantity:
        SetInteger(cell, row.ShownQuantity);
        break;
    case kTbPrice:
        // Uses the decimals now set on the row, so a change of decimals reaches this cell at its
        // next formatting without touching the row's price.
        SetDouble(cell, row.Price, row.Decimals);
        break;
    case kTbSecurityID:
        SetText(cell, row.Text(kRtSecurityID));
        break;
    case kTbOrderType:
        SetText(cell, Named(VRK::Base::OrderTypeName(row.OrderType)));
        break;
    case kTbPendingQuantity:
        SetInteger(cell, row.ShownPending);
        break;
    case kTbReferenceText:
        SetText(cell, row.Text(kRtReferenceText));
        break;
    case kTbManagerID:
        SetText(cell, row.Text(kRtManagerID));
        break;
    case kTbMemberID:
        SetText(cell, row.Text(kRtMemberID));
        break;
    case kTbCTCLID:
        SetText(cell, row.Text(kRtCTCLID));
        break;
    case kTbProductType:
        SetText(cell, row.ProductType == kProductIntraday ? "INTRADAY" : "CARRY");
        break;
    case kTbOpenClose:
        SetText(cell, Named(VRK::Base::OpenCloseName(row.OpenClose)));
        break;
    case kTbTerminalInfo:
        SetText(cell, row.Text(kRtTerminalInfo));
        break;
    case kTbPancard:
        SetText(cell, row.Text(kRtPancard));
        break;
    case kTbFeature:
        SetText(cell, Named(VRK::Base::OrderSourceName(row.Feature)));
        break;
    case kTbStrategyName:
        SetText(cell, row.Text(kRtStrategyName));
        break;
    case kTbPluginID:
        SetText(cell, row.Text(kRtPluginID));
        break;
    case kTbSettelmentRate:
        // Without a settlement the cell is an empty text, not the number zero.
        if (row.HasSettlement)
            SetDouble(cell, row.Settlement, row.Decimals);
        else
            SetText(cell, "");
        break;
    case kTbBhavCopy:
        SetDouble(cell, row.BhavCopy, row.Decimals);
        break;
    case kTbTradeRate:
        // Shows the same stored price as the Price column, but the two are overwritten separately,
        // as edits are kept by column.
        SetDouble(cell, row.Price, row.Decimals);
        break;
    default:
        SetText(cell, "");
        break;  // Multiplier and anything outside the table
    }
}

// A value out of range is ignored, so the -1 that PriceFormatDecimals gives for an unusable format
// can be passed straight in and the row keeps its present form.
void SetTradeBookRowDecimals(TradeBookRow& row, int decimals)
{
    if (decimals < 0 || decimals > kTradeBookMostDecimals)
        return;
    // The range check above is what makes this narrowing lossless.
    row.Decimals = static_cast<std::uint8_t>(decimals);
    if (!row.Edits)
        return;
    // Numbers already put into the row's double cells take the new form too.
    for (auto& [column, cell] : row.Edits->Cells)
        if (cell.IsNumber && column >= 0 && column < kTradeBookColumnCount &&
            kTradeBookColumns[static_cast<std::size_t>(column)].Type == Type::Double)
            SetDouble(cell, cell.Number, decimals);
}

// Compares without regard to case. Pieces joined by "or" are alternatives, and one match is enough
// to show the row. Symbol matches from its start, the other columns handled here anywhere in the
// text. filterBarActive is only ever raised here, never cleared, so its starting value matters to
// the caller.
TradeBookFilterVerdict TradeBookFilterCell(int column, std::string_view cellText, std::string_view filterText,
                                           bool& filterBarActive)
{
    // OptionType, the three rate columns at the table's end and negative numbers are left to the
    // grid's own rule.
    if (column == kTbOptionType || column >= kTbSettelmentRate || column < 0)
        return TradeBookFilterVerdict::BaseRule;
    const std::string cell = Lower(cellText);
    std::string filter = Lower(filterText);
    const bool symbol = column == kTbSymbol;
    bool contains = !symbol;
    // A leading star turns the Symbol filter into a search anywhere: "fty" does not find "nifty",
    // but "*fty" does. The star is dropped before the filter is split, so it applies to all its
    // pieces.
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
    // The last piece is kept for the code below. Empty pieces are skipped, since an empty text is
    // found in every cell and would show all rows.
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
        if (!pieces[i].empty() && matches(pieces[i]))
            return TradeBookFilterVerdict::Show;
    const std::string_view last = pieces.back();
    // The filter ends in "or", as while the user is still typing the next word. The earlier pieces
    // have failed by now, and letting the empty piece match would show every row. A filter that is
    // empty as a whole has one piece and goes on to match everything.
    if (last.empty() && pieces.size() > 1)
        return TradeBookFilterVerdict::Hide;
    if (!symbol)
        filterBarActive = true;
    return matches(last) ? TradeBookFilterVerdict::Show : TradeBookFilterVerdict::Hide;
}

// The texts are taken as the grid shows them, overwritten cells included, while Trade comes from
// the stored fields. After an edit the two can differ, and the script reply uses the first, the
// trade reply the second.
TradeBookSelection SelectionOfRow(const TradeBookRow& row, bool lotModeNow, const TradeBookLotSize& lotSize)
{
    TradeBookSelection s;
    s.HasRow = true;
    TradeBookCell cell;
    // Returns a copy, since the shared cell is written over by the next column.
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
    // Held in 64 bits so that the product of lots and lot size does not overflow before the final
    // cast narrows it.
    std::int64_t quantity = row.ShownQuantity;
    // Turns lots back into units: 3 lots of 50 give 150. The row's counts must have been made in
    // the mode given by lotModeNow, or plain quantities would be multiplied as well. Without a lot
    // size function, or with a size of zero or less, the shown count is passed on.
    if (lotModeNow && lotSize) {
        const double lot = lotSize(s.Exchange, s.SecurityID);
        if (lot > 0)
            quantity *= static_cast<std::int64_t>(lot);
    }
    s.ScriptQuantity = static_cast<std::int32_t>(quantity);
    s.Trade = TradeOfRow(row);
    return s;
}

// Adds nothing when no row is selected or when the exchange or the security id is empty, as the
// pair identifies the script. These are the shown texts, so the user's changes are sent.
void FillScriptReply(VRK::Base::CTagValueMessage& reply, const TradeBookSelection& s)
{
    if (!s.HasRow || s.Exchange.empty() || s.SecurityID.empty())
        return;
    // Cuts each text to its field's width in bytes; a shorter text goes out as it is, without
    // padding.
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
    // The selection holds the word shown in the grid, so it is turned back into its code here.
    reply.Add(Tag::OpenClose, VRK::Base::OpenCloseFromText(s.OpenClose));
    reply.Add(Tag::Price, s.Price);
    reply.Add(Tag::SelectedQuantity, s.ScriptQuantity);
}

void FillTradeReply(VRK::Base::CTagValueMessage& reply, const TradeBookSelection& s)
{
    const TradeRecord& t = s.Trade;
    // External trades, and any feature not named here, get no trade fields at all.
    const bool answered = t.Feature == kFeatureManual || t.Feature == kFeatureLocal ||
                          t.Feature == kFeatureCarryForward || t.Feature == kFeatureBonusSplit;
    if (!s.HasRow || !answered)
        return;
    // Takes a view because the texts come straight from the trade's fixed fields, which need no
    // copy first.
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
    // The stored quantity in units, unlike the script reply, which counts back from what the grid
    // shows.
    reply.Add(Tag::SelectedQuantity, t.Quantity);
    reply.Add(Tag::Side, t.Side);
    reply.Add(Tag::Field5004, kTradeReplyFlag);
    put(Tag::ExchangeTradeID, Text(t.ExchangeTradeID), 50);
    reply.Add(Tag::ExchangeTradeTime, t.ExchangeTradeTime);
    put(Tag::ExchangeOrderID, Text(t.ExchangeOrderID), 50);
    reply.Add(Tag::Feature, t.Feature);
}

// The code of the request picks the reply. An unknown code returns false with the reply untouched
// and unfinished, so it must not be sent. A known code returns true even when the selection
// supplies no fields; the reply then carries its message code alone.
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
    // Closes the message, so every field has to be added before this point.
    reply.Finish();
    return true;
}

}  // namespace VRK::KORV
