// The main frame's close, its workspace save and load, the order commands, the restart
// prompts and the "Access Property" pane. The decisions are CCloseFlow's and the mapping
// BuildAccessPropertyGroups'; this file shows and forwards.
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QTimer>

#include "app/access_property_change.h"
#include "app/shell_globals.h"
#include "app/frame/commands/access_property_items.h"
#include "app/frame/commands/global_property_command.h"
#include "app/frame/main_frame.h"
#include "app/frame/dialogs/pending_data_ctrl.h"
#include "app/plugin_bar_ids.h"
#include "app/settings/app_settings.h"
#include "base/ini_file.h"
#include "base/wire/tag_value.h"
#include "base/tags.h"
#include "base/text_util.h"
#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "net/access/access_globals.h"
#include "net/session/window_messages.h"
#include "ui/message_box.h"
#include "ui/settings/prop_list.h"
#include "ui/toolbars/toolbar_xml.h"
#include "ui/xml/xml_settings.h"

namespace VRK::KORV {

namespace {

constexpr const char* kCaption = "KORVU";
// The pending-data wait wakes at least this often, so Cancel and the bound are seen.
constexpr int kPendingWakeMs = 50;

void LogClose(const std::string& text, int line)
{
    VRK::Util::CVRKLog::Log(text.c_str(), 0, "VRK::KORV::CMainFrame::OnClose", line);
}

// Without hooks (tests) no plug-in takes the message.
int SendPluginMessage(IMainFrameHooks* hooks, std::uint16_t code)
{
    VRK::Base::CTagValueMessage message;
    message.Add(Tag::MessageCode, code);
    message.Finish();
    return hooks != nullptr ? hooks->HandlePluginData(message) : 1;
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
    int QueryPluginsClose() override { return SendPluginMessage(m_frame.m_hooks, kPlgQueryClose); }
    bool ConfirmCloseWithOrders() override { return m_frame.AskWorkingOrders(); }
    int AskSaveWorkspace() override
    {
        return m_frame.AskQuestion(kCaption, kSaveWorkspaceQuestion, UI::MB_KIND_YESNOCANCEL);
    }
    int AskClose() override { return m_frame.AskQuestion(kCaption, kCloseQuestion, UI::MB_KIND_YESNO); }
    void ExportPositions() override { Call(m_services.exportPositions); }
    bool CloseDeleteData() override { return !m_services.closeDeleteData || m_services.closeDeleteData(); }
    void SaveShortcuts() override { Call(m_services.saveShortcuts); }
    void WaitPendingData() override { m_frame.WaitPendingData(); }
    void KillTimers() override { m_frame.KillTimers(); }
    void SaveWorkspace() override { m_frame.OnWorkspaceSave(); }
    void SaveSettingsFile() override
    {
        if (m_frame.m_ctx.settings != nullptr && !m_frame.m_ctx.settings->SaveSettingsFile())
            LogClose("the settings file could not be saved", __LINE__);
    }
    void SetAppClosing() override { Call(m_services.setAppClosing); }
    void StopWorkers() override
    {
        // The frame's target closes first (in stopSessions), so no worker stays in a
        // blocking send while it is joined; then the event queue's own thread.
        Call(m_services.stopSessions);
        if (m_frame.m_logQueue)
            m_frame.m_logQueue->Stop();
        // The sound thread, and the start-up page with it.
        m_frame.OnCloseEvents();
    }
    void DestroyPages() override { Call(m_services.destroyPages); }
    void WriteRememberedPassword() override
    {
        m_frame.m_closeFlow.WriteRememberedPassword(
            m_frame.m_ctx.settings != nullptr && m_frame.m_ctx.settings->m_bPasswordRetain, m_frame.m_ctx.configIni);
    }
    void SaveDirtyTrades() override { Call(m_services.saveDirtyTrades); }
    void DestroyFrame() override
    {
        m_frame.m_closeFlow.SetClosed();
        m_frame.hide();
        QCoreApplication::quit();
    }

private:
    static void Call(const std::function<void()>& fn)
    {
        if (fn)
            fn();
    }

    CMainFrame& m_frame;
    const FrameCloseServices& m_services;
};

int CMainFrame::AskQuestion(const std::string& caption, const std::string& text, int kind, std::uint32_t style,
                            bool owned)
{
    if (m_ctx.messageBox == nullptr)
        return UI::IDYES;
    UI::MessageBoxRequest request;
    request.caption = caption;
    request.text = text;
    request.buttonKind = kind;
    request.iconKind = UI::MB_ICON_KIND_QUESTION;
    request.extraStyle = style;
    if (kind == UI::MB_KIND_CUSTOM) {
        request.customFirst = kRestartCaption;
        request.customSecond = kRestartCancelCaption;
    }
    return m_ctx.messageBox->Show(owned ? this : nullptr, request);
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
    given.layoutPending = m_bLayoutPending;
    given.loginAccepted = LoginFlow().LoginAccepted();
    CloseSteps steps(*this);
    if (m_closeFlow.Close(given, steps) == CloseOutcome::Vetoed)
        LogClose("a plug-in refused the close", __LINE__);
}

bool CMainFrame::AskWorkingOrders()
{
    if (!m_closeFlow.AsksWorkingOrders(m_ctx.settings != nullptr && m_ctx.settings->m_bPendingConfirmation))
        return false;
    const int answer = AskQuestion(kCaption, WorkingOrdersCloseText(), UI::MB_KIND_YESNO, UI::MB_DEFBUTTON2);
    if (answer == UI::IDYES)
        OnCancelAll();
    return true;
}

void CMainFrame::OnCancelAll()
{
    VRK::Util::CVRKLogBin::Instance().WriteFormat("C", "CancelAll clicked");
    if (m_ctx.settings == nullptr || !m_ctx.settings->m_bPendingConfirmation)
        return;
    const int answer = AskQuestion(kCaption, CancelAllText(), UI::MB_KIND_YESNOCANCEL, UI::MB_DEFBUTTON3);
    const CancelAllAction action = CancelAllActionFor(answer);
    if (action != CancelAllAction::None && m_closeFlow.Services().cancelLoginOrders)
        m_closeFlow.Services().cancelLoginOrders(action == CancelAllAction::CancelAll);
    VRK::Util::CVRKLogBin::Instance().WriteFormat("C", CancelAllLogText(answer));
}

void CMainFrame::OnStopAllStrategies()
{
    VRK::Util::CVRKLogBin::Instance().WriteFormat("C", "StopAll  clicked");
    const int answer = AskQuestion(kCaption, kStopAllQuestion, UI::MB_KIND_YESNO);
    VRK::Util::CVRKLogBin::Instance().WriteFormat("C", StopAllLogText(answer));
    const std::optional<std::uint8_t> flag = StopAllFlagFor(answer);
    if (!flag)
        return;
    VRK::Base::CTagValueMessage message;
    message.Add(Tag::MessageCode, kPlgStopStrategies);
    message.Add(Tag::Field5004, *flag);
    message.Finish();
    if (m_hooks != nullptr)
        m_hooks->HandlePluginData(message);
}

LRESULT CMainFrame::OnRestartPrompt(WPARAM wParam, LPARAM lParam)
{
    const std::unique_ptr<std::string> caption(reinterpret_cast<std::string*>(wParam));
    const std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
    const int answer = AskQuestion(caption ? *caption : std::string(kCaption), text ? *text : std::string(),
                                   UI::MB_KIND_CUSTOM, 0, false);
    if (answer != UI::kCustomFirstId)
        return 0;
    const std::string loginId = m_closeFlow.LoginId();
    const std::string password = m_closeFlow.Password();
    OnClose();
    if (m_closeFlow.IsClosed() && m_closeFlow.Services().restart)
        m_closeFlow.Services().restart(loginId, password);
    return 0;
}

void CMainFrame::PromptRestart()
{
    if (AskQuestion(kCaption, kPromptRestartText, UI::MB_KIND_CUSTOM, 0, false) != UI::kCustomFirstId)
        return;
    const std::string loginId = m_closeFlow.LoginId();
    const std::string password = m_closeFlow.Password();
    m_closeFlow.SkipClosePrompt();
    OnClose();
    if (m_closeFlow.IsClosed() && m_closeFlow.Services().restart)
        m_closeFlow.Services().restart(loginId, password);
}

void CMainFrame::WaitPendingData()
{
    if (!m_closeFlow.Services().pendingSendLength)
        return;
    std::unique_ptr<CPendingDataProcessCtrl> dialog;
    QTimer wake;
    wake.setInterval(kPendingWakeMs);
    PendingDataWaitSeams seams;
    seams.query = m_closeFlow.Services().pendingSendLength;
    seams.show = [&] {
        dialog = std::make_unique<CPendingDataProcessCtrl>(this);
        dialog->show();
        wake.start();
        if (OnPendingDataShown)
            OnPendingDataShown(*dialog);
    };
    seams.setPosition = [&](int position) { dialog->SetPosition(position); };
    seams.pumpOne = [] { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); };
    seams.cancelled = [&] { return dialog && dialog->IsCancelled(); };
    seams.close = [&] {
        wake.stop();
        dialog.reset();
    };
    seams.now = [] { return std::chrono::steady_clock::now(); };
    seams.limit = m_closeFlow.Services().pendingWaitLimit;
    switch (RunPendingDataWait(seams)) {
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

void CMainFrame::OnWorkspaceSave()
{
    if (m_ctx.settings == nullptr)
        return;
    const std::string path = m_ctx.settings->m_strWorkSpacePath.Get();
    VRK::UI::CVRKPRegistrySP registrySP;
    VRK::UI::CVRKPRegistry& registry = registrySP.Create(false, false);
    // The user tree is written afresh, so nothing of an older layout lingers.
    registry.DeleteKey("\\");
    registry.DeleteKey("CURRENT_USER");
    m_layout->SaveWindowPlacement();
    if (m_closeFlow.Services().saveWorkspaceParts)
        m_closeFlow.Services().saveWorkspaceParts();
    m_layout->SaveDockLayout();

    registry.DeleteKey(kPluginBarIdKey);
    for (const auto& [plugin, bars] : Globals().m_pluginBarMap) {
        for (const auto& [barName, id] : bars) {
            const std::string key = std::string(kPluginBarIdKey) + "\\" + plugin + "\\" + std::to_string(id);
            if (!registry.CreateKey(key))
                continue;
            registry.Write("ID", id);
            registry.Write("BarName", barName);
        }
    }
    SendPluginMessage(m_hooks, kPlgSaveSettings);
    if (!VRK::UI::CVRKPXMLSettings::SaveToFile(false, path))
        VRK::Util::CVRKLog::Log(("the workspace could not be saved to " + path).c_str(), 0,
                                "VRK::KORV::CMainFrame::OnWorkspaceSave", __LINE__);
}

void CMainFrame::LoadWorkspaceLayout(std::string path)
{
    if (!m_bLayoutPending)
        return;
    m_layout->RestoreWindowPlacement();
    VRK::UI::LoadKeyboardState(this);
    RestoreBarsAfterLoad();
    if (m_closeFlow.Services().loadWorkspaceParts)
        m_closeFlow.Services().loadWorkspaceParts();
    m_layout->LoadDockLayout();
    SendPluginMessage(m_hooks, kPlgLoadSettings);
    m_layout->FocusDockLayout();
    VRK::Util::CVRKLog::Log(("workspace layout of " + path + " loaded").c_str(), 0,
                            "VRK::KORV::CMainFrame::LoadWorkspaceLayout", __LINE__);
    update();
    m_bLayoutPending = false;
    ArmUserRiskChecks(m_userRisk);
}

void CMainFrame::OnAccessProperty()
{
    const bool loggedIn = m_closeFlow.Services().loggedIn && m_closeFlow.Services().loggedIn();
    CPropertyBar* pane = m_wndPropertyBar ? m_wndPropertyBar->GetPane() : nullptr;
    if (!loggedIn || pane == nullptr)
        return;
    const std::string loginId = m_closeFlow.LoginId();
    if (loginId != kAccessPropertyAdmin) {
        VRK::Util::CVRKLog::Log(("Access Property refused for login id " + loginId).c_str(), 0,
                                "VRK::KORV::CMainFrame::OnAccessProperty", __LINE__);
        return;
    }
    pane->SetSourceTitle(QString::fromLatin1(kAccessPropertySource), true);
    pane->show();
    pane->raise();
    pane->setFocus();
    UI::CVRKPPropList& list = pane->GetList().GetList();
    list.RemoveAll();
    list.AdjustLayout();

    const std::map<std::uint32_t, VRK::Net::AccessPropertyRecord> records =
        m_closeFlow.Services().accessProperties ? m_closeFlow.Services().accessProperties()
                                         : std::map<std::uint32_t, VRK::Net::AccessPropertyRecord>{};
    for (const AccessPropertyGroup& group : BuildAccessPropertyGroups(records)) {
        auto* groupItem = new UI::CVRKPProp(Util::Utf8ToUtf16(group.name));
        for (const AccessPropertyItem& item : group.items) {
            const std::u16string name = Util::Utf8ToUtf16(item.name);
            const std::u16string description = Util::Utf8ToUtf16(item.description);
            UI::CVRKPProp* prop = nullptr;
            switch (item.kind) {
            case AccessItemKind::Int:
            case AccessItemKind::Long:
                prop = new UI::CVRKPProp(name, item.id, UI::CPropertyValue::Int(static_cast<std::int32_t>(item.number)),
                                         description);
                break;
            case AccessItemKind::Flag:
                prop = new UI::CVRKPProp(name, item.id, UI::CPropertyValue::Bool(item.flag), description);
                break;
            case AccessItemKind::Double:
                prop = new UI::CVRKPProp(name, item.id, UI::CPropertyValue::Double(item.real), description);
                break;
            case AccessItemKind::Time:
                // A time the server wrote badly shows empty rather than a made-up one.
                if (item.timeOfDay)
                    prop = new UI::CVRKPTimeProp(name, item.id, *item.timeOfDay, description);
                else
                    prop = new UI::CVRKPProp(name, item.id, UI::CPropertyValue::String(u""), description);
                break;
            case AccessItemKind::Password:
                prop = new UI::CVRKPPropPassword(name, item.id, Util::Utf8ToUtf16(item.text), description);
                break;
            case AccessItemKind::Choice:
            case AccessItemKind::Text:
                prop = new UI::CVRKPProp(name, item.id, UI::CPropertyValue::String(Util::Utf8ToUtf16(item.text)),
                                         description);
                for (const std::string& option : item.options)
                    prop->AddOption(Util::Utf8ToUtf16(option));
                if (!item.options.empty())
                    prop->AllowEdit(false);
                break;
            }
            if (item.kind == AccessItemKind::Flag) {
                prop->Enable(item.editable);
            } else if (item.options.empty()) {
                prop->AllowEdit(item.editable);
            } else if (!item.editable) {
                prop->Enable(false);
            }
            prop->Show(item.visible);
            groupItem->AddSubItem(prop);
        }
        list.AddProperty(groupItem, false, false);
    }
    list.AdjustLayout();
}

}  // namespace VRK::KORV
