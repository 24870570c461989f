#pragma once
// The grid's view of its rows: sorted by several columns in turn and filtered by the
// filter row's texts. Changed rows are checked once per turn of the event loop, before
// the views paint: only when one left its place or its filter verdict does the view sort
// or filter again, in one pass for all of them.

#include <QSortFilterProxyModel>

#include <functional>
#include <utility>
#include <vector>

#include "ui/grid/grid_model.h"

namespace VRK::UI {

// Thread: the UI thread's.
class CVRKPGridSortProxy final : public QSortFilterProxyModel {
    Q_OBJECT
public:
    // Whether the filter text hides the source row's cell in that column.
    using FilteredFn = std::function<bool(int sourceRow, int column, const QString& filterText)>;

    explicit CVRKPGridSortProxy(CVRKPGridModel* source, QObject* parent = nullptr);

    // The sorted columns, first key first: (column, ascending).
    const std::vector<std::pair<int, bool>>& GetSortColumns() const { return m_sort; }
    // 1 ascending, -1 descending, 0 none.
    int GetColumnState(int column) const;
    // add: keep the other sorted columns (the column keeps its place among them).
    void SetSortColumn(int column, bool ascending, bool add);
    void RemoveSortColumn(int column);
    void RemoveAllSort();
    // Replaces every sorted column at once (first key first), in one sort.
    void SetSortColumns(const std::vector<std::pair<int, bool>>& columns);

    void SetFilteredFn(FilteredFn fn) { m_filtered = std::move(fn); }
    void SetFilterText(int column, const QString& text);
    QString GetFilterText(int column) const;
    void ClearFilters();
    bool HasFilter() const;

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Checks the rows changed since the last check now (the grid asks before it reads
    // the rows' places); true when the rows were sorted or filtered again.
    bool FlushChangedRows();
    bool HasChangedRows() const { return !m_changedRows.empty() || m_resortPending; }
    // A source row whose cells may all have changed, told without the model's change
    // signal: it is checked for its place as a signalled change is.
    void SourceRowChanged(int sourceRow);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    void Resort();
    // Sorts and filters every row again, in one layout change.
    void SortAndFilterAll();
    void OnSourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    // Whether the row at a view position sorts after the one above and before the one below.
    bool InPlace(int proxyRow) const;
    // Negative, zero or positive as the left cell sorts before, with or after the right one.
    int Compare(int leftRow, int rightRow, int column) const;

    // The sort keys of every source row, taken once for a full sort so the comparisons
    // read flat arrays instead of chasing each row's cells; empty outside a full sort.
    struct SortKey {
        QString text;
        double number = 0.0;
        bool isNumber = false;
    };
    void TakeSortKeys();
    static int CompareKeys(const SortKey& left, const SortKey& right);

    CVRKPGridModel* m_source;
    std::vector<std::pair<int, bool>> m_sort;
    std::vector<std::vector<SortKey>> m_keys;
    std::vector<QString> m_filters;
    FilteredFn m_filtered;
    std::vector<int> m_changedRows;  // source rows, unsorted, possibly repeated
    bool m_flushPosted = false;
    bool m_resortPending = false;  // rows came or went while changes waited
};

}  // namespace VRK::UI
