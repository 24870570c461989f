#pragma once
// The net-position CSV files written when the program closes: one line per merged row of
// the day, expiry and opening views, 44 columns, numbers in the C locale.

#include <cstdint>
#include <string>

#include "positions/net_position_record.h"

namespace VRK::KORV {

inline constexpr int kNetPositionCsvColumns = 44;

// The header text of column index (0 to 43), empty outside.
const char* NetPositionCsvHeader(int index);

// The value of one column as it stands in the file: texts quoted when they hold a comma, a
// double quote or a line break; doubles with four decimals; empty outside 0 to 43.
std::string FormatNetPositionColumn(int index, const NetPositionRecord& record);

// "yyyyMMdd" of the local date of a time in seconds.
std::string NetPositionCsvDay(std::int64_t seconds);

}  // namespace VRK::KORV
