#include "trades/local_trade_import.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "base/text_util.h"
#include "net/session/window_messages.h"
#include "platform/file_util.h"
#include "platform/message_target.h"
#include "positions/manual_trade_messages.h"
#include "positions/manual_trades/import_text.h"
#include "positions/manual_trades/manual_client_ids.h"
#include "positions/manual_trades/manual_trade_codec.h"
#include "ui/message_box.h"

namespace VRK::KORV {
namespace {

constexpr const char* kWhere = "VRK::KORV::ImportLocalTrades";
constexpr const char* kCaptionFile = "VirtualTrade Import ";
constexpr const char* kCaptionClient = "LocalTrade Import ";
constexpr const char* kCaptionImport = "Import";
constexpr const char* kCaptionQuestion = "VirtualTrade Import";
constexpr const char* kSampleFormat = "Please set proper sample file format.";
constexpr const char* kImportText = "Import";
constexpr const char* kWaitText = "Wait...";
constexpr std::int32_t kKindDayTrade = 1;
constexpr std::int32_t kKindLocalTrade = kManualTradeImportKind;
constexpr std::int32_t kFeatureExternal = 14;
constexpr int kLastImportedRow = kFieldStrategyName;  // row 34 (PluginID) is not imported
constexpr std::size_t kShortestDatedExpiry = 6;
constexpr std::size_t kLongestDatedExpiry = 20;

void Log(const std::string& text, int line) { VRK::Util::CVRKLog::Log(text.c_str(), 0, kWhere, line); }

template <std::size_t N>
std::string_view Text(const char (&field)[N])
{
    return FieldText(field, N);
}

template <std::size_t N>
void SetText(char (&field)[N], std::string_view text)
{
    std::fill(std::begin(field), std::end(field), '\0');
    std::copy_n(text.data(), std::min(text.size(), N - 1), field);
}

std::string UndoDoubledQuotes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out.push_back(text[i]);
        if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"')
            ++i;
    }
    return out;
}

