#include "trades/format_set_file.h"

#include "base/code_tables.h"
#include "base/text_util.h"
#include "platform/file_util.h"
#include "positions/manual_trades/import_text.h"
#include "trades/local_trade_import.h"

namespace VRK::KORV {

const std::array<const char*, 15> kFormatSetDateFormats = {
    "ddMMMyyyy",  "dd MMM yyyy", "ddMMMyy",    "dd-MMM-yyyy", "dd-MMM-yy",
    "dd MMMM yyyy", "dd/MM/yyyy", "dd-MM-yyyy", "yyyy/MM/dd",  "yyyy-MM-dd",
    "MM/dd/yyyy", "MM-dd-yyyy",  "yyyyMMdd",   "dd/MM/yyyy HH:mm:ss", "yyyyMMdd-HH:mm:ss",
};

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

std::vector<std::string> Items(std::string_view rawLine) { return VRK::Util::SplitString(ImportLineText(rawLine), ','); }

// The value of a settings item: the text after its first "=", trimmed.
std::string ItemValue(std::string_view item)
{
    const auto equals = item.find('=');
    return equals == std::string_view::npos ? std::string() : VRK::Util::Trim(item.substr(equals + 1));
}

bool HasKey(std::string_view item, std::string_view key)
{
    return VRK::Util::ToLowerAscii(item).find(key) != std::string::npos;
}

// A true/false item read from its lower-cased text: true exactly for "true".
std::optional<bool> FlagItem(const std::vector<std::string>& items, std::size_t index, std::string_view key)
{
    if (index >= items.size() || !HasKey(items[index], key))
        return std::nullopt;
    return ItemValue(VRK::Util::ToLowerAscii(items[index])) == "true";
}

std::string ItemOrEmpty(const std::vector<std::string>& items, std::size_t index)
{
    return index < items.size() ? items[index] : std::string();
}

bool IsIdRow(int row) { return row == kFieldKORVTradeID || row == kFieldKORVOrderID || row == kFieldOrderID; }

void SetId(int row, std::int32_t value, TradeRecord& trade)
{
    if (row == kFieldKORVTradeID)
        trade.KORVTradeID = value;
    else if (row == kFieldKORVOrderID)
        trade.KORVOrderID = value;
    else if (row == kFieldOrderID)
        trade.OrderID = value;
}

ImportValues EmptyChosenValues()
{
    ImportValues values;
    for (TradeRecord* trade : {&values.Default, &values.Fixed})
        for (int row : {kFieldKORVTradeID, kFieldKORVOrderID, kFieldOrderID})
            SetId(row, -1, *trade);
    return values;
}

}  // namespace

std::vector<std::string> FormatSetRowNames(bool lots)
{
    std::vector<std::string> names(kImportFieldNames.begin(), kImportFieldNames.end());
    names.insert(names.end(), {"SettelmentRate", "BhavCopy", "TradeRate"});
    if (lots) {
        names[kFieldQuantity] = "Lot";
        names[kFieldPendingQuantity] = "PendingLot";
    }
    return names;
}

LoadedFormatSet LoadFormatSetText(std::string_view text, const std::vector<std::string>& rowNames)
{
    LoadedFormatSet loaded;
    const std::vector<std::string_view> lines = SplitImportLines(text);
    if (lines.empty())
        return loaded;
    const std::vector<std::string> settings = Items(lines.front());
    loaded.Header = FlagItem(settings, 0, "header");
    if (settings.size() >= 4)
        loaded.AutoImport = FlagItem(settings, 3, "autoimport");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> items = Items(lines[i]);
        if (items.empty())
            continue;
        for (std::size_t row = 0; row < rowNames.size(); ++row) {
            if (rowNames[row] != items[0])
                continue;
            loaded.Rows[static_cast<int>(row)] = {ItemOrEmpty(items, 1), ItemOrEmpty(items, 2), ItemOrEmpty(items, 3)};
            break;
        }
    }
    return loaded;
}

FormatSetCells NormalisedCells(const FormatSetCells& cells)
{
    return {VRK::Util::Trim(VRK::Util::ToLowerAscii(cells.Column)), VRK::Util::Trim(cells.Format),
            VRK::Util::Trim(cells.Default)};
}

std::string FormatSetFileText(const FormatSetSettings& settings, const std::vector<std::string>& rowNames,
                              const std::vector<FormatSetCells>& cells)
{
    std::string text = std::string("Header=") + (settings.Header ? "true" : "false") +
                       ",FileNameFormat=" + settings.FileNameFormat + ",FilePath=" + settings.FilePath +
                       ",AutoImport=" + (settings.AutoImport ? "true" : "false") + kLineEnd;
    for (std::size_t row = 0; row < rowNames.size(); ++row) {
        const FormatSetCells c = row < cells.size() ? NormalisedCells(cells[row]) : FormatSetCells{};
        text += VRK::Util::Trim(rowNames[row]) + "," + c.Column + "," + c.Format + "," + c.Default + kLineEnd;
    }
    return text;
}

std::string ResetFormatSetText(const std::vector<std::string>& rowNames)
{
    std::string text;
    for (const std::string& name : rowNames)
        text += name + ",,," + kLineEnd;
    return text;
}

bool IsStorableFormatSetValue(std::string_view text) { return text.find_first_of(",\r\n") == std::string_view::npos; }

