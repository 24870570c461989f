#pragma once

// Tags of the trade and order messages. The width of each value follows from the tag's
// range (tag_value.h); the texts' widths are given beside the records that hold them.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/code_tables.h"
#include "base/record_file.h"
#include "base/tag_value.h"
#include "base/time_util.h"

namespace VRK::KORV::Tag {

// 1-byte values
inline constexpr std::uint16_t Side = 101;
inline constexpr std::uint16_t OrderType = 102;
inline constexpr std::uint16_t Field104 = 104;
inline constexpr std::uint16_t UserTypeByte = 106;
inline constexpr std::uint16_t CancelState = 107;
inline constexpr std::uint16_t OrderStatus = 108;
inline constexpr std::uint16_t PriceDecimals = 112;
inline constexpr std::uint16_t Field113 = 113;
inline constexpr std::uint16_t OpenClose = 115;
inline constexpr std::uint16_t VirtualKey = 121;
inline constexpr std::uint16_t Deleted = 5005;
inline constexpr std::uint16_t Field5011 = 5011;
inline constexpr std::uint16_t Field5012 = 5012;
inline constexpr std::uint16_t CtrlFlag = 5064;
inline constexpr std::uint16_t AltFlag = 5065;
inline constexpr std::uint16_t ShiftFlag = 5066;
inline constexpr std::uint16_t Field5114 = 5114;

// 2-byte values
inline constexpr std::uint16_t RejectCode = 11111;
inline constexpr std::uint16_t Field11115 = 11115;

// 4-byte values
inline constexpr std::uint16_t RecordNumber = 20004;
inline constexpr std::uint16_t MasterRecordNumber = 20007;
inline constexpr std::uint16_t KORVTradeID = 20008;
inline constexpr std::uint16_t KORVOrderID = 20009;
inline constexpr std::uint16_t Field20010 = 20010;
inline constexpr std::uint16_t OrderID = 20011;  // OrderKey of an order
inline constexpr std::uint16_t OrderQuantity = 20012;
inline constexpr std::uint16_t PendingQuantity = 20013;
inline constexpr std::uint16_t TradedQuantity = 20014;  // Quantity of a trade
inline constexpr std::uint16_t Field20015 = 20015;
inline constexpr std::uint16_t Field20036 = 20036;
inline constexpr std::uint16_t Field20052 = 20052;
inline constexpr std::uint16_t Field20066 = 20066;
inline constexpr std::uint16_t Field20068 = 20068;
inline constexpr std::uint16_t Field20081 = 20081;
inline constexpr std::uint16_t Field20082 = 20082;
inline constexpr std::uint16_t Sequence = 20083;
inline constexpr std::uint16_t ProductType = 20084;
inline constexpr std::uint16_t Feature = 20101;
inline constexpr std::uint16_t UserType = 20169;

// 8-byte values
inline constexpr std::uint16_t TickSize = 40001;
inline constexpr std::uint16_t Price = 40002;
inline constexpr std::uint16_t TriggerPrice = 40003;
inline constexpr std::uint16_t StrikePrice = 40004;
inline constexpr std::uint16_t Multiplier = 40008;
inline constexpr std::uint16_t QtyMultiplier = 40031;
inline constexpr std::uint16_t Field40049 = 40049;
inline constexpr std::uint16_t Field40141 = 40141;
inline constexpr std::uint16_t Field40155 = 40155;
inline constexpr std::uint16_t Field40210 = 40210;
inline constexpr std::uint16_t Field50003 = 50003;
inline constexpr std::uint16_t OrderTime = 50020;
inline constexpr std::uint16_t ExchangeOrderTime = 50021;
inline constexpr std::uint16_t ExchangeTradeTime = 50022;

// texts
inline constexpr std::uint16_t UserID = 55001;
inline constexpr std::uint16_t Exchange = 55010;
inline constexpr std::uint16_t CTCLID = 55012;
inline constexpr std::uint16_t ManagerID = 55018;
inline constexpr std::uint16_t Field55099 = 55099;
inline constexpr std::uint16_t ExchangeOrderID = 55100;
inline constexpr std::uint16_t ExchangeTradeID = 55101;
inline constexpr std::uint16_t ClientID = 55102;
inline constexpr std::uint16_t Symbol = 55103;
inline constexpr std::uint16_t SecurityID = 55104;
inline constexpr std::uint16_t SecurityType = 55105;
inline constexpr std::uint16_t OptionType = 55106;
inline constexpr std::uint16_t Field55107 = 55107;
inline constexpr std::uint16_t ReferenceText = 55109;
inline constexpr std::uint16_t RejectText = 55111;
inline constexpr std::uint16_t OrderTimeText = 55116;
inline constexpr std::uint16_t ExchangeOrderTimeText = 55117;
inline constexpr std::uint16_t ExchangeTradeTimeText = 55118;
inline constexpr std::uint16_t Pancard = 55123;
inline constexpr std::uint16_t TerminalInfo = 55124;
inline constexpr std::uint16_t MemberID = 55131;
inline constexpr std::uint16_t Field55134 = 55134;
inline constexpr std::uint16_t ExpiryDate = 55143;
inline constexpr std::uint16_t Text55149 = 55149;
inline constexpr std::uint16_t Text55177 = 55177;
inline constexpr std::uint16_t Field55178 = 55178;
inline constexpr std::uint16_t Field55179 = 55179;
inline constexpr std::uint16_t Field55191 = 55191;
inline constexpr std::uint16_t ShortcutName = 55192;
inline constexpr std::uint16_t StrategyName = 55193;
inline constexpr std::uint16_t CancelUserID = 55200;
inline constexpr std::uint16_t Field55307 = 55307;
inline constexpr std::uint16_t Field55320 = 55320;
inline constexpr std::uint16_t Field55328 = 55328;
inline constexpr std::uint16_t Field55329 = 55329;
inline constexpr std::uint16_t ShortcutProfile = 55354;
inline constexpr std::uint16_t PluginID = 55367;
inline constexpr std::uint16_t Field55392 = 55392;
inline constexpr std::uint16_t Field55443 = 55443;

}  // namespace VRK::KORV::Tag

