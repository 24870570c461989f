/*
 * Runs the two broker grids on top of CKORVUGridCtrl: selection, Tab movement, one shared in-place
 * editor, and the passing of results to the models. A cell is addressed by grid row id and column,
 * and ViewIndex and mapToSource translate between that and the sorted view. An edit goes from
 * OnBeginInplaceEdit to EndEdit, which hands the text to the derived grid's OnEndInplaceEdit; that
 * updates the model and then the cells. m_suppressTab links the two halves of a Tab press: a
 * commit that has already placed the selection, or a refused name, sets it so that OnTab does not
 * step once more.
 */
#include "settings/broker_info_grids.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QToolTip>

#include <algorithm>

namespace VRK::Settings {

namespace {

constexpr int kAlignLeft = 0;
constexpr int kNoImage = -1;

}  // namespace

// ---- both grids ----------------------------------------------------------------------------------

CBrokerInfoGrid::CBrokerInfoGrid(CBrokerInfoRules& rules, QWidget* parent) : CKORVUGridCtrl(parent), m_rules(rules)
{
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The view's built-in Tab navigation stays off so that it cannot compete with OnTab, which has
    // its own cell order and its own exits from the grid.
    setTabKeyNavigation(false);
    setFocusPolicy(Qt::StrongFocus);
    // No row header: the locked columns' overlay starts at the grid's left edge, where it
    // would cover one.
    EnableHeaderSort(false);
    // Mouse events over the locked columns reach the overlay's viewport, not ours.
    viewport()->installEventFilter(this);
    GetLockedView()->viewport()->installEventFilter(this);
    GetLockedView()->setSelectionBehavior(QAbstractItemView::SelectItems);
    GetLockedView()->setMouseTracking(true);
}

CBrokerInfoGrid::~CBrokerInfoGrid() = default;

// The position is a row of the source model, not a row as shown, so an index from the sorted view
// must pass through mapToSource first. Gives -1 when no row stands there.
int CBrokerInfoGrid::RowIdAtPosition(int position) const
{
    const VRK::UI::CVRKPGridRow* row = GetRow(position);
    return row != nullptr ? row->GetId() : -1;
}

// Goes from row id to source position to sorted index, because sorting can make the shown row
// differ from the source row. The result is an invalid index when the id is unknown, and callers
// rely on that to detect a row that is gone.
QModelIndex CBrokerInfoGrid::ViewIndex(int rowId, int column) const
{
    const int position = GetGridModel()->FindRowById(rowId);
    if (position < 0)
        return {};
    return GetSortProxy()->mapFromSource(GetGridModel()->index(position, column));
}

// Builds the order Tab follows, afresh at each call, so sorting, hidden columns and moved headers
// are taken into account. With header order 0, 1, 2 and column 2 locked, the stable partition
// gives 2, 0, 1: locked columns come first and each group keeps its header order.
std::vector<std::pair<int, int>> CBrokerInfoGrid::Cells() const
{
    std::vector<int> columns;
    for (int visual = 0; visual < horizontalHeader()->count(); ++visual) {
        const int column = horizontalHeader()->logicalIndex(visual);
        if (IsColumnVisible(column))
            columns.push_back(column);
    }
    // Locked columns show first, whatever their header position.
    std::stable_partition(columns.begin(), columns.end(), [this](int column) { return IsColumnLocked(column); });
    std::vector<std::pair<int, int>> cells;
    for (int shown = 0; shown < GetSortProxy()->rowCount(); ++shown) {
        const QModelIndex source = GetSortProxy()->mapToSource(GetSortProxy()->index(shown, 0));
        const int rowId = RowIdAtPosition(source.row());
        for (const int column : columns)
            cells.emplace_back(rowId, column);
    }
    return cells;
}

std::pair<int, int> CBrokerInfoGrid::CurrentCell() const
{
    const QModelIndex current = currentIndex();
    // A current index that is not selected counts as no cell. Qt keeps the two states apart, and
    // clearing the selection alone can leave a current index behind.
    if (!current.isValid() || !selectionModel()->isSelected(current))
        return {-1, -1};
    const QModelIndex source = GetSortProxy()->mapToSource(current);
    return {RowIdAtPosition(source.row()), source.column()};
}

bool CBrokerInfoGrid::SelectCell(int rowId, int column)
{
    const QModelIndex index = ViewIndex(rowId, column);
    if (!index.isValid())
        return false;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
    return true;
}

void CBrokerInfoGrid::SelectFirstCell()
{
    const auto cells = Cells();
    if (!cells.empty())
        SelectCell(cells.front().first, cells.front().second);
}

void CBrokerInfoGrid::SelectLastCell()
{
    const auto cells = Cells();
    if (!cells.empty())
        SelectCell(cells.back().first, cells.back().second);
}

QString CBrokerInfoGrid::CellText(int rowId, int column) const
{
    const VRK::UI::CVRKPGridRow* row = GetRow(GetGridModel()->FindRowById(rowId));
    const VRK::UI::CVRKPGridItem* item = row != nullptr ? row->GetItem(column) : nullptr;
    return item != nullptr ? item->Text() : QString();
}

// Changes the shown text only; the model must be updated separately by the caller. A row or item
// that does not exist is passed over without notice.
void CBrokerInfoGrid::SetCellText(int rowId, int column, const QString& text)
{
    VRK::UI::CVRKPGridRow* row = GetRow(GetGridModel()->FindRowById(rowId));
    if (row == nullptr || row->GetItem(column) == nullptr)
        return;
    row->GetItem(column)->SetText(text);
    RowChanged(row);
}

// The next row is the next one as shown, not the next in the source model. Moving also sets
// m_suppressTab, so the Tab that ended the edit does not advance a second time. On the last shown
// row neither the selection nor the flag changes.
bool CBrokerInfoGrid::MoveToNextRowName(int rowId)
{
    const QModelIndex here = ViewIndex(rowId, 0);
    if (!here.isValid() || here.row() + 1 >= GetSortProxy()->rowCount())
        return false;
    const QModelIndex next = GetSortProxy()->index(here.row() + 1, 0);
    selectionModel()->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect);
    scrollTo(next);
    m_suppressTab = true;
    return true;
}