bool IsColumnNumber(const std::string& text)
{
    if (text == "0")
        return true;
    return !text.empty() && text[0] >= '1' && text[0] <= '9' &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

class Run {
public:
    Run(TradeImportSettings& settings, const std::string& path, const LocalTradeImportServices& s)
        : m_settings(settings), m_path(path), m_s(s)
    {
    }

    bool Import();

private:
    struct Pending {
        std::int64_t Line = 0;
        TradeRecord Trade = MakeEmptyTrade();
        bool HeldBack = false;
        bool Internal = false;
        std::string Text;
    };

    int Show(const char* caption, const std::string& text, int buttons, int icon, std::uint32_t style = 0)
    {
        if (m_s.Box == nullptr)
            return buttons == VRK::UI::MB_KIND_OK ? VRK::UI::IDOK : VRK::UI::IDNO;
        VRK::UI::MessageBoxRequest request;
        request.caption = caption;
        request.text = text;
        request.buttonKind = buttons;
        request.iconKind = icon;
        request.extraStyle = style;
        return m_s.Box->Show(caption == kCaptionImport ? nullptr : m_s.Owner, request);
    }
    bool Refuse(const char* caption, const std::string& text)
    {
        Show(caption, text, VRK::UI::MB_KIND_OK, VRK::UI::MB_ICON_KIND_OWN);
        Done();
        return false;
    }
    void Done()
    {
        if (m_s.ButtonText)
            m_s.ButtonText(kImportText);
    }
    bool ResolveColumns();
    bool CheckFirstLine(const std::vector<std::string>& fields);
    // Why a field has no usable value on the first data line, naming its column.
    std::string ColumnFault(int field, const std::vector<std::string>& fields) const;
    // The set's column names the file's header line lacks, one sentence each ("" for none).
    std::string UnmatchedColumns() const;
    void Number(Pending& p);
    std::int64_t NowNs() const
    {
        return m_s.NowNs ? m_s.NowNs()
                         : std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    }

    TradeImportSettings& m_settings;
    const std::string& m_path;
    const LocalTradeImportServices& m_s;
    std::vector<std::string> m_lines;
    ImportColumns m_columns;
    bool m_headerLine = false;
    bool m_badColumnNumbers = false;
    std::map<int, std::string> m_unmatched;  // by field: a set's column name not in the header line
    std::vector<std::pair<int, std::string>> m_notNumbers;  // no header line: names where numbers belong
    std::size_t m_firstData = 0;                            // index of the first data line
};

bool Run::ResolveColumns()
{
    auto byNumbers = [&] {
        for (const auto& [index, entry] : m_settings.Mapping) {
            if (entry.Column.empty() || index < 0 || index > kLastImportedRow)
                continue;
            if (!IsColumnNumber(entry.Column)) {
                m_badColumnNumbers = true;
                m_notNumbers.emplace_back(index, entry.Column);
            }
            m_columns.Column[static_cast<std::size_t>(index)] = VRK::Util::TextToInt(entry.Column);
        }
    };
    auto timeFormats = [&] {
        for (int i = 0; i < 3; ++i) {
            const auto entry = m_settings.Mapping.find(kFieldOrderTime + i);
            if (entry != m_settings.Mapping.end())
                m_columns.TimeFormat[static_cast<std::size_t>(i)] = entry->second.DateFormat;
        }
    };
    if (!m_settings.Header) {
        byNumbers();
        m_badColumnNumbers = false;  // without a header flag a name reads as column 0
        m_notNumbers.clear();
        timeFormats();
        return true;
    }
    const std::string first = m_lines.empty() ? std::string() : VRK::Util::ToLowerAscii(m_lines.front());
    m_headerLine = first.find("clientid") != std::string::npos;
    std::vector<std::string> header = SplitCsvLine(first);
    for (std::string& field : header)
        field = VRK::Util::Trim(field);

    if (m_settings.Mapping.empty()) {
        // Without a mapping the first line names the columns: it is the header, whatever it holds.
        m_headerLine = !m_lines.empty();
        for (std::size_t position = 0; position < header.size(); ++position) {
            for (int field = 0; field <= kLastImportedRow; ++field) {
                if (kImportFieldKeys[static_cast<std::size_t>(field)] != header[position])
                    continue;
                if (field != kFieldServer)
                    m_columns.Column[static_cast<std::size_t>(field)] = static_cast<int>(position);
                break;
            }
        }
        // Trades without a client would all land in one nameless position.
        if (m_columns.Column[kFieldClientID] < 0 && m_settings.Values.Fixed.ClientID[0] == 0 &&
            m_settings.Values.Default.ClientID[0] == 0)
            return Refuse(kCaptionClient, std::string("ClientID not found ,Please Select Proper File\n") +
                                              ColumnFault(kFieldClientID, {}));
        return true;
    }
    const auto client = m_settings.Mapping.find(kFieldClientID);
    if (client == m_settings.Mapping.end()) {
        if (m_settings.Values.Default.ClientID[0] == 0)
            return Refuse(kCaptionClient, "ClientID not found ,Please Select Proper File\nThe format set gives ClientID "
                                          "no column and no default value.");
    } else if (const std::string& column = client->second.Column;
               !column.empty() && (m_headerLine || !IsColumnNumber(column)) &&
               first.find(VRK::Util::ToLowerAscii(column)) == std::string::npos) {
        // A client column given by name belongs to a header line: a first line without it
        // (say, its title renamed) is no header line, and nothing else would say why.
        return Refuse(kCaptionClient, "ClientID not found , Please Select Proper File\nThe file's first line has no "
                                      "column \"" + column + "\", the format set's column for ClientID.");
    }
    if (m_headerLine) {
        for (std::size_t position = 0; position < header.size(); ++position)
            for (const auto& [index, entry] : m_settings.Mapping)
                if (index >= 0 && index <= kLastImportedRow && !entry.Column.empty() &&
                    VRK::Util::ToLowerAscii(entry.Column) == header[position])
                    m_columns.Column[static_cast<std::size_t>(index)] = static_cast<int>(position);
        for (const auto& [index, entry] : m_settings.Mapping)
            if (index >= 0 && index <= kLastImportedRow && !entry.Column.empty() &&
                m_columns.Column[static_cast<std::size_t>(index)] < 0)
                m_unmatched[index] = entry.Column;
    } else {
        byNumbers();
    }
    timeFormats();
    return true;
}

std::string Run::ColumnFault(int field, const std::vector<std::string>& fields) const
{
    const auto index = static_cast<std::size_t>(field);
    const std::string name(kImportFieldNames[index]);
    const int column = m_columns.Column[index];
    const std::string line = std::to_string(m_firstData + 1);
    if (column >= 0 && static_cast<std::size_t>(column) >= fields.size())
        return name + " is column " + std::to_string(column + 1) + ", but line " + line + " has " +
               std::to_string(fields.size()) + " fields.";
    if (column >= 0)
        return name + " is empty on line " + line + ", the first line of data.";
    if (m_settings.Mapping.empty() && !m_settings.Header)
        return "No format set maps the file's columns and Header Row Available is off, so no column is known.";
    if (m_settings.Mapping.empty())
        return "The file's first line has no column \"" + std::string(kImportFieldKeys[index]) + "\".";
    if (const auto unmatched = m_unmatched.find(field); unmatched != m_unmatched.end())
        return "The file's first line has no column \"" + unmatched->second + "\", the format set's column for " +
               name + ".";
    return "The format set gives " + name + " no column.";
}

std::string Run::UnmatchedColumns() const
{
    std::string text;
    for (const auto& [field, column] : m_unmatched)
        text += "\nThe file's first line has no column \"" + column + "\", the format set's column for " +
                std::string(kImportFieldNames[static_cast<std::size_t>(field)]) + ".";
    return text;
}

bool Run::CheckFirstLine(const std::vector<std::string>& fields)
{
    const ImportValues& v = m_settings.Values;
    auto present = [&](int field) {
        const int column = m_columns.Column[static_cast<std::size_t>(field)];
        return column >= 0 && static_cast<std::size_t>(column) < fields.size();
    };
    auto value = [&](int field) { return fields[static_cast<std::size_t>(m_columns.Column[static_cast<std::size_t>(field)])]; };
    auto mapped = [&](int field) { return m_columns.Column[static_cast<std::size_t>(field)] >= 0; };
    auto column = [&](int field) { return std::to_string(m_columns.Column[static_cast<std::size_t>(field)] + 1); };

    // Column names where numbers belong come first: the formats below would otherwise be
    // tried on whatever column 0 holds and blame the format.
    if (m_badColumnNumbers) {
        std::string names;
        for (const auto& [field, text] : m_notNumbers)
            names += (names.empty() ? "" : ", ") + std::string(kImportFieldNames[static_cast<std::size_t>(field)]) +
                     " \"" + text + "\"";
        return Refuse(kCaptionImport, std::string(kSampleFormat) +
                                          "\nThe file's first line has no ClientID column, so it is not read as "
                                          "column names, and these columns are not column numbers: " +
                                          names + ".");
    }

    std::string formatErrors;
    std::string formatDetails;
    const char* timeNames[] = {"OrderTime, ", "ExchangeOrderTime, ", "ExchangeTradeTime "};
    for (int i = 0; i < 3; ++i) {
        const int field = kFieldOrderTime + i;
        if (!present(field))
            continue;
        const std::string text = VRK::Util::Trim(value(field));
        const std::string& format = m_columns.TimeFormat[static_cast<std::size_t>(i)];
        if (!text.empty() && !ParseImportTime(text, format, ImportTimeIsWallClock(field))) {
            formatErrors += timeNames[i];
            formatDetails += "\n" + std::string(kImportFieldNames[static_cast<std::size_t>(field)]) + " \"" + text +
                             "\" (column " + column(field) + ") is not in the format \"" + format + "\".";
        }
    }
    if (present(kFieldExpiryDate) && !v.ExpiryFormat.empty()) {
        const std::string text = VRK::Util::Trim(value(kFieldExpiryDate));
        if (text.size() >= kShortestDatedExpiry && text.size() <= kLongestDatedExpiry && text != "Expiry Date" &&
            !ParseImportTime(text, v.ExpiryFormat, true)) {
            formatErrors += "ExpiryDate ";
            formatDetails += "\nExpiry Date \"" + text + "\" (column " + column(kFieldExpiryDate) +
                             ") is not in the format \"" + v.ExpiryFormat + "\".";
        }
    }
    if (!formatErrors.empty())
        return Refuse(kCaptionImport,
                      formatErrors + "and given format does not match ,Please set proper format." + formatDetails);
    if (fields.empty())
        return Refuse(kCaptionImport, kSampleFormat);
    if (v.Fixed.Side > 2)
        return Refuse(kCaptionImport, "Script side not found ,Please Select side in format.\nThe format set's fixed "
                                      "Side is " + std::to_string(v.Fixed.Side) + ", not Buy or Sell.");
    if (!present(kFieldSide) || value(kFieldSide).empty())
        return Refuse(kCaptionImport,
                      "Script side not found ,Please Select side in format.\n" + ColumnFault(kFieldSide, fields));
    if (v.Fixed.Quantity < 0)
        return Refuse(kCaptionImport, "Script Quantity not found ,Please Select Quantity in format.\nThe format set's "
                                      "fixed Quantity " + std::to_string(v.Fixed.Quantity) + " is negative.");
    if (!present(kFieldQuantity) || value(kFieldQuantity).empty())
        return Refuse(kCaptionImport, "Script Quantity not found ,Please Select Quantity in format.\n" +
                                          ColumnFault(kFieldQuantity, fields));

    std::string missing;
    std::string why;
    auto required = [&](int field, bool forced, bool fallback, const char* name) {
        if (forced || mapped(field) || fallback)
            return;
        missing += name;
        const std::string fault = ColumnFault(field, fields);
        if (why.find(fault) == std::string::npos)
            why += "\n" + fault;
    };
    required(kFieldExchange, v.Fixed.Exchange[0] != 0, v.Default.Exchange[0] != 0, "Exchange ");
    required(kFieldSecurityType, v.Fixed.SecurityType[0] != 0, v.Default.SecurityType[0] != 0, "SecurityType ");
    required(kFieldSymbol, v.Fixed.Symbol[0] != 0, v.Default.Symbol[0] != 0, "Symbol ");
    required(kFieldExpiryDate, v.Fixed.ExpiryDate[0] != 0, v.Default.ExpiryDate[0] != 0, "ExpiryDate ");
    if (present(kFieldSecurityType) && value(kFieldSecurityType).find("OPT") != std::string::npos) {
        required(kFieldOptionType, v.Fixed.OptionType[0] != 0, v.Default.OptionType[0] != 0, "OptionType ");
        required(kFieldStrikePrice, v.Fixed.StrikePrice != 0, v.Default.StrikePrice != 0, "StrikePrice");
    }
    if (!missing.empty())
        return Refuse(kCaptionImport,
                      missing + " not found , Please set proper new sample file format or import proper file." + why);
    return true;
}

// Missing ids from the trade book's counter, at delivery only: a file refused spends none.
void Run::Number(Pending& p)
{
    TradeRecord& t = p.Trade;
    auto next = [&] { return m_settings.ImportCounter++; };
    if (t.KORVOrderID < 0)
        t.KORVOrderID = next();
    if (t.OrderID < 0)
        t.OrderID = next();
    if (p.HeldBack) {
        if (t.ExchangeOrderID[0] == 0)
            SetText(t.ExchangeOrderID, std::to_string(next()));
        if (t.ExchangeTradeID[0] == 0)
            SetText(t.ExchangeTradeID, std::to_string(next()));
        if (t.ManagerID[0] == 0)
            SetText(t.ManagerID, Text(t.ClientID));
        if (t.UserID[0] == 0)
            SetText(t.UserID, Text(t.ClientID));
    } else {
        if (t.ExchangeTradeID[0] == 0)
            SetText(t.ExchangeTradeID, std::to_string(next()));
        if (t.ExchangeOrderID[0] == 0)
            SetText(t.ExchangeOrderID, std::to_string(next()));
    }
}

bool Run::Import()
{
    if (m_s.ButtonText)
        m_s.ButtonText(kWaitText);
    std::string contents;
    if (!VRK::Platform::ReadWholeFile(m_path, contents))
        return Refuse(kCaptionFile, "File Not Found");
    std::int64_t number = 0;
    for (std::string_view raw : SplitImportLines(contents)) {
        ++number;
        bool latin1 = false;
        m_lines.push_back(ImportLineText(raw, &latin1));
        if (latin1)
            Log(m_path + " line " + std::to_string(number) + " is not UTF-8; it was read as Latin-1", __LINE__);
    }

    if (!ResolveColumns())
        return false;
    const char* formatNames[] = {"OrderTimeformat", "ExchangeOrderTimeformat", "ExchangeTradeTimeformat"};
    for (std::size_t i = 0; i < 3; ++i)
        if (m_columns.Column[kFieldOrderTime + i] >= 0 && m_columns.TimeFormat[i].empty())
            return Refuse(kCaptionImport,
                          std::string("Please set proper ") + formatNames[i] + " in format section as time format.");

    std::size_t firstData = m_headerLine ? 1 : 0;
    while (firstData < m_lines.size() && m_lines[firstData].empty())
        ++firstData;
    if (firstData >= m_lines.size())
        return Refuse(kCaptionImport, kSampleFormat);
    m_firstData = firstData;
    if (!CheckFirstLine(SplitCsvLine(m_lines[firstData])))
        return false;

    // Every line is built before anything is stored.
    ImportLineContext context;
    context.Flavor = ImportFlavor::LocalTrade;
    context.Columns = &m_columns;
    context.Values = &m_settings.Values;
    context.NowNs = NowNs();
    context.Master = &m_s.Master;
    context.MarkIfExpired = m_s.MarkIfExpired;
    context.ClientKnown = [this](const std::string& id) { return m_s.ClientIds != nullptr && m_s.ClientIds->Contains(id); };
    context.LoginId = m_s.LoginId;
    const int featureColumn = m_columns.Column[kFieldFeature];
    std::vector<Pending> pending;
    pending.reserve(m_lines.size() - firstData);  // a trade record is 1,128 bytes: never moved twice
    std::vector<std::string> errors;
    std::set<std::string> newClients;
    for (std::size_t i = firstData; i < m_lines.size(); ++i) {
        const std::vector<std::string> fields = SplitCsvLine(m_lines[i]);
        if (fields.empty())
            continue;
        ImportLineResult built = BuildImportLine(fields, context);
        const auto line = static_cast<std::int64_t>(i + 1);
        if (built.Result == ImportLineResult::Kind::Refused) {
            errors.push_back(RowErrorText(line, built.Reason));
            continue;
        }
        Pending& p = pending.emplace_back();
        p.Line = line;
        p.Trade = built.Trade;
        p.HeldBack = built.Result == ImportLineResult::Kind::HeldBack;
        p.Internal = featureColumn >= 0 && static_cast<std::size_t>(featureColumn) < fields.size() &&
                     fields[static_cast<std::size_t>(featureColumn)] == "internal";
        p.Text = m_lines[i];
        if (p.HeldBack)
            newClients.insert(built.ClientId);
    }

    if (!errors.empty()) {
        for (const std::string& error : errors)
            Log(m_path + ": " + error, __LINE__);
        if (pending.empty()) {
            Show(kCaptionImport, RowErrorList(errors) + "\n\nNo line of the file can be imported." + UnmatchedColumns(),
                 VRK::UI::MB_KIND_OK, VRK::UI::MB_ICON_KIND_STOP);
            Done();
            return false;
        }
        const int answer = Show(kCaptionImport,
                                RowErrorList(errors) + UnmatchedColumns() + "\n\nImport the other " +
                                    std::to_string(pending.size()) + " trades?",
                                VRK::UI::MB_KIND_YESNO, VRK::UI::MB_ICON_KIND_QUESTION, VRK::UI::MB_DEFBUTTON2);
        if (answer != VRK::UI::IDYES) {
            Done();
            return false;
        }
    }

    bool acceptClients = false;
    if (!newClients.empty()) {
        std::string ids;
        for (const std::string& id : newClients)
            ids += (ids.empty() ? "" : ", ") + id;
        acceptClients = Show(kCaptionQuestion,
                             "ClientID Not Found : " + ids +
                                 ".\nAre you sure you want to add manual client & import Virtual Trades?",
                             VRK::UI::MB_KIND_YESNO, VRK::UI::MB_ICON_KIND_QUESTION) == VRK::UI::IDYES;
    }

    bool anyImported = false;
    bool localAdded = false;
    std::int64_t unwrittenLine = 0;  // the line whose trade the store could not write
    std::size_t written = 0;
    for (Pending& p : pending) {
        if (p.HeldBack && !acceptClients)
            continue;
        Number(p);
        if (p.HeldBack && m_s.ClientIds != nullptr)
            m_s.ClientIds->Add(std::string(Text(p.Trade.ClientID)));
        std::int32_t kind = kKindDayTrade;
        if (!p.Internal) {
            p.Trade.Feature = kFeatureExternal;
            kind = kKindLocalTrade;
        }
        if (m_settings.LogWrite)
            VRK::Util::CVRKLogBin::Instance().WriteFormat("CC", "LocalTrade import :", p.Text.c_str());
        const VRK::Platform::LRESULT answer =
            m_s.Frame
                ? m_s.Frame->SendMessage(VRK::Net::WM_MANUAL_TRADE_CHANGE, static_cast<VRK::Platform::WPARAM>(kind),
                                         reinterpret_cast<VRK::Platform::LPARAM>(&p.Trade))
                : kManualTradeKnown;
        if (answer == kManualTradeNotWritten) {
            // Nothing is said to be imported that is not in the file: the rest waits.
            unwrittenLine = p.Line;
            break;
        }
        if (answer != kManualTradeTaken)
            continue;
        anyImported = true;
        if (kind == kKindLocalTrade)
            ++written;
        if (kind == kKindLocalTrade) {
            m_settings.TradesChanged = true;
            if (!p.HeldBack)
                localAdded = true;
        }
    }
    if (acceptClients && m_s.ClientIds != nullptr)
        m_s.ClientIds->LoadOrSaveManualClientIds(false);

    m_settings.LastImportFile = m_path;
    if (m_settings.TradesChanged && m_s.AdjustLayout)
        m_s.AdjustLayout();
    if (anyImported && m_s.PositionsChanged)
        m_s.PositionsChanged();
    if (unwrittenLine != 0) {
        const std::string text =
            written == 0
                ? "The trades could not be saved in the trade file (is \"LocalTrade\" on? the log says why): "
                  "nothing was imported."
                : "Line " + std::to_string(unwrittenLine) +
                      " could not be saved in the trade file (the log says why): the " + std::to_string(written) +
                      " trades before it are imported and saved, that line and the ones after it are not.";
        Log(m_path + ": " + text, __LINE__);
        Show(kCaptionImport, text, VRK::UI::MB_KIND_OK, VRK::UI::MB_ICON_KIND_STOP);
        Done();
        return false;
    }
    if (localAdded && m_s.Popup)
        m_s.Popup("File Imported Successfully");
    if (m_s.AllowCellEditing)
        m_s.AllowCellEditing();
    Done();
    return true;
}

}  // namespace

