/*
 * Takes the text typed into a watch row's key cells and turns the row into a resolved contract,
 * one cell at a time. BeginEdit saves the old text, and Commit writes the new text and hands it to
 * the rule of its column. That rule looks the text up and then refuses it through Reject, moves on
 * through NextCell, or fills the row through Complete. NextCell can also finish a row early, when
 * ResolveRowFromCells finds a contract for the cells already there. State carries the old text and
 * the reopen mark between these steps. The suggestion list and the typed symbol search at the end
 * stand apart from that flow.
 */
#include "quotix/grid/watch_key_entry.h"

#include <cmath>
#include <cstdio>

#include "base/text_util.h"
#include "quotix/grid/instrument_naming.h"
#include "quotix/grid/watch_grid_functions.h"
#include "quotix/grid/watch_grid_hub.h"
#include "ui/host_api_table.h"
#include "ui/grid/grid_model.h"

namespace VRK::Quotix {

using Naming::FieldText;
using UI::CVRKPGridRow;

namespace {

constexpr int kKindContractById = 0;
constexpr int kKindExchange = 3;

// Accepts 1 to 8 decimals and falls back to 2 for anything else, so a master with 0 or 9 shows its
// prices with two decimals.
int PriceDecimals(const MasterRecord& master)
{
    return master.PriceDecimals >= 1 && master.PriceDecimals <= 8 ? master.PriceDecimals : 2;
}

// Expects text already in upper case and matches "OPT" anywhere in it, so "OPTSTK" counts as an
// option and "FUTSTK" does not.
bool IsOptionType(const QString& upperType) { return upperType.contains(QLatin1String("OPT")); }

// The comparison is exact: "CE" gets the call colour and "PE" the put colour, while any other
// text, lower case included, gives an invalid QColor.
QColor OptionColor(const QString& optionType, std::int32_t call, std::int32_t put)
{
    if (optionType == QLatin1String("CE"))
        return ColorFromRef(call);
    if (optionType == QLatin1String("PE"))
        return ColorFromRef(put);
    return {};
}

}  // namespace

// BeginEdit saves the old text of these columns only, so a column whose commit or restore relies
// on State.EditOldValue has to be listed here.
bool IsRestoredKeyColumn(int column)
{
    switch (column) {
    case WatchCol::Exchange: case WatchCol::SecurityType: case WatchCol::SecurityID: case WatchCol::Symbol:
    case WatchCol::ExpiryDate: case WatchCol::StrikePrice: case WatchCol::Option: case WatchCol::OrderQty:
    case WatchCol::RollOver:
        return true;
    default:
        return false;
    }
}

// The longest text Commit keeps for a column; 0 means it is not cut. An order quantity typed with
// 12 characters loses its last one before it is compared or looked up.
int KeyCellWidth(int column)
{
    switch (column) {
    case WatchCol::Exchange: case WatchCol::SecurityID: return 48;
    case WatchCol::SecurityType: case WatchCol::Option: return 16;
    case WatchCol::Symbol: case WatchCol::ExpiryDate: return 32;
    case WatchCol::StrikePrice: return 24;
    case WatchCol::OrderQty: return 11;
    case WatchCol::RollOver: return 8;
    default: return 0;
    }
}

CWatchKeyEntry::CWatchKeyEntry(UI::CVRKPGridModel& model, CWatchGridRows& rows, IKeyEntryView& view,
                               const UI::CHostApiTable& host, IWatchGridHub* hub, const GlobalWatchOptions& options)
    : m_model(model), m_rows(rows), m_view(view), m_host(host), m_hub(hub), m_options(options)
{}

// ---- cells -------------------------------------------------------------------------------------

QString CWatchKeyEntry::Cell(const CVRKPGridRow* row, int column) const
{
    // A null row and a missing cell both read as empty text, so callers need no check of their own
    // but cannot tell these cases from a blank cell.
    const UI::CVRKPGridItem* item = row != nullptr ? row->GetItem(column) : nullptr;
    return item != nullptr ? item->Text() : QString();
}

// The same text as UTF-8, the form in which the contract lookups take their arguments.
std::string CWatchKeyEntry::Narrow(const CVRKPGridRow* row, int column) const
{
    return Cell(row, column).toStdString();
}

void CWatchKeyEntry::SetCell(CVRKPGridRow* row, int column, const QString& text)
{
    if (UI::CVRKPGridItem* item = row != nullptr ? row->GetItem(column) : nullptr) {
        item->SetText(text);
        // The number is reset with the text so that a value from an earlier SetNumberCell does not
        // stay behind a cell that now holds plain text.
        item->number = 0;
    }
}

void CWatchKeyEntry::SetNumberCell(CVRKPGridRow* row, int column, double value, int decimals)
{
    if (UI::CVRKPGridItem* item = row != nullptr ? row->GetItem(column) : nullptr) {
        // NaN and infinity leave the cell blank instead of being formatted as a number.
        if (std::isfinite(value))
            item->SetNumber(value, decimals);
        else
            item->SetText(QString());
    }
}

void CWatchKeyEntry::EmptyCells(CVRKPGridRow* row, std::initializer_list<int> columns)
{
    for (int column : columns)
        SetCell(row, column, QString());
}

// Key cells depend on those before them, so accepting one empties the later ones along with the
// two ids that named the old contract. A new symbol keeps exchange and security type but loses
// expiry, option type, strike and both ids. Columns not listed empty nothing.
void CWatchKeyEntry::EmptyAfter(CVRKPGridRow* row, int accepted)
{
    using namespace WatchCol;
    switch (accepted) {
    case Exchange: EmptyCells(row, {SecurityType, Symbol, ExpiryDate, Option, StrikePrice, SecurityID, ScriptID}); break;
    case SecurityType: EmptyCells(row, {Symbol, ExpiryDate, Option, StrikePrice, SecurityID, ScriptID}); break;
    case Symbol: EmptyCells(row, {ExpiryDate, Option, StrikePrice, SecurityID, ScriptID}); break;
    case ExpiryDate: EmptyCells(row, {Option, StrikePrice, SecurityID, ScriptID}); break;
    case Option: EmptyCells(row, {StrikePrice, SecurityID, ScriptID}); break;
    default: break;
    }
}

// Option type and strike are locked and unlocked together, since both belong to options only. The
// cells take a read-only flag, hence the negation.
void CWatchKeyEntry::SetOptionCellsOpen(CVRKPGridRow* row, bool open)
{
    m_rows.SetCellReadOnly(*row, WatchCol::Option, !open);
    m_rows.SetCellReadOnly(*row, WatchCol::StrikePrice, !open);
}

// The result can be null for a row without a record; callers test it before they touch the record.
WatchRow* CWatchKeyEntry::RecordOf(const CVRKPGridRow* row) const { return m_rows.Tables().FindRowByGridRow(row); }

// The answer is taken from the request's Result field, not from the value the call returns.
// Callers must test the pointer for null before using it.
const MasterRecord* CWatchKeyEntry::MasterById(const std::string& exchange, const std::string& securityId) const
{
    MasterRequest request;
    request.Kind = kKindContractById;
    MasterRequest::SetText(request.Exchange, Util::Utf8ToUtf16(exchange));
    MasterRequest::SetText(request.SecurityId, Util::Utf8ToUtf16(securityId));
    m_host.CallGetMasterRequest(request, nullptr, kSuggestionLimit);
    return reinterpret_cast<const MasterRecord*>(request.Result);
}

// Here the call's return value is the answer: 0 means the exchange is known, and any other value
// makes CommitExchange refuse the text.
bool CWatchKeyEntry::ExchangeKnown(const std::string& exchange) const
{
    MasterRequest request;
    request.Kind = kKindExchange;
    MasterRequest::SetText(request.Exchange, Util::Utf8ToUtf16(exchange));
    return m_host.CallGetMasterRequest(request, nullptr, kSuggestionLimit) == 0;
}

// Without a hub, or with a net quantity of 0, the cell is left as it is rather than written as
// zero.
void CWatchKeyEntry::WriteNetQuantity(CVRKPGridRow* row, const MasterRecord& master)
{
    if (m_hub == nullptr)
        return;
    const std::int32_t quantity = m_hub->GetNetQty(ScriptKey(master.Exchange, master.SecurityID));
    if (quantity != 0)
        SetCell(row, WatchCol::NetQty,
                QString::fromStdString(NetQuantityText(quantity, m_rows.QtyMode(), master.QtyMultiplier)));
}

// ---- begin, restore ----------------------------------------------------------------------------

void CWatchKeyEntry::BeginEdit(CVRKPGridRow* row, int column)
{
    // When Reject has just reopened the cell, the edit counts as a continuation and the text from
    // before the first attempt is kept, so repeated refusals still restore the same value.
    if (row != nullptr && !State.EditingKeyCell && IsRestoredKeyColumn(column))
        State.EditOldValue = Cell(row, column);
    // The mark covers a single begin; left set, it would stop the next cell's old text from being
    // saved.
    State.EditingKeyCell = false;
}

void CWatchKeyEntry::RestoreCell(CVRKPGridRow* row, int column)
{
    if (row == nullptr)
        return;
    if (column == WatchCol::OrderQty && !State.EditOldValue.isEmpty())
        SetNumberCell(row, column, State.EditOldValue.toDouble(), 0);
    else
        SetCell(row, column, State.EditOldValue);
    m_view.RedrawRow(row);
}

// ---- the commit --------------------------------------------------------------------------------

void CWatchKeyEntry::Commit(CVRKPGridRow* row, int column, const QString& text)
{
    // Stands before the null check, so ending an edit marks the grid modified even without a row
    // or with unchanged text.
    m_rows.MarkModified();
    if (row == nullptr)
        return;
    const int width = KeyCellWidth(column);
    const QString typed = width > 0 ? text.left(width) : text;
    const QString old = State.EditOldValue;
    const bool hadValue = !old.isEmpty();
    // Compared after the cut to the column's width, so extra characters beyond it do not count as
    // a change. Together with hadValue it tells the rules whether later cells and quotes of an
    // earlier contract have to go.
    const bool changed = typed != old;
    // The typed text stands in the cell as the editor left it; each rule then keeps, replaces
    // or refuses it.
    const QString previous = Cell(row, column);
    // Written before the rule runs because ResolveRowFromCells reads every key from the row's
    // cells; it would otherwise look up the old text.
    SetCell(row, column, typed);
    switch (column) {
    case WatchCol::Exchange:
        // An unchanged exchange needs no lookup and just leads on to the security type. An
        // exchange that was empty and stays empty does nothing, so leaving a blank row neither
        // beeps nor reopens the cell.
        if (changed) {
            CommitExchange(row, typed, changed, hadValue, changed);
        } else if (!typed.isEmpty()) {
            m_view.SelectCell(row, WatchCol::SecurityType, false);
            m_view.OpenCell(row, WatchCol::SecurityType);
            m_view.RedrawRow(row);
        }
        break;
    // Security type and symbol are checked even when unchanged, so confirming a cell still leads
    // to the next one. With changed false, NextCell empties nothing on the way.
    case WatchCol::SecurityType: CommitSecurityType(row, typed, hadValue, changed); break;
    case WatchCol::Symbol: CommitSymbol(row, typed, hadValue, changed); break;
    case WatchCol::ExpiryDate:
        // An unchanged expiry only moves the selection on; the contract is not looked up again and
        // the order quantity is not reset.
        if (changed)
            CommitExpiry(row, typed, hadValue, changed);
        else
            m_view.SelectNextItem();
        break;
    case WatchCol::Option: CommitOptionType(row, typed, hadValue, changed); break;
    case WatchCol::StrikePrice:
        // An unchanged strike does nothing at all, not even move the selection.
        if (changed)
            CommitStrike(row, typed, hadValue);
        break;
    case WatchCol::SecurityID:
        if (changed)
            CommitSecurityId(row, typed, hadValue, changed);
        break;
    case WatchCol::OrderQty:
        if (changed) {
            const WatchRow* record = RecordOf(row);
            // CommitOrderQty uses the record and its master without checking them, so both must be
            // present before it is called.
            if (record != nullptr && record->Master != nullptr)
                CommitOrderQty(row, typed);
            else
                SetCell(row, column, previous);  // no contract, no quantity
        }
        break;
    // Runs for unchanged text too, because the rule can fill in the letter from the contract by
    // itself.
    case WatchCol::RollOver: CommitRollOver(row, typed, changed); break;
    default: break;  // remark, ISIN, script name: the text stays
    }
}

void CWatchKeyEntry::Reject(CVRKPGridRow* row, int column, bool emptySymbol)
{
    // Set before OpenCell, so that a BeginEdit for the reopened cell sees the mark and keeps the
    // saved old value.
    State.EditingKeyCell = true;
    // A text the master does not know never stays in the cell.
    SetCell(row, column, State.EditOldValue);
    m_view.Beep();
    // With no current row there is nowhere to reopen the editor, so the refusal ends with the old
    // text back in the cell.
    if (m_view.CurrentRow() == nullptr) {
        m_view.RedrawRow(row);
        return;
    }
    // Only CommitSymbol asks for this, when the symbol was blanked rather than mistyped; a
    // mistyped one leaves the quotes standing.
    if (emptySymbol)
        m_rows.ClearQuoteCells(row);
    m_view.OpenCell(row, column);
    // The editor may fail to open. The mark is then taken back, or the next edit, perhaps in
    // another cell, would begin without saving its old text.
    if (!m_view.HasOpenEditor()) {
        State.EditingKeyCell = false;
        m_view.RedrawRow(row);
        return;
    }
    m_view.DropEditorList();
}

void CWatchKeyEntry::NextCell(CVRKPGridRow* row, int accepted, int next, bool differs, bool alwaysOpen,
                              const std::function<void()>& onResolved)
{
    // Moves on from an accepted cell. If the text changed and the next cell is filled, the row's
    // remaining keys are tried with the new text first. Giving a complete futures row another
    // symbol, for instance, keeps its expiry if such a contract exists: the row is resolved at
    // once and no further cell opens. If there is none, ResolveRowFromCells has already emptied
    // the cells that no longer fit, and entry goes on at the next one.
    bool open = alwaysOpen;
    if (differs) {
        if (!Cell(row, next).isEmpty()) {
            if (ResolveRowFromCells(row, accepted)) {
                if (onResolved)
                    onResolved();
                m_view.RedrawRow(row);
                return;
            }
            if (accepted == WatchCol::Exchange || accepted == WatchCol::SecurityType)
                open = true;
        } else {
            // The next cell is blank, but cells further along may still hold keys of the earlier
            // contract, so they are emptied as well.
            EmptyAfter(row, accepted);
        }
    }
    m_view.SelectCell(row, next, false);
    // A next cell that still has text is only selected, unless the caller wants it opened
    // regardless, as CommitSymbol does for the expiry.
    if (open || Cell(row, next).isEmpty())
        m_view.OpenCell(row, next);
    m_view.RedrawRow(row);
}

// The row below is selected only if its exchange is blank, ready for a new script; a filled one
// leaves the selection where it is. On the last row, or if the row's id is not found, the view
// chooses the next item.
void CWatchKeyEntry::NextRow(CVRKPGridRow* row)
{
    const int position = m_model.FindRowById(row->GetId());
    if (position >= 0 && position < m_model.rowCount() - 1) {
        CVRKPGridRow* next = m_model.GetRow(position + 1);
        if (Cell(next, WatchCol::Exchange).isEmpty())
            m_view.SelectCell(next, WatchCol::Exchange, true);
        return;
    }
    m_view.SelectNextItem();
}

// Puts a found contract into the row, with kind deciding how much of it. The master is set first
// because the pricing and subscription steps work on the record. Without a record the cells are
// still filled, but nothing is priced or subscribed.
void CWatchKeyEntry::Complete(CVRKPGridRow* row, const MasterRecord& master, Completion kind)
{
    WatchRow* record = RecordOf(row);
    if (record != nullptr)
        record->SetMaster(&master);  // C1
    // An expiry alone does not settle an option: type and strike are still to come, so the cells
    // stay untouched and nothing is subscribed yet.
    if (kind == Completion::OptionExpiry) {
        if (record != nullptr)
            m_rows.PreparePricing(*record);  // C7
        return;
    }
    const int decimals = PriceDecimals(master);
    // Only the id was typed here, so symbol and expiry have to come from the master. In the other
    // kinds those two cells already hold the text that found the contract.
    if (kind == Completion::SecurityId) {
        SetCell(row, WatchCol::SecurityID, QString::fromStdString(FieldText(master.SecurityID)));
        SetCell(row, WatchCol::Symbol, QString::fromStdString(FieldText(master.Symbol)));
        SetCell(row, WatchCol::ExpiryDate, QString::fromStdString(FieldText(master.ExpiryDate)));
        SetCell(row, WatchCol::SecurityType, QString::fromStdString(FieldText(master.SecurityType)));
        SetCell(row, WatchCol::ScriptID, QString::fromStdString(FieldText(master.ScriptID)));
        if (master.StrikePrice > 0) {
            SetCell(row, WatchCol::Option, QString::fromStdString(FieldText(master.OptionType)));
            SetCell(row, WatchCol::StrikePrice, QString::fromStdString(FieldText(master.StrikeText)));
        }
    } else {
        // C2 to C4.
        SetCell(row, WatchCol::SecurityID, QString::fromStdString(FieldText(master.SecurityID)));
        SetCell(row, WatchCol::SecurityType, QString::fromStdString(FieldText(master.SecurityType)));
        SetCell(row, WatchCol::ScriptID, QString::fromStdString(FieldText(master.ScriptID)));
        if (master.ExpiryTime != 0)
            SetCell(row, WatchCol::IssueEndDate, QString::fromStdString(FormatExpiryUtc(master.ExpiryTime)));
        // A missing multiplier leaves the lot size as it was instead of writing 0.
        if (master.Multiplier > 0)
            SetNumberCell(row, WatchCol::LotSize, master.Multiplier, 0);
        SetNumberCell(row, WatchCol::Close, master.PrevClose, decimals);
        // Open interest that is not finite, or is 1e18 or more in size, is not written; otherwise
        // its fraction is dropped.
        if (std::isfinite(master.PrevOpenInterest) && std::fabs(master.PrevOpenInterest) < 1e18)
            SetNumberCell(row, WatchCol::PrevOI, std::trunc(master.PrevOpenInterest), 0);
        if (kind == Completion::Expiry && record != nullptr)
            SetNumberCell(row, WatchCol::Difference, record->Difference, decimals);
    }
    m_rows.SetRowText(*row, master);  // C5
    // The order quantity was entered for the former contract and goes back to 0 in the record and
    // the cell alike. A row found by its security id keeps its quantity.
    if (kind != Completion::SecurityId) {
        if (record != nullptr)
            record->OrderQty = 0;  // C6
        SetNumberCell(row, WatchCol::OrderQty, 0, 0);
    }
    if (kind == Completion::Strike) {
        if (record != nullptr)
            m_rows.PreparePricing(*record);  // C7
        SetCell(row, WatchCol::NetQty, QStringLiteral("0"));
    }
    if (record != nullptr)
        m_rows.SubscribeScript(*record, true);  // C8
    m_view.RedrawRow(row);
}

void CWatchKeyEntry::CommitExchange(CVRKPGridRow* row, const QString& typed, bool, bool hadValue, bool differs)
{
    if (!ExchangeKnown(typed.toStdString())) {
        Reject(row, WatchCol::Exchange, false);
        return;
    }
    State.EditingKeyCell = false;
    // Done only once the exchange is accepted, so a refused text leaves the quotes of the current
    // contract on the row.
    if (hadValue)
        m_rows.ClearQuoteCells(row);
    NextCell(row, WatchCol::Exchange, WatchCol::SecurityType, differs, false, {});
}

void CWatchKeyEntry::CommitSecurityType(CVRKPGridRow* row, const QString& typed, bool hadValue, bool differs)
{
    State.EditingKeyCell = false;
    if (!m_rows.HasInstrument(Narrow(row, WatchCol::Exchange), typed.toStdString())) {
        Reject(row, WatchCol::SecurityType, false);
        return;
    }
    if (differs && hadValue)
        m_rows.ClearQuoteCells(row);
    const QString upper = typed.toUpper();
    // Roll-over applies to types that contain neither INDEX nor EQ. "FUTSTK" makes the cell
    // editable, whereas "EQ" empties it and locks it, so no letter is left from an earlier type.
    if (!upper.contains(QLatin1String("INDEX")) && !upper.contains(QLatin1String("EQ"))) {
        m_rows.SetCellReadOnly(*row, WatchCol::RollOver, false);
    } else {
        SetCell(row, WatchCol::RollOver, QString());
        m_rows.SetCellReadOnly(*row, WatchCol::RollOver, true);
    }
    NextCell(row, WatchCol::SecurityType, WatchCol::Symbol, differs, false, {});
}

void CWatchKeyEntry::CommitSymbol(CVRKPGridRow* row, const QString& typed, bool hadValue, bool differs)
{
    State.EditingKeyCell = false;
    const MasterRecord* found = m_rows.FindContractBySymbol(Narrow(row, WatchCol::Exchange),
                                                            Narrow(row, WatchCol::SecurityType), typed.toStdString());
    if (found == nullptr) {
        Reject(row, WatchCol::Symbol, typed.isEmpty());
        return;
    }
    const QString type = Cell(row, WatchCol::SecurityType).toUpper();
    // Index and auction symbols have no expiry to ask for: the contract found by symbol completes
    // the row and entry goes to the next one. Any other type continues at the expiry cell.
    if (!type.contains(QLatin1String("INDEX")) && !type.contains(QLatin1String("AUCTION"))) {
        if (differs && hadValue)
            m_rows.ClearQuoteCells(row);
        NextCell(row, WatchCol::Symbol, WatchCol::ExpiryDate, differs, true, [this] { m_view.AdjustLayout(); });
        return;
    }
    Complete(row, *found, Completion::IndexSymbol);
    NextRow(row);
}

void CWatchKeyEntry::CommitExpiry(CVRKPGridRow* row, const QString& typed, bool hadValue, bool differs)
{
    State.EditingKeyCell = false;
    const std::string exchange = Narrow(row, WatchCol::Exchange);
    const std::string type = Narrow(row, WatchCol::SecurityType);
    const std::string symbol = Narrow(row, WatchCol::Symbol);
    const bool option = IsOptionType(QString::fromStdString(type).toUpper());
    const MasterRecord* found = nullptr;
    // If the option row already has a type and strike, the contract with exactly those is
    // preferred. Say the row holds CE and 100 and the new expiry has no such strike: the lookup by
    // expiry alone still accepts the date, then NextCell fails to resolve the row, empties option
    // and strike, and opens the option cell.
    if (option && !Cell(row, WatchCol::Option).isEmpty() && !Cell(row, WatchCol::StrikePrice).isEmpty())
        found = m_rows.FindContractByStrike(exchange, type, symbol, typed.toStdString(), Narrow(row, WatchCol::Option),
                                            Narrow(row, WatchCol::StrikePrice));
    if (found == nullptr)
        found = m_rows.FindContractByExpiry(exchange, type, symbol, typed.toStdString());
    if (found == nullptr) {
        Reject(row, WatchCol::ExpiryDate, false);
        return;
    }
    WatchRow* record = RecordOf(row);
    m_rows.QueryPosition(*found);
    if (record != nullptr) {
        // Days counted to the earlier expiry do not hold for the new one.
        record->DaysToExpiry = 0;
        record->PricingDays = 0;
    }
    if (m_rows.IsInsertingRow()) {
        // The weekly flag is tested first, so an expiry that is both weekly and monthly gives W;
        // with neither flag the roll-over cell is left alone.
        const char letter = found->WeeklyExpiry != 0 ? 'W' : (found->MonthlyExpiry != 0 ? 'M' : 0);
        if (letter != 0) {
            if (record != nullptr)
                record->RollOver = letter;
            SetCell(row, WatchCol::RollOver, QString(QChar(letter)));
        }
        // For stock options the monthly flag decides the cell, so an expiry with both flags ends
        // up showing M instead of the W written just above.
        const QString upper = QString::fromStdString(type).toUpper();
        if (!upper.startsWith(QLatin1String("FUT")) && upper.contains(QLatin1String("OPTSTK")) &&
            found->MonthlyExpiry != 0)
            SetCell(row, WatchCol::RollOver, QStringLiteral("M"));
    }
    // Reset here as well because Complete returns early for an option's expiry and does not reach
    // its own reset.
    if (record != nullptr)
        record->OrderQty = 0;
    SetNumberCell(row, WatchCol::OrderQty, 0, 0);
    WriteNetQuantity(row, *found);
    m_view.RedrawRow(row);
    // Comes before Complete, so the clearing cannot touch the values that Complete writes for the
    // new contract.
    if (differs && hadValue)
        m_rows.ClearQuoteCells(row);
    if (!option) {
        SetOptionCellsOpen(row, false);
        Complete(row, *found, Completion::Expiry);
        NextRow(row);
        if (State.ExcelOn)
            m_view.RewriteExcel();
        return;
    }
    // Unlocked before NextCell tries to open the option cell for typing.
    SetOptionCellsOpen(row, true);
    Complete(row, *found, Completion::OptionExpiry);
    NextCell(row, WatchCol::ExpiryDate, WatchCol::Option, differs, false, {});
}

void CWatchKeyEntry::CommitOptionType(CVRKPGridRow* row, const QString& typed, bool hadValue, bool differs)
{
    State.EditingKeyCell = false;
    if (!m_rows.HasOptionType(Narrow(row, WatchCol::Exchange), Narrow(row, WatchCol::SecurityType),
                              Narrow(row, WatchCol::Symbol), Narrow(row, WatchCol::ExpiryDate), typed.toStdString())) {
        Reject(row, WatchCol::Option, false);
        return;
    }
    // The colour follows the typed text as it stands, so only "CE" and "PE" in capitals are
    // coloured.
    if (UI::CVRKPGridItem* item = row->GetItem(WatchCol::Option))
        item->textColor = OptionColor(typed, State.CallColor, State.PutColor);
    if (differs && hadValue)
        m_rows.ClearQuoteCells(row);
    // The callback runs only if the existing strike also fits the new option type and the row was
    // resolved at once. The record then holds the new master, and the net quantity shown is that
    // contract's.
    NextCell(row, WatchCol::Option, WatchCol::StrikePrice, differs, false, [this, row] {
        const WatchRow* record = RecordOf(row);
        if (record != nullptr && record->Master != nullptr) {
            m_rows.QueryPosition(*record->Master);
            WriteNetQuantity(row, *record->Master);
        }
    });
}

void CWatchKeyEntry::CommitStrike(CVRKPGridRow* row, const QString& typed, bool hadValue)
{
    const MasterRecord* found = m_rows.FindContractByStrike(
        Narrow(row, WatchCol::Exchange), Narrow(row, WatchCol::SecurityType), Narrow(row, WatchCol::Symbol),
        Narrow(row, WatchCol::ExpiryDate), Narrow(row, WatchCol::Option), typed.toStdString());
    if (found == nullptr)
        return;  // the typed strike stays; nothing else changes
    m_rows.QueryPosition(*found);
    WatchRow* record = RecordOf(row);
    const char letter = found->WeeklyExpiry != 0 ? 'W' : (found->MonthlyExpiry != 0 ? 'M' : 0);
    if (letter != 0) {
        if (record != nullptr)
            record->RollOver = letter;
        SetCell(row, WatchCol::RollOver, QString(QChar(letter)));
    }
    WriteNetQuantity(row, *found);
    // Blanked first and refilled by Complete. If the contract has no id, or the row no record, the
    // cell stays empty rather than showing the id of the former strike.
    SetCell(row, WatchCol::SecurityID, QString());
    if (hadValue)
        m_rows.ClearQuoteCells(row);
    if (found->SecurityID[0] != '\0' && record != nullptr) {
        Complete(row, *found, Completion::Strike);
        // The security id is selected before NextRow is asked to move on. If the row below is
        // already filled, NextRow does not move and the selection rests here, on the finished row.
        if (m_view.IsColumnVisible(WatchCol::SecurityID) && !Cell(row, WatchCol::ExpiryDate).isEmpty()) {
            m_view.SelectCell(row, WatchCol::SecurityID, false);
            m_view.RedrawRow(row);
        }
        NextRow(row);
        // The option is whole: an empty row the selection moved to is where the next script
        // is typed, so its exchange opens and the letters typed go into it rather than to the
        // grid's type-to-find.
        CVRKPGridRow* next = m_view.CurrentRow();
        // NextRow may not have moved, or may have landed on a filled row or another column; the
        // editor opens only on a blank exchange cell of a different row.
        if (next != nullptr && next != row && m_view.CurrentColumn() == WatchCol::Exchange &&
            Cell(next, WatchCol::Exchange).isEmpty())
            m_view.OpenCell(next, WatchCol::Exchange);
    }
    if (State.ExcelOn)
        m_view.RewriteExcel();
}

void CWatchKeyEntry::CommitSecurityId(CVRKPGridRow* row, const QString& typed, bool hadValue, bool differs)
{
    // The old quotes go before the lookup, so they are cleared even when the id turns out to be
    // unknown.
    if (differs && hadValue)
        m_rows.ClearQuoteCells(row);
    const MasterRecord* found = MasterById(Narrow(row, WatchCol::Exchange), typed.toStdString());
    // As with a strike, an unknown id is not refused: the typed text stays and the record keeps
    // its master.
    if (found == nullptr)
        return;
    Complete(row, *found, Completion::SecurityId);
}

void CWatchKeyEntry::CommitOrderQty(CVRKPGridRow* row, const QString& typed)
{
    WatchRow* record = RecordOf(row);
    const std::int32_t quantity = UI::CHostApiTable::ToInt(typed.trimmed().toStdU16String());
    const double lot = record->Master->QtyMultiplier;
    // 0 and -1 pass under any lot size, and so does every quantity when the contract has no lot
    // rule.
    bool accepted = quantity == 0 || quantity == -1 || !HasLotRule(lot);
    if (!accepted) {
        // The lot is cut to a whole number and the quantity must be a multiple of it. With a lot
        // of 75, 150 passes and 100 is refused, leaving 25 over. A lot below 1 becomes 0; testing
        // for that first avoids a division by zero and refuses the quantity.
        const auto whole = static_cast<std::int64_t>(lot);
        accepted = whole >= 1 && quantity % whole == 0;
    }
    if (accepted) {
        record->OrderQty = quantity;
        SetNumberCell(row, WatchCol::OrderQty, quantity, 0);
    } else {
        char lotText[64];
        std::snprintf(lotText, sizeof lotText, "%.2lf", lot);
        m_view.MessageBox(kOrderQtyCaption, std::u16string(kOrderQtyText) + u" " + Util::Utf8ToUtf16(lotText), 5);
        // The cell has held the refused text until now, so record and cell are both set back from
        // the value saved when the edit began.
        record->OrderQty = UI::CHostApiTable::ToInt(State.EditOldValue.toStdU16String());
        SetNumberCell(row, WatchCol::OrderQty, record->OrderQty, 0);
    }
    m_view.RedrawRow(row);
    m_view.FocusGrid();
}

void CWatchKeyEntry::CommitRollOver(CVRKPGridRow* row, const QString& typed, bool changed)
{
    const MasterRecord* found =
        m_rows.FindContractByExpiry(Narrow(row, WatchCol::Exchange), Narrow(row, WatchCol::SecurityType),
                                    Narrow(row, WatchCol::Symbol), Narrow(row, WatchCol::ExpiryDate));
    // Without a contract for the row's expiry there are no flags to judge the letter by, so the
    // typed text stays.
    if (found == nullptr)
        return;
    m_rows.QueryPosition(*found);
    m_rows.MarkInsertingRow();
    QString letter;
    const QString type = Cell(row, WatchCol::SecurityType).toUpper();
    // A starting value that the weekly cases below may replace. For a futures row whose expiry is
    // monthly only, typing W ends up as M, because neither of those cases applies.
    if (type.contains(QLatin1String("FUT")) || type.contains(QLatin1String("OPTSTK"))) {
        letter = QStringLiteral("M");
        SetCell(row, WatchCol::RollOver, letter);
    }
    // While pasting, the cell takes the derived letter only: M for futures and stock options,
    // blank for other types.
    if (m_rows.IsPasteInserting())
        SetCell(row, WatchCol::RollOver, letter);
    const bool weekly = found->WeeklyExpiry != 0;
    const bool monthly = found->MonthlyExpiry != 0;
    // A purely weekly expiry leaves no choice, so W is written whatever was typed.
    if (weekly && !monthly) {
        SetCell(row, WatchCol::RollOver, QStringLiteral("W"));
        m_view.RedrawRow(row);
        return;
    }
    // Only an expiry that is both weekly and monthly lets the user choose. The text is trimmed and
    // upper-cased, so " w" is accepted as W; blank is allowed too and is stored in the record as
    // 0.
    if (weekly && monthly && changed) {
        const QString text = typed.trimmed().toUpper();
        if (text.isEmpty() || text == QLatin1String("M") || text == QLatin1String("W")) {
            SetCell(row, WatchCol::RollOver, text);
            if (WatchRow* record = RecordOf(row))
                record->RollOver = text.isEmpty() ? 0 : static_cast<char>(text.at(0).unicode());
        } else {
            m_view.MessageBox(kRollOverCaption, kRollOverText, 6);
            SetCell(row, WatchCol::RollOver, State.EditOldValue);
            m_view.FocusGrid();
        }
    }
    m_view.RedrawRow(row);
}

// ---- list choice and resolving ---------------------------------------------------------------

void CWatchKeyEntry::ApplyListChoice(const QString& text)
{
    CVRKPGridRow* row = m_view.CurrentRow();
    if (row == nullptr)
        return;
    const int column = m_view.CurrentColumn();
    switch (column) {
    // These cells just take the chosen text; it is not checked against the master here.
    case WatchCol::Exchange: case WatchCol::SecurityType: case WatchCol::Symbol: case WatchCol::Option:
    case WatchCol::StrikePrice:
        SetCell(row, column, text);
        m_view.RedrawRow(row);
        return;
    case WatchCol::ExpiryDate: break;
    default: return;
    }
    const std::string exchange = Narrow(row, WatchCol::Exchange);
    const std::string type = Narrow(row, WatchCol::SecurityType);
    const std::string symbol = Narrow(row, WatchCol::Symbol);
    SetCell(row, WatchCol::ExpiryDate, text);
    // For an option the expiry does not yet name one contract, so the type and strike cells are
    // unlocked and no roll-over letter or subscription follows.
    if (IsOptionType(QString::fromStdString(type).toUpper())) {
        SetOptionCellsOpen(row, true);
        return;
    }
    // The contract of the chosen expiry gives the roll-over letter.
    WatchRow* record = RecordOf(row);
    if (const MasterRecord* found = m_rows.FindContractByExpiry(exchange, type, symbol, text.toStdString())) {
        const char letter = found->WeeklyExpiry != 0 ? 'W' : (found->MonthlyExpiry != 0 ? 'M' : 0);
        if (letter != 0) {
            if (record != nullptr)
                record->RollOver = letter;
            SetCell(row, WatchCol::RollOver, QString(QChar(letter)));
        }
    }
    SetOptionCellsOpen(row, false);
    if (record != nullptr)
        m_rows.SubscribeScript(*record, true);
}

bool CWatchKeyEntry::ResolveRowFromCells(CVRKPGridRow* row, int editedColumn)
{
    using namespace WatchCol;
    if (row == nullptr)
        return false;
    // Looks for a contract using all the row's key cells as they stand, the newly typed one
    // included, and fills the row from it. Options need type and strike to match; other rows are
    // found by expiry. On failure the cells that depend on the edited column are emptied and false
    // is returned, so the caller knows entry must go on by hand.
    const std::string exchange = Narrow(row, Exchange);
    const std::string type = Narrow(row, SecurityType);
    const std::string symbol = Narrow(row, Symbol);
    const std::string expiry = Narrow(row, ExpiryDate);
    const bool option = IsOptionType(QString::fromStdString(type).toUpper());
    const MasterRecord* found =
        option ? m_rows.FindContractByStrike(exchange, type, symbol, expiry, Narrow(row, Option), Narrow(row, StrikePrice))
               : m_rows.FindContractByExpiry(exchange, type, symbol, expiry);
    if (found == nullptr) {
        switch (editedColumn) {
        case SecurityType: EmptyCells(row, {Symbol, ExpiryDate, Option, StrikePrice, SecurityID, ScriptID}); break;
        case Symbol: EmptyCells(row, {ExpiryDate, Option, StrikePrice, SecurityID, ScriptID}); break;
        case ExpiryDate: EmptyCells(row, {Option, StrikePrice, SecurityID, ScriptID}); break;
        // Option and strike have cases of their own only on option rows. On any other row they
        // fall through to the default, which empties everything after the exchange.
        case Option:
            if (option) {
                EmptyCells(row, {StrikePrice, SecurityID, ScriptID});
                break;
            }
            [[fallthrough]];
        case StrikePrice:
            if (option && editedColumn == StrikePrice) {
                EmptyCells(row, {SecurityID, ScriptID});
                break;
            }
            [[fallthrough]];
        default: EmptyCells(row, {SecurityType, Symbol, ExpiryDate, Option, StrikePrice, SecurityID, ScriptID}); break;
        }
        m_view.RedrawRow(row);
        return false;
    }
    // A row that is not an option must not keep a type or strike from an earlier contract, so
    // those cells are emptied as well as locked.
    if (option) {
        SetOptionCellsOpen(row, true);
    } else {
        SetOptionCellsOpen(row, false);
        EmptyCells(row, {Option, StrikePrice});
    }
    WatchRow* record = RecordOf(row);
    if (record != nullptr) {
        record->SetMaster(found);
        // The key is built from the master's own exchange and id, not from the cells, and is set
        // before the record is subscribed below.
        record->Key = ScriptKey(found->Exchange, found->SecurityID);
    }
    const int decimals = PriceDecimals(*found);
    SetCell(row, SecurityID, QString::fromStdString(FieldText(found->SecurityID)));
    SetCell(row, SecurityType, QString::fromStdString(FieldText(found->SecurityType)));
    SetCell(row, ScriptID, QString::fromStdString(FieldText(found->ScriptID)));
    if (found->ExpiryTime != 0)
        SetCell(row, IssueEndDate, QString::fromStdString(FormatExpiryUtc(found->ExpiryTime)));
    if (found->Multiplier > 0)
        SetNumberCell(row, LotSize, found->Multiplier, 0);
    if (std::isfinite(found->PrevOpenInterest) && std::fabs(found->PrevOpenInterest) < 1e18)
        SetNumberCell(row, PrevOI, std::trunc(found->PrevOpenInterest), 0);
    SetNumberCell(row, Close, found->PrevClose, decimals);
    if (!option && record != nullptr)
        SetNumberCell(row, Difference, record->Difference, decimals);
    m_rows.SetRowText(*row, *found);
    // As in Complete, a quantity entered for the former contract does not carry over to the new
    // one.
    if (record != nullptr)
        record->OrderQty = 0;
    SetNumberCell(row, OrderQty, 0, 0);
    if (record != nullptr)
        m_rows.SubscribeScript(*record, false);
    m_view.RedrawRow(row);
    if (CVRKPGridRow* current = m_view.CurrentRow())
        m_view.SelectCell(current, m_view.CurrentColumn(), false);
    return true;
}

// ---- suggestions ---------------------------------------------------------------------------------

std::optional<MasterRequest> KeySuggestionRequest(int column, const QString& typed,
                                                  const std::function<QString(int column)>& cell)
{
    using namespace WatchCol;
    int kind = 0;
    std::vector<int> conditions;
    // Each column lists the key cells that must be filled before it can be suggested, and these
    // narrow the request. For a symbol, a filled exchange with a blank security type gives no
    // request at all, so the host is not asked. Columns outside the key cells have no suggestions.
    switch (column) {
    case Exchange: kind = 2; break;
    case SecurityType: kind = 4; conditions = {Exchange}; break;
    case Symbol: kind = 6; conditions = {Exchange, SecurityType}; break;
    case ExpiryDate: kind = 8; conditions = {Exchange, SecurityType, Symbol}; break;
    case Option: kind = 10; conditions = {Exchange, SecurityType, Symbol, ExpiryDate}; break;
    case StrikePrice: kind = 12; conditions = {Exchange, SecurityType, Symbol, ExpiryDate, Option}; break;
    default: return std::nullopt;
    }
    MasterRequest request;
    request.Kind = kind;
    for (int condition : conditions) {
        const QString text = cell(condition);
        if (text.isEmpty())
            return std::nullopt;
        const std::u16string wide = text.toStdU16String();
        switch (condition) {
        case Exchange: MasterRequest::SetText(request.Exchange, wide); break;
        case SecurityType: MasterRequest::SetText(request.InstrumentType, wide); break;
        case Symbol: MasterRequest::SetText(request.Symbol, wide); break;
        case ExpiryDate: MasterRequest::SetText(request.Expiry, wide); break;
        case Option: MasterRequest::SetText(request.OptionType, wide); break;
        default: break;
        }
    }
    // The filter is sent in upper case, so typing "ab" and "AB" asks for the same names.
    MasterRequest::SetText(request.Filter, typed.toUpper().toStdU16String());
    return request;
}

bool FillKeySuggestions(const UI::CHostApiTable& host, int column, const QString& typed,
                        const std::function<QString(int column)>& cell, QStringList& list)
{
    std::optional<MasterRequest> request = KeySuggestionRequest(column, typed, cell);
    if (!request)
        return false;
    std::vector<std::u16string> names;
    host.CallGetMasterRequest(*request, &names, kSuggestionLimit);
    for (const std::u16string& name : names) {
        // Entries already in the list count towards the limit, and they also make the result true,
        // so a caller who wants to know whether names were found should pass an empty list.
        if (list.size() >= kSuggestionLimit)
            break;
        list.append(QString::fromStdU16String(name));
    }
    return !list.isEmpty();
}

// ---- type to find --------------------------------------------------------------------------------

std::optional<int> CTypeToFind::Find(char16_t character, const std::vector<QString>& symbols, int selected)
{
    // Only ASCII letters and digits take part. Any other character returns at once and leaves the
    // text gathered so far, and its time, as they were.
    const bool letter = (character >= u'A' && character <= u'Z') || (character >= u'a' && character <= u'z');
    const bool digit = character >= u'0' && character <= u'9';
    if (!letter && !digit)
        return std::nullopt;
    const std::int64_t now = m_clock();
    // The window runs from the last match, not the last key. After a miss, or once the window has
    // passed, the character starts a new search text.
    if (!m_matched || now - m_lastMatch > kWindowMs)
        m_text.clear();
    m_text.push_back(character >= u'a' && character <= u'z' ? static_cast<char16_t>(character - u'a' + u'A')
                                                             : character);
    const QString text = QString::fromStdU16String(m_text);
    const int count = static_cast<int>(symbols.size());
    // The search starts below the selected row and wraps round, trying the selected row last. With
    // AB, AC, B and the first selected, typing "a" finds AC. Typing "b" soon after, with AC
    // selected, searches for "AB": it passes B, wraps, and finds the first row.
    const int start = selected >= 0 && selected < count ? selected + 1 : 0;
    for (int step = 0; step < count; ++step) {
        const int position = (start + step) % count;
        // The gathered text is in upper case and the comparison is exact, so a symbol beginning
        // with a lower-case letter is not found.
        if (symbols[static_cast<std::size_t>(position)].startsWith(text, Qt::CaseSensitive)) {
            m_lastMatch = now;
            m_matched = true;
            return position;
        }
    }
    // A miss discards the whole text, the last character included, so the next key begins afresh
    // instead of extending a prefix that matches nothing.
    m_text.clear();
    m_matched = false;
    return std::nullopt;
}

}  // namespace VRK::Quotix
