/*
 * A table grid over a row and column model, shown through a sorting and filtering proxy, with a
 * second table view laid over its left edge for the locked columns. Both views share the proxy,
 * the delegate and the selection. The main header holds the true widths, order and visibility:
 * PinLockedColumns moves the locked columns to its front, and UpdateLockedView then copies that
 * state to the overlay and shows or hides it. Header clicks and filter edits from either view end
 * in the same grid methods. Changed rows take a short path that repaints only their area, or emits
 * no change signal when they are out of sight.
 */
#include "ui/grid/grid_ctrl.h"

#include <QAccessible>
#include <QEvent>
#include <QScopeGuard>

#include <QScrollBar>

#include <algorithm>

#include "ui/grid/grid_item_delegate.h"
#include "ui/window_helpers.h"

namespace VRK::UI {

namespace {

// The overlay that shows the locked columns: the grid's rows through the grid's delegate,
// in the grid's colours. It never edits; the editors the shared delegate opens and closes
// are the grid's.
// Thread: the UI thread of its grid; no lock.
// Repaints only the area of a changed range of a table view's cells; false where the view's
// own handling is needed, as it does more than repaint: a single cell (already just its own
// area), an open editor to refresh, assistive tools to tell, a size that follows the
// contents, rows out of their header's order.
// idle: the view is in no editing, dragging or other state of its own.
bool RepaintChangedArea(QTableView& view, bool idle, const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    if (!topLeft.isValid() || !bottomRight.isValid() || topLeft == bottomRight ||
        !idle || !view.isVisible() || QAccessible::isActive() ||
        view.sizeAdjustPolicy() != QAbstractScrollArea::AdjustIgnored || view.verticalHeader()->sectionsMoved() ||
        topLeft.parent().isValid())
        return false;
    const QRect area = view.viewport()->rect();
    // Both are viewport coordinates, with bottom one past the last row. In a viewport 300 pixels
    // high, a span ending at 0 or starting at 300 is out of sight, while one starting at 299 still
    // shows a line.
    const int top = view.rowViewportPosition(topLeft.row());
    const int bottom = view.rowViewportPosition(bottomRight.row()) + view.rowHeight(bottomRight.row());
    if (bottom <= area.top() || top > area.bottom())
        return true;  // the rows are scrolled out of sight
    int left = area.right() + 1, right = area.left() - 1;
    const int first = topLeft.column(), last = bottomRight.column();
    if (!view.horizontalHeader()->sectionsMoved()) {
        // In their own order the span runs from the first shown column to the last.
        int from = first, to = last;
        // Hidden columns at either end are dropped: a change of columns 2 to 6 with 2 and 6 hidden
        // is measured from 3 to 5. Hidden ones in between have no width and need no care.
        while (from <= to && view.isColumnHidden(from))
            ++from;
        while (to >= from && view.isColumnHidden(to))
            --to;
        if (from <= to) {
            left = view.columnViewportPosition(from);
            right = view.columnViewportPosition(to) + view.columnWidth(to);
        }
    } else if (first == 0 && last == view.model()->columnCount() - 1) {
        // A whole row in moved columns: all of its width in sight, without finding each
        // column's place (a quote sheet's rows are often changed whole).
        left = area.left();
        right = area.right() + 1;
    } else {
        // Moved columns stand in any order on screen: the leftmost to the rightmost of them.
        for (int column = first; column <= last; ++column) {
            if (view.isColumnHidden(column))
                continue;
            const int x = view.columnViewportPosition(column);
            left = std::min(left, x);
            right = std::max(right, x + view.columnWidth(column));
        }
    }
    // QRect takes inclusive corners while right and bottom are one past the cells, so a column at
    // 10 with width 50 gives 10 to 60. The viewport cuts off whatever lies outside it.
    const QRect changed = QRect(QPoint(left, top), QPoint(right, bottom)).intersected(area);
    if (!changed.isEmpty())
        view.viewport()->update(changed);
    // True tells the caller the change is dealt with, also when no pixel needed repainting. Only
    // false hands it on to QTableView.
    return true;
}

class CLockedColumnsView final : public QTableView {
public:
    explicit CLockedColumnsView(QTableView* grid) : QTableView(grid), m_grid(grid) {}

