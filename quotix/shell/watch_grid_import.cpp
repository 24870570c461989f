#include "quotix/shell/watch_grid_import.h"

#include <QItemSelectionModel>

#include "base/text_util.h"
#include "quotix/grid/watch_format_set_dialog.h"
#include "quotix/grid/watch_grid.h"
#include "quotix/grid/watch_grid_rows.h"
#include "quotix/shell/watch_data_hub.h"
#include "quotix/shell/watch_import_dialog.h"
#include "ui/host_api_table.h"
#include "ui/message_box.h"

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

const MasterRecord* CHostWatchImport::FindContract(const ScriptKey& key)
{
    MasterRequest request;
    request.Kind = 0;
    MasterRequest::SetText(request.Exchange, Util::Utf8ToUtf16(key.Exchange));
    MasterRequest::SetText(request.SecurityId, Util::Utf8ToUtf16(key.SecurityID));
    m_host.CallGetMasterRequest(request, nullptr, CWatchDataHub::kMasterLimit);
    const auto* found = reinterpret_cast<const MasterRecord*>(request.Result);
    request.Release();
    return found;
}

void CHostWatchImport::Log(const std::string& line) { m_host.Log(line.c_str()); }

namespace {

// The import dialog's and the format set's boxes in the host's message box over the grid's
// window; the format set opens over the import dialog. Thread: the UI thread.
class CHostImportScreen final : public IWatchImportScreen, public IFormatSetBoxes {
public:
    CHostImportScreen(UI::CHostApiTable& host, QWidget* parent) : m_host(host), m_parent(parent) {}
    void SetDialog(QWidget* dialog) { m_dialog = dialog; }

    void ShowBox(const std::u16string& caption, const std::u16string& text) override
    {
        m_host.ShowMessageBox(m_parent, caption, text, UI::MB_KIND_OK, UI::MB_ICON_KIND_EXCLAMATION, 0);
    }
    void OpenFormatSet(const std::string& mappingPath) override
    {
        CDlgWatchFormatSet formatSet(mappingPath, *this, m_dialog);
        formatSet.exec();
    }
    bool AskOkCancel(const std::u16string& text) override
    {
        return m_host.ShowMessageBox(m_parent, kFormatSetCaption, text, UI::MB_KIND_OKCANCEL,
                                     UI::MB_ICON_KIND_QUESTION, UI::MB_DEFBUTTON2) == UI::IDOK;
    }
    void ShowBox(const std::u16string& text) override { ShowBox(kFormatSetCaption, text); }

private:
    UI::CHostApiTable& m_host;
    QWidget* m_parent;
    QWidget* m_dialog = nullptr;
};

}  // namespace

void RunWatchImport(CWatchGrid& grid, UI::CHostApiTable& host, QWidget* parent)
{
    CHostWatchImport importHost(host);
    CWatchImport import(importHost);
    CWatchGridImportTarget target(grid);
    CHostImportScreen screen(host, parent);
    CDlgWatchImport dialog(import, screen, parent);
    screen.SetDialog(&dialog);
    dialog.TargetGrid = &target;
    dialog.exec();
}

}  // namespace VRK::Quotix
