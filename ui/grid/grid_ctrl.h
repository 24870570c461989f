#pragma once
// The component grid every grid of the program derives from: a table view over our row
// model and multi-column sort proxy, a header whose sections move, hide and resize, our
// own filter row, locked columns kept at the left by an overlay view, and virtual mode.

#include <QPointer>
#include <QTableView>

#include <optional>
#include <vector>

#include "ui/grid/column_profile.h"
#include "ui/grid/grid_header.h"
#include "ui/grid/grid_model.h"
#include "ui/grid/grid_sort_proxy.h"

namespace VRK::UI {

// Thread: the UI thread that made it; no lock (workers hand data to the UI thread first).
class CVRKPGridCtrl : public QTableView, public IGridColumns {
    Q_OBJECT
public:
    explicit CVRKPGridCtrl(QWidget* parent = nullptr);
    ~CVRKPGridCtrl() override;

    CVRKPGridModel* GetGridModel() const { return m_model; }
    CVRKPGridSortProxy* GetSortProxy() const { return m_proxy; }
    CVRKPGridHeader* GetGridHeader() const { return m_header; }
    QTableView* GetLockedView() const { return m_lockedView; }

    // Columns.
    int GetColumnCount() const override;
    void InsertColumn(int index, const std::u16string& title, int width, int image) override;
    std::u16string GetColumnName(int column) const override;
    bool IsColumnVisible(int column) const override;
    void SetColumnVisible(int column, bool visible) override;
    int GetColumnWidth(int column) const override;
    void SetColumnWidth(int column, int width) override;
    int GetColumnAlign(int column) const override;
    void SetColumnAlign(int column, int align) override;
    bool IsColumnLocked(int column) const override;
    // A locked column moves behind the other locked ones at the left and stays there.
    void SetColumnLocked(int column, bool locked) override;
    // Locks or unlocks the columns in one step: the locked columns keep their order among
    // themselves and the others theirs. One column at a time, unlocking the front one of a
    // locked block would move it behind the rest of the block.
    void SetColumnsLocked(const std::vector<int>& columns, bool locked);
    int GetColumnOrder(int column) const override;
    void SetColumnDisplayPosition(int position, int column) override;
    // Logical columns in display order, hidden ones included.
    std::vector<int> GetColumnOrderArray() const;
    void SetColumnOrderArray(const std::vector<int>& order);
    // Nothing groups in this grid.
    int GetGroupColumnPos(int column) const { return -1; }
    int GetMinColumnWidth() const;

    // Sorting.
    int GetColumnState(int column) const override;
    void SetSortColumn(int column, bool ascending, bool add) override;
    void RemoveSortColumn(int column) override;
    void RemoveAllSortColumns();
    virtual void ToggleSortColumn(int column);
    bool IsMultipleSort() const override { return m_multipleSort; }
    void EnableMultipleSort(bool enable) override { m_multipleSort = enable; }
    // The header option that lets a click sort.
    void EnableHeaderSort(bool enable) { m_headerSort = enable; }
    bool IsHeaderSortEnabled() const { return m_headerSort; }

    // The filter row.
    void EnableFilterBar(bool show);
    bool IsFilterBarShown() const { return m_header->IsFilterShown(); }
    void SetFilterText(int column, const QString& text);
    QString GetFilterText(int column) const { return m_proxy->GetFilterText(column); }
    void OnFilterBarClearAll();
    // Whether the filter text hides the row's item in that column: by default when the
    // item's shown text lacks the filter text, case ignored.
    virtual bool IsItemFilteredByFilterBar(int sourceRow, int column, const QString& filterText) const;

    // Rows (not in virtual mode).
    CVRKPGridRow* AddRow();
    CVRKPGridRow* InsertRowAfterSelection();
    bool RemoveRow(CVRKPGridRow* row);
    void RemoveAll();
    int GetRowCount() const { return m_model->rowCount(); }
    CVRKPGridRow* GetRow(int position) const { return m_model->GetRow(position); }
    // Tells the grid a row's items changed (repaints and re-sorts it).
    void RowChanged(CVRKPGridRow* row);
    // Whether the source row shows in the viewport now (always, while the grid is hidden).
    bool InSight(int sourceRow) const;
    // The current row's id, -1 without one.
    int GetCurSelRowId() const;
    int GetCurSelColumn() const;
    CVRKPGridRow* GetCurSel() const;
    // Selects the cell of the row with that id (no row: clears the selection).
    void SetCurSel(int rowId, int column = -1);
    // The row's place in the viewport (empty when filtered out).
    QRect GetRowRect(int rowId) const;
    QRect GetGridRect() const { return viewport()->rect(); }

    // Virtual mode: OnGetVirtualItem answers every cell of the rows counted here.
    void EnableVirtualMode();
    void SetVirtualRows(int count) { m_model->SetVirtualRowCount(count); }
    virtual void OnGetVirtualItem(int row, int column, CVRKPGridItem& item) {}

    // The component's layout pass and its width fit.
    virtual void AdjustLayout();
    void SizeToFit();

    // The id the grid and its host go by (a "controlId" property on the host window).
    void SetControlId(int id) { m_controlId = id; }
    int GetControlId() const { return m_controlId; }
    std::optional<int> GetHostControlId() const override;
    void RepositionAndLayout() override { AdjustLayout(); }

    // The view's own edit(index) next to the override below.
    using QTableView::edit;

protected:
    // An editor opened on a locked column lies in the rows' viewport, under the overlay: the
    // rows show the locked columns themselves, scrolled to the left, until it closes.
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void updateGeometries() override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    // Repaints the changed cells' own area where the table view would repaint its whole
    // viewport for a range of cells.
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    void UpdateLockedView();
    void PinLockedColumns();

    CVRKPGridModel* m_model;
    CVRKPGridSortProxy* m_proxy;
    CVRKPGridHeader* m_header;
    QTableView* m_lockedView;
    CVRKPGridHeader* m_lockedHeader;
    std::vector<bool> m_locked;
    bool m_multipleSort = false;
    bool m_headerSort = true;
    int m_controlId = 0;
    bool m_inGeometry = false;
    bool m_updatingLocked = false;  // the overlay follows the main header, not the other way
    QPointer<QWidget> m_lockedEditor;  // an open editor of a locked column: the overlay waits
};

}  // namespace VRK::UI
