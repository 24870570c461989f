#pragma once
// The manual-trade record in its slot form (message 32042, full-width texts, 1,123 bytes),
// the same fields cut at their terminators for the plug-in notices, the store's key orders
// and the position key. Plain functions; no state.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/records/trade_record.h"

namespace VRK::Base {
class CTagValueMessage;
class CTagValueReader;
}  // namespace VRK::Base

namespace VRK::KORV {

inline constexpr std::uint16_t kManualTradeCode = 32042;        // one manual trade (slot and notice body)
inline constexpr std::uint16_t kManualTradeNoticeCode = 32100;  // manual trades changed, with or without one
inline constexpr std::size_t kManualTradeSlotSize = 1123;       // a full-width record: header 10, body 1,113
inline constexpr std::uint16_t kActionTradeCode = 32051;        // a trade handed to the host's dispatcher to store

// Appends the record's fields in slot order. fullWidth: every text carries its whole width
// (the file); otherwise texts stop at their terminators (notices).
void EncodeManualTrade(VRK::Base::CTagValueMessage& message, const TradeRecord& record, bool fullWidth);
// The fields the slot shares with the dispatcher's trade message, without the code and
// the store's own tail (20179, 5002).
void EncodeManualTradeFields(VRK::Base::CTagValueMessage& message, const TradeRecord& record, bool fullWidth);
// Message 32051: code, the shared fields cut at their terminators, and 5041 = 1, which makes
// the dispatcher keep the trade whatever its kind.
void EncodeActionTradeMessage(VRK::Base::CTagValueMessage& message, const TradeRecord& record);
// A finished 32042 slot of the record.
VRK::Base::CTagValueMessage BuildManualTradeSlot(const TradeRecord& record);
// Reads the fields of one framed 32042 record into a zeroed record. The carried-only
// fields (decimals, 55320, 55191, 40155) are not read back; a value running past the
// record's end is skipped.
TradeRecord DecodeManualTradeFields(VRK::Base::CTagValueReader& reader);

// The identity of a stored trade: SecurityID, Exchange, ExchangeOrderID, ExchangeTradeID
// (unsigned bytes), then ExchangeTradeTime.
struct TradeKeyLess {
    bool operator()(const TradeRecord& a, const TradeRecord& b) const;
};
// The carry-forward key: SecurityID, ManagerID, ClientID, Exchange, ProductType,
// OpenClose, StrategyName.
struct ManualTradeRecordLess {
    bool operator()(const TradeRecord& a, const TradeRecord& b) const;
};
bool SameTradeKey(const TradeRecord& a, const TradeRecord& b);

// StrategyName-Exchange-SecurityID-ClientID-ManagerID-UserID-INTRADAY|CARRY-PluginID and
// the OpenClose byte.
std::string ManualTradePositionKey(const TradeRecord& record);

// Splits a line at commas; a field opened by a double quote runs to its closing quote,
// with "" standing for one quote inside.
void SplitQuotedCsvLine(std::string_view line, std::vector<std::string>& fields);

// The text of a fixed character field up to its terminator or its width.
std::string_view FieldText(const char* field, std::size_t width);

}  // namespace VRK::KORV
