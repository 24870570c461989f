/*
 * Turns the text of an import format set into settings, rows and ready trade values, and works out
 * which trade file the set points to. Parsing keeps the rows in file order, and BuildImportValues
 * takes a row's position as its field number. Values marked with "*" land in the Fixed record and
 * the others in Default, both through the same field switch that SetImportField uses for a single
 * trade. The path side is separate: TradeFilePathOf expands a date pattern in the file name and
 * keeps the result in the folder of FilePath.
 */
#include "positions/manual_trades/format_set.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "base/code_tables.h"
#include "base/text_util.h"
#include "base/time_util.h"
#include "platform/file_util.h"
#include "positions/manual_trades/import_text.h"

namespace VRK::KORV {

// The entries stand in the same order as kImportFieldNames, so a field added or moved here must be
// added or moved there too. The empty last key stands opposite PluginID.
const std::array<std::string_view, kImportFieldCount> kImportFieldKeys = {
    "server",          "userid",        "korvtradeid",   "korvorderid",      "orderid",
    "exchangeorderno", "exchangetradeid", "ordertime",   "exchangeordertime", "exchangetradetime",
    "exchange",        "securitytype",  "symbol",        "expiry date",      "optiontype",
    "strikeprice",     "clientid",      "side",          "quantity",         "price",
    "securityid",      "ordertype",     "pendingquantity", "referencetext",  "managerid",
    "memberid",        "ctclid",        "producttype",   "openclose",        "multiplier",
    "terminalinfo",    "pancard",       "feature",       "strategyname",     "",
};

const std::array<std::string_view, kImportFieldCount> kImportFieldNames = {
    "Server",          "UserID",          "KORVTradeID",  "KORVOrderID",       "OrderID",
    "ExchangeOrderID", "ExchangeTradeID", "OrderTime",    "ExchangeOrderTime", "ExchangeTradeTime",
    "Exchange",        "SecurityType",    "Symbol",       "Expiry Date",       "OptionType",
    "StrikePrice",     "ClientID",        "Side",         "Quantity",          "Price",
    "SecurityID",      "OrderType",       "PendingQuantity", "ReferenceText",  "ManagerID",
    "MemberID",        "CTCLID",          "ProductType",  "OpenClose",         "Multiplier",
    "TerminalInfo",    "Pancard",         "Feature",      "StrategyName",      "PluginID",
};

namespace {

constexpr const char* kSettingsTimePattern = "yyyyMMdd-HH:mm:ss";
constexpr std::int32_t kFeatureExternal = 14;

template <std::size_t N>
void SetText(char (&field)[N], std::string_view text)
{
    // Clearing first leaves no remains of a longer earlier text, and copying at most N - 1
    // characters keeps a final zero: a field of 16 takes 15 characters.
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

template <std::size_t N>
void ClearText(char (&field)[N])
{
    std::memset(field, 0, N);
}

std::string ValueAfterEquals(std::string_view item)
{
    // The split is at the first "=", so a value may contain further ones: "FilePath=a=b" gives
    // "a=b".
    const auto equals = item.find('=');
    return equals == std::string_view::npos ? std::string() : VRK::Util::Trim(item.substr(equals + 1));
}

// The settings time of a row in its field's convention, in nanoseconds; 0 when unreadable.
std::int64_t SettingsTime(int row, std::string_view text)
{
    const std::optional<std::int64_t> seconds =
        ParseImportTime(VRK::Util::Trim(text), kSettingsTimePattern, ImportTimeIsWallClock(row));
    return seconds ? *seconds * kImportNsPerSecond : 0;
}

// A text value, or a value of its kind, into one record; the other record's field is left alone.
void ApplyToRecord(int row, std::string_view text, TradeRecord& t, bool fixed, bool& fixedInternal)
{
    using VRK::Util::ToUpperAscii;
    switch (row) {
    case kFieldUserID: SetText(t.UserID, text); break;
    case kFieldClientID: SetText(t.ClientID, text); break;
    case kFieldManagerID: SetText(t.ManagerID, text); break;
    case kFieldMemberID: SetText(t.MemberID, text); break;
    case kFieldCTCLID: SetText(t.CTCLID, text); break;
    case kFieldKORVTradeID: t.KORVTradeID = VRK::Util::TextToInt(text); break;
    case kFieldKORVOrderID: t.KORVOrderID = VRK::Util::TextToInt(text); break;
    case kFieldOrderID: t.OrderID = VRK::Util::TextToInt(text); break;
    case kFieldExchangeOrderID: SetText(t.ExchangeOrderID, text); break;
    case kFieldExchangeTradeID: SetText(t.ExchangeTradeID, text); break;
    case kFieldOrderTime: t.OrderTime = SettingsTime(row, text); break;
    case kFieldExchangeOrderTime: t.ExchangeOrderTime = SettingsTime(row, text); break;
    case kFieldExchangeTradeTime: t.ExchangeTradeTime = SettingsTime(row, text); break;
    case kFieldExchange: SetText(t.Exchange, ToUpperAscii(text)); break;
    case kFieldSecurityType: SetText(t.SecurityType, ToUpperAscii(text)); break;
    case kFieldOptionType: SetText(t.OptionType, ToUpperAscii(text)); break;
    case kFieldSymbol: SetText(t.Symbol, ToUpperAscii(text)); break;
    case kFieldExpiryDate: SetText(t.ExpiryDate, text); break;
    case kFieldStrikePrice: t.StrikePrice = VRK::Util::TextToDouble(text); break;
    case kFieldPrice: t.Price = VRK::Util::TextToDouble(text); break;
    case kFieldMultiplier: t.Multiplier = VRK::Util::TextToDouble(text); break;
    case kFieldSide: t.Side = static_cast<std::uint8_t>(VRK::Base::SideFromText(text)); break;
    case kFieldQuantity: t.Quantity = VRK::Util::TextToInt(text); break;
    case kFieldPendingQuantity: t.PendingQuantity = VRK::Util::TextToInt(text); break;
    case kFieldSecurityID: SetText(t.SecurityID, text); break;
    case kFieldOrderType: t.OrderType = VRK::Base::OrderTypeFromText(text); break;
    case kFieldReferenceText: SetText(t.ReferenceText, text); break;
    case kFieldOpenClose: t.OpenClose = text == "true" ? 1 : 0; break;
    case kFieldTerminalInfo: SetText(t.TerminalInfo, text); break;
    case kFieldPancard: SetText(t.Pancard, text); break;
    case kFieldStrategyName: SetText(t.StrategyName, text); break;
    case kFieldPluginID: SetText(t.PluginID, text); break;
    case kFieldFeature:
        // A plain value marks the trade external whatever its text. A fixed "internal" only raises
        // the flag and leaves Feature alone; another fixed text gives the low byte of its order
        // source code.
        if (!fixed) {
            t.Feature = kFeatureExternal;
        } else if (text == "internal") {
            fixedInternal = true;
        } else {
            t.Feature = VRK::Base::OrderSourceFromText(text) & 0xFF;
        }
        break;
    // ProductType has no case here, because ApplyImportValue handles it before it reaches this
    // switch.
    default: break;
    }
}

}  // namespace

FormatSetSettings ParseFormatSetSettings(std::string_view line)
{
    FormatSetSettings settings;
    const std::vector<std::string> items = VRK::Util::SplitString(line, ',');
    // An item counts only at its expected position and with its key in it, compared in lower case.
    // With FilePath written second, the test for FileNameFormat fails and that setting keeps its
    // default.
    auto item = [&](std::size_t i, std::string_view key, std::string& value) {
        if (i >= items.size())
            return false;
        const std::string lower = VRK::Util::ToLowerAscii(items[i]);
        if (lower.find(key) == std::string::npos)
            return false;
        value = ValueAfterEquals(items[i]);
        return true;
    };
    std::string value;
    if (item(0, "header", value))
        settings.Header = VRK::Util::ToLowerAscii(value) == "true";
    if (item(1, "filenameformat", value))
        settings.FileNameFormat = value;
    if (item(2, "filepath", value))
        settings.FilePath = value;
    if (item(3, "autoimport", value))
        settings.AutoImport = VRK::Util::ToLowerAscii(value) == "true";
    return settings;
}

FormatSet ParseFormatSet(std::string_view text)
{
    FormatSet set;
    const std::vector<std::string_view> lines = SplitImportLines(text);
    if (lines.empty())
        return set;
    // The first line is read as settings even when it names none of them, so a field row placed
    // there would be lost.
    set.Settings = ParseFormatSetSettings(ImportLineText(lines.front()));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> items = VRK::Util::SplitString(ImportLineText(lines[i]), ',');
        // A skipped line takes no position, so the rows after it move up by one field.
        if (items.empty())
            continue;
        FormatSetRow row;
        // A short line is allowed: its missing items become empty texts, which ApplyImportValue
        // later ignores.
        auto at = [&](std::size_t k) { return k < items.size() ? VRK::Util::Trim(items[k]) : std::string(); };
        row.Name = at(0);
        row.Column = at(1);
        row.Format = at(2);
        row.Default = at(3);
        set.Rows.push_back(std::move(row));
    }
    return set;
}

bool ReadFormatSetFile(const std::string& path, FormatSet& set, std::string* error)
{
    std::string contents;
    // A failed read returns before set is assigned, so the caller keeps its former contents. The
    // error pointer may be null.
    if (!VRK::Platform::ReadWholeFile(path, contents)) {
        if (error)
            *error = "cannot read " + path;
        return false;
    }
    set = ParseFormatSet(contents);
    return true;
}

void ApplyImportValue(int row, std::string_view value, ImportValues& values)
{
    // An empty value means that the set says nothing for the field, so the record keeps what it
    // had.
    if (row <= kFieldServer || row >= kImportFieldCount || value.empty())
        return;
    // The product type is only ever a fallback, "*" or not.
    if (row == kFieldProductType) {
        std::string_view text = value;
        if (text.front() == '*')
            text.remove_prefix(1);
        // One character is read as the code itself, a longer text as a product name in any case.
        // The "*" is gone by now, so "*2" gives 2, just as "2" does.
        values.Default.ProductType = text.size() == 1 ? VRK::Util::TextToInt(text)
                                                      : VRK::Base::ProductCodeFromText(VRK::Util::ToUpperAscii(text));
        return;
    }
    // The mark is stripped before storing: "*ABC" for ClientID puts "ABC" into Fixed and leaves
    // Default as it was.
    if (value.front() == '*')
        ApplyToRecord(row, value.substr(1), values.Fixed, true, values.FixedInternal);
    else
        ApplyToRecord(row, value, values.Default, false, values.FixedInternal);
}

void SetImportField(int row, std::string_view text, TradeRecord& trade)
{
    if (row <= kFieldServer || row >= kImportFieldCount)
        return;
    // The switch needs a flag to write to, but raises it only for fixed values, so nothing is lost
    // by dropping it. Unlike ApplyImportValue, this method lets an empty text through, which
    // clears a text field.
    bool fixedInternal = false;
    ApplyToRecord(row, text, trade, false, fixedInternal);
}

ImportValues BuildImportValues(const FormatSet& set, bool idsAbsent)
{
    ImportValues values;
    // The -1 marks go in before the rows are applied, so that an id given by the set replaces
    // them; done afterwards, they would wipe it out.
    if (idsAbsent) {
        for (TradeRecord* t : {&values.Default, &values.Fixed}) {
            t->KORVTradeID = -1;
            t->KORVOrderID = -1;
            t->OrderID = -1;
        }
    }
    for (std::size_t row = 0; row < set.Rows.size(); ++row) {
        const FormatSetRow& r = set.Rows[row];
        ApplyImportValue(static_cast<int>(row), r.Default, values);
        // Only the expiry row's Format is used here; the Format of the other rows stays in the
        // set.
        if (row == kFieldExpiryDate && !r.Format.empty())
            values.ExpiryFormat = r.Format;
    }
    return values;
}

std::vector<std::string> ListFormatSets(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // With the error code passed in, a folder that cannot be opened yields an empty walk, and so
    // an empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (!entry.is_regular_file(error))
            continue;
        const std::string file = entry.path().filename().string();
        const auto dot = file.rfind('.');
        // The extension is compared with its dot and in exact case. A file whose only dot comes
        // first has no name left to list and is passed over.
        if (dot == std::string::npos || dot == 0 || file.substr(dot) != kFormatSetExtension)
            continue;
        names.push_back(file.substr(0, dot));
    }
    // Directory order is unspecified; sorting gives callers a stable list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string FormatSetFolderUnder(const std::string& root)
{
    const std::string folder = VRK::Platform::JoinPath(root, kFormatSetFolder);
    // An empty string reports that the folder could not be created.
    return VRK::Platform::CreateFolderPath(folder) ? folder : std::string();
}

std::string ExpandFileNameFormat(std::int64_t time, std::string_view pattern)
{
    std::tm date{};
    // An empty pattern and a time that cannot be converted both give an empty text.
    if (pattern.empty() || !VRK::Util::LocalTime64(time, date))
        return {};
    static constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                              "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const int year = date.tm_year + 1900;
    char buffer[16];
    struct Part {
        std::string_view placeholder;
        std::string text;
    };
    std::vector<Part> parts;
    // The order of the parts matters: "mmm" must claim its characters before "mm", and "yyyy"
    // before "yy", or the short form would take the front of the long one.
    parts.push_back({"mmm", kMonths[date.tm_mon]});
    std::snprintf(buffer, sizeof buffer, "%02d", date.tm_mday);
    parts.push_back({"dd", buffer});
    std::snprintf(buffer, sizeof buffer, "%02d", date.tm_mon + 1);
    parts.push_back({"mm", buffer});
    std::snprintf(buffer, sizeof buffer, "%04d", year);
    parts.push_back({"yyyy", buffer});
    // For 2000 and earlier there is no two-digit part, so "yy" stays in the name as written.
    if (year > 2000) {
        std::snprintf(buffer, sizeof buffer, "%02d", year - 2000);
        parts.push_back({"yy", buffer});
    }

    // Placeholders are found in the pattern as written, so a replaced part ("DEC") is never
    // read as another placeholder.
    const std::string lower = VRK::Util::ToLowerAscii(pattern);
    // One flag per pattern character, set once a placeholder has taken it. In "ddmmmyyyy", "mm" is
    // found at 2 and 3, but "mmm" already holds 2 to 4, so it gets no hit; 5 March 2024 gives
    // "05MAR2024".
    std::vector<bool> claimed(pattern.size(), false);
    struct Hit {
        std::size_t at, length;
        const std::string* text;
    };
    std::vector<Hit> hits;
    for (const Part& part : parts) {
        for (std::size_t at = lower.find(part.placeholder); at != std::string::npos;
             at = lower.find(part.placeholder, at + 1)) {
            const auto end = at + part.placeholder.size();
            if (std::any_of(claimed.begin() + static_cast<std::ptrdiff_t>(at),
                            claimed.begin() + static_cast<std::ptrdiff_t>(end), [](bool c) { return c; }))
                continue;
            std::fill(claimed.begin() + static_cast<std::ptrdiff_t>(at), claimed.begin() + static_cast<std::ptrdiff_t>(end),
                      true);
            // The hit points into parts, which must not grow from here on, or the pointers would
            // dangle.
            hits.push_back({at, part.placeholder.size(), &part.text});
            // Each placeholder is replaced once; a second "dd" in the pattern stays as text.
            break;
        }
    }
    // Hits were gathered in the order of the parts, but the result is built from left to right.
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.at < b.at; });
    std::string result;
    std::size_t from = 0;
    for (const Hit& hit : hits) {
        // Literal text comes from the pattern itself, not from the lower-case copy, so its case
        // survives.
        result.append(pattern.substr(from, hit.at - from));
        result.append(*hit.text);
        from = hit.at + hit.length;
    }
    result.append(pattern.substr(from));
    return result;
}

