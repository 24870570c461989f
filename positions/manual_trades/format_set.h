#pragma once
// Format sets as the imports read them: the set file "<name>.CSV" in
// "CSV/ManualTradeFormateSet" (a settings line, then one line per trade-book column), the
// default and fixed values a set turns into, the 35 import field keys, the listing of the
// saved sets and the day's trade-file name. Plain functions; any thread.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/records/trade_record.h"

namespace VRK::KORV {

inline constexpr const char* kFormatSetFolder = "CSV/ManualTradeFormateSet";
inline constexpr const char* kFormatSetExtension = ".CSV";
inline constexpr int kImportFieldCount = 35;  // rows 0..34 reach a trade field or its key

// Import field rows (the trade book's columns) that the imports read by number.
enum ImportField : int {
    kFieldServer = 0,
    kFieldUserID = 1,
    kFieldKORVTradeID = 2,
    kFieldKORVOrderID = 3,
    kFieldOrderID = 4,
    kFieldExchangeOrderID = 5,
    kFieldExchangeTradeID = 6,
    kFieldOrderTime = 7,
    kFieldExchangeOrderTime = 8,
    kFieldExchangeTradeTime = 9,
    kFieldExchange = 10,
    kFieldSecurityType = 11,
    kFieldSymbol = 12,
    kFieldExpiryDate = 13,
    kFieldOptionType = 14,
    kFieldStrikePrice = 15,
    kFieldClientID = 16,
    kFieldSide = 17,
    kFieldQuantity = 18,
    kFieldPrice = 19,
    kFieldSecurityID = 20,
    kFieldOrderType = 21,
    kFieldPendingQuantity = 22,
    kFieldReferenceText = 23,
    kFieldManagerID = 24,
    kFieldMemberID = 25,
    kFieldCTCLID = 26,
    kFieldProductType = 27,
    kFieldOpenClose = 28,
    kFieldMultiplier = 29,
    kFieldTerminalInfo = 30,
    kFieldPancard = 31,
    kFieldFeature = 32,
    kFieldStrategyName = 33,
    kFieldPluginID = 34,
};

// The header names that map a field when a set maps no columns ("" for row 34, which only a
// set's mapping reaches).
extern const std::array<std::string_view, kImportFieldCount> kImportFieldKeys;
// The row's field name as the trade book titles it ("Expiry Date", "ExchangeTradeTime").
extern const std::array<std::string_view, kImportFieldCount> kImportFieldNames;

// The settings line: "Header=true,FileNameFormat=...,FilePath=...,AutoImport=true".
struct FormatSetSettings {
    bool Header = false;
    std::string FileNameFormat;
    std::string FilePath;
    bool AutoImport = false;
};
FormatSetSettings ParseFormatSetSettings(std::string_view line);

// One field line: name, file column (lower-cased by the set's writer), format, default.
struct FormatSetRow {
    std::string Name, Column, Format, Default;
};

struct FormatSet {
    FormatSetSettings Settings;
    std::vector<FormatSetRow> Rows;  // by row index; blank lines do not count
};
FormatSet ParseFormatSet(std::string_view text);
// False when the file does not open (error says why).
bool ReadFormatSetFile(const std::string& path, FormatSet& set, std::string* error = nullptr);

// What a set's default values give: a "*" value is fixed (replaces the file's), any other
// is a fallback. Times follow their fields' conventions and are held in nanoseconds.
struct ImportValues {
    TradeRecord Default = MakeEmptyTrade();
    TradeRecord Fixed = MakeEmptyTrade();
    bool FixedInternal = false;  // Feature "*internal": the set's trades are day trades (kind 1)
    std::string ExpiryFormat;    // the format of row 13
};
// idsAbsent: KORVTradeID, KORVOrderID and OrderID of both records start at -1 (absent), as
// the trade book keeps them.
ImportValues BuildImportValues(const FormatSet& set, bool idsAbsent = false);
// One row's value into the two records (rows outside 0..34 change nothing).
void ApplyImportValue(int row, std::string_view value, ImportValues& values);
// One row's text into one record's field as a fallback reads it ("" empties or zeroes the
// field; rows outside 1..34 change nothing). The format-set grid's save builds on it.
void SetImportField(int row, std::string_view text, TradeRecord& trade);

// The names of the saved sets ("<name>.CSV" in the folder), in name order.
std::vector<std::string> ListFormatSets(const std::string& folder);
// "<root>/CSV/ManualTradeFormateSet", created when missing; empty when it cannot be.
std::string FormatSetFolderUnder(const std::string& root);

// The pattern with its first "mmm", "dd", "mm", "yyyy" and "yy" (either case) replaced by
// the parts of the local date of time (seconds since 1970); empty when the date cannot be
// worked out or the pattern is empty.
std::string ExpandFileNameFormat(std::int64_t time, std::string_view pattern);

// The day's trade file of a set: FileNameFormat's "{pattern}" expanded for now in FilePath's
// folder; FilePath itself when FileNameFormat has no braces or an empty pattern. None (with
// error) when the expanded name is not a plain file name.
std::optional<std::string> TradeFilePathOf(const FormatSetSettings& settings, std::int64_t now,
                                           std::string* error = nullptr);

}  // namespace VRK::KORV