    // Takes the grid's palette whenever either changes: a style sheet given to the grid or
    // to the application puts back the palette the overlay had when it was first polished.
    void FollowGridPalette()
    {
        if (m_following || palette() == m_grid->palette())
            return;
        // setPalette sends PaletteChange back into event(), which calls this method again; the
        // flag ends that round at once.
        m_following = true;
        setPalette(m_grid->palette());
        m_following = false;
    }

protected:
    // The shared delegate's signals reach both views, as setItemDelegate connects them for each.
    // Without this empty override the overlay would handle an editor that belongs to the grid.
    void commitData(QWidget*) override {}
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override
    {
        // state() is protected in the view, so it is read here and passed on as a plain bool.
        if (!RepaintChangedArea(*this, state() == NoState, topLeft, bottomRight))
            QTableView::dataChanged(topLeft, bottomRight, roles);
    }
    // Empty for the same reason as commitData: the grid's own closeEditor closes the editor and
    // brings the overlay back.
    void closeEditor(QWidget*, QAbstractItemDelegate::EndEditHint) override {}

    bool event(QEvent* event) override
    {
        // The base handles the event first, so the style has already set its palette when it is
        // compared with the grid's.
        const bool result = QTableView::event(event);
        switch (event->type()) {
        case QEvent::Polish:
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
        case QEvent::Show:
            FollowGridPalette();
            break;
        default:
            break;
        }
        return result;
    }

private:
    // Also this view's parent, which deletes it; not owned here.
    QTableView* m_grid;
    bool m_following = false;
};

}  // namespace

CVRKPGridCtrl::CVRKPGridCtrl(QWidget* parent)
    : QTableView(parent),
      m_model(new CVRKPGridModel(this)),
      m_proxy(new CVRKPGridSortProxy(m_model, this)),
      m_header(new CVRKPGridHeader(this)),
      m_lockedView(new CLockedColumnsView(this)),
      m_lockedHeader(new CVRKPGridHeader(m_lockedView))
{
    setHorizontalHeader(m_header);
    setModel(m_proxy);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have one fixed height, so a font 16 pixels high gives rows of 22. The overlay takes the
    // same number below, which keeps row 10 at 220 in both views.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    auto* delegate = new CVRKPGridItemDelegate(m_proxy, m_model, this);
    setItemDelegate(delegate);
    // The proxy asks this for a cell and its column's filter text; true means the cell does not
    // match.
    m_proxy->SetFilteredFn(
        [this](int row, int column, const QString& text) { return IsItemFilteredByFilterBar(row, column, text); });

    // The locked columns' overlay: the same rows, selection and row heights, only the
    // locked columns, never scrolled sideways.
    m_lockedView->setHorizontalHeader(m_lockedHeader);
    m_lockedHeader->setSectionsMovable(false);
    m_lockedView->setModel(m_proxy);
    m_lockedView->setItemDelegate(delegate);
    // Must follow both setModel calls: setModel gives a view a new selection model, which would
    // undo the sharing. With one selection model, a click in either view selects the row in both.
    m_lockedView->setSelectionModel(selectionModel());
    m_lockedView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lockedView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lockedView->setFocusPolicy(Qt::NoFocus);
    m_lockedView->verticalHeader()->hide();
    m_lockedView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_lockedView->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
    m_lockedView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lockedView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lockedView->setWordWrap(false);
    // The two vertical bars pass their values to each other unchanged, so both views must scroll
    // in the same unit, pixels.
    m_lockedView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_lockedView->setFrameShape(QFrame::NoFrame);
    m_lockedView->hide();
    // Together with the connection below this makes a loop, which ends by itself: a scroll bar
    // emits valueChanged only when its value really changes.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, m_lockedView->verticalScrollBar(), &QScrollBar::setValue);
    // A wheel over the overlay scrolls the rows too; a hidden overlay has no say.
    connect(m_lockedView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (m_lockedView->isVisible())
            verticalScrollBar()->setValue(value);
    });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, m_header, [this] { m_header->PlaceEditors(); });
    connect(m_header, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        // The size check matters while a column is being inserted: the model has it before
        // m_locked does, so with three old columns a signal for section 3 would read past the end.
        if (column < static_cast<int>(m_locked.size()) && m_locked[static_cast<size_t>(column)]) {
            m_lockedView->setColumnWidth(column, size);
            UpdateLockedView();
        }
    });
    connect(m_lockedHeader, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        // The overlay showing a section at its default width is not the user resizing it.
        if (m_updatingLocked)
            return;
        // The comparison with the main header's width stops the echo: once both headers agree,
        // neither resizes the other again.
        if (column < static_cast<int>(m_locked.size()) && m_locked[static_cast<size_t>(column)] &&
            m_header->sectionSize(column) != size)
            m_header->resizeSection(column, size);
    });
    connect(m_header, &QHeaderView::sectionClicked, this, [this](int column) { ToggleSortColumn(column); });
    connect(m_lockedHeader, &QHeaderView::sectionClicked, this, [this](int column) { ToggleSortColumn(column); });
    connect(m_header, &CVRKPGridHeader::filterChanged, this, &CVRKPGridCtrl::SetFilterText);
    connect(m_lockedHeader, &CVRKPGridHeader::filterChanged, this, &CVRKPGridCtrl::SetFilterText);
    // Locked columns stay in front whatever the user drags.
    connect(m_header, &QHeaderView::sectionMoved, this, [this] { PinLockedColumns(); });
}

