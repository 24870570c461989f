/*
 * Turns the mapping file's text into entries and back, and loads and saves it. Saving formats
 * first and touches the disk only once every cell has proved storable; loading reads the whole
 * file and then parses it. The parser knows no quoting, so the formatter refuses what the parser
 * would split differently. The last two functions are plain index arithmetic for the grid and
 * share no state with the rest.
 */
#include "quotix/model/watch_import_format.h"

#include "base/app_paths.h"
#include "platform/file_util.h"

namespace VRK::Quotix {

// The length 20 is part of the type declared in the header: a further format needs both places
// changed, and a removed one would leave a null pointer at the end.
const std::array<const char*, 20> kImportDateFormats = {
    "ddMMMyyyy",        "dd MMM yyyy", "dd MMMM yyyy", "dd/MM/yyyy",        "ddMMyy",
    "dd-MM-yyyy",       "yyyy/MM/dd",  "yyyy-MM-dd",   "MM/dd/yyyy",        "MM-dd-yyyy",
    "dd/MM/yyyy :ss",   "MM/dd/yyyy hh:mm:ss tt",      "yyyyMMdd-HH:mm:ss", "HH:mm:ss",
    "yyyyMMdd_HHmm",    "dd",          "MMMyy",        "dd-MMM-yy",         "dd-MM-yyyy HH:mm:ss",
    "dd-MM-yyyy HH:mm",
};

std::vector<WatchFormatEntry> ParseWatchFormat(std::string_view text)
{
    std::vector<WatchFormatEntry> entries;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a line end: find then gives npos, substr takes all that remains,
        // and the empty rest ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Skips blank lines too, so a line end after the last row adds no entry.
        if (line.find(',') == std::string_view::npos)
            continue;
        WatchFormatEntry entry;
        std::string* fields[] = {&entry.Admin, &entry.Custom, &entry.DateFormat, &entry.DefaultValue};
        std::size_t index = 0;
        // The index runs on past 4 so that surplus fields are consumed but not stored: "A,B,,x,y"
        // gives Admin "A", Custom "B", an empty DateFormat and DefaultValue "x", and drops "y".
        for (;;) {
            const std::size_t comma = line.find(',');
            if (index < 4)
                fields[index]->assign(line.substr(0, comma));
            ++index;
            if (comma == std::string_view::npos)
                break;
            line.remove_prefix(comma + 1);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<std::string> FormatWatchFormat(const std::vector<WatchFormatEntry>& entries,
                                             std::u16string* refusal)
{
    std::string text;
    for (std::size_t row = 0; row < entries.size(); ++row) {
        const WatchFormatEntry& entry = entries[row];
        for (const std::string* cell : {&entry.Admin, &entry.Custom, &entry.DateFormat, &entry.DefaultValue}) {
            // A comma would shift the fields after it and a line break would start a new row when
            // the file is read back; a CR at the end of a line would be lost.
            if (cell->find_first_of(",\r\n") != std::string::npos) {
                if (refusal != nullptr) {
                    // Decimal digits are ASCII, so widening them char by char is correct.
                    const std::string number = std::to_string(row + 1);
                    *refusal = u"Row " + std::u16string(number.begin(), number.end()) +
                               u" holds ',' or a line break, which the format file cannot store.";
                }
                return std::nullopt;
            }
        }
        if (row != 0)
            text += '\n';
        // The three commas are written even for an empty entry, so ",,," is read back as a row
        // instead of being skipped.
        text += entry.Admin + ',' + entry.Custom + ',' + entry.DateFormat + ',' + entry.DefaultValue;
    }
    return text;
}

std::string WatchFormatPath(const std::string& importFormatBox)
{
    if (!importFormatBox.empty())
        return importFormatBox;
    return Util::MakeAppFolderPath(kWatchFormatFolder, kWatchFormatFileName);
}

bool LoadWatchFormatFile(const std::string& path, std::vector<WatchFormatEntry>& entries)
{
    // Cleared before the read, so a failure cannot leave the previous file's rows in place.
    entries.clear();
    std::string contents;
    if (!Platform::ReadWholeFile(path, contents))
        return false;
    entries = ParseWatchFormat(contents);
    return true;
}

bool SaveWatchFormatFile(const std::string& path, const std::vector<WatchFormatEntry>& entries,
                         std::u16string* refusal)
{
    // Done before any disk work, so a refused cell leaves folders and the old file untouched.
    const std::optional<std::string> text = FormatWatchFormat(entries, refusal);
    if (!text)
        return false;
    // Only the part before the last '/' is a folder; a bare file name or a file directly under the
    // root has none to make.
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash != 0)
        Platform::CreateFolderPath(path.substr(0, slash));
    // A save killed mid-way left its temporary file beside the format: this save clears it.
    Platform::RemoveStaleTemporaries(path);
    if (!Platform::WriteFileAtomic(path, *text)) {
        if (refusal != nullptr)
            *refusal = u"The format file cannot be written: " + std::u16string(path.begin(), path.end());
        return false;
    }
    return true;
}

// With 5 rows, selected 2 gives 3, while 0, -1 or an index past the end gives 5.
int FormatAddPosition(int selected, int rowCount)
{
    if (selected > 0 && selected < rowCount)
        return selected + 1;
    return rowCount;
}

// With 3 rows left, current 4 becomes 2 and current 1 stays; with no current row (-1) the first
// row is taken.
int FormatCurrentAfterDelete(int current, int rowCountAfter)
{
    if (rowCountAfter <= 0)
        return -1;
    if (current < 0)
        return 0;
    return current < rowCountAfter ? current : rowCountAfter - 1;
}

}  // namespace VRK::Quotix
