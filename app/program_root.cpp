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
      services(
          profiles.ErrorReports,
          [this] {
              if (sessions)
                  sessions->Net().ErrorReportReceived = false;
          },
          appSettings),
      pluginInventory(&services, nullptr),
      loginStarter({[this] { return sessions ? sessions->ConnectedSession() : nullptr; },
                    [this] { return sessions ? sessions->BeginFirstConnect() : nullptr; },
                    &targets.Target(VRK::UI::WindowRole::MainFrame)}),
      // A workspace without bar 538 leaves every File command on the menu.
      workspaceToolbars([this](int barId) { frame->Layout().OnResetToolbar(barId); },
                        [this] {
                            if (frame && frame->CustomMenuBar() != nullptr)
                                frame->CustomMenuBar()->Visibility().SetAllCommandVisibility();
                        }),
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
    StartupHooks startup = ProgramStartupHooks(process, appGlobals);
    openProfileStores = std::exchange(startup.openProfileStores, nullptr);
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
    WireLoginServices();
    WireShutdownSignal();

    InitInstanceSteps steps;
    FillStartupSteps(steps);
    if (!app.InitInstance(steps)) {
        TearDown(true);
        return 1;
    }
    // A close during start-up (the terms refused) ends the run before the loop.
    const int result = shutdownAsked || frame->CloseFlow().IsClosed() ? 0 : QApplication::exec();
    TearDown(false);
    return result;
}

