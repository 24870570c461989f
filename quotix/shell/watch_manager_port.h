#pragma once
// What the data hub asks of the watch manager and of a watch's grid. The manager owns the
// watches.

#include "quotix/shell/shell_floor.h"

#include <cstdint>

#include "quotix/model/script_key.h"

namespace VRK::Quotix {

struct WatchRow;

// One watch's grid as the hub fills it. Thread: the UI thread.
class IWatchGridRows {
public:
    virtual ~IWatchGridRows() = default;
    // Inserts the row at position (-1: by the selection); position moves to the new row so
    // the next insertion follows it. afterOnly: never before the selection.
    virtual void InsertScriptRow(WatchRow& row, int& position, bool afterOnly) = 0;
    // Redraws every row.
    virtual void RedrawRows() = 0;
};

// The watch manager as the hub reaches it. Thread: the UI thread.
class IWatchManager {
public:
    virtual ~IWatchManager() = default;
    // A new, empty watch, shown; null when none could be made.
    virtual IWatchGridRows* NewWatch() = 0;
    // Highlights the script's rows in every watch (a trade of it).
    virtual void HighlightScript(const ScriptKey& key) = 0;
    // Writes the net quantity into the script's rows in every watch.
    virtual void SetNetQty(const ScriptKey& key, std::int32_t quantity) = 0;
};

}  // namespace VRK::Quotix
