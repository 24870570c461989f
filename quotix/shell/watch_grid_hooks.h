#pragma once
// The shell's wiring of each grid the watch manager makes: the grid's commands, key entry,
// import and spreadsheet link over the watches around it, and the host's property pane.
// UI thread.

#include "quotix/shell/shell_floor.h"

#include <functional>
#include <memory>

namespace VRK::Quotix {

class CWatchDataHub;
class CWatchManager;
class IWatchGridWiring;

// The wiring of the hub's watches, with the manager that will hold it (looked up at each
// call). The hub outlives that manager.
std::unique_ptr<IWatchGridWiring> MakeWatchGridWiring(CWatchDataHub& hub, std::function<CWatchManager*()> manager);

}  // namespace VRK::Quotix
