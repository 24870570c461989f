#pragma once
// The host hands live quotes as the 226-byte touchline record; the watches keep the
// 370-byte quote record. Widening copies each field to its place in a zeroed record, so
// the depth bytes the touchline lacks read as zero.

#include "quotix/shell/shell_floor.h"

#include <cstddef>

#include "quotix/model/market_records.h"

namespace VRK::Quotix {

struct WideningField {
    std::size_t From;  // offset in the touchline record
    std::size_t Width;
    std::size_t To;  // offset in the quote record
};

// Every field the touchline carries, in its order; the four bytes at 7 are not copied.
inline constexpr WideningField kWatchToBroadCast[] = {
    {0, 7, 0},
    {11, 98, 11},
    {WatchRecord::kRecordTimeOffset, 4, BroadCastRecord::kRecordTimeOffset},
    {WatchRecord::kFlagOffset, 1, BroadCastRecord::kFlagOffset},
    {WatchRecord::kBestBuyQtyOffset, 4, BroadCastRecord::kBestBuyQtyOffset},
    {WatchRecord::kBestBuyPriceOffset, 8, BroadCastRecord::kBestBuyPriceOffset},
    {WatchRecord::kBestSellQtyOffset, 4, BroadCastRecord::kBestSellQtyOffset},
    {WatchRecord::kBestSellPriceOffset, 8, BroadCastRecord::kBestSellPriceOffset},
    {WatchRecord::kVolumeOffset, 4, BroadCastRecord::kVolumeOffset},
    {WatchRecord::kLastPriceOffset, 8, BroadCastRecord::kLastPriceOffset},
    {WatchRecord::kLastQtyOffset, 4, BroadCastRecord::kLastQtyOffset},
    {WatchRecord::kLastTradeTimeOffset, 4, BroadCastRecord::kLastTradeTimeOffset},
    {WatchRecord::kAveragePriceOffset, 8, BroadCastRecord::kAveragePriceOffset},
    {WatchRecord::kOpenOffset, 8, BroadCastRecord::kOpenOffset},
    {WatchRecord::kHighOffset, 8, BroadCastRecord::kHighOffset},
    {WatchRecord::kLowOffset, 8, BroadCastRecord::kLowOffset},
    {WatchRecord::kCloseOffset, 8, BroadCastRecord::kCloseOffset},
    {WatchRecord::kOpenInterestOffset, 4, BroadCastRecord::kOpenInterestOffset},
    {WatchRecord::kLifeLowOffset, 8, BroadCastRecord::kLifeLowOffset},
    {WatchRecord::kLifeHighOffset, 8, BroadCastRecord::kLifeHighOffset},
    {WatchRecord::kTradedValueLakhsOffset, 8, BroadCastRecord::kTradedValueLakhsOffset},
};
static_assert(std::size(kWatchToBroadCast) == 21);

// The quote record of the touchline: zeroed, then every field above copied. Any thread.
void WidenWatchRecord(const KorvuWatchRecord& from, BroadCastRecord& to);

}  // namespace VRK::Quotix
