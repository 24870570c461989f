// The program's root: what KORVU64R builds, in the order start-up needs it.
#include "app/program_root.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <utility>

#include "app/shell_globals.h"
#include "app/app_object.h"
#include "app/app_startup.h"
#include "app/bonus_split_program.h"
#include "app/corporate_action_host.h"
#include "app/crash_notice.h"
#include "app/events/damaged_file_notices.h"
#include "app/events/frame_events.h"
#include "app/events/plugin_frame_services.h"
#include "app/events/virtual_trade_day.h"
#include "app/exports/host_api_install.h"
#include "app/exports/settings_table.h"
#include "app/frame/layout/app_look_host.h"
#include "app/frame/dialogs/broadcast_status_host.h"
#include "app/frame/dialogs/broker_info_maker.h"
#include "app/frame/commands/frame_commands.h"
#include "app/frame/commands/frame_commands_plugins.h"
#include "app/frame/dialogs/frame_dialog_factory.h"
#include "app/frame/flows/frame_login_services.h"
#include "app/frame/flows/login_flow.h"
#include "app/frame/main_frame.h"
#include "app/frame/position_frame_hooks.h"
#include "app/frame/layout/property_bar.h"
#include "app/frame/status/route_notification.h"
#include "app/frame/layout/selector_bar.h"
#include "app/frame/dialogs/settings_dialogs_maker.h"
#include "app/frame/dialogs/shortcut_mapper_maker.h"
#include "app/frame/layout/workspace_toolbars.h"
#include "app/frame/dialogs/terms_dialogs.h"
#include "app/local_servers.h"
#include "app/local_trade_program.h"
#include "app/manual_trade_program.h"
#include "app/plugin_bar_ids.h"
#include "app/program_close_services.h"
#include "app/plugin_dispatch_frame_hooks.h"
#include "app/plugin_dispatch_wiring.h"
#include "app/reference_services.h"
#include "app/session_root.h"
#include "app/settings/app_settings.h"
#include "app/settings/settings_list.h"
#include "base/app_globals.h"
#include "base/ini_file.h"
#include "base/records/order_store.h"
#include "base/records/shortcut_file.h"
#include "base/wire/tag_value.h"
#include "base/tags.h"
#include "base/version.h"
#include "base/log/vrk_log.h"
#include "net/access/access_client.h"
#include "net/access/access_globals.h"
#include "net/session/exchange_tables.h"
#include "net/login/login_session_starter.h"
#include "net/access/message_codes.h"
#include "net/session/session_hub.h"
#include "net/orders/reject_reasons.h"
#include "net/access/server_table.h"
#include "net/session/session_dispatch.h"
#include "net/session/session_seams.h"
#include "net/orders/trade_messages.h"
#include "platform/file_util.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_inventory_services.h"
#include "plugins/plugin_update_window.h"
#include "plugins/startup_update.h"
#include "positions/error_report/error_reports.h"
#include "positions/manual_trade_messages.h"
#include "positions/reference/reference_profiles.h"
#include "trades/manual_trade_bar.h"
#include "trades/trade_book_bridge.h"
#include "trades/trade_import_settings.h"
#include "ui/host_api_table.h"
#include "ui/focus_history.h"
#include "ui/login/broadcast_status_dialog.h"
#include "ui/login/forgot_password_dialog.h"
#include "ui/login/login_dialog.h"
#include "ui/login/second_factor_dialogs.h"
#include "ui/menubar/custom_menu_bar.h"
#include "ui/message_box_xml.h"
#include "ui/posted_call.h"
#include "ui/theme/visual_theme.h"
#include "ui/window_targets.h"
#include "ui/xml/xml_settings.h"

