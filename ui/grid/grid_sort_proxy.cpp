#include "ui/grid/grid_sort_proxy.h"

#include <algorithm>

namespace VRK::UI {

CVRKPGridSortProxy::CVRKPGridSortProxy(CVRKPGridModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), m_source(source)
{
    // Qt's own following of changed rows moves each one in its own layout change, which
    // costs every view a pass over all rows per changed row; the grid checks them itself.
    setDynamicSortFilter(false);
    setSourceModel(source);
    connect(source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                OnSourceDataChanged(topLeft, bottomRight);
            });
    // Row numbers of changes not yet checked lose their meaning when rows come or go.
    const auto structureChanged = [this] {
        if (!m_changedRows.empty()) {
            m_changedRows.clear();
            m_resortPending = true;
        }
    };
    connect(source, &QAbstractItemModel::rowsInserted, this, structureChanged);
    connect(source, &QAbstractItemModel::rowsRemoved, this, structureChanged);
    connect(source, &QAbstractItemModel::modelReset, this, structureChanged);
}

void CVRKPGridSortProxy::OnSourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    const int first = topLeft.column(), last = bottomRight.column();
    bool touched = false;
    for (const auto& [column, ascending] : m_sort)
        touched = touched || (column >= first && column <= last);
    for (int column = first; column <= last && column < static_cast<int>(m_filters.size()); ++column)
        touched = touched || !m_filters[static_cast<size_t>(column)].isEmpty();
    if (!touched)
        return;
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
        m_changedRows.push_back(row);
    if (m_flushPosted)
        return;
    m_flushPosted = true;
    // A posted call of normal priority runs ahead of the views' low-priority paint requests.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_flushPosted = false;
            FlushChangedRows();
        },
        Qt::QueuedConnection);
}

void CVRKPGridSortProxy::SourceRowChanged(int sourceRow)
{
    const int last = m_source->columnCount() - 1;
    if (sourceRow >= 0 && sourceRow < m_source->rowCount() && last >= 0)
        OnSourceDataChanged(m_source->index(sourceRow, 0), m_source->index(sourceRow, last));
}

bool CVRKPGridSortProxy::InPlace(int proxyRow) const
{
    const int column = m_sort.front().first;
    const QModelIndex current = mapToSource(index(proxyRow, column));
    if (proxyRow > 0 && lessThan(current, mapToSource(index(proxyRow - 1, column))))
        return false;
    if (proxyRow + 1 < rowCount() && lessThan(mapToSource(index(proxyRow + 1, column)), current))
        return false;
    return true;
}

bool CVRKPGridSortProxy::FlushChangedRows()
{
    if (m_changedRows.empty() && !m_resortPending)
        return false;
    bool again = m_resortPending;
    const int rows = m_source->rowCount();
    if (!again && HasFilter()) {
        for (const int row : m_changedRows) {
            if (row >= rows)
                continue;
            const bool shown = mapFromSource(m_source->index(row, 0)).isValid();
            if (filterAcceptsRow(row, {}) != shown) {
                again = true;
                break;
            }
        }
    }
    if (!again && !m_sort.empty()) {
        for (const int row : m_changedRows) {
            if (row >= rows)
                continue;
            const QModelIndex shown = mapFromSource(m_source->index(row, 0));
            if (shown.isValid() && !InPlace(shown.row())) {
                again = true;
                break;
            }
        }
    }
    m_changedRows.clear();
    m_resortPending = false;
    if (again)
        SortAndFilterAll();
    return again;
}

void CVRKPGridSortProxy::SortAndFilterAll()
{
    m_changedRows.clear();
    m_resortPending = false;
    if (m_sort.empty()) {
        invalidate();
        return;
    }
    TakeSortKeys();
    invalidate();
    rowCount();  // builds the mapping now, while the keys are there
    m_keys.clear();
}

int CVRKPGridSortProxy::GetColumnState(int column) const
{
    for (const auto& [sorted, ascending] : m_sort)
        if (sorted == column)
            return ascending ? 1 : -1;
    return 0;
}

void CVRKPGridSortProxy::SetSortColumn(int column, bool ascending, bool add)
{
    if (column < 0 || column >= m_source->columnCount())
        return;
    if (!add) {
        m_sort.clear();
        m_sort.emplace_back(column, ascending);
    } else {
        const auto found = std::find_if(m_sort.begin(), m_sort.end(), [&](const auto& s) { return s.first == column; });
        if (found != m_sort.end())
            found->second = ascending;
        else
            m_sort.emplace_back(column, ascending);
    }
    Resort();
}

void CVRKPGridSortProxy::RemoveSortColumn(int column)
{
    const auto found = std::find_if(m_sort.begin(), m_sort.end(), [&](const auto& s) { return s.first == column; });
    if (found == m_sort.end())
        return;
    m_sort.erase(found);
    Resort();
}

void CVRKPGridSortProxy::RemoveAllSort()
{
    if (m_sort.empty())
        return;
    m_sort.clear();
    Resort();
}

void CVRKPGridSortProxy::SetSortColumns(const std::vector<std::pair<int, bool>>& columns)
{
    m_sort.clear();
    for (const auto& [column, ascending] : columns)
        if (column >= 0 && column < m_source->columnCount() && GetColumnState(column) == 0)
            m_sort.emplace_back(column, ascending);
    Resort();
}