// Nothing is deleted by hand: the models, headers, delegate and overlay are each given the grid or
// the overlay when they are made.
CVRKPGridCtrl::~CVRKPGridCtrl() = default;

int CVRKPGridCtrl::GetColumnCount() const { return m_model->columnCount(); }

void CVRKPGridCtrl::InsertColumn(int index, const std::u16string& title, int width, int image)
{
    // An index out of range is moved to the nearest end, so 9 with three columns appends at 3.
    index = std::clamp(index, 0, GetColumnCount());
    m_model->InsertColumn(index, QString::fromStdU16String(title), image);
    // Kept in step with the model's columns, one flag each. The column must exist in the model
    // before the header can size it or the overlay can hide it.
    m_locked.insert(m_locked.begin() + index, false);
    m_header->resizeSection(index, width);
    m_lockedView->setColumnHidden(index, true);
    PinLockedColumns();
}

std::u16string CVRKPGridCtrl::GetColumnName(int column) const
{
    return m_model->GetColumnTitle(column).toStdU16String();
}

bool CVRKPGridCtrl::IsColumnVisible(int column) const
{
    return column >= 0 && column < GetColumnCount() && !m_header->isSectionHidden(column);
}

void CVRKPGridCtrl::SetColumnVisible(int column, bool visible)
{
    if (column < 0 || column >= GetColumnCount())
        return;
    m_header->setSectionHidden(column, !visible);
    UpdateLockedView();
}

int CVRKPGridCtrl::GetColumnWidth(int column) const
{
    // A hidden column gives 0 as well, since the header reports no size for a hidden section
    // although it remembers the width to show again.
    return column >= 0 && column < GetColumnCount() ? m_header->sectionSize(column) : 0;
}

void CVRKPGridCtrl::SetColumnWidth(int column, int width)
{
    if (column < 0 || column >= GetColumnCount())
        return;
    if (m_header->isSectionHidden(column)) {
        // A hidden section keeps the width it shows with again.
        m_header->showSection(column);
        m_header->resizeSection(column, width);
        m_header->hideSection(column);
    } else {
        m_header->resizeSection(column, width);
    }
}

int CVRKPGridCtrl::GetColumnAlign(int column) const { return m_model->GetColumnAlign(column); }

void CVRKPGridCtrl::SetColumnAlign(int column, int align) { m_model->SetColumnAlign(column, align); }

bool CVRKPGridCtrl::IsColumnLocked(int column) const
{
    // Any index out of range counts as unlocked, which also covers a column the model has but
    // m_locked does not yet.
    return column >= 0 && column < static_cast<int>(m_locked.size()) && m_locked[static_cast<size_t>(column)];
}

void CVRKPGridCtrl::SetColumnLocked(int column, bool locked)
{
    if (column < 0 || column >= static_cast<int>(m_locked.size()))
        return;
    m_locked[static_cast<size_t>(column)] = locked;
    PinLockedColumns();
}

