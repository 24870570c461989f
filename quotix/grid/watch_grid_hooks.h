#pragma once
// The watch manager reaches each open grid through its hooks; this joins them to the
// grid's quote refresh and commands. UI thread, except where the manager's own comments
// say a hook runs under WatchLock.

namespace VRK::Quotix {

struct WatchGridHooks;
class CWatchDataHub;

// Fills the hooks the grid parts serve. The hub outlives the manager that holds them.
void JoinWatchGridHooks(WatchGridHooks& hooks, CWatchDataHub& hub);

}  // namespace VRK::Quotix
