/*
 * Defines the two field tables that describe how an order is laid out in memory and in a message,
 * and the lookup from a tag to its table entry. Encoders walk the tables in order, while decoders
 * ask FindOrderField for each tag as it arrives. Offsets and widths are taken from OrderRecord at
 * compile time, so they follow the struct when a member moves or changes size. The user, the order
 * numbers and Sequence are not in the tables and are handled by the order store's own code.
 */
#include "base/records/order_record.h"

#include <array>
#include <cstring>

#include "base/records/record_tags.h"

namespace VRK::KORV {

namespace {

using K = OrderFieldKind;

// Offset and size are template arguments because a static_assert cannot test function parameters.
// A text's width leaves out the closing zero: Exchange, a char[49], gets 48, while a double gets
// 8.
template <std::size_t Offset, std::size_t Size>
constexpr OrderField MakeField(std::uint16_t tag, OrderFieldKind kind)
{
    static_assert(Offset + Size <= sizeof(OrderRecord) && Size <= 0xFFFF);
    return OrderField{tag, kind, static_cast<std::uint16_t>(Offset),
                      static_cast<std::uint16_t>(kind == K::Text ? Size - 1 : Size)};
}

}  // namespace

// The kind is not checked against the member's type. It has to agree by hand, since values are
// written by kind but read back by width.
#define KORVU_ORDER_FIELD(tag, kind, member) \
    MakeField<offsetof(OrderRecord, member), sizeof(OrderRecord::member)>(tag, kind)

// These are the same thirteen fields that TakeMasterContract copies from the master, so a field
// added here needs a line there. The bound is fixed: a missing row would leave a zero entry at the
// end, an extra one stops the build.
const OrderField kOrderContractFields[13] = {
    KORVU_ORDER_FIELD(Tag::Exchange, K::Text, Exchange),
    KORVU_ORDER_FIELD(Tag::SecurityID, K::Text, SecurityID),
    KORVU_ORDER_FIELD(Tag::SecurityType, K::Text, SecurityType),
    KORVU_ORDER_FIELD(Tag::Symbol, K::Text, Symbol),
    KORVU_ORDER_FIELD(Tag::ExpiryDate, K::Text, ExpiryDate),
    KORVU_ORDER_FIELD(Tag::OptionType, K::Text, OptionType),
    KORVU_ORDER_FIELD(Tag::StrikePrice, K::Double, StrikePrice),
    KORVU_ORDER_FIELD(Tag::PriceDecimals, K::U8, PriceDecimals),
    KORVU_ORDER_FIELD(Tag::ScriptID, K::Text, ScriptID),
    KORVU_ORDER_FIELD(Tag::Field55443, K::Text, Field55443),
    KORVU_ORDER_FIELD(Tag::Multiplier, K::Double, Multiplier),
    KORVU_ORDER_FIELD(Tag::QtyMultiplier, K::Double, QtyMultiplier),
    KORVU_ORDER_FIELD(Tag::TickSize, K::Double, TickSize),
};

// Row order is the order on the wire. A delta message leaves out rows whose value is unchanged, so
// a reader must go by tag and not by position.
const OrderField kOrderBodyFields[50] = {
    KORVU_ORDER_FIELD(Tag::ExchangeOrderID, K::Text, ExchangeOrderID),
    KORVU_ORDER_FIELD(Tag::Field55099, K::Text, Field55099),
    KORVU_ORDER_FIELD(Tag::OrderTime, K::I64, OrderTime),
    KORVU_ORDER_FIELD(Tag::ExchangeOrderTime, K::I64, ExchangeOrderTime),
    KORVU_ORDER_FIELD(Tag::RejectText, K::Text, RejectText),
    KORVU_ORDER_FIELD(Tag::ExchangeTime, K::I64, ExchangeTime),
    KORVU_ORDER_FIELD(Tag::Field20010, K::I32, Field20010),
    KORVU_ORDER_FIELD(Tag::Field104, K::U8, Field104),
    KORVU_ORDER_FIELD(Tag::Side, K::U8, Side),
    KORVU_ORDER_FIELD(Tag::OrderQuantity, K::I32, Quantity),
    KORVU_ORDER_FIELD(Tag::PendingQuantity, K::I32, PendingQuantity),
    KORVU_ORDER_FIELD(Tag::TradedQuantity, K::I32, TradedQuantity),
    KORVU_ORDER_FIELD(Tag::Field20015, K::I32, Field20015),
    KORVU_ORDER_FIELD(Tag::Price, K::Double, Price),
    KORVU_ORDER_FIELD(Tag::TriggerPrice, K::Double, TriggerPrice),
    KORVU_ORDER_FIELD(Tag::OrderType, K::U8, OrderType),
    KORVU_ORDER_FIELD(Tag::CancelState, K::U8, CancelState),
    KORVU_ORDER_FIELD(Tag::OrderStatus, K::U8, OrderStatus),
    KORVU_ORDER_FIELD(Tag::ProductType, K::I32, ProductType),
    KORVU_ORDER_FIELD(Tag::Field5011, K::U8, Field5011),
    KORVU_ORDER_FIELD(Tag::Field5012, K::U8, Field5012),
    KORVU_ORDER_FIELD(Tag::Field20066, K::I32, Field20066),
    KORVU_ORDER_FIELD(Tag::Field40141, K::Raw64, Field40141),
    KORVU_ORDER_FIELD(Tag::Field20052, K::I32, Field20052),
    KORVU_ORDER_FIELD(Tag::RejectCode, K::I16, RejectCode),
    KORVU_ORDER_FIELD(Tag::ManagerID, K::Text, ManagerID),
    KORVU_ORDER_FIELD(Tag::ClientID, K::Text, ClientID),
    KORVU_ORDER_FIELD(Tag::Field55191, K::Text, Field55191),
    KORVU_ORDER_FIELD(Tag::MemberID, K::Text, MemberID),
    KORVU_ORDER_FIELD(Tag::Field55134, K::Text, Field55134),
    KORVU_ORDER_FIELD(Tag::CTCLID, K::Text, CTCLID),
    KORVU_ORDER_FIELD(Tag::TerminalInfo, K::Text, TerminalInfo),
    KORVU_ORDER_FIELD(Tag::Pancard, K::Text, Pancard),
    KORVU_ORDER_FIELD(Tag::Field55328, K::Text, Field55328),
    KORVU_ORDER_FIELD(Tag::Field11115, K::I16, Field11115),
    KORVU_ORDER_FIELD(Tag::Field55329, K::Text, Field55329),
    KORVU_ORDER_FIELD(Tag::Field55178, K::Text, Field55178),
    KORVU_ORDER_FIELD(Tag::Field55179, K::Text, Field55179),
    KORVU_ORDER_FIELD(Tag::ReferenceText, K::Text, ReferenceText),
    KORVU_ORDER_FIELD(Tag::Field20068, K::I32, Field20068),
    KORVU_ORDER_FIELD(Tag::StrategyName, K::Text, StrategyName),
    KORVU_ORDER_FIELD(Tag::Field20081, K::I32, Field20081),
    KORVU_ORDER_FIELD(Tag::Field20082, K::I32, Field20082),
    KORVU_ORDER_FIELD(Tag::PluginID, K::Text, PluginID),
    KORVU_ORDER_FIELD(Tag::Field40049, K::Double, Field40049),
    KORVU_ORDER_FIELD(Tag::Field113, K::U8, Field113),
    KORVU_ORDER_FIELD(Tag::OpenClose, K::U8, OpenClose),
    KORVU_ORDER_FIELD(Tag::Feature, K::I32, Feature),
    KORVU_ORDER_FIELD(Tag::UserType, K::I32, UserType),
    KORVU_ORDER_FIELD(Tag::Field5114, K::U8, Field5114),
};

#undef KORVU_ORDER_FIELD

OrderRecord MakeEmptyOrder()
{
    OrderRecord record;
    // Used in place of empty braces, which need not clear the padding between members.
    std::memset(&record, 0, sizeof record);
    return record;
}

OrderEntry MakeEmptyOrderEntry()
{
    OrderEntry entry;
    std::memset(&entry, 0, sizeof entry);
    return entry;
}

// Trades 64 KB for a lookup without a search; any 16-bit tag is a valid index. The table is built
// on the first call, and C++ makes other threads wait until it is complete.
const OrderField* FindOrderField(std::uint16_t tag)
{
    // One byte per tag: 0 for none, else the field's place in the two tables plus one.
    static const std::array<std::uint8_t, 65536> byTag = [] {
        std::array<std::uint8_t, 65536> table{};
        // One byte is enough while the two tables together hold at most 255 fields; they hold 63.
        std::uint8_t place = 0;
        for (const OrderField& field : kOrderContractFields)
            table[field.Tag] = ++place;
        // Counting goes on from the contract fields, so these get places 14 to 63. A tag listed in
        // both tables would lead to its body field, as the later write stays.
        for (const OrderField& field : kOrderBodyFields)
            table[field.Tag] = ++place;
        return table;
    }();
    const std::uint8_t place = byTag[tag];
    if (place == 0)
        return nullptr;
    constexpr std::size_t contract = std::size(kOrderContractFields);
    // Place 13 is the last contract field; place 14 gives index 14 - 1 - 13 = 0, the first body
    // field.
    return place <= contract ? &kOrderContractFields[place - 1] : &kOrderBodyFields[place - 1 - contract];
}

}  // namespace VRK::KORV