void CBrokerInfoGrid::Refresh()
{
    AdjustLayout();
    viewport()->update();
    // The locked columns are painted by a view of their own, so redrawing the main viewport alone
    // would leave them stale.
    GetLockedView()->viewport()->update();
}

// The editor is created once and then only hidden between edits, so its visibility, not its
// existence, tells whether an edit is open.
bool CBrokerInfoGrid::IsEditing() const { return m_edit != nullptr && m_edit->isVisible(); }

void CBrokerInfoGrid::OnBeginInplaceEdit(int rowId, int column)
{
    if (rowId < 0 || !IsCellEditable(rowId, column))
        return;
    // There is one editor for the whole grid, so an edit still open elsewhere must be committed
    // before its text, row and column are overwritten below.
    EndEdit();
    // The check uses the name stored in the row, whichever column is to be edited. On a refusal
    // from another column the selection goes to column 0, where the name in question stands.
    if (!CheckName(CellText(rowId, 0).toStdString(), rowId)) {
        if (column != 0)
            SelectCell(rowId, 0);
        return;
    }
    const QModelIndex index = ViewIndex(rowId, column);
    if (!index.isValid())
        return;
    SelectCell(rowId, column);
    if (m_edit == nullptr) {
        // A child of the grid, not of a viewport, so it lies over the locked columns too.
        m_edit = new QLineEdit(this);
        m_edit->setFrame(false);
        m_edit->installEventFilter(this);
    }
    // The rectangle must come from the view that draws the cell, the overlay for a locked column.
    // It is in that viewport's coordinates, while the editor is a child of the grid, hence the
    // mapTo below.
    const bool locked = IsColumnLocked(column) && GetLockedView()->isVisible();
    QAbstractItemView* view = locked ? static_cast<QAbstractItemView*>(GetLockedView()) : this;
    const QRect cell = view->visualRect(index);
    m_edit->setGeometry(QRect(view->viewport()->mapTo(this, cell.topLeft()), cell.size()));
    m_edit->setText(CellText(rowId, column));
    m_edit->selectAll();
    m_editRow = rowId;
    m_editColumn = column;
    m_edit->show();
    m_edit->raise();
    m_edit->setFocus(Qt::OtherFocusReason);
}

