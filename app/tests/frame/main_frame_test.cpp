// The application object and the main frame offscreen: creation with fakes, a throwing
// handler under the guarded delivery, the nested-loop tick counts with a box open from
// timer 1, and quotes from the loopback broadcast server reaching the positions entry and
// a watch callback on the UI thread.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QLabel>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "app/app_object.h"
#include "app/tests/fakes/frame_context_fakes.h"
#include "app/frame/commands/frame_commands.h"
#include "app/frame/documents/korvu_doc.h"
#include "app/frame/layout/property_bar.h"
#include "app/frame/layout/tab_group_area.h"
#include "app/frame/main_frame.h"
#include "app/settings/app_settings.h"
#include "app/shell_globals.h"
#include "app/tests/frame/frame_test_support.h"
#include "app/tests/main_frame_access.h"
#include "base/app_globals.h"
#include "base/records/shortcut_file.h"
#include "base/session_codes/window_messages.h"
#include "base/version.h"
#include "base/wire/tag_value.h"
#include "net/broadcast/broadcast_client.h"
#include "net/broadcast/position_quote_sink.h"
#include "net/broadcast/quote_consumers.h"
#include "net/broadcast/session_hub.h"
#include "platform/tests/temp_folder.h"
#include "plugins/plugin_host.h"
#include "tools/broadcast_server.h"
#include "ui/message_box.h"
#include "ui/xml/xml_settings.h"

using namespace VRK::KORV;

namespace {

using FrameTests::RunUntil;
using FrameTests::TheApp;

// The program's one application object (a second one would leak the first's colour map).
CKORVUApp& App() { return TheApp(); }

// Runs the application's loop until done() or about five seconds (a failing test ends).

class FakeHooks : public IMainFrameHooks {
public:
    PositionTotals GetPositionTotals() override { return totals; }
    void ProcessPendingEOD() override { ++eod; }
    int HandlePluginData(VRK::Base::CTagValueMessage& message) override
    {
        VRK::Base::CTagValueReader reader(message);
        codes.push_back(reader.GetCode());
        return 1;
    }
    void OnPluginTimer(int id) override { ++pluginTimer[id]; }
    bool PluginsLoaded() override { return pluginsLoaded; }
    void InitializePluginInventory() override { ++inventoryStarts; }
    void CancelLoginOrders() override { ++cancels; }
    void ShowBreachMessage(const std::string& text) override { breachWindows.push_back(text); }

