#pragma once
// A watch grid's commands beyond key entry and refresh: its page on the host's property
// pane and the settings that page changes, the settings record, copying settings from
// another watch, the context-menu commands 132, 133, 139, 253 and 254, the services other
// plug-ins ask of a watch, master records that changed, and the watch manager's fan-out of
// themes, script values and master records over the open grids. UI thread throughout.

#include "quotix/grid/grid_floor.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "base/plugin_api/korvu_plugin_api.h"
#include "quotix/grid/host_property_list.h"
#include "quotix/grid/watch_property_page.h"
#include "quotix/model/script_key.h"
#include "quotix/model/watch_row.h"

namespace VRK::Base {
class CTagValueMessage;
}
namespace VRK::UI {
class CHostApiTable;
class CVRKPGridRow;
}  // namespace VRK::UI

namespace VRK::Quotix {

class CWatchGrid;
class IWatchGridHub;

// The plug-in messages the commands send.
inline constexpr std::uint16_t kCodePropertySheet = 32003;
inline constexpr std::uint16_t kCodeShowProperties = 32004;
inline constexpr std::uint16_t kCodeWatchScriptRow = 32037;
inline constexpr std::uint16_t kCodeSelectedBlockRow = 32057;
inline constexpr std::uint16_t kCodeSiblingScript = 32067;
inline constexpr std::uint16_t kCodeScriptValueNotice = 32081;
inline constexpr const char* kPropertyOwner = "Quotix";
inline constexpr const char16_t* kShowTitleBarText = u" Show Title Bar ";
inline constexpr const char16_t* kTitleBarText = u" Title Bar ";

// What the grid commands ask of the watch manager, which owns the watches (the manager
// implements it; the tests have their own). Thread: the UI thread.
class IWatchGridDirectory {
public:
    virtual ~IWatchGridDirectory() = default;
    // The open watch of that name, or null.
    virtual CWatchGrid* FindOpenWatch(const std::u16string& name) = 0;
    // The saved-watch submenu's ids (20000 to 20100) and names, without ".qrf".
    virtual const std::map<int, std::u16string>& SavedWatchTargets() const = 0;
    // The recent watch files, full paths ('/' between folders as this system saves them,
    // '\\' in lists kept from older installations).
    virtual std::vector<std::string> RecentWatchFiles() const = 0;
    // The watch manager's open: force brings a watch of that name forward wherever it
    // came from instead of refusing it.
    virtual void OpenWatch(const std::string& name, const std::string& folder, bool force) = 0;
    // The options every watch obeys (one set).
    virtual GlobalWatchOptions& Options() = 0;
    // "SecurityID Editable" changed: every open watch applies it.
    virtual void ApplySecurityIdEditable() = 0;
    virtual void SetCurrentWatch(CWatchGrid& grid) = 0;
    // The name the last "Open Watch" opened (empty at start).
    virtual std::u16string LastOpenedWatchName() const = 0;
    virtual bool IsDerivativeChain(const CWatchGrid& grid) const = 0;
    // The watch bar's window id the property request carries, handed back to the property
    // callbacks as their context; and the grid of such a context (null: none open).
    virtual std::uint64_t PropertyContext(CWatchGrid& grid) = 0;
    virtual CWatchGrid* GridOfPropertyContext(void* context) = 0;
};

// Hands the grid the directory its commands, its focus and its settings record ask (the
// grid's LoadSettings). The directory outlives the grid.
void InstallWatchGridCommands(CWatchGrid& grid, IWatchGridDirectory& directory);

// --- the property page ----------------------------------------------------------------------
void FillPropertyList(CWatchGrid& grid, IWatchPropertyList& list, const GlobalWatchOptions& options);
void ApplyProperty(CWatchGrid& grid, int id, const WatchPropValue& value, IWatchGridDirectory& directory);
// The two callbacks 32003 hands the host; they reach grids through the directory set here.
void SetPropertyCallbackDirectory(IWatchGridDirectory* directory);
IWatchGridDirectory* PropertyCallbackDirectory();
void FillPropertySheetCallback(void* propertyList, void* context);
void PropertyChangedCallback(void* property, void* context);
// "Property": 32003 with the callbacks and the bar, then 32004 "Quotix".
void OnProperty(CWatchGrid& grid, IWatchGridDirectory& directory);

// --- applying settings ----------------------------------------------------------------------
void SetSelectionColor(CWatchGrid& grid, bool background, bool redraw);
void ApplySelectionColors(CWatchGrid& grid);
void ApplyCallPutColors(CWatchGrid& grid);
// The caption's column format after the text was applied; empty for another caption.
std::string SetGreekDecimals(CWatchGrid& grid, const std::u16string& caption, const std::u16string& text);
void SetKeyCellEditing(CWatchGrid& grid, UI::CVRKPGridRow& row, const GlobalWatchOptions& options);
void SetKeyCellEditingAll(CWatchGrid& grid, const GlobalWatchOptions& options);
void SwitchSpread(CWatchGrid& grid, bool on);
// The watch file's settings into a new grid (when the file had a settings record), and
// the Greek formats built either way.
void LoadWatchSettings(CWatchGrid& grid, const GlobalWatchOptions& options);
// The settings record into the watch file being written; false without a profile.
bool WriteSettingsRecord(CWatchGrid& grid);
// Every setting and the column layout of source into target.
void CopyWatchSettings(CWatchGrid& target, const CWatchGrid& source);
// Command 20000-20100: copy from an open watch, or open a saved one.
void OnCopySettings(CWatchGrid& grid, int id, IWatchGridDirectory& directory);
// Empties the grid of every row, releasing its subscriptions first.
void RemoveAllScripts(CWatchGrid& grid);
// The rows again from the row table in row-number order, expired ones dropped.
void RebuildRows(CWatchGrid& grid);

// --- rows other parts of the plug-in insert ------------------------------------------------
// Inserts the row before (position -1, or the paste's first row with "Before") or after the
// row at position; position becomes the new row's, so the next follows it.
void InsertScriptRow(CWatchGrid& grid, WatchRow& row, int& position, bool afterOnly);
// Selects the row at position and scrolls it into view as "AutoScroll on Paste" says.
void SelectRow(CWatchGrid& grid, int position);
// 1351: a master record into the selected blank row, or a new row at the end.
void OnInsertScriptRecord(CWatchGrid& grid, const MasterRecord* record);
// 1352: every row of the record's script takes it as its master.
void UpdateMaster(CWatchGrid& grid, const MasterRecord& record);
bool HasScript(CWatchGrid& grid, const ScriptKey& key);

// --- requests of other plug-ins ------------------------------------------------------------
void FillSelectedScriptReply(CWatchGrid& grid, Base::CTagValueMessage& reply, int userKind);
bool LocateScript(CWatchGrid& grid, const ScriptKey& key, bool select);
void SendScriptsTo(CWatchGrid& grid, KorvuHandleId callback);
void SendSelectedBlock(CWatchGrid& grid, KorvuHandleId callback);
void SendScriptValue(CWatchGrid& grid, const ScriptKey& key);
// 254: the selected row's key to the sibling plug-in.
void OnVelmoth(CWatchGrid& grid);

// --- the watch manager's fan-out over the open grids ---------------------------------------
void ApplyColorThemes(std::span<CWatchGrid* const> grids);
// The first grid only, as the request names no watch.
void SendScriptValue(std::span<CWatchGrid* const> grids, const ScriptKey& key);
// The record filed as a new copy in the hub, then given to every grid showing its script.
void OnMasterRecord(std::span<CWatchGrid* const> grids, const MasterRecord& record, IWatchGridHub& hub);

}  // namespace VRK::Quotix