// True means that an edit was open, not that its text was accepted: CLinkGrid can refuse a name
// and have the editor open again by the time this returns.
bool CBrokerInfoGrid::EndEdit()
{
    if (!IsEditing() || m_ending)
        return false;
    // Hiding the editor and moving the focus can send it a FocusOut, which eventFilter answers
    // with EndEdit. The flag turns such a nested call away, so the text is not committed twice.
    m_ending = true;
    const QString text = m_edit->text();
    // Row and column are copied before the hook runs, because the hook may begin another edit and
    // overwrite both members.
    const int rowId = m_editRow;
    const int column = m_editColumn;
    m_edit->hide();
    setFocus(Qt::OtherFocusReason);
    OnEndInplaceEdit(rowId, column, text);
    m_ending = false;
    return true;
}

// Leaves without calling OnEndInplaceEdit, so the typed text is dropped and the model and cell
// keep their former values.
void CBrokerInfoGrid::CancelEdit()
{
    if (!IsEditing())
        return;
    m_edit->hide();
    setFocus(Qt::OtherFocusReason);
}

// Commits first and reads the cells afterwards, since the commit can move the selection or change
// the order of rows. Take rows a and b with columns 0, 1, 2: Tab while editing (a, 2) in the
// segment grid commits, moves to (b, 0) and sets m_suppressTab; the flag is then cleared and the
// selection stays. Without it the same key press would land on (b, 1).
void CBrokerInfoGrid::OnTab(bool back)
{
    EndEdit();
    const auto cells = Cells();
    const std::pair<int, int> current = CurrentCell();
    const auto at = std::find(cells.begin(), cells.end(), current);
    if (!back) {
        if (cells.empty() || (at != cells.end() && at + 1 == cells.end())) {
            // Leaving the grid drops the current cell as well as the selection. focusInEvent picks
            // a first or last cell only when there is none, so a leftover cell would be taken up
            // again on return.
            clearSelection();
            setCurrentIndex({});
            emit FocusNext();
            return;
        }
        if (m_suppressTab) {
            // Ending the edit already moved the selection, or refused a name.
            m_suppressTab = false;
            return;
        }
        if (at == cells.end()) {
            SelectCell(cells.front().first, cells.front().second);
            return;
        }
        // A forward step is made only when the row's name passes the check; otherwise the
        // selection stays where it is. Going back needs no such check.
        if (CheckName(CellText(current.first, 0).toStdString(), current.first))
            SelectCell((at + 1)->first, (at + 1)->second);
        return;
    }
    // With no cells, no current cell or the first cell current, there is nothing before to go to
    // and Shift+Tab leaves the grid. The test also keeps at - 1 below from stepping before the
    // start of the vector.
    if (cells.empty() || at == cells.begin() || at == cells.end()) {
        clearSelection();
        setCurrentIndex({});
        emit FocusPrevious();
        return;
    }
    SelectCell((at - 1)->first, (at - 1)->second);
}

void CBrokerInfoGrid::OnEnterKey()
{
    const auto [rowId, column] = CurrentCell();
    OnBeginInplaceEdit(rowId, column);
}