    PositionTotals totals;
    bool pluginsLoaded = false;
    int inventoryStarts = 0;
    int eod = 0;
    int cancels = 0;
    std::vector<std::uint16_t> codes;
    std::map<int, int> pluginTimer;
    std::vector<std::string> breachWindows;
};

// The frame's session (user type 3 unless a test says) and program, which outlive the
// frames the tests make.
Fakes::FakeSessionView& Session()
{
    static Fakes::FakeSessionView session;
    return session;
}

MainFrameContext Context(FakeHooks& hooks)
{
    static Fakes::FakeProgramState program;
    program.app = &App();
    Session() = Fakes::FakeSessionView();
    MainFrameContext context;
    context.hooks = &hooks;
    context.program = &program;
    // Long enough that no timer fires unless a test shortens it.
    context.timings = {3'600'000, 3'600'000, 3'600'000, 3'600'000};
    return context;
}

TEST(MainFrame, CreationMakesPanesTimersAndStartsThePluginInventoryOnce)
{
    App();
    FakeHooks hooks;
    CMainFrame frame(Context(hooks));
    EXPECT_EQ(frame.Timer(kTimerClock), nullptr);
    ASSERT_TRUE(frame.OnCreate());
    EXPECT_EQ(hooks.inventoryStarts, 1);

    ASSERT_EQ(frame.StatusBar().PaneCount(), static_cast<std::size_t>(kStatusPaneCount));
    EXPECT_EQ(frame.StatusBar().TrafficPane()->text().toStdString(), kLoginToContinue);
    // No chat plug-in registered: the chat pane is empty.
    EXPECT_EQ(frame.StatusBar().ChatPane()->text().toStdString(), "");
    EXPECT_EQ(frame.StatusBar().ErrorPane()->text().toStdString(), "ErrorReport");
    // Offscreen the keyboard's lock states cannot be told: the lock panes stay empty.
    EXPECT_EQ(frame.StatusBar().Pane(10)->text().toStdString(), "");
    const std::pair<int, int> timers[] = {
        {kTimerClock, 1000}, {kTimerIdleLock, 1000}, {kTimerDrain, 100}, {kTimerSpare, 200}};
    MainFrameContext real;
    for (const auto& [id, period] : timers) {
        ASSERT_NE(frame.Timer(id), nullptr) << id;
        // The spare id has no work, so it never wakes the program; nor does the idle check
        // while locking is off (no settings here).
        EXPECT_EQ(frame.Timer(id)->isActive(), id != kTimerSpare && id != kTimerIdleLock) << id;
    }
    EXPECT_EQ(real.timings.clockMs, 1000);
    EXPECT_EQ(real.timings.idleLockMs, 1000);
    EXPECT_EQ(real.timings.drainMs, 100);
    EXPECT_EQ(real.timings.spareMs, 200);
    EXPECT_TRUE(frame.Workspace().LayoutPending());
    EXPECT_TRUE(frame.LoginFlow().ReloginOnClose());
    EXPECT_EQ(MainFrameAccess::FirstStyledPane(frame), 1);
    EXPECT_EQ(frame.StatusBar().MessagePane(), frame.StatusBar().Pane(4));
    EXPECT_EQ(frame.StatusBar().TrafficPane(), frame.StatusBar().Pane(7));
}

TEST(MainFrame, CreationLoadsTheShortcutProfileWhenAsked)
{
    App();
    VRK::Test::CTempFolder folder;
    ::setenv("KORVU_HOME", folder.Path().c_str(), 1);
    FakeHooks hooks;
    {
        CShortcutTables tables;
        MainFrameContext context = Context(hooks);
        context.loadShortcuts = true;
        context.shortcuts = &tables;
        CMainFrame frame(std::move(context));
        ASSERT_TRUE(frame.OnCreate());
        ASSERT_NE(frame.ShortcutFile(), nullptr);
        EXPECT_EQ(frame.ShortcutFile()->Folder().rfind(folder.Path(), 0), 0u);
        EXPECT_EQ(&frame.ShortcutFile()->Tables(), &tables);
        // The default scheme is what the load found in use.
        EXPECT_EQ(tables.CurrentScheme, kDefaultShortcutScheme);
        frame.KillTimers();
    }
    ::unsetenv("KORVU_HOME");
}

// An event delivered on a thread of its own (as Qt's D-Bus thread does) is not a level of
// the UI thread's nesting: while its handler runs, the UI thread still reads depth 0.
TEST(KORVUApp, AnotherThreadsEventLeavesTheDepthAlone)
{
    CKORVUApp& app = App();
    std::promise<void> inside;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    QThread worker;
    worker.start();
    QObject receiver;
    receiver.moveToThread(&worker);
    QMetaObject::invokeMethod(&receiver, [&inside, released] {
        inside.set_value();
        released.wait();
    });
    inside.get_future().wait();
    EXPECT_EQ(app.PumpDepth(), 0);
    release.set_value();
    worker.quit();
    worker.wait();
    EXPECT_EQ(app.PumpDepth(), 0);
}

class Thrower : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User)
            throw std::runtime_error("handler fault");
        return QObject::event(event);
    }
};

TEST(KORVUApp, AThrowingHandlerLeavesTheLoopRunning)
{
    VRK::Test::CTempFolder folder;
    // The dump log goes under the application folder.
    ::setenv("KORVU_HOME", folder.Path().c_str(), 1);
    CKORVUApp& app = App();
    const int thrownBefore = app.ThrownHandlers();
    Thrower thrower;
    bool after = false;
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QTimer::singleShot(0, &thrower, [&] { after = true; });
    ASSERT_TRUE(RunUntil([&] { return after; }));
    EXPECT_EQ(app.ThrownHandlers(), thrownBefore + 1);
    EXPECT_EQ(app.PumpDepth(), 0);
    // The loop goes on: a later event is still delivered.
    bool later = false;
    QTimer::singleShot(0, &thrower, [&] { later = true; });
    EXPECT_TRUE(RunUntil([&] { return later; }));
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("DUMP")));
    ::unsetenv("KORVU_HOME");
}

