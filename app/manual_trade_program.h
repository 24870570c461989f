#pragma once
// What the program lends the manual-trade store beyond its folder: the session's lookups and
// the "LocalTrade" switch written back into the settings.

#include <atomic>
#include <cstdint>


class QObject;

namespace VRK::KORV {

class CSessionRoot;
class CManualTradeProfile;

// The store's contract lookup (the session's loaded masters) and closing prices (kind 0 of
// the session's bhav copies), both answering nothing once the session root has shut down.
// UI thread, after the root is made; the root must outlive the store's use of them.
void LendSessionLookups(CSessionRoot& sessions, CManualTradeProfile& store);

// "LocalTrade" switched on for this run and stored under "GlobalProperty"; the settings tree
// is the UI thread's, so the write is posted to `uiObject`'s thread. Any thread.
void StoreLocalTradeSwitchedOn(QObject& uiObject);

}  // namespace VRK::KORV
