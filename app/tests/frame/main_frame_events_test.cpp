// The frame's session events offscreen: the sound queue's life with the frame, routed
// notifications, the status icons and badges from their messages, the UAT pane, the
// start-up page with progress from a worker, the lock command and the connection pop-up.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/app_object.h"
#include "app/tests/fakes/frame_context_fakes.h"
#include "app/events/frame_events.h"
#include "app/events/password_dialogs.h"
#include "app/frame/flows/frame_login_services.h"
#include "app/frame/main_frame.h"
#include "app/frame/status/status_bar.h"
#include "app/shell_globals.h"
#include "app/tests/frame/frame_hooks_stand_in.h"
#include "app/tests/frame/frame_test_support.h"
#include "base/session_codes/exchange_tables.h"
#include "base/session_codes/window_messages.h"
#include "base/version.h"
#include "base/wire/tag_value.h"
#include "net/broadcast/session_hub.h"
#include "platform/tests/temp_folder.h"
#include "ui/theme/status_grid.h"

using namespace VRK::KORV;

namespace {

using FrameTests::RunUntil;
using FrameTests::TheApp;

void DoubleClick(QWidget* widget)
{
    const QPointF at(2, 2);
    QMouseEvent event(QEvent::MouseButtonDblClick, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

bool PumpUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Plays nothing; notes each file. Thread: Play on the sound thread.
class RecordingPlayer : public ISoundPlayer {
public:
    void Play(const std::string& path) override
    {
        std::lock_guard guard(lock);
        played.push_back(path);
    }
    void Abort() override {}
    std::vector<std::string> Played()
    {
        std::lock_guard guard(lock);
        return played;
    }
    std::mutex lock;
    std::vector<std::string> played;
};

class NoHooks : public CMainFrameHooks {
public:
    int HandlePluginData(VRK::Base::CTagValueMessage& message) override
    {
        VRK::Base::CTagValueReader reader(message);
        codes.push_back(reader.GetCode());
        return 1;
    }
    std::vector<std::uint16_t> codes;
};

// A frame over real events pieces with a recording player and a fast password check.
struct EventsFrame {
    VRK::Test::CTempFolder folder;
    std::shared_ptr<RecordingPlayer> player = std::make_shared<RecordingPlayer>();
    std::unique_ptr<CFrameEvents> events;
    NoHooks hooks;
    FrameLoginServices services;
    VRK::Net::SessionHub net;
    VRK::Net::SessionTables tables;
    Fakes::FakeSessionView session;
    Fakes::FakeProgramState program;
    CAppGlobals globals;
    std::unique_ptr<CMainFrame> frame;

    EventsFrame()
    {
        TheApp();
        const std::filesystem::path sounds = std::filesystem::path(folder.Path()) / "Sounds";
        std::filesystem::create_directories(sounds);
        std::ofstream(sounds / "Default.wav") << "RIFF";
        std::ofstream(sounds / "ding.wav") << "RIFF";
        FrameEventsOptions options;
        options.soundsFolder = (std::filesystem::path(folder.Path()) / "Sounds").string();
        options.player = player;
        options.verifierIterations = 1;
        options.startupTimerPeriod = std::chrono::hours(1);
        events = std::make_unique<CFrameEvents>(std::move(options));
        events->SetLoginPassword([] { return std::string("Secret#1"); });
        services.events = events.get();

        MainFrameContext context;
        context.hooks = &hooks;
        context.globals = &globals;
        context.net = &net;
        context.tables = &tables;
        context.timings = {3'600'000, 3'600'000, 3'600'000, 3'600'000};
        context.loginServices = &services;
        context.events = events.get();
        session.accessInUse = true;
        session.sessionFound = true;
        session.sessionState = 2;
        session.errorReports = true;
        program.workspacePath = "/ws/Day.1.xml";
        program.brokerName = "Acme, Brokers";
        context.session = &session;
        context.program = &program;
        frame = std::make_unique<CMainFrame>(std::move(context));
        EXPECT_TRUE(frame->OnCreate());
    }
    ~EventsFrame() { frame.reset(); }
    CStatusBarView& View() { return *frame->StatusBar().View(); }
    VRK::Platform::LRESULT Message(std::uint32_t message, VRK::Platform::WPARAM w = 0, VRK::Platform::LPARAM l = 0)
    {
        return frame->OnWindowMessage(message, w, l);
    }
};

TEST(MainFrameEvents, TheSoundQueueLivesWithTheFrame)
{
    EventsFrame f;
    EXPECT_TRUE(f.events->Sounds().IsRunning());
    EXPECT_EQ(f.View().Icon(kPaneInteractive), kStatusIconNotConnected);
    EXPECT_EQ(f.View().Icon(kPaneBroadcast), kStatusIconNotConnected);
    // No chat plug-in: the chat pane is empty; offscreen no lock key can be told.
    EXPECT_EQ(f.frame->StatusBar().Pane(kPaneChat)->text().toStdString(), "");
    EXPECT_EQ(f.frame->StatusBar().Pane(kPaneCaps)->text().toStdString(), "");
    f.frame.reset();
    EXPECT_FALSE(f.events->Sounds().IsRunning());
}

TEST(MainFrameEvents, ASessionNotificationBecomesAToastAndASound)
{
    EventsFrame f;
    f.events->Categories().Store("Bell", {"", 3, 1, 2, "ding.wav"});
    f.Message(VRK::Net::WM_SESSION_NOTIFICATION, reinterpret_cast<VRK::Platform::WPARAM>(new std::string("Bell")),
              reinterpret_cast<VRK::Platform::LPARAM>(new std::string("Ring")));
    EXPECT_EQ(f.events->Popups().ToastsMade(), 1);
    ASSERT_TRUE(PumpUntil([&] { return !f.player->Played().empty(); }));
    EXPECT_EQ(std::filesystem::path(f.player->Played()[0]).filename(), "ding.wav");
    // An empty category shows nothing.
    f.Message(VRK::Net::WM_SESSION_NOTIFICATION, reinterpret_cast<VRK::Platform::WPARAM>(new std::string()),
              reinterpret_cast<VRK::Platform::LPARAM>(new std::string("x")));
    EXPECT_EQ(f.events->Popups().ToastsMade(), 1);
}

TEST(MainFrameEvents, IconsFollowTheGatewayAndSessionMessages)
{
    EventsFrame f;
    f.Message(VRK::Net::WM_LOGIN_ACCEPTED);
    EXPECT_EQ(f.View().Icon(kPaneInteractive), kStatusIconConnected);
    EXPECT_TRUE(f.events->Verifier().HasPassword());

    f.session.accessGateways = {"NSE", "BSE", "MCX"};
    f.session.accessStates = {{"NSE", 4}};
    f.Message(VRK::Net::WM_ACCESS_GATEWAY_STATE);
    EXPECT_EQ(f.View().Icon(kPaneInteractive), kStatusIconSomeUp);
    f.session.accessStates = {{"NSE", 4}, {"BSE", 4}, {"MCX", 4}};
    f.Message(VRK::Net::WM_ACCESS_GATEWAY_STATE);
    EXPECT_EQ(f.View().Icon(kPaneInteractive), kStatusIconAllUp);
    f.session.accessGateways.clear();
    f.Message(VRK::Net::WM_ACCESS_GATEWAY_STATE);
    EXPECT_EQ(f.View().Icon(kPaneInteractive), kStatusIconAllUp);

    f.frame->StatusBar().SetBroadcastIcon(kStatusIconAllUp);
    f.session.sessionState = 1;
    f.Message(VRK::Net::WM_SESSION_STATE_CHANGED);
    EXPECT_EQ(f.View().Icon(kPaneInteractive), kStatusIconNotConnected);
    EXPECT_EQ(f.View().Icon(kPaneBroadcast), kStatusIconNotConnected);
    f.session.sessionFound = false;
    f.session.sessionState = 2;
    f.Message(VRK::Net::WM_SESSION_STATE_CHANGED);
    EXPECT_EQ(f.View().Icon(kPaneInteractive), kStatusIconNotConnected);
}

TEST(MainFrameEvents, ErrorReportBadgeOnPaneAndActionsAndItsClearing)
{
    EventsFrame f;
    auto* action = new QAction(QStringLiteral("Notification"), f.frame.get());
    action->setProperty("command", kCommandErrorReport);
    f.frame->addAction(action);
    for (const char* status : {"Failed", "Success", "Failed"}) {
        auto* record = new VRK::Net::ErrorReportRecord();
        std::strncpy(record->Status, status, sizeof(record->Status) - 1);
        f.Message(VRK::Net::WM_ERROR_REPORT_RECORD, 0, reinterpret_cast<VRK::Platform::LPARAM>(record));
    }
    f.Message(VRK::Net::WM_ERROR_REPORT_RECORD, 0, 0);
    EXPECT_EQ(f.View().Badge(kCommandErrorReport), (BadgeState{2, kBadgeRed}));
    EXPECT_EQ(f.frame->StatusBar().Pane(kPaneErrorReport)->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_TRUE(f.frame->StatusBar().Pane(kPaneErrorReport)->text().contains(QStringLiteral("ErrorReport")));
    EXPECT_FALSE(action->icon().isNull());

    f.Message(VRK::Net::WM_CLEAR_ERROR_REPORT_PANE);
    EXPECT_EQ(f.View().Badge(kCommandErrorReport), (BadgeState{0, 0}));
    EXPECT_EQ(f.frame->StatusBar().Pane(kPaneErrorReport)->text().toStdString(), " ");
    EXPECT_TRUE(action->icon().isNull());
}

TEST(MainFrameEvents, UatWarningAndTitle)
{
    EventsFrame f;
    f.net.AddUatConnection("UATX");
    f.Message(VRK::Net::WM_UAT_WARNING);
    const std::string text = f.frame->StatusBar().Pane(kPaneUat)->text().toStdString();
    EXPECT_NE(text.find("UATX"), std::string::npos);
    EXPECT_NE(text.find(kUatWarningSentence), std::string::npos);

    f.frame->SetFrameTitle("Client: U1", "10:00:00");
    EXPECT_EQ(f.frame->windowTitle().toStdString(),
              "KORVU (" + std::string(VRK::Base::VersionText()) + ")(KORVU Trading Terminal) (Day)              (Client: U1) (Acme. Brokers)");
}

TEST(MainFrameEvents, StartupPageTakesWorkerProgressAndDropsItOnceGone)
{
    EventsFrame f;
    f.Message(VRK::Net::WM_SHOW_STARTUP_PAGE);
    CDlgStartUpInfoPage* page = f.events->StartupPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    ASSERT_FALSE(f.hooks.codes.empty());
    EXPECT_EQ(f.hooks.codes.back(), 30022);

    VRK::Net::IStartupProgressSink& sink = f.events->ProgressPoster();
    std::thread worker([&] {
        sink.StartupProgress("Login", "");
        sink.StartupProgress("Master", "Login");
    });
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return page->Grid()->RunningSteps().size() == 2; }));
    EXPECT_TRUE(page->Grid()->ItemOfStep("Login")->IsCompleted());

    f.Message(VRK::Net::WM_LOGIN_COMPLETED);
    EXPECT_EQ(f.events->StartupPage(), nullptr);
    std::thread late([&] { sink.StartupProgress("", "Master"); });
    late.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.events->StartupPage(), nullptr);
}

