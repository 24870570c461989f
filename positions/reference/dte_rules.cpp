/*
 * Translates between the dialog's texts and the stored entries without touching a widget. To show
 * a segment, its default hours are taken first and the stored entry is laid over them. To submit,
 * the texts are converted into an entry, the table assigns its record number, and the profile
 * writes it to the file.
 */
#include "positions/reference/dte_rules.h"

#include <cstring>
#include <vector>

#include "positions/reference/profile_folder.h"

namespace VRK::KORV {

// The match is exact and case-sensitive; the dialog upper-cases the name as it is typed. DaysLimit
// and Interval keep the struct's own 1 and 60.
DTEDialogValues DefaultDTEHours(std::string_view segment)
{
    DTEDialogValues values;
    if (segment == "NSEFO" || segment == "NSECM" || segment == "BSEFO" || segment == "BSECM") {
        values.StartHour = 9, values.StartMinute = 15, values.StopHour = 15, values.StopMinute = 30;
    } else if (segment == "NSECD" || segment == "BSECD") {
        values.StartHour = 9, values.StartMinute = 0, values.StopHour = 17, values.StopMinute = 0;
    } else if (segment == "MCX") {
        values.StartHour = 9, values.StartMinute = 0, values.StopHour = 23, values.StopMinute = 30;
    } else {
        values.StartHour = 9, values.StartMinute = 0, values.StopHour = 15, values.StopMinute = 0;
    }
    return values;
}

DTEDialogValues ShowDTESegment(const DTETable& table, const std::string& segment)
{
    DTEDialogValues values = DefaultDTEHours(segment);
    DTEEntry entry;
    if (!table.Find(segment, entry))
        return values;
    // Each time replaces its default only if its text can be read, so an unreadable stop time
    // still leaves the stored start time in use.
    int hours = 0, minutes = 0;
    if (ReadDTETime(FixedText(entry.StartTime, sizeof entry.StartTime), hours, minutes))
        values.StartHour = hours, values.StartMinute = minutes;
    if (ReadDTETime(FixedText(entry.StopTime, sizeof entry.StopTime), hours, minutes))
        values.StopHour = hours, values.StopMinute = minutes;
    values.DaysLimit = std::to_string(entry.DaysLimit);
    values.Interval = std::to_string(entry.Interval);
    return values;
}

// "09:15 AM" splits into "09:15" and "AM" and becomes "09:15:AM". Repeated blanks make no empty
// parts, and parts after the second are dropped. A text with fewer than two parts comes back
// unchanged.
std::string StoredDTETime(std::string_view pickerText)
{
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (at < pickerText.size()) {
        const std::size_t blank = pickerText.find(' ', at);
        const std::size_t end = blank == std::string_view::npos ? pickerText.size() : blank;
        if (end > at)
            parts.push_back(pickerText.substr(at, end - at));
        at = end + 1;
    }
    if (parts.size() < 2)
        return std::string(pickerText);
    return std::string(parts[0]) + ":" + std::string(parts[1]);
}

// Leading blanks are skipped and reading stops at the first other character: " 30 min" gives 30,
// while "-5" gives 0.
int LeadingNumber(std::string_view text)
{
    int value = 0;
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Tested before multiplying, so the largest result is 100,000,000 x 10 + 9, which fits an
        // int. "1234567890" stops after nine digits and gives 123456789.
        if (value > 100'000'000)
            break;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool SubmitDTE(DTETable& table, CDTECalculationProfile& store, const std::string& segment, std::string_view startText,
               std::string_view stopText, std::string_view daysText, std::string_view intervalText, DTEEntry* submitted)
{
    DTEEntry entry;
    std::memset(&entry, 0, sizeof entry);
    CopyFixedText(entry.Segment, sizeof entry.Segment, segment);
    CopyFixedText(entry.StartTime, sizeof entry.StartTime, StoredDTETime(startText));
    CopyFixedText(entry.StopTime, sizeof entry.StopTime, StoredDTETime(stopText));
    entry.DaysLimit = LeadingNumber(daysText);
    entry.Interval = LeadingNumber(intervalText);
    // Sets entry.RecordNumber, so it must precede both the copy for the caller and the write. The
    // table keeps the entry even if the write then fails.
    table.Submit(entry);
    if (submitted != nullptr)
        *submitted = entry;
    return store.WriteRecord(entry);
}

std::string DTESubmitNotice(const DTEEntry& entry, bool written)
{
    // strnlen stops at the field's width, so a text without a closing zero is not read beyond its
    // field.
    const std::string segment(entry.Segment, strnlen(entry.Segment, sizeof entry.Segment));
    if (!written)
        return "DTE Calculation for " + segment + " could not be saved to its file; it holds until the program ends.";
    const auto shown = [](const char* stored, std::size_t size) {
        // "09:15:AM" is shown as the picker showed it: "09:15 AM".
        std::string text(stored, strnlen(stored, size));
        // In "09:15:AM" the last colon is at index 5 and becomes a blank. In "09:15" it is at
        // index 2, between hours and minutes, and is kept.
        if (const std::size_t last = text.rfind(':'); last != std::string::npos && last > 2)
            text[last] = ' ';
        return text;
    };
    return "DTE Calculation saved for " + segment + ": " + shown(entry.StartTime, sizeof entry.StartTime) + " to " +
           shown(entry.StopTime, sizeof entry.StopTime) + ", " + std::to_string(static_cast<int>(entry.DaysLimit)) +
           " day(s), every " + std::to_string(static_cast<int>(entry.Interval)) + " min.";
}

}  // namespace VRK::KORV
