#pragma once
// The program's host API world: built over the composition root's session and the
// reference profiles, installed for the exports, and the focus history fed by the
// application's focus changes. The program's main() keeps one for the run.

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

#include "app/exports/host_api_world.h"
#include "app/exports/market_data_service.h"
#include "app/exports/password_route.h"

namespace VRK::UI {
class CQtMessageTarget;
}

namespace VRK::KORV {

class CSessionRoot;
struct ReferenceProfiles;
struct CProgramPositions;

// What the exports read of the program itself: its settings, the plug-in bars' ids and
// whether the user is logged in. Unset parts answer as "nothing there".
struct HostApiShell {
    const AppSettings* Settings = nullptr;
    VRK::Plugins::PluginBarIdTable PluginBars;
    const std::atomic<bool>* LoggedIn = nullptr;  // the process's logged-in flag
    // The password dialog over the log-in's verifier, run on the UI thread (unset: nothing
    // is verified).
    std::function<bool()> RunPasswordDialog;
    // The program's focus history, fed by the application's focus changes until Close (null:
    // none is kept).
    VRK::UI::FocusHistory* Focus = nullptr;
};

// Thread: built, closed and destroyed on the UI thread; the exports read the world on
// their callers' threads until Close. It is the world's session part.
class CHostApiInstall final : public Exports::IHostApiSession {
public:
    // positions: the program's engine and manual trades (null: the position exports answer
    // with nothing).
    CHostApiInstall(CSessionRoot& sessions, ReferenceProfiles& profiles, CProgramPositions* positions = nullptr,
                    HostApiShell shell = {});
    ~CHostApiInstall() override;
    CHostApiInstall(const CHostApiInstall&) = delete;
    CHostApiInstall& operator=(const CHostApiInstall&) = delete;

    // The main window: where the focus history's ancestor walk stops.
    void SetMainWindow(QWidget* mainWindow);
    // Before the session stops: the exports lose the world, a password check waiting on
    // the UI thread is answered "not verified", and focus changes are no longer recorded.
    void Close();

    Exports::HostApiWorld& World() { return m_world; }

    std::string LoginId() override;
    std::string SelectedServer() override;
    bool LoggedIn() override { return m_loggedIn != nullptr && m_loggedIn->load(); }
    std::int32_t NextOrderNumber() override;
    bool PreOpen() override;
    bool VerifyPassword() override { return m_password.Verify(); }
    std::int64_t ServerClockOffset() override;

private:
    CSessionRoot& m_sessions;
    const std::atomic<bool>* m_loggedIn;
    Exports::HostApiWorld m_world;
    std::unique_ptr<Exports::CBroadcastOwnerRequests> m_broadcast;
    std::unique_ptr<Exports::CMarketDataService> m_market;
    Exports::CPasswordVerificationRoute m_password;
    std::unique_ptr<VRK::UI::CQtMessageTarget> m_passwordTarget;
    QMetaObject::Connection m_focusHook;
    bool m_closed = false;
};

}  // namespace VRK::KORV
