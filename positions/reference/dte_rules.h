#pragma once
// The decisions of the "DTE Calculation" dialog, without a display: a segment's default
// trading hours, what the dialog shows for a segment, and Submit.

#include <string>
#include <string_view>

#include "positions/reference/dte_profile.h"

namespace VRK::KORV {

struct DTEDialogValues {
    int StartHour = 9;
    int StartMinute = 0;
    int StopHour = 15;
    int StopMinute = 0;
    std::string DaysLimit = "1";
    std::string Interval = "60";
};

// The default hours of a segment (24-hour clock).
DTEDialogValues DefaultDTEHours(std::string_view segment);
// What leaving the segment edit shows: the stored entry's times and numbers, else the
// defaults with 1 and 60.
DTEDialogValues ShowDTESegment(const DTETable& table, const std::string& segment);
// A picker's text ("09:15 AM") as the profile stores it ("09:15:AM"): split at blanks and,
// with two or more parts, the first two joined by a colon.
std::string StoredDTETime(std::string_view pickerText);
// The leading digits of an edit's text; 0 when there are none.
int LeadingNumber(std::string_view text);

// Submit: the entry under the segment (its record number kept, or the next one), written
// to the file. False when the record could not be written (the table holds it anyway).
bool SubmitDTE(DTETable& table, CDTECalculationProfile& store, const std::string& segment, std::string_view startText,
               std::string_view stopText, std::string_view daysText, std::string_view intervalText,
               DTEEntry* submitted = nullptr);
// What Submit tells the user of the entry it stored: the segment with its hours, days and
// interval, or that the file could not be written.
std::string DTESubmitNotice(const DTEEntry& entry, bool written);

}  // namespace VRK::KORV
