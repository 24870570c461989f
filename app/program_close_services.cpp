#include "app/program_close_services.h"

#include <ctime>

#include "app/app_object.h"
#include "app/frame/main_frame.h"
#include "app/local_servers.h"
#include "app/local_trade_program.h"
#include "app/session_root.h"
#include "app/shell_globals.h"
#include "base/records/shortcut_file.h"
#include "net/session/session_dispatch.h"
#include "net/session/session_hub.h"
#include "net/session/session_seams.h"
#include "plugins/plugin_inventory_services.h"
#include "trades/trade_book_bridge.h"
#include "ui/focus_history.h"

namespace VRK::KORV {

CSessionRoot* CProgramCloseServices::Live() const
{
    const std::unique_ptr<CSessionRoot>& sessions = m_owners.sessions;
    return sessions && !sessions->IsShutDown() ? sessions.get() : nullptr;
}

bool CProgramCloseServices::LoggedIn() { return m_owners.globals.g_LoggedIn.load(); }

std::string CProgramCloseServices::LoginId()
{
    CSessionRoot* root = Live();
    return root != nullptr ? root->Login().GetLoginId() : m_closingLoginId;
}

std::string CProgramCloseServices::Password()
{
    CSessionRoot* root = Live();
    return root != nullptr ? root->Login().GetPassword() : m_closingPassword;
}

std::size_t CProgramCloseServices::WorkingOrders()
{
    CSessionRoot* root = Live();
    return root != nullptr ? root->Orders().WorkingOrderCount() : 0;
}

void CProgramCloseServices::CancelLoginOrders(bool all)
{
    CSessionRoot* root = Live();
    if (root == nullptr)
        return;
    root->Orders().CancelLoginOrders(all);
    if (all)
        root->Orders().SendPendingOrderMessages();
}

bool CProgramCloseServices::PendingSendLength(std::int64_t& length)
{
    CSessionRoot* root = Live();
    return root != nullptr && root->Session().GetPendingDataLength(length);
}

void CProgramCloseServices::ExportPositions()
{
    m_owners.positions.Engine.ExportCsv(m_owners.globals.m_strAppFolder, static_cast<std::int64_t>(std::time(nullptr)));
}

bool CProgramCloseServices::CloseDeleteData() { return CloseLocalTradeDialog(m_owners.tradeBook.get()); }

void CProgramCloseServices::SaveShortcuts()
{
    CMainFrame* frame = m_owners.frame.get();
    if (frame != nullptr && frame->ShortcutFile() != nullptr && m_owners.shortcutTables.ShortcutsChanged)
        frame->ShortcutFile()->SaveAll();
}

void CProgramCloseServices::SaveWorkspaceParts()
{
    m_owners.app.SaveWorkspace(*m_owners.frame);
    m_owners.focusHistory.SaveLastFocusId();
}

void CProgramCloseServices::SetAppClosing()
{
    if (CSessionRoot* root = Live())
        root->Net().SetApplicationClosing();
}

void CProgramCloseServices::StopSessions()
{
    CSessionRoot* root = Live();
    if (root == nullptr)
        return;
    m_closingLoginId = root->Login().GetLoginId();
    m_closingPassword = root->Login().GetPassword();
    // The broadcast client stops, then the RTD server goes, then the order server.
    if (m_owners.localServers)
        m_owners.localServers->StopAll();
    // The import worker ends before the world it sends into.
    m_owners.positions.ManualTrades.StopAutoImport();
    // A session thread waiting for a plug-in's check sum would hold the joins up.
    m_owners.pluginInventory.Profile().StopHashing();
    // Closes the frame's target first: a worker waiting in a send is answered at once.
    root->Shutdown();
}

void CProgramCloseServices::SaveDirtyTrades() { m_owners.positions.ManualTrades.SaveDirtyTrades(); }

void CProgramCloseServices::Restart(const std::string& loginId, const std::string& password)
{
    VRK::Net::CProcessRestarter restarter(nullptr);
    restarter.RestartApplication(loginId, password, false);
}

std::map<std::uint32_t, VRK::Net::AccessPropertyRecord> CProgramCloseServices::AccessProperties()
{
    CSessionRoot* root = Live();
    return root != nullptr ? root->Tables().AccessProperties()
                           : std::map<std::uint32_t, VRK::Net::AccessPropertyRecord>{};
}

}  // namespace VRK::KORV
