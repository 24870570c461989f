/*
 * Turns keyboard, mouse and context-menu events of a watch grid into edits, moves and commands. An
 * event filter on the application sees events ahead of their widgets; a key press for the grid,
 * its cell editor or its suggestion list is packed into a plain record, judged by DecideWatchKey
 * and carried out by HandleKey. The text of a finished key cell is committed from the event loop
 * rather than at once, and keys pressed in between are held and replayed in order. The controller
 * and its key-entry object share the grid by reference, so the grid must outlive them.
 */
#include "quotix/grid/watch_key_controller.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStringListModel>

#include "quotix/grid/watch_grid.h"
#include "quotix/grid/watch_grid_refresh.h"
#include "ui/host_api_table.h"
#include "ui/grid/grid_sort_proxy.h"
#include "ui/mask_edit.h"

namespace VRK::Quotix {

using UI::CVRKPGridRow;

namespace {

// A typed letter finds the next row of that symbol; no setting turns it off.
constexpr bool kTypeToFind = true;

// The timer starts on the first call and runs on from there, so a result has no meaning as a time
// of day; only the difference between two results is useful.
std::int64_t SteadyMilliseconds()
{
    static const QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}

// Options are optional in the grid's services. The fallback is a static default object, so the
// returned reference stays valid and callers need no null check.
const GlobalWatchOptions& OptionsOf(const CWatchGrid& grid)
{
    static const GlobalWatchOptions none;
    return grid.Services().Options != nullptr ? *grid.Services().Options : none;
}

}  // namespace

// The caller takes ownership of the bare pointer; KeyEntryDeleter is its counterpart.
CWatchKeyController* CWatchGrid::MakeKeyController(CWatchGrid& grid) { return new CWatchKeyController(grid); }

// The grid owns its controller as a member, so the application's event filter goes while
// the grid is still whole.
void CWatchGrid::KeyEntryDeleter::operator()(CWatchKeyController* controller) const { delete controller; }

// No QObject parent is passed, because the grid deletes the controller itself through
// KeyEntryDeleter. The type-to-find helper receives its clock as a function pointer.
CWatchKeyController::CWatchKeyController(CWatchGrid& grid)
    : QObject(nullptr), m_grid(grid), m_typeToFind(&SteadyMilliseconds)
{
    // The key entry needs a host table by reference, so the global table stands in when the
    // services carry none. Methods that read Services().Host directly get no such fallback and
    // check for null.
    const UI::CHostApiTable& host = grid.Services().Host != nullptr ? *grid.Services().Host : UI::g_HostApiTable;
    // The grid's model is dereferenced here, so it must exist before the controller is made.
    m_entry = std::make_unique<CWatchKeyEntry>(*grid.GetGridModel(), grid.Rows(), static_cast<IKeyEntryView&>(*this), host, grid.Services().Hub,
                                               OptionsOf(grid));
    // The filter sits on the application because the editor and its list popup are separate
    // objects that come and go. The price is that events of unrelated widgets pass through too, so
    // eventFilter has to compare the watched object each time.
    qApp->installEventFilter(this);
}

// The filter is removed before the members are destroyed, so no event can reach eventFilter while
// m_entry is being torn down.
CWatchKeyController::~CWatchKeyController() { qApp->removeEventFilter(this); }

// The key entry works on its own copy of these three grid settings. Call this right before Commit,
// BeginEdit, RestoreCell or ApplyListChoice; otherwise they run with the values of an earlier
// call.
void CWatchKeyController::SyncIn()
{
    KeyEntryState& state = m_entry->State;
    state.ExcelOn = m_grid.IsExcelOn();
    state.CallColor = m_grid.Settings().CallColor;
    state.PutColor = m_grid.Settings().PutColor;
}

// ---- what the grid's key-cell editor asks --------------------------------------------------------

bool CWatchKeyController::FillSuggestions(int column, const QString&, QStringList& list) const
{
    // The text argument is ignored: the lookup below reads the open editor's current text, which
    // is why an open editor is required along with a host and a current row.
    const UI::CHostApiTable* host = m_grid.Services().Host;
    CVRKPGridRow* row = m_grid.GetCurSel();
    if (host == nullptr || row == nullptr || m_grid.KeyEditor() == nullptr)
        return false;
    // The callback lets the lookup read other cells of the same row; a cell without an item reads
    // as an empty string.
    return FillKeySuggestions(*host, column, m_grid.KeyEditor()->text(),
                              [row](int cell) { return row->GetItem(cell) ? row->GetItem(cell)->Text() : QString(); },
                              list);
}

// Queues the commit instead of running it, so the view can finish closing the editor first. The
// row travels as its id, because the pointer may no longer be good when the queued call runs; a
// null row travels as -1.
void CWatchKeyController::EndKeyEdit(CVRKPGridRow* row, int column, const QString& text)
{
    const int rowId = row != nullptr ? row->GetId() : -1;
    ++m_pendingCommits;
    QMetaObject::invokeMethod(
        this,
        [this, rowId, column, text] {
            // The count must drop before ReplayTypedAhead below, which sends nothing while a
            // commit is pending.
            --m_pendingCommits;
            // The row is looked up afresh, since it may have moved or gone since the edit ended.
            // If it is not found, Commit still runs and receives a null row.
            const int position = m_grid.GetGridModel()->FindRowById(rowId);
            CVRKPGridRow* target = position >= 0 ? m_grid.GetRow(position) : nullptr;
            SyncIn();
            m_entry->Commit(target, column, text);
            // Replay comes after Commit so that the held keys reach the cell that the commit may
            // have opened.
            ReplayTypedAhead();
        },
        Qt::QueuedConnection);
}

// ---- typing ahead of the commit ------------------------------------------------------------------

// A trader types the next cell's text right after Enter: the keys come before the commit has
// opened that cell, and on the grid they would move the selection by type-to-find instead.
bool CWatchKeyController::HoldTypedAhead(QObject* watched, QEvent* event)
{
    // Keys are held only while a commit is queued, and only those for the grid or its editor; keys
    // for other widgets go through untouched.
    if (m_pendingCommits == 0 || (watched != &m_grid && watched != m_grid.KeyEditor()))
        return false;
    // The cast relies on eventFilter calling this for key presses and releases alone. A clone is
    // needed because Qt's event object does not outlive its delivery.
    m_typedAhead.emplace_back(static_cast<QKeyEvent*>(event)->clone());
    return true;
}

// The pending count is tested again for each key, since a replayed key can itself end an edit.
// With A, Enter and 5 held, A and Enter are sent; if that Enter queues another commit, the count
// becomes 1, the loop stops, and 5 waits for the replay after that commit.
void CWatchKeyController::ReplayTypedAhead()
{
    while (!m_typedAhead.empty() && m_pendingCommits == 0) {
        // The key leaves the queue before it is sent, so a replay started during its delivery
        // cannot send it twice.
        const std::unique_ptr<QKeyEvent> key = std::move(m_typedAhead.front());
        m_typedAhead.pop_front();
        // The editor is asked for again on each round, because the previous key may have opened or
        // closed one. The event passes the application filter once more and is not held again, as
        // the pending count is zero.
        QWidget* target = m_grid.KeyEditor();
        QApplication::sendEvent(target != nullptr ? target : static_cast<QWidget*>(&m_grid), key.get());
    }
}

// The platform activates a suggestion list some time after it is shown. Keys typed before
// that can have hidden the list already (its cell committed), and Qt then takes the hidden
// (or, once deleted, no) window for the active one: the next cell's editor opens without
// the keyboard, and the keys go nowhere. The list is gone, so the grid's window is the one
// the trader types into.
void CWatchKeyController::TakeBackActivation(bool noWindow)
{
    // Nothing is done when the grid's window is already active or is itself not visible.
    QWidget* own = m_grid.window();
    QWidget* active = QApplication::activeWindow();
    if (active == own || !own->isVisible())
        return;
    // An active window that is visible keeps the activation, and a hidden one loses it. With no
    // active window at all, noWindow decides: false leaves things alone, since the user may have
    // switched to another program.
    if (active != nullptr ? active->isVisible() : !noWindow)
        return;
    QApplication::setActiveWindow(own);
}

// ---- the grid's key-entry commands ---------------------------------------------------------------

void CWatchGrid::OnInsertScript()
{
    WatchRow row;
    Rows().AddScriptRow(row, true, true);
}

bool CWatchGrid::OnUpdateInsertScript() { return !Services().DerivativeChain; }

void CWatchGrid::OnInsertScriptAfter()
{
    Rows().MarkInsertingRow();
    // A sorted or grouped grid places its rows by its own order, so "after this row" would not
    // hold there; the user gets a message instead.
    if (IsSortedOrGrouped()) {
        ShowRefusal(kRemoveSortingText);
        return;
    }
    WatchRow row;
    Rows().InsertScriptRowAfter(row, true, true);
    AdjustLayout();
}

bool CWatchGrid::OnUpdateInsertScriptAfter() { return !Services().DerivativeChain; }

void CWatchGrid::OnSecurityIdEditable()
{
    if (CWatchKeyController* keys = KeyEntry())
        keys->OnSecurityIdEditable();
}

bool CWatchGrid::OnUpdateSecurityIdEditable() { return !Services().DerivativeChain; }

void CWatchGrid::OnExcelOpen()
{
    if (CWatchKeyController* keys = KeyEntry())
        keys->OnExcelOpen();
}

bool CWatchGrid::OnUpdateExcelOpen() { return !Services().DerivativeChain; }

// Deleting needs a current row as well as a grid that is not a derivative chain; the insert
// commands above need only the latter.
bool CWatchGrid::OnUpdateDeleteScript() { return GetCurSel() != nullptr && !Services().DerivativeChain; }

void CWatchKeyController::OnSecurityIdEditable()
{
    if (m_host == nullptr)
        return;
    // The host flips the switch and returns its new state. Each cell item carries its own editable
    // flag, so the state is then copied into the rows that exist now.
    const bool editable = m_host->ToggleSecurityIdEditable();
    for (int position = 0; position < m_grid.GetRowCount(); ++position)
        if (UI::CVRKPGridItem* item = m_grid.GetRow(position)->GetItem(WatchCol::SecurityID))
            item->editable = editable;
}

void CWatchKeyController::ClearHighlight(CVRKPGridRow* row)
{
    // The refresh's clear takes the row's highlight out of the grid's marks too.
    if (CWatchQuoteRefresh* refresh = m_grid.QuoteRefresh())
        refresh->ClearRowHighlight(row);
}

void CWatchKeyController::OnExcelOpen()
{
    if (m_host != nullptr)
        m_host->SnapshotExcel(m_grid);
    m_grid.MarkExcelOpen();
}

QString CWatchKeyController::SecurityIdCommandCaption() const
{
    // The option is read on each call, so the caption follows the switch after it has been
    // toggled.
    return QString::fromStdU16String(SecurityIdCommandText(OptionsOf(m_grid).SecurityIdEditable));
}

std::pair<bool, bool> CWatchKeyController::OnUpdateSpareCommand() const
{
    // A derivative chain grid reports false for both values, whatever m_spareChecked holds.
    if (m_grid.Services().DerivativeChain)
        return {false, false};
    return {true, m_spareChecked};
}

// ---- the view the key entry uses -----------------------------------------------------------------

CVRKPGridRow* CWatchKeyController::CurrentRow() const { return m_grid.GetCurSel(); }
int CWatchKeyController::CurrentColumn() const { return m_grid.GetCurSelColumn(); }

void CWatchKeyController::SelectCell(CVRKPGridRow* row, int column, bool focus)
{
    m_grid.SelectCell(row, column, focus);
}

// Columns that IsKeyEditColumn accepts open through BeginKeyEdit; three more open through the
// view's ordinary edit call; for the rest only the focus moves to the grid.
void CWatchKeyController::OpenCell(CVRKPGridRow* row, int column)
{
    if (row == nullptr)
        return;
    // The editor opens with the keyboard focus in the grid.
    m_grid.setFocus(Qt::OtherFocusReason);
    if (IsKeyEditColumn(column)) {
        m_grid.BeginKeyEdit(row, column);
        return;
    }
    // The order quantity, the roll-over letter and the security id (while its switch is on)
    // open the same way, without a list.
    const bool securityId = column == WatchCol::SecurityID;
    if (column != WatchCol::OrderQty && column != WatchCol::RollOver && !securityId)
        return;
    if (securityId && !OptionsOf(m_grid).SecurityIdEditable)
        return;
    // A read-only cell is left closed, and a second editor is not started while one is open.
    if (m_grid.Rows().IsReadOnly(row, column) || m_grid.IsEditing())
        return;
    UI::CVRKPGridItem* item = row->GetItem(column);
    if (item == nullptr)
        return;
    item->editable = true;
    // The view works in sort-proxy coordinates, so the row is found by its id in the source model
    // and then mapped. An invalid result means the proxy does not show that cell, and there is
    // nothing to open.
    const int sourceRow = m_grid.GetGridModel()->FindRowById(row->GetId());
    const QModelIndex index =
        m_grid.GetSortProxy()->mapFromSource(m_grid.GetGridModel()->index(sourceRow, column));
    if (!index.isValid() || !m_grid.IsColumnVisible(column))
        return;
    // The current index must be set before edit(): showing the editor triggers the Show branch of
    // eventFilter, which asks the grid for its current row and column to begin the edit.
    m_grid.setCurrentIndex(index);
    m_grid.edit(index);
}

bool CWatchKeyController::HasOpenEditor() const { return m_grid.KeyEditor() != nullptr; }

void CWatchKeyController::DropEditorList()
{
    UI::CKORVMaskEdit* editor = m_grid.KeyEditor();
    QCompleter* completer = editor != nullptr ? editor->GetCompleter() : nullptr;
    if (completer == nullptr)
        return;
    QStringList list;
    // The list is rebuilt from the editor's present text after each typed change; the result also
    // decides whether the popup is shown or hidden.
    const bool filled = m_grid.FillAutoCompleteList(CurrentColumn(), editor->text(), list);
    if (auto* model = qobject_cast<QStringListModel*>(completer->model()))
        model->setStringList(list);
    if (filled) {
        // The strings were already selected for the typed text, so the prefix is cleared;
        // otherwise QCompleter would filter them a second time by its own matching.
        completer->setCompletionPrefix(QString());
        completer->complete();
    } else {
        completer->popup()->hide();
    }
}

void CWatchKeyController::SelectNextItem()
{
    StepCell(true);
    FocusGrid();
}

void CWatchKeyController::FocusGrid() { m_grid.setFocus(Qt::OtherFocusReason); }

void CWatchKeyController::RedrawRow(CVRKPGridRow* row)
{
    if (row != nullptr)
        m_grid.RowChanged(row);
}

void CWatchKeyController::AdjustLayout() { m_grid.AdjustLayout(); }
bool CWatchKeyController::IsColumnVisible(int column) const { return m_grid.IsColumnVisible(column); }
void CWatchKeyController::Beep() { QApplication::beep(); }

void CWatchKeyController::MessageBox(const std::u16string& caption, const std::u16string& text, int icon)
{
    // Without a host table no message appears, and the caller simply carries on.
    if (const UI::CHostApiTable* host = m_grid.Services().Host)
        host->ShowMessageBoxXML(&m_grid, caption, text, 0, icon, 0);
}

// A rewrite after a commit, not the user's command: a missing office is not asked again.
void CWatchKeyController::RewriteExcel() { m_grid.RewriteExcelWhenOn(); }

// ---- moving about ------------------------------------------------------------------------------------

bool CWatchKeyController::StepCell(bool forward, bool keepFirstColumn)
{
    // Moves the current cell one place along the visible columns, in the order they are shown, and
    // wraps between rows. With columns shown as 3, 0, 5, a forward step from column 5 in view row
    // 2 lands on column 3 in view row 3. Returns false, leaving the cell where it is, at either
    // end of the grid or without a current cell.
    const QModelIndex current = m_grid.currentIndex();
    if (!current.isValid())
        return false;
    std::vector<int> order;
    for (int column : m_grid.GetColumnOrderArray())
        if (m_grid.IsColumnVisible(column))
            order.push_back(column);
    if (order.empty())
        return false;
    const int sourceColumn = m_grid.GetSortProxy()->mapToSource(current).column();
    // This compares the column's identity and not its place, so with keepFirstColumn a backward
    // step stops at the exchange column wherever that column is shown.
    if (keepFirstColumn && !forward && sourceColumn == WatchCol::Exchange)
        return false;
    // From here on, place is an index into order and not a column number. A current column that is
    // not among the visible ones counts as place 0, so a forward step goes to place 1 if there is
    // one.
    const auto at = std::find(order.begin(), order.end(), sourceColumn);
    int place = at != order.end() ? static_cast<int>(at - order.begin()) : 0;
    int viewRow = current.row();
    const int lastPlace = static_cast<int>(order.size()) - 1;
    if (forward) {
        if (place < lastPlace) {
            ++place;
        } else if (viewRow + 1 < m_grid.model()->rowCount()) {
            ++viewRow;
            place = 0;
        } else {
            return false;
        }
    } else {
        if (place > 0) {
            --place;
        } else if (viewRow > 0) {
            --viewRow;
            place = lastPlace;
        } else {
            return false;
        }
    }
    // viewRow counts rows as shown, while GetRow expects a source position, hence the mapping.
    // Column 0 serves only to form an index for the row.
    const QModelIndex source =
        m_grid.GetSortProxy()->mapToSource(m_grid.model()->index(viewRow, 0));
    CVRKPGridRow* row = m_grid.GetRow(source.row());
    if (row == nullptr)
        return false;
    // SetCurSel takes the row's id and a source column, so the place is translated back through
    // order.
    m_grid.SetCurSel(row->GetId(), order[static_cast<std::size_t>(place)]);
    m_grid.scrollTo(m_grid.currentIndex());
    return true;
}

void CWatchKeyController::StepCurrentCell(bool forward)
{
    if (m_grid.GetCurSel() == nullptr)
        return;
    StepCell(forward, true);
    // StepCell returns before its own scroll when there is nowhere to go; this one still brings
    // the current cell into view.
    m_grid.scrollTo(m_grid.currentIndex());
}

// ---- the editor ------------------------------------------------------------------------------------

void CWatchKeyController::EndEditCommit()
{
    UI::CKORVMaskEdit* editor = m_grid.KeyEditor();
    if (editor == nullptr)
        return;
    if (QCompleter* completer = editor->GetCompleter())
        completer->popup()->hide();
    QAbstractItemDelegate* delegate = m_grid.itemDelegate();
    // The commit signal must come first, while the editor is still there to be read; the second
    // signal then closes it. NoHint asks the view not to open a neighbouring editor, since moving
    // on is decided by this class.
    emit delegate->commitData(editor);
    emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void CWatchKeyController::CancelEdit()
{
    UI::CKORVMaskEdit* editor = m_grid.KeyEditor();
    if (editor == nullptr)
        return;
    // The index is taken before the editor closes, so the restore below refers to the cell that
    // was being edited.
    const QModelIndex index = m_grid.currentIndex();
    if (QCompleter* completer = editor->GetCompleter())
        completer->popup()->hide();
    // No commitData is emitted here, which is how the typed text gets dropped.
    emit m_grid.itemDelegate()->closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    SyncIn();
    // The cell is written back only when the edit recorded a non-empty old value; an empty one
    // leaves the cell untouched.
    if (!m_entry->State.EditOldValue.isEmpty() && index.isValid())
        m_entry->RestoreCell(m_grid.GetCurSel(), m_grid.GetSortProxy()->mapToSource(index).column());
    FocusGrid();
}

// Puts the suggestion into the editor and then ends the edit, so it takes the same path as typed
// text. setText does not emit textEdited, so the list is not refilled by this change. With
// listChoice set, the key entry applies the choice before the text is committed.
void CWatchKeyController::TakeSuggestion(const QString& text, bool listChoice)
{
    UI::CKORVMaskEdit* editor = m_grid.KeyEditor();
    if (editor == nullptr)
        return;
    if (listChoice) {
        SyncIn();
        m_entry->ApplyListChoice(text);
    }
    editor->setText(text);
    EndEditCommit();
}

// Depending on the InsertBefore option, the key inserts a blank row at the current row, or appends
// one when there is none; with the option off, a script row goes in after the current one.
void CWatchKeyController::InsertRowWithKey()
{
    CWatchGridRows& rows = m_grid.Rows();
    rows.MarkInsertingRow();
    if (OptionsOf(m_grid).InsertBefore) {
        if (m_grid.GetCurSel() != nullptr)
            rows.InsertBlankRow();
        else
            rows.AddBlankRow();
        return;
    }
    WatchRow row;
    rows.InsertScriptRowAfter(row, true, true);
}

// Collects the state of grid, editor and list, lets DecideWatchKey choose, and carries out the
// choice. True consumes the key; false lets the event continue to its widget, as eventFilter
// returns this result.
bool CWatchKeyController::HandleKey(QKeyEvent* event)
{
    UI::CKORVMaskEdit* editor = m_grid.KeyEditor();
    QCompleter* completer = editor != nullptr ? editor->GetCompleter() : nullptr;
    QAbstractItemView* popup = completer != nullptr ? completer->popup() : nullptr;

    WatchKeyInput in;
    in.Key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    in.Shift = modifiers.testFlag(Qt::ShiftModifier);
    in.Ctrl = modifiers.testFlag(Qt::ControlModifier);
    in.Alt = modifiers.testFlag(Qt::AltModifier);
    // Qt reports Shift+Tab as a key of its own, Key_Backtab. Folding it into Tab with Shift set
    // leaves the decision one form to deal with.
    if (in.Key == Qt::Key_Backtab) {
        in.Key = Qt::Key_Tab;
        in.Shift = true;
    }
    in.PopupActive = popup != nullptr && popup->isVisible();
    // Selection and row count are taken from the list only while it is visible, so a hidden list
    // with leftover entries counts as empty.
    in.PopupHasSelection = in.PopupActive && popup->currentIndex().isValid();
    in.PopupCount = in.PopupActive ? completer->model()->rowCount() : 0;
    in.ChainGrid = m_grid.Services().DerivativeChain;
    in.RowSelected = m_grid.GetCurSel() != nullptr;
    in.RowEditing = editor != nullptr;
    in.HasCurrentCell = m_grid.currentIndex().isValid();
    in.TypeToFind = kTypeToFind;
    in.CurrentColumn = m_grid.GetCurSelColumn();
    const WatchKeyDecision decision = DecideWatchKey(in);
    // This may close the editor that the local pointer was taken from, so the NextCell and
    // PreviousCell branches ask the grid for its editor again.
    if (decision.CommitFirst)
        EndEditCommit();

    switch (decision.Action) {
    case WatchKeyAction::PassOn: return false;
    case WatchKeyAction::Swallow: return true;
    case WatchKeyAction::CommitSelectedSuggestion:
        TakeSuggestion(popup->currentIndex().data().toString(), false);
        return true;
    case WatchKeyAction::CommitFirstSuggestion: {
        // An empty first entry offers nothing to take, so the typed text is committed as it
        // stands.
        const QString first = completer->model()->index(0, 0).data().toString();
        if (first.isEmpty()) {
            EndEditCommit();
            return true;
        }
        // Tab counts as a choice from the list and also runs ApplyListChoice; another key that
        // leads here only commits the text.
        TakeSuggestion(first, in.Key == Qt::Key_Tab);
        return true;
    }
    case WatchKeyAction::NextCell:
        if (m_grid.KeyEditor() != nullptr)
            EndEditCommit();
        StepCell(true);
        return true;
    case WatchKeyAction::PreviousCell: {
        // Shift+Tab leaves a key cell as it was.
        if (m_grid.KeyEditor() != nullptr)
            CancelEdit();
        StepCell(false);
        const int column = m_grid.GetCurSelColumn();
        // RowEditing was read before the cancel. Shift+Tab out of an open cell therefore opens the
        // previous one as well, while from a merely selected cell it just moves.
        if (in.RowEditing && m_grid.KeyEditor() == nullptr && IsKeyboardEditColumn(column))
            OpenCell(m_grid.GetCurSel(), column);
        return true;
    }
    case WatchKeyAction::ClosePopup:
        // The grid takes the focus back from the editor, which ends its edit under the
        // held Esc: the cell keeps its text from before.
        popup->hide();
        CancelEdit();
        return true;
    case WatchKeyAction::CancelEdit: CancelEdit(); return true;
    case WatchKeyAction::CloseChainWatch:
        if (m_host != nullptr)
            m_host->CloseChainWatch(m_grid);
        return true;
    // The key still goes on to its widget after the insert, unlike with the other insert actions
    // below, which consume it.
    case WatchKeyAction::InsertBlankRowBefore: m_grid.Rows().InsertBlankRow(); return false;
    case WatchKeyAction::BeginKeyEdit:
        if (IsKeyboardEditColumn(in.CurrentColumn))
            OpenCell(m_grid.GetCurSel(), in.CurrentColumn);
        return true;
    case WatchKeyAction::EndEditCommit: EndEditCommit(); return true;
    case WatchKeyAction::OpenList: OpenCell(m_grid.GetCurSel(), in.CurrentColumn); return true;
    case WatchKeyAction::NextItem: StepCell(true); return true;
    case WatchKeyAction::InsertRowBefore: {
        WatchRow row;
        m_grid.Rows().InsertScriptRowBefore(row, false, false, true);
        return true;
    }
    // Clearing the highlight is a side effect: the key is passed on and keeps its normal work.
    case WatchKeyAction::ClearRowHighlight:
        ClearHighlight(m_grid.GetCurSel());
        return false;
    case WatchKeyAction::MoveRowUp: MoveRow(true); return true;
    case WatchKeyAction::MoveRowDown: MoveRow(false); return true;
    case WatchKeyAction::DeleteScripts: m_grid.OnWatchCommand(ID_DELETE_SCRIPT); return true;
    case WatchKeyAction::ClearAllHighlights:
        while (!m_grid.HighlightRows().empty())
            ClearHighlight(const_cast<CVRKPGridRow*>(m_grid.HighlightRows().begin()->first));
        return false;
    case WatchKeyAction::InsertRow: InsertRowWithKey(); return true;
    case WatchKeyAction::InsertScript: m_grid.OnWatchCommand(ID_INSERT_SCRIPT); return true;
    case WatchKeyAction::OpenContextMenu: OnContextMenu({}, true); return true;
    case WatchKeyAction::TypeToFind: {
        // A key without text, such as a lone modifier, is passed on, and so is a letter that finds
        // no row. Only the first character of the text is used.
        const QString text = event->text();
        return !text.isEmpty() && FindSymbolByTyping(text.at(0).unicode());
    }
    }
    return false;
}

bool CWatchKeyController::FindSymbolByTyping(char16_t character)
{
    CVRKPGridRow* selected = m_grid.GetCurSel();
    if (!TypeToFindApplies(m_grid.IsColumnVisible(WatchCol::Symbol), selected != nullptr, m_grid.IsEditing(),
                           m_grid.GetCurSelColumn()))
        return false;
    // The rows in the order the grid shows them.
    const int count = m_grid.model()->rowCount();
    // The two vectors run in parallel, indexed by view row, so a place found in symbols also picks
    // the row.
    std::vector<QString> symbols;
    std::vector<CVRKPGridRow*> rows;
    symbols.reserve(static_cast<std::size_t>(count));
    // Stays -1 when no shown row is the selected one.
    int selectedPlace = -1;
    for (int viewRow = 0; viewRow < count; ++viewRow) {
        const QModelIndex source = m_grid.GetSortProxy()->mapToSource(m_grid.model()->index(viewRow, 0));
        CVRKPGridRow* row = m_grid.GetRow(source.row());
        // A missing row is stored too, with an empty symbol, because skipping it would shift the
        // later entries away from their view rows.
        rows.push_back(row);
        symbols.push_back(row != nullptr && row->GetItem(WatchCol::Symbol) ? row->GetItem(WatchCol::Symbol)->Text()
                                                                           : QString());
        if (row == selected)
            selectedPlace = viewRow;
    }
    const std::optional<int> found = m_typeToFind.Find(character, symbols, selectedPlace);
    if (!found)
        return false;
    CVRKPGridRow* target = rows[static_cast<std::size_t>(*found)];
    m_grid.SetCurSel(target->GetId(), WatchCol::Symbol);
    m_grid.EnsureVisible(target->GetId(), false);
    FocusGrid();
    return true;
}

// Moves a script by exchanging the contents of two neighbouring rows; the row objects keep their
// places and ids.
void CWatchKeyController::MoveRow(bool up)
{
    CVRKPGridRow* row = m_grid.GetCurSel();
    const int selectedRows =
        m_grid.selectionModel() != nullptr ? static_cast<int>(m_grid.selectionModel()->selectedRows().size()) : 0;
    const int position = row != nullptr ? m_grid.GetGridModel()->FindRowById(row->GetId()) : -1;
    const RowMoveDecision decision =
        DecideRowMove(up, row != nullptr, m_grid.IsSortedOrGrouped(), selectedRows, position, m_grid.GetRowCount());
    // A refusal comes with a text to show; an outcome that is neither Refuse nor Move ends the
    // call silently.
    if (decision.Outcome == RowMoveOutcome::Refuse) {
        MessageBox(kWatchGridCaption, decision.Text, 6);
        FocusGrid();
        return;
    }
    if (decision.Outcome != RowMoveOutcome::Move)
        return;
    // Going up from position 4 picks row 3, going down picks row 5. The index is not checked here,
    // so DecideRowMove must answer Move only when that neighbour exists; it receives the position
    // and the row count for this.
    CVRKPGridRow* other = m_grid.GetRow(position + (up ? -1 : 1));
    const int column = m_grid.GetCurSelColumn();
    m_grid.Rows().MarkModified();
    m_grid.Rows().SwapRows(*row, *other);
    // The row's highlight goes with its script.
    m_grid.SwapRowMarks(row, other);
    // After the swap the script sits in the other row, so the selection follows it there, in the
    // column it had before.
    m_grid.SetCurSel(other->GetId(), column);
    m_grid.EnsureVisible(other->GetId(), false);
}

// ---- the context menu ----------------------------------------------------------------------------

WatchMenuPlan CWatchKeyController::MenuPlan() const
{
    WatchMenuInput input;
    input.ChainGrid = m_grid.Services().DerivativeChain;
    input.VelmothLoaded = OptionsOf(m_grid).SiblingPresent;
    if (m_host != nullptr) {
        // Without a host both lists stay empty, and the menu is planned from the remaining inputs
        // alone.
        input.OtherWatches = m_host->OtherWatchNames(m_grid);
        input.SavedWatchPaths = m_host->SavedWatchPaths();
    }
    return BuildWatchMenu(input);
}

// Builds the menu from the plan and returns it. Once closed it deletes itself, so a caller must
// not keep the pointer; with show false it is filled but not opened, and the grid remains its
// parent.
QMenu* CWatchKeyController::OnContextMenu(QPoint viewportPoint, bool fromKeyboard, bool show)
{
    QPoint point = viewportPoint;
    // A keyboard request has no useful mouse position, so the menu opens at the lower right corner
    // of the current cell. Like the point passed in, visualRect uses viewport coordinates.
    if (fromKeyboard && m_grid.currentIndex().isValid())
        point = m_grid.visualRect(m_grid.currentIndex()).bottomRight();
    const WatchMenuPlan plan = MenuPlan();
    if (!m_grid.Services().DerivativeChain)
        m_grid.SetCopySettingsTargets(plan.CopySettingsTargets);
    if (m_host != nullptr)
        m_host->SetSavedWatchMenu(plan.SavedWatches);

    auto* menu = new QMenu(&m_grid);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool chain = m_grid.Services().DerivativeChain;
    const bool rowSelected = m_grid.GetCurSel() != nullptr;
    // A std::function is used so that the lambda can call itself for nested menus. Capturing by
    // reference works because it runs only before this method returns.
    std::function<void(QMenu*, const std::vector<WatchMenuItem>&)> fill = [&](QMenu* target,
                                                                             const std::vector<WatchMenuItem>& items) {
        for (const WatchMenuItem& item : items) {
            switch (item.Type) {
            case WatchMenuItem::Kind::Separator: target->addSeparator(); break;
            case WatchMenuItem::Kind::Popup:
                // The grid fills this submenu itself, one run of ids at a time. Children 1, 2,
                // separator, 3 lead to a call with 1 and 2, a separator, and a final call with 3
                // after the loop.
                if (item.Text == u"Column Header") {
                    QMenu* columns = target->addMenu(QStringLiteral("Column Header"));
                    std::vector<int> ids;
                    for (const WatchMenuItem& child : item.Children) {
                        if (child.Type == WatchMenuItem::Kind::Separator) {
                            m_grid.AddColumnHeaderCommands(columns, ids);
                            columns->addSeparator();
                            ids.clear();
                        } else {
                            ids.push_back(child.Id);
                        }
                    }
                    m_grid.AddColumnHeaderCommands(columns, ids);
                } else {
                    fill(target->addMenu(QString::fromStdU16String(item.Text)), item.Children);
                }
                break;
            case WatchMenuItem::Kind::Command: {
                QAction* action = target->addAction(QString::fromStdU16String(item.Text));
                // The id is copied because item belongs to the local plan, which is gone by the
                // time the user picks a command.
                const int id = item.Id;
                action->setData(id);
                // Both the general rule for this kind of grid and the grid's own update handler
                // must allow the command.
                action->setEnabled(WatchCommandEnabled(id, chain, rowSelected) && m_grid.OnUpdateWatchCommand(id));
                // The grid is the receiver and the captured pointer, so the connection ends when
                // the grid is destroyed.
                connect(action, &QAction::triggered, &m_grid, [grid = &m_grid, id] { grid->OnWatchCommand(id); });
                break;
            }
            }
        }
    };
    fill(menu, plan.Items);
    // popup() returns at once, so the chosen command runs later from the event loop.
    if (show)
        menu->popup(m_grid.viewport()->mapToGlobal(point));
    return menu;
}

// ---- events --------------------------------------------------------------------------------------------

bool CWatchKeyController::eventFilter(QObject* watched, QEvent* event)
{
    // Event types that no branch uses leave first, which keeps the cost low for the rest of the
    // application.
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::Show &&
        type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick &&
        type != QEvent::ContextMenu && type != QEvent::FocusOut)
        return QObject::eventFilter(watched, event);
    // Holding comes before the key handling, or HandleKey would act on the grid while a commit is
    // still due. Releases are held with their presses so that the replay keeps them in order.
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && HoldTypedAhead(watched, event))
        return true;
    UI::CKORVMaskEdit* editor = m_grid.KeyEditor();
    // The list's popup is made on first use; its own events are not ours to look at then.
    if (m_inFilter)
        return QObject::eventFilter(watched, event);
    m_inFilter = true;
    QAbstractItemView* popup =
        editor != nullptr && editor->GetCompleter() != nullptr ? editor->GetCompleter()->popup() : nullptr;
    m_inFilter = false;
    switch (type) {
    case QEvent::KeyPress:
        // With the list open, keys can arrive at the popup instead of the editor, so all three
        // receivers lead to the same handler.
        if (watched == &m_grid || (editor != nullptr && watched == editor) || (popup != nullptr && watched == popup))
            return HandleKey(static_cast<QKeyEvent*>(event));
        break;
    case QEvent::FocusOut:
        // The editor's own list taking the focus, or another window, does not end the edit;
        // a click elsewhere in the program does.
        if (editor != nullptr && watched == editor) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // A list already hidden that took the activation: the grid's window takes it back
            // once Qt has finished moving it.
            if (reason == Qt::ActiveWindowFocusReason)
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        // The edit may have ended before this queued call runs, so the editor is
                        // checked again. Passing false leaves the activation alone when no window
                        // of this program has it.
                        if (m_grid.KeyEditor() != nullptr)
                            TakeBackActivation(false);
                    },
                    Qt::QueuedConnection);
            // An application filter runs before the editor and the filters set on it, so
            // swallowing the event keeps the delegate from seeing the loss of focus and closing
            // the editor.
            if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
                return true;
        }
        break;
    case QEvent::Show:
        if (editor != nullptr && watched == editor) {
            // Shown before the view gives it the focus, which goes nowhere in a window that is
            // not the active one.
            TakeBackActivation(true);
            // The list follows every key typed into the cell.
            if (m_listEditor != editor) {
                // Remembering the editor keeps a repeated Show from connecting again, which would
                // refill the list twice for each typed key.
                m_listEditor = editor;
                connect(editor, &QLineEdit::textEdited, this, [this] { DropEditorList(); });
            }
            // Typed or pasted text stops at the cell's width.
            const int width = KeyCellWidth(m_grid.GetCurSelColumn());
            // A width of zero or less means the column sets no limit, and the length goes back to
            // 32767, the default of QLineEdit.
            editor->setMaxLength(width > 0 ? width : 32767);
            SyncIn();
            // Starting from the Show event covers the editor however it was opened, through
            // BeginKeyEdit or through the view's edit call.
            m_entry->BeginEdit(m_grid.GetCurSel(), m_grid.GetCurSelColumn());
        }
        break;
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        if (popup != nullptr && popup->isVisible() && watched == popup->viewport()) {
            QModelIndex index = popup->currentIndex();
            if (!index.isValid())
                index = popup->indexAt(mouse->position().toPoint());
            if (index.isValid()) {
                // The press is consumed, so the popup does not act on it as well. The text is
                // committed without the ApplyListChoice step.
                TakeSuggestion(index.data().toString(), false);
                return true;
            }
        } else if (watched == m_grid.viewport()) {
            // The filter runs before the grid handles the click, so the current row here is still
            // the one being left.
            ClearHighlight(m_grid.GetCurSel());
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        // By the release the grid has updated its selection, so this clears the rows just
        // selected, adding to what the press cleared. Selected indexes are in view order and must
        // be mapped to source rows.
        if (watched == m_grid.viewport() && m_grid.selectionModel() != nullptr)
            for (const QModelIndex& index : m_grid.selectionModel()->selectedRows()) {
                const QModelIndex source = m_grid.GetSortProxy()->mapToSource(index);
                ClearHighlight(m_grid.GetRow(source.row()));
            }
        break;
    case QEvent::MouseButtonDblClick:
        // A double click neither opens an editor nor reaches the grid.
        if (watched == m_grid.viewport())
            return true;
        break;
    case QEvent::ContextMenu:
        if (watched == m_grid.viewport() || watched == &m_grid) {
            const auto* menuEvent = static_cast<QContextMenuEvent*>(event);
            // OnContextMenu expects viewport coordinates. An event on the grid itself is measured
            // from the grid's corner, which the frame and headers set apart from the viewport's.
            const QPoint point = watched == &m_grid ? m_grid.viewport()->mapFrom(&m_grid, menuEvent->pos())
                                                    : menuEvent->pos();
            OnContextMenu(point, menuEvent->reason() == QContextMenuEvent::Keyboard);
            // Consuming the event keeps a request made on the viewport from going on to the grid
            // and opening a second menu.
            return true;
        }
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace VRK::Quotix
