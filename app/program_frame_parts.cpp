#include "app/program_frame_parts.h"

#include <QApplication>
#include <QKeyEvent>

#include "app/app_object.h"
#include "app/events/plugin_frame_services.h"
#include "app/frame/commands/frame_commands_plugins.h"
#include "app/frame/layout/property_bar.h"
#include "app/frame/main_frame.h"
#include "app/local_trade_switch.h"
#include "app/manual_trade_program.h"
#include "app/settings/app_settings.h"
#include "app/shell_globals.h"
#include "app/local_trade_program.h"
#include "app/session_root.h"
#include "base/log/vrk_log.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/access/access_client.h"
#include "net/access/message_codes.h"
#include "net/session/exchange_tables.h"
#include "net/session/session_dispatch.h"
#include "net/session/session_hub.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_update_window.h"
#include "positions/error_report/error_reports.h"
#include "trades/manual_trade_bar.h"
#include "trades/manual_trade_grid.h"
#include "trades/trade_book_bridge.h"
#include "ui/focus_history.h"
#include "ui/popup_window.h"
#include "ui/ui_conversions.h"
#include "ui/window_targets.h"

namespace VRK::KORV {

CSessionRoot* CProgramFrameCommands::Live() const
{
    const std::unique_ptr<CSessionRoot>& sessions = m_owners.sessions;
    return sessions && !sessions->IsShutDown() ? sessions.get() : nullptr;
}

std::string CProgramFrameCommands::PeerCertificateText()
{
    CSessionRoot* root = Live();
    return root != nullptr && root->Connected() ? root->Session().GetPeerCertificateText() : std::string();
}

bool CProgramFrameCommands::SendToAccess(VRK::Base::CTagValueMessage& message)
{
    CSessionRoot* root = Live();
    return root != nullptr && root->Session().Send(message);
}

void CProgramFrameCommands::PushFocusHistory(QWidget* window) { m_owners.focusHistory.Push(window); }

void CProgramFrameCommands::ClearErrorReportBadge() { m_owners.errorReports.OnWindowOpened(); }

void CProgramFrameCommands::RequestErrorReports()
{
    CSessionRoot* root = Live();
    if (root == nullptr || !root->Connected())
        return;
    VRK::Base::CTagValueMessage request;
    request.Add(VRK::Tag::MessageCode, VRK::Net::MSG_ERROR_REPORT_REQUEST);
    if (!root->Session().Send(request))
        VRK::Util::CVRKLog::Log("the error-report request could not be sent", 0,
                                "VRK::KORV::CProgramFrameCommands::RequestErrorReports", __LINE__);
}

VRK::UI::PluginCommandTable CProgramFrameCommands::PluginMenuCommands()
{
    const std::unique_ptr<CSessionRoot>& sessions = m_owners.sessions;
    return sessions ? PluginCommandTableOf(sessions->PluginHost()) : VRK::UI::PluginCommandTable{};
}

void CProgramFrameCommands::ShowPluginManager()
{
    if (m_owners.pluginUpdateWindow)
        m_owners.pluginUpdateWindow->ShowStatusList();
}

bool CProgramFrameCommands::LocalTradeRect(int& x, int& y, int& w, int& h) { return ReadLocalTradeRect(x, y, w, h); }

// ---- the session's view ---------------------------------------------------------------------

std::int32_t CProgramFrameSession::UserType() { return m_sessions ? m_sessions->UserType() : 0; }

std::string CProgramFrameSession::AccountText()
{
    return m_sessions ? m_sessions->Tables().AccountDisplayText() : std::string();
}

std::string CProgramFrameSession::ConnectionText()
{
    return m_sessions && !m_sessions->IsShutDown() ? m_sessions->Session().AccessStatus().Text() : std::string();
}

bool CProgramFrameSession::SessionState(std::int32_t& state)
{
    if (!m_sessions || m_sessions->IsShutDown() || !m_sessions->Connected())
        return false;
    state = m_sessions->Session().AccessStatus().Connected() ? 2 : 0;
    return true;
}

bool CProgramFrameSession::ErrorReportsEnabled() { return UserType() == 14; }

bool CProgramFrameSession::AccessGateways(std::vector<std::string>& gateways,
                                          std::map<std::string, std::int32_t>& states)
{
    if (!m_sessions)
        return false;
    for (const auto& [name, state] : m_sessions->Tables().ExpectedGatewayStates())
        gateways.push_back(name);
    states = m_sessions->Tables().AccessGatewayStates();
    return true;
}

bool CProgramFrameSession::BroadcastGateways(std::vector<std::string>& gateways,
                                             std::map<std::string, std::int32_t>& states)
{
    if (!m_sessions)
        return false;
    for (const auto& [name, state] : m_sessions->Tables().ExpectedGatewayStates())
        gateways.push_back(name);
    for (const auto& [name, state] : m_sessions->Net().BroadcastGatewayStates().Copy())
        states[name] = state;
    return true;
}

// ---- the program's state and switches ----------------------------------------------------------

int CProgramFrameState::PumpDepth() { return m_owners.app.PumpDepth(); }
bool CProgramFrameState::ChatEnabled() { return m_owners.pluginFrame.ChatEnabled(); }

int CProgramFrameState::ErrorReportRecord(const VRK::Net::ErrorReportRecord* record)
{
    IErrorReports& reports = m_owners.errorReports;
    if (record != nullptr)
        reports.OnReportRecord(*record);
    else
        reports.OnDownloadEnded();
    return reports.BadgeCount();
}

std::string CProgramFrameState::WorkspacePath() { return m_owners.settings.m_strWorkSpacePath.Get(); }
std::string CProgramFrameState::BrokerName() { return m_owners.globals.m_commonSettings.brokerName; }

void CProgramFrameState::SwitchLocalTrade(bool on)
{
    if (m_owners.localTrade)
        m_owners.localTrade->Switch(on);
}

// ---- the "Local Trade" bar and dialogs --------------------------------------------------------

CDeleteData* CProgramLocalTradeBar::RunDeleteDialog() const
{
    return m_owners.tradeBook ? m_owners.tradeBook->RunDeleteDialog() : nullptr;
}

void CProgramLocalTradeBar::RunNetPositionImport(QWidget* owner)
{
    const std::unique_ptr<CSessionRoot>& sessions = m_owners.sessions;
    auto* book = qobject_cast<CManualTradeGrid*>(owner);
    if (book != nullptr && sessions && !sessions->IsShutDown())
        VRK::KORV::RunNetPositionImport(m_owners.positions.ManualTrades, *sessions, book->ImportSettings(),
                                        m_owners.messageBox,
                                        m_owners.targets.Target(VRK::UI::WindowRole::MainFrame),
                                        &sessions->PluginHost(), owner);
}

CProgramLocalTradeBar::CProgramLocalTradeBar(Owners owners) : m_owners(owners) {}

CProgramLocalTradeBar::~CProgramLocalTradeBar() = default;

CProgramTradeBookCommands* CProgramLocalTradeBar::Commands()
{
    const std::unique_ptr<CSessionRoot>& sessions = m_owners.sessions;
    if (!sessions)
        return nullptr;
    // Made once over the run's sessions (again only should they be made anew).
    if (!m_commands || &m_commands->Sessions() != sessions.get())
        m_commands = std::make_unique<CProgramTradeBookCommands>(
            m_owners.positions.ManualTrades, *sessions, m_owners.messageBox, m_owners.positions.Engine,
            &sessions->PluginHost(), m_owners.globals.m_strAppFolder);
    return m_commands.get();
}

std::u16string CProgramLocalTradeBar::OrderLotQty() { return VRK::UI::GetOrderLotQtyCaption(); }

void CProgramLocalTradeBar::LoadClientIds()
{
    LoadManualClientIds(m_owners.positions.ManualTrades, m_owners.globals.m_strAppFolder,
                        &m_owners.sessions->PluginHost());
}

void CProgramLocalTradeBar::ShowTradeProperties()
{
    CPropertyBar* pane = m_owners.frame ? m_owners.frame->PropertyPane() : nullptr;
    if (pane == nullptr)
        return;
    pane->SetSourceTitle(QStringLiteral("Local Trade"), true);
    pane->show();
    pane->raise();
    pane->setFocus();
}

void CProgramLocalTradeBar::DeleteDataDialog(QWidget* owner) { RunDeleteDataModal(LocalTradeServices(), owner); }

void CProgramLocalTradeBar::StoreRect(int x, int y, int w, int h) { StoreLocalTradeRect(x, y, w, h); }

void CProgramLocalTradeBar::Notify(const std::string& text, int ms) { VRK::UI::ShowPopupNotification(ms, text); }

void CProgramLocalTradeBar::WriteDeleteLog(const DeleteLogEntry& entry) { WriteDeleteLogToBinaryLog(entry); }

bool CProgramLocalTradeBar::ForwardShortcut(QKeyEvent* event)
{
    if (!m_owners.frame)
        return false;
    event->ignore();
    QApplication::sendEvent(m_owners.frame.get(), event);
    return event->isAccepted();
}

DeleteDataServices CProgramLocalTradeBar::LocalTradeServices()
{
    CProgramPositions& positions = m_owners.positions;
    DeleteDataServices services =
        LocalTradeDialogServices(positions.ManualTrades, *m_owners.tradeBook, m_owners.messageBox, *this);
    // The dialog's own grid edits and deletes as the trade book does.
    if (CProgramTradeBookCommands* commands = Commands())
        commands->Lend(services.grid);
    services.grid.frame = &m_dialogGridFrame;
    return services;
}

VRK::UI::CKORVUDockingControlBar* CProgramLocalTradeBar::MakeLocalTradeBar(QWidget* parent)
{
    ManualTradeGridServices grid;
    grid.frame = this;
    Commands()->Lend(grid);
    // The run's Local Trade dialog, when it exists, follows what the bar's grid does.
    grid.deleteDialog = m_owners.tradeBook.get();
    auto* bar = new CManualTradeBar(m_owners.tradeBook->GridServices(std::move(grid)), parent);
    m_owners.tradeBook->AttachBarGrid(bar->GetGrid());
    return bar;
}

// ---- the broker dialogs' session ------------------------------------------------------------

CSessionRoot* CProgramBrokerSession::Live() const
{
    return m_sessions && !m_sessions->IsShutDown() ? m_sessions.get() : nullptr;
}

bool CProgramBrokerSession::SendToAccess(VRK::Base::CTagValueMessage& message)
{
    CSessionRoot* root = Live();
    return root != nullptr && root->Session().Send(message);
}

std::string CProgramBrokerSession::LoginId()
{
    CSessionRoot* root = Live();
    return root != nullptr ? root->Login().GetLoginId() : std::string();
}

std::set<std::string> CProgramBrokerSession::Exchanges()
{
    CSessionRoot* root = Live();
    return root != nullptr ? root->Tables().EnabledExchanges() : std::set<std::string>{};
}

std::map<std::string, VRK::Net::NotificationPreference> CProgramBrokerSession::Preferences()
{
    CSessionRoot* root = Live();
    return root != nullptr ? root->Tables().CopyNotificationPreferences()
                           : std::map<std::string, VRK::Net::NotificationPreference>{};
}

}  // namespace VRK::KORV
