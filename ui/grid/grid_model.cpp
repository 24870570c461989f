/*
 * Serves the grid's cells to Qt views from one of two sources: heap-allocated rows in m_rows, or a
 * callback that fills a fresh item per request once a virtual cell function is set. Reads go
 * through PeekCell, which gives the stored cell without a copy, and fall back to GetCell in
 * virtual mode. Writers change items directly through row pointers and then call RowChanged, which
 * compares each cell with its last reported state to decide what the views hear. Row ids stay
 * fixed while positions move, so a lazily rebuilt map links them.
 */
#include "ui/grid/grid_model.h"

#include <cstring>

namespace VRK::UI {

CVRKPGridModel::CVRKPGridModel(QObject* parent) : QAbstractTableModel(parent) {}

CVRKPGridModel::~CVRKPGridModel() = default;

int CVRKPGridModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so a valid parent has no rows; columnCount follows the
    // same rule.
    if (parent.isValid())
        return 0;
    return IsVirtualMode() ? m_virtualRows : static_cast<int>(m_rows.size());
}

int CVRKPGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

// Null in virtual mode, where no cell is stored, and for a row or column out of range. The pointer
// leads into the row's own items, so it holds only until the row is removed or its items grow.
const CVRKPGridItem* CVRKPGridModel::PeekCell(int row, int column) const
{
    if (IsVirtualMode() || row < 0 || row >= static_cast<int>(m_rows.size()))
        return nullptr;
    return m_rows[static_cast<size_t>(row)]->GetItem(column);
}

// Gives a copy, so changes to it do not reach the store. A row out of range yields a default item:
// empty text, no check box, not editable.
CVRKPGridItem CVRKPGridModel::GetCell(int row, int column) const
{
    CVRKPGridItem item;
    if (IsVirtualMode()) {
        if (row >= 0 && row < m_virtualRows)
            m_virtualCell(row, column, item);
        return item;
    }
    if (const CVRKPGridItem* stored = PeekCell(row, column))
        item = *stored;
    return item;
}

QVariant CVRKPGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // Declared outside the branch because item may point to it until the switch returns.
    CVRKPGridItem virtualItem;
    // Peeking before copying matters for numbers: Text() keeps the string it makes inside the
    // stored cell, while a string made in a copy would be lost and made again at the next read.
    const CVRKPGridItem* item = PeekCell(index.row(), index.column());
    if (item == nullptr) {
        if (!IsVirtualMode())
            return {};
        virtualItem = GetCell(index.row(), index.column());
        item = &virtualItem;
    }
    switch (role) {
    case Qt::DisplayRole:
        return item->Text();
    case Qt::ForegroundRole:
        return item->textColor.isValid() ? QVariant(item->textColor) : QVariant();
    case Qt::BackgroundRole:
        return item->backColor.isValid() ? QVariant(item->backColor) : QVariant();
    case Qt::DecorationRole:
        return item->icon.isNull() ? QVariant() : QVariant(item->icon);
    case Qt::CheckStateRole:
        if (item->check < 0)
            return {};
        return item->check != 0 ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole: {
        // 1 is right, 2 is centred, and 0 or any other value is left.
        const int align = GetColumnAlign(index.column());
        const Qt::Alignment horizontal = align == 1 ? Qt::AlignRight : (align == 2 ? Qt::AlignHCenter : Qt::AlignLeft);
        return QVariant::fromValue(horizontal | Qt::AlignVCenter);
    }
    default:
        return {};
    }
}

// Only an existing check box in a stored cell can be changed here. Any value other than
// Qt::Checked, a partial check included, is stored as 0.
bool CVRKPGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole || IsVirtualMode())
        return false;
    CVRKPGridItem* item = m_rows[static_cast<size_t>(index.row())]->GetItem(index.column());
    if (item == nullptr || item->check < 0)
        return false;
    item->check = value.toInt() == Qt::Checked ? 1 : 0;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags CVRKPGridModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    if (IsVirtualMode()) {
        // A virtual row tells its check box and editing through the cell it gives.
        const CVRKPGridItem item = GetCell(index.row(), index.column());
        if (item.check >= 0)
            result |= Qt::ItemIsUserCheckable;
        if (item.editable)
            result |= Qt::ItemIsEditable;
        return result;
    }
    // Asked for every cell a view paints: the cell is looked up once.
    if (const CVRKPGridItem* item = PeekCell(index.row(), index.column()); item != nullptr) {
        if (item->check >= 0)
            result |= Qt::ItemIsUserCheckable;
        if (item->editable)
            result |= Qt::ItemIsEditable;
    }
    return result;
}

