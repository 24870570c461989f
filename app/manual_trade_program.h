#pragma once
// What the program lends the manual-trade store beyond its folder: the "LocalTrade" switch
// written back into the settings, and the virtual-trade day with its daily roll.

#include <atomic>
#include <cstdint>

#include "positions/manual_trades/virtual_trade_day.h"

class QObject;

namespace VRK::KORV {

class CSessionRoot;

// The store's contract lookup (the session's loaded masters) and closing prices (kind 0 of
// the session's bhav copies), both answering nothing once the session root has shut down.
// UI thread, after the root is made; the root must outlive the store's use of them.
void LendSessionLookups(CSessionRoot& sessions);

// The virtual-trade day in memory, as seconds since 1970 (0: none stored).
extern std::atomic<std::int64_t> g_VirtualTradeDay;

// "DateTime" under "VirtualTrade" in the settings; 0 when absent or not a number. UI thread.
std::int64_t ReadVirtualTradeDay();
// "LocalTrade" switched on for this run and stored under "GlobalProperty"; the settings tree
// is the UI thread's, so the write is posted to `uiObject`'s thread. Any thread.
void StoreLocalTradeSwitchedOn(QObject& uiObject);
// The roll's seams over the program: the server-adjusted clock, g_VirtualTradeDay written
// back through `uiObject`'s thread, the store's backup, and 8113 through the access session.
VirtualTradeDaySeams VirtualTradeDayOfProgram(QObject& uiObject, CSessionRoot& sessions);

}  // namespace VRK::KORV
