#include "quotix/grid/watch_grid_import.h"

#include <QItemSelectionModel>

#include "quotix/grid/watch_grid.h"
#include "quotix/grid/watch_grid_rows.h"

namespace VRK::Quotix {

bool CWatchGridImportTarget::HasSelection() const
{
    const QItemSelectionModel* selection = m_grid.selectionModel();
    return selection != nullptr && selection->hasSelection() && m_grid.CurrentRow() != nullptr;
}

bool CWatchGridImportTarget::HasCurrentRow() const
{
    return m_grid.CurrentRow() != nullptr;
}

bool CWatchGridImportTarget::IsSortedOrGrouped() const
{
    return m_grid.IsSortedOrGrouped();
}

void CWatchGridImportTarget::InsertScriptRowBefore(WatchRow& row, bool beginEdit, bool select, bool focus)
{
    m_grid.Rows().InsertScriptRowBefore(row, beginEdit, select, focus);
}

void CWatchGridImportTarget::AddScriptRow(WatchRow& row, bool select, bool focus)
{
    m_grid.Rows().AddScriptRow(row, select, focus);
}

void CWatchGridImportTarget::AdjustLayout()
{
    m_grid.AdjustLayout();
}

void InstallWatchImport(CWatchGrid& grid, std::function<void(CWatchGrid&)> openImport)
{
    grid.CommandHandlers["OnImport"] = [openImport](CWatchGrid& target, int) {
        if (openImport)
            openImport(target);
    };
    grid.UpdateHandlers["OnImport"] = [](CWatchGrid& target, int) { return !target.Services().DerivativeChain; };
}

}  // namespace VRK::Quotix
