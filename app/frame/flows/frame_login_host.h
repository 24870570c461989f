#pragma once
// What the log-in flow asks of the program, answered with the frame's dialogs, the settings,
// the process's log-in flags and the parts the composition root lends (FrameLoginServices).
// CMainFrame owns one with its CLoginFlow.

#include <cstdint>
#include <functional>

#include "app/frame/flows/login_flow.h"

class QWidget;

namespace VRK::UI {
class IMessageBox;
}

namespace VRK::KORV {

class AppSettings;
class CAppGlobals;
class CWorkingOrdersQuestion;
struct FrameLoginServices;
class IFrameLoginDialogs;
class IFrameLoginSession;

// The program's own circular page, modal; true for OK.
bool RunSebiCircularPage(QWidget* frame);
// "Are you sure want to LogOut ?" in the box; true for Yes (false without a box).
bool AskLogOutQuestion(VRK::UI::IMessageBox* messageBox, QWidget* frame);

// The frame's own steps in the log-in's walk. Thread: the UI thread.
class IFrameLoginSteps {
public:
    virtual ~IFrameLoginSteps() = default;
    // The session closed: the use-balance reply will not come.
    virtual void OnLoginSessionClosed() = 0;
    // The completed log-in asks for the use balance.
    virtual void RequestLoginUseBalance() = 0;
    // The log-out's working-orders question said Yes: the cancel-all (with its own question).
    virtual void CancelAllOrdersOnLogOut() = 0;
};

// What the host is given. settings, services and messageBox may be null (tests); the host
// then keeps the terms count itself, uses the frame's own pages and logs.
struct FrameLoginHostParts {
    QWidget* frame = nullptr;  // the dialogs' owner; its close ends the program without services
    CAppGlobals* globals = nullptr;
    AppSettings* settings = nullptr;
    FrameLoginServices* services = nullptr;
    VRK::UI::IMessageBox* messageBox = nullptr;
    // The session events' part of a log-out (the password check forgets the log-in).
    std::function<void()> loggedOut;
    // The working-orders question (null: nothing is asked), and the frame's steps with the
    // cancel-all of its Yes (null: nothing cancelled).
    const CWorkingOrdersQuestion* workingOrders = nullptr;
    IFrameLoginSteps* steps = nullptr;
};

// Thread: the UI thread, as the frame.
class CFrameLoginHost final : public ILoginFlowHost {
public:
    explicit CFrameLoginHost(FrameLoginHostParts parts) : m_parts(std::move(parts)) {}

    bool LoggedIn() override;
    std::int32_t TermsCount() override;
    void SetTermsCount(std::int32_t count) override;
    bool ShowTermsPage() override;
    bool ShowCircular() override;
    TerminalRead ReadTerminal() override;
    double ReadSebiCircular() override;
    void WriteSebiCircular(double today) override;
    double Today() override;
    void CloseProgram() override;
    void ClearAutoLogin() override;
    bool LoginDialogOpen(bool& passwordExpiredMode) override;
    void CancelOpenLoginDialog() override;
    bool ServerSecondStep() override;
    bool TakePasswordExpired() override;
    bool RunLoginDialog(LoginDialogMode mode) override;
    bool SelectedServerKnown(std::string& name) override;
    void ReportMissingServer(const std::string& name) override;
    bool ConnectSession() override;
    bool AskLogOut() override;
    void SetFirstLogin(bool on) override;
    void SendPluginLogout() override;
    WorkingOrdersOutcome AskWorkingOrders() override;
    void CancelAllOrders() override;
    void SendServerLogout() override;
    void SetLoggedOut() override;
    void AdjustDockingLayout() override {}
    void ApplicationFocus() override;

private:
    IFrameLoginDialogs* Dialogs() const;
    IFrameLoginSession* Session() const;

    FrameLoginHostParts m_parts;
    std::int32_t m_terms = 0;  // without a settings object (tests)
};

}  // namespace VRK::KORV
