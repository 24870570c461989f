// The session's events in the program's wiring: an order event the server sends reaches the
// frame's log queue through the events' feed and is handled there once; a chat plug-in that
// registers through the sessions' root shows the frame's chat pane, from any thread.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/events/frame_events.h"
#include "app/events/plugin_frame_services.h"
#include "app/events/sound_play_queue.h"
#include "app/frame/dialogs/terms_dialogs.h"
#include "app/frame/flows/frame_login_services.h"
#include "app/frame/main_frame.h"
#include "app/frame/status/route_notification.h"
#include "app/frame/status/status_bar.h"
#include "app/frame/status/status_bar_rules.h"
#include "app/session_root.h"
#include "app/shell_globals.h"
#include "app/tests/frame/frame_test_support.h"
#include "base/app_globals.h"
#include "base/records/order_record.h"
#include "base/records/order_store.h"
#include "base/tags.h"
#include "base/wire/rc4_key.h"
#include "base/wire/tag_value.h"
#include "net/access/access_client.h"
#include "net/access/server_table.h"
#include "net/wire/message_codes.h"
#include "platform/tests/temp_folder.h"
#include "plugins/plugin_host.h"
#include "ui/login/login_dialog.h"
#include "ui/mask_edit.h"
#include "ui/message_box.h"
#include "ui/window_targets.h"
#include "ui/xml/xml_settings.h"

using namespace VRK::KORV;

