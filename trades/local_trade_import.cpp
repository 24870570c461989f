/*
 * Imports trades from a text file of comma-separated lines into the trade store. A Run reads the
 * lines, settles which column feeds which field, checks the first data line, builds the trades in
 * memory, asks its questions, and only then numbers and commits them in batches. The stages must
 * keep that order, because each leaves its lines, columns or pending trades in members the next
 * one reads. Cancel is polled through the driver along the way, and what was reached goes back in
 * the result. CommitBatch, the line splitter and the text helpers keep no state between calls.
 */
#include "trades/local_trade_import.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <set>

#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "base/text_util.h"
#include "net/access/position_seams.h"
#include "platform/file_util.h"
#include "positions/manual_trades/import_text.h"
#include "positions/manual_trades/manual_client_ids.h"
#include "positions/manual_trades/manual_trade_codec.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "ui/message_box.h"

namespace VRK::KORV {
namespace {

constexpr const char* kWhere = "VRK::KORV::ImportLocalTrades";
constexpr const char* kCaptionFile = "VirtualTrade Import ";
constexpr const char* kCaptionClient = "LocalTrade Import ";
constexpr const char* kCaptionImport = "Import";
constexpr const char* kCaptionQuestion = "VirtualTrade Import";
constexpr const char* kSampleFormat = "Please set proper sample file format.";
// How often the checking of the lines looks at Cancel and tells its progress.
constexpr std::size_t kLinesPerLook = 4096;
constexpr std::int32_t kKindDayTrade = 1;
constexpr std::int32_t kKindLocalTrade = 3;
constexpr std::int32_t kFeatureExternal = 14;
constexpr int kLastImportedRow = kFieldStrategyName;  // row 34 (PluginID) is not imported
// Only an expiry text of 6 to 20 characters is tried against the expiry format on the first data
// line; a shorter or longer one passes that check untested.
constexpr std::size_t kShortestDatedExpiry = 6;
constexpr std::size_t kLongestDatedExpiry = 20;

void Log(const std::string& text, int line) { VRK::Util::CVRKLog::Log(text.c_str(), 0, kWhere, line); }

// The array length is deduced from the field itself, so the read is bounded by the field's real
// size and a caller cannot pass a wrong one.
template <std::size_t N>
std::string_view Text(const char (&field)[N])
{
    return FieldText(field, N);
}

// Zeroes the whole field, then copies at most N - 1 characters, so the last byte stays a
// terminator: an 8-byte field keeps 7 characters and longer text is cut. The text must not be a
// view into the same field, because the fill would wipe it before the copy.
template <std::size_t N>
void SetText(char (&field)[N], std::string_view text)
{
    std::fill(std::begin(field), std::end(field), '\0');
    std::copy_n(text.data(), std::min(text.size(), N - 1), field);
}

// Turns each pair of quotes into one by skipping the second of the pair: a""b becomes a"b, and
// three quotes in a row become two. A lone quote is kept.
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

// Accepts "0" or digits without a leading zero. "07", "+3", " 3" and the empty text are not
// numbers here, so they are treated as column names.
bool IsColumnNumber(const std::string& text)
{
    if (text == "0")
        return true;
    return !text.empty() && text[0] >= '1' && text[0] <= '9' &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

// The known ids of a run without the store's: nobody is known, so every line of a client
// waits for the user's word (and nothing is kept).
class CNoKnownClients final : public IKnownClients {
public:
    bool Contains(const std::string&) const override { return false; }
    bool Add(const std::string&) override { return false; }
};

// Holds the state of one import. It keeps references to the caller's settings, path, services and
// driver, so those must outlive it. Import is meant for one call per object: the columns, pending
// trades and errors are gathered in members and not reset.
class Run {
public:
    Run(TradeImportSettings& settings, const std::string& path, const LocalTradeImportServices& s,
        ILocalTradeImportDriver& driver)
        : m_settings(settings), m_path(path), m_s(s), m_driver(driver)
    {
    }

    LocalTradeImportResult Import();

private:
    // A built trade waiting for the user's word; its text stays in the file's contents.
    struct Pending {
        // Lets emplace_back construct the entry directly in the vector's storage, so the large
        // record is copied once from the built line and not again.
        Pending(std::int64_t line, const TradeRecord& trade, bool heldBack, bool internal)
            : Line(line), Trade(trade), HeldBack(heldBack), Internal(internal)
        {}
        std::int64_t Line;
        TradeRecord Trade;  // 100,000 of them are most of an import's memory: built in place
        bool HeldBack;
        bool Internal;
    };

    // Passes one message box to the driver and returns the button chosen. The last argument tells
    // the driver whether the caption is something other than kCaptionImport. That test compares
    // pointers, not text, so callers must pass the caption constants themselves.
    int Show(const char* caption, const std::string& text, int buttons, int icon, std::uint32_t style = 0)
    {
        VRK::UI::MessageBoxRequest request;
        request.caption = caption;
        request.text = text;
        request.buttonKind = buttons;
        request.iconKind = icon;
        request.extraStyle = style;
        return m_driver.Ask(request, caption != kCaptionImport);
    }
    // Always returns false, so a check can show its message and fail in one return statement.
    bool Refuse(const char* caption, const std::string& text)
    {
        Show(caption, text, VRK::UI::MB_KIND_OK, VRK::UI::MB_ICON_KIND_OWN);
        return false;
    }
    bool ReadLines();
    bool ResolveColumns();
    bool CheckFirstLine(const std::vector<std::string>& fields);
    // Why a field has no usable value on the first data line, naming its column.
    std::string ColumnFault(int field, const std::vector<std::string>& fields) const;
    // The set's column names the file's header line lacks, one sentence each ("" for none).
    std::string UnmatchedColumns() const;
    bool BuildLines(std::size_t firstData);
    bool AskQuestions();
    void Commit(LocalTradeImportResult& result);
    void Number(Pending& p);
    // Nanoseconds since the clock's epoch, from the caller's clock when one is set and from the
    // system clock otherwise.
    std::int64_t NowNs() const
    {
        return m_s.NowNs ? m_s.NowNs()
                         : std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    }

    // The caller's own object, written as well as read: numbering advances ImportCounter, a stored
    // local trade sets TradesChanged, and a delivered import records its path in LastImportFile.
    TradeImportSettings& m_settings;
    const std::string& m_path;
    const LocalTradeImportServices& m_s;
    CNoKnownClients m_noClients;
    ILocalTradeImportDriver& m_driver;
    // The file as read, and its lines as views into it; a line that was not UTF-8 is viewed
    // in its converted copy (a deque: its strings never move).
    std::string m_contents;
    // The views stay valid only while m_contents is left unchanged, and they are still read during
    // Commit for the binary log.
    std::vector<std::string_view> m_lines;
    std::deque<std::string> m_converted;
    // Column positions count from 0 and a negative one means the field has no column. Messages to
    // the user add 1.
    ImportColumns m_columns;
    bool m_headerLine = false;
    bool m_badColumnNumbers = false;
    std::map<int, std::string> m_unmatched;  // by field: a set's column name not in the header line
    std::vector<std::pair<int, std::string>> m_notNumbers;  // no header line: names where numbers belong
    std::size_t m_firstData = 0;                            // index of the first data line
    std::vector<Pending> m_pending;
    std::vector<std::string> m_errors;
    // A set, so a client with many held-back lines is named once in the question, and the names
    // come out sorted.
    std::set<std::string> m_newClients;
    // Stays false when no line was held back, since the question is then never asked. When it is
    // false, Commit passes over the held-back trades.
    bool m_acceptClients = false;
    bool m_cancelled = false;
};

bool Run::ReadLines()
{
    if (!VRK::Platform::ReadWholeFile(m_path, m_contents))
        return Refuse(kCaptionFile, "File Not Found");
    std::int64_t number = 0;
    m_lines = SplitImportLines(m_contents);
    for (std::string_view& line : m_lines) {
        ++number;
        bool latin1 = false;
        // The converted text is kept only for a line that was not UTF-8. For the others the view
        // into the file's contents already serves and the copy is dropped.
        std::string text = ImportLineText(line, &latin1);
        if (!latin1)
            continue;
        Log(m_path + " line " + std::to_string(number) + " is not UTF-8; it was read as Latin-1", __LINE__);
        line = m_converted.emplace_back(std::move(text));
    }
    return true;
}

// Settles each field's column in one of three ways: by the numbers in the format set when the
// header flag is off, by the file's own titles when there is no mapping, or by the format set's
// names or numbers, depending on whether the first line is a header. It returns false only after a
// message has been shown.
bool Run::ResolveColumns()
{
    // Reads the format set's columns as numbers. An entry that is not a number is still converted,
    // but it is also recorded, so that CheckFirstLine can refuse the file and name the entry.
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
    // Relies on the three time fields having consecutive numbers from kFieldOrderTime on; the same
    // offset picks the slot in TimeFormat.
    auto timeFormats = [&] {
        for (int i = 0; i < 3; ++i) {
            const auto entry = m_settings.Mapping.find(kFieldOrderTime + i);
            if (entry != m_settings.Mapping.end())
                m_columns.TimeFormat[static_cast<std::size_t>(i)] = entry->second.DateFormat;
        }
    };
    // With the header flag off, the first line counts as data. m_headerLine stays false, so Import
    // does not skip it.
    if (!m_settings.Header) {
        byNumbers();
        m_badColumnNumbers = false;  // without a header flag a name reads as column 0
        m_notNumbers.clear();
        timeFormats();
        return true;
    }
    // The whole line is lowered before it is split, so titles match whatever their case. The names
    // they are compared with have to be lowercase too.
    const std::string first = m_lines.empty() ? std::string() : VRK::Util::ToLowerAscii(std::string(m_lines.front()));
    // A substring test on the whole line, not on one title: "ClientID,Symbol" makes a header line,
    // while "Client ID,Symbol" does not because of the space.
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
                // A server title is recognised, which ends the search for this position, but its
                // column is left unset, so the file's value is not taken from it.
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
    // A format set must give the client a column or a default value. A column given by name must
    // also occur in the first line; a column given by number is exempt from that when there is no
    // header line.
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
        // Walks the titles from left to right, so if two titles match one entry the later column
        // wins, and one title may feed several fields. With the header "ClientID,Symbol,Qty", an
        // entry "QTY" gets column 2.
        for (std::size_t position = 0; position < header.size(); ++position)
            for (const auto& [index, entry] : m_settings.Mapping)
                if (index >= 0 && index <= kLastImportedRow && !entry.Column.empty() &&
                    VRK::Util::ToLowerAscii(entry.Column) == header[position])
                    m_columns.Column[static_cast<std::size_t>(index)] = static_cast<int>(position);
        // Names still without a column are not refused here. They are kept so that ColumnFault and
        // UnmatchedColumns can explain a later failure in terms of the missing title.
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

// Looks at the first data line only, to catch a wrong format set before it turns every line into
// an error. Faults in later lines are found by BuildLines and reported line by line.
bool Run::CheckFirstLine(const std::vector<std::string>& fields)
{
    const ImportValues& v = m_settings.Values;
    // True when the field has a column and this line is long enough to reach it. The value may
    // still be empty.
    auto present = [&](int field) {
        const int column = m_columns.Column[static_cast<std::size_t>(field)];
        return column >= 0 && static_cast<std::size_t>(column) < fields.size();
    };
    // Indexes without a bounds check, so call it only after present has returned true for the same
    // field; the conditions below rely on short-circuit order for that.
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

    // The three times and the expiry date are all tried before refusing, so one message box lists
    // each mismatch with its text, column and format.
    std::string formatErrors;
    std::string formatDetails;
    const char* timeNames[] = {"OrderTime, ", "ExchangeOrderTime, ", "ExchangeTradeTime "};
    for (int i = 0; i < 3; ++i) {
        const int field = kFieldOrderTime + i;
        if (!present(field))
            continue;
        const std::string text = VRK::Util::Trim(value(field));
        const std::string& format = m_columns.TimeFormat[static_cast<std::size_t>(i)];
        // An empty time is not a format error here; only text that is there and cannot be parsed
        // counts.
        if (!text.empty() && !ParseImportTime(text, format, ImportTimeIsWallClock(field))) {
            formatErrors += timeNames[i];
            formatDetails += "\n" + std::string(kImportFieldNames[static_cast<std::size_t>(field)]) + " \"" + text +
                             "\" (column " + column(field) + ") is not in the format \"" + format + "\".";
        }
    }
    if (present(kFieldExpiryDate) && !v.ExpiryFormat.empty()) {
        const std::string text = VRK::Util::Trim(value(kFieldExpiryDate));
        // The literal "Expiry Date" has 11 characters and so falls inside the length range.
        // Without the exemption it would be reported as a date in the wrong format.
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
    // Side and Quantity are held to more than the fields below: their column must exist, be
    // reached by this line and hold something. A fixed or default value does not satisfy this
    // test.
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
    // A field is missing only if it has no fixed value, no column and no default. Being mapped is
    // enough, even if this line's field is empty. The names gather in one text and the
    // explanations in another, so one message covers them all.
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
    // Option type and strike matter only for options, recognised by "OPT" anywhere in the first
    // line's security type, in capitals. Other types are not asked for them.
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
    // Hands out the counter's value and then advances it. With the counter at 500 and every id
    // missing, KORVOrderID gets 500 and OrderID 501, and the two exchange ids get 502 and 503,
    // leaving 504 for the next trade.
    auto next = [&] { return m_settings.ImportCounter++; };
    // These two ids count as missing when negative, so a 0 from the file is kept. The text ids
    // below count as missing when empty.
    if (t.KORVOrderID < 0)
        t.KORVOrderID = next();
    if (t.OrderID < 0)
        t.OrderID = next();
    // The order of the exchange ids differs by branch: a held-back trade numbers its order id
    // first, the others their trade id first. Swapping them would change which number lands in
    // which field. Only held-back trades have empty manager and user ids filled from the client.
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

// Builds the data lines without storing anything, sorting them into pending trades, row errors and
// new client ids. It returns false only when Cancel was asked for.
bool Run::BuildLines(std::size_t firstData)
{
    ImportLineContext context;
    context.Flavor = ImportFlavor::LocalTrade;
    context.Columns = &m_columns;
    context.Values = &m_settings.Values;
    // Read once, so all lines of the file are built against the same moment.
    context.NowNs = NowNs();
    context.Master = m_s.Master;
    context.Expiry = m_s.Expiry;
    // Without the known ids every client is unknown: each line waits for the user's word.
    context.Clients = m_s.ClientIds != nullptr ? static_cast<IKnownClients*>(m_s.ClientIds) : &m_noClients;
    context.LoginId = m_s.LoginId;
    // Negative when the file has no such column, in which case no trade is marked internal.
    const int featureColumn = m_columns.Column[kFieldFeature];
    const std::size_t total = m_lines.size() - firstData;
    m_pending.reserve(total);  // a trade record is 1,128 bytes: never moved twice
    for (std::size_t i = firstData; i < m_lines.size(); ++i) {
        const std::size_t checked = i - firstData;
        // For 10,000 lines this looks at Cancel at 0, 4096 and 8192. The check after the loop
        // covers a Cancel that came since the last look.
        if (checked % kLinesPerLook == 0) {
            if (m_driver.CancelAsked())
                return false;
            m_driver.Progress({LocalTradeImportProgress::Stage::Checking, checked, total});
        }
        const std::vector<std::string> fields = SplitCsvLine(m_lines[i]);
        if (fields.empty())
            continue;
        ImportLineResult built = BuildImportLine(fields, context);
        // Counts from 1 over all lines of the file, header and blank ones included, so it matches
        // what a text editor shows.
        const auto line = static_cast<std::int64_t>(i + 1);
        // A refused line does not stop the import. Its reason is kept, and the user decides about
        // the remaining trades once all lines are checked.
        if (built.Result == ImportLineResult::Kind::Refused) {
            m_errors.push_back(RowErrorText(line, built.Reason));
            continue;
        }
        const bool heldBack = built.Result == ImportLineResult::Kind::HeldBack;
        // The mark must be exactly "internal": other case or surrounding spaces make it an
        // ordinary local trade.
        m_pending.emplace_back(line, built.Trade, heldBack,
                               featureColumn >= 0 && static_cast<std::size_t>(featureColumn) < fields.size() &&
                                   fields[static_cast<std::size_t>(featureColumn)] == "internal");
        if (heldBack)
            m_newClients.insert(built.ClientId);
    }
    return !m_driver.CancelAsked();
}

// False when the user chose not to import (or nothing can be), or Cancel came first.
bool Run::AskQuestions()
{
    // A question after Cancel would ask about an import the user has given up.
    auto cancelled = [this] { return m_cancelled = m_driver.CancelAsked(); };
    if (cancelled())
        return false;
    if (!m_errors.empty()) {
        for (const std::string& error : m_errors)
            Log(m_path + ": " + error, __LINE__);
        // With no trade left there is nothing to choose, so the errors are shown with an OK button
        // only and the import ends.
        if (m_pending.empty()) {
            Show(kCaptionImport, RowErrorList(m_errors) + "\n\nNo line of the file can be imported." + UnmatchedColumns(),
                 VRK::UI::MB_KIND_OK, VRK::UI::MB_ICON_KIND_STOP);
            return false;
        }
        // The second button, No, is the default, so pressing Enter without reading does not import
        // a partly refused file.
        const int answer = Show(kCaptionImport,
                                RowErrorList(m_errors) + UnmatchedColumns() + "\n\nImport the other " +
                                    std::to_string(m_pending.size()) + " trades?",
                                VRK::UI::MB_KIND_YESNO, VRK::UI::MB_ICON_KIND_QUESTION, VRK::UI::MB_DEFBUTTON2);
        if (answer != VRK::UI::IDYES)
            return false;
    }
    if (!m_newClients.empty()) {
        if (cancelled())
            return false;
        std::string ids;
        for (const std::string& id : m_newClients)
            ids += (ids.empty() ? "" : ", ") + id;
        // Answering No does not end the import. The function still returns true, and Commit then
        // leaves out just the trades that were held back.
        m_acceptClients = Show(kCaptionQuestion,
                               "ClientID Not Found : " + ids +
                                   ".\nAre you sure you want to add manual client & import Virtual Trades?",
                               VRK::UI::MB_KIND_YESNO, VRK::UI::MB_ICON_KIND_QUESTION) == VRK::UI::IDYES;
    }
    return true;
}

// The trades in file order, a batch at a time: each batch is stored and written before the
// next is numbered, so a Cancel between two leaves every id handed out stored.
void Run::Commit(LocalTradeImportResult& result)
{
    // Counted with the same condition that skips trades in the loop below; the two must stay in
    // step or the progress would not reach its total.
    for (const Pending& p : m_pending)
        if (!p.HeldBack || m_acceptClients)
            ++result.Total;
    const std::size_t batchSize = std::max<std::size_t>(m_s.BatchTrades, 1);
    std::vector<TradeRecord> batch;
    std::vector<std::int32_t> kinds;
    std::vector<bool> heldBack;
    std::vector<bool> taken;
    batch.reserve(std::min(batchSize, result.Total));
    // Stores the collected batch and empties it for the next one. CommitBatch resizes and resets
    // taken by itself, so taken is not cleared here.
    auto commit = [&] {
        const bool written = CommitBatch(m_s, batch, kinds, taken);
        // Runs before the write result is acted on, because a failed batch can still contain
        // trades taken before the failure, and the flags must tell of those too.
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (!taken[i])
                continue;
            result.AnyImported = true;
            if (kinds[i] == kKindLocalTrade) {
                m_settings.TradesChanged = true;
                if (!heldBack[i])
                    result.LocalAdded = true;
            }
        }
        // Counts whole batches that were written, while AnyImported and LocalAdded follow the
        // trades actually taken.
        if (written)
            result.Committed += batch.size();
        batch.clear();
        kinds.clear();
        heldBack.clear();
        return written;
    };
    m_driver.Progress({LocalTradeImportProgress::Stage::Committing, 0, result.Total});
    for (std::size_t i = 0; i < m_pending.size() && !result.WriteFailed; ++i) {
        Pending& p = m_pending[i];
        if (p.HeldBack && !m_acceptClients)
            continue;
        // Cancel is read before each batch is numbered, the first one too.
        if (batch.empty() && m_driver.CancelAsked()) {
            // The batch is empty at this point, so the commit after the loop has nothing left to
            // store and no numbered trade is dropped.
            m_cancelled = true;
            break;
        }
        Number(p);
        if (p.HeldBack && m_s.ClientIds != nullptr)
            m_s.ClientIds->Add(std::string(Text(p.Trade.ClientID)));
        std::int32_t kind = kKindDayTrade;
        // A trade not marked internal is stamped as external and becomes a local trade. This must
        // come before the push below, which copies the record into the batch.
        if (!p.Internal) {
            p.Trade.Feature = kFeatureExternal;
            kind = kKindLocalTrade;
        }
        if (m_settings.LogWrite)
            VRK::Util::CVRKLogBin::Instance().WriteFormat(
                "CC", "LocalTrade import :", std::string(m_lines[static_cast<std::size_t>(p.Line - 1)]).c_str());
        batch.push_back(p.Trade);
        kinds.push_back(kind);
        heldBack.push_back(p.HeldBack);
        if (batch.size() < batchSize)
            continue;
        result.WriteFailed = !commit();
        m_driver.Progress({LocalTradeImportProgress::Stage::Committing, result.Committed, result.Total});
    }
    // Stores the last, partly filled batch. With 2,500 trades and a batch size of 1,000, the loop
    // commits twice and this commits the remaining 500.
    if (!batch.empty() && !result.WriteFailed) {
        result.WriteFailed = !commit();
        m_driver.Progress({LocalTradeImportProgress::Stage::Committing, result.Committed, result.Total});
    }
}

// Each early return hands back a result whose Delivered is not set. From the point where it is
// set, trades may have been stored, even if the import then fails or is cancelled.
LocalTradeImportResult Run::Import()
{
    LocalTradeImportResult result;
    m_driver.Progress({LocalTradeImportProgress::Stage::Reading, 0, 0});
    if (!ReadLines() || !ResolveColumns())
        return result;
    const char* formatNames[] = {"OrderTimeformat", "ExchangeOrderTimeformat", "ExchangeTradeTimeformat"};
    // A mapped time column needs a format before any text can be tried against it, so this comes
    // ahead of CheckFirstLine.
    for (std::size_t i = 0; i < 3; ++i)
        if (m_columns.Column[kFieldOrderTime + i] >= 0 && m_columns.TimeFormat[i].empty()) {
            Refuse(kCaptionImport, std::string("Please set proper ") + formatNames[i] + " in format section as time format.");
            return result;
        }

    std::size_t firstData = m_headerLine ? 1 : 0;
    // Skips lines with no characters at all; a line of spaces counts as data.
    while (firstData < m_lines.size() && m_lines[firstData].empty())
        ++firstData;
    if (firstData >= m_lines.size()) {
        Refuse(kCaptionImport, kSampleFormat);
        return result;
    }
    // Must be set before CheckFirstLine, because ColumnFault derives the line number in its
    // messages from it.
    m_firstData = firstData;
    if (!CheckFirstLine(SplitCsvLine(m_lines[firstData])))
        return result;

    // Every line is built before anything is stored.
    const bool built = BuildLines(firstData);
    const bool answered = built && AskQuestions();
    // Keeps a cancelled import apart from a declined one: Cancel is reported and logged, while a
    // No or an unusable file returns below without a report, the user having already seen a box.
    if (!built || m_cancelled) {
        result.Cancelled = true;
        result.Report = "Import cancelled; no trade was imported.";
        Log(m_path + ": " + result.Report, __LINE__);
        return result;
    }
    if (!answered)
        return result;

    result.Delivered = true;
    Commit(result);
    // Also reached after a cancel or a failed write during Commit, because clients were added to
    // the known ids as their trades were numbered.
    if (m_acceptClients && m_s.ClientIds != nullptr)
        m_s.ClientIds->LoadOrSaveManualClientIds(false);
    m_settings.LastImportFile = m_path;
    result.Cancelled = m_cancelled;
    result.Imported = !result.WriteFailed && !m_cancelled;
    if (result.WriteFailed)
        result.Report = ImportCountText(result.Committed, result.Total) +
                        "; the trade file could not be written, so the import stopped.";
    else if (m_cancelled)
        result.Report = ImportCountText(result.Committed, result.Total) + "; cancelled.";
    // A complete import leaves the report empty and so logs nothing here.
    if (!result.Report.empty())
        Log(m_path + ": " + result.Report, __LINE__);
    return result;
}

}  // namespace

// Splits one line at its commas. Quotes count only when a quote is the field's first character;
// spaces are kept. An empty line gives no fields, a,,b gives three with an empty middle, and a
// trailing comma adds no empty field, so a,b, gives two.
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
                // A doubled quote inside a quoted field stands for one quote character and does
                // not close the field.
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
        // Without a closing quote the rest of the line, commas included, becomes the last field.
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
        // For "ab"x,c the closing quote is at 3 and the comma at 5, so three characters are taken
        // from position 1: the field is ab" and the x is dropped.
        fields.push_back(UndoDoubledQuotes(line.substr(pos + 1, comma - 1 - (pos + 1))));
        pos = comma + 1;
    }
    return fields;
}

// Shows the first kRowErrorsShown errors, one per line, and sums up the rest as a count, so a
// badly broken file still gives a message box of bounded length.
std::string RowErrorList(const std::vector<std::string>& errors)
{
    std::string text;
    for (std::size_t i = 0; i < errors.size() && i < kRowErrorsShown; ++i)
        text += (i == 0 ? "" : "\n") + errors[i];
    if (errors.size() > kRowErrorsShown)
        text += "\n\u2026 and " + std::to_string(errors.size() - kRowErrorsShown) + " more";
    return text;
}

std::string GroupedCount(std::size_t count)
{
    std::string digits = std::to_string(count);
    // Inserts from the right so that earlier positions stay valid: 1234567 gets a comma at 4, then
    // at 1, giving 1,234,567. The index is signed because a count of one or two digits starts
    // below zero, where an unsigned one would wrap.
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), 1, ',');
    return digits;
}

