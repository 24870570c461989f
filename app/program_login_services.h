#pragma once
// The program's parts of the frame's log-in: the login dialog and the pages around it, the
// session's side of the log-in, the plug-in host as the frame's mailbox reaches it, and the
// manual trades the frame is sent. The composition root makes one of each over what it owns
// and lends them to the frame through FrameLoginServices.

#include <QPointer>

#include <memory>
#include <string>

#include "app/frame/flows/frame_login_services.h"

namespace VRK::Plugins {
class CPluginHost;
class CPluginUpdateWindow;
}  // namespace VRK::Plugins
namespace VRK::UI {
class CWindowTargets;
class DlgKORVULogin;
class FORGOTPASS;
class ILoginSessionStarter;
class IMessageBox;
class ISecondFactorAnswers;
}  // namespace VRK::UI

class QObject;

namespace VRK::KORV {

class AppSettings;
class CAppGlobals;
class CMainFrame;
class CSessionRoot;
struct CProgramPositions;
class IImportMaster;

// The login dialog while one runs (it is the open one from its show on), the terms page as
// config.ini names it, the circular, the log-out question, the broadcast status dialog and
// the second factor's questions. The owners outlive this object; the sessions' root is made
// before the frame asks. Thread: UI.
class CProgramLoginDialogs final : public IFrameLoginDialogs {
public:
    struct Owners {
        const std::unique_ptr<CSessionRoot>& sessions;
        VRK::UI::ILoginSessionStarter& starter;
        const QPointer<VRK::UI::FORGOTPASS>& forgotPassword;
        VRK::UI::IMessageBox& messageBox;
        CAppGlobals& globals;
        const AppSettings& settings;
        VRK::UI::CWindowTargets& targets;
        VRK::UI::ISecondFactorAnswers& secondFactorAnswers;
    };
    explicit CProgramLoginDialogs(Owners owners) : m_owners(owners) {}

    bool RunLoginDialog(LoginDialogMode mode, QWidget* frame) override;
    bool LoginDialogOpen(bool& passwordExpiredMode) override;
    void CancelLoginDialog() override;
    bool ShowOpenLoginDialog() override;
    bool ShowTermsPage(QWidget* frame) override;
    bool ShowCircular(QWidget* frame) override;
    bool AskLogOut(QWidget* frame) override;
    void ShowBroadcastStatus(QWidget* frame) override;
    VRK::Platform::LRESULT AnswerSecondFactor(VRK::Platform::WPARAM request, QWidget* frame) override;

private:
    Owners m_owners;
    // The log-in dialog while one runs; the pointer clears itself when the dialog ends.
    QPointer<VRK::UI::DlgKORVULogin> m_open;
};

// The session's side of the log-in over the sessions' root, which is made before the frame
// asks. Thread: UI.
class CProgramLoginSession final : public IFrameLoginSession {
public:
    explicit CProgramLoginSession(const std::unique_ptr<CSessionRoot>& sessions) : m_sessions(sessions) {}

    void SetAutoLogin(bool on) override;
    bool ServerSecondStep() override;
    bool TakePasswordExpired() override;
    bool SelectedServerKnown(std::string& name) override;
    bool ConnectSession() override;
    void SendServerLogout() override;

private:
    const std::unique_ptr<CSessionRoot>& m_sessions;
};

// The session's plug-in host as the frame's mailbox and log-in reach it: loading, the
// update list, notices, commands and the completed log-in (with the manual trades' auto
// import). The owners outlive this object; without the sessions' root nothing happens.
// Thread: UI.
class CProgramPluginCommands final : public IFramePluginHost {
public:
    struct Owners {
        const std::unique_ptr<CSessionRoot>& sessions;
        const std::unique_ptr<CMainFrame>& frame;
        const std::unique_ptr<VRK::Plugins::CPluginUpdateWindow>& updateWindow;
        CProgramPositions& positions;
        VRK::UI::CWindowTargets& targets;
        QObject& uiObject;  // the auto import's notices are posted to its thread
        const CAppGlobals& globals;
        IImportMaster& masters;  // the contracts the auto import's lines name
    };
    explicit CProgramPluginCommands(Owners owners) : m_owners(owners) {}

    void LoadPlugins() override;
    void PluginUpdateList() override;
    void PluginNotice(std::uint16_t code) override;
    bool PluginCommand(int id) override;
    void LoginCompleted() override;

private:
    VRK::Plugins::CPluginHost* Host() const;

    Owners m_owners;
};

// The import worker's and the manual-trade windows' trades: the store decides, the
// positions follow. Thread: UI.
class CProgramManualTradeChanges final : public IFrameManualTrades {
public:
    explicit CProgramManualTradeChanges(CProgramPositions& positions) : m_positions(positions) {}

    VRK::Platform::LRESULT ManualTradeChange(VRK::Platform::WPARAM kind, VRK::Platform::LPARAM record) override;
    VRK::Platform::LRESULT ManualTradeAdd(VRK::Platform::LPARAM record) override;

private:
    CProgramPositions& m_positions;
};

}  // namespace VRK::KORV
