#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// Time-zone values, OLE dates, the nanosecond clock and dates written and read by named
// patterns ("dd-MMM-yyyy", "yyyyMMdd-HH:mm:ss", ...). Safe from any thread; the three
// cached time-zone values are computed on first use and every writer stores the same.
namespace VRK::Util {

// Seconds from 30 December 1899 (OLE day 0) to 1 January 1970.
inline constexpr std::int64_t kOleEpochOffsetSeconds = 2'209'161'600;
inline constexpr std::int64_t kSecondsPerDay = 86'400;

// UTC minus local standard time, in seconds (-19,800 in India).
std::int64_t GetLocalBiasSeconds();
// Local time minus UTC, in seconds (19,800 in India).
std::int64_t GetUtcOffsetSeconds();

// A local OLE date (days since 30 December 1899) as UTC seconds since 1970; 0 before 1970.
std::int64_t OleDateToTime(double oleDate);

// The fields (month 1-12) as local standard time or as UTC; years below 100 are 2000+.
std::int64_t MakeLocalTime(int year, int month, int day, int hour, int minute, int second);
std::int64_t MakeUtcTime(int year, int month, int day, int hour, int minute, int second);

// The system clock in nanoseconds since 1970 UTC at 100 ns resolution. With local set,
// the whole seconds are reduced by GetUtcOffsetSeconds (the terminal's own stamps and
// the server's time synchronisation both count this way).
std::int64_t GetEpochNanoseconds(bool local);

// Thin wrappers of the C library's 64-bit time functions.
std::int64_t Time64Now();
std::int64_t MakeTime64Local(std::tm& fields);
std::int64_t MakeTime64Utc(std::tm& fields);
bool LocalTime64(std::int64_t time, std::tm& fields);
bool UtcTime64(std::int64_t time, std::tm& fields);
double DiffTime64(std::int64_t later, std::int64_t earlier);

// The time (seconds since 1970) as local time, or UTC with utc set, laid out as the
// named pattern; an unknown pattern writes "dd/MM/yyyy". Month names and AM/PM are
// English whatever the process locale. Returns the characters written (0 when the time
// cannot be broken down or the buffer is too small; the buffer then holds "").
std::size_t FormatTimeByPattern(char* buffer, std::size_t size, std::int64_t time, std::string_view pattern, bool utc);
std::string FormatTime(std::int64_t time, std::string_view pattern, bool utc);

// Reads a date, or date and time, laid out as the named pattern: seconds since 1970 as
// local time (UTC with utc set); 0 for an empty or unknown pattern or a text shorter
// than the pattern. An unreadable field counts as 0 and the C library normalises.
std::int64_t ParseDateTime(std::string_view text, std::string_view pattern, bool utc);

}  // namespace VRK::Util
