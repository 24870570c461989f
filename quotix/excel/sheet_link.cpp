/*
 * Turns watch rows and quotes into cell writes on an ISpreadsheetSink, steered by one table,
 * kFields, that says for each column how its value is written and when it is written again. Start
 * attaches the sink, opens the workbook and selects the sheet. WriteGrid then writes the header if
 * it is due, clears the row, places its shown columns and runs WriteRowCells once, and UpdateRow
 * later finds the same rows by exchange and security id and runs WriteRowCells alone. The sink's
 * answers steer the state: a Detached answer to a cell write drops the sheet and its rows through
 * Detach, and Close resets the link so that the next Start and WriteGrid begin afresh.
 */
#include "quotix/excel/sheet_link.h"

#include <cstring>

#include "base/time_util.h"

namespace VRK::Quotix {

namespace {

// How a column's value is written when its row is placed, and when a quote updates it.
enum class Kind { MasterText, QuoteUnsigned, QuoteNumber, QuoteTime, RecordNumber, TwoDecimal, RecordInteger,
                  MasterNumber, Bar, Letter };
// When WriteRowCells writes a column: None leaves it as placed, First writes it once when the row
// gets its master, Changed writes it when it differs from the row's last value, and Every writes
// it at each pass.
enum class Rule { None, First, Changed, Every };

// Name is matched against the grid's column names, while Header is what the sheet shows; they
// differ for the expiry column, "ExpiryDate" against "Ser/Exp".
struct FieldInfo {
    const char* Name;
    const char* Header;
    Kind Placed;
    Rule Update;
};

// The entries must stand in the order of SheetField, because Index(field) and the casts from a
// loop index go by position alone. An entry out of place would put one column's header and write
// rule on another column's value. m_position, m_shown and LastValue are indexed the same way.
constexpr std::array<FieldInfo, kSheetFieldCount> kFields{{
    {"Exchange", "Exchange", Kind::MasterText, Rule::First},
    {"SecurityType", "SecurityType", Kind::MasterText, Rule::First},
    {"SecurityID", "SecurityID", Kind::MasterText, Rule::First},
    {"Symbol", "Symbol", Kind::MasterText, Rule::First},
    {"ExpiryDate", "Ser/Exp", Kind::MasterText, Rule::First},
    {"Option", "Option", Kind::MasterText, Rule::First},
    {"StrikePrice", "StrikePrice", Kind::MasterText, Rule::First},
    {"BuyQty", "BuyQty", Kind::QuoteUnsigned, Rule::Changed},
    {"BuyPrice", "BuyPrice", Kind::QuoteNumber, Rule::Changed},
    {"SellPrice", "SellPrice", Kind::QuoteNumber, Rule::Changed},
    {"SellQty", "SellQty", Kind::QuoteUnsigned, Rule::Changed},
    {"LTP", "LTP", Kind::QuoteNumber, Rule::Changed},
    {"LTQty", "LTQty", Kind::QuoteUnsigned, Rule::Changed},
    {"Open", "Open", Kind::QuoteNumber, Rule::Changed},
    {"High", "High", Kind::QuoteNumber, Rule::Changed},
    {"Low", "Low", Kind::QuoteNumber, Rule::Changed},
    {"Close", "Close", Kind::QuoteNumber, Rule::Changed},
    {"Percentage", "Percentage", Kind::TwoDecimal, Rule::Changed},
    {"Difference", "Difference", Kind::RecordNumber, Rule::Changed},
    {"LotSize", "LotSize", Kind::MasterNumber, Rule::None},
    {"NetQty", "NetQty", Kind::RecordInteger, Rule::Changed},
    {"Volume", "Volume", Kind::QuoteUnsigned, Rule::Changed},
    {"OrderQty", "OrderQty", Kind::RecordInteger, Rule::None},
    {"Separator", "Separator", Kind::Bar, Rule::None},
    {"Iv", "Iv", Kind::TwoDecimal, Rule::Changed},
    {"Vega", "Vega", Kind::RecordNumber, Rule::Changed},
    {"Theta", "Theta", Kind::RecordNumber, Rule::Changed},
    {"Gamma", "Gamma", Kind::RecordNumber, Rule::Changed},
    {"Delta", "Delta", Kind::RecordNumber, Rule::Changed},
    {"VegaLot", "VegaLot", Kind::RecordNumber, Rule::Changed},
    {"ThetaLot", "ThetaLot", Kind::RecordNumber, Rule::Changed},
    {"GammaLot", "GammaLot", Kind::RecordNumber, Rule::Changed},
    {"DeltaLot", "DeltaLot", Kind::RecordNumber, Rule::Changed},
    {"BuyIv", "BuyIv", Kind::TwoDecimal, Rule::Changed},
    {"SellIv", "SellIv", Kind::TwoDecimal, Rule::Changed},
    {"TradedTime", "TradedTime", Kind::QuoteTime, Rule::Every},
    {"UpdateTime", "UpdateTime", Kind::QuoteTime, Rule::Every},
    {"LTHigh", "LTHigh", Kind::QuoteNumber, Rule::Changed},
    {"LTLow", "LTLow", Kind::QuoteNumber, Rule::Changed},
    {"OpenInt", "OpenInt", Kind::QuoteUnsigned, Rule::Changed},
    {"UpperBand", "UpperBand", Kind::MasterNumber, Rule::Changed},
    {"LowerBand", "LowerBand", Kind::MasterNumber, Rule::Changed},
    {"CloseIV", "CloseIV", Kind::TwoDecimal, Rule::Changed},
    {"RollOver", "RollOver", Kind::Letter, Rule::None},
    {"UL_SyntheticPrice", "UL_SyntheticPrice", Kind::RecordNumber, Rule::Changed},
    {"ATP", "ATP", Kind::QuoteNumber, Rule::Changed},
    {"vWAP", "vWAP", Kind::TwoDecimal, Rule::Changed},
    {"IssueStartDate", "IssueStartDate", Kind::RecordNumber, Rule::Every},
    {"IssueEndDate", "IssueEndDate", Kind::RecordNumber, Rule::Every},
    {"FloorPrice", "FloorPrice", Kind::RecordNumber, Rule::Every},
    {"OI Chng%", "OI Chng%", Kind::RecordNumber, Rule::Every},
    {"PrevOI", "PrevOI", Kind::RecordNumber, Rule::First},
    {"ScriptID", "ScriptID", Kind::MasterText, Rule::None},
    {"ISIN Code", "ISIN Code", Kind::MasterText, Rule::None},
    {"Script Name", "Script Name", Kind::MasterText, Rule::None},
}};

constexpr std::size_t Index(SheetField field) { return static_cast<std::size_t>(field); }

// Bounded by the array's size, so a field that fills its array without a terminating zero is still
// read correctly. The view points into the record and holds only as long as the record does.
template <std::size_t N>
std::string_view Text(const char (&field)[N])
{
    return {field, strnlen(field, N)};
}

std::string_view MasterText(SheetField field, const MasterRecord& m)
{
    switch (field) {
    case SheetField::Exchange: return Text(m.Exchange);
    case SheetField::SecurityType: return Text(m.SecurityType);
    case SheetField::SecurityID: return Text(m.SecurityID);
    case SheetField::Symbol: return Text(m.Symbol);
    case SheetField::Expiry: return Text(m.ExpiryDate);
    case SheetField::Option: return Text(m.OptionType);
    case SheetField::StrikePrice: return Text(m.StrikeText);
    case SheetField::ScriptID: return Text(m.ScriptID);
    case SheetField::Isin: return Text(m.UnderlyingName);
    case SheetField::ScriptName: return Text(m.ScriptName);
    default: return {};
    }
}

double MasterNumber(SheetField field, const MasterRecord& m)
{
    switch (field) {
    case SheetField::LotSize: return m.Multiplier;
    case SheetField::UpperBand: return m.UpperBand;
    case SheetField::LowerBand: return m.LowerBand;
    default: return 0;
    }
}

// Serves the two time columns as well, giving raw seconds that the callers pass through TimeText.
// A field that is not listed gives 0.
std::uint32_t QuoteUnsigned(SheetField field, const BroadCastRecord& q)
{
    switch (field) {
    case SheetField::BuyQty: return q.BestBuyQty();
    case SheetField::SellQty: return q.BestSellQty();
    case SheetField::LtQty: return q.LastQty();
    case SheetField::Volume: return q.Volume();
    case SheetField::OpenInt: return q.OpenInterest();
    case SheetField::TradedTime: return q.LastTradeTime();
    case SheetField::UpdateTime: return q.RecordTime();
    default: return 0;
    }
}

double QuoteNumber(SheetField field, const BroadCastRecord& q)
{
    switch (field) {
    case SheetField::BuyPrice: return q.BestBuyPrice();
    case SheetField::SellPrice: return q.BestSellPrice();
    case SheetField::Ltp: return q.LastPrice();
    case SheetField::Open: return q.Open();
    case SheetField::High: return q.High();
    case SheetField::Low: return q.Low();
    case SheetField::Close: return q.Close();
    case SheetField::LtHigh: return q.LifeHigh();
    case SheetField::LtLow: return q.LifeLow();
    case SheetField::Atp: return q.AveragePrice();
    default: return 0;
    }
}

// The record's own double for a column, as placed (per-lot Greeks as the grid computed them).
double RecordNumber(SheetField field, const SheetRowRecord& r)
{
    switch (field) {
    case SheetField::Percentage: return r.Percentage;
    case SheetField::Difference: return r.Difference;
    case SheetField::Iv: return r.Iv;
    case SheetField::Vega: return r.Vega;
    case SheetField::Theta: return r.Theta;
    case SheetField::Gamma: return r.Gamma;
    case SheetField::Delta: return r.Delta;
    case SheetField::VegaLot: return r.VegaLot;
    case SheetField::ThetaLot: return r.ThetaLot;
    case SheetField::GammaLot: return r.GammaLot;
    case SheetField::DeltaLot: return r.DeltaLot;
    case SheetField::BuyIv: return r.BuyIv;
    case SheetField::SellIv: return r.SellIv;
    case SheetField::CloseIv: return r.CloseIv;
    case SheetField::SyntheticPrice: return r.SyntheticPrice;
    case SheetField::Vwap: return r.Vwap;
    case SheetField::IssueStartDate: return r.IssueStartDate;
    case SheetField::IssueEndDate: return r.IssueEndDate;
    case SheetField::FloorPrice: return r.FloorPrice;
    case SheetField::OiChange: return r.OiChangePercent;
    case SheetField::PrevOi: return r.PrevOi;
    default: return 0;
    }
}

// Any field other than NetQty gives OrderQty, which is enough because only those two columns have
// Kind::RecordInteger in kFields.
std::int32_t RecordInteger(SheetField field, const SheetRowRecord& r)
{
    return field == SheetField::NetQty ? r.NetQty : r.OrderQty;
}

std::string TimeText(std::uint32_t seconds)
{
    // Widening to 64 bits first keeps the value positive: 3000000000 seconds would not fit a
    // signed 32-bit number.
    return Util::FormatTime(static_cast<std::int64_t>(seconds), "HH:mm:ss", false);
}

// A number is written again unless it is known equal; NaN never is.
bool SameNumber(double a, double b) { return a == b; }

}  // namespace

// The match is exact, including case, and field is left untouched when the name is unknown, so a
// caller must test the result before using it.
bool FindSheetField(const std::string& name, SheetField& field)
{
    // kFields lists this column as "ExpiryDate", so the grid's other name for it has to be caught
    // before the search.
    if (name == "Ser/Exp") {
        field = SheetField::Expiry;
        return true;
    }
    for (std::size_t i = 0; i < kSheetFieldCount; ++i) {
        if (name == kFields[i].Name) {
            field = static_cast<SheetField>(i);
            return true;
        }
    }
    return false;
}

const char* SheetHeaderText(SheetField field) { return kFields[Index(field)].Header; }

CSheetLink::CSheetLink(std::unique_ptr<ISpreadsheetSink> sink, std::string workingFolder, ISheetLinkOwner* owner)
    : m_sink(std::move(sink)), m_workingFolder(std::move(workingFolder)), m_owner(owner)
{
}

// The sink may be null; such a link never starts, because Start returns 1 before anything else is
// tried.
CSheetLink::~CSheetLink()
{
    if (m_sink)
        m_sink->Release();
}

int CSheetLink::Start()
{
    if (m_started)
        return 0;
    // m_startFailed keeps later rows and quotes from attaching again, and from repeating the
    // notice, until Close clears it.
    if (m_startFailed || !m_sink)
        return 1;
    if (m_sink->Attach() != SinkAnswer::Done) {
        // One notice per Excel command; the next command tries again.
        m_startFailed = true;
        if (m_owner != nullptr)
            m_owner->Notice("Excel link: the spreadsheet could not be started for watch \"" + m_ownerName + "\"");
        return 1;
    }
    // Set before the workbook is opened, because OpenWorkbook and SelectSheet return at once while
    // the link is not started.
    m_started = true;
    m_netPosition = m_workbookName == "NetPosition.xlsx";
    OpenWorkbook(m_workbookName);
    // Read again rather than assumed: a workbook or sheet that could not be opened goes through
    // ReleaseObjects, which sets m_started back to false, and Start then reports 1.
    return m_started ? 0 : 1;
}

void CSheetLink::OpenWorkbook(const std::string& name)
{
    if (!m_started)
        return;
    if (m_sink->OpenWorkbook(m_workingFolder, name) != SinkAnswer::Done) {
        ReleaseObjects();
        return;
    }
    m_workbook = true;
    // For NetPosition.xlsx no sheet is selected here, so HasSheet stays false, and WriteGrid and
    // UpdateRow write nothing, until SelectSheet is called separately. Other workbooks get the
    // sheet named after the watch.
    if (!m_netPosition)
        SelectSheet(m_ownerName);
}

void CSheetLink::SelectSheet(const std::string& name)
{
    if (!m_started)
        return;
    if (m_sink->SelectSheet(name) != SinkAnswer::Done) {
        ReleaseObjects();
        return;
    }
    m_sheet = true;
}

// The result says only whether the link is started, not how the sink took the call. ResumeUpdates
// answers in the same way.
bool CSheetLink::SuspendUpdates()
{
    if (m_started)
        m_sink->SuspendUpdates();
    return m_started;
}

bool CSheetLink::ResumeUpdates()
{
    if (m_started)
        m_sink->ResumeUpdates();
    return m_started;
}

// Takes no lock, because Close calls it with m_lock already held. The placed rows and the header
// flag are left alone; a caller that wants them forgotten uses Close.
void CSheetLink::ReleaseObjects()
{
    if (m_workbook || m_sheet)
        m_sink->Release();
    m_workbook = false;
    m_sheet = false;
    m_started = false;
}

void CSheetLink::Close()
{
    {
        // The rows are cleared under the same lock UpdateRow holds while it walks them, so a walk
        // in progress ends before its rows disappear.
        std::lock_guard<std::mutex> guard(m_lock);
        ReleaseObjects();
        m_rows.clear();
    }
    // With the flag down and m_rows empty, the next WriteGrid that is given columns writes the
    // header again and places each row anew instead of skipping it as already placed. m_enabled
    // and the names set by the owner are kept.
    m_headerWritten = false;
    m_startFailed = false;
}

void CSheetLink::OnExcelCommand()
{
    if (m_sink)
        m_sink->OnExcelCommand();
}

// Must not lock m_lock: UpdateRow calls it with that mutex held, and std::mutex cannot be locked
// twice by one thread. For the same reason the owner must not call Close from inside Detached().
void CSheetLink::Detach()
{
    // The document went away under us: stay started without a sheet, so nothing is written
    // and no new start is tried until the next Excel command closes the link.
    if (m_workbook || m_sheet)
        m_sink->Release();
    m_workbook = false;
    m_sheet = false;
    m_headerWritten = false;
    // Start returns 0 at once when this is true, so later rows and quotes do not open the document
    // again; HasSheet is false, which stops them from writing.
    m_started = true;
    m_rows.clear();
    if (m_owner != nullptr)
        m_owner->Detached();
}

void CSheetLink::EndTick()
{
    // HasSheet is tested too because a detached link still counts as started.
    if (m_started && HasSheet())
        m_sink->EndTick();
}

// Answers from the last header pass; before the first one, and for a name the grid did not list,
// it gives false. It looks up with find so that asking adds no entry to the map.
bool CSheetLink::IsColumnShown(const std::string& name) const
{
    auto it = m_shownByName.find(name);
    return it != m_shownByName.end() && it->second;
}

SinkAnswer CSheetLink::WriteHeader(const std::vector<SheetColumn>& columns)
{
    // Set before the first write, so a header that fails part-way is not written again with every
    // following row.
    m_headerWritten = true;
    std::map<int, std::string> byOrder;
    m_shownByName.clear();
    for (const SheetColumn& column : columns) {
        // The map sorts the columns by display position. When two columns share a position, the
        // later one in the list replaces the earlier.
        byOrder[column.Order] = column.Name;
        m_shownByName[column.Name] = column.Visible;
    }
    // Every column that is not displayed has order -1 and so fell on this one entry; removing it
    // keeps them out of the header.
    byOrder.erase(-1);
    for (std::size_t i = 0; i < kSheetFieldCount; ++i) {
        m_shown[i] = IsColumnShown(kFields[i].Name);
    }
    // The loop above asked only for "ExpiryDate", so a grid that calls the column "Ser/Exp" would
    // otherwise lose its expiry cells.
    m_shown[Index(SheetField::Expiry)] = IsColumnShown("ExpiryDate") || IsColumnShown("Ser/Exp");

    // Sheet columns are numbered without gaps, whatever the grid's own positions are. With Symbol
    // at 0, a name the link does not know at 1 and LTP at 2, Symbol gets sheet column 1 and LTP
    // gets 2, since an unknown name does not advance the count.
    int next = 1;
    SinkAnswer answer = SinkAnswer::Done;
    for (const auto& [order, name] : byOrder) {
        SheetField field;
        if (!FindSheetField(name, field))
            continue;
        m_position[Index(field)] = next;
        // After the first failed write no more headers are sent, but the loop goes on, so that
        // m_position is still filled for the remaining columns.
        if (answer == SinkAnswer::Done)
            answer = m_sink->WriteText(1, next, kFields[Index(field)].Header);
        ++next;
    }
    if (m_owner != nullptr)
        m_owner->HeaderWritten();
    return answer;
}

SinkAnswer CSheetLink::ClearRow(int sheetRow)
{
    for (int column = 1; column <= kClearedColumns; ++column) {
        SinkAnswer answer = m_sink->Clear(sheetRow, column);
        if (answer != SinkAnswer::Done)
            return answer;
    }
    return SinkAnswer::Done;
}

// The record must have a master, since it is dereferenced without a test; WriteGrid takes another
// branch for rows that have none. The caller also checks that the column is shown, so that
// m_position holds a place for it.
SinkAnswer CSheetLink::WritePlaced(SheetField field, const SheetRowRecord& record, int sheetRow)
{
    const int column = m_position[Index(field)];
    const MasterRecord& m = *record.Master;
    switch (kFields[Index(field)].Placed) {
    case Kind::MasterText: return m_sink->WriteText(sheetRow, column, MasterText(field, m));
    case Kind::MasterNumber: return m_sink->WriteNumber(sheetRow, column, MasterNumber(field, m));
    case Kind::QuoteUnsigned: return m_sink->WriteUnsigned(sheetRow, column, QuoteUnsigned(field, record.Quote));
    case Kind::QuoteNumber: return m_sink->WriteNumber(sheetRow, column, QuoteNumber(field, record.Quote));
    case Kind::QuoteTime: return m_sink->WriteText(sheetRow, column, TimeText(QuoteUnsigned(field, record.Quote)));
    case Kind::RecordNumber: return m_sink->WriteNumber(sheetRow, column, RecordNumber(field, record));
    case Kind::TwoDecimal: return m_sink->WriteTwoDecimal(sheetRow, column, RecordNumber(field, record));
    case Kind::RecordInteger: return m_sink->WriteInteger(sheetRow, column, RecordInteger(field, record));
    case Kind::Bar: return m_sink->WriteText(sheetRow, column, "|");
    case Kind::Letter: {
        // A RollOver of 0 makes this an empty text, so a script without a letter gets no visible
        // mark.
        const char letter[2] = {record.RollOver, 0};
        return m_sink->WriteText(sheetRow, column, letter);
    }
    }
    return SinkAnswer::Done;
}

void CSheetLink::WriteGrid(const std::vector<SheetColumn>* columns, const SheetRowRecord& record, int gridRow,
                           bool suspend)
{
    // A row starts the link only while it is enabled, and if the start fails the row is dropped
    // without being stored.
    if (!m_started) {
        if (m_enabled)
            Start();
        if (!m_started)
            return;
    }
    // Nothing in this method resumes updates, so a caller that passes suspend must call
    // ResumeUpdates itself, including when the row turns out to be skipped.
    if (suspend)
        SuspendUpdates();
    if (!HasSheet())
        return;

    SinkAnswer answer = SinkAnswer::Done;
    if (!m_headerWritten && columns)
        answer = WriteHeader(*columns);

    // Sheet row 1 holds the header, and grid rows count from 0 while sheet rows count from 1: grid
    // row 0 goes to sheet row 2, grid row 5 to sheet row 7.
    const int sheetRow = gridRow + 2;
    if (answer == SinkAnswer::Done) {
        SheetRow row;
        row.SheetRowNumber = sheetRow;
        if (!record.Master) {
            // A grid row without a master is blanked on the sheet and kept under a key of two
            // empty strings. Unlike the keyed rows below it is not skipped when present, so each
            // call clears it again.
            m_rows[RowKey{}][gridRow] = row;
            answer = ClearRow(sheetRow);
        } else {
            // One script may stand on several grid rows, so the key leads to a map by grid row. A
            // script on grid rows 0 and 4 has two entries, for sheet rows 2 and 6, and one quote
            // updates both.
            RowKey key{std::string(Text(record.Master->Exchange)), std::string(Text(record.Master->SecurityID))};
            auto& inner = m_rows[key];
            if (inner.count(gridRow))
                return;
            // Stored before writing: a placement that fails half-way is not tried again
            // until the next Excel command rewrites the sheet.
            SheetRow& stored = inner[gridRow] = row;
            answer = ClearRow(sheetRow);
            for (std::size_t i = 0; i < kSheetFieldCount && answer == SinkAnswer::Done; ++i) {
                if (m_shown[i])
                    answer = WritePlaced(static_cast<SheetField>(i), record, sheetRow);
            }
            // The stored row starts without a master or last values. This pass gives it the
            // master, writes the First columns and records the values that later updates are
            // compared with.
            if (answer == SinkAnswer::Done)
                answer = WriteRowCells(record, stored);
        }
    }
    if (answer == SinkAnswer::Detached)
        Detach();
}

void CSheetLink::UpdateRow(const SheetRowRecord& record)
{
    if (!m_started) {
        Start();
        if (!m_started)
            return;
    }
    // Started without a sheet is the state Detach leaves behind. Clearing m_enabled here is how
    // IsEnabled comes to show that the document is gone.
    if (!HasSheet()) {
        m_enabled = false;
        return;
    }
    m_enabled = true;
    if (!record.Master)
        return;

    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_rows.find(RowKey{std::string(Text(record.Master->Exchange)), std::string(Text(record.Master->SecurityID))});
    if (found == m_rows.end())
        return;
    // Each row is compared with its own last values, so two rows of one script may need different
    // cells written. A failure on one row leaves the rows after it for the next update.
    for (auto& [gridRow, row] : found->second) {
        SinkAnswer answer = WriteRowCells(record, row);
        if (answer == SinkAnswer::Detached) {
            // Detach empties m_rows, which destroys the map being walked and the row in hand, so
            // the method has to return without touching either again.
            Detach();
            return;
        }
        if (answer != SinkAnswer::Done)
            return;
    }
}

SinkAnswer CSheetLink::WriteRowCells(const SheetRowRecord& record, SheetRow& row)
{
    if (!m_started)
        return SinkAnswer::Done;
    const int r = row.SheetRowNumber;
    auto at = [this](SheetField field) { return m_position[Index(field)]; };

    // Runs once for each placed row, because row.Master is set here and stays set until the row is
    // dropped. PrevOi is taken from the master's PrevOpenInterest and replaces the record.PrevOi
    // that WritePlaced put in the cell.
    if (!row.Master && record.Master) {
        row.Master = record.Master;
        for (std::size_t i = 0; i < kSheetFieldCount; ++i) {
            if (kFields[i].Update != Rule::First || !m_shown[i])
                continue;
            const auto field = static_cast<SheetField>(i);
            SinkAnswer answer = field == SheetField::PrevOi
                                    ? m_sink->WriteNumber(r, at(field), record.Master->PrevOpenInterest)
                                    : m_sink->WriteText(r, at(field), MasterText(field, *record.Master));
            if (answer != SinkAnswer::Done)
                return answer;
        }
    }

    const MasterRecord* master = record.Master ? record.Master : row.Master;
    for (std::size_t i = 0; i < kSheetFieldCount; ++i) {
        const Rule rule = kFields[i].Update;
        if ((rule != Rule::Changed && rule != Rule::Every) || !m_shown[i])
            continue;
        const auto field = static_cast<SheetField>(i);
        const bool every = rule == Rule::Every;
        SinkAnswer answer = SinkAnswer::Done;
        switch (kFields[i].Placed) {
        case Kind::QuoteUnsigned: {
            const std::uint32_t value = QuoteUnsigned(field, record.Quote);
            // Quote columns are compared through row.LastQuote, the whole quote of the last
            // completed pass, while the doubles further down each keep their own entry in
            // LastValue.
            if (!every && value == QuoteUnsigned(field, row.LastQuote))
                continue;
            answer = m_sink->WriteUnsigned(r, at(field), value);
            if (field == SheetField::OpenInt)
                row.LastOpenInterest = value;
            break;
        }
        case Kind::QuoteNumber: {
            const double value = QuoteNumber(field, record.Quote);
            if (!every && SameNumber(value, QuoteNumber(field, row.LastQuote)))
                continue;
            answer = m_sink->WriteNumber(r, at(field), value);
            break;
        }
        case Kind::QuoteTime:
            answer = m_sink->WriteText(r, at(field), TimeText(QuoteUnsigned(field, record.Quote)));
            break;
        case Kind::RecordInteger: {
            // NetQty is the one column that gets here, as OrderQty has Rule::None; that is why a
            // single LastNetQty is enough. It starts at 0, so a new row with a quantity of 0 keeps
            // the cell WritePlaced wrote, and a change from 0 to 50 is written.
            const std::int32_t value = RecordInteger(field, record);
            if (value == row.LastNetQty)
                continue;
            answer = m_sink->WriteInteger(r, at(field), value);
            row.LastNetQty = value;
            break;
        }
        case Kind::MasterNumber:
        case Kind::RecordNumber:
        case Kind::TwoDecimal: {
            double value;
            if (kFields[i].Placed == Kind::MasterNumber) {
                if (!master)
                    continue;
                value = MasterNumber(field, *master);
            } else if (field >= SheetField::VegaLot && field <= SheetField::DeltaLot) {
                // Queued rows carry the per-lot Greeks; quotes carry only the Greeks.
                if (!master)
                    continue;
                const double greek = field == SheetField::VegaLot    ? record.Vega
                                     : field == SheetField::ThetaLot ? record.Theta
                                     : field == SheetField::GammaLot ? record.Gamma
                                                                     : record.Delta;
                // With a Vega of 1.5 and a QtyMultiplier of 50, VegaLot becomes 75. The same
                // product is used in the pass right after placement, so it takes the place of the
                // per-lot number the queued record carried.
                value = greek * master->QtyMultiplier;
            } else {
                value = RecordNumber(field, record);
            }
            // LastValue starts at 0 for a new row, so after placement a value of 0 is not
            // repeated, while any other is written once more and remembered.
            double& last = row.LastValue[i];
            if (!every && SameNumber(value, last))
                continue;
            answer = kFields[i].Placed == Kind::TwoDecimal ? m_sink->WriteTwoDecimal(r, at(field), value)
                                                           : m_sink->WriteNumber(r, at(field), value);
            last = value;
            break;
        }
        // Texts, the bar and the letter have only the rules None or First in kFields, so no entry
        // arrives here as the table stands. A column of those kinds given Changed or Every would
        // need a case of its own.
        default:
            continue;
        }
        if (answer != SinkAnswer::Done)
            return answer;
    }
    // Replaced only at the end of a full pass. If a write fails earlier, the older quote remains
    // the base for comparison, and the next update sends the changed quote cells again.
    row.LastQuote = record.Quote;
    return SinkAnswer::Done;
}

// Takes the script's key and quantity alone, so a position change needs no quote. It compares with
// LastNetQty, which WriteRowCells keeps too: with rows last at 0 and 5 and a new quantity of 5,
// only the first is written.
void CSheetLink::SetNetQtyCells(const ScriptKey& key, std::int32_t netQty)
{
    auto found = m_rows.find(RowKey{std::string(Text(key.Exchange)), std::string(Text(key.SecurityID))});
    if (found == m_rows.end() || !HasSheet())
        return;
    for (auto& [gridRow, row] : found->second) {
        if (row.LastNetQty == netQty)
            continue;
        SinkAnswer answer = m_sink->WriteInteger(row.SheetRowNumber, 21, netQty);
        if (answer == SinkAnswer::Detached) {
            Detach();
            return;
        }
        if (answer != SinkAnswer::Done)
            return;
        // Recorded only after the sink answered Done, so a row whose write failed still differs
        // and is tried again at the next call.
        row.LastNetQty = netQty;
    }
}

}  // namespace VRK::Quotix
