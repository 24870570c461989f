// The frame's handlers in its mailbox (CFrameMailbox routes them by number), the commands
// the frame takes before plug-ins and the focus, and the frame's own command map.
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QToolBar>
#include <memory>
#include <string>

#include "app/frame/commands/access_property_items.h"
#include "app/frame/commands/command_ids.h"
#include "app/frame/commands/command_window.h"
#include "app/frame/commands/frame_commands.h"
#include "app/frame/commands/global_property_command.h"
#include "app/frame/flows/frame_login_services.h"
#include "app/frame/layout/frame_layout_rules.h"
#include "app/frame/layout/property_bar.h"
#include "app/frame/layout/selector_bar.h"
#include "app/frame/main_frame.h"
#include "app/frame/status/route_notification.h"
#include "app/frame/status/status_bar_rules.h"
#include "app/shell_globals.h"
#include "base/log/vrk_log.h"
#include "base/session_codes/exchange_tables.h"
#include "base/session_codes/window_messages.h"
#include "ui/message_box.h"
#include "ui/popup_window.h"

namespace VRK::KORV {

namespace {

constexpr int kCommandCustomize = 35000;
constexpr int kCommandAbout = 57664;
constexpr int kCommandInsertScript = 538;
constexpr int kCommandBroadcast = 33110;

}  // namespace

void CMainFrame::FillMessageMap(CFrameMailbox& mailbox)
{
    namespace N = VRK::Net;
    const auto on = [this, &mailbox](std::uint32_t message, LRESULT (CMainFrame::*handler)(WPARAM, LPARAM)) {
        mailbox.Add(message, [this, handler](WPARAM wParam, LPARAM lParam) { return (this->*handler)(wParam, lParam); });
    };
    // The parts' own handlers first; the frame's own below.
    m_sessionEvents->FillMessageMap(mailbox);
    m_orders->FillMessageMap(mailbox);
    m_accessPane->FillMessageMap(mailbox);
    m_login->FillMessageMap(mailbox);
    m_figures->FillMessageMap(mailbox);
    mailbox.Add(N::WM_NETPOSITION_RECALC, [this](WPARAM, LPARAM) -> LRESULT {
        if (m_hooks != nullptr)
            m_hooks->ProcessPendingEOD();
        return 0;
    });
    on(N::WM_RESTART_PROMPT, &CMainFrame::OnRestartPrompt);
    mailbox.Add(WM_CLOSE_DOCKING_BAR, [this](WPARAM, LPARAM lParam) -> LRESULT {
        m_layout->OnCloseDockingBar(static_cast<std::uint64_t>(lParam));
        return 0;
    });
}

LRESULT CMainFrame::OnWindowMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return m_mailbox.Deliver(message, wParam, lParam);
}

// ---- commands ------------------------------------------------------------------------------

bool CMainFrame::OnCommand(WPARAM wParam, LPARAM lParam) { return m_mailbox.RouteCommand(wParam, lParam); }

bool CMainFrame::OnFirstCommand(WPARAM wParam)
{
    const int id = static_cast<int>(wParam & 0xFFFF);
    if (id == kCommandCustomize) {
        m_layout->OnCustomize();
        return true;
    }
    if (id == kCommandAbout) {
        OnAbout();
        return true;
    }
    if (id == kCommandInsertScript) {
        if (((wParam >> 16) & 0xFFFF) != 0) {
            OnInsertScript();  // the accelerator
        } else if (QToolBar* bar = m_layout->InsertScriptBar(); bar != nullptr) {
            bar->setVisible(!bar->isVisible());
            if (bar->isVisible())
                bar->activateWindow();
        }
        return true;
    }
    return false;
}

bool CMainFrame::OnMapCommand(int id)
{
    switch (id) {
    case kCommandLogIn:
        LoginFlow().OnLogIn();
        return true;
    case kCommandLogOut:
        LoginFlow().OnLogOut();
        return true;
    case kCommandUseBalance:
        RequestUseBalance();
        return true;
    case Cmd::kFileNew:
        OnFileNew();
        return true;
    case Cmd::kWorkspaceSave: {
        // Asked for by the user, the save says what it did (the close's save does not).
        const bool saved = m_workspace->Save();
        VRK::UI::ShowPopupNotification(kNoticeMilliseconds, WorkspaceSaveNotice(saved, m_workspace->Path()));
        return true;
    }
    case Cmd::kExit:
        close();
        return true;
    case kCommandCustomize:
        m_layout->OnCustomize();
        return true;
    case kCommandAbout:
        OnAbout();
        return true;
    case kCommandInsertScript:
        OnInsertScript();
        return true;
    case kCommandBroadcast:
        if (m_ctx.loginServices != nullptr && m_ctx.loginServices->dialogs != nullptr)
            m_ctx.loginServices->dialogs->ShowBroadcastStatus(this);
        return true;
    default:
        if (OnLookCommand(id) || m_sessionEvents->OnCommand(id) || m_orders->OnCommand(id) ||
            m_accessPane->OnCommand(id))
            return true;
        if (Commands().Execute(id))
            return true;
        m_mailbox.TellOnce("command " + std::to_string(id) + " has no handler here", "VRK::KORV::CMainFrame::OnMapCommand");
        return false;
    }
}

void CMainFrame::OnAbout() { Commands().OnAbout(); }

}  // namespace VRK::KORV
