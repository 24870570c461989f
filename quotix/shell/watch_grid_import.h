#pragma once
// The CSV import into a watch grid: the grid as the import's target, and the dialog the
// grid's "Import" command runs through its bar. UI thread.

#include "quotix/shell/shell_floor.h"


#include "quotix/shell/watch_import.h"

class QWidget;

namespace VRK::UI {
class CHostApiTable;
}

namespace VRK::Quotix {

class CWatchGrid;
class CWatchDataHub;


// Thread: the UI thread.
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

// The host as the import reaches it: its master's contract of a key (request kind 0 with the
// exchange and security id) and its log. Thread: the UI thread.
class CHostWatchImport final : public IWatchImportHost {
public:
    explicit CHostWatchImport(const UI::CHostApiTable& host) : m_host(host) {}
    const MasterRecord* FindContract(const ScriptKey& key) override;
    void Log(const std::string& line) override;

private:
    const UI::CHostApiTable& m_host;
};

// Runs the import dialog modally over parent with the grid as its target; "Set" runs the
// format set over the mapping file, and the boxes go through the host's message box.
void RunWatchImport(CWatchGrid& grid, UI::CHostApiTable& host, QWidget* parent);

}  // namespace VRK::Quotix
