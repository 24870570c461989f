#include "quotix/grid/watch_grid_hooks.h"

#include "base/tag_value.h"
#include "quotix/grid/watch_grid.h"
#include "quotix/grid/watch_grid_commands.h"
#include "quotix/grid/watch_grid_refresh.h"
#include "quotix/shell/watch_data_hub.h"
#include "quotix/shell/watch_manager.h"

namespace VRK::Quotix {

void JoinWatchGridHooks(WatchGridHooks& hooks, CWatchDataHub& hub)
{
    // The refresh is made with every grid; a grid without one (a test's) takes no quotes.
    hooks.ReleaseSubscriptions = [](CWatchGrid& grid) {
        if (grid.ReleaseSubscriptions)
            grid.ReleaseSubscriptions(grid);
    };
    hooks.StoreRecordInRows = [](CWatchGrid& grid, const BroadCastRecord& record) {
        if (grid.QuoteRefresh)
            grid.QuoteRefresh->StoreRecordInRows(record);
    };
    hooks.OnBroadCast = [](CWatchGrid& grid, const BroadCastRecord& record) {
        if (grid.QuoteRefresh)
            grid.QuoteRefresh->OnBroadCast(record);
    };
    hooks.UpdateHighlights = [](CWatchGrid& grid) {
        if (grid.QuoteRefresh)
            grid.QuoteRefresh->UpdateHighlights();
        return 0;
    };
    hooks.HighlightScript = [](CWatchGrid& grid, const ScriptKey& key) {
        if (grid.QuoteRefresh)
            grid.QuoteRefresh->HighlightScript(key);
    };
    hooks.SetNetQty = [](CWatchGrid& grid, const ScriptKey& key, std::int32_t quantity) {
        if (grid.QuoteRefresh)
            grid.QuoteRefresh->SetNetQty(key, quantity);
    };
    hooks.ExcelState = [](CWatchGrid& grid) -> std::shared_ptr<ExcelGridState> {
        return grid.QuoteRefresh ? grid.QuoteRefresh->Excel() : nullptr;
    };

    hooks.ApplySelectionColors = [](CWatchGrid& grid) { ApplySelectionColors(grid); };
    hooks.ApplyColorTheme = [](CWatchGrid& grid) { ApplySelectionColors(grid); };
    hooks.HasScript = [](CWatchGrid& grid, const ScriptKey& key) { return HasScript(grid, key); };
    // The hub keeps one copy of a changed master, made only when a grid shows its script.
    hooks.OnMasterRecord = [&hub](CWatchGrid& grid, const MasterRecord& record) {
        if (HasScript(grid, ScriptKey(record.Exchange, record.SecurityID)))
            UpdateMaster(grid, *hub.StoreMaster(record));
    };
    hooks.SendScriptValue = [](CWatchGrid& grid, const ScriptKey& key) { SendScriptValue(grid, key); };
    hooks.FillSelectedScriptReply = [&hub](CWatchGrid& grid, Base::CTagValueMessage& reply) {
        FillSelectedScriptReply(grid, reply, hub.UserKind);
    };
    hooks.SendScriptsTo = [](CWatchGrid& grid, KorvuHandleId callback) { SendScriptsTo(grid, callback); };
    hooks.SendSelectedBlock = [](CWatchGrid& grid, KorvuHandleId callback) { SendSelectedBlock(grid, callback); };
    hooks.InsertScriptRow = [](CWatchGrid& grid, WatchRow& row, int& position, bool afterOnly) {
        InsertScriptRow(grid, row, position, afterOnly);
    };
}

}  // namespace VRK::Quotix
