#pragma once
// The "Watch.Format" mapping file of the CSV watch import: four fields a line (Admin,
// Custom, DateFormat, DefaultValue) split at ',', with no quoting, and the rules of the
// grid that edits it (where "Add" puts a row, which rows "Delete" leaves). Plain data and
// functions; any thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VRK::Quotix {

inline constexpr const char16_t* kFormatSetCaption = u"Format Set";
inline constexpr const char16_t* kFormatResetQuestion = u"Are you sure want to Reset ?";
inline constexpr const char16_t* kFormatDeleteQuestion = u"Are you sure want to delete Script";
inline constexpr const char* kWatchFormatFolder = "Data/Profile/Watch";
inline constexpr const char* kWatchFormatFileName = "Watch.Format";

// The pick list of the DateFormat cells, in the order offered.
extern const std::array<const char*, 20> kImportDateFormats;

struct WatchFormatEntry {
    std::string Admin;
    std::string Custom;  // entry 0: the exchange's CSV column, entry 1: the security id's
    std::string DateFormat;
    std::string DefaultValue;
    bool operator==(const WatchFormatEntry&) const = default;
};

// Every line split at each ',' (a trailing CR dropped first): a line without ',' is no
// entry, missing fields are empty, a fifth field and beyond are not kept.
std::vector<WatchFormatEntry> ParseWatchFormat(std::string_view text);

// The entries one line each, no line end after the last. A cell holding ',', CR or LF
// cannot be stored: nothing comes back and refusal names the row (counted from 1).
std::optional<std::string> FormatWatchFormat(const std::vector<WatchFormatEntry>& entries,
                                             std::u16string* refusal);

// The mapping file the format set and the import use: the one the "ImportFormat" box
// names, else Data/Profile/Watch/Watch.Format in the application folder.
std::string WatchFormatPath(const std::string& importFormatBox);

// Reads the file; false when it cannot be read (entries left empty).
bool LoadWatchFormatFile(const std::string& path, std::vector<WatchFormatEntry>& entries);
// Replaces the file whole (missing folders made); false with refusal set when a cell
// cannot be stored or the file cannot be written, and the old file is then as it was.
bool SaveWatchFormatFile(const std::string& path, const std::vector<WatchFormatEntry>& entries,
                         std::u16string* refusal);

// "Add": the index the new row takes among rowCount rows when selected (-1: none) is the
// selected row; after any row but the first it goes right after it, else at the end.
int FormatAddPosition(int selected, int rowCount);
// "Delete" of the selected rows: the row that stays current afterwards (-1: the grid is
// empty), the current one when it still exists, else the last.
int FormatCurrentAfterDelete(int current, int rowCountAfter);

}  // namespace VRK::Quotix
