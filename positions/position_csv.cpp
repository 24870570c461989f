/*
 * Turns net positions into CSV text and writes one file per view into a folder named after the
 * local day. ExportCsv fills the shared header map, copies it, then for each view fetches the
 * rows, joins headers and cells with commas and writes the text in one go. FormatNetPositionColumn
 * makes each cell from a column number. That number is the only link between a header and its
 * value, so kHeaders and the switch cases must be changed together.
 */
#include "positions/position_csv.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "base/code_tables.h"
#include "base/log/vrk_log.h"
#include "platform/file_util.h"
#include "positions/net_position_manager.h"

namespace VRK::KORV {

namespace {

// The position in this list is the column number, from 0 for DateTime to 43 for TM2MWithExpense.
// If kNetPositionCsvColumns grows without a new entry here, the last element is null and copying
// it into a std::string is undefined.
constexpr const char* kHeaders[kNetPositionCsvColumns] = {"DateTime",
                                                          "Exchange",
                                                          "SecurityType",
                                                          "Symbol",
                                                          "ExpiryDate",
                                                          "OptionType",
                                                          "StrikePrice",
                                                          "SecurityID",
                                                          "ScriptID",
                                                          "BuyQty",
                                                          "BuyAvg",
                                                          "BuyAmount",
                                                          "SellQty",
                                                          "SellAvg",
                                                          "SellAmount",
                                                          "NetQty",
                                                          "NetAvg",
                                                          "NetAmount",
                                                          "LTP",
                                                          "MTM",
                                                          "M2MWithExpense",
                                                          "Expense",
                                                          "ClientID",
                                                          "ManagerID",
                                                          "UserID",
                                                          "MemberID",
                                                          "ProductType",
                                                          "BaseCurrency",
                                                          "SettleCurrency",
                                                          "SettleMTM",
                                                          "OpenClose",
                                                          "StrategyName",
                                                          "PluginID",
                                                          "Multiplier",
                                                          "TradingUnitFactor",
                                                          "POSValue",
                                                          "PreQty",
                                                          "PreNetAvg",
                                                          "PrevNetAmount",
                                                          "TQty",
                                                          "TNetAvg",
                                                          "TNetAmount",
                                                          "TM2M",
                                                          "TM2MWithExpense"};

// Fixed English names keep the date text independent of the process locale.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::int32_t kIntradayProduct = 3;
// Two decimals, unlike the four that Fixed prints, so this cell differs from a computed difference
// of 0.0000.
constexpr const char* kNoExpense = "0.00";
constexpr int kDecimals = 4;

struct CsvFile {
    const char* Name;
    std::int32_t View;
};
constexpr CsvFile kCsvFiles[] = {{"Daily", kViewDay}, {"Expiry", kViewEndOfDay}, {"Opening", kViewOpening}};

// Four decimals, whatever LC_NUMERIC says.
std::string Fixed(double value)
{
    char text[64];
    // 93.33333 becomes 93.3333. A number with 60 or more digits before the point does not fit the
    // buffer and is written as 0.0000.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, kDecimals);
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string("0.0000");
}

// The shortest text that reads back as the same double.
std::string Shortest(double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string("0");
}

// RFC 4180: a field holding a separator, a quote or a line break is quoted, quotes doubled.
std::string Quoted(std::string_view text)
{
    // Plain text passes unchanged; A,B becomes "A,B" and 5" becomes "5""".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

template <std::size_t N>
std::string Field(const char (&field)[N])
{
    return Quoted(FieldText(field));
}

std::string Day(std::int64_t seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    // The day is taken in the machine's local zone: 1700000000 gives 14Nov2023 in UTC but
    // 15Nov2023 at UTC+5:30. A zero time is not blank, it prints the day of the epoch.
    if (localtime_r(&time, &local) == nullptr)
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%02d%s%04d", local.tm_mday, kMonths[local.tm_mon % 12], local.tm_year + 1900);
    return text;
}

}  // namespace

const char* NetPositionCsvHeader(int index)
{
    // An index outside the table yields an empty string, so the caller gets no null for a bad
    // number.
    return index >= 0 && index < kNetPositionCsvColumns ? kHeaders[index] : "";
}

std::string NetPositionCsvDay(std::int64_t seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr)
        return {};
    char text[64];
    // Year first with zero padding, so folder names sort by date: 1700000000 in UTC gives
    // 20231114. A time that cannot be converted gives an empty string.
    std::snprintf(text, sizeof text, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return text;
}

// Returns a finished cell: record text is already quoted where needed, so the caller adds only the
// separators. An unknown column number gives an empty cell.
std::string FormatNetPositionColumn(int index, const NetPositionRecord& r)
{
    switch (index) {
    case 0:
        return Day(r.DateTime);
    case 1:
        return Field(r.Exchange);
    case 2:
        return Field(r.SecurityType);
    case 3:
        return Field(r.Symbol);
    case 4:
        return Field(r.ExpiryDate);
    case 5:
        return Field(r.OptionType);
    case 6:
        return Fixed(r.StrikePrice);
    case 7:
        return Field(r.SecurityID);
    case 8:
        // The row's own ScriptID wins, then the one from the security master; with neither, the
        // cell is empty. The master is read through MasterRecordGuard into a local copy instead of
        // through the raw pointer.
        if (r.ScriptID[0] != 0)
            return Field(r.ScriptID);
        if (r.Master != nullptr) {
            const MasterRecord master = MasterRecordGuard::Read(r.Master);
            return Field(master.ScriptID);
        }
        return {};
    case 9:
        return std::to_string(r.BuyQty);
    case 10:
        return Fixed(r.BuyAvg);
    case 11:
        return Fixed(r.BuyAmount);
    case 12:
        return std::to_string(r.SellQty);
    case 13:
        return Fixed(r.SellAvg);
    case 14:
        return Fixed(r.SellAmount);
    case 15:
        return std::to_string(r.NetQty);
    case 16:
        return Fixed(r.NetAvg);
    case 17:
        return Fixed(r.NetAmount);
    case 18:
        return Fixed(r.LTP);
    case 19:
        return Fixed(r.MTM);
    case 20:
        return Fixed(r.M2MWithExpense);
    case 21:
        // The expense is the gap between the two M2M figures: 68.37 with expense against an MTM of
        // 70 prints -1.6300. A zero M2MWithExpense is taken as not computed, otherwise the whole
        // MTM would show up as expense.
        return r.M2MWithExpense != 0.0 ? Fixed(r.M2MWithExpense - r.MTM) : std::string(kNoExpense);
    case 22:
        return Field(r.ClientID);
    case 23:
        return Field(r.ManagerID);
    case 24:
        return Field(r.UserID);
    case 25:
        return Field(r.MemberID);
    case 26:
        // Every product type other than kIntradayProduct prints as CARRY, including 0 from an
        // empty record.
        return r.ProductType == kIntradayProduct ? "INTRADAY" : "CARRY";
    case 27:
        return Field(r.BaseCurrency);
    case 28:
        return Field(r.SettleCurrency);
    case 29:
        return Fixed(r.SettleMTM);
    case 30:
        return VRK::Base::OpenCloseName(r.OpenClose);
    case 31:
        return Field(r.StrategyName);
    case 32:
        return Field(r.PluginID);
    case 33:
        return Fixed(r.Multiplier);
    case 34:
        // Same order as ScriptID: the row's value, then the master's, then 1. Shortest is used
        // because four decimals could round a small factor to 0.
        if (r.TradingUnitFactor != 0.0)
            return Shortest(r.TradingUnitFactor);
        if (r.Master != nullptr)
            return Shortest(MasterRecordGuard::Read(r.Master).QtyMultiplier);
        return "1";
    case 35:
        // Multiplier is not part of this figure, unlike MTM: NetQty 6 at LTP 105 gives 630.0000
        // whatever the Multiplier is.
        return Fixed(r.NetQty * r.LTP);
    case 36:
        return std::to_string(r.PreQty);
    case 37:
        return Fixed(r.PreNetAvg);
    case 38:
        return Fixed(r.PrevNetAmount);
    case 39:
        return std::to_string(r.TQty);
    case 40:
        return Fixed(r.TNetAvg);
    case 41:
        return Fixed(r.TNetAmount);
    case 42:
        return Fixed(r.TM2M);
    case 43:
        return Fixed(r.TM2MWithExpense);
    default:
        return {};
    }
}

void CNetPositionManager::WriteNetPositionCsvHeader()
{
    // Guards the shared CsvColumns map while it is filled; running this again writes the same
    // entries over the old ones.
    std::lock_guard guard(m_lock);
    for (int i = 0; i < kNetPositionCsvColumns; ++i)
        CsvColumns[i] = kHeaders[i];
}

void CNetPositionManager::ExportCsv(const std::string& appFolder, std::int64_t nowSeconds)
{
    WriteNetPositionCsvHeader();
    // A local copy, so the header rows below are built without going back to the shared map.
    const std::map<std::int32_t, std::string> columns = CopyCsvColumns();
    // All files of one run share this folder, as the day comes from nowSeconds and not from the
    // rows.
    const std::string folder = appFolder + "/CSV/Netposition/" + NetPositionCsvDay(nowSeconds);
    for (const CsvFile& file : kCsvFiles) {
        // Rebuilt for each file, so every query starts from the same filter and only the view
        // differs.
        TradeRecord filter = MakeEmptyTrade();
        // The list holds pointers to the filter's own arrays, so strcpy writes straight into the
        // filter; each array needs room for four bytes.
        for (char* field : {filter.ClientID, filter.ManagerID, filter.StrategyName, filter.PluginID})
            std::strcpy(field, "All");
        for (char* field : {filter.Exchange, filter.SecurityID, filter.SecurityType, filter.Symbol, filter.ExpiryDate,
                            filter.OptionType})
            std::strcpy(field, "All");
        SetFieldText(filter.MemberID, "Cumulative");
        filter.ProductType = -1;
        filter.StrikePrice = 999999.0;
        filter.OpenClose = 0;
        filter.TradeState = 2;
        std::vector<NetPositionRecord> rows;
        GetNetPositions(filter, file.View, rows);
        // A view without rows writes nothing, not even a header, and a file already there from
        // earlier the same day stays as it is.
        if (rows.empty())
            continue;
        std::string text;
        // The map iterates in ascending key order, which puts the headers in the same order as the
        // cells; key 0 comes first and so gets no comma.
        for (const auto& [index, header] : columns) {
            if (index != 0)
                text += ',';
            text += header;
        }
        for (const NetPositionRecord& row : rows) {
            // The line break goes before each row, so the header needs none of its own and the
            // file ends without one.
            text += "\r\n";
            for (int i = 0; i < kNetPositionCsvColumns; ++i) {
                if (i != 0)
                    text += ',';
                text += FormatNetPositionColumn(i, row);
            }
        }
        const std::string path = folder + "/" + file.Name + ".CSV";
        // The folder has to exist before the write, and the write is skipped if creating it fails.
        // A failure is only logged; the loop goes on to the next view and the caller is not told.
        if (!VRK::Platform::CreateFolderPath(folder) || !VRK::Platform::WriteFileAtomic(path, text)) {
            const std::string line = "Net-position CSV not written: " + path + ": " + std::strerror(errno);
            VRK::Util::CVRKLog::Log(line.c_str(), 0, "VRK::KORV::CNetPositionManager::ExportCsv", __LINE__);
        }
    }
}

}  // namespace VRK::KORV