namespace {

using FrameTests::RunUntil;
using FrameTests::TheApp;

// Plays nothing. Thread: the sound thread.
class SilentPlayer : public ISoundPlayer {
public:
    void Play(const std::string&) override {}
    void Abort() override {}
};

// The order events' notifications, from the queue's thread. Thread: any; m_lock guards all.
struct RecordedRoutes {
    // Joins both parts into one string, so that a single comparison of vectors checks category,
    // text and order together.
    void Add(const std::string& category, const std::string& text)
    {
        std::lock_guard guard(lock);
        routes.push_back(category + "|" + text);
    }
    // Returns a copy made under the lock, so the test can compare it while the queue's thread may
    // still be adding.
    std::vector<std::string> Copy()
    {
        std::lock_guard guard(lock);
        return routes;
    }
    std::mutex lock;
    std::vector<std::string> routes;
};

// Event services for a test: silent, with the least work for the verifier, and with a startup
// timer of one hour so that it does not fire while the test runs.
std::unique_ptr<CFrameEvents> MakeEvents(const std::string& folder)
{
    FrameEventsOptions options;
    options.soundsFolder = folder;
    options.player = std::make_shared<SilentPlayer>();
    options.verifierIterations = 1;
    options.startupTimerPeriod = std::chrono::hours(1);
    return std::make_unique<CFrameEvents>(std::move(options));
}

TEST(FrameEndToEnd, AServerOrderEventReachesTheFrameQueueOnce)
{
    TheApp();
    VRK::Base::InstallKeys("", "");
    VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
    FrameTests::LoopbackServers servers("korvu_frame_orders");
    ASSERT_TRUE(servers.started);
    const VRK::Loopback::LoginMarketOptions& market = servers.market;
    auto events = MakeEvents(servers.root.string());

    VRK::UI::CWindowTargets targets;
    SessionRootSeams seams;
    seams.MainFrame = &targets.Target(VRK::UI::WindowRole::MainFrame);
    seams.CloseTargets = [&targets] { targets.CloseAll(); };
    // Joins the two halves: what the session pushes goes into the feed, and the frame's queue
    // takes it from there. The events are therefore created before the sessions and outlive them.
    seams.PushEvent = events->LogFeed().Pusher();
    SessionRootOptions options;
    options.StoreFolder = servers.root.string();
    options.ConfigIniPath = servers.config;
    options.StopWait = std::chrono::milliseconds(5000);
    auto sessions = std::make_unique<CSessionRoot>(seams, options);
    VRK::UI::CScriptedMessageBox box;

    RecordedRoutes routed;
    // Runs on the queue's thread and writes to `routed` by reference, so `routed` is declared
    // first and outlives the sink.
    COrderEventSink orderEvents(sessions->Orders(), [&routed](const std::string& category, const std::string& text) {
        routed.Add(category, text);
    });
    // Must be off, as the rejected orders' "Order Error" notifications are exactly what the test
    // counts.
    orderEvents.SuppressOrderErrors = false;

    FrameTests::FakeFrameLogin fakes;
    FrameTests::AnswerLogInDialog(fakes, *sessions, box, servers.config, market.LoginId, true);
    const int& completed = fakes.plugins.completed;

    CAppGlobals globals;
    MainFrameContext context;
    context.globals = &globals;
    context.login = &sessions->Login();
    context.net = &sessions->Net();
    context.messageBox = &box;
    context.target = &targets.Target(VRK::UI::WindowRole::MainFrame);
    context.loginServices = &fakes.services;
    context.events = events.get();
    context.orderEvents = &orderEvents;
    auto frame = std::make_unique<CMainFrame>(std::move(context));
    ASSERT_TRUE(frame->OnCreate());
    // The feed exists before the frame does; it is the frame's creation that attaches a queue to
    // it.
    EXPECT_TRUE(events->LogFeed().Attached()) << "the frame's queue takes the session's events once it runs";
    targets.Target(VRK::UI::WindowRole::MainFrame).Attach(frame.get());

    globals.g_LoggedIn = false;
    frame->LoginFlow().OnLogIn();
    ASSERT_TRUE(RunUntil([&] { return completed == 1; })) << box.Shown().size();
    // The log-in may push events of its own, so the test counts from here and not from zero.
    const std::size_t before = events->LogFeed().Pushed();

    // A working order of the resend map, then two rejected ones: each leaves the session
    // through the feed, and each rejection is the frame's "Order Error", once. The queue
    // keeps their order, so the last one's arrival says the first came only once.
    OrderRecord order = MakeEmptyOrder();
    std::snprintf(order.UserID, sizeof order.UserID, "%s", market.LoginId.c_str());
    // Changes the shared `order` and sends it to the connected client. Fields that are not set
    // here, such as the user, carry over from one call to the next.
    const auto send = [&](std::int32_t korvOrderId, std::int16_t rejectCode, const char* text,
                          std::int32_t field20068) {
        order.KORVOrderID = korvOrderId;
        // Gives each order its own key: 801 becomes 101, 802 becomes 102 and 803 becomes 103.
        order.OrderKey = korvOrderId - 700;
        order.OrderStatus = kOrderStatusPending;
        order.RejectCode = rejectCode;
        order.Field20068 = field20068;
        // snprintf is bounded by the field's size and always terminates it, so a longer text would
        // be cut, not overrun the record.
        std::snprintf(order.RejectText, sizeof order.RejectText, "%s", text);
        VRK::Base::CTagValueMessage message;
        // Encoded by the session's own order store, so sender and reader agree on the layout.
        sessions->Orders().EncodeOrder(message, order, nullptr, false, VRK::Net::MSG_ORDER_UPDATE);
        message.Finish();
        servers.access->SendToAll(VRK::Loopback::Packet(message.GetData(), message.GetData() + message.GetSize()));
    };
    // Reject code 0: this order counts as a pushed event but must not produce a notification.
    send(801, 0, "", 7);
    send(802, 17, "Price out of range", 0);
    send(803, 17, "Quantity out of range", 0);
    // Waits for two entries, not three. Had the first rejection been routed twice, the list would
    // begin with "Price out of range" two times and the comparison below would fail.
    ASSERT_TRUE(RunUntil([&] { return routed.Copy().size() >= 2; }, 10));
    EXPECT_EQ(routed.Copy(),
              (std::vector<std::string>{"Order Error|Price out of range", "Order Error|Quantity out of range"}));
    // Three orders, three pushes: the working order passes through the feed as well, although it
    // leaves no notification.
    EXPECT_EQ(events->LogFeed().Pushed(), before + 3);
    EXPECT_EQ(events->LogFeed().Dropped(), 0u);
    {
        // The order book is read under the store's lock, and the inner block releases it before
        // the shutdown below.
        std::lock_guard guard(sessions->Orders().ControlLock());
        EXPECT_EQ(sessions->Orders().OrderBookMap().count(801), 1u);
    }

    // The frame is destroyed while the sessions, the sink and the events it points to still exist.
    // The session is shut down first, so it no longer pushes while the queue is being detached.
    frame->KillTimers();
    targets.CloseAll();
    EXPECT_TRUE(sessions->Shutdown());
    frame.reset();
    EXPECT_FALSE(events->LogFeed().Attached()) << "the frame's close detaches its queue";
    sessions.reset();
    globals.g_LoggedIn = false;
}

TEST(PluginFrameSeam, AChatPluginRegisteringThroughTheRootShowsTheChatPane)
{
    TheApp();
    VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
    VRK::Test::CTempFolder folder;
    CShortcutTables shortcuts;
    CPluginFrameServices pluginFrame{shortcuts};
    SessionRootSeams seams;
    // Links the plug-in host's services to the frame services; the object is declared before the
    // sessions that keep its address.
    seams.PluginFrame = &pluginFrame;
    SessionRootOptions options;
    options.StoreFolder = folder.Path();
    options.ConfigIniPath = folder.File("config.ini");
    options.PluginFolder = folder.Path();
    auto sessions = std::make_unique<CSessionRoot>(seams, options);

    // The program's state: the chat switch is the plug-in frame services'.
    struct ChatState : IFrameProgramState {
        explicit ChatState(const CPluginFrameServices& services) : plugins(services) {}
        int PumpDepth() override { return 1; }
        // The only answer that matters here, and it is not stored twice: it reads the switch that
        // EnableChat sets. The other methods return neutral values.
        bool ChatEnabled() override { return plugins.ChatEnabled(); }
        int ErrorReportRecord(const VRK::Net::ErrorReportRecord*) override { return 0; }
        std::string WorkspacePath() override { return {}; }
        std::string BrokerName() override { return {}; }
        void SwitchLocalTrade(bool) override {}
        const CPluginFrameServices& plugins;
    } chat(pluginFrame);
    MainFrameContext context;
    context.program = &chat;
    auto frame = std::make_unique<CMainFrame>(std::move(context));
    ASSERT_TRUE(frame->OnCreate());
    // Until this call the services have no frame to update, so it comes after the creation and
    // before any plug-in registers.
    pluginFrame.SetFrame(frame.get());
    EXPECT_EQ(frame->StatusBar().Pane(kPaneChat)->text().toStdString(), "") << "no chat plug-in yet";

    // Plug-ins may register from their own threads: the pane follows on the UI thread.
    std::thread registering([&] { sessions->PluginHost().Services().EnableChat(); });
    // Joined first, so the switch is certain to be set when it is read on the next line. The
    // pane's text needs the UI thread's event loop and is therefore waited for.
    registering.join();
    EXPECT_TRUE(pluginFrame.ChatEnabled());
    ASSERT_TRUE(RunUntil([&] { return frame->StatusBar().Pane(kPaneChat)->text() == QStringLiteral("Chat"); }, 5));

    // Waiting messages show as a badge; the Chat command opens the chat and clears it.
    frame->StatusBar().SetChatBadge(3);
    // ASSERT, because the next lines dereference the optional.
    ASSERT_TRUE(frame->StatusBar().View()->Badge(kCommandChat).has_value());
    EXPECT_EQ(frame->StatusBar().View()->Badge(kCommandChat)->count, 3);
    frame->SessionEvents().OnChat();
    // The badge entry remains and its count drops to 0; the pane's own text is left alone.
    EXPECT_EQ(frame->StatusBar().View()->Badge(kCommandChat)->count, 0);
    EXPECT_EQ(frame->StatusBar().Pane(kPaneChat)->text().toStdString(), "Chat");

    // The plug-ins' timers go through the frame.
    frame->SetPluginTimer(40001, 3'600'000);
    sessions->PluginHost().Services().KillTimer(40001);

    // A frame that has gone is never reached.
    frame->KillTimers();
    // The test does not call SetFrame again, so the services still have to cope with the two calls
    // below after their frame has been destroyed.
    frame.reset();
    sessions->PluginHost().Services().EnableChat();
    sessions->PluginHost().Services().KillTimer(40001);
    sessions->Shutdown();
}

}  // namespace
