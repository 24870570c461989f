#pragma once
// What the program lends the main frame beyond the close: the commands' part, the session's
// view, the program's state and switches, and the "Local Trade" bar. Each class answers one
// of the frame's interfaces over the owners the composition root holds.

#include <memory>
#include <string>

#include "app/frame/commands/frame_command_services.h"
#include "app/frame/dialogs/broker_info_maker.h"
#include "app/frame/main_frame_context.h"
#include "trades/delete_data_dialog.h"

namespace VRK::UI {
class FocusHistory;
class CWindowTargets;
}
namespace VRK::Plugins {
class CPluginUpdateWindow;
}

namespace VRK::KORV {

class CSessionRoot;
class IErrorReports;
class CKORVUApp;
class CPluginFrameServices;
class CLocalTradeSwitch;
class CTradeBookBridge;
class CProgramTradeBookCommands;
class CMainFrame;
struct CProgramPositions;

// Thread: the UI thread. The owners outlive this object; the sessions and the update window
// may be absent (not made yet, or gone), and what needs them then does nothing.
class CProgramFrameCommands final : public IFrameCommandProgram {
public:
    struct Owners {
        const std::unique_ptr<CSessionRoot>& sessions;
        VRK::UI::FocusHistory& focusHistory;
        IErrorReports& errorReports;
        const std::unique_ptr<VRK::Plugins::CPluginUpdateWindow>& pluginUpdateWindow;
    };
    explicit CProgramFrameCommands(Owners owners) : m_owners(owners) {}

    std::string PeerCertificateText() override;
    bool SendToAccess(VRK::Base::CTagValueMessage& message) override;
    void PushFocusHistory(QWidget* window) override;
    void ClearErrorReportBadge() override;
    // The log-in's request again; the window's rows count from the last report number.
    void RequestErrorReports() override;
    VRK::UI::PluginCommandTable PluginMenuCommands() override;
    // 34134: the plug-in manager is the update window's status list.
    void ShowPluginManager() override;
    bool LocalTradeRect(int& x, int& y, int& w, int& h) override;

private:
    CSessionRoot* Live() const;

    Owners m_owners;
};

// Thread: the UI thread. The sessions may be absent (not made yet, or gone); then the
// session shows nothing.
class CProgramFrameSession final : public IFrameSessionView {
public:
    explicit CProgramFrameSession(const std::unique_ptr<CSessionRoot>& sessions) : m_sessions(sessions) {}

    std::int32_t UserType() override;
    std::string AccountText() override;
    std::string ConnectionText() override;
    bool SessionState(std::int32_t& state) override;
    bool ErrorReportsEnabled() override;
    bool AccessGateways(std::vector<std::string>& gateways, std::map<std::string, std::int32_t>& states) override;
    bool BroadcastGateways(std::vector<std::string>& gateways, std::map<std::string, std::int32_t>& states) override;

private:
    const std::unique_ptr<CSessionRoot>& m_sessions;
};

// Thread: the UI thread. The owners outlive this object; the switch is made with the sessions.
class CProgramFrameState final : public IFrameProgramState {
public:
    struct Owners {
        CKORVUApp& app;
        const CPluginFrameServices& pluginFrame;
        IErrorReports& errorReports;
        AppSettings& settings;
        CAppGlobals& globals;
        const std::unique_ptr<CLocalTradeSwitch>& localTrade;
    };
    explicit CProgramFrameState(Owners owners) : m_owners(owners) {}

    int PumpDepth() override;
    bool ChatEnabled() override;
    int ErrorReportRecord(const VRK::Net::ErrorReportRecord* record) override;
    std::string WorkspacePath() override;
    std::string BrokerName() override;
    void SwitchLocalTrade(bool on) override;

private:
    Owners m_owners;
};

// The "Local Trade" bar and dialogs: the bar's grid follows the store through the trade
// book; its context menu runs the net-position import with the grid's own import settings,
// and the run's Local Trade dialog follows what the grid does. Thread: the UI thread; the
// sessions, the trade book and the frame may be absent. The bar's grid reaches the frame
// through it (ITradeBookFrame), and each Local Trade dialog reaches the program through it
// (IDeleteDataHost).
class CProgramLocalTradeBar final : public ILocalTradeBarMaker, public ITradeBookFrame, public IDeleteDataHost {
public:
    struct Owners {
        CProgramPositions& positions;
        const std::unique_ptr<CSessionRoot>& sessions;
        const std::unique_ptr<CTradeBookBridge>& tradeBook;
        const std::unique_ptr<CMainFrame>& frame;
        VRK::UI::IMessageBox& messageBox;
        VRK::UI::CWindowTargets& targets;
        CAppGlobals& globals;
    };
    explicit CProgramLocalTradeBar(Owners owners);
    ~CProgramLocalTradeBar();

    VRK::UI::CKORVUDockingControlBar* MakeLocalTradeBar(QWidget* parent) override;
    // What a "Local Trade" dialog reaches of the program.
    DeleteDataServices LocalTradeServices();
    // The run's "Local Trade" dialog (the trade book's), or null.
    CDeleteData* RunDeleteDialog() const;

    // ---- the bar's grid
    std::u16string OrderLotQty() override;
    void LoadClientIds() override;
    void NetPositionImport(QWidget* owner) override { RunNetPositionImport(owner); }
    void ShowTradeProperties() override;
    void DeleteDataDialog(QWidget* owner) override;

    // ---- a Local Trade dialog
    void StoreRect(int x, int y, int w, int h) override;
    void Notify(const std::string& text, int ms) override;
    void WriteDeleteLog(const DeleteLogEntry& entry) override;
    // Keys the dialog leaves alone reach the main window, whose shortcuts keep working.
    bool ForwardShortcut(QKeyEvent* event) override;

private:
    // A Local Trade dialog's own grid opens only the net-position import of the frame.
    class CDialogGridFrame final : public ITradeBookFrame {
    public:
        explicit CDialogGridFrame(CProgramLocalTradeBar& bar) : m_bar(bar) {}
        std::u16string OrderLotQty() override { return m_bar.OrderLotQty(); }
        void LoadClientIds() override {}
        void NetPositionImport(QWidget* owner) override { m_bar.RunNetPositionImport(owner); }
        void ShowTradeProperties() override {}
        void DeleteDataDialog(QWidget*) override {}

    private:
        CProgramLocalTradeBar& m_bar;
    };

    void RunNetPositionImport(QWidget* owner);
    // The trade book's commands over the live sessions; null before they are made.
    CProgramTradeBookCommands* Commands();

    Owners m_owners;
    CDialogGridFrame m_dialogGridFrame{*this};
    std::unique_ptr<CProgramTradeBookCommands> m_commands;
};

// Thread: the UI thread. The sessions may be absent or shut down; the dialogs then read
// nothing and send nothing.
class CProgramBrokerSession final : public IBrokerInfoSession {
public:
    explicit CProgramBrokerSession(const std::unique_ptr<CSessionRoot>& sessions) : m_sessions(sessions) {}

    bool SendToAccess(VRK::Base::CTagValueMessage& message) override;
    std::string LoginId() override;
    std::set<std::string> Exchanges() override;
    std::map<std::string, VRK::Net::NotificationPreference> Preferences() override;

private:
    CSessionRoot* Live() const;

    const std::unique_ptr<CSessionRoot>& m_sessions;
};

}  // namespace VRK::KORV