void CVRKPGridCtrl::SetColumnsLocked(const std::vector<int>& columns, bool locked)
{
    for (int column : columns)
        if (column >= 0 && column < static_cast<int>(m_locked.size()))
            m_locked[static_cast<size_t>(column)] = locked;
    // One pass after all flags are set, so the columns are not moved and laid out once per entry.
    PinLockedColumns();
}

void CVRKPGridCtrl::PinLockedColumns()
{
    // moveSection emits sectionMoved, which the constructor connects to this very method;
    // unblocked, each move would start another pass inside this one.
    const QSignalBlocker blocker(m_header);
    int front = 0;
    for (int visual = 0; visual < m_header->count(); ++visual) {
        const int column = m_header->logicalIndex(visual);
        if (!IsColumnLocked(column))
            continue;
        // Locked columns keep their order among themselves. With A B C D and B and D locked, B
        // moves from 1 to 0 giving B A C D, then D from 3 to 1 giving B D A C. A move shifts only
        // places already visited, so the walk skips nothing.
        if (visual != front)
            m_header->moveSection(visual, front);
        ++front;
    }
    UpdateLockedView();
    m_header->PlaceEditors();
}

void CVRKPGridCtrl::UpdateLockedView()
{
    m_updatingLocked = true;
    // The flag is cleared on the early return too. If it stayed set, the user's resizing in the
    // overlay's header would be ignored from then on.
    const auto done = qScopeGuard([this] { m_updatingLocked = false; });
    int width = 0;
    for (int column = 0; column < GetColumnCount(); ++column) {
        const bool shown = IsColumnLocked(column) && IsColumnVisible(column);
        m_lockedView->setColumnHidden(column, !shown);
        if (shown) {
            m_lockedView->setColumnWidth(column, m_header->sectionSize(column));
            // The overlay is exactly as wide as its shown columns: 80 and 60 make 140.
            width += m_header->sectionSize(column);
        }
    }
    // Set only on a difference, as this method runs in each layout pass and need not disturb the
    // header each time.
    if (m_lockedHeader->IsFilterShown() != m_header->IsFilterShown())
        m_lockedHeader->SetFilterShown(m_header->IsFilterShown());
    if (m_lockedView->showGrid() != showGrid())
        m_lockedView->setShowGrid(showGrid());
    // An editor in a locked column belongs to the grid and would lie under the overlay, so the
    // overlay stays away until the editor is closed.
    if (width == 0 || m_lockedEditor != nullptr) {
        m_lockedView->hide();
        return;
    }
    // The overlay follows the main header's visual order of the locked columns.
    for (int visual = 0; visual < m_header->count(); ++visual) {
        const int column = m_header->logicalIndex(visual);
        if (IsColumnLocked(column)) {
            const int lockedVisual = m_lockedHeader->visualIndex(column);
            int target = 0;
            // The target is the number of locked columns standing before this one. With D B A C in
            // the main header and B and D locked, an overlay in order A B C D first moves D from 3
            // to 0, then B from 2 to 1. The overlay's index is read afresh for each column because
            // earlier moves shift it.
            for (int v = 0; v < visual; ++v)
                target += IsColumnLocked(m_header->logicalIndex(v)) ? 1 : 0;
            if (lockedVisual != target && lockedVisual >= 0)
                m_lockedHeader->moveSection(lockedVisual, target);
        }
    }
    m_lockedHeader->setFixedHeight(m_header->height());
    // Inside the frame, over the header and the rows but not the horizontal scroll bar: a header
    // of 24 and a viewport of 300 give 324. The equal header heights make the rows of both views
    // line up.
    m_lockedView->setGeometry(frameWidth(), frameWidth(), width, viewport()->height() + m_header->height());
    m_lockedView->verticalScrollBar()->setValue(verticalScrollBar()->value());
    m_lockedView->show();
    m_lockedView->raise();
}

int CVRKPGridCtrl::GetColumnOrder(int column) const
{
    if (!IsColumnVisible(column))
        return -1;
    int position = 0;
    for (int visual = 0; visual < m_header->count(); ++visual) {
        const int logical = m_header->logicalIndex(visual);
        if (logical == column)
            return position;
        // Hidden columns take no position: with A B C and B hidden, C is at 1, the same counting
        // SetColumnDisplayPosition uses.
        if (!m_header->isSectionHidden(logical))
            ++position;
    }
    return -1;
}

