// The frame's mailbox and log-in offscreen: every message number the sessions post or send
// reaches its handler, handler-owned payloads are taken, the log-in runs the terms page and
// the dialog through the frame's services, the session-closed rule, and the command router.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <any>
#include <map>
#include <string>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/app_object.h"
#include "app/tests/fakes/frame_context_fakes.h"
#include "app/frame/dialogs/terms_dialogs.h"
#include "app/frame/flows/frame_login_services.h"
#include "app/frame/main_frame.h"
#include "app/frame/status/status_bar.h"
#include "app/frame/status/status_bar_rules.h"
#include "app/session_root.h"
#include "app/settings/app_settings.h"
#include "app/shell_globals.h"
#include "app/tests/frame/frame_test_support.h"
#include "app/tests/main_frame_access.h"
#include "base/app_globals.h"
#include "base/session_codes/exchange_tables.h"
#include "base/session_codes/window_messages.h"
#include "base/tags.h"
#include "base/wire/rc4_key.h"
#include "base/wire/tag_value.h"
#include "net/access/access_client.h"
#include "net/access/server_table.h"
#include "net/broadcast/session_hub.h"
#include "net/session/session_dispatch.h"
#include "net/wire/message_codes.h"
#include "tools/access_server.h"
#include "tools/broadcast_server.h"
#include "tools/login_scenario.h"
#include "ui/login/login_dialog.h"
#include "ui/mask_edit.h"
#include "ui/message_box.h"
#include "ui/window_targets.h"
#include "ui/xml/xml_settings.h"

using namespace VRK::KORV;

namespace {

using FrameTests::RunUntil;
using FrameTests::TheApp;

// The close's services as the log-out's working-orders question sees them: two working
// orders, the cancels recorded.
class WorkingOrdersServices final : public IFrameCloseServices {
public:
    WorkingOrdersServices(const CAppGlobals& globals, std::vector<std::string>& calls)
        : m_globals(globals), m_calls(calls)
    {}
    bool LoggedIn() override { return m_globals.g_LoggedIn.load(); }
    std::string LoginId() override { return {}; }
    std::string Password() override { return {}; }
    std::size_t WorkingOrders() override { return 2; }
    void CancelLoginOrders(bool all) override { m_calls.push_back(all ? "cancel all" : "cancel some"); }
    bool PendingSendLength(std::int64_t&) override { return false; }
    void ExportPositions() override {}
    bool CloseDeleteData() override { return true; }
    void SaveShortcuts() override {}
    void SaveWorkspaceParts() override {}
    void SetAppClosing() override {}
    void StopSessions() override {}
    void SaveDirtyTrades() override {}
    void Restart(const std::string&, const std::string&) override {}
    std::map<std::uint32_t, VRK::Net::AccessPropertyRecord> AccessProperties() override { return {}; }

private:
    const CAppGlobals& m_globals;
    std::vector<std::string>& m_calls;
};

// The frame's log-in parts, recording what the flow asked, notifications included.
struct RecordingServices : FrameTests::FakeFrameLogin {
    RecordingServices() { services.events = &events; }
};

class FrameWithLogin : public ::testing::Test {
protected:
    void SetUp() override
    {
        TheApp();
        VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
        MainFrameContext context;
        context.globals = &globals;
        context.loginServices = &record.services;
        session.sessionState = 2;  // connected
        session.sessionFound = true;
        context.session = &session;
        frame = std::make_unique<CMainFrame>(std::move(context));
        ASSERT_TRUE(frame->OnCreate());
    }
    void TearDown() override { frame.reset(); }

