// KORVU64R: the trading terminal's program.
#include <fcntl.h>
#include <unistd.h>

#include <QPointer>
#include <QSocketNotifier>
#include <clocale>
#include <ctime>
#include <memory>
#include <utility>

#include "app/app_globals.h"
#include "app/app_object.h"
#include "app/app_startup.h"
#include "app/crash_notice.h"
#include "app/frame/frame_login_services.h"
#include "app/frame/login_flow.h"
#include "app/frame/main_frame.h"
#include "app/frame/position_frame_hooks.h"
#include "app/manual_trade_program.h"
#include "app/plugin_bar_ids.h"
#include "app/reference_services.h"
#include "app/session_root.h"
#include "app/settings/app_settings.h"
#include "app/settings/settings_list.h"
#include "base/app_globals.h"
#include "base/order_store.h"
#include "base/shortcut_file.h"
#include "base/tag_value.h"
#include "base/tags.h"
#include "base/version.h"
#include "base/vrk_log.h"
#include "net/access_client.h"
#include "net/access_globals.h"
#include "net/exchange_tables.h"
#include "net/login_session_starter.h"
#include "net/message_codes.h"
#include "net/net_globals.h"
#include "net/reject_reasons.h"
#include "net/second_factor.h"
#include "net/server_table.h"
#include "net/session_dispatch.h"
#include "net/session_seams.h"
#include "net/trade_messages.h"
#include "platform/file_util.h"
#include "plugins/plugin_host.h"
#include "positions/manual_trade_messages.h"
#include "positions/reference/reference_profiles.h"
#include "ui/dll_comman.h"
#include "ui/login/broadcast_status_dialog.h"
#include "ui/login/forgot_password_dialog.h"
#include "ui/login/login_dialog.h"
#include "ui/login/second_factor_dialogs.h"
#include "ui/message_box_xml.h"
#include "ui/window_targets.h"
#include "ui/xml/xml_settings.h"

