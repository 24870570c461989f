#include "base/trade_record.h"

#include <cstring>

namespace VRK::KORV {

TradeRecord MakeEmptyTrade()
{
    TradeRecord record;
    std::memset(&record, 0, sizeof record);
    return record;
}

void CopyTradeProper(TradeRecord& dst, const TradeRecord& src)
{
    std::memcpy(&dst, &src, kTradeProperSize);
}

}  // namespace VRK::KORV
