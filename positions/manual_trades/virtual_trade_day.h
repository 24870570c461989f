#pragma once
// The daily roll of the virtual-trade day: once per log-in, when the stored day is at least
// two days old, the manual-trade file is backed up, the day moves to yesterday and the
// server is asked for the trades of the missed days.

#include <atomic>
#include <cstdint>
#include <functional>

namespace VRK::KORV {

inline constexpr std::int64_t kVirtualTradeDaySeconds = 86400;

struct VirtualTradeDaySeams {
    std::function<std::int64_t()> Now;                 // server-adjusted seconds since 1970
    std::atomic<std::int64_t>* StoredDay = nullptr;    // the day in memory; 0: none stored
    std::function<void(std::int64_t day)> PersistDay;  // "DateTime" under "VirtualTrade"
    std::function<void()> Backup;                      // the manual-trade file's backup
    // Asks the trade history of [from, to] (8113); false when it could not be sent.
    std::function<bool(std::int64_t from, std::int64_t to)> RequestHistory;
};

// Thread: the session's work-pool thread (the download sequence); the day is an atomic
// and the seams guard themselves. True when the history was asked: the sequence then
// waits for its answer.
bool RollVirtualTradeDay(const VirtualTradeDaySeams& seams);

}  // namespace VRK::KORV
