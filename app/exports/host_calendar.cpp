/*
 * Answers calendar questions for times in epoch seconds. The working-day queries first turn their
 * time into the local midnight that begins its day, because day records are looked up by that
 * exact value. A record found for the day decides, and the Monday-to-Friday rule fills the gaps.
 * No state is kept between calls; each query searches its own copy of the calendar.
 */
#include "app/exports/host_calendar.h"

#include <strings.h>

#include <ctime>
#include <map>

#include "net/access/holiday_calendar.h"

namespace VRK::KORV::Exports {

namespace {

constexpr std::size_t kExchangeChars = 48;
// A segment whose every day is "Close" still ends: ten years back is far past any calendar.
constexpr int kMaxStepsBack = 3660;

std::int64_t OffsetAt(std::int64_t t)
{
    const std::time_t at = static_cast<std::time_t>(t);
    std::tm local{};
    ::localtime_r(&at, &local);
    return static_cast<std::int64_t>(local.tm_gmtoff);
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    // Plain division rounds towards zero, so times before 1970 need lowering to the day that holds
    // them: -1 / 86400 gives 0 with a remainder, and becomes -1.
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

std::int64_t MidnightWithOffset(std::int64_t t, std::int64_t offset)
{
    // With offset 19800 and t 100000 the local clock stands at 119800, in day 1, so the result is
    // 86400 - 19800 = 66600.
    return FloorDiv(t + offset, kSecondsPerDay) * kSecondsPerDay - offset;
}

// Walks one segment's days back from day until a working day; returns that day.
std::int64_t StepBack(const VRK::Net::HolidayCalendar::Days& days, std::int64_t day)
{
    for (int step = 0; step < kMaxStepsBack; ++step) {
        const auto found = days.find(day);
        if (found != days.end()) {
            if (!IsCloseDayStatus(found->second.DayStatus))
                return day;
        } else if (IsLocalWeekday(day)) {
            return day;
        }
        day = PreviousLocalMidnight(day);
    }
    return day;
}

}  // namespace

std::int64_t LocalMidnight(std::int64_t t)
{
    const std::int64_t offset = OffsetAt(t);
    const std::int64_t midnight = MidnightWithOffset(t, offset);
    // Across a change of offset during the day, the midnight keeps the offset it had then.
    const std::int64_t offsetThen = OffsetAt(midnight);
    if (offsetThen == offset)
        return midnight;
    // The day number stays and only the offset changes: at noon after a shift from 3600 to 7200,
    // the first guess is 23:00 the evening before, and 3600 moves it an hour later.
    return FloorDiv(t + offset, kSecondsPerDay) * kSecondsPerDay - offsetThen;
}

// Half a day back lands near noon of the previous day, so days of 23 or 25 hours keep the right
// date.
std::int64_t PreviousLocalMidnight(std::int64_t midnight) { return LocalMidnight(midnight - kSecondsPerDay / 2); }

bool IsLocalWeekday(std::int64_t t)
{
    const std::time_t at = static_cast<std::time_t>(t);
    std::tm local{};
    ::localtime_r(&at, &local);
    return local.tm_wday >= 1 && local.tm_wday <= 5;
}

bool IsCloseDayStatus(const char* status) { return status != nullptr && ::strncasecmp(status, "Close", 5) == 0; }

std::int32_t IsWorkingDayOn(const VRK::Net::HolidayCalendar* calendar, const std::string& exchange, std::int64_t t)
{
    const std::int64_t day = LocalMidnight(t);
    if (calendar != nullptr) {
        const auto copy = calendar->Copy();
        const auto found = copy.find(exchange.substr(0, kExchangeChars));
        if (found != copy.end() && !found->second.empty()) {
            const VRK::Net::HolidayCalendar::Days& first = found->second.begin()->second;
            const auto record = first.find(day);
            if (record != first.end())
                return VRK::Net::IsOpenDayStatus(record->second.DayStatus) ? 1 : 0;
        }
    }
    return IsLocalWeekday(day) ? 1 : 0;
}

std::int64_t PreviousWorkingDayOf(const VRK::Net::HolidayCalendar* calendar, const std::string& exchange,
                                  std::int32_t segment, std::int64_t now)
{
    std::int64_t day = PreviousLocalMidnight(LocalMidnight(now));
    if (calendar == nullptr)
        return day;
    const auto copy = calendar->Copy();
    const auto found = copy.find(exchange.substr(0, kExchangeChars));
    if (found == copy.end())
        return day;
    const VRK::Net::HolidayCalendar::Groups& groups = found->second;
    if (segment != -1) {
        const auto group = groups.find(segment);
        // A segment the exchange does not have gives plain yesterday, without the weekday rule.
        return group == groups.end() ? day : StepBack(group->second, day);
    }
    // With yesterday a Sunday and no records, the first segment reaches Friday; a second one
    // closed on that Friday goes on to Thursday.
    for (const auto& [id, days] : groups)
        day = StepBack(days, day);
    return day;
}

}  // namespace VRK::KORV::Exports