// A box that, while shown, runs its own loop through the application (as a modal box
// does) until both the drain and a plug-in timer ticked often enough.
class NestedLoopBox : public VRK::UI::IMessageBox {
public:
    int Show(void*, const VRK::UI::MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        drainTicksAtOpen = drainTicks;
        pluginTicksAtOpen = pluginTicks;
        drainsAtOpen = frame->DrainRuns();
        firesAtOpen = hooks->pluginTimer[kPluginTimer];
        depthInside = -1;
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            depthInside = App().PumpDepth();
            if (drainTicks - drainTicksAtOpen >= 20 && pluginTicks - pluginTicksAtOpen >= 20)
                loop.quit();
        });
        poll.start(1);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        drainTicksInside = drainTicks - drainTicksAtOpen;
        pluginTicksInside = pluginTicks - pluginTicksAtOpen;
        drainsInside = frame->DrainRuns() - drainsAtOpen;
        firesInside = hooks->pluginTimer[kPluginTimer] - firesAtOpen;
        return VRK::UI::IDOK;
    }
    static constexpr int kPluginTimer = 1001;
    CMainFrame* frame = nullptr;
    FakeHooks* hooks = nullptr;
    int drainTicks = 0, pluginTicks = 0;
    int drainTicksAtOpen = 0, pluginTicksAtOpen = 0, drainsAtOpen = 0, firesAtOpen = 0;
    int drainTicksInside = 0, pluginTicksInside = 0, drainsInside = 0, firesInside = 0;
    int depthInside = 0;
    std::vector<std::string> texts;
};

TEST(MainFrame, ABoxFromTimerOneHalvesTheDrainAndPluginTimers)
{
    App();
    FakeHooks hooks;
    hooks.pluginsLoaded = true;
    hooks.totals.DayMTM = -6000;
    NestedLoopBox box;
    MainFrameContext context = Context(hooks);
    context.messageBox = &box;
    Session().userType = 3;
    context.session = &Session();
    // The periods of 1000, 100 and 100 ms scaled down a hundredfold.
    context.timings.clockMs = 10;
    context.timings.drainMs = 1;
    CMainFrame frame(std::move(context));
    box.frame = &frame;
    box.hooks = &hooks;
    frame.UserRisk().m_strRiskBasis = u"Day";
    frame.UserRisk().m_dM2MLimit = 5000;
    frame.UserRisk().m_bM2MRiskArmed = true;
    ASSERT_TRUE(frame.OnCreate());
    frame.SetPluginTimer(NestedLoopBox::kPluginTimer, 1);
    QObject::connect(frame.Timer(kTimerDrain), &QTimer::timeout, [&] { ++box.drainTicks; });
    QObject::connect(frame.Timer(NestedLoopBox::kPluginTimer), &QTimer::timeout, [&] { ++box.pluginTicks; });

    ASSERT_TRUE(RunUntil([&] { return !box.texts.empty() && box.drainTicksInside > 0; }));
    EXPECT_EQ(box.texts, (std::vector<std::string>{"Day M2M has been breached."}));
    EXPECT_EQ(box.depthInside, 2);
    ASSERT_GE(box.drainTicksInside, 20);
    ASSERT_GE(box.pluginTicksInside, 20);
    // Every second tick inside one nested loop.
    EXPECT_EQ(box.drainsInside, box.drainTicksInside / 2);
    EXPECT_EQ(box.firesInside, box.pluginTicksInside / 2);
    // The breach stopped the strategies and cancelled once.
    EXPECT_EQ(hooks.cancels, 1);
    ASSERT_FALSE(hooks.codes.empty());
    EXPECT_EQ(hooks.codes[0], kPlgStopStrategies);
    frame.KillTimers();
}

