// The main frame's close and the restart prompts. The decisions are CCloseFlow's; this file
// shows and forwards. The workspace (layout/frame_workspace.h), the order commands and the
// "Access Property" pane (commands/) are parts of their own.
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QTimer>

#include "app/frame/dialogs/pending_data_ctrl.h"
#include "app/frame/main_frame.h"
#include "app/settings/app_settings.h"
#include "app/shell_globals.h"
#include "base/log/vrk_log.h"
#include "base/session_codes/window_messages.h"
#include "ui/message_box.h"

namespace VRK::KORV {

namespace {

constexpr const char* kCaption = "KORVU";
// The pending-data wait wakes at least this often, so Cancel and the bound are seen.
constexpr int kPendingWakeMs = 50;

void LogClose(const std::string& text, int line)
{
    VRK::Util::CVRKLog::Log(text.c_str(), 0, "VRK::KORV::CMainFrame::OnClose", line);
}

}  // namespace

// The close's effects on this frame and the program. Thread: UI.
class CMainFrame::CloseSteps final : public ICloseFlowSteps {
public:
    explicit CloseSteps(CMainFrame& frame) : m_frame(frame), m_services(frame.m_closeFlow.Services()) {}

    void RememberFocus() override
    {
        m_frame.m_bRestoreFocus = true;
        m_frame.m_pFocusAtClose = QApplication::focusWidget();
    }
    bool SaveAllModified() override { return m_frame.SaveAllModified(); }
    int QueryPluginsClose() override { return SendPluginNotice(m_frame.m_hooks, kPlgQueryClose); }
    bool ConfirmCloseWithOrders() override { return m_frame.AskWorkingOrders(); }
    int AskSaveWorkspace() override
    {
        return m_frame.AskQuestion(kCaption, kSaveWorkspaceQuestion, UI::MB_KIND_YESNOCANCEL);
    }
    int AskClose() override { return m_frame.AskQuestion(kCaption, kCloseQuestion, UI::MB_KIND_YESNO); }
    void ExportPositions() override
    {
        if (m_services != nullptr)
            m_services->ExportPositions();
    }
    bool CloseDeleteData() override { return m_services == nullptr || m_services->CloseDeleteData(); }
    void SaveShortcuts() override
    {
        if (m_services != nullptr)
            m_services->SaveShortcuts();
    }
    void WaitPendingData() override { m_frame.WaitPendingData(); }
    void KillTimers() override { m_frame.KillTimers(); }
    void SaveWorkspace() override { m_frame.m_workspace->Save(); }
    void SaveSettingsFile() override
    {
        if (m_frame.m_ctx.settings != nullptr && !m_frame.m_ctx.settings->SaveSettingsFile())
            LogClose("the settings file could not be saved", __LINE__);
    }
    void SetAppClosing() override
    {
        if (m_services != nullptr)
            m_services->SetAppClosing();
    }
    void StopWorkers() override
    {
        // The frame's target closes first (in stopSessions), so no worker stays in a
        // blocking send while it is joined; then the event queue's own thread.
        if (m_services != nullptr)
            m_services->StopSessions();
        if (m_frame.m_logQueue)
            m_frame.m_logQueue->Stop();
        // The sound thread, and the start-up page with it.
        m_frame.m_sessionEvents->Close();
    }
    // The program keeps no pages of its own to destroy here.
    void DestroyPages() override {}
    void WriteRememberedPassword() override
    {
        m_frame.m_closeFlow.WriteRememberedPassword(
            m_frame.m_ctx.settings != nullptr && m_frame.m_ctx.settings->m_bPasswordRetain, m_frame.m_ctx.configIni);
    }
    void SaveDirtyTrades() override
    {
        if (m_services != nullptr)
            m_services->SaveDirtyTrades();
    }
    void DestroyFrame() override
    {
        m_frame.m_closeFlow.SetClosed();
        m_frame.hide();
        QCoreApplication::quit();
    }

private:
    CMainFrame& m_frame;
    IFrameCloseServices* m_services;
};

int CMainFrame::AskQuestion(const std::string& caption, const std::string& text, int kind, std::uint32_t style,
                            bool owned)
{
    return AskFrameQuestion(m_ctx.messageBox, owned ? this : nullptr, caption, text, kind, style);
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (m_closeFlow.IsClosed() || m_closeFlow.ClosesWithoutFlow()) {
        event->accept();
        return;
    }
    // The window system's close runs the whole flow; the flow itself ends the loop.
    event->ignore();
    OnClose();
}

void CMainFrame::OnClose()
{
    // A second close while the first waits for unsent data (it pumps messages) does nothing.
    CloseFlowState given;
    if (m_ctx.settings != nullptr) {
        given.autoSave = m_ctx.settings->m_bAutoSave;
        given.saveWorkSpaceMsg = m_ctx.settings->m_bSaveWorkSpaceMsg;
    }
    given.layoutPending = m_workspace->LayoutPending();
    given.loginAccepted = LoginFlow().LoginAccepted();
    CloseSteps steps(*this);
    if (m_closeFlow.Close(given, steps) == CloseOutcome::Vetoed)
        LogClose("a plug-in refused the close", __LINE__);
}

bool CMainFrame::AskWorkingOrders()
{
    const WorkingOrdersOutcome outcome = m_workingOrders->Ask(WorkingOrdersRoad::Close);
    if (outcome == WorkingOrdersOutcome::CancelAllThenGoOn)
        m_orders->OnCancelAll();
    return outcome != WorkingOrdersOutcome::NotAsked;
}

LRESULT CMainFrame::OnRestartPrompt(WPARAM wParam, LPARAM lParam)
{
    const std::unique_ptr<std::string> caption(reinterpret_cast<std::string*>(wParam));
    const std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
    const int answer = AskQuestion(caption ? *caption : std::string(kCaption), text ? *text : std::string(),
                                   UI::MB_KIND_CUSTOM, 0, false);
    if (answer != UI::kCustomFirstId)
        return 0;
    OnClose();
    RestartWhenClosed();
    return 0;
}

void CMainFrame::PromptRestart()
{
    if (AskQuestion(kCaption, kPromptRestartText, UI::MB_KIND_CUSTOM, 0, false) != UI::kCustomFirstId)
        return;
    m_closeFlow.SkipClosePrompt();
    OnClose();
    RestartWhenClosed();
}

void CMainFrame::RestartWhenClosed()
{
    // A plain restart: the new copy is handed no credentials and logs in as any start does
    // (by itself only with a kept password and automatic log-in).
    if (m_closeFlow.IsClosed() && m_closeFlow.Services() != nullptr)
        m_closeFlow.Services()->Restart({}, {});
}

// The unsent data's wait over its progress window; the close's services tell how much is
// left. Thread: UI.
class CMainFrame::PendingWait final : public IPendingDataWait {
public:
    PendingWait(CMainFrame& frame, IFrameCloseServices& services) : m_frame(frame), m_services(services)
    {
        m_wake.setInterval(kPendingWakeMs);
    }

