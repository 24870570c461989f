// What the watch manager and a watch's bar ask of its grid, answered by the grid's parts.

#include "quotix/grid/watch_grid.h"
#include "quotix/grid/watch_grid_commands.h"
#include "quotix/grid/watch_grid_refresh.h"
#include "quotix/grid/watch_sheet_link.h"

namespace VRK::Quotix {

void CWatchGrid::ReleaseWatchSubscriptions()
{
    if (m_quoteRefresh)
        m_quoteRefresh->ReleaseSubscriptions();
}

void CWatchGrid::StoreRecordInRows(const BroadCastRecord& record)
{
    if (m_quoteRefresh)
        m_quoteRefresh->StoreRecordInRows(record);
}

void CWatchGrid::OnBroadCast(const BroadCastRecord& record)
{
    if (m_quoteRefresh)
        m_quoteRefresh->OnBroadCast(record);
}

int CWatchGrid::UpdateHighlights()
{
    if (m_quoteRefresh)
        m_quoteRefresh->UpdateHighlights();
    return 0;
}

void CWatchGrid::HighlightScript(const ScriptKey& key)
{
    if (m_quoteRefresh)
        m_quoteRefresh->HighlightScript(key);
}

void CWatchGrid::SetNetQty(const ScriptKey& key, std::int32_t quantity)
{
    if (m_quoteRefresh)
        m_quoteRefresh->SetNetQty(key, quantity);
}

std::shared_ptr<ExcelGridState> CWatchGrid::ExcelState() { return m_quoteRefresh ? m_quoteRefresh->Excel() : nullptr; }

bool CWatchGrid::IsSheetStarted() const { return m_excelLink != nullptr && m_excelLink->IsStarted(); }

void CWatchGrid::RewriteSheet() { OpenWatchSheet(*this, SheetRequest::Rewrite); }

void CWatchGrid::RewriteExcelWhenOn()
{
    if (m_excelOn)
        OpenWatchSheet(*this, SheetRequest::Rewrite);
}

void CWatchGrid::ApplySelectionColors() { Quotix::ApplySelectionColors(*this); }

void CWatchGrid::ApplyColorTheme() { Quotix::ApplySelectionColors(*this); }

bool CWatchGrid::HasScript(const ScriptKey& key) { return Quotix::HasScript(*this, key); }

// The hub keeps one copy of a changed master, made only when the grid shows its script.
void CWatchGrid::OnMasterRecord(const MasterRecord& record)
{
    if (m_services.Hub != nullptr && HasScript(ScriptKey(record.Exchange, record.SecurityID)))
        UpdateMaster(*this, *m_services.Hub->StoreMaster(record));
}

void CWatchGrid::SendScriptValue(const ScriptKey& key) { Quotix::SendScriptValue(*this, key); }

void CWatchGrid::FillSelectedScriptReply(Base::CTagValueMessage& reply)
{
    Quotix::FillSelectedScriptReply(*this, reply, m_services.Hub != nullptr ? m_services.Hub->UserKind() : 0);
}

void CWatchGrid::SendScriptsTo(KorvuHandleId callback) { Quotix::SendScriptsTo(*this, callback); }

void CWatchGrid::SendSelectedBlock(KorvuHandleId callback) { Quotix::SendSelectedBlock(*this, callback); }

void CWatchGrid::InsertScriptRow(WatchRow& row, int& position, bool afterOnly)
{
    Quotix::InsertScriptRow(*this, row, position, afterOnly);
}

}  // namespace VRK::Quotix