TEST(MainFrame, APluginTimerOfWholeClockPeriodsTicksOnTheClocksTickWithNoTimerOfItsOwn)
{
    App();
    FakeHooks hooks;
    MainFrameContext context = Context(hooks);
    const int clockMs = context.timings.clockMs;
    CMainFrame frame(std::move(context));
    ASSERT_TRUE(frame.OnCreate());
    constexpr int kEveryOther = 2001, kOwnPhase = 2002;
    frame.SetPluginTimer(kEveryOther, 2 * clockMs);
    frame.SetPluginTimer(kOwnPhase, clockMs + 1);
    EXPECT_EQ(frame.Timer(kEveryOther), nullptr);
    ASSERT_NE(frame.Timer(kOwnPhase), nullptr);
    EXPECT_TRUE(frame.Timer(kOwnPhase)->isActive());
    for (int tick = 0; tick < 4; ++tick)
        frame.OnTimer(kTimerClock);
    EXPECT_EQ(hooks.pluginTimer[kEveryOther], 2);
    EXPECT_EQ(hooks.pluginTimer[kOwnPhase], 0);

    // Set again to a period of its own: its own timer, the clock carries it no more.
    frame.SetPluginTimer(kEveryOther, 3);
    ASSERT_NE(frame.Timer(kEveryOther), nullptr);
    EXPECT_TRUE(frame.Timer(kEveryOther)->isActive());
    frame.OnTimer(kTimerClock);
    EXPECT_EQ(hooks.pluginTimer[kEveryOther], 2);
    // And back: its own timer stops; a kill ends its ticks.
    frame.SetPluginTimer(kEveryOther, clockMs);
    EXPECT_FALSE(frame.Timer(kEveryOther)->isActive());
    frame.OnTimer(kTimerClock);
    EXPECT_EQ(hooks.pluginTimer[kEveryOther], 3);
    frame.KillPluginTimer(kEveryOther);
    frame.OnTimer(kTimerClock);
    EXPECT_EQ(hooks.pluginTimer[kEveryOther], 3);
    frame.KillTimers();
}

TEST(MainFrame, ClockTickWritesTheTitleTrafficAndFigures)
{
    App();
    FakeHooks hooks;
    hooks.totals.DayMTM = -1234.0;
    hooks.totals.LongQty = 150;
    hooks.totals.ShortQty = 50;
    VRK::Net::SessionHub net;
    VRK::KORV::LoginInfo login;
    login.SetLoginId("U1");
    CAppGlobals globals;
    MainFrameContext context = Context(hooks);
    context.globals = &globals;
    context.net = &net;
    context.login = &login;
    Session().userType = 3;
    Session().account = "Acme";
    Session().connection = "Connected";
    context.session = &Session();
    context.localTime = [] {
        std::tm t{};
        t.tm_mday = 5;
        t.tm_mon = 2;
        t.tm_year = 124;
        t.tm_hour = 9;
        t.tm_min = 7;
        t.tm_sec = 2;
        return t;
    };
    CMainFrame frame(std::move(context));
    ASSERT_TRUE(frame.OnCreate());
    net.AddTcpBytes(128000);
    globals.g_LoggedIn = true;
    frame.OnTimer(kTimerClock);
    EXPECT_EQ(frame.StatusBar().TrafficPane()->text().toStdString(), "Connected 1000/kbps");
    EXPECT_EQ(net.TakeTcpBytes(), 0u);
    EXPECT_EQ(frame.windowTitle().toStdString(),
              "KORVU (" + std::string(VRK::Base::VersionText()) + ")(KORVU Trading Terminal)              (Client: U1 - Acme)");
    EXPECT_DOUBLE_EQ(frame.ShownM2M(), -1234.0);
    EXPECT_EQ(frame.ShownBuyQty(), 150);
    EXPECT_EQ(frame.Figures().Button(kButtonNetQty)->text().trimmed().toStdString(), "100");
    // Plug-ins not loaded: no risk check, whatever the figures.
    EXPECT_EQ(hooks.cancels, 0);

    // Logged out: the next tick leaves nothing of the user in the title or the figures.
    globals.g_LoggedIn = false;
    frame.OnTimer(kTimerClock);
    EXPECT_EQ(frame.windowTitle().toStdString().find("U1"), std::string::npos) << frame.windowTitle().toStdString();
    EXPECT_DOUBLE_EQ(frame.ShownM2M(), 0.0);
    EXPECT_EQ(frame.ShownBuyQty(), 0);
    EXPECT_EQ(frame.Figures().Button(kButtonNetQty)->text().trimmed().toStdString(), "0");
    frame.KillTimers();
}

