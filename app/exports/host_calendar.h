#pragma once
// The calendar questions plug-ins ask: local midnights, working days over the exchanges'
// holiday calendar, and the previous working day. Plain functions over a calendar (null:
// none downloaded yet) in the process's time zone.

#include <cstdint>
#include <string>

namespace VRK::Net {
class HolidayCalendar;
}

namespace VRK::KORV::Exports {

inline constexpr std::int64_t kSecondsPerDay = 86400;

// The local midnight that begins t's local day, by the zone's offset on that day (so a
// daylight-saving change moves it with the zone).
std::int64_t LocalMidnight(std::int64_t t);
// The local midnight of the day before the one that begins at midnight.
std::int64_t PreviousLocalMidnight(std::int64_t midnight);
// Monday to Friday on t's local calendar.
bool IsLocalWeekday(std::int64_t t);

// "Close" in the first five characters, in any case.
bool IsCloseDayStatus(const char* status);

// 1 when t's local day is a working day of the exchange: its first segment's record for
// that day decides ("Open" works), else the weekday rule.
std::int32_t IsWorkingDayOn(const VRK::Net::HolidayCalendar* calendar, const std::string& exchange, std::int64_t t);

// The local midnight of the latest working day before now's local day: yesterday for an
// exchange the calendar does not hold; otherwise stepping back over days whose record is
// "Close" and over weekend days without a record, segment by segment (-1: every segment
// in ascending id, each going on from the day the one before reached).
std::int64_t PreviousWorkingDayOf(const VRK::Net::HolidayCalendar* calendar, const std::string& exchange,
                                  std::int32_t segment, std::int64_t now);

}  // namespace VRK::KORV::Exports
