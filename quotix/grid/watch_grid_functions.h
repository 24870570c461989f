#pragma once
// The watch grid's small key and date functions, the roll-over candidates of a monthly or
// weekly row, and the net-position text of column 21: plain functions of their inputs
// (the clock is always given), so they run and test without a grid.

#include "quotix/grid/grid_floor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quotix/model/script_key.h"

namespace VRK::Quotix {

inline constexpr std::int64_t kSecondsPerDay = 86400;

// Two fixed text fields equal in their first 48, 32 or 16 characters (as strncmp).
bool FixedTextEqual48(const char* a, const char* b);
bool FixedTextEqual32(const char* a, const char* b);
bool FixedTextEqual16(const char* a, const char* b);
// Three-way: the exchange texts first, the security ids only when those are equal.
int ScriptKeyCompare(const ScriptKey& a, const ScriptKey& b);

// Whole days from now (plus dayOffset days) to the expiry, +1 with addOne; a result of 0
// is half a day (the contract still trades today), a past expiry 0.
double ComputeDaysToExpiry(std::int64_t expiry, bool addOne, int dayOffset, std::int64_t now);
// Days as years of 365 days; 0 for a negative count.
double DaysToYears(double days);

// A time as "ddMMMyyyy" in local time, upper-cased ("20JAN2027"); empty when it cannot be
// read as a date.
std::string FormatExpiryLocal(std::int64_t time);
// The same in UTC.
std::string FormatExpiryUtc(std::int64_t time);

// The expiry texts a roll-over tries, in order. Monthly: days 31 down to 10 of the month
// 25 days ahead; weekly: today and the next seven days.
std::vector<std::string> MonthlyRollOverCandidates(std::int64_t now);
std::vector<std::string> WeeklyRollOverCandidates(std::int64_t now);

// A trading lot below 1 means no lot rule.
bool HasLotRule(double tradingLot);
// An order quantity that breaks the lot rule becomes 0.
std::int32_t ApplyLotRule(std::int32_t orderQty, double tradingLot);
// Column 21's text of a net quantity: the quantity in "Qty" mode or without a lot rule,
// else lots, a part lot with two decimals (70 at 50 shows "1.40"). Never "0" for an open
// position: a tiny part lot still shows its decimals.
std::string NetQuantityText(std::int32_t quantity, bool qtyMode, double tradingLot);

}  // namespace VRK::Quotix
