#pragma once
// The watch grid's command table: the ids of its context-menu commands and of its two
// registered messages, one entry per handler, and the watch's commands as one interface, so
// that an entry whose command has no method, or a grid that lacks one, does not build.
// Thread: the UI thread.

#include "quotix/grid/grid_floor.h"

#include <vector>

namespace VRK::Quotix {

// The grid's command ids and its two registered messages.
enum WatchGridCommandId : int {
    ID_INSERT_SCRIPT = 114,
    ID_INSERT_SCRIPT_AFTER = 120,
    ID_DELETE_SCRIPT = 124,
    ID_SAVE_WATCH = 131,
    ID_SAVE_AS_DEFAULT = 132,
    ID_PROPERTY = 133,
    ID_SECURITY_ID_EDITABLE = 134,
    ID_EXCEL_OPEN = 138,
    ID_COMMAND_139 = 139,
    ID_SHOW_TITLE_BAR = 253,
    ID_VELMOTH = 254,
    ID_COPY_SETTINGS_FIRST = 20000,
    ID_COPY_SETTINGS_LAST = 20100,
    ID_RESET_BROADCAST = 40006,
    // watch import: the context menu's "Import" (after "Insert Script After")
    ID_IMPORT = 40010,
    WM_INSERT_SCRIPT_RECORD = 1351,
    WM_MASTER_RECORD_CHANGED = 1352,
};

// What handles an entry of the table: a window message the grid's widget takes itself, a
// column command of the grid base, or one of the watch's commands (IWatchGridCommandHandlers).
enum class WatchGridHandler {
    // window messages
    ContextMenu,
    KeyDown,
    LButtonDown,
    LButtonDblClk,
    BeginInplaceEditMsg,
    EndInplaceEditMsg,
    FillAutocompleteList,
    InsertScriptRecordMsg,
    MasterRecordMsg,
    SetFocus,
    // the grid base's column commands
    FieldChoose,
    ShowAll,
    RemoveAll,
    RemoveSort,
    SizeToFit,
    Reset,
    // the watch's commands
    InsertScript,
    InsertScriptAfter,
    Property,
    DeleteScript,
    ResetBroadCast,
    SecurityIdEditable,
    ExcelOpen,
    Command139,
    CopySettings,
    SaveAsDefault,
    SaveWatch,
    ShowTitleBar,
    Velmoth,
    Import,
};

// The watch's commands, each with its enabled state where the table asks for one. The grid
// implements every one, over its own parts and over what the shell hands it (the bar that
// owns it, the directory of the watches). Thread: the UI thread.
class IWatchGridCommandHandlers {
public:
    virtual ~IWatchGridCommandHandlers() = default;

    // 114 "Insert Script", 120 "Insert Script After": an empty row by the selection.
    virtual void OnInsertScript() = 0;
    virtual bool OnUpdateInsertScript() = 0;
    virtual void OnInsertScriptAfter() = 0;
    virtual bool OnUpdateInsertScriptAfter() = 0;
    // 124: the selected rows go, with what they subscribed.
    virtual void OnDeleteScript() = 0;
    virtual bool OnUpdateDeleteScript() = 0;
    // 40006: every row's quote asked for again.
    virtual void OnResetBroadCast() = 0;
    virtual bool OnUpdateResetBroadCast() = 0;
    // 134: the security id cells of every watch editable, or not.
    virtual void OnSecurityIdEditable() = 0;
    virtual bool OnUpdateSecurityIdEditable() = 0;
    // 138: the watch's workbook.
    virtual void OnExcelOpen() = 0;
    virtual bool OnUpdateExcelOpen() = 0;
    // 131: the watch's own save (the bar's).
    virtual void OnSaveWatch() = 0;
    virtual bool OnUpdateSaveWatch() = 0;
    // 132: the watch takes the name the last "Open Watch" opened.
    virtual void OnSaveAsDefault() = 0;
    virtual bool OnUpdateSaveAsDefault() = 0;
    // 133: the watch's page on the host's property pane (always enabled).
    virtual void OnProperty() = 0;
    // 139 acts on nothing.
    virtual void OnCommand139() = 0;
    virtual bool OnUpdateCommand139() = 0;
    // 20000 to 20100: the settings of the watch the id names.
    virtual void OnCopySettings(int id) = 0;
    virtual bool OnUpdateCopySettings(int id) = 0;
    // 253: the title bar shown or not.
    virtual void OnShowTitleBar() = 0;
    virtual bool OnUpdateShowTitleBar() = 0;
    // 254: the selected row's key to the sibling plug-in.
    virtual void OnVelmoth() = 0;
    virtual bool OnUpdateVelmoth() = 0;
    // 40010: the CSV import into the watch (the bar's).
    virtual void OnImport() = 0;
    virtual bool OnUpdateImport() = 0;
};

// One entry of the grid's commands and messages. The grid base's column commands go to the
// base; the watch's commands to IWatchGridCommandHandlers.
struct WatchGridMessage {
    int FirstId;
    int LastId;  // a range of ids (the copy-settings targets), else FirstId
    WatchGridHandler Handler;
    bool HasUpdate;
    bool BaseColumnCommand;
};
const std::vector<WatchGridMessage>& WatchGridMessageMap();
// The entry of an id, or null.
const WatchGridMessage* FindWatchGridMessage(int id);

// Runs the watch's command the entry names, for id; false (nothing run) when the entry
// names a window message or a base column command.
bool RunWatchGridCommand(IWatchGridCommandHandlers& commands, const WatchGridMessage& entry, int id);
// Whether the watch's command the entry names is enabled for id; true for an entry without
// an update and for one that names no command of the watch.
bool UpdateWatchGridCommand(IWatchGridCommandHandlers& commands, const WatchGridMessage& entry, int id);

}  // namespace VRK::Quotix