TEST(MainFrame, DocumentsOpenWithTheirTitleMark)
{
    App();
    FakeHooks hooks;
    CMainFrame frame(Context(hooks));
    ASSERT_TRUE(frame.OnCreate());
    VRK::Test::CTempFolder folder;
    const std::string path = folder.File("notes.txt");
    {
        std::ofstream out(path);
        out << "hello";
    }
    CKORVUView* view = frame.OpenDocumentFile(path);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->toPlainText().toStdString(), "hello");
    QTabWidget* group = frame.MDIArea().GroupOf(view);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->tabText(group->indexOf(view)).toStdString(), "notes.txt");
    view->appendPlainText("more");
    EXPECT_EQ(group->tabText(group->indexOf(view)).toStdString(), "notes.txt *");
    ASSERT_TRUE(view->OnSaveDocument());
    EXPECT_EQ(group->tabText(group->indexOf(view)).toStdString(), "notes.txt");
    EXPECT_EQ(frame.OpenDocumentFile(folder.File("absent.txt")), nullptr);
    CKORVUView* second = frame.OnFileNew();
    EXPECT_EQ(frame.MDIArea().PageCount(), 2);
    EXPECT_TRUE(frame.MDIArea().MoveToNewGroup(second));
    EXPECT_EQ(frame.MDIArea().GroupCount(), 2);
    frame.KillTimers();
}

TEST(MainFrame, RmsSquareUpStopsStrategiesAndTells)
{
    App();
    FakeHooks hooks;
    VRK::UI::CScriptedMessageBox box;
    MainFrameContext context = Context(hooks);
    context.messageBox = &box;
    CMainFrame frame(std::move(context));
    ASSERT_TRUE(frame.OnCreate());
    frame.OnWindowMessage(VRK::Net::WM_RMS_SQUARE_UP, 0, 0);
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0].caption, "RMSM2MSquareUp");
    EXPECT_EQ(hooks.codes, (std::vector<std::uint16_t>{kPlgStopStrategies}));
    EXPECT_EQ(hooks.cancels, 0);  // it cancels no orders itself
    frame.OnWindowMessage(VRK::Net::WM_NETPOSITION_RECALC, 0, 0);
    EXPECT_EQ(hooks.eod, 1);
    frame.SessionEvents().OnChat();
    EXPECT_EQ(hooks.codes.back(), kPlgShowChat);
    frame.KillTimers();
}

// The Global Property pane checks a limit against the engine's figures the hooks give: a
// loss of 1500 on the expiry basis refuses an M2M limit of 1000.
TEST(MainFrame, GlobalPropertyRefusesALimitTheEnginesLossIsAlreadyPast)
{
    App();
    VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
    VRK::UI::CVRKPXMLSettings::ResetTrees();
    FakeHooks hooks;
    hooks.totals.TotalMTM = -1500;
    AppSettings settings;
    VRK::UI::CScriptedMessageBox box;
    CAppGlobals globals;
    globals.SetMessageBox(&box);
    MainFrameContext context = Context(hooks);
    context.settings = &settings;
    context.globals = &globals;
    Session().userType = 3;
    context.session = &Session();
    CMainFrame frame(std::move(context));
    ASSERT_TRUE(frame.OnCreate());
    ASSERT_EQ(frame.UserRisk().m_strRiskBasis, u"Expiry");
    auto* pane = frame.findChild<CPropertyBar*>();
    ASSERT_NE(pane, nullptr);
    frame.Commands().OnGlobalProperty();
    VRK::UI::CVRKPProp* m2m = pane->GetList().GetList().FindItemByName(u"M2M");
    ASSERT_NE(m2m, nullptr);
    m2m->SetValue(VRK::UI::CPropertyValue::Double(1000));
    pane->OnSettingsPropertyChanged(m2m);
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0].text, "Entered M2M: 1000.00 is less than Current Expiry M2M: -1500.00");
    EXPECT_FALSE(frame.UserRisk().m_bM2MRiskArmed);
    frame.KillTimers();
    VRK::UI::CVRKPXMLSettings::ResetTrees();
}