bool CBrokerInfoGrid::event(QEvent* event)
{
    // Tab belongs to the grid's own cycle, before the widget's focus chain sees it.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // Shift+Tab may arrive as Backtab or as Tab with the Shift modifier; both go
            // backwards.
            OnTab(key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return CKORVUGridCtrl::event(event);
}

void CBrokerInfoGrid::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        setFocus(Qt::OtherFocusReason);
        emit CloseRequested();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Consumed either way: Enter in a grid never presses the dialog's default button.
        if (!IsEditing())
            OnEnterKey();
        return;
    // F2 goes through the same virtual OnEnterKey as Enter, so an override in a derived grid
    // governs both keys.
    case Qt::Key_F2:
        if (!IsEditing())
            OnEnterKey();
        return;
    case Qt::Key_Delete:
        if (!IsEditing())
            OnDeleteKey();
        return;
    default:
        CKORVUGridCtrl::keyPressEvent(event);
    }
}

// A cell that is already current is kept. Otherwise Tab enters at the first cell and Shift+Tab at
// the last, while other focus reasons, such as a mouse click, select nothing here.
void CBrokerInfoGrid::focusInEvent(QFocusEvent* event)
{
    CKORVUGridCtrl::focusInEvent(event);
    if (CurrentCell().first >= 0)
        return;
    if (event->reason() == Qt::TabFocusReason)
        SelectFirstCell();
    else if (event->reason() == Qt::BacktabFocusReason)
        SelectLastCell();
}

// Serves the main view and the locked overlay alike, with positions taken in the given view's
// viewport. True consumes the event; false lets it go on to the view.
bool CBrokerInfoGrid::ViewportEvent(QAbstractItemView* view, QEvent* event)
{
    const auto cellAt = [&](const QPoint& pos) -> std::pair<int, int> {
        const QModelIndex index = view->indexAt(pos);
        if (!index.isValid())
            return {-1, -1};
        const QModelIndex source = GetSortProxy()->mapToSource(index);
        return {RowIdAtPosition(source.row()), source.column()};
    };
    switch (event->type()) {
    case QEvent::MouseButtonDblClick: {
        const auto [rowId, column] = cellAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        // A double-click on empty space gives row id -1, which OnBeginInplaceEdit turns away.
        OnBeginInplaceEdit(rowId, column);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            const auto [rowId, column] = cellAt(mouse->position().toPoint());
            if (rowId >= 0)
                OnCellClicked(rowId, column);
        }
        // The release is passed on even after a click was handled, so the view can finish its own
        // mouse processing.
        return false;
    }
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto [rowId, column] = cellAt(help->pos());
        const QString tip = rowId >= 0 ? ToolTipOf(rowId) : QString();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, view->viewport());
        return true;
    }
    case QEvent::ContextMenu:
        ShowContextMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    default:
        return false;
    }
}

bool CBrokerInfoGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && m_edit != nullptr) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            switch (key->key()) {
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
                OnTab(key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier));
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                EndEdit();
                return true;
            case Qt::Key_Escape:
                CancelEdit();
                return true;
            default:
                return false;
            }
        }
        // Accepting ShortcutOverride makes Qt deliver the key as an ordinary key press instead of
        // trying it as a shortcut. Enter and Escape then reach the branch above and act on the
        // edit, not on the dialog.
        if (event->type() == QEvent::ShortcutOverride) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                event->accept();
                return true;
            }
        }
        // A click elsewhere ends the edit; a message box taking the focus does not.
        if (event->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::MouseFocusReason || reason == Qt::OtherFocusReason)
                if (!m_ending && QApplication::activeModalWidget() == window())
                    EndEdit();
        }
        return false;
    }
    if (watched == viewport())
        return ViewportEvent(this, event) || CKORVUGridCtrl::eventFilter(watched, event);
    if (watched == GetLockedView()->viewport())
        return ViewportEvent(GetLockedView(), event) || CKORVUGridCtrl::eventFilter(watched, event);
    return CKORVUGridCtrl::eventFilter(watched, event);
}

// ---- segments ------------------------------------------------------------------------------------