int main(int argc, char** argv)
{
    using namespace VRK::KORV;
    // SIGINT and SIGTERM write to this pipe from signal context; the UI thread closes.
    int shutdownPipe[2] = {-1, -1};
    if (::pipe2(shutdownPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        shutdownPipe[0] = shutdownPipe[1] = -1;

    // No widget, box included, may exist before the application object.
    CKORVUApp app(argc, argv);
    // Qt takes the locale from the environment; numbers in files and messages never do.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(kProductName);
    QApplication::setApplicationVersion(VRK::Base::VersionText());

    // The settings trees and the message box belong to this (the UI) thread.
    VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
    VRK::UI::CQtMessageBox messageBox;

    ProgramProcess process;
    process.shutdownFd = shutdownPipe[1];
    process.argc = argc;
    process.argv = argv;
    process.messageBox = &messageBox;
    // The reference profiles under the application folder, loaded by start-up step 15.
    ReferenceProfiles profiles;
    process.profiles = &profiles;
    if (!RunStartup(ProgramStartupHooks(process)))
        return 1;

    // Workers reach windows only through these role targets; they outlive every session, and
    // closing them first answers any Send a session thread is waiting in before it is joined.
    VRK::UI::CWindowTargets targets;
    std::unique_ptr<CSessionRoot> sessions;
    // A Branch user's log-in loads today's error-report profile.
    CProgramSequenceServices services(profiles.ErrorReports, [&sessions] {
        if (sessions)
            sessions->Net().ErrorReportReceived = false;
    });
    std::unique_ptr<CMainFrame> frame;
    // The log-in dialogs start the session themselves for the forgotten-password steps.
    VRK::Net::CLoginSessionStarter loginStarter({[&sessions] { return sessions ? sessions->ConnectedSession() : nullptr; },
                                                 [&sessions] { return sessions ? sessions->BeginFirstConnect() : nullptr; },
                                                 &targets.Target(VRK::UI::WindowRole::MainFrame)});
    // The run's one forgotten-password dialog, a child of the frame; every session answers it.
    QPointer<VRK::UI::FORGOTPASS> forgotPassword;
    // ---- the frame's log-in: the login dialog, the session's connection and the second factor
    VRK::Net::SecondFactorAnswers secondFactorAnswers;
    FrameLoginServices loginServices;
    loginServices.runLoginDialog = [&](LoginDialogMode mode, QWidget* owner) {
        VRK::UI::LoginDialogParts parts;
        parts.Tables.Servers = &sessions->Servers();
        parts.Tables.Login = &sessions->Login();
        parts.Tables.Flags = &sessions->LoginFlags();
        parts.Tables.Session = &sessions->Tables();
        parts.Tables.Starter = &loginStarter;
        parts.ForgotPassword = forgotPassword.data();
        parts.Box = &messageBox;
        parts.ConfigIniPath = g_AppGlobals.m_strConfigIni;
        parts.Startup.PasswordRetain = g_AppSettings.m_bPasswordRetain;
        // A copy restarted by the update logs in with the credentials handed over, once.
        parts.Startup.CommandLineUserId = std::exchange(g_AppGlobals.m_strRestartLoginId, std::string());
        parts.Startup.CommandLinePassword = std::exchange(g_AppGlobals.m_strRestartPassword, std::string());
        VRK::UI::DlgKORVULogin dialog(std::move(parts), owner);
        dialog.SetForgotPasswordMode(mode == LoginDialogMode::SecondStep);
        dialog.SetChangePasswordAtStart(mode == LoginDialogMode::PasswordExpired);
        dialog.SetReLogin(!g_AppGlobals.g_FirstLogin);
        return dialog.exec() == QDialog::Accepted;
    };
    loginServices.loginDialogOpen = [](bool& expiredMode) {
        VRK::UI::DlgKORVULogin* open = VRK::UI::DlgKORVULogin::OpenDialog();
        expiredMode = open != nullptr && open->ChangePasswordAtStart();
        return open != nullptr;
    };
    loginServices.cancelLoginDialog = [] {
        if (VRK::UI::DlgKORVULogin* open = VRK::UI::DlgKORVULogin::OpenDialog())
            open->reject();
    };
    loginServices.showOpenLoginDialog = [] {
        VRK::UI::DlgKORVULogin* open = VRK::UI::DlgKORVULogin::OpenDialog();
        if (open != nullptr)
            open->OnShowLoginDialog();
        return open != nullptr;
    };
    loginServices.setAutoLogin = [&](bool on) { sessions->LoginFlags().AutoLoginArmed = on; };
    loginServices.serverSecondStep = [&] { return sessions->Tables().ForgotModeRequested.load(); };
    loginServices.takePasswordExpired = [&] { return sessions->Tables().PasswordExpired.exchange(false); };
    loginServices.selectedServerKnown = [&](std::string& name) {
        name = sessions->Servers().SelectedServer();
        return sessions->Servers().Contains(name);
    };
    loginServices.connectSession = [&] {
        const bool had = sessions->Connected();
        LoginInfo& login = sessions->Login();
        if (!sessions->LogIn(login.GetLoginId(), login.GetPassword(), login.GetHostAddress()))
            VRK::Util::CVRKLog::Log("the session could not be connected", 0, "main", __LINE__);
        return had;
    };
    loginServices.sendServerLogout = [&] {
        VRK::Base::CTagValueMessage request;
        request.Add(VRK::Tag::MessageCode, VRK::Net::MSG_LOGOUT_REPLY);
        request.AddStdString(VRK::Tag::UserID, sessions->Login().GetLoginId());
        if (!sessions->Session().Send(request))
            VRK::Util::CVRKLog::Log("the log-out request could not be sent", 0, "main", __LINE__);
    };
    loginServices.loadPlugins = [&] { sessions->LoadPlugins(); };
    // The import worker's and the manual-trade windows' trades: the store decides, the
    // positions follow.
    loginServices.manualTradeChange = [](VRK::Platform::WPARAM kind, VRK::Platform::LPARAM record) {
        if (record == 0)
            return VRK::Platform::LRESULT{1};
        return VRK::Platform::LRESULT{ApplyManualTradeChange(g_AppGlobals.ManualTrades(), g_AppGlobals.NetPositions(),
                                                             static_cast<std::int32_t>(kind),
                                                             *reinterpret_cast<const TradeRecord*>(record))};
    };
    loginServices.manualTradeAdd = [](VRK::Platform::LPARAM record) {
        if (record != 0)
            ApplyManualTradeAdd(g_AppGlobals.ManualTrades(), g_AppGlobals.NetPositions(),
                                *reinterpret_cast<const TradeRecord*>(record));
        return VRK::Platform::LRESULT{0};
    };
    loginServices.showBroadcastStatus = [&](QWidget* owner) {
        VRK::UI::OnBroadcast(sessions->Net(), &messageBox, owner,
                             &targets.Target(VRK::UI::WindowRole::BroadcastStatusDialog));
    };
    loginServices.answerSecondFactor = [&](VRK::Platform::WPARAM request, QWidget* owner) {
        return VRK::UI::C2FALoginQueDlg::AnswerSecondFactor(request, secondFactorAnswers, owner);
    };
    CPositionFrameHooks frameHooks(g_AppGlobals.NetPositions());
    // ---- the user's own risk limits, asked once the log-in's downloads are complete; what he
    // submits becomes the limits the frame checks every second.
    loginServices.loginCompleted = [&] {
        if (frame && sessions)
            frameHooks.RunUserRisk(sessions->UserType(), g_AppSettings.m_bDefaultwatchShow.load(), frame->UserRisk(),
                                   frame.get());
    };

    // A shutdown asked for during start-up (a box of the start-up open) ends the run
    // once start-up returns, instead of entering the loop.
    bool shutdownAsked = false;
    QSocketNotifier shutdownNotifier(shutdownPipe[0], QSocketNotifier::Read);
    QObject::connect(&shutdownNotifier, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        while (::read(shutdownPipe[0], &byte, 1) > 0) {
        }
        shutdownAsked = true;
        // Told to end: no questions, the settings are kept below.
        if (frame)
            frame->AcceptCloseWithoutFlow();
        QApplication::closeAllWindows();
        QApplication::quit();
    });

    // What the frame's close reaches in the program. The session's records are gone once
    // the sessions stop, so the credentials the close writes back are kept before that.
    struct {
        std::string loginId;
        std::string password;
    } closing;
    auto ProgramCloseServices = [&] {
        FrameCloseServices services;
        auto live = [&sessions] { return sessions && !sessions->IsShutDown(); };
        services.loggedIn = [] { return g_AppGlobals.g_LoggedIn.load(); };
        services.loginId = [&, live] { return live() ? sessions->Login().GetLoginId() : closing.loginId; };
        services.password = [&, live] { return live() ? sessions->Login().GetPassword() : closing.password; };
        services.cancelLoginOrders = [&, live](bool all) {
            if (!live())
                return;
            sessions->Orders().CancelLoginOrders(all);
            if (all)
                sessions->Orders().SendPendingOrderMessages();
        };
        services.pendingSendLength = [&, live](std::int64_t& length) {
            return live() && sessions->Session().GetPendingDataLength(length);
        };
        services.saveShortcuts = [] {
            if (CShortCutFile::Application() != nullptr && ShortcutMapper().ShortcutsChanged)
                CShortCutFile::Application()->SaveAll();
        };
        services.saveWorkspaceParts = [&] { app.SaveWorkspace(*frame); };
        // The day's net positions as CSV once the plug-ins agreed to close, and manual trades
        // changed since their last write.
        services.exportPositions = [] {
            g_AppGlobals.NetPositions().ExportCsv(g_AppGlobals.m_strAppFolder,
                                                  static_cast<std::int64_t>(std::time(nullptr)));
        };
        services.saveDirtyTrades = [] { g_AppGlobals.ManualTrades().SaveDirtyTrades(); };
        services.stopSessions = [&, live] {
            if (!live())
                return;
            closing.loginId = sessions->Login().GetLoginId();
            closing.password = sessions->Login().GetPassword();
            // Closes the frame's target first: a worker waiting in a send is answered at once.
            sessions->Shutdown();
        };
        services.restart = [](const std::string& loginId, const std::string& password) {
            VRK::Net::CProcessRestarter restarter(nullptr);
            restarter.RestartApplication(loginId, password, false);
        };
        services.accessProperties = [&, live] {
            return live() ? sessions->Tables().AccessProperties()
                          : std::map<std::uint32_t, VRK::Net::AccessPropertyRecord>{};
        };
        return services;
    };

    InitInstanceSteps steps;
    steps.logs = [&] {
        if (StartLogs(&process.instanceLock) == StartupResult::Ok)
            return true;
        VRK::UI::MessageBoxRequest request;
        request.caption = kProductName;
        request.text = "Application is already open.";
        request.iconKind = VRK::UI::MB_ICON_KIND_STOP;
        messageBox.Show(nullptr, request);
        return false;
    };
    steps.registryClass = [&] {
        VRK::UI::g_DllComman.BindExports();
        BindSettingsExports();
        VRK::UI::g_DllComman.SetMessageBox(&messageBox);
        g_AppGlobals.SetMessageBox(&messageBox);
        VRK::UI::CVRKPRegistrySP::SetRuntimeClass(&VRK::UI::CVRKPRegistrySP::MakeXMLSettings);
    };
    steps.settingsFiles = [&] {
        SessionRootSeams seams;
        seams.MainFrame = &targets.Target(VRK::UI::WindowRole::MainFrame);
        seams.StartupPage = &targets.Target(VRK::UI::WindowRole::StartupPage);
        seams.CloseTargets = [&targets] { targets.CloseAll(); };
        seams.Services = &services;
        seams.PositionEngine = &g_AppGlobals.NetPositions();
        seams.ManualTrades = &g_AppGlobals.ManualTrades().SessionStore();
        seams.Answers = &secondFactorAnswers;
        sessions = std::make_unique<CSessionRoot>(std::move(seams), SessionRootOptions{});
        // Drained quotes revalue the positions before the plug-ins' callbacks see them.
        sessions->PluginHost().SetQuoteSink(&g_AppGlobals.NetPositions());
        frameHooks.SetPluginHost(&sessions->PluginHost());
        // The end-of-day sequence's close hands the session's queued carries to the engine.
        frameHooks.SetEodQueue([&sessions]() -> std::vector<VRK::Net::EodPositionRecord> {
            if (!sessions || sessions->IsShutDown() || sessions->Session().Dispatch() == nullptr)
                return {};
            return sessions->Session().Dispatch()->Trades().TakeEodPositions();
        });

        SettingsFileContext files;
        files.appFolder = g_AppGlobals.m_strAppFolder;
        files.configIni = g_AppGlobals.m_strConfigIni;
        files.isLoggedIn = [] { return g_AppGlobals.g_LoggedIn.load(); };
        files.userType = [&sessions] { return sessions->UserType(); };
        g_AppSettings.SetFileContext(std::move(files));
        g_AppSettings.LoadSettingsFiles();
        OpenSettingsRoot();
        // ---- the manual-trade store: its folder, and the "LocalTrade" switch it may turn on
        // at its load for Manager, Client and Branch users without a stored value.
        sessions->Net().LocalTradeSetting = g_AppSettings.m_bLocalTrade.load();
        g_AppGlobals.ManualTrades().SetRootFolder(g_AppGlobals.m_strAppFolder);
        g_AppGlobals.ManualTrades().SetTradeDownloadFlag(&sessions->Net().TradeDownloadActive);
        g_AppGlobals.ManualTrades().SetLocalTradeSwitch(
            {&sessions->Net().LocalTradeSetting, [&sessions] { return sessions->UserType(); },
             [] { return g_AppSettings.m_bLocalTradeStored.load(); }, [&app] { StoreLocalTradeSwitchedOn(app); }});
        // ---- the virtual-trade day: read here, rolled once per log-in on the session's thread
        g_VirtualTradeDay = ReadVirtualTradeDay();
        services.SetVirtualTradeDay(VirtualTradeDayOfProgram(app, *sessions));
        LendSessionLookups(*sessions);
    };
    steps.columnProfile = [] {
        g_AppGlobals.LoadGlobalColumnProfile();
        SetupConfigPaths(g_AppGlobals.m_strAppFolder);
    };
    steps.workspaceTree = [] {
        VRK::UI::CVRKPXMLSettings::LoadFromFile(false, g_AppSettings.m_strWorkSpacePath.Get());
    };
    steps.pluginBarIds = [] {
        VRK::UI::CVRKPRegistrySP registry;
        PluginBarIds ids = RestorePluginBarIds(registry.Create(false, false));
        g_AppGlobals.m_pluginBarMap = std::move(ids.barMap);
        g_AppGlobals.m_freePluginBarIds = std::move(ids.freeIds);
        g_AppGlobals.m_nLastPluginBarId = ids.lastId;
    };
    steps.rejectReasons = [] { VRK::Net::g_RejectReasonTable.Fill(); };
    steps.createFrame = [&] {
        MainFrameContext context;
        context.configIni = g_AppGlobals.m_strConfigIni;
        context.login = &sessions->Login();
        context.net = &sessions->Net();
        context.tables = &sessions->Tables();
        context.dispatch = &sessions->PluginHost();
        context.hooks = &frameHooks;
        context.target = &targets.Target(VRK::UI::WindowRole::MainFrame);
        context.messageBox = &messageBox;
        context.settings = &g_AppSettings;
        context.userType = [&sessions] { return sessions->UserType(); };
        context.accountText = [&sessions] { return sessions->Tables().AccountDisplayText(); };
        context.connectionText = [] { return VRK::Net::GetAccessStatusText(); };
        context.pumpDepth = [&app] { return app.PumpDepth(); };
        context.loadShortcuts = true;
        context.loginServices = &loginServices;
        frame = std::make_unique<CMainFrame>(std::move(context));
        if (!frame->OnCreate())
            return false;
        targets.Target(VRK::UI::WindowRole::MainFrame).Attach(frame.get());
        frame->SetCloseServices(ProgramCloseServices());
        VRK::UI::ForgotPasswordParts forgotParts;
        forgotParts.Login = &sessions->Login();
        forgotParts.Starter = &loginStarter;
        forgotParts.MainFrame = &targets.Target(VRK::UI::WindowRole::MainFrame);
        forgotParts.Flags = &sessions->LoginFlags();
        forgotParts.Box = &messageBox;
        forgotParts.Target = &targets.Target(VRK::UI::WindowRole::ForgotPasswordDialog);
        forgotPassword = new VRK::UI::FORGOTPASS(forgotParts, frame.get());
        sessions->SetForgotPasswordDialog(forgotPassword.data());
        frameHooks.SetBreachOwner(frame.get());
        app.SetMainFrame(frame.get());
        frame->resize(1280, 800);
        return true;
    };
    steps.commandLine = [&] {
        std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
        for (const std::string& path : DocumentsFromCommandLine(arguments)) {
            if (frame->OpenDocumentFile(path) == nullptr)
                return false;
        }
        return true;
    };
    // The stored look first, then the theme dialog in its start-up mode.
    steps.appLookAtStartup = [&] {
        app.SetDefaultVisualManager();
        frame->ShowAppLookAtStartup();
    };
    // The stored placement comes with the frame layout; until then the frame opens maximised.
    steps.reloadPlacement = [] { return false; };
    steps.showMaximized = [&] {
        frame->showMaximized();
        app.LoadState(*frame);
    };
    steps.crashNotice = [&] {
        ShowCrashNotice(VRK::Platform::JoinPath(g_AppGlobals.m_strAppFolder, kCrashFileName), messageBox, [] {
            VRK::Util::CVRKLog::Log("the plug-in update list comes with the plug-in host", 0, "main", __LINE__);
        });
    };
    steps.logIn = [&] { frame->OnLogIn(); };
    if (!app.InitInstance(steps)) {
        if (sessions)
            sessions->SetForgotPasswordDialog(nullptr);
        frame.reset();
        if (sessions)
            sessions->Shutdown();
        GlobalsExit(process);
        return 1;
    }

    // A close during start-up (the terms refused) ends the run before the loop.
    const int result = shutdownAsked || frame->IsClosed() ? 0 : QApplication::exec();
    // A plug-in timer that still ticks while the windows close calls nothing.
    sessions->PluginHost().SetClosing(true);
    if (!frame->IsClosed()) {
        // Ended by a signal, not by the frame's close: no questions, but the settings stay.
        app.SaveWorkspace(*frame);
        g_AppSettings.SaveSettingsFile();
        frame->KillTimers();
        targets.CloseAll();
    }
    sessions->Shutdown();
    frame.reset();
    g_AppGlobals.SetMessageBox(nullptr);
    VRK::UI::g_DllComman.SetMessageBox(nullptr);
    GlobalsExit(process);
    return result;
}