void CVRKPGridSortProxy::Resort()
{
    m_changedRows.clear();
    m_resortPending = false;
    if (m_sort.empty()) {
        sort(-1);  // back to the rows' own order
    } else {
        // Qt sorts by the first key's column; the order itself comes from lessThan, which
        // reads every key.
        const int primary = m_sort.front().first;
        TakeSortKeys();
        if (sortColumn() == primary && sortOrder() == Qt::AscendingOrder)
            invalidate();
        else
            sort(primary, Qt::AscendingOrder);
        rowCount();  // builds the mapping now, while the keys are there
        m_keys.clear();
    }
    emit headerDataChanged(Qt::Horizontal, 0, std::max(0, columnCount() - 1));
}

void CVRKPGridSortProxy::TakeSortKeys()
{
    const int rows = m_source->rowCount();
    m_keys.assign(m_sort.size(), {});
    for (size_t k = 0; k < m_sort.size(); ++k) {
        std::vector<SortKey>& keys = m_keys[k];
        keys.resize(static_cast<size_t>(rows));
        for (int row = 0; row < rows; ++row) {
            const CVRKPGridItem* item = m_source->PeekCell(row, m_sort[k].first);
            CVRKPGridItem copy;
            if (item == nullptr) {
                copy = m_source->GetCell(row, m_sort[k].first);
                item = &copy;
            }
            SortKey& key = keys[static_cast<size_t>(row)];
            key.isNumber = item->isNumber;
            if (item->isNumber)
                key.number = item->number;
            else
                key.text = item->Text().toCaseFolded();  // folded once, not in every comparison
        }
    }
}

int CVRKPGridSortProxy::CompareKeys(const SortKey& left, const SortKey& right)
{
    if (left.isNumber && right.isNumber)
        return left.number < right.number ? -1 : (right.number < left.number ? 1 : 0);
    return left.text.compare(right.text, Qt::CaseSensitive);
}

int CVRKPGridSortProxy::Compare(int leftRow, int rightRow, int column) const
{
    const CVRKPGridItem* left = m_source->PeekCell(leftRow, column);
    const CVRKPGridItem* right = m_source->PeekCell(rightRow, column);
    CVRKPGridItem leftCopy, rightCopy;
    if (left == nullptr) {
        leftCopy = m_source->GetCell(leftRow, column);
        left = &leftCopy;
    }
    if (right == nullptr) {
        rightCopy = m_source->GetCell(rightRow, column);
        right = &rightCopy;
    }
    if (left->isNumber && right->isNumber)
        return left->number < right->number ? -1 : (right->number < left->number ? 1 : 0);
    return left->Text().compare(right->Text(), Qt::CaseInsensitive);
}

bool CVRKPGridSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const size_t rows = static_cast<size_t>(m_source->rowCount());
    if (m_keys.size() == m_sort.size() && !m_keys.empty() && m_keys.front().size() == rows) {
        const size_t l = static_cast<size_t>(left.row()), r = static_cast<size_t>(right.row());
        for (size_t k = 0; k < m_sort.size(); ++k) {
            const int result = CompareKeys(m_keys[k][l], m_keys[k][r]);
            if (result != 0)
                return m_sort[k].second ? result < 0 : result > 0;
        }
        return left.row() < right.row();
    }
    for (const auto& [column, ascending] : m_sort) {
        const int result = Compare(left.row(), right.row(), column);
        if (result != 0)
            return ascending ? result < 0 : result > 0;
    }
    return left.row() < right.row();  // equal keys keep the rows' own order
}

void CVRKPGridSortProxy::SetFilterText(int column, const QString& text)
{
    if (column < 0)
        return;
    if (static_cast<int>(m_filters.size()) <= column)
        m_filters.resize(static_cast<size_t>(column) + 1);
    if (m_filters[static_cast<size_t>(column)] == text)
        return;
    m_filters[static_cast<size_t>(column)] = text;
    m_changedRows.clear();
    m_resortPending = false;
    invalidate();  // one layout change: a per-row filter pass floods the views with row signals
}

QString CVRKPGridSortProxy::GetFilterText(int column) const
{
    return column >= 0 && column < static_cast<int>(m_filters.size()) ? m_filters[static_cast<size_t>(column)]
                                                                      : QString();
}

void CVRKPGridSortProxy::ClearFilters()
{
    if (!HasFilter()) {
        m_filters.clear();
        return;
    }
    m_filters.clear();
    m_changedRows.clear();
    m_resortPending = false;
    invalidate();  // one layout change: a per-row filter pass floods the views with row signals
}

bool CVRKPGridSortProxy::HasFilter() const
{
    return std::any_of(m_filters.begin(), m_filters.end(), [](const QString& f) { return !f.isEmpty(); });
}

bool CVRKPGridSortProxy::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    for (size_t column = 0; column < m_filters.size(); ++column) {
        const QString& text = m_filters[column];
        if (text.isEmpty())
            continue;
        if (m_filtered) {
            if (m_filtered(sourceRow, static_cast<int>(column), text))
                return false;
        } else if (!m_source->GetCell(sourceRow, static_cast<int>(column)).Text().contains(text, Qt::CaseInsensitive)) {
            return false;
        }
    }
    return true;
}

QVariant CVRKPGridSortProxy::headerData(int section, Qt::Orientation orientation, int role) const
{
    QVariant value = QSortFilterProxyModel::headerData(section, orientation, role);
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return value;
    for (size_t i = 0; i < m_sort.size(); ++i) {
        if (m_sort[i].first != section)
            continue;
        QString title = value.toString();
        title += m_sort[i].second ? QStringLiteral(" \u25B2") : QStringLiteral(" \u25BC");
        if (m_sort.size() > 1)
            title += QString::number(i + 1);
        return title;
    }
    return value;
}

}  // namespace VRK::UI