CSegmentGrid::CSegmentGrid(CBrokerInfoRules& rules, const std::set<std::string>& exchanges, QWidget* parent)
    : CBrokerInfoGrid(rules, parent)
{
    SetGridName("SegmentGrid");
    LoadColumnProfile();
    CreateColumns();
    // The model decides which rows exist and calls back for each one; the callback adds the grid
    // row and returns its id, which ties the record to the row. The columns are already in place
    // by then.
    m_model.Fill(exchanges, [this] {
        VRK::UI::CVRKPGridRow* row = AddRow();
        row->EnsureColumns(3);
        return row->GetId();
    });
    for (const int rowId : m_model.RowIds())
        SetCellText(rowId, kSegment, QString::fromStdString(m_model.RecordOfRow(rowId)->Segment));
}

CSegmentGrid::~CSegmentGrid() = default;

void CSegmentGrid::CreateColumns()
{
    InsertProfileColumn("ColSegment", kSegment, u"Segment", 159, kAlignLeft, 1, 0, 1, kNoImage, 0);
    InsertProfileColumn("ColMemberCode", kMemberCode, u"MemberCode", 159, kAlignLeft, 1, 0, 1, kNoImage, 0);
    InsertProfileColumn("ColRegulatorRegNumber", kRegistrationNo, u"RegulatorRegNumber", 160, kAlignLeft, 1, 0, 0,
                        kNoImage, 0);
    ApplyColumnOrder();
}

// The segment column is closed even to the administrator, because a server row finds its grid row
// by the segment. A row without a record in the model cannot be edited either.
bool CSegmentGrid::IsCellEditable(int rowId, int column) const
{
    return m_rules.IsAdministrator() && column != kSegment && m_model.RecordOfRow(rowId) != nullptr;
}

void CSegmentGrid::UpdateSegmentRow(const SegmentRow& row)
{
    const std::optional<int> rowId = m_model.UpdateSegmentRow(row);
    if (!rowId)
        return;
    // The cells are filled from the model's record, not from the incoming row, so the grid shows
    // what the model holds after the update.
    const SegmentRow* record = m_model.RecordOfRow(*rowId);
    SetCellText(*rowId, kMemberCode, QString::fromStdString(record->MemberCode));
    SetCellText(*rowId, kRegistrationNo, QString::fromStdString(record->RegistrationNo));
}

bool CSegmentGrid::CheckSegmentName(const std::string& name, int rowId)
{
    // Written on both outcomes: a refusal holds the next forward Tab, and a name that passes
    // clears a flag left from before.
    m_suppressTab = !m_model.CheckSegmentName(name, rowId);
    if (m_suppressTab)
        m_rules.TellNameExists(kSegmentExists);
    return !m_suppressTab;
}

// The registration number is the last field of a row, so committing it goes on to the next row's
// first cell. A member code leaves the selection in place, and a Tab then steps on from there in
// the usual way.
void CSegmentGrid::OnEndInplaceEdit(int rowId, int column, const QString& text)
{
    const std::string typed = text.toStdString();
    switch (column) {
    case kMemberCode:
        m_model.SetMemberCode(rowId, typed);
        SetCellText(rowId, column, text);
        break;
    case kRegistrationNo:
        m_model.SetRegistrationNo(rowId, typed);
        SetCellText(rowId, column, text);
        MoveToNextRowName(rowId);
        break;
    default:
        break;
    }
}

void CSegmentGrid::OnEnterKey()
{
    // Enter edits from the segment cell only, as F2 would; elsewhere it does nothing.
    const auto [rowId, column] = CurrentCell();
    if (column == kSegment)
        OnBeginInplaceEdit(rowId, column);
}

// ---- links ---------------------------------------------------------------------------------------

CLinkGrid::CLinkGrid(CBrokerInfoRules& rules, std::function<void(const std::string&)> openLink, QWidget* parent)
    : CBrokerInfoGrid(rules, parent), m_openLink(std::move(openLink))
{
    SetGridName("LinkGrid");
    LoadColumnProfile();
    CreateColumns();
}

CLinkGrid::~CLinkGrid() = default;