std::optional<std::string> TradeFilePathOf(const FormatSetSettings& settings, std::int64_t now, std::string* error)
{
    const std::string& path = settings.FilePath;
    const std::string& format = settings.FileNameFormat;
    const auto open = format.find('{');
    // Without a "{" there is nothing to expand, and FilePath is used whole, even when it is empty.
    if (path.empty() || format.empty() || open == std::string::npos)
        return path;
    const auto close = format.find('}', open + 1);
    // A missing "}" makes everything after "{" the pattern, with nothing following it.
    const std::string pattern = format.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    if (pattern.empty())
        return path;
    const std::string before = format.substr(0, open);
    const std::string after = close == std::string::npos ? std::string() : format.substr(close + 1);
    // On 5 March 2024 "trades_{ddmmyyyy}.csv" becomes "trades_05032024.csv".
    const std::string name = before + ExpandFileNameFormat(now, pattern) + after;
    // The set's name pattern may only choose a file beside FilePath, never walk elsewhere.
    if (!VRK::Platform::IsPlainFileName(name) || name.find('\\') != std::string::npos) {
        if (error)
            *error = "the file name \"" + name + "\" of FileNameFormat \"" + format + "\" is not a plain file name";
        // No value means a refused name, which differs from the empty path of a set without
        // FilePath.
        return std::nullopt;
    }
    // FilePath gives only its folder here, with the separator kept, and its own file name is
    // replaced. A path without a separator leaves the bare new name.
    const auto slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return folder + name;
}

}  // namespace VRK::KORV