// The idle check's timer runs only while "LockWorkSpace" is on: off at creation it stays
// stopped, switched on in the Global Property pane it starts, switched off it stops; a frame
// made with locking on starts it at once.
TEST(MainFrame, TheIdleCheckRunsOnlyWhileLockingIsOn)
{
    App();
    VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
    VRK::UI::CVRKPXMLSettings::ResetTrees();
    FakeHooks hooks;
    AppSettings settings;
    CAppGlobals globals;
    {
        MainFrameContext context = Context(hooks);
        context.settings = &settings;
        context.globals = &globals;
        CMainFrame frame(std::move(context));
        ASSERT_TRUE(frame.OnCreate());
        ASSERT_FALSE(settings.m_bLockWorkSpace.load());
        EXPECT_FALSE(frame.Timer(kTimerIdleLock)->isActive());
        auto* pane = frame.findChild<CPropertyBar*>();
        ASSERT_NE(pane, nullptr);
        frame.Commands().OnGlobalProperty();
        VRK::UI::CVRKPProp* lock = pane->GetList().GetList().FindItemByName(u"LockWorkSpace");
        ASSERT_NE(lock, nullptr);
        for (const bool on : {true, false, true}) {
            lock->SetValue(VRK::UI::CPropertyValue::Bool(on));
            pane->OnSettingsPropertyChanged(lock);
            EXPECT_EQ(settings.m_bLockWorkSpace.load(), on);
            EXPECT_EQ(frame.Timer(kTimerIdleLock)->isActive(), on) << on;
        }
        frame.KillTimers();
    }
    MainFrameContext context = Context(hooks);
    context.settings = &settings;
    context.globals = &globals;
    CMainFrame frame(std::move(context));
    ASSERT_TRUE(frame.OnCreate());
    ASSERT_TRUE(settings.m_bLockWorkSpace.load());
    EXPECT_TRUE(frame.Timer(kTimerIdleLock)->isActive());
    frame.KillTimers();
    VRK::UI::CVRKPXMLSettings::ResetTrees();
}

TEST(MainFrame, TabSettingsAddOrRemoveTheOrderButtonsById)
{
    App();
    FakeHooks hooks;
    std::int32_t userType = 3;
    MainFrameContext context = Context(hooks);
    Session().userType = userType;
    context.session = &Session();
    CMainFrame frame(std::move(context));
    ASSERT_TRUE(frame.OnCreate());
    MDITabSettings settings;
    settings.oneNoteTabs = true;
    frame.ApplyMDITabSettings(settings);
    EXPECT_EQ(frame.LastTabStyle(), 4);
    ASSERT_NE(frame.Figures().Button(kCommandCancelAll), nullptr);
    ASSERT_NE(frame.Figures().Button(kCommandStopAll), nullptr);
    EXPECT_EQ(hooks.codes.back(), kPlgThemeChanged);
    // Applied twice: still one of each.
    frame.ApplyMDITabSettings(settings);
    int commandButtons = 0;
    for (QToolButton* button : frame.Figures().Bar()->findChildren<QToolButton*>())
        commandButtons += button->property("command").isValid() ? 1 : 0;
    EXPECT_EQ(commandButtons, 7);

    // A user type that does not trade loses exactly those two, whatever their positions;
    // the figures stay.
    Session().userType = 13;
    frame.ApplyMDITabSettings(settings);
    EXPECT_EQ(frame.Figures().Button(kCommandCancelAll), nullptr);
    EXPECT_EQ(frame.Figures().Button(kCommandStopAll), nullptr);
    for (int command : {kButtonM2M, kButtonBuyQty, kButtonSellQty, kButtonNetQty, kButtonUseBalance})
        EXPECT_NE(frame.Figures().Button(command), nullptr) << command;
    frame.ApplyMDITabSettings(settings);
    EXPECT_NE(frame.Figures().Button(kButtonM2M), nullptr);
    frame.KillTimers();
}