void ApplyFormatSetDefault(int row, std::string_view text, TradeImportSettings& settings)
{
    ImportValues& values = settings.Values;
    if (row == kFieldServer) {
        settings.DefaultServer = std::string(text);
        return;
    }
    if (row == kFieldProductType) {
        // Only ever a fallback: a leading "*" is part of the text (and names no product).
        values.Default.ProductType = text.empty()      ? 0
                                     : text.size() == 1 ? VRK::Util::TextToInt(text)
                                                        : VRK::Base::ProductCodeFromText(VRK::Util::ToUpperAscii(text));
        values.Fixed.ProductType = 0;
        return;
    }
    // Feature and the three rate rows are not the set's to give.
    if (row < 0 || row >= kImportFieldCount || row == kFieldFeature)
        return;
    if (!text.empty() && text.front() == '*') {
        SetImportField(row, text.substr(1), values.Fixed);
        return;
    }
    if (IsIdRow(row)) {
        // An id the set does not give is numbered by the import; the fixed id stays.
        if (text.empty())
            SetId(row, -1, values.Default);
        else
            SetImportField(row, text, values.Default);
        return;
    }
    SetImportField(row, text, values.Default);
    SetImportField(row, "", values.Fixed);
}

void ApplySavedFormatSet(const std::vector<FormatSetCells>& cells, TradeImportSettings& settings)
{
    settings.Mapping.clear();
    settings.Values.ExpiryFormat.clear();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const int row = static_cast<int>(i);
        const FormatSetCells& c = cells[i];
        if (!c.Column.empty())
            settings.Mapping[row] = {c.Column, c.Format, c.Default};
        if (row == kFormatSetExpiryRow && !c.Format.empty())
            settings.Values.ExpiryFormat = c.Format;
        if (row == kFormatSetStrategyRow && !c.Column.empty())
            settings.StrategyNameColumn = c.Column;
        ApplyFormatSetDefault(row, c.Default, settings);
    }
}

FormatSetChoice ChooseFormatSetText(const std::optional<std::string>& fileText, std::int64_t nowSeconds,
                                    TradeImportSettings& settings)
{
    settings.Mapping.clear();
    settings.DefaultServer.clear();
    settings.StrategyNameColumn.clear();
    settings.Values = EmptyChosenValues();
    FormatSetChoice choice;
    if (!fileText)
        return choice;
    choice.Opened = true;

    const std::vector<std::string_view> lines = SplitImportLines(*fileText);
    const std::vector<std::string> items = lines.empty() ? std::vector<std::string>() : Items(lines.front());
    if (const std::optional<bool> header = FlagItem(items, 0, "header"))
        settings.Header = *header;
    FormatSetSettings set;
    if (items.size() < 2) {
        choice.FileNameFormatBox = std::string();
    } else if (HasKey(items[1], "filenameformat")) {
        set.FileNameFormat = ItemValue(items[1]);
        choice.FileNameFormatBox = set.FileNameFormat;
    }
    if (items.size() < 3) {
        choice.CsvFileBox = std::string();
    } else {
        if (HasKey(items[2], "filepath"))
            set.FilePath = ItemValue(items[2]);
        choice.CsvFileBox = set.FilePath;
    }
    if (const std::optional<bool> autoImport = FlagItem(items, 3, "autoimport"))
        settings.AutoImport = *autoImport;

    if (set.FilePath.empty() || set.FileNameFormat.empty()) {
        settings.LastImportFile = set.FilePath;
    } else if (const auto open = set.FileNameFormat.find('{'); open != std::string::npos) {
        const auto close = set.FileNameFormat.find('}', open + 1);
        const std::size_t length = close == std::string::npos ? std::string::npos : close - open - 1;
        if (!set.FileNameFormat.substr(open + 1, length).empty()) {
            if (const std::optional<std::string> path = TradeFilePathOf(set, nowSeconds, &choice.Error)) {
                settings.LastImportFile = *path;
                choice.CsvFileBox = *path;
            }
        }
    }

    int row = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = Items(lines[i]);
        if (fields.empty())
            continue;
        const std::string column = VRK::Util::Trim(ItemOrEmpty(fields, 1));
        const std::string format = VRK::Util::Trim(ItemOrEmpty(fields, 2));
        const std::string value = VRK::Util::Trim(ItemOrEmpty(fields, 3));
        if (!column.empty() || (!settings.Header && !value.empty()))
            settings.Mapping[row] = {column, format, value};
        if (!value.empty())
            ApplyFormatSetDefault(row, value, settings);
        if (row == kFormatSetExpiryRow && !format.empty())
            settings.Values.ExpiryFormat = format;
        if (row == kFormatSetStrategyRow && !column.empty())
            settings.StrategyNameColumn = column;
        ++row;
    }
    return choice;
}

std::vector<std::string> SampleFileHeader(std::string_view text)
{
    if (text.substr(0, kUtf8Mark.size()) == kUtf8Mark)
        text.remove_prefix(kUtf8Mark.size());
    const std::vector<std::string_view> lines = SplitImportLines(text);
    if (lines.empty())
        return {};
    const std::string first = ImportLineText(lines.front());
    return first.empty() ? std::vector<std::string>() : SplitCsvLine(first);
}

SampleFileMatch MatchSampleHeader(const std::vector<std::string>& names, const std::vector<std::string>& rowNames)
{
    SampleFileMatch match;
    match.Names = names;
    for (const std::string& name : names)
        for (std::size_t row = 0; row < rowNames.size(); ++row)
            if (rowNames[row] == name) {
                match.Matched[static_cast<int>(row)] = name;
                break;
            }
    return match;
}

std::string FormatSetPathIn(const std::string& folder, std::string_view name)
{
    if (!VRK::Platform::IsPlainFileName(name))
        return {};
    return VRK::Platform::JoinPath(folder, std::string(name) + kFormatSetExtension);
}

}  // namespace VRK::KORV
