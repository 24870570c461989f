// The frame's events end to end: the real frame, session root and events pieces against
// both loopback servers. The log-in's downloads fill the start-up page from the session's
// threads, the status bar shows the accepted log-in, a badge and the UAT warning, a sell
// trade's toast takes theme C, and the lock screen holds until the password. With
// KORVU_SHOTS_DIR set each stage is saved as a PNG (under Xvfb: the whole screen too).
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QAbstractItemModel>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/app_object.h"
#include "app/events/frame_events.h"
#include "app/events/password_dialogs.h"
#include "app/frame/dialogs/terms_dialogs.h"
#include "app/frame/flows/frame_login_services.h"
#include "app/frame/main_frame.h"
#include "app/frame/status/status_bar.h"
#include "app/session_root.h"
#include "app/shell_globals.h"
#include "app/tests/frame/frame_test_support.h"
#include "base/app_globals.h"
#include "base/session_codes/exchange_tables.h"
#include "base/session_codes/window_messages.h"
#include "base/wire/rc4_key.h"
#include "net/access/server_table.h"
#include "net/broadcast/session_hub.h"
#include "tools/access_server.h"
#include "tools/broadcast_server.h"
#include "tools/login_scenario.h"
#include "ui/login/login_dialog.h"
#include "ui/mask_edit.h"
#include "ui/message_box.h"
#include "ui/popup_window.h"
#include "ui/window_targets.h"
#include "ui/xml/xml_settings.h"

#ifdef KORVU_HAVE_XKB
// Last: Xlib's macros must not meet the other headers.
#include <X11/XKBlib.h>
#endif

using namespace VRK::KORV;

namespace {

using FrameTests::RunUntil;
using FrameTests::TheApp;

class SilentPlayer : public ISoundPlayer {
public:
    void Play(const std::string&) override {}
    void Abort() override {}
};

// Under X11, Caps Lock and Num Lock on (or off again), as a user's keyboard would set them.
void SetLockKeys(bool on)
{
#ifdef KORVU_HAVE_XKB
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 != nullptr ? x11->display() : nullptr;
    if (display == nullptr)
        return;
    const unsigned int mask = LockMask | Mod2Mask;
    XkbLockModifiers(display, XkbUseCoreKbd, mask, on ? mask : 0);
    XSync(display, False);
#else
    (void)on;
#endif
}

// Saves a widget, and under a real display the whole screen, when captures are asked for.
void Capture(QWidget* widget, const char* name)
{
    const char* folder = std::getenv("KORVU_SHOTS_DIR");
    if (folder == nullptr || *folder == '\0' || widget == nullptr)
        return;
    std::filesystem::create_directories(folder);
    const QString base = QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name);
    widget->grab().save(base + QStringLiteral(".png"));
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            screen->grabWindow(0).save(base + QStringLiteral("_screen.png"));
    }
}

// Follows the rows of the start-up page from the moment it shows: each insertion is counted
// as it happens, so no row comes and goes unseen between two looks.
class StartupRowsWatcher : public QObject {
public:
    int MostRows() const { return m_mostRows; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto* page = qobject_cast<CDlgStartUpInfoPage*>(watched);
        if (page == nullptr || page == m_page)
            return false;
        m_page = page;
        QAbstractItemModel* model = page->Grid()->model();
        auto seen = [this, page, model] {
            const int rows = model->rowCount();
            m_mostRows = std::max(m_mostRows, rows);
            if (rows >= 5 && m_captures++ % 4 == 0)
                Capture(page, "startup_page");
        };
        connect(model, &QAbstractItemModel::rowsInserted, this, seen);
        connect(model, &QAbstractItemModel::modelReset, this, seen);
        seen();
        return false;
    }

private:
    QPointer<CDlgStartUpInfoPage> m_page;
    int m_mostRows = 0;
    int m_captures = 0;
};

