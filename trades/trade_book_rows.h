#pragma once
// The trade book's rows without a window: the 38 columns, one row per trade with what its
// cells show, the filter row's rule, the rewrite of a listed trade, and the answers a
// plug-in gets for the selected row (32023 and 32103).

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/records/trade_record.h"
#include "base/wire/tag_value.h"

namespace VRK::KORV {

enum class TradeBookCellType : std::uint8_t { Text, Integer, Double, Empty };

struct TradeBookColumn {
    const char* Key;
    const char* Caption;
    int Width;
    int Align;  // 0 left, 1 right, 2 centre
    bool Shown;
    TradeBookCellType Type;
};

enum TradeBookColumnIndex : int {
    kTbServer = 0,
    kTbUserID,
    kTbKORVTradeID,
    kTbKORVOrderID,
    kTbOrderID,
    kTbExchangeOrderID,
    kTbExchangeTradeID,
    kTbOrderTime,
    kTbExchangeOrderTime,
    kTbExchangeTradeTime,
    kTbExchange,
    kTbSecurityType,
    kTbSymbol,
    kTbExpiryDate,
    kTbOptionType,
    kTbStrikePrice,
    kTbClientID,
    kTbSide,
    kTbQuantity,
    kTbPrice,
    kTbSecurityID,
    kTbOrderType,
    kTbPendingQuantity,
    kTbReferenceText,
    kTbManagerID,
    kTbMemberID,
    kTbCTCLID,
    kTbProductType,
    kTbOpenClose,
    kTbMultiplier,
    kTbTerminalInfo,
    kTbPancard,
    kTbFeature,
    kTbStrategyName,
    kTbPluginID,
    kTbSettelmentRate,
    kTbBhavCopy,
    kTbTradeRate,
    kTradeBookColumnCount
};

// Columns 18 and 22 carry the quantity mode's key and caption (see the two functions).
extern const std::array<TradeBookColumn, kTradeBookColumnCount> kTradeBookColumns;
const char* TradeBookColumnKey(int column, bool lotMode);
const char* TradeBookColumnCaption(int column, bool lotMode);
// The order-quantity mode text means lots unless it is exactly "Qty".
bool IsLotModeText(std::u16string_view mode);

// What decides a new row beside its trade.
struct TradeBookMode {
    bool LotMode = false;
    bool CarryForward = false;        // the delete-data selection is in carry-forward mode
    bool DeleteDialogExists = false;  // SettelmentRate is shown only then
    bool BhavCopyChosen = false;      // the dialog's "Bhav Copy" price is chosen
};

struct TradeBookCell;
// Cells a user or a command changed on screen only (the trade is not touched), and which
// of them show in red (re-priced rates). Kept until the row is rebuilt.
struct TradeBookEdits;

// A new row shows its double cells with six decimals ("%.6lf"); a contract chosen while
// editing gives the row its own price format, of at most nine decimals.
inline constexpr int kTradeBookNewRowDecimals = 6;
inline constexpr int kTradeBookMostDecimals = 9;

// The texts a row keeps, in the order it keeps them.
enum TradeBookRowText : std::uint8_t {
    kRtUserID,
    kRtExchangeOrderID,
    kRtExchangeTradeID,
    kRtExchange,
    kRtSecurityType,
    kRtSymbol,
    kRtExpiryDate,
    kRtOptionType,
    kRtStrike,  // the strike as shown
    kRtClientID,
    kRtSecurityID,
    kRtReferenceText,
    kRtManagerID,
    kRtMemberID,
    kRtCTCLID,
    kRtTerminalInfo,
    kRtPancard,
    kRtStrategyName,
    kRtPluginID,
    kTradeBookRowTextCount
};

// One row: what its cells show and the trade's key, never the whole trade (a listing of a
// large book would copy it all). Whatever needs the trade itself asks the store by key.
// Thread: whoever owns the grid (the UI thread); no lock.
struct TradeBookRow {
    std::string Texts;  // the kept texts one after another
    std::array<std::uint16_t, kTradeBookRowTextCount> Ends{};  // where each text ends in Texts
    std::string Server;
    const MasterRecord* Master = nullptr;  // the contract, as the trade linked it
    std::int64_t OrderTime = 0, ExchangeOrderTime = 0, ExchangeTradeTime = 0;
    double Price = 0, StrikePrice = 0, BhavCopy = 0, SettelmentRate = 0;
    double Settlement = 0;  // what SettelmentRate shows
    std::int32_t KORVTradeID = 0, KORVOrderID = 0, OrderID = 0;
    std::int32_t Quantity = 0, PendingQuantity = 0, ShownQuantity = 0, ShownPending = 0;
    std::int32_t ProductType = 0, Feature = 0;
    std::uint8_t Side = 0, OrderType = 0, OpenClose = 0;
    std::uint8_t PriceDecimals = 0;  // the trade's own (its strike's form without a master)
    std::uint8_t Decimals = kTradeBookNewRowDecimals;  // the row's number format
    bool HasSettlement = false;
    std::uint64_t Editable = 0;  // bit n: column n may be edited
    std::shared_ptr<TradeBookEdits> Edits;

