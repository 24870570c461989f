/*
 * Compares the stored day with the clock in whole days and, after a gap, backs up, moves the day
 * and asks for the missed history. The return value tells the caller whether there is an answer to
 * wait for.
 */
#include "positions/manual_trades/virtual_trade_day.h"

#include "base/vrk_log.h"

namespace VRK::KORV {

namespace {

std::int64_t WholeDay(std::int64_t seconds) { return seconds - seconds % kVirtualTradeDaySeconds; }

void StoreDay(const VirtualTradeDaySeams& seams, std::int64_t day)
{
    if (seams.StoredDay != nullptr)
        *seams.StoredDay = day;
    if (seams.PersistDay)
        seams.PersistDay(day);
}

}  // namespace

bool RollVirtualTradeDay(const VirtualTradeDaySeams& seams)
{
    const std::int64_t today = WholeDay(seams.Now ? seams.Now() : 0);
    const std::int64_t stored = WholeDay(seams.StoredDay != nullptr ? seams.StoredDay->load() : 0);
    if (stored == 0) {
        StoreDay(seams, today);
        return false;
    }
    const std::int64_t yesterday = today - kVirtualTradeDaySeconds;
    // With today as day 10, a stored 9 gives 10 > 9 and stays quiet, while a stored 8 gives 9 > 9,
    // which is false, and rolls, asking for day 9 alone.
    if (stored + kVirtualTradeDaySeconds > yesterday)
        return false;
    if (seams.Backup)
        seams.Backup();
    // The day moves before the request goes out, so it stands at yesterday even when the request
    // fails.
    StoreDay(seams, yesterday);
    // Waiting for an answer to a request that never left would stall the log-in for good.
    if (!seams.RequestHistory || !seams.RequestHistory(stored + kVirtualTradeDaySeconds, yesterday)) {
        VRK::Util::CVRKLog::Log("the trade history of the missed days could not be asked", 0,
                                "VRK::KORV::RollVirtualTradeDay", __LINE__);
        return false;
    }
    return true;
}

}  // namespace VRK::KORV