// ---- quotes from the loopback broadcast server -------------------------------------------

class RecordingQuotes : public IPositionQuoteSink {
public:
    void OnPriceUpdate(const VRK::Net::ContractKey& key, double ltp, double, double, double) override
    {
        threads.push_back(std::this_thread::get_id());
        keys.emplace_back(key.SecurityID);
        prices.push_back(ltp);
    }
    std::vector<std::thread::id> threads;
    std::vector<std::string> keys;
    std::vector<double> prices;
};

std::atomic<int> g_watchCalls{0};
std::thread::id g_watchThread;

TEST(MainFrame, LoopbackQuotesReachThePositionsEntryAndAWatchCallbackOnTheUiThread)
{
    App();
    VRK::Net::SessionHub net;
    net.Login().SetLoginId("dealer1");
    net.Login().SetUserExchanges({"NSECM", "NSEFO"});
    VRK::Plugins::CPluginHost dispatch;
    dispatch.SetQuoteRegistries(&net.Feed().WatchCallbacks(), &net.Feed().DepthCallbacks());
    RecordingQuotes quotes;
    VRK::Net::CQuoteConsumers consumers(&quotes, &dispatch);
    net.SetPluginHost(&dispatch);

    VRK::Loopback::CBroadcastServer server;
    ASSERT_TRUE(server.Start());
    FakeHooks hooks;
    MainFrameContext context = Context(hooks);
    context.net = &net;
    context.dispatch = &consumers;
    context.timings.drainMs = 5;
    CMainFrame frame(std::move(context));
    ASSERT_TRUE(frame.OnCreate());

    auto client = std::make_unique<VRK::Net::CaBroadcast>(net);
    ASSERT_TRUE(client->InitializeBroadCast("127.0.0.1:" + std::to_string(server.Port())));
    const VRK::Net::BroadCastRecord records[2] = {VRK::Loopback::MakeLoopbackQuote(1, 1),
                                                  VRK::Loopback::MakeLoopbackQuote(2, 1)};
    client->AddBroadCastRequest(records[0].Key, VRK::Net::kSubscribeDepth, 0);
    // A plug-in's watch callback, of the type the host calls it through.
    const KorvuWatchCallback watch = [](const KorvuBroadCastRecord*) {
        g_watchThread = std::this_thread::get_id();
        ++g_watchCalls;
    };
    net.Feed().WatchCallbacks().AddRef(records[1].Key, reinterpret_cast<VRK::Net::RecordCallback>(watch));
    ASSERT_TRUE(RunUntil([&] { return server.ConnectionCount() > 0; }));
    ASSERT_TRUE(server.SendQuotes(records, 2));
    ASSERT_TRUE(RunUntil([&] { return g_watchCalls > 0 && quotes.keys.size() >= 2; }));
    const std::thread::id ui = std::this_thread::get_id();
    for (const std::thread::id& thread : quotes.threads)
        EXPECT_EQ(thread, ui);
    EXPECT_EQ(g_watchThread, ui);
    EXPECT_NE(std::find(quotes.keys.begin(), quotes.keys.end(), std::string(records[0].Key.SecurityID)),
              quotes.keys.end());
    EXPECT_NE(std::find(quotes.keys.begin(), quotes.keys.end(), std::string(records[1].Key.SecurityID)),
              quotes.keys.end());
    client.reset();
    frame.KillTimers();
}

}  // namespace