void CVRKPGridCtrl::SetColumnDisplayPosition(int position, int column)
{
    if (column < 0 || column >= GetColumnCount() || position < 0)
        return;
    int target = -1;
    int seen = 0;
    for (int visual = 0; visual < m_header->count(); ++visual) {
        if (m_header->isSectionHidden(m_header->logicalIndex(visual)))
            continue;
        if (seen++ == position) {
            target = visual;
            break;
        }
    }
    // A position past the last shown column means the very end.
    if (target < 0)
        target = m_header->count() - 1;
    const int from = m_header->visualIndex(column);
    if (from != target) {
        const QSignalBlocker blocker(m_header);
        m_header->moveSection(from, target);
    }
    // An unlocked column asked to stand before locked ones ends up just behind them.
    PinLockedColumns();
}

std::vector<int> CVRKPGridCtrl::GetColumnOrderArray() const
{
    std::vector<int> order;
    // Hidden columns are included, unlike in GetColumnOrder, so the result can be given back to
    // SetColumnOrderArray.
    for (int visual = 0; visual < m_header->count(); ++visual)
        order.push_back(m_header->logicalIndex(visual));
    return order;
}

void CVRKPGridCtrl::SetColumnOrderArray(const std::vector<int>& order)
{
    const QSignalBlocker blocker(m_header);
    int visual = 0;
    for (int column : order) {
        if (column < 0 || column >= GetColumnCount())
            continue;
        const int from = m_header->visualIndex(column);
        if (from != visual)
            m_header->moveSection(from, visual);
        // Advances only for valid columns, so a bad index leaves no gap. Columns not listed follow
        // in their old order: A B C D with {2, 0} becomes C A B D.
        ++visual;
    }
    PinLockedColumns();
}

int CVRKPGridCtrl::GetMinColumnWidth() const { return m_header->minimumSectionSize(); }

int CVRKPGridCtrl::GetColumnState(int column) const { return m_proxy->GetColumnState(column); }

void CVRKPGridCtrl::SetSortColumn(int column, bool ascending, bool add)
{
    m_proxy->SetSortColumn(column, ascending, add);
}

void CVRKPGridCtrl::RemoveSortColumn(int column) { m_proxy->RemoveSortColumn(column); }

void CVRKPGridCtrl::RemoveAllSortColumns() { m_proxy->RemoveAllSort(); }

void CVRKPGridCtrl::ToggleSortColumn(int column)
{
    if (!m_headerSort)
        return;
    const int state = GetColumnState(column);
    // With multiple sorting a click on a column in state -1 takes it out of the sort. Otherwise
    // state 1 turns to descending, and 0 or -1 to ascending.
    if (m_multipleSort && state == -1)
        RemoveSortColumn(column);
    else
        SetSortColumn(column, state < 1, m_multipleSort);
}

void CVRKPGridCtrl::EnableFilterBar(bool show)
{
    m_header->SetFilterShown(show);
    m_lockedHeader->SetFilterShown(show);
    for (int column = 0; column < GetColumnCount(); ++column) {
        // The proxy holds the filter texts, and both headers are filled from it. Nothing here
        // clears them when the bar is hidden.
        m_header->SetFilterText(column, m_proxy->GetFilterText(column));
        m_lockedHeader->SetFilterText(column, m_proxy->GetFilterText(column));
    }
    updateGeometries();
}

void CVRKPGridCtrl::SetFilterText(int column, const QString& text)
{
    m_proxy->SetFilterText(column, text);
    // Written to both headers, since the text may have been typed in either one.
    m_header->SetFilterText(column, text);
    m_lockedHeader->SetFilterText(column, text);
}

void CVRKPGridCtrl::OnFilterBarClearAll()
{
    m_proxy->ClearFilters();
    for (int column = 0; column < GetColumnCount(); ++column) {
        m_header->SetFilterText(column, {});
        m_lockedHeader->SetFilterText(column, {});
    }
}

bool CVRKPGridCtrl::IsItemFilteredByFilterBar(int sourceRow, int column, const QString& filterText) const
{
    const CVRKPGridItem* item = m_model->PeekCell(sourceRow, column);
    // True hides, so the test is negated. Case is ignored, and an empty filter is contained in
    // every text and hides nothing.
    if (item != nullptr)
        return !item->Text().contains(filterText, Qt::CaseInsensitive);
    return !m_model->GetCell(sourceRow, column).Text().contains(filterText, Qt::CaseInsensitive);
}

