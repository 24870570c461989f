#pragma once
// The CSV import into a watch grid: the grid as the import's target, and the grid's
// "Import" command (disabled on the derivative chain). UI thread.

#include <functional>

#include "quotix/shell/watch_import.h"

namespace VRK::Quotix {

class CWatchGrid;

class CWatchGridImportTarget final : public IWatchImportTarget {
public:
    explicit CWatchGridImportTarget(CWatchGrid& grid) : m_grid(grid) {}
    bool HasSelection() const override;
    bool HasCurrentRow() const override;
    bool IsSortedOrGrouped() const override;
    void InsertScriptRowBefore(WatchRow& row, bool beginEdit, bool select, bool focus) override;
    void AddScriptRow(WatchRow& row, bool select, bool focus) override;
    void AdjustLayout() override;

private:
    CWatchGrid& m_grid;
};

// Fills the grid's "OnImport" command and its update rule; openImport runs the import
// dialog over the grid.
void InstallWatchImport(CWatchGrid& grid, std::function<void(CWatchGrid&)> openImport);

}  // namespace VRK::Quotix
