#pragma once
// The frame's log-in as a part of its own: the log-in flow with its host (made at first
// use), and the session's log-in messages: the dialog asked for again, the refusal, the
// completed log-in (the workspace restored on the first one) and the closed session.
// Other windows reach the flow through CMainFrame::LoginFlow().

#include <memory>

#include "platform/message_target.h"

class QWidget;

namespace VRK::KORV {

class CAppGlobals;
class CFrameLoginHost;
class CFrameMailbox;
class CFrameSessionEvents;
class CFrameWorkspace;
class CLoginFlow;
class CWorkingOrdersQuestion;
class IFrameLoginSteps;
struct MainFrameContext;

// Thread: the UI thread, as the frame that owns it.
class CFrameLogin {
public:
    using WPARAM = VRK::Platform::WPARAM;
    using LPARAM = VRK::Platform::LPARAM;
    using LRESULT = VRK::Platform::LRESULT;

    // What the frame lends: its window (the dialogs' owner), what the program gave it, the
    // process's log-in flags, its session events and workspace, and its commands' steps.
    struct Parts {
        QWidget* frame = nullptr;
        const MainFrameContext* context = nullptr;
        CAppGlobals* globals = nullptr;
        CFrameSessionEvents* sessionEvents = nullptr;
        CFrameWorkspace* workspace = nullptr;
        // The log-out's working-orders question (the close asks the same one).
        const CWorkingOrdersQuestion* workingOrders = nullptr;
        // The frame's own steps (null: left out).
        IFrameLoginSteps* steps = nullptr;
    };

    explicit CFrameLogin(Parts parts);
    ~CFrameLogin();
    CFrameLogin(const CFrameLogin&) = delete;
    CFrameLogin& operator=(const CFrameLogin&) = delete;

    // The log-in flow: its flags (logged out, accepted, re-login on close) and its steps.
    CLoginFlow& Flow();
    void FillMessageMap(CFrameMailbox& mailbox);

private:
    LRESULT OnShowLoginDialog();
    LRESULT OnLoginCompleted();
    LRESULT OnSessionClosed();

    Parts m_parts;
    std::unique_ptr<CFrameLoginHost> m_host;  // made with the flow at first use
    std::unique_ptr<CLoginFlow> m_flow;
};

}  // namespace VRK::KORV