CVRKPGridRow* CVRKPGridCtrl::AddRow() { return m_model->AddRow(); }

CVRKPGridRow* CVRKPGridCtrl::InsertRowAfterSelection()
{
    const int current = m_model->FindRowById(GetCurSelRowId());
    // The place is counted in the model's rows, not on screen, so a sorted grid may show the new
    // row elsewhere. Without a selected row it goes to the end.
    return m_model->InsertRow(current < 0 ? m_model->rowCount() : current + 1);
}

bool CVRKPGridCtrl::RemoveRow(CVRKPGridRow* row)
{
    return row != nullptr && m_model->RemoveRow(m_model->FindRowById(row->GetId()));
}

void CVRKPGridCtrl::RemoveAll() { m_model->RemoveAll(); }

void CVRKPGridCtrl::RowChanged(CVRKPGridRow* row)
{
    if (row == nullptr)
        return;
    const int position = m_model->FindRowById(row->GetId());
    if (position < 0)
        return;
    const bool inSight = InSight(position);
    // In virtual mode, or with assistive tools active, the row takes the full signal below even
    // when it is out of sight.
    if (!inSight && !m_model->IsVirtualMode() && !QAccessible::isActive()) {
        // Nothing out of sight needs the change signal: the views would repaint nothing,
        // a row scrolled, sorted or filtered into sight is painted whole, and only the
        // sort and filter need to know, which they are told directly. On a long sheet
        // most of a quote tick's rows are such rows, and each signal costs a pass through
        // the proxy and both views.
        m_proxy->SourceRowChanged(position);
        return;
    }
    m_model->RowChanged(position, inSight);
}

bool CVRKPGridCtrl::InSight(int sourceRow) const
{
    if (!isVisible())
        return true;  // a hidden grid keeps the cells' changes as they come
    const QModelIndex shown = m_proxy->mapFromSource(m_model->index(sourceRow, 0));
    if (!shown.isValid())
        return false;  // filtered out
    const int top = rowViewportPosition(shown.row());
    // A partly shown row counts. With rows of 22 in a viewport of 300, a top of -21 or 299 is in
    // sight, -22 or 300 is not.
    return top + rowHeight(shown.row()) > 0 && top < viewport()->height();
}

int CVRKPGridCtrl::GetCurSelRowId() const
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return -1;
    const int sourceRow = m_proxy->mapToSource(current).row();
    if (m_model->IsVirtualMode())
        return sourceRow;
    const CVRKPGridRow* row = m_model->GetRow(sourceRow);
    return row != nullptr ? row->GetId() : -1;
}

int CVRKPGridCtrl::GetCurSelColumn() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.column() : -1;
}

CVRKPGridRow* CVRKPGridCtrl::GetCurSel() const
{
    const int id = GetCurSelRowId();
    // Virtual mode gives null, as the id is then only a row number and not one to look a row
    // object up by.
    return id < 0 || m_model->IsVirtualMode() ? nullptr : m_model->GetRow(m_model->FindRowById(id));
}

