#pragma once
// The format-set file as the format-set grid and the import dialog keep it: "<name>.CSV" in
// "CSV/ManualTradeFormateSet", a settings line and one field line per trade-book column
// (38), CR LF, written in UTF-8. The grid loads lines by field name; the import dialog takes
// them by position. Saving and choosing turn a set into the trade book's import settings.
// Plain functions; the UI thread (they touch the trade book's settings).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "positions/manual_trades/format_set.h"
#include "trades/trade_import_settings.h"

namespace VRK::KORV {

inline constexpr int kFormatSetRowCount = 38;
inline constexpr int kFormatSetExpiryRow = kFieldExpiryDate;     // its Format cell offers the date formats
inline constexpr int kFormatSetStrategyRow = kFieldStrategyName;  // its column names the strategy
inline constexpr const char* kFormatSetDialogCaption = "Format Set";
inline constexpr const char* kFormatSetValueRefusal = "A format set value cannot contain a comma or a line break.";
inline constexpr const char* kFormatSetNotSaved = "Format set could not be saved.";

// The formats the Expiry Date row offers, in the order shown.
extern const std::array<const char*, 15> kFormatSetDateFormats;

// The 38 row names: the trade book's column titles, "Lot" and "PendingLot" when it counts lots.
std::vector<std::string> FormatSetRowNames(bool lots);

// Columns 1 to 3 of one grid row: the file column, the format, the default value.
struct FormatSetCells {
    std::string Column, Format, Default;
    bool operator==(const FormatSetCells&) const = default;
};

// What the grid reads from a set file: the two check boxes when the settings line names them,
// and the cells of each row whose name a field line gives exactly.
struct LoadedFormatSet {
    std::optional<bool> Header;
    std::optional<bool> AutoImport;
    std::map<int, FormatSetCells> Rows;
};
LoadedFormatSet LoadFormatSetText(std::string_view text, const std::vector<std::string>& rowNames);

// The cells as they are saved: the column lower-cased and trimmed, the others trimmed.
FormatSetCells NormalisedCells(const FormatSetCells& cells);
// The whole file: the settings line, then each row's name and normalised cells.
std::string FormatSetFileText(const FormatSetSettings& settings, const std::vector<std::string>& rowNames,
                              const std::vector<FormatSetCells>& cells);
// A reset set: each row's name and three commas, no settings line.
std::string ResetFormatSetText(const std::vector<std::string>& rowNames);

// A text the file can hold: no comma, no line break.
bool IsStorableFormatSetValue(std::string_view text);

// One row's default value into the trade book's settings as saving applies it: "*" makes it
// fixed (the default trade's field stays); a fallback sets the default trade's field and
// empties the fixed one's, except on the three id rows, where an empty fallback gives -1;
// row 0 is the default server text; ProductType is a fallback whatever it starts with.
void ApplyFormatSetDefault(int row, std::string_view text, TradeImportSettings& settings);

// Saving's effect on the trade book's settings (the file is written by the caller first):
// the mapping, expiry format, strategy column, default server and the two trades.
void ApplySavedFormatSet(const std::vector<FormatSetCells>& normalisedCells, TradeImportSettings& settings);

// What choosing a set leaves in the import dialog's boxes (none: the box keeps its text).
struct FormatSetChoice {
    bool Opened = false;
    std::optional<std::string> FileNameFormatBox;
    std::optional<std::string> CsvFileBox;
    std::string Error;  // why the expected file was not worked out (logged)
};
// Chooses the set whose file text is given (none: the file did not open): empties the
// settings' mapping and trades, reads the settings line and the field lines by position
// (blank lines take none) and works out the day's expected file. nowSeconds: the local
// clock's seconds since 1970.
FormatSetChoice ChooseFormatSetText(const std::optional<std::string>& fileText, std::int64_t nowSeconds,
                                    TradeImportSettings& settings);

// The header names of a sample file's first line (quoted fields as the trade book reads
// them); empty for an empty file.
std::vector<std::string> SampleFileHeader(std::string_view text);

// Which row each header name fills: the first row whose name equals it exactly; every other
// row is offered the names.
struct SampleFileMatch {
    std::map<int, std::string> Matched;
    std::vector<std::string> Names;
};
SampleFileMatch MatchSampleHeader(const std::vector<std::string>& names, const std::vector<std::string>& rowNames);

// "<folder>/<name>.CSV"; empty when the name is not a plain file name.
std::string FormatSetPathIn(const std::string& folder, std::string_view name);

}  // namespace VRK::KORV
