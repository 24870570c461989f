#include "app/frame/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "app/frame/commands/frame_commands.h"
#include "app/frame/commands/global_property_command.h"
#include "app/frame/documents/document_save.h"
#include "app/frame/documents/korvu_doc.h"
#include "app/frame/flows/frame_login_host.h"
#include "app/frame/layout/selector_bar.h"
#include "app/frame/layout/tab_group_area.h"
#include "app/frame/status/route_notification.h"
#include "app/local_servers.h"
#include "app/settings/app_settings.h"
#include "app/shell_globals.h"
#include "base/app_globals.h"
#include "base/log/vrk_log.h"
#include "base/records/shortcut_file.h"
#include "base/session_codes/window_messages.h"
#include "base/tags.h"
#include "base/time_util.h"
#include "base/wire/tag_value.h"
#include "net/broadcast/session_hub.h"
#include "ui/menubar/custom_menu_bar.h"
#include "ui/message_box.h"
#include "ui/posted_call.h"
#include "ui/settings/setting_property_store.h"

namespace VRK::KORV {

namespace {

std::string TodayText() { return VRK::Util::FormatTime(VRK::Util::Time64Now(), "yyyyMMdd", false); }

// Leaves the timer id's guard however the handler ends.
class CGuardLeave {
public:
    CGuardLeave(CTimerReentryGuard& guard, int id) : m_guard(guard), m_id(id) {}
    ~CGuardLeave() { m_guard.Leave(m_id); }
    CGuardLeave(const CGuardLeave&) = delete;
    CGuardLeave& operator=(const CGuardLeave&) = delete;

private:
    CTimerReentryGuard& m_guard;
    int m_id;
};

}  // namespace

// ---- construction ------------------------------------------------------------------------

CMainFrame::CMainFrame(MainFrameContext context) : m_ctx(std::move(context)), m_hooks(m_ctx.hooks)
{
    setObjectName(QStringLiteral("CMainFrame"));
    setAcceptDrops(true);
    m_figures =
        std::make_unique<CFrameFigures>(m_ctx, m_quotes, [this](int id) { OnCommand(static_cast<WPARAM>(id), 0); });
    // config.ini: the remembered log-in, the start date, the figure widths.
    if (m_ctx.login != nullptr && !m_ctx.configIni.empty())
        m_figures->SetWidths(ReadFrameConfig(m_ctx.configIni, *m_ctx.login, TodayText()));
    m_nAppLook = 0;

    // The centre: the documents' tab groups. Ctrl+Tab walks the windows.
    m_mdiArea = new CTabGroupArea(this);
    m_mdiArea->setObjectName(QStringLiteral("TabGroupArea"));
    setCentralWidget(m_mdiArea);
    m_layout = std::make_unique<CFrameLayout>(
        *this, *m_mdiArea, [this](int id) { OnCommand(static_cast<WPARAM>(id), 0); },
        [this](int id, QWidget* page) {
            auto* view = qobject_cast<CKORVUView*>(page);
            if (view == nullptr)
                return;
            if (id == kCommandFileSave)
                SaveDocument(*view);
            else if (id == kCommandFileClose)
                CloseDocument(*view);
        });
    auto* navigator = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    connect(navigator, &QShortcut::activated, this, [this] {
        for (int g = 0; g < m_mdiArea->GroupCount(); ++g) {
            QTabWidget* group = m_mdiArea->Group(g);
            if (group != nullptr && group->count() > 1 && group->isAncestorOf(QApplication::focusWidget())) {
                group->setCurrentIndex((group->currentIndex() + 1) % group->count());
                return;
            }
        }
        if (QTabWidget* group = m_mdiArea->Group(0); group != nullptr && group->count() > 0)
            group->setCurrentIndex((group->currentIndex() + 1) % group->count());
    });

    ConstructSettings();
    MakeParts();
    m_mailbox.SetRoutes(this);
}

void CMainFrame::SettingsLocalTradeSwitched(bool on)
{
    if (m_ctx.program != nullptr)
        m_ctx.program->SwitchLocalTrade(on);
    else if (m_ctx.settings != nullptr)
        m_ctx.settings->m_bLocalTrade = on;
}

void CMainFrame::SettingsPropertyApplied(const std::u16string& caption)
{
    if (caption == u"LockWorkSpace")
        m_sessionEvents->FollowIdleLockSetting();
}

void CMainFrame::OnStatusPaneCommand(int id) { OnCommand(static_cast<WPARAM>(id), 0); }

void CMainFrame::RunIdleTimer(bool run)
{
    if (run)
        StartTimer(kTimerIdleLock, m_ctx.timings.idleLockMs);
    else if (QTimer* timer = Timer(kTimerIdleLock))
        timer->stop();
}

void CMainFrame::OnSessionLoginAccepted() { LoginFlow().OnLoginAccepted(); }

void CMainFrame::OnLoginSessionClosed() { Commands().OnDisconnect(); }

void CMainFrame::RequestLoginUseBalance() { RequestUseBalance(); }

void CMainFrame::CancelAllOrdersOnLogOut() { m_orders->OnCancelAll(); }

void CMainFrame::MakeParts()
{
    CFrameSessionEvents::Parts events;
    events.frame = this;
    events.status = &m_status;
    events.context = &m_ctx;
    events.globals = &Globals();
    events.mailbox = &m_mailbox;
    events.owner = this;
    m_sessionEvents = std::make_unique<CFrameSessionEvents>(std::move(events));

    CFrameWorkspace::Parts workspace;
    workspace.frame = this;
    workspace.context = &m_ctx;
    workspace.globals = &Globals();
    workspace.layout = m_layout.get();
    workspace.closeFlow = &m_closeFlow;
    workspace.risk = &m_userRisk;
    IFrameWorkspaceHost& workspaceHost = *this;
    m_workspace = std::make_unique<CFrameWorkspace>(workspace, workspaceHost);

    CWorkingOrdersQuestion::Parts orders;
    orders.box = m_ctx.messageBox;
    orders.owner = static_cast<QWidget*>(this);
    orders.inputs = &m_workingOrdersInputs;
    m_workingOrders = std::make_unique<CWorkingOrdersQuestion>(std::move(orders));
    m_orders = std::make_unique<CFrameOrderCommands>(*this, m_ctx, m_closeFlow, m_mailbox);
    m_accessPane = std::make_unique<CAccessPropertyPane>([this] { return PropertyPane(); }, m_closeFlow);

    CFrameLogin::Parts login;
    login.frame = this;
    login.context = &m_ctx;
    login.globals = &Globals();
    login.sessionEvents = m_sessionEvents.get();
    login.workspace = m_workspace.get();
    login.workingOrders = m_workingOrders.get();
    login.steps = this;
    m_login = std::make_unique<CFrameLogin>(std::move(login));
}

void CMainFrame::ConstructSettings()
{
    if (m_ctx.settings == nullptr)
        return;
    // The settings entries with their defaults, the stored values over them, copies into
    // the settings object and the risk members, the local-trade and pending-confirmation
    // rules and the derived flags. The checks stay disarmed until the layout loads.
    m_settingsStore = std::make_unique<VRK::UI::CSettingPropertyStore>();
    CreateSettingsEntries(*m_settingsStore, *m_ctx.settings, m_userRisk, ContextUserType(m_ctx));
    if (!m_ctx.configIni.empty()) {
        LocalServerSettings servers;
        ReadLocalServerIni(m_ctx.configIni, servers);
        MarkNetworkOpenPorts(*m_settingsStore, servers);
    }
    m_userRisk.m_bM2MRiskArmed = false;
    m_userRisk.m_bQtyRiskArmed = false;
    m_userRisk.m_bNetValueRiskArmed = false;
}

CAppGlobals& CMainFrame::Globals()
{
    if (m_ctx.globals == nullptr) {
        m_ownGlobals = std::make_unique<CAppGlobals>();
        m_ctx.globals = m_ownGlobals.get();
    }
    return *m_ctx.globals;
}

CMainFrame::~CMainFrame()
{
    KillTimers();
    if (m_logQueue)
        m_logQueue->Stop();
    m_sessionEvents->Close();
}

// ---- creation ----------------------------------------------------------------------------

bool CMainFrame::CreateBars()
{
    // The menu bar: the menus, and the figure buttons at its right end.
    m_figures->Create(*CreateCustomMenuBar()->CornerBar());
    m_layout->CreateInsertScriptBar();
    CreateSelectorBar();
    return true;
}

bool CMainFrame::OnCreate()
{
    PreCreateWindow();
    if (!CreateBars())
        return false;
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setProperty("controlId", kStatusBarId);
    if (!m_status.Create(*bar))
        return false;
    m_sessionEvents->Create();
    m_layout->CreateUserToolbars();
    // Without a selector bar (tests) there is nothing to register with the plug-in host.
    RegisterSelectorBar();

    // The property pane with the settings entries, and the local-trade bar; both known by id.
    if (m_settingsStore && m_ctx.settings != nullptr) {
        m_settingsHost = std::make_unique<ProgramSettingsHost>(*this, static_cast<ISettingsApplyFrame&>(*this),
                                                               Globals());
        m_wndPropertyBar =
            std::make_unique<GlobalPropertyCommand>(*this, *m_settingsStore, *m_ctx.settings, m_userRisk,
                                                    *m_settingsHost, ContextUserType(m_ctx));
    }
    CreatePropertyAndLocalTradeBars();
    setFocus();

    // Order and trade events from the session threads reach the UI thread as posts.
    if (m_ctx.target != nullptr) {
        m_orderPoster = std::make_unique<VRK::Net::COrderResponsePoster>(*m_ctx.target);
        // With the frame's order events, the queue's thread fills the resend map itself.
        VRK::Net::IOrderResponseSink* sink = m_ctx.orderEvents;
        m_logQueue = std::make_unique<VRK::Net::CVRKLogQueue>(sink != nullptr ? *sink : *m_orderPoster);
        m_logQueue->StartLogQueue();
        m_sessionEvents->AttachLogFeed(m_logQueue.get());
    }
    // The keyboard shortcuts of the current scheme; the file object and the application
    // share one set of tables, so there is no second copy to bring in step.
    if (m_ctx.loadShortcuts && m_ctx.shortcuts != nullptr) {
        CShortcutTables& tables = *m_ctx.shortcuts;
        if (!m_shortcutFile)
            m_shortcutFile = std::make_unique<CShortCutFile>(tables);
        if (m_ctx.settings != nullptr)
            tables.CurrentScheme = m_ctx.settings->m_strShortCutFileName.Get();
        m_shortcutFile->LoadAll();
        // A scheme without a file falls back to "Default": the settings keep what is in use.
        if (m_ctx.settings != nullptr)
            m_ctx.settings->m_strShortCutFileName.Set(tables.CurrentScheme);
    }
    if (m_hooks != nullptr)
        m_hooks->InitializePluginInventory();

    StartTimer(kTimerClock, m_ctx.timings.clockMs);
    StartTimer(kTimerIdleLock, m_ctx.timings.idleLockMs);
    m_sessionEvents->FollowIdleLockSetting();
    StartTimer(kTimerDrain, m_ctx.timings.drainMs);
    // The spare id has no work: it keeps its number and never ticks.
    StartTimer(kTimerSpare, m_ctx.timings.spareMs);
    m_timers[kTimerSpare]->stop();
    AttachDrainWake();
    m_layout->DockManager();  // the panes made so far, the auto-hide strips, the tab menus' commands
    return true;
}

void CMainFrame::StartTimer(int id, int periodMs)
{
    QTimer*& timer = m_timers[id];
    if (timer == nullptr) {
        timer = new QTimer(this);
        timer->setTimerType(Qt::CoarseTimer);
        connect(timer, &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }
    timer->start(periodMs);
}

void CMainFrame::OnTimer(int id)
{
    OnOwnTick(id);
    if (id != kTimerClock)
        return;
    // The plug-in timers the clock carries tick after its own guard is left, each under its
    // own: a box inside a plug-in's tick holds that plug-in's ticks, never the clock's.
    for (int rider : m_clockRiders.Tick())
        if (m_clockRiders.Rides(rider))  // not killed by a tick before it
            OnOwnTick(rider);
}

void CMainFrame::OnOwnTick(int id)
{
    // A tick of an id whose handler still runs (a box or loop inside it) is dropped; the
    // other ids go on.
    if (!m_timerGuard.Enter(id))
        return;
    CGuardLeave leave(m_timerGuard, id);
    const int depth = m_ctx.program != nullptr ? m_ctx.program->PumpDepth() : 1;
    switch (id) {
    case kTimerClock:
        OnClockTimer();
        break;
    case kTimerIdleLock:
        if (m_ctx.settings != nullptr && m_ctx.settings->m_bLockWorkSpace.load())
            m_sessionEvents->CheckIdleLock();
        break;
    case kTimerDrain:
        if (m_tickCounter.Tick(id, depth))
            DrainAndMaybeRest();
        break;
    case kTimerSpare:
        break;
    default:
        if (m_tickCounter.Tick(id, depth))
            if (m_hooks != nullptr)
                m_hooks->OnPluginTimer(id);
        break;
    }
}

void CMainFrame::SetPluginTimer(int id, int periodMs)
{
    if (id >= kTimerClock && id <= kTimerSpare) {
        VRK::Util::CVRKLog::Log(("plug-in timer id " + std::to_string(id) + " is the frame's own; refused").c_str(), 0,
                                "VRK::KORV::CMainFrame::SetPluginTimer", __LINE__);
        return;
    }
    if (m_clockRiders.Ride(id, periodMs, m_ctx.timings.clockMs)) {
        // Set again with a period the clock now carries: its own timer would tick twice.
        if (QTimer* own = Timer(id))
            own->stop();
        return;
    }
    StartTimer(id, periodMs);
}

void CMainFrame::KillPluginTimer(int id)
{
    if (id >= kTimerClock && id <= kTimerSpare)
        return;
    m_clockRiders.Drop(id);
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    it->second->stop();
    it->second->deleteLater();
    m_timers.erase(it);
}

// ---- the drain timer rests while no quote arrives -----------------------------------------

void CMainFrame::AttachDrainWake()
{
    if (m_ctx.net == nullptr)
        return;
    VRK::Net::CMarketFeed& feed = m_ctx.net->Feed();
    QPointer<CMainFrame> self(this);
    feed.Wake().Attach([self] {
        if (self.isNull())
            return;
        // From the feed's thread: through the hand-off the race detector follows.
        VRK::UI::PostCall(self.data(), [self] {
            if (self && self->m_ctx.net != nullptr && self->m_ctx.net->Feed().Wake().Attached() &&
                !self->m_timers[kTimerDrain]->isActive())
                self->m_timers[kTimerDrain]->start(self->m_ctx.timings.drainMs);
        });
    });
    feed.DepthQueue().SetWake(&feed.Wake());
    feed.IndexQueue().SetWake(&feed.Wake());
    feed.WatchQueue().SetWake(&feed.Wake());
    feed.TerQueue().SetWake(&feed.Wake());
    m_drainWakeAttached = true;
}

void CMainFrame::DrainAndMaybeRest()
{
    if (m_ctx.net == nullptr || !m_ctx.net->Feed().Wake().Attached()) {
        DrainBroadcastQueues();
        return;
    }
    VRK::Net::CRecordWake& wake = m_ctx.net->Feed().Wake();
    const std::size_t before = m_quotes.DrainedRecords();
    wake.BeginDrain();
    DrainBroadcastQueues();
    if (!wake.EndDrain(m_quotes.DrainedRecords() - before))
        m_timers[kTimerDrain]->stop();
}

void CMainFrame::KillTimers()
{
    if (m_drainWakeAttached && m_ctx.net != nullptr) {
        m_ctx.net->Feed().Wake().Detach();
        m_drainWakeAttached = false;
    }
    // The frame's own in their closing order, then the plug-ins'.
    for (int id : {kTimerDrain, kTimerClock, kTimerIdleLock, kTimerSpare}) {
        if (auto it = m_timers.find(id); it != m_timers.end())
            it->second->stop();
    }
    for (auto& [id, timer] : m_timers)
        timer->stop();
    m_clockRiders.Clear();
}

QTimer* CMainFrame::Timer(int id) const
{
    auto it = m_timers.find(id);
    return it == m_timers.end() ? nullptr : it->second;
}

// ---- documents ---------------------------------------------------------------------------

CKORVUView* CMainFrame::AddView(std::unique_ptr<CKORVUView> owned)
{
    CKORVUView* view = owned.release();
    m_mdiArea->AddPage(view, QString::fromStdString(view->GetDocument().GetTitle()));
    view->OnTitleChanged = [this, view](const std::string& title) {
        m_mdiArea->SetPageTitle(view, QString::fromStdString(title));
    };
    view->setFocus();
    return view;
}

CKORVUView* CMainFrame::OnFileNew()
{
    auto view = std::make_unique<CKORVUView>();
    view->OnNewDocument("KORVU" + std::to_string(++m_untitled));
    return AddView(std::move(view));
}

CKORVUView* CMainFrame::OpenDocumentFile(const std::string& path)
{
    auto view = std::make_unique<CKORVUView>();
    if (!view->OnOpenDocument(path))
        return nullptr;
    return AddView(std::move(view));
}

namespace {

// A document's question, its save-as and its write, over the frame's box and file dialog.
class DocumentSaveSteps final : public IDocumentSaveSteps {
public:
    DocumentSaveSteps(CMainFrame& frame, CKORVUView& view, UI::IMessageBox* box,
                      const std::function<std::optional<std::string>(const std::string&)>& askPath)
        : m_frame(frame), m_view(view), m_box(box), m_askPath(askPath)
    {}
    int AskSaveChanges(const std::string& text) override
    {
        // Without a box nothing can be asked, and nothing typed is dropped unasked.
        if (m_box == nullptr)
            return UI::IDCANCEL;
        UI::MessageBoxRequest request;
        request.caption = "KORVU";
        request.text = text;
        request.buttonKind = UI::MB_KIND_YESNOCANCEL;
        request.iconKind = UI::MB_ICON_KIND_EXCLAMATION;
        return m_box->Show(&m_frame, request);
    }
    std::optional<std::string> AskSavePath(const std::string& name) override
    {
        if (m_askPath)
            return m_askPath(name);
        const QString path = QFileDialog::getSaveFileName(&m_frame, QStringLiteral("Save As"),
                                                          QString::fromStdString(name + ".txt"));
        if (path.isEmpty())
            return std::nullopt;
        return path.toStdString();
    }
    bool Save(const std::string& path) override
    {
        return path == m_view.GetDocument().GetPathName() ? m_view.OnSaveDocument() : m_view.SaveDocumentAs(path);
    }

private:
    CMainFrame& m_frame;
    CKORVUView& m_view;
    UI::IMessageBox* m_box;
    const std::function<std::optional<std::string>(const std::string&)>& m_askPath;
};

DocumentSaveState SaveStateOf(CKORVUView& view)
{
    DocumentSaveState state;
    state.title = view.GetDocument().GetBaseTitle();
    state.path = view.GetDocument().GetPathName();
    state.modified = view.document()->isModified();
    return state;
}

}  // namespace

bool CMainFrame::SaveAllModified()
{
    for (CKORVUView* view : m_mdiArea->findChildren<CKORVUView*>()) {
        DocumentSaveSteps steps(*this, *view, m_ctx.messageBox, AskDocumentPath);
        if (!CDocumentSaveRules::MayClose(SaveStateOf(*view), steps))
            return false;
    }
    return true;
}

bool CMainFrame::CloseDocument(CKORVUView& view)
{
    DocumentSaveSteps steps(*this, view, m_ctx.messageBox, AskDocumentPath);
    if (!CDocumentSaveRules::MayClose(SaveStateOf(view), steps))
        return false;
    if (QTabWidget* group = m_mdiArea->GroupOf(&view))
        group->removeTab(group->indexOf(&view));
    view.deleteLater();
    return true;
}

bool CMainFrame::SaveDocument(CKORVUView& view)
{
    DocumentSaveSteps steps(*this, view, m_ctx.messageBox, AskDocumentPath);
    return CDocumentSaveRules::SaveDocument(SaveStateOf(view), steps);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event)
{
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            OpenDocumentFile(url.toLocalFile().toStdString());
    }
    event->acceptProposedAction();
}

}  // namespace VRK::KORV
