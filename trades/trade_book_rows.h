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

#include "base/tag_value.h"
#include "base/trade_record.h"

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

// One row: the row-to-trade map's copy of the trade and what its cells show.
// Thread: whoever owns the grid (the UI thread); no lock.
struct TradeBookRow {
    TradeRecord Trade{};
    std::string Server;
    std::int32_t ShownQuantity = 0;
    std::int32_t ShownPending = 0;
    bool HasSettlement = false;
    double Settlement = 0;
    std::uint64_t Editable = 0;  // bit n: column n may be edited
    // After a rewrite the rewritten cells show this trade; the map's copy keeps its own.
    std::shared_ptr<const TradeRecord> Shown;
    std::shared_ptr<TradeBookEdits> Edits;

    bool IsEditable(int column) const { return column >= 0 && column < 64 && (Editable >> column & 1U) != 0; }
};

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
