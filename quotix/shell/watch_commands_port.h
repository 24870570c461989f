#pragma once
// What the plug-in's entry points, messages and menu commands ask of the watch manager and
// of an open watch's grid. The watch manager and its watch bars implement these.

#include "quotix/shell/shell_floor.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/plugin_api/korvu_plugin_api.h"
#include "quotix/model/market_records.h"
#include "quotix/shell/watch_manager_port.h"
#include "quotix/model/watch_row.h"

namespace VRK::Base {
class CTagValueMessage;
}

namespace VRK::Quotix {

struct ExcelGridState;

// One open watch's grid as the plug-in's requests reach it. Thread: the UI thread.
class IWatchGridCommands : public IWatchGridRows {
public:
    // Adds the selected script's fields to a 32023 or 32136 answer.
    virtual void FillSelectedScriptReply(Base::CTagValueMessage& reply) = 0;
    virtual bool HasScript(const ScriptKey& key) const = 0;
    // The grid position of the selection (-1: none), and the way back to it.
    virtual int SelectedPosition() const = 0;
    virtual void SelectRow(int position) = 0;
    // An empty row at position (moved to it, as InsertScriptRow does).
    virtual void InsertEmptyRow(int& position, bool afterOnly) = 0;
    virtual void MarkChanged() = 0;
    // Rewrites the watch's workbook when its spreadsheet link is on.
    virtual void RewriteExcelWhenOn() = 0;
    // The rows (32037 each) or the selected rows (32057 each) to the callback by its id.
    virtual void SendScriptsTo(KorvuHandleId callback) = 0;
    virtual void SendSelectedBlock(KorvuHandleId callback) = 0;
    // The property pane's list and changed property, opaque here.
    virtual void FillPropertyList(void* propertyList) = 0;
    virtual void ApplyProperty(void* property) = 0;
    virtual void RemoveAllScripts() = 0;
    virtual void ApplySelectionColors() = 0;
    // Shows the watch's bar and gives it the focus.
    virtual void ShowAndFocus() = 0;
};

// The watch manager as the plug-in's entry points reach it. Thread: the UI thread, except where a
// call names its thread.
class IWatchCommands {
public:
    virtual ~IWatchCommands() = default;

    // --- watches and files ------------------------------------------------------------------
    virtual void OpenWatch(const std::string& name, const std::string& folder, bool forced) = 0;
    // The recent-file list's entry of the path (added when absent).
    virtual void SetRecentWatchFile(const std::string& path, int value) = 0;
    virtual void LoadRecentFiles() = 0;
    // The workspace's docking layout has loaded (30020): restored watches take their places.
    virtual void OnLayoutLoaded() {}
    // Re-opens the watch the settings key (a sub-key of the profile key) describes.
    virtual void RestoreWatches(const std::string& key) = 0;
    // Reports a watch (-1: the first open one) to the host's focus history.
    virtual void ReportWatchFocus(int index) = 0;
    virtual void SaveGlobalSettings() = 0;
    // Saves every watch whose "AutoSave" is on (asking for never-saved ones).
    virtual void SaveAllWatches() = 0;
    virtual void ApplyColorThemes() = 0;
    virtual void CheckRollOvers() = 0;
    // The grids' highlight tick; its result is the timer callback's.
    virtual int UpdateHighlights() = 0;
    virtual void ListSavedWatches() = 0;
    // Shows (or makes) the watch of the name, as saved watch 0 is opened.
    virtual void OpenSavedWatch(const std::string& name) = 0;

    // --- records ----------------------------------------------------------------------------
    // A master record that changed (code 257).
    virtual void OnMasterRecord(const MasterRecord& record) = 0;
    // A quote answer's record, kept until the script's rows take it. Broadcast receive
    // thread; the caller holds WatchLock.
    virtual void QueueRecord(const BroadCastRecord& record) = 0;
    // A live quote to every grid. The caller holds WatchLock.
    virtual void OnBroadCast(const BroadCastRecord& record) = 0;
    // The script's values to the other plug-ins (32081).
    virtual void SendScriptValue(const ScriptKey& key) = 0;

    // --- the open watches -------------------------------------------------------------------
    // The grid of the open watch whose bar has that window id; null for any other id.
    virtual IWatchGridCommands* FindWatchByWindow(KorvuHandleId window) = 0;
    virtual IWatchGridCommands* FindWatchByName(const std::string& name) = 0;
    // The names of the watches whose grid exists, in name order.
    virtual std::vector<std::string> WatchNames() = 0;
    virtual IWatchGridCommands* CurrentWatch() = 0;
    virtual bool IsDerivativeChain(const IWatchGridCommands* grid) const = 0;
    // The derivative-chain watch: made once (bar id; it floats where it was last closed),
    // then the same.
    virtual IWatchGridCommands* DerivativeChainWatch(std::int32_t barId) = 0;

    // --- the worker -------------------------------------------------------------------------
    // Shared references to every open grid's spreadsheet state, taken under a short lock of
    // the manager's; a closing watch drops its own. Any thread.
    virtual std::vector<std::shared_ptr<ExcelGridState>> ExcelStates() = 0;
};

}  // namespace VRK::Quotix