std::vector<std::string> SplitCsvLine(std::string_view line)
{
    std::vector<std::string> fields;
    std::size_t pos = 0;
    const std::size_t n = line.size();
    while (pos < n) {
        if (line[pos] != '"') {
            const auto comma = line.find(',', pos);
            if (comma == std::string_view::npos) {
                fields.emplace_back(line.substr(pos));
                break;
            }
            fields.emplace_back(line.substr(pos, comma - pos));
            pos = comma + 1;
            continue;
        }
        std::string text;
        std::size_t i = pos + 1;
        bool closed = false;
        while (i < n) {
            if (line[i] == '"') {
                if (i + 1 < n && line[i + 1] == '"') {
                    text.push_back('"');
                    i += 2;
                    continue;
                }
                closed = true;
                break;
            }
            text.push_back(line[i++]);
        }
        if (!closed) {
            fields.push_back(std::move(text));
            break;
        }
        if (i + 1 == n) {
            fields.push_back(std::move(text));
            break;
        }
        if (line[i + 1] == ',') {
            fields.push_back(std::move(text));
            pos = i + 2;
            continue;
        }
        // Characters between the closing quote and the next comma: the quote stays in the
        // field and the last of them is dropped; without a comma the line ends in this field.
        const auto comma = line.find(',', i + 1);
        if (comma == std::string_view::npos) {
            fields.push_back(UndoDoubledQuotes(line.substr(pos + 1)));
            break;
        }
        fields.push_back(UndoDoubledQuotes(line.substr(pos + 1, comma - 1 - (pos + 1))));
        pos = comma + 1;
    }
    return fields;
}

std::string RowErrorList(const std::vector<std::string>& errors)
{
    std::string text;
    for (std::size_t i = 0; i < errors.size() && i < kRowErrorsShown; ++i)
        text += (i == 0 ? "" : "\n") + errors[i];
    if (errors.size() > kRowErrorsShown)
        text += "\n\u2026 and " + std::to_string(errors.size() - kRowErrorsShown) + " more";
    return text;
}

bool ImportLocalTrades(TradeImportSettings& settings, const std::string& path, const LocalTradeImportServices& services)
{
    return Run(settings, path, services).Import();
}

}  // namespace VRK::KORV
