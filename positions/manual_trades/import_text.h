#pragma once
// Reading the text of trade files and format sets: lines as UTF-8 (Latin-1 when a line is not
// valid UTF-8), strict numbers for the values a row error names, and the wall-clock and
// moment conventions of imported times. Plain functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VRK::KORV {

inline constexpr std::int64_t kImportNsPerSecond = 1'000'000'000;

// The line as UTF-8: unchanged when it is valid UTF-8, else read as Latin-1 and converted
// (latin1 is then set).
std::string ImportLineText(std::string_view raw, bool* latin1 = nullptr);

// The lines of a block of text: split at line feeds, a carriage return before one dropped.
// A last piece without a line feed is a line too.
std::vector<std::string_view> SplitImportLines(std::string_view text);

// Split at every comma, no quoting; inner empty fields kept, a trailing comma adds none.
std::vector<std::string> SplitPlainCsvLine(std::string_view line);

// The whole text (spaces around it allowed) as a whole number / a decimal number; none when
// anything else stands in it or it is empty. A quantity of "12.0" is 12; "12.5" is none.
std::optional<std::int64_t> StrictInteger(std::string_view text);
std::optional<double> StrictDecimal(std::string_view text);

// Exchange times are wall-clock times kept as if they were UTC; OrderTime is a moment.
// The moment of a wall-clock time of this machine's zone, and back (seconds).
std::int64_t WallClockToMoment(std::int64_t wallClockSeconds);
std::int64_t MomentToWallClock(std::int64_t momentSeconds);

// The text read by a date pattern ("dd-MMM-yyyy", "yyyyMMdd-HH:mm:ss", ...) as seconds
// since 1970, UTC with utc set, else local time: none when the text does not have the
// pattern's shape (digits, month names, separators; fractional seconds may follow) or
// names a day the calendar does not have or a time nanoseconds since 1970 cannot hold
// (before 1678 or after 2262).
std::optional<std::int64_t> ParseImportTime(std::string_view text, std::string_view pattern, bool utc);

// Import field 7 (OrderTime) is read as local time; 8 and 9 (the exchange times) as UTC.
bool ImportTimeIsWallClock(int fieldIndex);

}  // namespace VRK::KORV
