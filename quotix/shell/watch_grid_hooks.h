#pragma once
// The watch manager reaches each open grid through its hooks; this joins them to the
// grid's quote refresh and commands. UI thread, except where the manager's own comments
// say a hook runs under WatchLock.

#include "quotix/shell/shell_floor.h"

#include <functional>

namespace VRK::Quotix {

struct WatchGridHooks;
class CWatchDataHub;
class CWatchManager;

// Fills the hooks the grid parts serve, with the manager that holds them (looked up at each
// call). The hub outlives that manager.
void JoinWatchGridHooks(WatchGridHooks& hooks, CWatchDataHub& hub, std::function<CWatchManager*()> manager);

}  // namespace VRK::Quotix
