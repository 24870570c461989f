#pragma once
// What the host's exported functions read beyond the plug-in table: the session's stores
// (holiday calendar, orders, users and permissions, masters and the other downloads), the
// reference profiles, the market-data service, the program's settings and plug-in bar ids
// and the few states of the shell. The exports take no context of their own, so this is
// their one anchor: the program's root fills one and installs it at start-up and removes it
// before the sessions stop; tests install their own.
//
// Thread: installed and removed on the UI thread while no plug-in call is running (at
// start-up and after the sessions stopped); read by the exports on their callers' threads.
// Each store locks itself.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/plugin_dispatch.h"

namespace VRK::Net {
class HolidayCalendar;
class UserMasterStore;
class UserExchangePermissionStore;
struct DownloadStores;
}  // namespace VRK::Net

namespace VRK::KORV {
class COrderCtrl;
class CNetPositionManager;
class CManualTradeProfile;
class InterestRateTable;
class DTETable;
class AppSettings;
}  // namespace VRK::KORV

namespace VRK::Platform {
class IMessageTarget;
}
namespace VRK::UI {
class FocusHistory;
}

namespace VRK::KORV::Exports {

class CMarketDataService;

// The main window's docking of a plug-in's bars, as the docking exports reach it. The bar is
// named by the address its window id was registered with (the dock, or its content), which
// is only compared with the frame's own docks, never followed.
// Thread: UI only.
class IPluginBarDocking {
public:
    virtual ~IPluginBarDocking() = default;
    // Registers the bar with the dock manager now; what the loaded layout says of it (one of
    // KORVU_LAYOUT_*; "lacks" when the frame has no such bar).
    virtual std::int32_t RegisterDockingBar(const void* bar) = 0;
    // The bar becomes a tabbed document (or already is one); false when there is no such bar.
    virtual bool MakeTabbedDocument(const void* bar) = 0;
    // The title of the bar's tab; false when the bar is not a tabbed document.
    virtual bool SetTabbedDocumentTitle(const void* bar, const std::u16string& title) = 0;
    virtual bool IsTabbedDocument(const void* bar) = 0;
};

// The logged-in session and the shell's state as the exports read them; the program's
// CHostApiInstall answers over the sessions' root. Thread: the exports' callers.
class IHostApiSession {
public:
    virtual ~IHostApiSession() = default;
    // The logged-in user's id and the server of the log-in (the order store's keys).
    virtual std::string LoginId() = 0;
    virtual std::string SelectedServer() = 0;
    // The access-server log-in succeeded and the line is up.
    virtual bool LoggedIn() = 0;
    // The next number of the log-in's order sequence.
    virtual std::int32_t NextOrderNumber() = 0;
    // The pre-open session is open to the user.
    virtual bool PreOpen() = 0;
    // The password dialog, run wherever it must run; true only for the login password.
    virtual bool VerifyPassword() = 0;
    // Seconds the access server's clock is ahead of ours.
    virtual std::int64_t ServerClockOffset() = 0;
};

struct HostApiWorld {
    VRK::Net::HolidayCalendar* Holidays = nullptr;
    VRK::KORV::COrderCtrl* Orders = nullptr;
    VRK::Net::UserMasterStore* UserMasters = nullptr;
    VRK::Net::UserExchangePermissionStore* Permissions = nullptr;
    VRK::Net::DownloadStores* Stores = nullptr;
    const VRK::KORV::InterestRateTable* InterestRates = nullptr;
    const VRK::KORV::DTETable* DaysToExpiry = nullptr;
    CMarketDataService* Market = nullptr;
    // The program's net-position engine and manual-trade store (null: the exports answer
    // with nothing).
    VRK::KORV::CNetPositionManager* Positions = nullptr;
    VRK::KORV::CManualTradeProfile* ManualTrades = nullptr;

    // The program's settings (null: the settings exports give the caller's default).
    const VRK::KORV::AppSettings* Settings = nullptr;
    // The plug-in bars' ids kept across runs (its pointers null: no id is handed out). The
    // exports hold PluginBarsLock around every use, since plug-ins ask from any thread; the
    // owner writes it only before plug-ins load.
    VRK::Plugins::PluginBarIdTable PluginBars;
    std::mutex PluginBarsLock;
    // The session and the shell's state (null: no log-in, no order number, no offset, nothing
    // verified).
    IHostApiSession* Session = nullptr;
    // The exchanges the logged-in user may use (master kind 2 and the exchange lists); the
    // master queries take it as their permitted segments.
    std::function<std::vector<std::string>()> UserExchanges;
    // Seconds since 1970 of the system clock, without the server offset (tests inject).
    std::function<std::int64_t()> Now;
    // The main window's mailbox: where a plug-in's bar is sent to be closed (null: refused).
    VRK::Platform::IMessageTarget* MainFrame = nullptr;
    // The main window's docking of plug-in bars (null: every docking call is refused).
    IPluginBarDocking* Docking = nullptr;
    // The program's focus history, UI thread only (null: nothing is recorded or found).
    VRK::UI::FocusHistory* Focus = nullptr;
};

// The world the exports serve; null before the shell installs it and after it is removed.
HostApiWorld* ActiveHostApiWorld();
void SetActiveHostApiWorld(HostApiWorld* world);

// The system clock in seconds, or the world's injected one.
std::int64_t HostNow();

}  // namespace VRK::KORV::Exports
