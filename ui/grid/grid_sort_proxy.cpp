#include "ui/grid/grid_sort_proxy.h"

#include <algorithm>

namespace VRK::UI {

CVRKPGridSortProxy::CVRKPGridSortProxy(CVRKPGridModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), m_source(source)
{
    setSourceModel(source);
    setDynamicSortFilter(true);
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

void CVRKPGridSortProxy::Resort()
{
    if (m_sort.empty()) {
        sort(-1);  // back to the rows' own order
    } else {
        // The first key's column is the one Qt watches for changed cells; the order itself
        // comes from lessThan, which reads every key.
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
                key.text = item->text.toCaseFolded();  // folded once, not in every comparison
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
    return left->text.compare(right->text, Qt::CaseInsensitive);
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
        } else if (!m_source->GetCell(sourceRow, static_cast<int>(column)).text.contains(text, Qt::CaseInsensitive)) {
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