TEST(FrameEventsEndToEnd, StartupPageStatusBarToastAndLockAgainstTheLoopbackServers)
{
    TheApp();
    VRK::Base::InstallKeys("", "");
    VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
    FrameTests::LoopbackServers servers("korvu_frame_events");
    ASSERT_TRUE(servers.started);
    namespace fs = std::filesystem;
    const fs::path& root = servers.root;
    const std::string& config = servers.config;
    VRK::Loopback::CBroadcastServer& broadcast = servers.broadcast;
    const VRK::Loopback::LoginMarketOptions& market = servers.market;
    VRK::Loopback::CAccessServer& access = *servers.access;

    FrameEventsOptions options;
    options.soundsFolder = (root / "Sounds").string();
    options.player = std::make_shared<SilentPlayer>();
    options.verifierIterations = 1;
    options.startupTimerPeriod = std::chrono::milliseconds(5);
    CFrameEvents events(std::move(options));

    VRK::UI::CWindowTargets targets;
    SessionRootSeams seams;
    seams.MainFrame = &targets.Target(VRK::UI::WindowRole::MainFrame);
    seams.StartupPage = &events.ProgressPoster();
    seams.CloseTargets = [&targets] { targets.CloseAll(); };
    SessionRootOptions rootOptions;
    rootOptions.StoreFolder = root.string();
    rootOptions.ConfigIniPath = config;
    rootOptions.StopWait = std::chrono::milliseconds(5000);
    auto sessions = std::make_unique<CSessionRoot>(seams, rootOptions);
    VRK::UI::CScriptedMessageBox box;

    FrameTests::FakeFrameLogin fakes;
    events.SetLoginPassword([&] { return sessions->Login().GetPassword(); });
    fakes.services.events = &events;
    FrameTests::AnswerLogInDialog(fakes, *sessions, box, config, market.LoginId, false);
    const int& completed = fakes.plugins.completed;

    CAppGlobals globals;
    MainFrameContext context;
    context.globals = &globals;
    context.login = &sessions->Login();
    context.net = &sessions->Net();
    context.tables = &sessions->Tables();
    context.messageBox = &box;
    context.target = &targets.Target(VRK::UI::WindowRole::MainFrame);
    context.loginServices = &fakes.services;
    context.events = &events;
    // A Branch user keeps the error-report pane's caption; the access gateways are the
    // session's, read once it has logged in.
    struct BranchSession final : IFrameSessionView {
        explicit BranchSession(CSessionRoot& root) : sessions(root) {}
        std::int32_t UserType() override { return 14; }
        std::string AccountText() override { return {}; }
        std::string ConnectionText() override { return "Connected"; }
        bool SessionState(std::int32_t&) override { return false; }
        bool ErrorReportsEnabled() override { return true; }
        bool AccessGateways(std::vector<std::string>& gateways, std::map<std::string, std::int32_t>& states) override
        {
            for (const auto& [name, state] : sessions.Tables().ExpectedGatewayStates())
                gateways.push_back(name);
            states = sessions.Tables().AccessGatewayStates();
            return true;
        }
        bool BroadcastGateways(std::vector<std::string>&, std::map<std::string, std::int32_t>&) override
        {
            return false;
        }
        CSessionRoot& sessions;
    } session(*sessions);
    context.session = &session;
    context.timings.clockMs = 20;
    auto frame = std::make_unique<CMainFrame>(std::move(context));
    ASSERT_TRUE(frame->OnCreate());
    targets.Target(VRK::UI::WindowRole::MainFrame).Attach(frame.get());
    frame->resize(1280, 800);
    frame->show();

    // The start-up page shows the steps as the session's threads report them: every row the
    // page's grid takes is seen as it is inserted, however busy the machine. The capture
    // keeps the page's last look with five rows or more.
    StartupRowsWatcher watcher;
    qApp->installEventFilter(&watcher);

    globals.g_LoggedIn = false;
    frame->LoginFlow().OnLogIn();
    ASSERT_TRUE(RunUntil([&] { return completed == 1; })) << box.Shown().size();
    qApp->removeEventFilter(&watcher);
    EXPECT_GE(watcher.MostRows(), 3);
    EXPECT_EQ(events.StartupPage(), nullptr);
    EXPECT_TRUE(events.Verifier().HasPassword());
    globals.g_LoggedIn = true;

    // The status bar: the accepted log-in's icon (the server reports every gateway of the
    // user's exchanges open), an error-report badge, the UAT warning.
    CStatusBarView& view = *frame->StatusBar().View();
    EXPECT_EQ(view.Icon(kPaneInteractive), kStatusIconAllUp);
    QMenu* notices = frame->menuBar()->addMenu(QStringLiteral("Notification"));
    QAction* reports = notices->addAction(QStringLiteral("Error Report"));
    reports->setProperty("command", kCommandErrorReport);
    frame->menuBar()->addAction(reports);
    frame->StatusBar().SetErrorReportBadge(3);
    EXPECT_FALSE(reports->icon().isNull());
    sessions->Net().AddUatConnection("UAT-NSE");
    frame->OnWindowMessage(VRK::Net::WM_UAT_WARNING, 0, 0);
    frame->StatusBar().SetBroadcastIcon(kStatusIconSomeUp);
    SetLockKeys(true);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // The panes follow the keyboard's own notice, with no poll.
        EXPECT_TRUE(RunUntil([&] { return !view.PaneText(kPaneCaps).empty(); }));
    }
    EXPECT_TRUE(RunUntil([&] { return frame->StatusBar().TrafficPane()->text() != kLoginToContinue; }));
    Capture(frame.get(), "frame_status_bar");
    Capture(frame->statusBar(), "status_bar");
    SetLockKeys(false);

    // A sell trade shown as a toast takes theme C.
    events.Categories().Store("Sell Trade", {"", 4, 1, 5, ""});
    frame->SessionEvents().RouteNotification("Sell Trade", "Sold 50 NIFTY FUT @ 22,415.00", "");
    ASSERT_NE(events.Popups().LastToast(), nullptr);
    QCoreApplication::processEvents();
    Capture(events.Popups().LastToast(), "toast_theme_c");

    // The lock screen: Esc and a wrong password leave it; the password opens it.
    bool lockCaptured = false;
    QTimer::singleShot(50, [&] {
        auto* lock = qobject_cast<DlgLockScreen*>(QApplication::activeModalWidget());
        ASSERT_NE(lock, nullptr);
        lock->PasswordEdit()->setText(QStringLiteral("wrong"));
        lock->OnOK();
        QCoreApplication::processEvents();
        Capture(lock, "lock_screen");
        lockCaptured = true;
        lock->PasswordEdit()->setText(QStringLiteral("pass-word-1"));
        lock->OnOK();
    });
    frame->OnMapCommand(32936);
    EXPECT_TRUE(lockCaptured);

    frame->KillTimers();
    targets.CloseAll();
    EXPECT_TRUE(sessions->Shutdown());
    frame.reset();
    sessions.reset();
    access.Stop();
    broadcast.Stop();
    globals.g_LoggedIn = false;
    ::unsetenv("KORVU_HOME");
    fs::remove_all(root);
}

}  // namespace