namespace VRK::KORV {

// "yyyyMMdd-HH:mm:ss": the server's text form of order and trade times (local time).
inline constexpr const char* kRecordTimePattern = "yyyyMMdd-HH:mm:ss";
// A time text is read up to this many characters.
inline constexpr std::uint16_t kRecordTimeTextWidth = 22;

// ProductType: every decoded value but intraday (3) is stored as carry-forward (2).
inline constexpr std::int32_t NormalisedProductType(std::int32_t value)
{
    return value == VRK::Base::PRODUCT_INTRADAY ? value : VRK::Base::PRODUCT_CARRY_FORWARD;
}

// The trade and order stores' release of a pooled block's record data.
inline void FreePooledRecordData(VRK::Base::QRFBlock* block)
{
    if (block && block->data) {
        delete[] static_cast<std::uint8_t*>(block->data);
        block->data = nullptr;
    }
}

// Reads a text value into a fixed field of N - 1 characters and its zero byte; a longer
// text is cut to the field. Nothing changes when the value is cut short.
template <std::size_t N>
inline void ReadTextField(VRK::Base::CTagValueReader& reader, char (&field)[N])
{
    if (reader.GetString(field, static_cast<std::uint16_t>(N - 1)))
        field[N - 1] = 0;
}

// Reads a "yyyyMMdd-HH:mm:ss" local time text into seconds since 1970; the time is left
// as it was when the value is cut short.
inline void ReadTimeText(VRK::Base::CTagValueReader& reader, std::int64_t& time)
{
    char text[kRecordTimeTextWidth + 1] = {};
    if (reader.GetString(text, kRecordTimeTextWidth))
        time = VRK::Util::ParseDateTime(std::string_view(text), kRecordTimePattern, false);
}

// Writes a fixed text field: its full width when exact (every encoding of a record then
// has one length), else up to its first zero byte.
template <std::size_t N>
inline bool AddTextField(VRK::Base::CTagValueMessage& message, std::uint16_t tag, const char (&field)[N],
                         bool exact)
{
    return message.AddString(tag, field, static_cast<std::uint16_t>(N - 1), exact);
}

}  // namespace VRK::KORV
