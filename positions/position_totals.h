#pragma once
// The net-position engine's running totals: what the menu bar shows and what the user's risk
// limits are checked against, at the frame's timer, in the Global Property pane and in the
// risk dialog after a log-in.

#include <cstdint>

namespace VRK::KORV {

// The engine's running totals; expiry net value = DayTurnover + EODTurnover.
struct PositionTotals {
    double DayTurnover = 0;
    double DayMTM = 0;
    std::int32_t LongQty = 0;
    std::int32_t ShortQty = 0;
    bool DownloadActive = true;
    std::int32_t DayTradedQty = 0;
    std::int32_t TradedQty = 0;
    double TotalMTM = 0;
    double EODTurnover = 0;
    bool QueueEOD = false;
};

}  // namespace VRK::KORV
