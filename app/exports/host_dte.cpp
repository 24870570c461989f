/*
 * Computes a contract's days to expiry as a fraction: full sessions still to come plus the unused
 * share of today's session. The day count compares UTC dates, while the position within the
 * session comes from the process's local clock. The caller must check Valid, since the early
 * returns leave the entry as a copy of the profile with no value computed.
 */
#include "app/exports/host_dte.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string_view>

#include "positions/reference/dte_profile.h"

namespace VRK::KORV::Exports {

namespace {

std::tm UtcOf(std::int64_t t)
{
    const std::time_t at = static_cast<std::time_t>(t);
    std::tm utc{};
    ::gmtime_r(&at, &utc);
    return utc;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

std::int32_t WholeDaysToExpiry(std::int64_t expiryTime, std::int64_t now)
{
    if (expiryTime <= now)
        return 0;
    const std::tm expiry = UtcOf(expiryTime);
    const std::tm today = UtcOf(now);
    // From 30 December of a common year to 2 January this is 1 - 363 = -362, and adding 365 gives
    // 3.
    int days = expiry.tm_yday - today.tm_yday;
    // Into the next year: the rest of this year counts first.
    if (days < 0)
        days += IsLeapYear(today.tm_year + 1900) ? 366 : 365;
    return days;
}

std::int32_t ProfileSecondsOfDay(const char* text, std::size_t width)
{
    int hours = 0;
    int minutes = 0;
    if (!VRK::KORV::ReadDTETime(std::string_view(text, ::strnlen(text, width)), hours, minutes))
        return 0;
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59)
        return 0;
    return hours * 3600 + minutes * 60;
}

void ComputeDaysToExpiry(const DTEEntry& profile, std::int64_t expiryTime, std::int64_t now, bool includeExpiryDay,
                         DTEEntry& entry)
{
    entry = profile;
    entry.Valid = 0;
    const std::int32_t days = WholeDaysToExpiry(expiryTime, now);
    if (days > profile.DaysLimit)
        return;
    const std::int64_t span = static_cast<std::int64_t>(days) + 1;
    const std::int64_t start = ProfileSecondsOfDay(profile.StartTime, sizeof profile.StartTime);
    const std::int64_t stop = ProfileSecondsOfDay(profile.StopTime, sizeof profile.StopTime);
    const std::time_t at = static_cast<std::time_t>(now);
    std::tm local{};
    ::localtime_r(&at, &local);
    const std::int64_t nowOfDay = local.tm_hour * 3600 + local.tm_min * 60;
    const std::int64_t sessionMinutes = (stop - start) / 60;
    // A session without length (or one that ends before it starts) gives no value.
    if (sessionMinutes <= 0)
        return;
    // std::clamp needs start <= stop, which the return above ensures. Before the session all its
    // minutes count, after it none.
    const std::int64_t minutesLeft = (stop - std::clamp(nowOfDay, start, stop)) / 60;
    std::int64_t fullDays = span - 1;
    if (!includeExpiryDay)
        --fullDays;
    // The span cancels out. For 09:15 to 15:30 (375 minutes) at 12:00 with two days to go, 210
    // minutes are left: (210 + 2 * 375) / 375 = 2.56, or 1.56 without the expiry day.
    const double value = static_cast<double>(minutesLeft + fullDays * sessionMinutes) * static_cast<double>(span) /
                         static_cast<double>(sessionMinutes * span);
    // On the expiry day itself, leaving that day out makes fullDays -1, so the value would fall
    // below zero.
    entry.DaysToExpiry = value < 0 ? 0.0 : value;
    entry.Valid = 1;
}

}  // namespace VRK::KORV::Exports