void CLinkGrid::CreateColumns()
{
    if (m_rules.IsAdministrator()) {
        InsertProfileColumn("ColName", kName, u"Name", 239, kAlignLeft, 1, 0, 1, kNoImage, 0);
        InsertProfileColumn("ColSite", kSite, u"Site", 239, kAlignLeft, 1, 0, 1, kNoImage, 0);
    } else {
        InsertProfileColumn("ColName", kName, u"Name", 245, kAlignLeft, 0, 1, 1, kNoImage, 0);
        // Other users see one column instead of two, and it gets 478, the sum of the
        // administrator's two at 239 each.
        InsertProfileColumn("ColSite", kSite, u"Site", 478, kAlignLeft, 1, 0, 1, kNoImage, 0);
    }
    ApplyColumnOrder();
}

bool CLinkGrid::IsCellEditable(int rowId, int column) const
{
    return m_rules.IsAdministrator() && (column == kName || column == kSite);
}

void CLinkGrid::ShowSite(int rowId, const std::string& name, const std::string& site)
{
    // The address is kept apart from the cell text, because for other users the cell shows the
    // name. Clicks and tooltips read it from this map.
    m_siteOfRow[rowId] = site;
    VRK::UI::CVRKPGridRow* row = GetRow(GetGridModel()->FindRowById(rowId));
    if (row == nullptr)
        return;
    VRK::UI::CVRKPGridItem* item = row->GetItem(kSite);
    // Everyone but the administrator sees one column of names that open their sites.
    item->SetText(QString::fromStdString(m_rules.IsAdministrator() ? site : name));
    // The look's link colour, which reads on the dark looks as on the light ones.
    item->textColor = OpenableLink(site).empty() ? QColor() : palette().color(QPalette::Link);
    RowChanged(row);
}

// The grid row comes first, since both the address map and the model need its id to tie the link
// to it.
void CLinkGrid::AddLinkRow(const LinkRow& link)
{
    VRK::UI::CVRKPGridRow* row = AddRow();
    row->EnsureColumns(2);
    // The hidden name column of other users still sorts the names.
    row->GetItem(kName)->SetText(QString::fromStdString(link.Name));
    const int rowId = row->GetId();
    RowChanged(row);
    ShowSite(rowId, link.Name, link.Site);
    m_model.AddServerRow(link, rowId);
}

bool CLinkGrid::CheckLinkName(const std::string& name, int rowId)
{
    m_suppressTab = !m_model.CheckLinkName(name, rowId);
    if (m_suppressTab)
        m_rules.TellNameExists(kLinkNameExists);
    return !m_suppressTab;
}

void CLinkGrid::OnEndInplaceEdit(int rowId, int column, const QString& text)
{
    const std::string typed = text.toStdString();
    if (column == kName) {
        if (!CheckLinkName(typed, rowId)) {
            // The typed name stays in the edit for the user to mend.
            SelectCell(rowId, kName);
            setFocus(Qt::OtherFocusReason);
            OnBeginInplaceEdit(rowId, kName);
            // OnBeginInplaceEdit has just filled the editor with the stored name, so the refused
            // text has to be put back over it.
            if (Editor() != nullptr)
                Editor()->setText(text);
            // Set again here because reopening the edit ran the check on the stored name, and a
            // pass there clears the flag. Without this, Tab would move off the name the user still
            // has to mend.
            m_suppressTab = true;
            return;
        }
        m_model.SetName(rowId, typed);
        SetCellText(rowId, kName, text);
        const LinkRow* record = m_model.RecordOfRow(rowId);
        // When the model has no record for the row, the address last shown is used; the map's
        // operator[] gives an empty string for a row that had none.
        ShowSite(rowId, typed, record != nullptr ? record->Site : m_siteOfRow[rowId]);
        return;
    }
    if (column == kSite) {
        m_model.SetSite(rowId, typed);
        ShowSite(rowId, CellText(rowId, kName).toStdString(), typed);
        MoveToNextRowName(rowId);
    }
}