namespace VRK::KORV {

namespace {

// The whole-program tests shorten the access line's heart-beat cycle (milliseconds in
// KORVU_HEARTBEAT_MS); a user's run never sets it and keeps the session's own periods.
std::optional<VRK::Net::HeartBeatTiming> HeartBeatFromEnvironment()
{
    const char* text = std::getenv("KORVU_HEARTBEAT_MS");
    if (text == nullptr || *text == '\0')
        return std::nullopt;
    char* end = nullptr;
    const long cycle = std::strtol(text, &end, 10);
    if (*end != '\0' || cycle < 50 || cycle > 600'000)
        return std::nullopt;
    VRK::Net::HeartBeatTiming timing;
    timing.cycle = std::chrono::milliseconds(cycle);
    return timing;
}

// SIGINT and SIGTERM write to this pipe from signal context; the UI thread closes.
void OpenShutdownPipe(int (&pipe)[2])
{
    if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        pipe[0] = pipe[1] = -1;
}

}  // namespace

CProgramRoot::CProgramRoot(int& argc_, char** argv_)
    : argc(argc_),
      argv(argv_),
      app(argc, argv),
      positions(appSettings),
      services(profiles.ErrorReports, &sequenceShell, appSettings),
      pluginInventory(&services, nullptr),
      loginStarter({[this] { return sessions ? sessions->ConnectedSession() : nullptr; },
                    [this] { return sessions ? sessions->BeginFirstConnect() : nullptr; },
                    &targets.Target(VRK::UI::WindowRole::MainFrame)}),
      frameHooks(positions.Engine),
      dispatchWiring(positions.Engine, positions.ManualTrades, appSettings)
{
    OpenShutdownPipe(shutdownPipe);
    // Qt takes the locale from the environment; numbers in files and messages never do.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(kProductName);
    QApplication::setApplicationVersion(VRK::Base::VersionText());
    // The settings trees and the message box belong to this (the UI) thread.
    VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
    process.shutdownFd = shutdownPipe[1];
    process.argc = argc;
    process.argv = argv;
    process.messageBox = &messageBox;
    process.profiles = &profiles;
}

CProgramRoot::~CProgramRoot() = default;

bool CProgramRoot::RunStartupUpdate()
{
    std::string dependencyMessage;
    switch (VRK::Plugins::RunStartupUpdate(argc, argv, VRK::Platform::ApplicationFolder(), dependencyMessage)) {
    case VRK::Plugins::StartupAction::Exit:
        return false;
    case VRK::Plugins::StartupAction::ShowDependencyFailure: {
        VRK::UI::MessageBoxRequest request;
        request.caption = "PluginUpload";
        request.text = dependencyMessage;
        messageBox.Show(nullptr, request);
        break;
    }
    default:
        break;
    }
    return true;
}

int CProgramRoot::Run()
{
    // ---- plug-in files: a staged program or package takes over before anything else runs
    if (!RunStartupUpdate())
        return 0;
    startupIniWrites.emplace();
    // The look's style before any window: the look's first switch then polishes none again.
    VRK::UI::InstallThemeStyle();
    // The profile stores open once the log is up: what their loads find damaged must reach it.
    startup.DeferProfileStores();
    if (!RunStartup(startup)) {
        startupIniWrites.reset();
        return 1;
    }

    // ---- the session events: made before the frame, which uses them until it goes
    FrameEventsOptions eventOptions;
    eventOptions.soundsFolder = VRK::Platform::JoinPath(appGlobals.m_strAppFolder, kSoundsFolder);
    eventOptions.spinErrorSeconds = [this] { return appSettings.m_nSpinErrorMsgSeconds.load(); };
    eventOptions.statusText = [this](const std::string& text) {
        if (sessions && !sessions->IsShutDown())
            sessions->Session().AccessStatus().SetStepText(text);
    };
    events = std::make_unique<CFrameEvents>(std::move(eventOptions));
    // What start-up found damaged is one notice once the frame is up; what the loads after a
    // log-in find is another. It stays until clicked: it names files and copies to look at.
    DamagedFileNoticeServices damagedNotice;
    damagedNotice.Show = [this](const std::string& text) { events->Popups().ShowToast(text, 0); };
    damagedNotice.Later = [this](std::int64_t delayMs, std::function<void()> work) {
        VRK::UI::PostCall(&app, [this, delayMs, work = std::move(work)] {
            QTimer::singleShot(std::chrono::milliseconds(delayMs), Qt::PreciseTimer, &app, work);
        });
    };
    damagedNotice.NowMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    damagedNotice.AppFolder = appGlobals.m_strAppFolder;
    damagedFiles = std::make_unique<CDamagedFileNotices>(std::move(damagedNotice));
    app.SetWorkspaceHooks(&workspaceToolbars);
    events->SetLoginPassword([this] {
        return sessions && !sessions->IsShutDown() ? sessions->Login().GetPassword() : std::string();
    });
    loginServices.events = events.get();
    WireShutdownSignal();

    if (!app.InitInstance(*this)) {
        TearDown(true);
        return 1;
    }
    // A close during start-up (the terms refused) ends the run before the loop.
    const int result = shutdownAsked || frame->CloseFlow().IsClosed() ? 0 : QApplication::exec();
    TearDown(false);
    return result;
}

void CProgramRoot::WirePluginDispatch()
{
    // The session's part (its login, access session, broadcast and stores) and the frame's
    // part (its windows, the settings file, the user-risk step and the trade book's rows).
    dispatchWiring.SetSession(&sessionReceivers);
    dispatchWiring.SetFrame(&frameReceivers);
    VRK::Plugins::CPluginHost* host = &sessions->PluginHost();
    host->SetDispatchServices(&dispatchWiring);
    // Positions and manual trades tell the plug-ins what changed through the host.
    positions.Engine.SetNoticeSink(host);
    positions.ManualTrades.SetNoticeSink(host);
    // A plug-in command's key runs the command as its menu item does.
    pluginFrame.SetCommandHandler([host](std::uint16_t id) { host->OnPluginCommand(id); });
    pluginFrame.SetPasswordCheck([this] { return events && events->VerifyPassword(); });
}

void CProgramRoot::WireShutdownSignal()
{
    shutdownNotifier = std::make_unique<QSocketNotifier>(shutdownPipe[0], QSocketNotifier::Read);
    QObject::connect(shutdownNotifier.get(), &QSocketNotifier::activated, &app, [this] {
        char byte = 0;
        while (::read(shutdownPipe[0], &byte, 1) > 0) {
        }
        shutdownAsked = true;
        // Told to end: no questions, the settings are kept below.
        if (frame)
            frame->CloseFlow().AcceptCloseWithoutFlow();
        // The layout is kept as the close keeps it unasked, before its windows close.
        if (frame)
            frame->Workspace().SaveAtSignalEnd();
        QApplication::closeAllWindows();
        // Not quit(): that asks every window again, and one that refuses (the lock screen, a
        // question without Cancel) would keep the program running after it was told to end.
        QCoreApplication::exit(0);
    });
}

bool CProgramRoot::StartLogs()
{
    if (VRK::KORV::StartLogs(&process.instanceLock) == StartupResult::Ok) {
        startup.OpenDeferredProfileStores();
        return true;
    }
    VRK::UI::MessageBoxRequest request;
    request.caption = kProductName;
    request.text = "Application is already open.";
    request.iconKind = VRK::UI::MB_ICON_KIND_STOP;
    messageBox.Show(nullptr, request);
    return false;
}

void CProgramRoot::RegistryClass()
{
    VRK::UI::g_HostApiTable.BindExports();
    BindSettingsExports();
    VRK::UI::g_HostApiTable.SetMessageBox(&messageBox);
    appGlobals.SetMessageBox(&messageBox);
    VRK::UI::CVRKPRegistrySP::SetRuntimeClass(&VRK::UI::CVRKPRegistrySP::MakeXMLSettings);
}

void CProgramRoot::ColumnProfile()
{
    appGlobals.LoadGlobalColumnProfile();
    SetupConfigPaths(appGlobals.m_strAppFolder);
}

void CProgramRoot::WorkspaceTree() { LoadWorkspaceFile(appSettings.m_strWorkSpacePath.Get()); }

void CProgramRoot::PluginBarIds()
{
    VRK::UI::CVRKPRegistrySP registry;
    auto ids = RestorePluginBarIds(registry.Create(false, false));
    appGlobals.m_pluginBarMap = std::move(ids.barMap);
    appGlobals.m_freePluginBarIds = std::move(ids.freeIds);
    appGlobals.m_nLastPluginBarId = ids.lastId;
}

// Made here, before any session can refuse an order, rather than on the first refusal.
void CProgramRoot::RejectReasons() { VRK::Net::BuiltInRejectReasons(); }

bool CProgramRoot::CommandLine()
{
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    for (const std::string& path : DocumentsFromCommandLine(arguments)) {
        if (frame->OpenDocumentFile(path) == nullptr)
            return false;
    }
    return true;
}

// The stored look first (the program's own look takes its dark switch), then the theme
// dialog in its start-up mode.
void CProgramRoot::AppLookAtStartup()
{
    CAppLookHost(appSettings, &app, frame.get()).RestoreApplicationLook();
    frame->ShowAppLookAtStartup();
}

void CProgramRoot::ShowMaximized()
{
    frame->showMaximized();
    // The first pass of an event loop (a start-up box's or the main one) has shown the
    // window: the INI files are written then.
    QTimer::singleShot(0, &app, [this] { startupIniWrites.reset(); });
    damagedFiles->Attach();
    app.LoadState(*frame);
    VRK::UI::FocusBarWithId(frame.get(), VRK::UI::FocusHistory::LoadLastFocusId());
}

void CProgramRoot::CrashNotice()
{
    // OK on the notice shows the plug-ins' status list, where a crashed one can be updated.
    ShowCrashNotice(VRK::Platform::JoinPath(appGlobals.m_strAppFolder, kCrashFileName), messageBox, [this] {
        if (pluginUpdateWindow)
            pluginUpdateWindow->ShowStatusList();
    });
}

void CProgramRoot::LogIn() { frame->LoginFlow().OnLogIn(); }

void CProgramRoot::MakeSessions()
{
    MakeSessionRoot();
    MakeLocalServers();
    MakeVirtualTradeDay();
    InstallHostApi();
    WirePluginFiles();
    OpenSettingsAndLocalTrade();
}

void CProgramRoot::MakeSessionRoot()
{
    SessionRootSeams seams;
    seams.MainFrame = &targets.Target(VRK::UI::WindowRole::MainFrame);
    seams.StartupPage = &events->ProgressPoster();
    // The session's order and trade events reach the frame's log queue once it runs.
    seams.PushEvent = events->LogFeed().Pusher();
    seams.PluginFrame = &pluginFrame;
    seams.CloseTargets = [this] {
        targets.CloseAll();
        if (hostApi)
            hostApi->Close();
        uiCalls.Close();
    };
    seams.Services = &pluginInventory;
    seams.PositionEngine = &positions.Engine;
    seams.ManualTrades = &positions.ManualTrades.SessionStore();
    seams.Answers = &secondFactorAnswers;
    // The local servers read their own settings when the session's start calls come, so
    // the session always asks.
    SessionRootOptions options;
    // Plug-ins come with the program: a home folder of its own (KORVU_HOME) moves
    // the user's data, not them.
    options.PluginFolder = VRK::Platform::JoinPath(VRK::Platform::ProgramFolder(), "Plugin");
    options.HeartBeat = HeartBeatFromEnvironment();
    options.Settings.EnableOrderPlace = true;
    options.Settings.OrderPort = VRK::Net::kDefaultOrderPort;
    options.Settings.EnableRtd = true;
    options.Settings.RtdPort = VRK::Net::kDefaultRtdPort;
    options.Settings.Common = appGlobals.m_commonSettings;
    options.Settings.Access = appGlobals.m_accessSettings;
    // The settings file is read after this: the switch is read at each accepted log-in.
    options.Settings.PasswordRetain = [this] { return appSettings.m_bPasswordRetain.load(); };
    sessions = std::make_unique<CSessionRoot>(std::move(seams), std::move(options));
    sessions->Session().AccessStatus().SetText("Login To Continue");
}

void CProgramRoot::MakeLocalServers()
{
    localServers = std::make_unique<CLocalServers>(
        *sessions, &targets.Target(VRK::UI::WindowRole::MainFrame), &messageBox, [this] {
            LocalServerSettings settings;
            settings.EnableOrderPlace = appSettings.m_bEnableOrderPlace.load();
            settings.Port = appSettings.m_nPort.load();
            settings.EnableRtd = appSettings.m_bEnableRTD.load();
            settings.RtdPort = appSettings.m_nRTDPort.load();
            ReadLocalServerIni(appGlobals.m_strConfigIni, settings);
            settings.AppFolder = appGlobals.m_strAppFolder;
            return settings;
        });
    services.SetLocalServers(localServers.get());
}

void CProgramRoot::MakeVirtualTradeDay()
{
    orderEvents = std::make_unique<COrderEventSink>(
        sessions->Orders(), [this](const std::string& category, const std::string& text) {
            events->RouteNotification(category, text);
        });
    virtualDay = std::make_unique<CVirtualTradeDay>(virtualDayStore, virtualDaySession);
}

void CProgramRoot::InstallHostApi()
{
    // Drained quotes revalue the positions before the plug-ins' callbacks see them.
    quotes = std::make_unique<VRK::Net::CQuoteConsumers>(&positions.Engine, &sessions->PluginHost());
    frameHooks.SetPluginHost(&sessions->PluginHost());
    // The exports' one anchor: installed here, removed before the sessions stop.
    HostApiShell shell;
    shell.Settings = &appSettings;
    shell.PluginBars = {&appGlobals.m_pluginBarMap, &appGlobals.m_freePluginBarIds, &appGlobals.m_nLastPluginBarId};
    shell.LoggedIn = &appGlobals.g_LoggedIn;
    shell.RunPasswordDialog = [this] { return events && events->VerifyPassword(); };
    shell.Focus = &focusHistory;
    hostApi = std::make_unique<CHostApiInstall>(*sessions, profiles, &positions, std::move(shell));
    hostApi->World().MainFrame = &targets.Target(VRK::UI::WindowRole::MainFrame);
    tradeBook = MakeTradeBookBridge(*sessions, positions.ManualTrades);
    WirePluginDispatch();
}

void CProgramRoot::WirePluginFiles()
{
    pluginInventory.SetHost(&sessions->PluginHost());
    pluginInventory.OnOffer = [this] {
        targets.Target(VRK::UI::WindowRole::MainFrame).PostMessage(VRK::Net::WM_PLUGIN_UPDATE_LIST, 0, 0);
    };
    frameHooks.SetInventoryStart([this] {
        pluginInventory.Initialize(
            VRK::Platform::ApplicationFolder(),
            VRK::Plugins::SystemUpdateEnvironment(VRK::Platform::ApplicationFolder()).OwnProgram);
        pluginUpdateWindow = std::make_unique<VRK::Plugins::CPluginUpdateWindow>(pluginInventory, frame.get());
        pluginUpdateWindow->RequestFiles = [this](const std::string& selection) {
            if (sessions && !sessions->IsShutDown())
                sessions->Session().Sequence().SetDllUpdateList(selection);
        };
        VRK::Plugins::CPluginHost& host = sessions->PluginHost();
        host.SetFileInventory(*pluginUpdateWindow);
    });
    // A risk breach cancels the user's orders on the session's order control; the end-of-day
    // sequence's close hands the session's queued carries to the engine.
    frameHooks.SetSession(&frameHooksSession);
}

void CProgramRoot::OpenSettingsAndLocalTrade()
{
    SettingsFileContext files;
    files.appFolder = appGlobals.m_strAppFolder;
    files.configIni = appGlobals.m_strConfigIni;
    files.session = &settingsSession;
    appSettings.SetFileContext(std::move(files));
    appSettings.LoadSettingsFiles();
    OpenSettingsRoot();
    // ---- the manual-trade store: its folder, and the "LocalTrade" switch, read here before
    // the session or the store look at it; the store may turn it on at its load for
    // Manager, Client and Branch users without a stored value.
    CLocalTradeSwitch::Parts localTradeParts;
    localTradeParts.Settings = &appSettings;
    localTradeParts.SessionFlag = &sessions->Net().LocalTradeFlag();
    localTradeParts.Store = &positions.ManualTrades;
    localTradeParts.Program = &localTradeProgram;
    localTrade = std::make_unique<CLocalTradeSwitch>(std::move(localTradeParts));
    localTrade->ReadStored();
    positions.ManualTrades.SetRootFolder(appGlobals.m_strAppFolder);
    positions.ManualTrades.SetTradeDownloadSession(&sessions->Net());
    positions.ManualTrades.SetLocalTradeSwitch(localTrade->StoreSwitch());
    // ---- the virtual-trade day: read here, rolled once per log-in on the session's thread
    LendSessionLookups(*sessions, positions.ManualTrades, sessionContracts);
}

bool CProgramRoot::CreateFrame()
{
    selectorMaster = std::make_unique<CSessionSelectorMaster>(*sessions);
    selectorServices = SessionSelectorServices(*sessions, *selectorMaster, selectorFocus);
    selectorServices.corporateAction = &corporateActionLink;
    frame = std::make_unique<CMainFrame>(FrameContext());
    if (!frame->OnCreate())
        return false;
    // "Merge Expiry", read with the frame's stored properties, shapes the end-of-day positions
    // the session builds from the server's: taken once, as the property's notice tells the
    // user a change waits for the next start.
    sessions->Net().SetMergeExpiry(appSettings.m_bMergeExpiry.load());
    targets.Target(VRK::UI::WindowRole::MainFrame).Attach(frame.get());
    frame->CloseFlow().SetServices(&closeServices);
    pluginFrame.SetFrame(frame.get());
    MakeForgotPasswordDialog();
    WireFrameLayout();
    RegisterFrameDialogs();
    FrameCommandServices commands;
    commands.program = &frameCommands;
    commands.dialogs = &dialogFactory;
    frame->SetCommandServices(std::move(commands));
    frameHooks.SetBreachOwner(frame.get());
    hostApi->SetMainWindow(frame.get());
    pluginDocking = std::make_unique<CPluginBarDocking>(*frame);
    hostApi->World().Docking = pluginDocking.get();
    app.SetMainFrame(frame.get());
    frame->resize(1280, 800);
    return true;
}

MainFrameContext CProgramRoot::FrameContext()
{
    MainFrameContext context;
    context.selector = &selectorServices;
    context.configIni = appGlobals.m_strConfigIni;
    context.login = &sessions->Login();
    context.net = &sessions->Net();
    context.tables = &sessions->Tables();
    context.dispatch = quotes.get();
    context.hooks = &frameHooks;
    context.target = &targets.Target(VRK::UI::WindowRole::MainFrame);
    context.messageBox = &messageBox;
    context.settings = &appSettings;
    context.globals = &appGlobals;
    context.session = &frameSession;
    context.program = &frameState;
    context.localTradeBar = &localTradeBar;
    context.loadShortcuts = true;
    context.shortcuts = &shortcutTables;
    context.loginServices = &loginServices;
    // ---- the session events, the status bar's sources and the order events
    context.events = events.get();
    context.orderEvents = orderEvents.get();
    return context;
}

void CProgramRoot::MakeForgotPasswordDialog()
{
    VRK::UI::ForgotPasswordParts forgotParts;
    forgotParts.Login = &sessions->Login();
    forgotParts.Starter = &loginStarter;
    forgotParts.MainFrame = &targets.Target(VRK::UI::WindowRole::MainFrame);
    forgotParts.UserIdLocked = &sessions->LoginFlags().UserIdLocked;
    forgotParts.Box = &messageBox;
    forgotParts.Target = &targets.Target(VRK::UI::WindowRole::ForgotPasswordDialog);
    forgotPassword = new VRK::UI::FORGOTPASS(forgotParts, frame.get());
    forgotPasswordSeam = std::make_unique<CForgotPasswordSeam>(*forgotPassword);
    sessions->SetForgotPasswordDialog(forgotPasswordSeam.get());
}

void CProgramRoot::WireFrameLayout()
{
    // The frame's layout: plug-in bars by their window ids, the focus history, the command line.
    frame->Layout().SetServices(&frameLayout);
}

CProgramCorporateActionHost::MasterRequestFn CProgramRoot::SelectorMasterRequest()
{
    return [this](MasterRequest& request, MasterTextList* list, const std::int32_t* limit) {
        return selectorMaster->AskMaster(request, list, limit);
    };
}

void CProgramRoot::RegisterFrameDialogs()
{
    // The reference dialogs over the profiles and the session's masters.
    RegisterSessionReferenceDialogs(dialogFactory, *sessions, profiles, messageBox);
    RegisterSettingsDialogs(dialogFactory, {&messageBox, &settingsSheet});
    // 35052: the run's one "Local Trade" dialog, placed where it was last closed.
    dialogFactory.Register(FrameDialog::LocalTrade, [this](QWidget* parent) -> QDialog* {
        return new CDeleteData(localTradeBar.LocalTradeServices(), parent);
    });
    corporateActionHost =
        std::make_unique<CProgramCorporateActionHost>(positions.ManualTrades, SelectorMasterRequest());
    // A corporate action that changed trades lists the open Local Trade dialog again.
    corporateActionHost->SetRefreshDeleteView([this] {
        if (CDeleteData* open = localTradeBar.RunDeleteDialog(); open != nullptr && open->isVisible())
            open->RefreshView();
    });
    RegisterBonusSplitDialog(dialogFactory, {corporateActionHost.get(),
                                             &appGlobals.CorporateActions(),
                                             &messageBox,
                                             SelectorMasterRequest(),
                                             {},
                                             &pluginRequests,
                                             &corporateActionLink});
    BrokerInfoParts broker;
    broker.session = &brokerSession;
    broker.box = &messageBox;
    brokerInfoView = std::make_unique<VRK::Settings::CBrokerInfoViewProxy>();
    broker.proxy = brokerInfoView.get();
    sessions->SetBrokerInfoView(brokerInfoView.get());
    RegisterBrokerInfoDialogs(dialogFactory, std::move(broker));
    RegisterShortcutMapperDialog(
        dialogFactory, {frame.get(), &sessions->PluginHost(), &pluginFrame, &messageBox, &shortcutModelHost,
                        appGlobals.m_strAppFolder});
}

void CProgramRoot::TearDown(bool startupFailed)
{
    startupIniWrites.reset();
    if (startupFailed) {
        if (sessions)
            sessions->SetForgotPasswordDialog(nullptr);
        positions.ManualTrades.SetTradeListener(nullptr);
        positions.ManualTrades.SetDeleteDataView(nullptr);
        frame.reset();
        services.SetLocalServers(nullptr);
        localServers.reset();
        pluginInventory.Profile().StopHashing();
        if (sessions)
            sessions->Shutdown();
        GlobalsExit(process);
        return;
    }
    // A plug-in timer that still ticks while the windows close calls nothing.
    sessions->PluginHost().SetClosing(true);
    if (!frame->CloseFlow().IsClosed()) {
        // Ended by a signal, not by the frame's close: no questions, but the settings stay.
        app.SaveWorkspace(*frame);
        appSettings.SaveSettingsFile();
        frame->KillTimers();
        targets.CloseAll();
    }
    services.SetLocalServers(nullptr);
    localServers.reset();
    // Ended by a signal, the import worker may still run: the targets are closed, so it ends at once.
    positions.ManualTrades.StopAutoImport();
    // A session thread waiting for a plug-in's check sum would hold the joins up.
    pluginInventory.Profile().StopHashing();
    sessions->Shutdown();
    // The host goes with the sessions' root; the engine and the store outlive it.
    positions.Engine.SetNoticeSink(nullptr);
    positions.ManualTrades.SetNoticeSink(nullptr);
    positions.ManualTrades.ManualClientIds().SetNoticeSink(nullptr);
    positions.ManualTrades.SetTradeListener(nullptr);
    positions.ManualTrades.SetDeleteDataView(nullptr);
    frame.reset();
    appGlobals.SetMessageBox(nullptr);
    VRK::UI::g_HostApiTable.SetMessageBox(nullptr);
    GlobalsExit(process);
}

}  // namespace VRK::KORV
