#pragma once
// The tests' hold on the main frame's own state: what a case table sets before a step, and
// what the step left.

#include <QPointer>

#include "app/frame/main_frame.h"
#include "app/settings/app_settings.h"

namespace VRK::KORV {

struct MainFrameAccess {
    static bool& InOnCommand(CMainFrame& frame) { return frame.Mailbox().m_bInOnCommand; }
    static bool& LayoutPending(CMainFrame& frame) { return frame.Workspace().m_bLayoutPending; }
    static bool& LoginAccepted(CMainFrame& frame) { return frame.LoginFlow().m_bLoginAccepted; }
    static bool& RestoreFocus(CMainFrame& frame) { return frame.m_bRestoreFocus; }
    static QPointer<QWidget>& FocusAtClose(CMainFrame& frame) { return frame.m_pFocusAtClose; }
    static bool& SkipClosePrompt(CMainFrame& frame) { return frame.CloseFlow().m_bSkipClosePrompt; }
    static int FirstStyledPane(const CMainFrame&) { return CFrameStatusBar::kFirstStyledPane; }
    static double ShownM2M(const CMainFrame& frame) { return frame.m_quotes.ShownM2M(); }
    static VRK::Net::SessionHub* Net(const CMainFrame& frame) { return frame.m_ctx.net; }
    static AppSettings* Settings(const CMainFrame& frame) { return frame.m_ctx.settings; }
};

}  // namespace VRK::KORV