// A click opens a link only for users who cannot edit; for the administrator it just selects the
// cell. What goes to the callback is the result of OpenableLink, not the stored text, and an empty
// result opens nothing.
void CLinkGrid::OnCellClicked(int rowId, int column)
{
    if (m_rules.IsAdministrator() || column != kSite || !m_openLink)
        return;
    const auto found = m_siteOfRow.find(rowId);
    if (found == m_siteOfRow.end())
        return;
    const std::string address = OpenableLink(found->second);
    if (!address.empty())
        m_openLink(address);
}

QString CLinkGrid::ToolTipOf(int rowId) const
{
    const auto found = m_siteOfRow.find(rowId);
    return found != m_siteOfRow.end() ? QString::fromStdString(found->second) : QString();
}

bool CLinkGrid::OnUpdateInsertRow() const { return m_rules.IsAdministrator(); }

bool CLinkGrid::OnUpdateDeleteRow() const { return m_rules.IsAdministrator() && CurrentCell().first >= 0; }

// Commits an open edit first, then adds an empty row and selects its name. The model is not called
// here; it learns of the row's id when an edit of the name or site is committed.
void CLinkGrid::OnInsertRow()
{
    if (!OnUpdateInsertRow())
        return;
    EndEdit();
    VRK::UI::CVRKPGridRow* row = AddRow();
    row->EnsureColumns(2);
    RowChanged(row);
    SelectCell(row->GetId(), kName);
    Refresh();
}

void CLinkGrid::OnDeleteRow()
{
    const int rowId = CurrentCell().first;
    if (!m_rules.IsAdministrator() || rowId < 0)
        return;
    if (!m_rules.AskDelete())
        return;
    // Place and column are taken before the removal, since afterwards the row id no longer leads
    // to an index. Only the stored row number is read from this index later.
    const QModelIndex shown = ViewIndex(rowId, kName);
    const int column = CurrentCell().second >= 0 ? CurrentCell().second : kName;
    m_model.DeleteRow(rowId);
    m_siteOfRow.erase(rowId);
    RemoveRow(GetRow(GetGridModel()->FindRowById(rowId)));
    // The selection stays at the same place, or the last row when that one went.
    const int count = GetSortProxy()->rowCount();
    if (count > 0) {
        // With three rows shown, deleting the one at place 1 selects the row that moves up to
        // place 1. Deleting the one at place 2 leaves two rows, and min(2, 1) selects place 1, the
        // new last row.
        const int place = std::min(shown.row(), count - 1);
        const QModelIndex source = GetSortProxy()->mapToSource(GetSortProxy()->index(place, 0));
        SelectCell(RowIdAtPosition(source.row()), column);
    }
    Refresh();
    setFocus(Qt::OtherFocusReason);
}

void CLinkGrid::OnDeleteKey()
{
    if (m_rules.IsAdministrator())
        OnDeleteRow();
}

// Whether each command is enabled is decided once, as the menu is built, so a menu must be made
// anew for each showing. The given parent owns it.
QMenu* CLinkGrid::MakeContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QMenu* add = menu->addMenu(QStringLiteral("Add Row"));
    QAction* insert = add->addAction(QStringLiteral("Insert Row"), this, &CLinkGrid::OnInsertRow);
    insert->setData(kInsertRowCommand);
    insert->setEnabled(OnUpdateInsertRow());
    QAction* remove = add->addAction(QStringLiteral("Delet Row"), this, &CLinkGrid::OnDeleteRow);
    remove->setData(kDeleteRowCommand);
    remove->setEnabled(OnUpdateDeleteRow());
    return menu;
}

void CLinkGrid::ShowContextMenu(const QPoint& globalPos)
{
    QMenu* menu = MakeContextMenu(this);
    // popup returns at once, so the menu has to outlive this call. Deleting it on close keeps used
    // menus from piling up as children of the grid.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

}  // namespace VRK::Settings