std::string ImportCountText(std::size_t committed, std::size_t total)
{
    return "Imported " + GroupedCount(committed) + " of " + GroupedCount(total) + " trades";
}

LocalTradeImportResult RunLocalTradeImport(TradeImportSettings& settings, const std::string& path,
                                           const LocalTradeImportServices& services, ILocalTradeImportDriver& driver)
{
    return Run(settings, path, services, driver).Import();
}

// Returns false as soon as a run of local trades cannot be written; trades taken before that keep
// their mark in taken, and later ones are not attempted. kinds must have an entry for each trade.
// For local, local, internal, local, the first two are committed together, the third is tracked,
// and the last is committed at the end.
bool CommitBatch(const LocalTradeImportServices& services, const std::vector<TradeRecord>& trades,
                 const std::vector<std::int32_t>& kinds, std::vector<bool>& taken)
{
    taken.assign(trades.size(), false);
    if (services.Store == nullptr)
        return true;  // nothing stores them: none is taken
    // The local trades go to the store's file as one batch, which feeds the positions what it
    // took; a line marked "internal" is a trade of the day as the server's are: tracked, not
    // filed, and fed into the live view as the frame feeds a server trade. Runs of local
    // trades are committed before the internal line after them, so the positions hear of
    // every trade in file order.
    std::vector<TradeRecord> local;
    std::vector<std::size_t> localAt;
    auto commitLocal = [&] {
        if (local.empty())
            return true;
        const ImportCommit commit = services.Store->CommitImportedTrades(local);
        if (!commit.Written) {
            VRK::Util::CVRKLog::Log(("the import's batch was not written: " + commit.Error).c_str(), 0,
                                    "VRK::KORV::CommitBatch", __LINE__);
            return false;
        }
        // localAt maps a position in the run back to its position in the batch. Trades beyond the
        // end of Stored stay marked as not taken.
        for (std::size_t j = 0; j < local.size() && j < commit.Stored.size(); ++j)
            taken[localAt[j]] = commit.Stored[j];
        local.clear();
        localAt.clear();
        return true;
    };
    for (std::size_t i = 0; i < trades.size(); ++i) {
        if (kinds[i] == kKindLocalTrade) {
            local.push_back(trades[i]);
            localAt.push_back(i);
            continue;
        }
        if (!commitLocal())
            return false;
        // The live view is fed only if the store took the trade, so one it turned down does not
        // reach the positions from here.
        if (services.Store->TrackServerTrade(trades[i])) {
            taken[i] = true;
            if (services.Engine != nullptr)
                services.Engine->OnTrade(trades[i], kPositionViewLive);
        }
    }
    // Commits the run after the last internal trade, or the whole batch when there was none.
    return commitLocal();
}

}  // namespace VRK::KORV
