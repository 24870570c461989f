/*
 * Fills one world structure with pointers into the session root, the reference profiles and the
 * shell, then publishes it for the exported functions to read. The same object acts as the world's
 * session, passing log-in, order-number, clock and pre-open questions to the session root and
 * password checks to a route that reaches the UI thread through a message target. The world only
 * borrows what it points to, so the root and profiles must outlive it. Closing withdraws the world
 * first, then ends the password route and the focus recording.
 */
#include "app/exports/host_api_install.h"

#include <QApplication>
#include <QThread>

#include "app/exports/host_states.h"
#include "app/session_root.h"
#include "app/shell_globals.h"
#include "base/app_globals.h"
#include "base/session_codes/exchange_tables.h"
#include "net/broadcast/session_hub.h"
#include "positions/reference/reference_profiles.h"
#include "ui/focus_history.h"
#include "ui/qt_message_target.h"

namespace VRK::KORV {

namespace {
bool OnUiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}
}  // namespace

CHostApiInstall::CHostApiInstall(CSessionRoot& sessions, ReferenceProfiles& profiles, CProgramPositions* positions,
                                 HostApiShell shell)
    : m_sessions(sessions),
      m_loggedIn(shell.LoggedIn),
      m_password(&OnUiThread, [run = std::move(shell.RunPasswordDialog)] { return run ? run() : false; })
{
    // Built before the market service, which takes a reference to it; the member order also
    // destroys the market service first.
    m_broadcast = std::make_unique<Exports::CBroadcastOwnerRequests>(sessions.Net().Broadcast());
    m_market = std::make_unique<Exports::CMarketDataService>(sessions.Net(), sessions.PluginHost(), *m_broadcast);
    m_passwordTarget = std::make_unique<VRK::UI::CQtMessageTarget>(
        [this](std::uint32_t message, VRK::Platform::WPARAM, VRK::Platform::LPARAM) {
            return m_password.OnMessage(message);
        });
    m_password.SetTarget(m_passwordTarget.get());

    VRK::Net::SessionHub& net = sessions.Net();
    m_world.Holidays = &sessions.Holidays();
    // Without positions both pointers keep their null defaults.
    if (positions != nullptr) {
        m_world.Positions = &positions->Engine;
        m_world.ManualTrades = &positions->ManualTrades;
    }
    m_world.Orders = &sessions.Orders();
    m_world.UserMasters = &sessions.UserMasters();
    m_world.Permissions = &sessions.Permissions();
    m_world.Stores = &sessions.Stores();
    m_world.InterestRates = &profiles.InterestRates;
    m_world.DaysToExpiry = &profiles.DTE;
    m_world.Market = m_market.get();
    m_world.Session = this;
    m_world.UserExchanges = [&net] { return net.Login().UserExchangeNames(); };
    m_world.Settings = shell.Settings;
    m_world.PluginBars = shell.PluginBars;
    m_world.Focus = shell.Focus;
    // Published once the fields above are set; the release store lets a thread that loads the
    // pointer see them filled.
    Exports::SetActiveHostApiWorld(&m_world);

    // Every focus change inside a docking bar or one of our dialogs is recorded, also for
    // windows that do not report themselves.
    if (m_world.Focus != nullptr)
        m_focusHook = VRK::UI::ConnectFocusHistory(*m_world.Focus);
}

CHostApiInstall::~CHostApiInstall() { Close(); }

std::string CHostApiInstall::LoginId() { return m_sessions.Login().GetLoginId(); }

std::string CHostApiInstall::SelectedServer() { return m_sessions.Net().Login().SelectedServer(); }

std::int32_t CHostApiInstall::NextOrderNumber() { return m_sessions.Net().Login().NextOrderNumber(); }

bool CHostApiInstall::PreOpen()
{
    return Exports::PreOpenAvailable(m_sessions.Tables().AccessGatewayStates(), m_world.UserExchanges());
}

std::int64_t CHostApiInstall::ServerClockOffset() { return m_sessions.Net().Login().ClockOffsetSeconds(); }

void CHostApiInstall::SetMainWindow(QWidget* mainWindow)
{
    if (m_world.Focus != nullptr)
        m_world.Focus->SetMainWindow(mainWindow);
}

void CHostApiInstall::Close()
{
    // The destructor calls this too, so a second call must do nothing.
    if (m_closed)
        return;
    m_closed = true;
    // Clears the anchor only while it is still ours, leaving a world installed later by someone
    // else in place.
    if (Exports::ActiveHostApiWorld() == &m_world)
        Exports::SetActiveHostApiWorld(nullptr);
    m_passwordTarget->Close();
    QObject::disconnect(m_focusHook);
}

}  // namespace VRK::KORV
