// The main frame's decisions without a window: title texts, traffic pane, the figures'
// change rule, the risk table, the timers' guards and tick counts, the throttle, and the
// documents' title mark.
#include "app/frame/frame_rules.h"

#include <gtest/gtest.h>

#include "app/frame/documents/korvu_doc.h"
#include "app/frame/main_frame.h"

using namespace VRK::KORV;

namespace {

TEST(FrameRules, ClockTextLeavesDayMonthAndYearUnpadded)
{
    std::tm local{};
    local.tm_mday = 5;
    local.tm_mon = 2;
    local.tm_year = 124;
    local.tm_hour = 9;
    local.tm_min = 7;
    local.tm_sec = 2;
    EXPECT_EQ(FormatClockText(local), "5/3/2024-09:07:02");
}

TEST(FrameRules, WorkspaceSaveNoticeSaysWhereOrThatItFailed)
{
    const struct {
        bool saved;
        const char* path;
        const char* notice;
    } cases[] = {
        {true, "/home/u/WorkSpace/WorkSpace.xml", "Workspace saved to /home/u/WorkSpace/WorkSpace.xml."},
        {false, "/ro/WorkSpace.xml", "The workspace could not be saved to /ro/WorkSpace.xml; the log tells why."},
        {false, "", "The workspace could not be saved: no workspace file is set."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkspaceSaveNotice(c.saved, c.path), c.notice) << c.path;
}

TEST(FrameRules, UserTextByUserType)
{
    struct Case {
        std::int32_t type;
        const char* account;
        const char* expected;
    };
    const Case cases[] = {
        {2, "", "Manager/Dealer: U1"},
        {3, "", "Client: U1"},
        {13, "", "Member: U1"},
        {14, "", "Branch: U1"},
        {0, "", "U1"},
        {7, "", "U1"},
        {3, "Acme Ltd", "Client: U1 - Acme Ltd"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatUserText(c.type, "U1", c.account), c.expected) << c.type;
}

TEST(FrameRules, TrafficText)
{
    struct Case {
        const char* connection;
        std::int64_t tcp;
        bool udpActive;
        std::int64_t udp;
        const char* expected;
    };
    const Case cases[] = {
        {"Connected", 128000, false, 0, "Connected 1000/kbps"},
        {"", 127, false, 0, "0/kbps"},
        {"Connected", 256, true, 262144, "Connected 2/kbps udp: 2/mbps"},
        {"Connected", 0, true, 131071, "Connected 0/kbps udp: 0/mbps"},
        {"Login TO Continue", 0, false, 999999, "Login TO Continue 0/kbps"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatTrafficText(c.connection, c.tcp, c.udpActive, c.udp), c.expected) << c.expected;
}

TEST(FrameRules, FigureChangesBeyondTheTolerance)
{
    struct Case {
        double shown;
        double now;
        bool changed;
    };
    const Case cases[] = {
        {0, 0, false},
        {0, 1e-9, false},
        {0, 2e-8, true},
        {100, 100 + 5e-9, false},
        // Relative: 1e-6 apart on a billion is within 1e-8 of the magnitude.
        {1e9, 1e9 + 1e-6, false},
        {1e9, 1e9 + 20, true},
        {-5000.5, -5000.5, false},
        {10, -10, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FigureChanged(c.shown, c.now), c.changed) << c.shown << " -> " << c.now;
}

TEST(FrameRules, RiskTable)
{
    struct Case {
        const char* name;
        std::u16string basis;
        double m2mLimit;
        std::int32_t qtyLimit;
        double netLimit;
        PositionTotals totals;
        std::vector<std::string> breaches;
    };
    PositionTotals dayLoss;
    dayLoss.DayMTM = -5000.5;
    PositionTotals daySmallLoss;
    daySmallLoss.DayMTM = -4999;
    PositionTotals dayGain;
    dayGain.DayMTM = 90000;
    PositionTotals dayQty;
    dayQty.DayTradedQty = 100;
    PositionTotals expiryNet;
    expiryNet.DayTurnover = -300;
    expiryNet.EODTurnover = -800;
    PositionTotals expiryLoss;
    expiryLoss.DayMTM = -10;
    expiryLoss.TotalMTM = -7000;
    const Case cases[] = {
        {"day M2M breached", u"Day", 5000, 0, 0, dayLoss, {"Day M2M has been breached."}},
        {"day M2M within", u"Day", 5000, 0, 0, daySmallLoss, {}},
        {"a gain never breaches", u"Day", 5000, 0, 0, dayGain, {}},
        {"day quantity at the limit", u"Day", 0, 100, 0, dayQty, {"Day Qty has been breached."}},
        {"quantity below the limit", u"Day", 0, 101, 0, dayQty, {}},
        {"expiry net value is day plus carried",
         u"Expiry",
         0,
         0,
         1000,
         expiryNet,
         {"Expiry NetValue has been breached."}},
        {"day net value alone is within", u"Day", 0, 0, 1000, expiryNet, {}},
        {"basis is case-sensitive", u"day", 5000, 0, 0, expiryLoss, {"Expiry M2M has been breached."}},
        {"an unset limit never breaches", u"Day", 1e-9, 0, 0, dayLoss, {}},
    };
    for (const Case& c : cases) {
        UserRiskState state;
        state.m_strRiskBasis = c.basis;
        state.m_dM2MLimit = c.m2mLimit;
        state.m_nQtyLimit = c.qtyLimit;
        state.m_dNetValueLimit = c.netLimit;
        state.m_bM2MRiskArmed = state.m_bQtyRiskArmed = state.m_bNetValueRiskArmed = true;
        std::vector<std::string> texts;
        for (const RiskBreach& breach : CheckRiskBreaches(state, c.totals))
            texts.push_back(breach.text);
        EXPECT_EQ(texts, c.breaches) << c.name;
        // Each limit alerts once per arming.
        EXPECT_TRUE(CheckRiskBreaches(state, c.totals).empty()) << c.name;
    }
}

TEST(FrameRules, NetValueBreachGoesToTheBreachWindow)
{
    UserRiskState state;
    state.m_strRiskBasis = u"Day";
    state.m_dNetValueLimit = 10;
    state.m_bNetValueRiskArmed = true;
    PositionTotals totals;
    totals.DayTurnover = 11;
    const auto breaches = CheckRiskBreaches(state, totals);
    ASSERT_EQ(breaches.size(), 1u);
    EXPECT_TRUE(breaches[0].modeless);
    EXPECT_FALSE(state.m_bNetValueRiskArmed);
}

TEST(FrameRules, DisarmedChecksStayQuiet)
{
    UserRiskState state;
    state.m_strRiskBasis = u"Day";
    state.m_dM2MLimit = 1;
    state.m_nQtyLimit = 1;
    state.m_dNetValueLimit = 1;
    PositionTotals totals;
    totals.DayMTM = -100;
    totals.DayTradedQty = 100;
    totals.DayTurnover = 100;
    EXPECT_TRUE(CheckRiskBreaches(state, totals).empty());
}

TEST(FrameRules, NestedTickCounts)
{
    struct Case {
        int depth;
        int ticks;
        int acted;
    };
    // Main loop: every tick; one modal loop: every second; two: every third.
    const Case cases[] = {{0, 6, 6}, {1, 6, 6}, {2, 6, 3}, {3, 6, 2}, {3, 7, 2}, {4, 8, 2}};
    for (const Case& c : cases) {
        CNestedTickCounter counter;
        int acted = 0;
        for (int i = 0; i < c.ticks; ++i)
            acted += counter.Tick(kTimerDrain, c.depth) ? 1 : 0;
        EXPECT_EQ(acted, c.acted) << "depth " << c.depth;
    }
}

TEST(FrameRules, TickCountsAreKeptPerIdAndResetInTheMainLoop)
{
    CNestedTickCounter counter;
    EXPECT_FALSE(counter.Tick(kTimerDrain, 2));
    EXPECT_FALSE(counter.Tick(1001, 2));
    EXPECT_TRUE(counter.Tick(1001, 2));
    // Back in the main loop the count starts again.
    EXPECT_TRUE(counter.Tick(kTimerDrain, 1));
    EXPECT_FALSE(counter.Tick(kTimerDrain, 2));
    EXPECT_TRUE(counter.Tick(kTimerDrain, 2));
}

TEST(FrameRules, PluginPeriodsOfWholeClockPeriodsRideTheClock)
{
    struct Case {
        int periodMs;
        int clockMs;
        bool rides;
    };
    const Case cases[] = {{1000, 1000, true},  {3000, 1000, true},  {1500, 1000, false},
                          {500, 1000, false},  {1001, 1000, false}, {1000, 0, false}};
    for (const Case& c : cases) {
        CClockRiders riders;
        EXPECT_EQ(riders.Ride(1001, c.periodMs, c.clockMs), c.rides) << c.periodMs << " / " << c.clockMs;
        EXPECT_EQ(riders.Rides(1001), c.rides) << c.periodMs << " / " << c.clockMs;
    }
}

TEST(FrameRules, ClockRidersTickAtTheEndOfTheirPeriodsAndLeaveWhenSetApart)
{
    CClockRiders riders;
    ASSERT_TRUE(riders.Ride(1001, 1000, 1000));
    ASSERT_TRUE(riders.Ride(1002, 3000, 1000));
    std::vector<std::vector<int>> ticks;
    for (int i = 0; i < 6; ++i)
        ticks.push_back(riders.Tick());
    EXPECT_EQ(ticks, (std::vector<std::vector<int>>{{1001}, {1001}, {1001, 1002}, {1001}, {1001}, {1001, 1002}}));
    // Set again: its count starts again; set to a period of its own: it leaves.
    riders.Tick();
    ASSERT_TRUE(riders.Ride(1002, 2000, 1000));
    EXPECT_EQ(riders.Tick(), (std::vector<int>{1001}));
    EXPECT_EQ(riders.Tick(), (std::vector<int>{1001, 1002}));
    EXPECT_FALSE(riders.Ride(1001, 250, 1000));
    riders.Drop(1002);
    EXPECT_TRUE(riders.Tick().empty());
}

TEST(FrameRules, ReentryGuardIsPerTimerId)
{
    CTimerReentryGuard guard;
    ASSERT_TRUE(guard.Enter(kTimerClock));
    EXPECT_FALSE(guard.Enter(kTimerClock));
    EXPECT_TRUE(guard.Enter(kTimerDrain));
    guard.Leave(kTimerDrain);
    guard.Leave(kTimerClock);
    EXPECT_TRUE(guard.Enter(kTimerClock));
}

TEST(FrameRules, UseBalanceRefreshAtMostEveryFourthTick)
{
    std::int32_t ticks = 0;
    bool pending = true;
    std::vector<bool> sent;
    for (int i = 0; i < 9; ++i) {
        pending = true;
        sent.push_back(BalanceThrottleTick(ticks, pending));
    }
    EXPECT_EQ(sent, (std::vector<bool>{false, false, false, true, false, false, false, true, false}));
    // Nothing pending: nothing sent, however long.
    ticks = 10;
    pending = false;
    EXPECT_FALSE(BalanceThrottleTick(ticks, pending));
}

TEST(FrameRules, DerivedFlagsKeepTheirValueForOtherTexts)
{
    const std::pair<const char*, bool> cases[] = {{"LTP", true}, {"BID/ASK", false}, {"ltp", true}, {"", false}};
    for (bool start : {false, true}) {
        for (const auto& [text, expected] : cases) {
            bool flag = start;
            DeriveFromLastPrice(text, flag);
            const bool known = std::string(text) == "LTP" || std::string(text) == "BID/ASK";
            EXPECT_EQ(flag, known ? expected : start) << text;
        }
    }
}

TEST(FrameRules, TabStyle)
{
    struct Case {
        bool oneNote, themeNotZero, theme3or6;
        int style;
    };
    const Case cases[] = {{false, false, false, 0}, {true, false, false, 4}, {true, true, true, 5},
                          {false, true, true, 5},   {false, false, true, 0}, {true, false, true, 4}};
    for (const Case& c : cases) {
        MDITabSettings settings;
        settings.oneNoteTabs = c.oneNote;
        settings.themeNotZero = c.themeNotZero;
        settings.theme3or6 = c.theme3or6;
        EXPECT_EQ(MDITabStyle(settings), c.style);
    }
}

TEST(FrameRules, TitleMarkFollowsTheModifiedFlag)
{
    CKORVUDoc doc;
    doc.SetTitle("Notes");
    EXPECT_EQ(doc.GetTitle(), "Notes");
    doc.SetModifiedFlag(true);
    EXPECT_TRUE(doc.UpdateTitleMark());
    EXPECT_EQ(doc.GetTitle(), "Notes *");
    // A second pass changes nothing: the mark is added once.
    EXPECT_FALSE(doc.UpdateTitleMark());
    EXPECT_EQ(doc.GetTitle(), "Notes *");
    doc.SetModifiedFlag(false);
    EXPECT_TRUE(doc.UpdateTitleMark());
    EXPECT_EQ(doc.GetTitle(), "Notes");
    EXPECT_FALSE(doc.UpdateTitleMark());
    EXPECT_EQ(doc.GetTitle(), "Notes");
}

}  // namespace
