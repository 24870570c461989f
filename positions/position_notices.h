#pragma once
// The plug-in notices of the position engine, built as messages for IPositionNoticeSink:
// 32076 (a contract's net quantity and average) and 32100 (positions changed).

#include <cstdint>

#include "base/wire/tag_value.h"
#include "net/broadcast/market_records.h"
#include "positions/position_notice_sink.h"

namespace VRK::KORV {

inline constexpr std::uint16_t PLG_NET_POSITION = 32076;       // a contract's net quantity and average
inline constexpr std::uint16_t PLG_POSITIONS_CHANGED = 32100;  // positions or manual trades changed

// 32076: 55010 Exchange and 55104 SecurityID (up to 48 characters), 20030 the net quantity,
// 40016 the net average's magnitude, and the mark 1.
VRK::Base::CTagValueMessage BuildNetPositionNotice(const VRK::Net::ContractKey& contract, std::int32_t netQty,
                                                   double netAverage);
// 32100 without body fields.
VRK::Base::CTagValueMessage BuildPositionsChangedNotice();

// Tells the plug-ins that positions changed (32100 without body); nothing without a sink.
void NotifyPluginsPositionChange(IPositionNoticeSink* sink);

}  // namespace VRK::KORV
