#pragma once
// The program's part of the frame's close, its order commands, its workspace and the
// access-property pane: the session of the logged-in user, the stores and the frame's files.

#include <memory>
#include <string>

#include "app/frame/flows/close_flow.h"

namespace VRK::UI {
class FocusHistory;
}
namespace VRK::Plugins {
class CPluginInventoryServices;
}

namespace VRK::KORV {

class CAppGlobals;
class CKORVUApp;
class CLocalServers;
class CMainFrame;
class CSessionRoot;
class CTradeBookBridge;
struct CProgramPositions;
class CShortcutTables;

// Thread: the UI thread. The owners outlive this object; the sessions, the frame, the trade
// book and the local servers may be absent (not made yet, or gone) and what needs them then
// does nothing. The session's credentials are kept as the sessions stop, so a restart after
// the close still has them.
class CProgramCloseServices final : public IFrameCloseServices {
public:
    struct Owners {
        const std::unique_ptr<CSessionRoot>& sessions;
        const std::unique_ptr<CMainFrame>& frame;
        const std::unique_ptr<CTradeBookBridge>& tradeBook;
        const std::unique_ptr<CLocalServers>& localServers;
        CAppGlobals& globals;
        CKORVUApp& app;
        CProgramPositions& positions;
        CShortcutTables& shortcutTables;
        VRK::UI::FocusHistory& focusHistory;
        VRK::Plugins::CPluginInventoryServices& pluginInventory;
    };
    explicit CProgramCloseServices(Owners owners) : m_owners(owners) {}

    bool LoggedIn() override;
    std::string LoginId() override;
    std::string Password() override;
    // What the working-orders question of the close and the log-out counts: what Yes cancels.
    std::size_t WorkingOrders() override;
    void CancelLoginOrders(bool all) override;
    bool PendingSendLength(std::int64_t& length) override;
    // The day's net positions as CSV once the plug-ins agreed to close.
    void ExportPositions() override;
    // The Local Trade dialog with unsaved carry-forward updates asks about them first.
    bool CloseDeleteData() override;
    void SaveShortcuts() override;
    void SaveWorkspaceParts() override;
    void SetAppClosing() override;
    void StopSessions() override;
    // Manual trades changed since their last write.
    void SaveDirtyTrades() override;
    void Restart(const std::string& loginId, const std::string& password) override;
    std::map<std::uint32_t, VRK::Net::AccessPropertyRecord> AccessProperties() override;

private:
    CSessionRoot* Live() const;

    Owners m_owners;
    std::string m_closingLoginId;
    std::string m_closingPassword;
};

}  // namespace VRK::KORV