    RecordingServices record;
    // The session's status text and broadcast gateways.
    Fakes::FakeSessionView session;
    CAppGlobals globals;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(FrameWithLogin, EveryMessageOfTheSessionsReachesItsHandler)
{
    using namespace VRK::Net;
    // Sent to other windows (start-up page, forgotten-password dialog), or the close's own.
    const std::uint32_t elsewhere[] = {VRK::Platform::WM_CLOSE, WM_STARTUP_PROGRESS, WM_FORGOT_PASSWORD_REPLY,
                                       WM_RESTART_PROMPT};
    record.dialogs.dialogAnswer = false;  // the closed session's log-in is cancelled
    for (const WindowMessageRule& rule : kWindowMessageRules) {
        if (std::find(std::begin(elsewhere), std::end(elsewhere), rule.Number) != std::end(elsewhere))
            continue;
        SCOPED_TRACE(rule.Name);
        WPARAM wParam = 0;
        LPARAM lParam = 0;
        if (rule.FreePayload == &DeleteTextPair) {
            wParam = reinterpret_cast<WPARAM>(new std::string("Category"));
            lParam = reinterpret_cast<LPARAM>(new std::string("Text"));
        } else if (rule.FreePayload == &DeleteOrderEntry) {
            lParam = reinterpret_cast<LPARAM>(new std::any(42));
        }
        frame->OnWindowMessage(rule.Number, wParam, lParam);
        EXPECT_EQ(frame->Mailbox().HandledMessages().count(rule.Number) ? frame->Mailbox().HandledMessages().at(rule.Number) : 0, 1);
    }
    EXPECT_NE(std::find(record.calls.begin(), record.calls.end(), "Category|Text"), record.calls.end());
    EXPECT_TRUE(frame->LoginFlow().LoginAccepted());
    EXPECT_TRUE(globals.g_AutoLogin.load());
    // The run-time part of the map was built by the first message.
    EXPECT_FALSE(frame->Mailbox().BuildMessageMap());
}

TEST_F(FrameWithLogin, LogInLogOutAndTheSecondClosedMessageReopensTheDialog)
{
    frame->LoginFlow().OnLogIn();
    EXPECT_EQ(record.calls, (std::vector<std::string>{"terms page", "dialog", "connect"}));
    globals.g_LoggedIn = true;
    record.calls.clear();

    frame->OnCommand(kCommandLogOut, 0);
    EXPECT_EQ(record.calls, (std::vector<std::string>{"ask log-out", "plug-ins 30023", "server 102"}));
    EXPECT_TRUE(frame->LoginFlow().LoggedOut());
    EXPECT_FALSE(globals.g_FirstLogin.load());
    globals.g_LoggedIn = false;
    record.calls.clear();

    // The log-out reply's close re-arms; the disconnect after it opens the dialog again, and
    // the log-in runs on the same session.
    frame->OnWindowMessage(VRK::Net::WM_SESSION_CLOSED, 0, 0);
    EXPECT_TRUE(record.calls.empty());
    frame->OnWindowMessage(VRK::Net::WM_SESSION_CLOSED, 0, 0);
    EXPECT_EQ(record.calls, (std::vector<std::string>{"terms page", "dialog", "reconnect"}));
    EXPECT_TRUE(frame->LoginFlow().ReloginOnClose());
}

// The log-out asks the close's working-orders question through the frame's own box: Yes
// runs the cancel-all (its own question answered Yes) before request 102, a box left
// without an answer keeps the session and sends nothing.
TEST(FrameLogOut, WorkingOrdersAreAskedAboutBeforeTheServerHearsOfIt)
{
    struct Case {
        const char* name;
        std::vector<int> answers;  // the working-orders box, then the cancel-all's
        std::vector<std::string> calls;
        bool loggedOut;
    };
    const Case cases[] = {
        {"Yes, then Yes to cancel-all",
         {VRK::UI::IDYES, VRK::UI::IDYES},
         {"ask log-out", "plug-ins 30023", "cancel all", "server 102"},
         true},
        {"No", {VRK::UI::IDNO}, {"ask log-out", "plug-ins 30023", "server 102"}, true},
        {"no answer", {VRK::UI::IDCANCEL}, {"ask log-out"}, false},
    };
    TheApp();
    VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingServices record;
        VRK::UI::CScriptedMessageBox box;
        for (int answer : c.answers)
            box.Script(answer);
        AppSettings settings;
        CAppGlobals globals;
        MainFrameContext context;
        context.globals = &globals;
        context.loginServices = &record.services;
        context.messageBox = &box;
        context.settings = &settings;
        CMainFrame frame(std::move(context));
        ASSERT_TRUE(frame.OnCreate());
        settings.m_bPendingConfirmation = true;
        WorkingOrdersServices orders(globals, record.calls);
        frame.CloseFlow().SetServices(&orders);
        globals.g_LoggedIn = true;
        const std::size_t shownBefore = box.Shown().size();

        frame.OnCommand(kCommandLogOut, 0);
        EXPECT_EQ(record.calls, c.calls);
        EXPECT_EQ(frame.LoginFlow().LoggedOut(), c.loggedOut);
        EXPECT_EQ(frame.LoginFlow().ReloginOnClose(), !c.loggedOut);
        ASSERT_EQ(box.Shown().size() - shownBefore, c.answers.size());
        EXPECT_EQ(box.Shown()[shownBefore].text, WorkingOrdersCloseText());
        frame.KillTimers();
    }
}

// Both lamps stay in their panes, grey, once the session closes; the next log-in's end
// takes the "Connecting" text off the status pane.
TEST_F(FrameWithLogin, LampsGoGreyOnALogOutAndTheStatusPaneFollowsTheNextLogIn)
{
    const auto lamp = [&](int pane) {
        EXPECT_FALSE(frame->StatusBar().Pane(pane)->pixmap().isNull()) << "pane " << pane << " lost its lamp";
        return frame->StatusBar().View()->Icon(pane);
    };
    frame->LoginFlow().OnLogIn();
    frame->OnWindowMessage(VRK::Net::WM_LOGIN_ACCEPTED, 0, 0);
    frame->OnWindowMessage(VRK::Net::WM_BROADCAST_CONNECTED, 0, 0);
    EXPECT_EQ(lamp(kPaneInteractive), kStatusIconConnected);
    EXPECT_EQ(lamp(kPaneBroadcast), kStatusIconConnected);

    frame->OnCommand(kCommandLogOut, 0);
    frame->OnWindowMessage(VRK::Net::WM_SESSION_CLOSED, 0, 0);
    frame->OnWindowMessage(VRK::Net::WM_SESSION_CLOSED, 0, 0);
    EXPECT_EQ(lamp(kPaneInteractive), kStatusIconNotConnected);
    EXPECT_EQ(lamp(kPaneBroadcast), kStatusIconNotConnected);

    // The dialog came back and the same session connects again.
    ASSERT_EQ(record.calls.back(), "reconnect");
    session.connection = "Connecting ... to  127.0.0.1:9";
    frame->OnWindowMessage(VRK::Net::WM_SESSION_STATE_CHANGED, 0, 0);
    EXPECT_EQ(frame->StatusBar().MessagePane()->text().toStdString(), session.connection);
    frame->OnWindowMessage(VRK::Net::WM_LOGIN_ACCEPTED, 0, 0);
    // The walk's last step still shows when the completion comes; the session empties it after.
    session.connection = "User Preferences Request";
    frame->OnWindowMessage(VRK::Net::WM_LOGIN_COMPLETED, 0, 0);
    EXPECT_EQ(frame->StatusBar().MessagePane()->text().toStdString(), "");
    EXPECT_EQ(lamp(kPaneInteractive), kStatusIconConnected);
}

// The broadcast lamp follows its own line: dark when it drops, whatever its gateways last
// said, and lit again by the reconnect.
TEST_F(FrameWithLogin, TheBroadcastLampGoesDarkWithItsLineAndComesBackWithTheReconnect)
{
    const auto lamp = [&] { return frame->StatusBar().View()->Icon(kPaneBroadcast); };
    session.broadcastGateways = {"NSECM", "NSEFO"};
    session.broadcastStates = {{"NSECM", kGatewayStateOpen}, {"NSEFO", kGatewayStateOpen}};
    frame->LoginFlow().OnLogIn();
    frame->OnWindowMessage(VRK::Net::WM_LOGIN_ACCEPTED, 0, 0);
    frame->OnWindowMessage(VRK::Net::WM_BROADCAST_CONNECTED, 0, 0);
    EXPECT_EQ(lamp(), kStatusIconAllUp);

    frame->OnWindowMessage(VRK::Net::WM_BROADCAST_STATE, VRK::Net::kBroadcastLineDown, 0);
    EXPECT_EQ(lamp(), kStatusIconNotConnected);
    EXPECT_FALSE(frame->StatusBar().Pane(kPaneBroadcast)->pixmap().isNull());
    // The states of the gateways outlive the line; a report of them lights nothing.
    frame->OnWindowMessage(VRK::Net::WM_BROADCAST_GATEWAY_STATE, 0, 0);
    EXPECT_EQ(lamp(), kStatusIconNotConnected);

    frame->OnWindowMessage(VRK::Net::WM_BROADCAST_CONNECTED, 0, 0);
    EXPECT_EQ(lamp(), kStatusIconAllUp);
    session.broadcastStates["NSEFO"] = 6;
    frame->OnWindowMessage(VRK::Net::WM_BROADCAST_GATEWAY_STATE, 0, 0);
    EXPECT_EQ(lamp(), kStatusIconSomeUp);
}

TEST_F(FrameWithLogin, PluginsLoadOnce)
{
    frame->OnWindowMessage(VRK::Net::WM_LOAD_PLUGINS, 0, 0);
    frame->OnWindowMessage(VRK::Net::WM_LOAD_PLUGINS, 0, 0);
    EXPECT_EQ(std::count(record.calls.begin(), record.calls.end(), "load plug-ins"), 1);
}

TEST_F(FrameWithLogin, CommandRouter)
{
    QToolBar* bar = frame->Layout().InsertScriptBar();
    ASSERT_NE(bar, nullptr);
    frame->show();
    const bool shown = bar->isVisible();
    const std::vector<int>& pluginIds = record.plugins.commands;
    record.plugins.firstCommand = 26500;
    record.plugins.lastCommand = 27000;
    // The menu's 538 toggles the bar, twice back to where it was.
    EXPECT_TRUE(frame->OnCommand(538, 0));
    EXPECT_NE(bar->isVisible(), shown);
    EXPECT_TRUE(frame->OnCommand(538, 0));
    EXPECT_EQ(bar->isVisible(), shown);
    // The accelerator's 538 shows it.
    EXPECT_TRUE(frame->OnCommand((1u << 16) | 538u, 0));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(pluginIds.empty());
    // A plug-in's id reaches the plug-in; a control's command skips it.
    EXPECT_TRUE(frame->OnCommand(26510, 0));
    EXPECT_FALSE(frame->OnCommand(26511, 1));
    EXPECT_EQ(pluginIds, (std::vector<int>{26510}));
    // A command inside another one goes to the map alone.
    MainFrameAccess::InOnCommand(*frame) = true;
    EXPECT_FALSE(frame->OnCommand(26512, 0));
    MainFrameAccess::InOnCommand(*frame) = false;
    EXPECT_EQ(pluginIds, (std::vector<int>{26510}));
    EXPECT_FALSE(MainFrameAccess::InOnCommand(*frame));
}

TEST(TermsDialogs, ClosingOrEscapeRefusesAndTheButtonOrReturnAccepts)
{
    TheApp();
    struct Case {
        const char* name;
        bool circular;
        enum { Click, Close, Return, Escape } action;
        int expected;
    };
    const Case cases[] = {
        {"terms accepted", false, Case::Click, QDialog::Accepted},
        {"terms closed", false, Case::Close, QDialog::Rejected},
        {"terms taken by Return", false, Case::Return, QDialog::Accepted},
        {"terms left by Escape", false, Case::Escape, QDialog::Rejected},
        {"circular understood", true, Case::Click, QDialog::Accepted},
        {"circular closed", true, Case::Close, QDialog::Rejected},
        {"circular taken by Return", true, Case::Return, QDialog::Accepted},
        {"circular left by Escape", true, Case::Escape, QDialog::Rejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QDialog> dialog;
        QPushButton* accept = nullptr;
        if (c.circular) {
            auto* page = new CSebiCircular;
            accept = page->AcceptButton();
            EXPECT_EQ(page->windowTitle(), "Risk Disclosure");
            EXPECT_EQ(accept->text(), "I Understand");
            dialog.reset(page);
        } else {
            auto* page = new CDHTMLDialogDlg;
            accept = page->AcceptButton();
            EXPECT_EQ(page->windowTitle(), "Terms & Condition");
            EXPECT_EQ(page->RejectButton()->text(), "Reject");
            dialog.reset(page);
        }
        QTimer::singleShot(0, dialog.get(), [&] {
            if (c.action == Case::Click) {
                accept->click();
            } else if (c.action == Case::Close) {
                dialog->close();
            } else {
                // The key goes where the user's focus is; unused there, it reaches the page.
                QWidget* focus = dialog->focusWidget() != nullptr ? dialog->focusWidget() : dialog.get();
                QKeyEvent press(QEvent::KeyPress, c.action == Case::Return ? Qt::Key_Return : Qt::Key_Escape,
                                Qt::NoModifier);
                QApplication::sendEvent(focus, &press);
            }
        });
        // A key that did nothing leaves the page open: the test ends it as a failure.
        QTimer::singleShot(2000, dialog.get(), [&] { dialog->done(-1); });
        EXPECT_EQ(dialog->exec(), c.expected);
    }
}

// The real frame and session root against both loopback servers: the terms page accepted,
// the login dialog typed into, the session's downloads to the end, and the frame captured.
TEST(FrameEndToEnd, TermsPageTypedLogInAndTheLiveFrame)
{
    TheApp();
    VRK::Base::InstallKeys("", "");
    VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
    FrameTests::LoopbackServers servers("korvu_frame_login");
    ASSERT_TRUE(servers.started);
    namespace fs = std::filesystem;
    const fs::path& root = servers.root;
    const std::string& config = servers.config;
    VRK::Loopback::CBroadcastServer& broadcast = servers.broadcast;
    const VRK::Loopback::LoginMarketOptions& market = servers.market;
    VRK::Loopback::CAccessServer& access = *servers.access;

    VRK::UI::CWindowTargets targets;
    VRK::KORV::SessionRootSeams seams;
    seams.MainFrame = &targets.Target(VRK::UI::WindowRole::MainFrame);
    seams.CloseTargets = [&targets] { targets.CloseAll(); };
    VRK::KORV::SessionRootOptions options;
    options.StoreFolder = root.string();
    options.ConfigIniPath = config;
    options.StopWait = std::chrono::milliseconds(5000);
    auto sessions = std::make_unique<CSessionRoot>(seams, options);
    VRK::UI::CScriptedMessageBox box;

    int termsShown = 0;
    FrameTests::FakeFrameLogin fakes;
    fakes.dialogs.termsPage = [&](QWidget* owner) {
        ++termsShown;
        CDHTMLDialogDlg page(owner);
        QTimer::singleShot(10, &page, [&page] { page.AcceptButton()->click(); });
        return page.exec() == QDialog::Accepted;
    };
    FrameTests::AnswerLogInDialog(fakes, *sessions, box, config, market.LoginId, true);
    const int& connects = fakes.session.connects;
    const int& completed = fakes.plugins.completed;

    CAppGlobals globals;
    MainFrameContext context;
    context.globals = &globals;
    context.login = &sessions->Login();
    context.net = &sessions->Net();
    context.messageBox = &box;
    context.target = &targets.Target(VRK::UI::WindowRole::MainFrame);
    context.loginServices = &fakes.services;
    Fakes::FakeSessionView session;
    session.connection = "Connected";
    context.session = &session;
    context.timings.clockMs = 20;  // the title and the traffic pane within the test's turns
    auto frame = std::make_unique<CMainFrame>(std::move(context));
    ASSERT_TRUE(frame->OnCreate());
    targets.Target(VRK::UI::WindowRole::MainFrame).Attach(frame.get());
    frame->resize(1280, 800);
    frame->show();

    globals.g_LoggedIn = false;
    frame->LoginFlow().OnLogIn();
    EXPECT_EQ(termsShown, 1);
    EXPECT_EQ(connects, 1);
    EXPECT_TRUE(RunUntil([&] { return completed == 1; })) << box.Shown().size();
    EXPECT_TRUE(frame->LoginFlow().LoginAccepted());
    EXPECT_EQ(frame->windowTitle().contains(QString::fromStdString(market.LoginId)), true)
        << frame->windowTitle().toStdString();
    // The clock's next turns show the session in the traffic pane.
    EXPECT_TRUE(RunUntil([&] { return frame->StatusBar().TrafficPane()->text() != kLoginToContinue; }));

    // Log-out: the server answers and closes the line; the second closed message opens the
    // dialog again, and the same session logs in once more.
    box.Script(VRK::UI::IDYES);
    frame->LoginFlow().OnLogOut();
    EXPECT_TRUE(RunUntil([&] { return completed == 2; })) << box.Shown().size();
    EXPECT_EQ(connects, 2);
    EXPECT_EQ(access.Connections(), 2);
    EXPECT_EQ(access.CountCode(VRK::Net::MSG_LOGOUT_REPLY), 1u);

    frame->KillTimers();
    targets.CloseAll();
    EXPECT_TRUE(sessions->Shutdown());
    frame.reset();
    sessions.reset();
    access.Stop();
    broadcast.Stop();
    ::unsetenv("KORVU_HOME");
    fs::remove_all(root);
}

}  // namespace
