#pragma once

// One order as the terminal holds it, and the table of its fields that the order codec
// walks: each field's tag, kind, place in the record and width on the wire.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/master/master_record.h"

namespace VRK::KORV {

// Texts are fixed arrays of n characters and a zero byte; unused characters are zero.
struct OrderRecord {
    std::int32_t Sequence;
    char UserID[21];
    char ManagerID[21];
    std::int32_t KORVOrderID;  // key of the order store; 0 while unknown
    std::int32_t OrderKey;     // key within the user in the order control store
    std::int32_t Field20010;
    char ExchangeOrderID[51];
    char Field55099[51];
    std::int64_t OrderTime;  // seconds (server) or local nanoseconds (own stamp)
    std::int64_t ExchangeOrderTime;
    char Exchange[49];
    char SecurityID[49];
    char SecurityType[17];
    char Symbol[33];
    char ExpiryDate[33];
    char OptionType[17];
    double StrikePrice;
    std::uint8_t Field104;
    std::int64_t ExchangeTime;  // 50003
    std::uint8_t Side;
    std::int32_t Quantity;
    std::int32_t PendingQuantity;
    std::int32_t TradedQuantity;
    std::int32_t Field20015;
    double Price;
    double TriggerPrice;
    char ClientID[21];
    char MemberID[21];
    char Field55134[21];
    char CTCLID[21];
    char Field55191[97];
    std::uint8_t OrderType;
    std::uint8_t CancelState;  // 4 once this terminal asked for the cancellation
    std::uint8_t OrderStatus;  // 1 working; 2 and 3 final
    std::int32_t ProductType;  // 3 intraday, 2 carry forward
    char TerminalInfo[25];
    char Pancard[17];
    char Field55328[17];
    std::int16_t Field11115;
    char Field55329[17];
    std::uint8_t Field5011;
    std::uint8_t Field5012;
    char Field55178[21];
    char Field55179[21];
    std::int32_t Field20052;
    char ReferenceText[65];
    char RejectText[513];
    std::int16_t RejectCode;
    std::int32_t Field20066;
    std::uint64_t Field40141;  // eight bytes carried as they are
    std::int32_t Field20068;
    char StrategyName[33];
    char PluginID[33];
    std::int32_t Field20081;
    std::int32_t Field20082;
    std::uint8_t Field113;
    std::uint8_t OpenClose;
    const MasterRecord* Master;  // never encoded
    double Field40049;
    std::int32_t Feature;  // order source; 0 manual
    std::int32_t UserType;
    std::uint8_t PriceDecimals;
    char ScriptID[65];  // 55392
    char Field55443[65];
    double Multiplier;
    double QtyMultiplier;
    double TickSize;
    std::uint8_t Field5114;
};
static_assert(std::is_trivially_copyable_v<OrderRecord> && std::is_standard_layout_v<OrderRecord>);

// The order control store's entry: a reserved header, kept zero, then the order.
struct OrderEntry {
    std::uint8_t Reserved[12];
    OrderRecord Record;
};
static_assert(offsetof(OrderEntry, Record) >= 12);

// A zero-filled order (padding too, so whole records compare byte for byte).
OrderRecord MakeEmptyOrder();
OrderEntry MakeEmptyOrderEntry();

enum class OrderFieldKind : std::uint8_t { Text, U8, I16, I32, I64, Raw64, Double };

struct OrderField {
    std::uint16_t Tag;
    OrderFieldKind Kind;
    std::uint16_t Offset;  // in OrderRecord
    std::uint16_t Width;   // text: characters on the wire; else the value's bytes
};

// The contract block and the body in the order they are written.
extern const OrderField kOrderContractFields[13];
extern const OrderField kOrderBodyFields[50];

// The contract block or body field of a tag, or none.
const OrderField* FindOrderField(std::uint16_t tag);

}  // namespace VRK::KORV