TEST(MainFrameEvents, LockCommandWaitsForThePasswordAndDoesNothingLoggedOut)
{
    EventsFrame f;
    // Logged out: no lock screen.
    EXPECT_TRUE(f.frame->OnMapCommand(32936));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    f.Message(VRK::Net::WM_LOGIN_ACCEPTED);
    f.globals.g_LoggedIn = true;
    std::vector<std::string> seen;
    QTimer::singleShot(0, [&] {
        auto* lock = qobject_cast<DlgLockScreen*>(QApplication::activeModalWidget());
        ASSERT_NE(lock, nullptr);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(lock, &escape);
        seen.push_back(lock->isVisible() ? "open after Esc" : "closed by Esc");
        lock->PasswordEdit()->setText(QStringLiteral("wrong"));
        lock->OnOK();
        seen.push_back(lock->isVisible() ? "open after a wrong one" : "closed by a wrong one");
        lock->PasswordEdit()->setText(QStringLiteral("Secret#1"));
        lock->OnOK();
    });
    f.frame->OnMapCommand(32936);
    EXPECT_EQ(seen, (std::vector<std::string>{"open after Esc", "open after a wrong one"}));
    // Locking is off here (no settings): unlocking does not start the idle check.
    EXPECT_FALSE(f.frame->Timer(kTimerIdleLock)->isActive());
}

