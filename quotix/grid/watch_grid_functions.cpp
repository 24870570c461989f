/*
 * Compares fixed-width text and script keys, works out the time left to an expiry, spells expiry
 * dates and turns quantities into lots. The caller passes in the current time as seconds, and
 * nothing is kept between calls. Both date formatters end in FormatDay, and the roll-over lists
 * are built from the local-time one. The two quantity functions ask HasLotRule first and leave the
 * quantity undivided when it says no.
 */
#include "quotix/grid/watch_grid_functions.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace VRK::Quotix {

namespace {

constexpr const char* kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Gives nine characters for a four-digit year, such as 05MAR2025; a month outside 0 to 11 gives
// empty text instead of reading past kMonths.
std::string FormatDay(const std::tm& parts)
{
    if (parts.tm_mon < 0 || parts.tm_mon > 11)
        return {};
    char text[16];
    std::snprintf(text, sizeof text, "%02d%s%04d", parts.tm_mday, kMonths[parts.tm_mon], parts.tm_year + 1900);
    return text;
}

}  // namespace

// The comparison stops at the first NUL or at the width, so a field filled to its end needs no
// terminator.
bool FixedTextEqual48(const char* a, const char* b) { return std::strncmp(a, b, 48) == 0; }
bool FixedTextEqual32(const char* a, const char* b) { return std::strncmp(a, b, 32) == 0; }
bool FixedTextEqual16(const char* a, const char* b) { return std::strncmp(a, b, 16) == 0; }

// Orders by exchange, then by security id, with the result reduced to -1, 0 or 1.
int ScriptKeyCompare(const ScriptKey& a, const ScriptKey& b)
{
    const int exchange = std::strncmp(a.Exchange, b.Exchange, sizeof a.Exchange);
    if (exchange != 0)
        return exchange < 0 ? -1 : 1;
    const int id = std::strncmp(a.SecurityID, b.SecurityID, sizeof a.SecurityID);
    return id < 0 ? -1 : (id > 0 ? 1 : 0);
}

double ComputeDaysToExpiry(std::int64_t expiry, bool addOne, int dayOffset, std::int64_t now)
{
    const std::int64_t difference = expiry - (now + static_cast<std::int64_t>(dayOffset) * kSecondsPerDay);
    if (difference < 0)
        return 0;
    // Whole days, so a contract a year or more away keeps its full count.
    std::int64_t days = difference / kSecondsPerDay;
    if (addOne)
        ++days;
    // With 36 hours left this gives 1, or 2 with addOne; with 5 hours left, 0.5 or 1. Zero is thus
    // kept for a contract already past.
    return days > 0 ? static_cast<double>(days) : 0.5;
}

double DaysToYears(double days) { return days < 0 ? 0.0 : days / 365.0; }

std::string FormatExpiryLocal(std::int64_t time)
{
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm parts{};
    if (localtime_r(&t, &parts) == nullptr)
        return {};
    return FormatDay(parts);
}

std::string FormatExpiryUtc(std::int64_t time)
{
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm parts{};
    if (gmtime_r(&t, &parts) == nullptr)
        return {};
    return FormatDay(parts);
}

std::vector<std::string> MonthlyRollOverCandidates(std::int64_t now)
{
    std::vector<std::string> candidates;
    const std::string ahead = FormatExpiryLocal(now + 25 * kSecondsPerDay);
    // Failed formatting gives empty text, on which substr(2) would throw.
    if (ahead.size() != 9)
        return candidates;
    const std::string monthYear = ahead.substr(2);
    // On 20 January 2025 the list runs from 31FEB2025 down to 10FEB2025, including days the month
    // lacks.
    for (int day = 31; day >= 10; --day)
        candidates.push_back(std::to_string(day) + monthYear);
    return candidates;
}

std::vector<std::string> WeeklyRollOverCandidates(std::int64_t now)
{
    std::vector<std::string> candidates;
    for (int i = 0; i < 8; ++i)
        candidates.push_back(FormatExpiryLocal(now + i * kSecondsPerDay));
    return candidates;
}

// Requiring at least 1 also keeps the truncated lot from being a zero divisor.
bool HasLotRule(double tradingLot) { return std::isfinite(tradingLot) && tradingLot >= 1.0; }

std::int32_t ApplyLotRule(std::int32_t orderQty, double tradingLot)
{
    if (orderQty <= 0 || !HasLotRule(tradingLot))
        return orderQty;
    const auto lot = static_cast<std::int64_t>(tradingLot);
    // With a lot of 75, 150 stays 150 and 100 becomes 0.
    return orderQty % lot == 0 ? orderQty : 0;
}

std::string NetQuantityText(std::int32_t quantity, bool qtyMode, double tradingLot)
{
    if (qtyMode || !HasLotRule(tradingLot))
        return std::to_string(quantity);
    // With a lot of 75, -150 reads -2, while 100 falls through to 1.33.
    if (quantity % static_cast<std::int64_t>(tradingLot) == 0 && tradingLot == std::floor(tradingLot))
        return std::to_string(quantity / static_cast<std::int64_t>(tradingLot));
    const double lots = quantity / tradingLot;
    char text[48];
    std::snprintf(text, sizeof text, "%.2f", lots);
    // An open position never reads as none: too small for two decimals, it shows more.
    if (std::strcmp(text, "0.00") == 0 || std::strcmp(text, "-0.00") == 0)
        std::snprintf(text, sizeof text, "%.6g", lots);
    return text;
}

}  // namespace VRK::Quotix
