#include "quotix/grid/watch_grid_command_table.h"

#include "ui/grid/korvu_grid_ctrl.h"

namespace VRK::Quotix {

using H = WatchGridHandler;

const std::vector<WatchGridMessage>& WatchGridMessageMap()
{
    // Window messages as their handlers; commands by id; the grid's own two messages (a
    // script record to insert, a master record that changed).
    static const std::vector<WatchGridMessage> map{
        {0, 0, H::ContextMenu, false, false},
        {0, 0, H::KeyDown, false, false},
        {0, 0, H::LButtonDown, false, false},
        {0, 0, H::LButtonDblClk, false, false},
        {0, 0, H::BeginInplaceEditMsg, false, false},
        {0, 0, H::EndInplaceEditMsg, false, false},
        {0, 0, H::FillAutocompleteList, false, false},
        {ID_INSERT_SCRIPT, ID_INSERT_SCRIPT, H::InsertScript, true, false},
        {ID_INSERT_SCRIPT_AFTER, ID_INSERT_SCRIPT_AFTER, H::InsertScriptAfter, true, false},
        {ID_PROPERTY, ID_PROPERTY, H::Property, false, false},
        {ID_DELETE_SCRIPT, ID_DELETE_SCRIPT, H::DeleteScript, true, false},
        {ID_RESET_BROADCAST, ID_RESET_BROADCAST, H::ResetBroadCast, true, false},
        {ID_SECURITY_ID_EDITABLE, ID_SECURITY_ID_EDITABLE, H::SecurityIdEditable, true, false},
        {ID_EXCEL_OPEN, ID_EXCEL_OPEN, H::ExcelOpen, true, false},
        {ID_COMMAND_139, ID_COMMAND_139, H::Command139, true, false},
        {ID_COPY_SETTINGS_FIRST, ID_COPY_SETTINGS_LAST, H::CopySettings, true, false},
        {ID_SAVE_AS_DEFAULT, ID_SAVE_AS_DEFAULT, H::SaveAsDefault, true, false},
        {UI::ID_GRID_FIELD_CHOOSE, UI::ID_GRID_FIELD_CHOOSE, H::FieldChoose, false, true},
        {UI::ID_GRID_SHOW_ALL, UI::ID_GRID_SHOW_ALL, H::ShowAll, true, true},
        {UI::ID_GRID_REMOVE_ALL, UI::ID_GRID_REMOVE_ALL, H::RemoveAll, true, true},
        {UI::ID_GRID_REMOVE_SORT, UI::ID_GRID_REMOVE_SORT, H::RemoveSort, false, true},
        {UI::ID_GRID_SIZE_TO_FIT, UI::ID_GRID_SIZE_TO_FIT, H::SizeToFit, false, true},
        {UI::ID_GRID_RESET, UI::ID_GRID_RESET, H::Reset, false, true},
        {WM_INSERT_SCRIPT_RECORD, WM_INSERT_SCRIPT_RECORD, H::InsertScriptRecordMsg, false, false},
        {WM_MASTER_RECORD_CHANGED, WM_MASTER_RECORD_CHANGED, H::MasterRecordMsg, false, false},
        {0, 0, H::SetFocus, false, false},
        {ID_SAVE_WATCH, ID_SAVE_WATCH, H::SaveWatch, true, false},
        {ID_SHOW_TITLE_BAR, ID_SHOW_TITLE_BAR, H::ShowTitleBar, true, false},
        {ID_VELMOTH, ID_VELMOTH, H::Velmoth, true, false},
        // watch import
        {ID_IMPORT, ID_IMPORT, H::Import, true, false},
    };
    return map;
}

const WatchGridMessage* FindWatchGridMessage(int id)
{
    if (id <= 0)
        return nullptr;
    for (const WatchGridMessage& entry : WatchGridMessageMap())
        if (id >= entry.FirstId && id <= entry.LastId)
            return &entry;
    return nullptr;
}

// Every handler has its case: a handler added without one stops the build here.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"

bool RunWatchGridCommand(IWatchGridCommandHandlers& commands, const WatchGridMessage& entry, int id)
{
    switch (entry.Handler) {
    case H::ContextMenu:
    case H::KeyDown:
    case H::LButtonDown:
    case H::LButtonDblClk:
    case H::BeginInplaceEditMsg:
    case H::EndInplaceEditMsg:
    case H::FillAutocompleteList:
    case H::InsertScriptRecordMsg:
    case H::MasterRecordMsg:
    case H::SetFocus:
    case H::FieldChoose:
    case H::ShowAll:
    case H::RemoveAll:
    case H::RemoveSort:
    case H::SizeToFit:
    case H::Reset:
        return false;
    case H::InsertScript: commands.OnInsertScript(); return true;
    case H::InsertScriptAfter: commands.OnInsertScriptAfter(); return true;
    case H::Property: commands.OnProperty(); return true;
    case H::DeleteScript: commands.OnDeleteScript(); return true;
    case H::ResetBroadCast: commands.OnResetBroadCast(); return true;
    case H::SecurityIdEditable: commands.OnSecurityIdEditable(); return true;
    case H::ExcelOpen: commands.OnExcelOpen(); return true;
    case H::Command139: commands.OnCommand139(); return true;
    case H::CopySettings: commands.OnCopySettings(id); return true;
    case H::SaveAsDefault: commands.OnSaveAsDefault(); return true;
    case H::SaveWatch: commands.OnSaveWatch(); return true;
    case H::ShowTitleBar: commands.OnShowTitleBar(); return true;
    case H::Velmoth: commands.OnVelmoth(); return true;
    case H::Import: commands.OnImport(); return true;
    }
    return false;
}

bool UpdateWatchGridCommand(IWatchGridCommandHandlers& commands, const WatchGridMessage& entry, int id)
{
    if (!entry.HasUpdate)
        return true;
    switch (entry.Handler) {
    case H::ContextMenu:
    case H::KeyDown:
    case H::LButtonDown:
    case H::LButtonDblClk:
    case H::BeginInplaceEditMsg:
    case H::EndInplaceEditMsg:
    case H::FillAutocompleteList:
    case H::InsertScriptRecordMsg:
    case H::MasterRecordMsg:
    case H::SetFocus:
    case H::FieldChoose:
    case H::ShowAll:
    case H::RemoveAll:
    case H::RemoveSort:
    case H::SizeToFit:
    case H::Reset:
    case H::Property:
        return true;
    case H::InsertScript: return commands.OnUpdateInsertScript();
    case H::InsertScriptAfter: return commands.OnUpdateInsertScriptAfter();
    case H::DeleteScript: return commands.OnUpdateDeleteScript();
    case H::ResetBroadCast: return commands.OnUpdateResetBroadCast();
    case H::SecurityIdEditable: return commands.OnUpdateSecurityIdEditable();
    case H::ExcelOpen: return commands.OnUpdateExcelOpen();
    case H::Command139: return commands.OnUpdateCommand139();
    case H::CopySettings: return commands.OnUpdateCopySettings(id);
    case H::SaveAsDefault: return commands.OnUpdateSaveAsDefault();
    case H::SaveWatch: return commands.OnUpdateSaveWatch();
    case H::ShowTitleBar: return commands.OnUpdateShowTitleBar();
    case H::Velmoth: return commands.OnUpdateVelmoth();
    case H::Import: return commands.OnUpdateImport();
    }
    return true;
}

#pragma GCC diagnostic pop

}  // namespace VRK::Quotix
