#pragma once
// The demo market's index and its derivatives, shared by the loopback access server (their
// master records) and the loopback broadcast server (their quotes): the NSECM index
// "NIFTY 50" and, on NSEFO, the NIFTY future and options (five strikes around the index,
// calls and puts) of the current and the next monthly expiry. Both servers work the
// contracts out of the same clock, so they agree on the expiries.

#include <cstdint>
#include <string>
#include <vector>

#include "net/broadcast/market_records.h"

namespace VRK::Loopback {

struct DemoContract {
    std::string Exchange;
    std::string SecurityID;
    std::string SecurityType;  // "INDEX", "FUTIDX" or "OPTIDX"
    std::string Symbol;
    std::string ExpiryDate;       // "31DEC2026"; empty for the index
    std::string OptionType;       // "CE", "PE"; "XX" for a future; empty for the index
    std::int64_t ExpiryTime = 0;  // the expiry's close, 15:30 in India, as Unix seconds
    double Strike = 0;
    int Lot = 1;
};

// The index level the demo's quotes move around.
inline constexpr double kDemoIndexLevel = 24'000.0;
// The interest rate, in percent a year, the demo's futures are carried at and its options
// discounted at.
inline constexpr double kDemoInterestRate = 7.0;

// The contracts as of `now` (Unix seconds): the index, then per expiry its future and its
// options, strike by strike with the call before the put.
std::vector<DemoContract> DemoIndexContracts(std::int64_t now);

// A monthly expiry as of `now`: ahead 0 is the current one (this month's, or the next
// month's once this month's has closed), when the index's first future and options
// expire; ahead 1 the month after, and so on. The stock futures of the demo's generated
// market expire on these too.
struct DemoExpiry {
    std::string Text;        // "31DEC2026"
    std::int64_t Close = 0;  // 15:30 in India, as Unix seconds
};
DemoExpiry DemoMonthlyExpiry(std::int64_t now, int ahead = 0);

// The "31DEC2026" text and the 15:30 India close of the last Thursday of that month.
std::string DemoExpiryText(int year, int month);
std::int64_t DemoExpiryClose(int year, int month);

// The start of the day in India that holds `now`.
std::int64_t DemoDayStart(std::int64_t now);

// The index level at the quote tick (one a second): a slow swing with a small ripple.
double DemoIndexSpot(std::uint32_t tick);

// The contract's quote at the tick: the index at its level, the future carried at 7 % a
// year to its expiry, an option priced by Black-76 at 15 % volatility off the future;
// bids and asks a tick or two around the price. Its open, close and day's range are priced
// at the start of the day, so they hold all day.
VRK::Net::BroadCastRecord DemoIndexQuote(const DemoContract& contract, std::int64_t now, std::uint32_t tick);

}  // namespace VRK::Loopback