TEST(MainFrameEvents, ConnectionPaneOpensThePopUpOnlyWhenLoggedIn)
{
    EventsFrame f;
    f.frame->show();
    QLabel* pane = f.frame->StatusBar().Pane(kPaneInteractive);
    DoubleClick(pane);
    EXPECT_EQ(f.frame->SessionEvents().StatusPopup(), nullptr);
    f.globals.g_LoggedIn = true;
    DoubleClick(pane);
    ASSERT_NE(f.frame->SessionEvents().StatusPopup(), nullptr);
    QWidget* popup = f.frame->SessionEvents().StatusPopup();
    popup->hide();
    f.frame->OnMapCommand(ID_STATUS_BROADCAST);
    EXPECT_EQ(f.frame->SessionEvents().StatusPopup(), popup);
    EXPECT_TRUE(popup->isVisible());
    popup->close();
}

}  // namespace

// The lock panes change only on the keyboard extension's indicator notice: its other
// notices (state, map) and other extensions' events leave them alone.
TEST(MainFrameEvents, OnlyTheIndicatorNoticeMovesTheLockPanes)
{
    constexpr int kBase = 85;  // a display's first keyboard-extension event code
    struct Case {
        unsigned char code;
        unsigned char xkbType;
        int base;
        bool change;
    };
    const Case cases[] = {
        {kBase, 4, kBase, true},          // indicator state notice
        {kBase | 0x80, 4, kBase, true},   // the same, sent by a client
        {kBase, 2, kBase, false},         // modifier state notice
        {kBase, 5, kBase, false},         // indicator map notice
        {kBase + 1, 4, kBase, false},     // another extension's event
        {2, 4, kBase, false},             // a key press
        {kBase, 4, 0, false},             // no keyboard extension on the display
    };
    for (const Case& c : cases) {
        unsigned char event[32] = {c.code, c.xkbType};
        EXPECT_EQ(CStatusBarView::IsIndicatorChange(event, c.base), c.change)
            << int(c.code) << "/" << int(c.xkbType) << " base " << c.base;
    }
    EXPECT_FALSE(CStatusBarView::IsIndicatorChange(nullptr, kBase));
}