void CVRKPGridCtrl::SetCurSel(int rowId, int column)
{
    const int sourceRow = rowId < 0 ? -1 : m_model->FindRowById(rowId);
    if (sourceRow < 0) {
        selectionModel()->clearSelection();
        setCurrentIndex({});
        return;
    }
    // An unknown column still selects the row, through its first column.
    if (column < 0 || column >= GetColumnCount())
        column = 0;
    const QModelIndex index = m_proxy->mapFromSource(m_model->index(sourceRow, column));
    if (!index.isValid()) {
        selectionModel()->clearSelection();
        return;
    }
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QRect CVRKPGridCtrl::GetRowRect(int rowId) const
{
    m_proxy->FlushChangedRows();  // the row's place after its latest change
    const int sourceRow = m_model->FindRowById(rowId);
    if (sourceRow < 0)
        return {};
    const QModelIndex index = m_proxy->mapFromSource(m_model->index(sourceRow, 0));
    if (!index.isValid())
        return {};
    // In viewport coordinates and as wide as the viewport, however far the columns are scrolled. A
    // row scrolled away still gets its rectangle, above or below the viewport; an unknown or
    // filtered one gets an empty one.
    return QRect(0, rowViewportPosition(index.row()), viewport()->width(), rowHeight(index.row()));
}

void CVRKPGridCtrl::EnableVirtualMode()
{
    m_model->SetVirtualMode([this](int row, int column, CVRKPGridItem& item) { OnGetVirtualItem(row, column, item); });
}

void CVRKPGridCtrl::AdjustLayout()
{
    updateGeometries();
    viewport()->update();
}

void CVRKPGridCtrl::SizeToFit()
{
    int total = 0;
    std::vector<int> visible;
    for (int column = 0; column < GetColumnCount(); ++column) {
        if (IsColumnVisible(column)) {
            visible.push_back(column);
            total += GetColumnWidth(column);
        }
    }
    const int available = viewport()->width();
    if (visible.empty() || total <= 0 || available <= 0)
        return;
    int left = available;
    for (size_t i = 0; i < visible.size(); ++i) {
        const int column = visible[i];
        // Each column is scaled by the old total, and the last takes what rounding left: three of
        // 100 in 200 become 66, 66 and 68. Each width is read before its own column is resized, so
        // earlier changes do not distort it.
        int width = i + 1 == visible.size() ? left : GetColumnWidth(column) * available / total;
        // The minimum wins over the fit, so many narrow columns may together stay wider than the
        // viewport.
        width = std::max(width, GetMinColumnWidth());
        SetColumnWidth(column, width);
        left -= width;
    }
}

std::optional<int> CVRKPGridCtrl::GetHostControlId() const
{
    QWidget* host = FindHostContainer(const_cast<CVRKPGridCtrl*>(this));
    if (host == nullptr)
        return std::nullopt;
    const int id = host->property("controlId").toInt();
    // A property that is absent or not a number converts to 0, and then the grid's own id is used.
    return id != 0 ? id : m_controlId;
}

bool CVRKPGridCtrl::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    if (!QTableView::edit(index, trigger, event))
        return false;
    QWidget* editor = indexWidget(index);
    if (editor != nullptr && IsColumnLocked(index.column()) && m_lockedView->isVisible()) {
        // Held weakly: an editor deleted without a close lets the overlay back at the next
        // layout pass.
        m_lockedEditor = editor;
        // The editor sits on the grid's own cell, which scrolls sideways. At 0 the locked columns
        // at the front lie just where the overlay showed them.
        horizontalScrollBar()->setValue(0);
        UpdateLockedView();
    }
    return true;
}

void CVRKPGridCtrl::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTableView::closeEditor(editor, hint);
    // The null test is needed: with no locked editor open, a null editor would equal the empty
    // m_lockedEditor.
    if (editor != nullptr && editor == m_lockedEditor) {
        m_lockedEditor = nullptr;
        UpdateLockedView();
    }
}

void CVRKPGridCtrl::updateGeometries()
{
    // Placing the editors and sizing the overlay and its header can ask for a new layout, which
    // would come back here without end.
    if (m_inGeometry)
        return;
    m_inGeometry = true;
    QTableView::updateGeometries();
    m_header->PlaceEditors();
    // After the base's pass, because the overlay takes its size from the viewport and header just
    // laid out.
    UpdateLockedView();
    m_inGeometry = false;
}

void CVRKPGridCtrl::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    // The cast holds because the constructor puts a CLockedColumnsView there and nothing replaces
    // it.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        static_cast<CLockedColumnsView*>(m_lockedView)->FollowGridPalette();
}

void CVRKPGridCtrl::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    UpdateLockedView();
}

void CVRKPGridCtrl::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    // The base call has shifted the header by now, so the filter editors are placed against its
    // new offset. A vertical scroll leaves them where they are.
    if (dx != 0)
        m_header->PlaceEditors();
}

void CVRKPGridCtrl::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    // The overlay gets the same signal from the shared proxy and repaints its own columns, so only
    // the grid's viewport is handled here.
    if (!RepaintChangedArea(*this, state() == NoState, topLeft, bottomRight))
        QTableView::dataChanged(topLeft, bottomRight, roles);
}

}  // namespace VRK::UI