void CProgramRoot::WireLoginServices()
{
    loginServices.runLoginDialog = [this](LoginDialogMode mode, QWidget* owner) {
        CLoginDialogSession access(sessions->Servers(), sessions->LoginFlags(), &sessions->Net().ClockOffsetSeconds);
        VRK::UI::LoginDialogParts parts;
        parts.Tables.Access = &access;
        parts.Tables.Login = &sessions->Login();
        parts.Tables.Session = &sessions->Tables();
        parts.Tables.Starter = &loginStarter;
        parts.ForgotPassword = forgotPassword.data();
        parts.Box = &messageBox;
        parts.ConfigIniPath = appGlobals.m_strConfigIni;
        parts.Startup.PasswordRetain = appSettings.m_bPasswordRetain;
        // A copy restarted by the update logs in with the credentials handed over, once.
        parts.Startup.CommandLineUserId = std::exchange(appGlobals.m_strRestartLoginId, std::string());
        parts.Startup.CommandLinePassword = std::exchange(appGlobals.m_strRestartPassword, std::string());
        VRK::UI::DlgKORVULogin dialog(std::move(parts), owner);
        dialog.SetForgotPasswordMode(mode == LoginDialogMode::SecondStep);
        dialog.SetChangePasswordAtStart(mode == LoginDialogMode::PasswordExpired);
        dialog.SetReLogin(!appGlobals.g_FirstLogin);
        // Open from its show on; the pointer clears itself when the dialog ends.
        loginDialog = &dialog;
        return dialog.exec() == QDialog::Accepted;
    };
    loginServices.loginDialogOpen = [this](bool& expiredMode) {
        VRK::UI::DlgKORVULogin* open = loginDialog.data();
        expiredMode = open != nullptr && open->ChangePasswordAtStart();
        return open != nullptr;
    };
    loginServices.cancelLoginDialog = [this] {
        if (VRK::UI::DlgKORVULogin* open = loginDialog.data())
            open->reject();
    };
    loginServices.showOpenLoginDialog = [this] {
        VRK::UI::DlgKORVULogin* open = loginDialog.data();
        if (open != nullptr)
            open->OnShowLoginDialog();
        return open != nullptr;
    };
    loginServices.setAutoLogin = [this](bool on) { sessions->LoginFlags().AutoLoginArmed = on; };
    loginServices.serverSecondStep = [this] { return sessions->Tables().ForgotModeRequested.load(); };
    loginServices.takePasswordExpired = [this] { return sessions->Tables().PasswordExpired.exchange(false); };
    loginServices.selectedServerKnown = [this](std::string& name) {
        name = sessions->Servers().SelectedServer();
        return sessions->Servers().Contains(name);
    };
    loginServices.connectSession = [this] {
        const bool had = sessions->Connected();
        LoginInfo& login = sessions->Login();
        if (!sessions->LogIn(login.GetLoginId(), login.GetPassword(), login.GetHostAddress()))
            VRK::Util::CVRKLog::Log("the session could not be connected", 0, "VRK::KORV::CProgramRoot", __LINE__);
        return had;
    };
    loginServices.sendServerLogout = [this] {
        VRK::Base::CTagValueMessage request;
        request.Add(VRK::Tag::MessageCode, VRK::Net::MSG_LOGOUT_REPLY);
        request.AddStdString(VRK::Tag::UserID, sessions->Login().GetLoginId());
        // The server closes the line after its answer, perhaps before the answer is read:
        // that close is the user's doing, not a lost connection to announce.
        sessions->Session().SetReportDisconnect(false);
        if (!sessions->Session().Send(request))
            VRK::Util::CVRKLog::Log("the log-out request could not be sent", 0, "VRK::KORV::CProgramRoot", __LINE__);
    };
    // The broker's terms page, as config.ini names it.
    loginServices.showTermsPage = [this](QWidget* owner) {
        CDHTMLDialogDlg page(owner, TermsPageOptions{appGlobals.m_commonSettings.htmlLink, {}, {}});
        return page.exec() == QDialog::Accepted;
    };
    loginServices.loadPlugins = [this] {
        sessions->LoadPlugins();
        // The loader's last step: the plug-ins' commands join the menu bar.
        if (frame)
            frame->BuildPluginsMenu();
    };
    // The import worker's and the manual-trade windows' trades: the store decides, the
    // positions follow.
    loginServices.manualTradeChange = [this](VRK::Platform::WPARAM kind, VRK::Platform::LPARAM record) {
        if (record == 0)
            return VRK::Platform::LRESULT{1};
        return VRK::Platform::LRESULT{ApplyManualTradeChange(positions.ManualTrades, positions.Engine,
                                                             static_cast<std::int32_t>(kind),
                                                             *reinterpret_cast<const TradeRecord*>(record))};
    };
    loginServices.manualTradeAdd = [this](VRK::Platform::LPARAM record) {
        if (record != 0)
            ApplyManualTradeAdd(positions.ManualTrades, positions.Engine,
                                *reinterpret_cast<const TradeRecord*>(record));
        return VRK::Platform::LRESULT{0};
    };
    loginServices.showBroadcastStatus = [this](QWidget* owner) {
        CBroadcastDialogHost host(sessions->Net());
        VRK::UI::OnBroadcast(host, &messageBox, owner, &targets.Target(VRK::UI::WindowRole::BroadcastStatusDialog));
    };
    loginServices.answerSecondFactor = [this](VRK::Platform::WPARAM request, QWidget* owner) {
        return VRK::UI::C2FALoginQueDlg::AnswerSecondFactor(request, secondFactorDialogAnswers, owner);
    };
    events->FillServices(loginServices, [this] {
        return sessions && !sessions->IsShutDown() ? sessions->Login().GetPassword() : std::string();
    });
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
    loginServices.pluginNotice = [host](std::uint16_t code) {
        VRK::Base::CTagValueMessage notice;
        notice.Add(VRK::Tag::MessageCode, code);
        host->HandlePluginData(notice);
    };
    // A plug-in command's key runs the command as its menu item does.
    pluginFrame.SetCommandHandler([host](std::uint16_t id) { host->OnPluginCommand(id); });
    pluginFrame.SetPasswordCheck([this] { return events && events->VerifyPassword(); });
    loginServices.pluginCommand = [host](int id) {
        return id > 0 && id <= 0xFFFF && host->OnPluginCommand(static_cast<std::uint16_t>(id)) != 0;
    };
    // The post-login downloads are complete: the host event, the start-up notice with the
    // user-risk dialog after it (the frame receivers' RunUserRiskDialog), the load-complete entries.
    loginServices.loginCompleted = [this, host] {
        host->SendLoginCompleted();
        // Trade files other systems write join the manual trades from now on.
        if (sessions && !sessions->IsShutDown())
            StartManualTradeAutoImport(positions.ManualTrades, *sessions, appGlobals.m_strAppFolder,
                                       targets.Target(VRK::UI::WindowRole::MainFrame), app, host);
    };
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

CDeleteData* CProgramRoot::RunDeleteDialog() const { return tradeBook ? tradeBook->RunDeleteDialog() : nullptr; }

// What the frame's close reaches in the program.
DeleteDataServices CProgramRoot::LocalTradeServices()
{
    // Keys the dialog leaves alone reach the main window, whose shortcuts keep working.
    auto forward = [this](QKeyEvent* event) {
        if (!frame)
            return false;
        event->ignore();
        QApplication::sendEvent(frame.get(), event);
        return event->isAccepted();
    };
    DeleteDataServices services =
        LocalTradeDialogServices(positions.ManualTrades, *tradeBook, messageBox, std::move(forward));
    // The dialog's own grid edits and deletes as the trade book does.
    if (sessions)
        LendTradeBookCommands(services.grid, positions.ManualTrades, *sessions, messageBox, positions.Engine,
                              &sessions->PluginHost(), appGlobals.m_strAppFolder);
    services.grid.netPositionImport = [this](QWidget* owner) {
        auto* book = qobject_cast<CManualTradeGrid*>(owner);
        if (book != nullptr && sessions && !sessions->IsShutDown())
            RunNetPositionImport(positions.ManualTrades, *sessions, book->ImportSettings(), messageBox,
                                 targets.Target(VRK::UI::WindowRole::MainFrame), &sessions->PluginHost(), owner);
    };
    return services;
}

void CProgramRoot::FillStartupSteps(InitInstanceSteps& steps)
{
    steps.logs = [this] {
        if (StartLogs(&process.instanceLock) == StartupResult::Ok) {
            if (openProfileStores)
                std::exchange(openProfileStores, nullptr)();
            return true;
        }
        VRK::UI::MessageBoxRequest request;
        request.caption = kProductName;
        request.text = "Application is already open.";
        request.iconKind = VRK::UI::MB_ICON_KIND_STOP;
        messageBox.Show(nullptr, request);
        return false;
    };
    steps.registryClass = [this] {
        VRK::UI::g_HostApiTable.BindExports();
        BindSettingsExports();
        VRK::UI::g_HostApiTable.SetMessageBox(&messageBox);
        appGlobals.SetMessageBox(&messageBox);
        VRK::UI::CVRKPRegistrySP::SetRuntimeClass(&VRK::UI::CVRKPRegistrySP::MakeXMLSettings);
    };
    steps.settingsFiles = [this] { MakeSessions(); };
    steps.columnProfile = [this] {
        appGlobals.LoadGlobalColumnProfile();
        SetupConfigPaths(appGlobals.m_strAppFolder);
    };
    steps.workspaceTree = [this] { LoadWorkspaceFile(appSettings.m_strWorkSpacePath.Get()); };
    steps.pluginBarIds = [this] {
        VRK::UI::CVRKPRegistrySP registry;
        PluginBarIds ids = RestorePluginBarIds(registry.Create(false, false));
        appGlobals.m_pluginBarMap = std::move(ids.barMap);
        appGlobals.m_freePluginBarIds = std::move(ids.freeIds);
        appGlobals.m_nLastPluginBarId = ids.lastId;
    };
    steps.rejectReasons = [] { VRK::Net::g_RejectReasonTable.Fill(); };
    steps.createFrame = [this] { return CreateFrame(); };
    steps.commandLine = [this] {
        std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
        for (const std::string& path : DocumentsFromCommandLine(arguments)) {
            if (frame->OpenDocumentFile(path) == nullptr)
                return false;
        }
        return true;
    };
    // The stored look first, then the theme dialog in its start-up mode.
    steps.appLookAtStartup = [this] {
        // The stored look id first: the program's own look takes its dark switch.
        CAppLookHost(appSettings, &app, frame.get()).RestoreApplicationLook();
        frame->ShowAppLookAtStartup();
    };
    // The stored placement comes with the frame layout; until then the frame opens maximised.
    steps.reloadPlacement = [] { return false; };
    steps.showMaximized = [this] {
        frame->showMaximized();
        // The first pass of an event loop (a start-up box's or the main one) has shown the
        // window: the INI files are written then.
        QTimer::singleShot(0, &app, [this] { startupIniWrites.reset(); });
        damagedFiles->Attach();
        app.LoadState(*frame);
        VRK::UI::FocusBarWithId(frame.get(), VRK::UI::FocusHistory::LoadLastFocusId());
    };
    steps.crashNotice = [this] {
        // OK on the notice shows the plug-ins' status list, where a crashed one can be updated.
        ShowCrashNotice(VRK::Platform::JoinPath(appGlobals.m_strAppFolder, kCrashFileName), messageBox, [this] {
            if (pluginUpdateWindow)
                pluginUpdateWindow->ShowStatusList();
        });
    };
    steps.logIn = [this] { frame->LoginFlow().OnLogIn(); };
}

void CProgramRoot::MakeSessions()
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
    // ---- the frame's order events and the virtual-trade day over this session
    orderEvents = std::make_unique<COrderEventSink>(
        sessions->Orders(), [this](const std::string& category, const std::string& text) {
            events->RouteNotification(category, text);
        });
    CVirtualTradeDay::Services day;
    day.now = [this] {
        return static_cast<std::int64_t>(std::time(nullptr)) + sessions->PluginHost().ServerClockOffsetSeconds();
    };
    day.read = []() -> std::optional<std::string> {
        VRK::UI::CVRKPRegistrySP holder;
        VRK::UI::CVRKPRegistry& registry = holder.Create(true, false);
        std::string text;
        if (!registry.Open(kVirtualTradeKey) || !registry.Read(kVirtualTradeValue, text))
            return std::nullopt;
        return text;
    };
    day.write = [](const std::string& text) {
        VRK::UI::CVRKPRegistrySP holder;
        VRK::UI::CVRKPRegistry& registry = holder.Create(true, false);
        return registry.CreateKey(kVirtualTradeKey) && registry.Write(kVirtualTradeValue, text);
    };
    day.backupTrades = [this] { positions.ManualTrades.BackupFile(); };
    day.userType = [this] { return sessions->UserType(); };
    day.sendToAccess = [this](VRK::Base::CTagValueMessage& message) {
        if (sessions->Session().Send(message))
            return true;
        VRK::Util::CVRKLog::Log("the trade-history request could not be sent", 0, "VRK::KORV::CProgramRoot", __LINE__);
        return false;
    };
    virtualDay = std::make_unique<CVirtualTradeDay>(std::move(day));
    services.SetRollVirtualTradeDay([this] {
        return uiCalls.Run([this] { return virtualDay->Roll(); });
    });
    // Drained quotes revalue the positions before the plug-ins' callbacks see them.
    quotes = std::make_unique<VRK::Net::CQuoteConsumers>(&positions.Engine, &sessions->PluginHost());
    frameHooks.SetPluginHost(&sessions->PluginHost());
    // The exports' one anchor: installed here, removed before the sessions stop.
    HostApiShell shell;
    shell.Settings = &appSettings;
    shell.PluginBars = {&appGlobals.m_pluginBarMap, &appGlobals.m_freePluginBarIds, &appGlobals.m_nLastPluginBarId};
    shell.LoggedIn = [this] { return appGlobals.g_LoggedIn.load(); };
    shell.RunPasswordDialog = [this] { return events && events->VerifyPassword(); };
    shell.Focus = &focusHistory;
    hostApi = std::make_unique<CHostApiInstall>(*sessions, profiles, &positions, std::move(shell));
    hostApi->World().MainFrame = &targets.Target(VRK::UI::WindowRole::MainFrame);
    tradeBook = MakeTradeBookBridge(*sessions, positions.ManualTrades);
    WirePluginDispatch();
    // ---- plug-in files: the inventory, the update list and the loader's questions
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
        host.SetIgnoreRule([this](const std::string& name) { return pluginInventory.IsPluginUpdateIgnored(name); });
        host.SetFileRegistrar([this](const std::string& name, const std::string& path) {
            pluginInventory.RegisterPluginFile(name, path);
        });
        host.SetNotLoadedView([this](const std::map<std::string, std::string>& notLoaded) {
            pluginUpdateWindow->ShowNotLoaded(notLoaded);
        });
    });
    // A risk breach cancels the user's orders on the session's order control.
    frameHooks.SetOrderControl([this]() -> COrderCtrl* {
        return sessions && !sessions->IsShutDown() ? &sessions->Orders() : nullptr;
    });
    loginServices.pluginUpdateList = [this] {
        if (pluginUpdateWindow)
            pluginUpdateWindow->ShowUpdateList(VRK::Plugins::ShowUpdateListFirst(
                VRK::Util::ReadIniString(appGlobals.m_strConfigIni, "COMMON", "DOIT")));
    };
    // The end-of-day sequence's close hands the session's queued carries to the engine.
    frameHooks.SetEodQueue([this]() -> std::vector<VRK::Net::EodPositionRecord> {
        if (!sessions || sessions->IsShutDown() || sessions->Session().Dispatch() == nullptr)
            return {};
        return sessions->Session().Dispatch()->Trades().TakeEodPositions();
    });

    SettingsFileContext files;
    files.appFolder = appGlobals.m_strAppFolder;
    files.configIni = appGlobals.m_strConfigIni;
    files.isLoggedIn = [this] { return appGlobals.g_LoggedIn.load(); };
    files.userType = [this] { return sessions->UserType(); };
    appSettings.SetFileContext(std::move(files));
    appSettings.LoadSettingsFiles();
    OpenSettingsRoot();
    // ---- the manual-trade store: its folder, and the "LocalTrade" switch, read here before
    // the session or the store look at it; the store may turn it on at its load for
    // Manager, Client and Branch users without a stored value.
    CLocalTradeSwitch::Parts localTradeParts;
    localTradeParts.Settings = &appSettings;
    localTradeParts.SessionFlag = &sessions->Net().LocalTradeSetting;
    localTradeParts.Store = &positions.ManualTrades;
    localTradeParts.UserType = [this] { return sessions->UserType(); };
    localTradeParts.ReadStored = &ReadStoredLocalTrade;
    localTradeParts.StoreSwitchedOn = [this] { StoreLocalTradeSwitchedOn(app); };
    localTrade = std::make_unique<CLocalTradeSwitch>(std::move(localTradeParts));
    localTrade->ReadStored();
    positions.ManualTrades.SetRootFolder(appGlobals.m_strAppFolder);
    positions.ManualTrades.SetTradeDownloadFlag(&sessions->Net().TradeDownloadActive);
    positions.ManualTrades.SetLocalTradeSwitch(localTrade->StoreSwitch());
    // ---- the virtual-trade day: read here, rolled once per log-in on the session's thread
    LendSessionLookups(*sessions, positions.ManualTrades, sessionContracts);
}

