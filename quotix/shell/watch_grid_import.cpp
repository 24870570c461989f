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

ContractLookup HostContractLookup(const UI::CHostApiTable& host)
{
    return [&host](const ScriptKey& key) -> const MasterRecord* {
        MasterRequest request;
        request.Kind = 0;
        MasterRequest::SetText(request.Exchange, Util::Utf8ToUtf16(key.Exchange));
        MasterRequest::SetText(request.SecurityId, Util::Utf8ToUtf16(key.SecurityID));
        host.CallGetMasterRequest(request, nullptr, CWatchDataHub::kMasterLimit);
        const auto* found = reinterpret_cast<const MasterRecord*>(request.Result);
        request.Release();
        return found;
    };
}

void RunWatchImport(CWatchGrid& grid, UI::CHostApiTable& host, QWidget* parent)
{
    const auto message = [&host, parent](const std::u16string& caption, const std::u16string& text) {
        host.ShowMessageBox(parent, caption, text, UI::MB_KIND_OK, UI::MB_ICON_KIND_EXCLAMATION, 0);
    };
    const auto question = [&host, parent](const std::u16string& text) {
        return host.ShowMessageBox(parent, kFormatSetCaption, text, UI::MB_KIND_OKCANCEL, UI::MB_ICON_KIND_QUESTION,
                                   UI::MB_DEFBUTTON2) == UI::IDOK;
    };
    CWatchImport import(HostContractLookup(host), [&host](const std::string& line) { host.Log(line.c_str()); });
    CWatchGridImportTarget target(grid);
    CDlgWatchImport dialog(
        import, message,
        [&](const std::string& path) {
            CDlgWatchFormatSet formatSet(
                path, question, [&](const std::u16string& text) { message(kFormatSetCaption, text); }, &dialog);
            formatSet.exec();
        },
        parent);
    dialog.TargetGrid = &target;
    dialog.exec();
}

}  // namespace VRK::Quotix