    bool QueryPending(std::int64_t& length) override { return m_services.PendingSendLength(length); }
    void Show() override
    {
        m_dialog = std::make_unique<CPendingDataProcessCtrl>(&m_frame);
        m_dialog->show();
        m_wake.start();
        if (m_frame.OnPendingDataShown)
            m_frame.OnPendingDataShown(*m_dialog);
    }
    void SetPosition(int position) override { m_dialog->SetPosition(position); }
    void PumpOne() override { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }
    bool Cancelled() override { return m_dialog && m_dialog->IsCancelled(); }
    void Close() override
    {
        m_wake.stop();
        m_dialog.reset();
    }
    std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }

private:
    CMainFrame& m_frame;
    IFrameCloseServices& m_services;
    std::unique_ptr<CPendingDataProcessCtrl> m_dialog;
    QTimer m_wake;
};

void CMainFrame::WaitPendingData()
{
    IFrameCloseServices* services = m_closeFlow.Services();
    if (services == nullptr)
        return;
    PendingWait wait(*this, *services);
    switch (RunPendingDataWait(wait, m_closeFlow.PendingWaitLimit())) {
    case PendingWaitOutcome::TimedOut:
        LogClose("unsent data still waited after the bound; closing without it", __LINE__);
        break;
    case PendingWaitOutcome::Cancelled:
        LogClose("the wait for unsent data was cancelled", __LINE__);
        break;
    default:
        break;
    }
}

}  // namespace VRK::KORV