QVariant CVRKPGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < static_cast<int>(m_columns.size()))
        return m_columns[static_cast<size_t>(section)].title;
    // Row headers count from 1, so section 0 shows 1.
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return section + 1;
    return QAbstractTableModel::headerData(section, orientation, role);
}

void CVRKPGridModel::InsertColumn(int index, const QString& title, int image)
{
    // An index out of range is moved to the nearest end: with 3 columns, -1 becomes 0 and 9
    // becomes 3.
    index = std::clamp(index, 0, static_cast<int>(m_columns.size()));
    beginInsertColumns({}, index, index);
    m_columns.insert(m_columns.begin() + index, ColumnInfo{title, image, 0});
    for (auto& row : m_rows)
        row->EnsureColumns(static_cast<int>(m_columns.size()));
    endInsertColumns();
}

QString CVRKPGridModel::GetColumnTitle(int column) const
{
    return column >= 0 && column < static_cast<int>(m_columns.size()) ? m_columns[static_cast<size_t>(column)].title
                                                                      : QString();
}

void CVRKPGridModel::SetColumnTitle(int column, const QString& title)
{
    if (column < 0 || column >= static_cast<int>(m_columns.size()))
        return;
    m_columns[static_cast<size_t>(column)].title = title;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

int CVRKPGridModel::GetColumnAlign(int column) const
{
    return column >= 0 && column < static_cast<int>(m_columns.size()) ? m_columns[static_cast<size_t>(column)].align
                                                                      : 0;
}

void CVRKPGridModel::SetColumnAlign(int column, int align)
{
    if (column < 0 || column >= static_cast<int>(m_columns.size()))
        return;
    m_columns[static_cast<size_t>(column)].align = align;
    // Without rows the bottom index would be built from row -1, so nothing is emitted.
    if (rowCount() > 0)
        emit dataChanged(index(0, column), index(rowCount() - 1, column), {Qt::TextAlignmentRole});
}

CVRKPGridRow* CVRKPGridModel::AddRow() { return InsertRow(static_cast<int>(m_rows.size())); }

CVRKPGridRow* CVRKPGridModel::InsertRow(int position)
{
    if (IsVirtualMode())
        return nullptr;
    if (position < 0 || position > static_cast<int>(m_rows.size()))
        position = static_cast<int>(m_rows.size());
    beginInsertRows({}, position, position);
    // Ids start at 1 and are not reused, even after RemoveAll. The row lives on the heap, so the
    // returned pointer survives other rows' inserts and removals and ends with its own row.
    auto row = std::make_unique<CVRKPGridRow>(m_nextRowId++, static_cast<int>(m_columns.size()));
    CVRKPGridRow* raw = row.get();
    m_rows.insert(m_rows.begin() + position, std::move(row));
    // An append moves no other row, so a current map needs just one new entry: with 3 rows,
    // position 3 equals the new size 4 minus 1. An insert at 1 shifts the rows behind it, so the
    // whole map is marked stale instead.
    if (position == static_cast<int>(m_rows.size()) - 1 && !m_positionsStale)
        m_positionOfId[raw->GetId()] = position;
    else
        m_positionsStale = true;
    endInsertRows();
    return raw;
}

bool CVRKPGridModel::RemoveRow(int position)
{
    if (IsVirtualMode() || position < 0 || position >= static_cast<int>(m_rows.size()))
        return false;
    beginRemoveRows({}, position, position);
    m_rows.erase(m_rows.begin() + position);
    // Just marking the map keeps a series of removals cheap: the next FindRowById rebuilds it once
    // for them all.
    m_positionsStale = true;
    endRemoveRows();
    return true;
}

void CVRKPGridModel::RemoveAll()
{
    beginResetModel();
    m_rows.clear();
    m_positionOfId.clear();
    // An empty map matches an empty store, so the appends that follow can extend it directly.
    m_positionsStale = false;
    if (IsVirtualMode())
        m_virtualRows = 0;
    endResetModel();
}

CVRKPGridRow* CVRKPGridModel::GetRow(int position) const
{
    if (position < 0 || position >= static_cast<int>(m_rows.size()))
        return nullptr;
    return m_rows[static_cast<size_t>(position)].get();
}

int CVRKPGridModel::FindRowById(int id) const
{
    // In virtual mode a row's id is its position.
    if (IsVirtualMode())
        return id >= 0 && id < m_virtualRows ? id : -1;
    if (m_positionsStale) {
        auto& positions = const_cast<std::unordered_map<int, int>&>(m_positionOfId);
        positions.clear();
        for (size_t i = 0; i < m_rows.size(); ++i)
            positions[m_rows[i]->GetId()] = static_cast<int>(i);
        m_positionsStale = false;
    }
    const auto found = m_positionOfId.find(id);
    return found == m_positionOfId.end() ? -1 : found->second;
}

// Compares the cell with the snapshot of the previous call and then replaces it, so a second call
// without a change in between gives false. A new, untouched cell also gives false, since it equals
// the default snapshot.
bool CVRKPGridItem::TakeChange()
{
    Reported now;
    now.number = number;
    // Validity is kept apart from the colour value, so that an unset colour differs from a set,
    // fully transparent black.
    now.textColorValid = textColor.isValid();
    now.backColorValid = backColor.isValid();
    if (now.textColorValid)
        now.textColor = textColor.rgba64();
    if (now.backColorValid)
        now.backColor = backColor.rgba64();
    now.icon = icon.cacheKey();
    // The version stands in for the text, so a pending number is not formatted just to be
    // compared.
    now.textVersion = m_textVersion;
    now.check = check;
    now.isNumber = isNumber;
    // The number compares by its bits: a sort reads a negative zero and a NaN too.
    const bool same = std::memcmp(&now.number, &m_reported.number, sizeof now.number) == 0 &&
                      now.textColor == m_reported.textColor && now.backColor == m_reported.backColor &&
                      now.icon == m_reported.icon && now.textVersion == m_reported.textVersion &&
                      now.check == m_reported.check && now.isNumber == m_reported.isNumber &&
                      now.textColorValid == m_reported.textColorValid &&
                      now.backColorValid == m_reported.backColorValid;
    m_reported = now;
    return !same;
}

void CVRKPGridModel::RowChanged(int position, bool inSight)
{
    // With no columns there is no last cell to build an index from.
    if (position < 0 || position >= rowCount() || m_columns.empty())
        return;
    const int last = static_cast<int>(m_columns.size()) - 1;
    // Out of sight the runs would buy nothing: the views repaint nothing there, and a row
    // scrolled into sight is painted whole. A quote tick over a long sheet is mostly such rows.
    if (IsVirtualMode() || !inSight) {
        // The snapshots are left as they were, so the next call in sight still finds these
        // changes.
        emit dataChanged(index(position, 0), index(position, last));
        return;
    }
    // Only the runs of changed cells: a view repaints what it is told changed, and a whole
    // row told changed for one new price repaints the whole row (in a table view, for a
    // range, its whole viewport).
    CVRKPGridRow& row = *m_rows[static_cast<size_t>(position)];
    // The first column of the open run, or -1 when none is open. With six columns and changes in
    // 1, 2 and 4, column 3 closes the run 1 to 2 and column 5 closes the run 4 to 4.
    int first = -1;
    for (int column = 0; column <= last; ++column) {
        CVRKPGridItem* item = row.GetItem(column);
        if (item != nullptr && item->TakeChange()) {
            if (first < 0)
                first = column;
        } else if (first >= 0) {
            emit dataChanged(index(position, first), index(position, column - 1));
            first = -1;
        }
    }
    // A run that reaches the last column has no unchanged cell after it to close it.
    if (first >= 0)
        emit dataChanged(index(position, first), index(position, last));
}

// Drops all stored rows and sets the row count to 0, so SetVirtualRowCount has to come after this
// call. An empty function returns the model to stored rows, starting with none.
void CVRKPGridModel::SetVirtualMode(VirtualCellFn cell)
{
    beginResetModel();
    m_rows.clear();
    m_positionOfId.clear();
    m_virtualCell = std::move(cell);
    m_virtualRows = 0;
    endResetModel();
}

void CVRKPGridModel::SetVirtualRowCount(int count)
{
    beginResetModel();
    // A negative count becomes 0. The count has no effect on rowCount while the model holds stored
    // rows.
    m_virtualRows = std::max(0, count);
    endResetModel();
}

}  // namespace VRK::UI