bool CProgramRoot::CreateFrame()
{
    selectorServices = SessionSelectorServices(*sessions, focusHistory);
    selectorServices.selectCorporateActionRecord = [this](const MasterRecord* record) {
        return corporateActionLink.SelectRecord(record);
    };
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
    context.switchLocalTrade = [this](bool on) { localTrade->Switch(on); };
    context.globals = &appGlobals;
    context.userType = [this] { return sessions->UserType(); };
    context.accountText = [this] { return sessions->Tables().AccountDisplayText(); };
    context.connectionText = [this] {
        return sessions && !sessions->IsShutDown() ? sessions->Session().AccessStatus().Text() : std::string();
    };
    context.pumpDepth = [this] { return app.PumpDepth(); };
    context.loadShortcuts = true;
    context.shortcuts = &shortcutTables;
    context.loginServices = &loginServices;
    // ---- the session events, the status bar's sources and the order events
    context.events = events.get();
    context.orderEvents = orderEvents.get();
    context.chatEnabled = [this] { return pluginFrame.ChatEnabled(); };
    context.errorReportsEnabled = [this] { return sessions->UserType() == 14; };
    context.errorReportRecord = [this](const VRK::Net::ErrorReportRecord* record) {
        IErrorReports& reports = profiles.ErrorReports;
        if (record != nullptr)
            reports.OnReportRecord(*record);
        else
            reports.OnDownloadEnded();
        return reports.BadgeCount();
    };
    context.sessionState = [this](std::int32_t& state) {
        if (!sessions || sessions->IsShutDown() || !sessions->Connected())
            return false;
        state = sessions->Session().AccessStatus().Connected() ? 2 : 0;
        return true;
    };
    context.broadcastClientExists = [this] { return sessions->Net().Broadcast.Running(); };
    context.accessGateways = [this](std::vector<std::string>& gateways,
                                         std::map<std::string, std::int32_t>& states) {
        for (const auto& [name, state] : sessions->Tables().ExpectedGatewayStates())
            gateways.push_back(name);
        states = sessions->Tables().AccessGatewayStates();
        return sessions->Net().AccessGatewayListInUse.load();
    };
    context.broadcastGateways = [this](std::vector<std::string>& gateways,
                                            std::map<std::string, std::int32_t>& states) {
        for (const auto& [name, state] : sessions->Tables().ExpectedGatewayStates())
            gateways.push_back(name);
        for (const auto& [name, state] : sessions->Net().BroadcastGatewayStates.Copy())
            states[name] = state;
        return sessions->Net().BroadcastGatewayListInUse.load();
    };
    context.workspacePath = [this] { return appSettings.m_strWorkSpacePath.Get(); };
    context.brokerName = [this] { return appGlobals.m_commonSettings.brokerName; };
    // The "Local Trade" bar: its grid follows the store through the bridge; its context
    // menu runs the net-position import with the grid's own import settings.
    context.makeLocalTradeBar = [this](QWidget* parent) -> VRK::UI::CKORVUDockingControlBar* {
        ManualTradeGridServices grid;
        grid.loadClientIds = [this] {
            LoadManualClientIds(positions.ManualTrades, appGlobals.m_strAppFolder, &sessions->PluginHost());
        };
        grid.netPositionImport = [this](QWidget* owner) {
            auto* book = qobject_cast<CManualTradeGrid*>(owner);
            if (book != nullptr && sessions && !sessions->IsShutDown())
                RunNetPositionImport(positions.ManualTrades, *sessions, book->ImportSettings(), messageBox,
                                     targets.Target(VRK::UI::WindowRole::MainFrame), &sessions->PluginHost(), owner);
        };
        LendTradeBookCommands(grid, positions.ManualTrades, *sessions, messageBox, positions.Engine,
                              &sessions->PluginHost(), appGlobals.m_strAppFolder);
        grid.showTradeProperties = [this] {
            CPropertyBar* pane = frame ? frame->PropertyPane() : nullptr;
            if (pane == nullptr)
                return;
            pane->SetSourceTitle(QStringLiteral("Local Trade"), true);
            pane->show();
            pane->raise();
            pane->setFocus();
        };
        grid.deleteDataDialog = [this](QWidget* owner) { RunDeleteDataModal(LocalTradeServices(), owner); };
        // The run's Local Trade dialog, when it exists, follows what the bar's grid does.
        grid.focusDeleteDialog = [this] {
            if (CDeleteData* dialog = RunDeleteDialog())
                dialog->TakeFocus();
        };
        grid.viewTradeRemoved = [this](const TradeRecord& trade) {
            if (CDeleteData* dialog = RunDeleteDialog())
                dialog->RemoveViewTrade(trade);
        };
        grid.unsavedUpdate = [this] {
            if (CDeleteData* dialog = RunDeleteDialog())
                dialog->SetUnsavedUpdate(true);
        };
        auto* bar = new CManualTradeBar(tradeBook->GridServices(std::move(grid)), parent);
        tradeBook->AttachBarGrid(bar->GetGrid());
        return bar;
    };
    frame = std::make_unique<CMainFrame>(std::move(context));
    if (!frame->OnCreate())
        return false;
    targets.Target(VRK::UI::WindowRole::MainFrame).Attach(frame.get());
    frame->CloseFlow().SetServices(&closeServices);
    pluginFrame.SetFrame(frame.get());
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
    {
        // The frame's layout: plug-in bars by their window ids, the command line.
        FrameLayoutServices layout;
        layout.resolveWindow = [this](std::uint64_t id, const void*& address) {
            VRK::Plugins::HandleEntry entry;
            if (!sessions || !sessions->PluginHost().Handles().Resolve(id, VRK::Plugins::HandleKind::Window, entry))
                return false;
            address = entry.Address;
            return true;
        };
        // A bar the frame closes leaves the focus history; the previous bar takes the focus.
        layout.removeFromFocusHistory = [this](QWidget* bar) { focusHistory.Remove(bar); };
        layout.commandLine = [this] {
            return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
        };
        frame->Layout().SetServices(std::move(layout));
    }
    // The frame's commands: the access session's certificate and its sending.
    {
        FrameCommandServices commands;
        commands.peerCertificateText = [this] {
            return sessions && !sessions->IsShutDown() && sessions->Connected()
                       ? sessions->Session().GetPeerCertificateText()
                       : std::string();
        };
        commands.sendToAccess = [this](VRK::Base::CTagValueMessage& message) {
            return sessions && !sessions->IsShutDown() && sessions->Session().Send(message);
        };
        // The reference dialogs over the profiles and the session's masters.
        RegisterSessionReferenceDialogs(dialogFactory, *sessions, profiles, messageBox);
        RegisterSettingsDialogs(dialogFactory, {&messageBox,
                                                [this] {
                                                    if (!appSettings.SaveSettingsFile())
                                                        VRK::Util::CVRKLog::Log(
                                                            "the settings file was not written", 0,
                                                            "VRK::KORV::SettingsPropSheet::OnBnClickedOk", __LINE__);
                                                },
                                                &focusHistory});
        // 35052: the run's one "Local Trade" dialog, placed where it was last closed.
        dialogFactory.Register(FrameDialog::LocalTrade, [this](QWidget* parent) -> QDialog* {
            return new CDeleteData(LocalTradeServices(), parent);
        });
        commands.localTradeRect = &ReadLocalTradeRect;
        corporateActionHost =
            std::make_unique<CProgramCorporateActionHost>(positions.ManualTrades, selectorServices.masterRequest);
        // A corporate action that changed trades lists the open Local Trade dialog again.
        corporateActionHost->SetRefreshDeleteView([this] {
            if (CDeleteData* open = RunDeleteDialog(); open != nullptr && open->isVisible())
                open->RefreshView();
        });
        RegisterBonusSplitDialog(dialogFactory, {corporateActionHost.get(),
                                                 &appGlobals.CorporateActions(),
                                                 &messageBox,
                                                 selectorServices.masterRequest,
                                                 {},
                                                 &pluginRequests,
                                                 &corporateActionLink});
        {
            BrokerInfoParts broker;
            broker.sendToAccess = commands.sendToAccess;
            const auto live = [this] { return sessions && !sessions->IsShutDown(); };
            broker.loginId = [this, live] { return live() ? sessions->Login().GetLoginId() : std::string(); };
            broker.exchanges = [this, live] {
                return live() ? sessions->Tables().EnabledExchanges() : std::set<std::string>{};
            };
            broker.preferences = [this, live] {
                return live() ? sessions->Tables().CopyNotificationPreferences()
                              : std::map<std::string, VRK::Net::NotificationPreference>{};
            };
            broker.box = &messageBox;
            brokerInfoView = std::make_unique<VRK::Settings::CBrokerInfoViewProxy>();
            broker.proxy = brokerInfoView.get();
            sessions->SetBrokerInfoView(brokerInfoView.get());
            RegisterBrokerInfoDialogs(dialogFactory, std::move(broker));
        }
        RegisterShortcutMapperDialog(
            dialogFactory, {frame.get(), &sessions->PluginHost(), &pluginFrame, &messageBox,
                            [this](const std::string& scheme) { appSettings.m_strShortCutFileName.Set(scheme); },
                            appGlobals.m_strAppFolder});
        commands.dialogs = &dialogFactory;
        commands.pushFocusHistory = [this](QWidget* window) { focusHistory.Push(window); };
        commands.clearErrorReportBadge = [this] { profiles.ErrorReports.OnWindowOpened(); };
        // The error-report window asks for the reports the server holds beyond the stored
        // ones: the log-in's request again; its rows count from the last report number.
        commands.requestErrorReports = [this] {
            if (!sessions || sessions->IsShutDown() || !sessions->Connected())
                return;
            VRK::Base::CTagValueMessage request;
            request.Add(VRK::Tag::MessageCode, VRK::Net::MSG_ERROR_REPORT_REQUEST);
            if (!sessions->Session().Send(request))
                VRK::Util::CVRKLog::Log("the error-report request could not be sent", 0,
                                        "VRK::KORV::CProgramRoot::CreateFrame", __LINE__);
        };
        commands.pluginMenuCommands = [this] {
            return sessions ? PluginCommandTableOf(sessions->PluginHost()) : VRK::UI::PluginCommandTable{};
        };
        // 34134: the plug-in manager is the update window's status list.
        commands.showPluginManager = [this] {
            if (pluginUpdateWindow)
                pluginUpdateWindow->ShowStatusList();
        };
        frame->SetCommandServices(std::move(commands));
    }
    frameHooks.SetBreachOwner(frame.get());
    hostApi->SetMainWindow(frame.get());
    pluginDocking = std::make_unique<CPluginBarDocking>(*frame);
    hostApi->World().Docking = pluginDocking.get();
    app.SetMainFrame(frame.get());
    frame->resize(1280, 800);
    return true;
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