    bool IsEditable(int column) const { return column >= 0 && column < 64 && (Editable >> column & 1U) != 0; }
    std::string_view Text(TradeBookRowText which) const
    {
        const std::size_t begin = which == 0 ? 0 : Ends[which - 1];
        return std::string_view(Texts).substr(begin, Ends[which] - begin);
    }
};

// The row's trade key as a record (security id, exchange, exchange order and trade ids,
// exchange trade time), for the store's look-ups by key.
TradeRecord TradeBookRowKey(const TradeBookRow& row);
// Whether the row shows the trade of that key.
bool SameTradeBookKey(const TradeBookRow& row, const TradeRecord& trade);
// The fields the row keeps, as a record (the rest empty): what the row shows of its trade.
TradeRecord TradeOfRow(const TradeBookRow& row);
// The decimals of a contract's price format ("%.2lf", "%.0f"); -1 for any other text.
int PriceFormatDecimals(std::string_view format);

// A trade's time as seconds: a value above 100000000000 is nanoseconds.
std::int64_t TradeTimeSeconds(std::int64_t time);

// The row of a trade; false (row untouched) for a deleted trade.
bool MakeTradeBookRow(const TradeRecord& trade, const std::string& server, const TradeBookMode& mode,
                      TradeBookRow& row);
// Rewrites the row when its trade has the trade's key: seven fields of the copy, eighteen
// cells from the trade. False when the keys differ.
bool UpdateTradeBookRow(TradeBookRow& row, const TradeRecord& trade, bool lotMode);

// One cell as shown: numbers keep their value for sorting.
struct TradeBookCell {
    std::string Text;
    double Number = 0;
    bool IsNumber = false;
    int Decimals = 0;
};
void FormatTradeBookCell(const TradeBookRow& row, int column, TradeBookCell& cell);

struct TradeBookEdits {
    std::map<int, TradeBookCell> Cells;
    std::uint64_t Red = 0;  // bit n: column n's text is red
};
// Puts a text (or a number, shown with `decimals`) into the row's cell on screen.
void SetTradeBookCellText(TradeBookRow& row, int column, const std::string& text);
void SetTradeBookCellNumber(TradeBookRow& row, int column, double value, int decimals);
// The row's number format becomes `decimals` places (a value outside 0-9 changes nothing);
// the numbers already put into its double cells follow.
void SetTradeBookRowDecimals(TradeBookRow& row, int decimals);

// The filter row's rule for one cell; BaseRule: the grid base decides.
enum class TradeBookFilterVerdict { Show, Hide, BaseRule };
// cellText and filterText as shown and typed (case is ignored). filterBarActive is set
// where the rule says so and never cleared.
TradeBookFilterVerdict TradeBookFilterCell(int column, std::string_view cellText, std::string_view filterText,
                                           bool& filterBarActive);

// ---- the plug-ins' questions about the selected row

// The lot size of a contract by exchange and security id (master kind 0); 0 when unknown.
using TradeBookLotSize = std::function<double(const std::string& exchange, const std::string& securityId)>;

// The selected row as a plug-in's answer needs it, taken on the grid's thread.
struct TradeBookSelection {
    bool HasRow = false;
    std::string Exchange, SecurityID, ClientID, ManagerID, SecurityType, Symbol, OptionType, StrikePrice, ExpiryDate,
        StrategyName, ReferenceText, PluginID, OpenClose;
    double Price = 0;
    std::int32_t ScriptQuantity = 0;  // the Quantity (or Lot) cell, in lot mode times the lot size
    TradeRecord Trade{};
};
TradeBookSelection SelectionOfRow(const TradeBookRow& row, bool lotModeNow, const TradeBookLotSize& lotSize);

void FillScriptReply(VRK::Base::CTagValueMessage& reply, const TradeBookSelection& selection);
void FillTradeReply(VRK::Base::CTagValueMessage& reply, const TradeBookSelection& selection);
// The finished answer to request 32022 (32023) or 32024 (32103); false for another code.
bool BuildTradeBookReply(std::uint16_t requestCode, const TradeBookSelection& selection,
                         VRK::Base::CTagValueMessage& reply);

}  // namespace VRK::KORV
