#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>

#include <cstring>
#include <future>
#include <thread>

#include "app/exports/host_calendar.h"
#include "app/exports/host_states.h"
#include "app/exports/password_route.h"
#include "app/settings/app_settings.h"
#include "app/shell_globals.h"
#include "base/app_globals.h"
#include "base/records/order_store.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "exports_test_support.h"
#include "net/access/holiday_calendar.h"
#include "net/access/login_reply.h"
#include "net/broadcast/session_hub.h"
#include "net/wire/server_data_maps.h"
#include "ui/qt_message_target.h"

namespace VRK::KORV::Exports {
namespace {

using namespace Testing;

TEST(HostSettings, CaptionsAreExactAndCaseSensitive)
{
    AppSettings settings;
    settings.m_bLocalTrade = true;
    settings.m_nColumnFreeze = 3;
    settings.m_dInterestRate = 7.25;
    std::u16string text;
    KorvuTextSink sink{&text, &AppendTextTo};
    const std::uint8_t yesDefault = 1;
    {
        // Before the program installs its settings every caption gives the caller's value.
        EXPECT_EQ(::GetDefualtPropertyBool(u"LocalTrade", &yesDefault), 1);
        EXPECT_EQ(::IsLocalTrade(), 0);
        ::GetDefualtPropertyCString(u"Qty / Lot", u"dflt", &sink);
        EXPECT_EQ(text, u"dflt|");
        text.clear();
    }
    ScopedWorld world;
    world.World.Settings = &settings;
    struct Case {
        const char16_t* caption;
        std::uint8_t boolDefault;
        std::uint8_t expected;
    } bools[] = {
        {u"LocalTrade", 0, 1},
        {u"localtrade", 0, 0},
        {u"LocalTrade ", 0, 0},
        {u"Unknown", 1, 1},
    };
    for (const Case& c : bools)
        EXPECT_EQ(::GetDefualtPropertyBool(c.caption, &c.boolDefault), c.expected) << (c.caption == nullptr);

    const std::int32_t intDefault = 9;
    EXPECT_EQ(::GetDefualtPropertyInt(u"Column Freeze", &intDefault), 3);
    EXPECT_EQ(::GetDefualtPropertyInt(u"column freeze", &intDefault), 9);
    const double doubleDefault = 1.5;
    EXPECT_EQ(::GetDefualtPropertyDouble(u"Interest Rate", &doubleDefault), 7.25);
    EXPECT_EQ(::GetDefualtPropertyDouble(u"INTEREST RATE", &doubleDefault), 1.5);

    ::GetDefualtPropertyCString(u"Qty / Lot", u"dflt", &sink);
    ::GetDefualtPropertyCString(u"Qty/Lot", u"dflt", &sink);
    EXPECT_EQ(text, u"Qty|dflt|");

    // BOOL knows no caption: the caller's value, whatever the caption.
    const std::int32_t yes = 1;
    const std::int32_t no = 0;
    EXPECT_EQ(::GetDefualtPropertyBOOL(u"LocalTrade", &no), 0);
    EXPECT_EQ(::GetDefualtPropertyBOOL(u"Whatever", &yes), 1);
    EXPECT_EQ(::IsLocalTrade(), 1);
}

TEST(HostClock, ServerOffsetMovesBothClocks)
{
    ScopedWorld world;
    const std::int64_t now = LocalTime(2026, 3, 4, 23, 30);  // Wednesday 23:30
    world.World.Now = [now] { return now; };
    FakeHostSession session;
    session.clockOffset = 3600;
    world.World.Session = &session;
    std::int64_t stored = 0;
    EXPECT_EQ(::VRKGetTime(&stored), now + 3600);
    EXPECT_EQ(stored, now + 3600);
    KorvuSystemTime local{};
    ::VRKGetLocalTime(&local);
    // An hour on: Thursday 00:30, to the second.
    EXPECT_EQ(local.wYear, 2026);
    EXPECT_EQ(local.wMonth, 3);
    EXPECT_EQ(local.wDay, 5);
    EXPECT_EQ(local.wDayOfWeek, 4);
    EXPECT_EQ(local.wHour, 0);
    EXPECT_EQ(local.wMinute, 30);
    EXPECT_EQ(local.wMilliseconds, 0);
    session.clockOffset = 0;
    EXPECT_EQ(::VRKGetTime(nullptr), now);
}

// The calendar cases run in the pinned zone and in one west of UTC whose clocks go forward
// on the Sunday (8 March 2026) between the Friday and the Monday.
class HostCalendar : public ::testing::TestWithParam<const char*> {};

VRK::Net::HolidayRecord Holiday(const char* exchange, std::int32_t group, std::int64_t day, const char* status)
{
    VRK::Net::HolidayRecord record;
    std::strncpy(record.Exchange, exchange, sizeof record.Exchange - 1);
    record.GroupKey = group;
    record.Date = day;
    std::strncpy(record.DayStatus, status, sizeof record.DayStatus - 1);
    return record;
}

TEST_P(HostCalendar, WorkingDays)
{
    ScopedZone zone(GetParam());
    VRK::Net::HolidayCalendar calendar;
    calendar.Put(Holiday("NSE", 1, LocalMidnight(LocalTime(2026, 3, 7)), "OPEN for trading"));  // Saturday
    calendar.Put(Holiday("NSE", 1, LocalMidnight(LocalTime(2026, 3, 4)), "Holiday"));           // Wednesday
    // A later segment does not decide IsWorkingDay.
    calendar.Put(Holiday("NSE", 2, LocalMidnight(LocalTime(2026, 3, 5)), "Holiday"));
    ScopedWorld world;
    world.World.Holidays = &calendar;
    struct Case {
        const char16_t* exchange;
        int day;
        int hour;
        std::int32_t expected;
    } cases[] = {
        {u"NSE", 7, 15, 1},  // Saturday listed "Open"
        {u"NSE", 4, 10, 0},  // Wednesday listed "Holiday"
        {u"NSE", 5, 10, 1},  // Thursday: only the second segment lists it
        {u"NSE", 8, 10, 0},  // Sunday, no record
        {u"NSE", 9, 0, 1},   // Monday at midnight, no record
        {u"BSE", 7, 15, 0},  // no calendar: the weekday rule
        {u"BSE", 4, 23, 1},
    };
    for (const Case& c : cases) {
        const std::int64_t t = LocalTime(2026, 3, c.day, c.hour);
        EXPECT_EQ(::IsWorkingDay(c.exchange, &t), c.expected) << GetParam() << " day " << c.day;
    }
}

TEST_P(HostCalendar, PreviousWorkingDays)
{
    ScopedZone zone(GetParam());
    VRK::Net::HolidayCalendar calendar;
    // A calendar without weekend records; segment 2 closes that Friday.
    calendar.Put(Holiday("NSE", 1, LocalMidnight(LocalTime(2026, 3, 4)), "Holiday"));
    calendar.Put(Holiday("NSE", 2, LocalMidnight(LocalTime(2026, 3, 6)), "closed"));
    calendar.Put(Holiday("MCX", 1, LocalMidnight(LocalTime(2026, 3, 8)), "Open"));
    ScopedWorld world;
    world.World.Holidays = &calendar;
    const std::int64_t monday = LocalTime(2026, 3, 9, 11);
    world.World.Now = [monday] { return monday; };
    struct Case {
        const char16_t* exchange;
        std::int32_t segment;
        int expectedDay;
    } cases[] = {
        {u"BSE", -1, 8},  // no calendar: yesterday, Sunday
        {u"NSE", 1, 6},   // over the weekend: Friday
        {u"NSE", 2, 5},   // that segment closes Friday too: Thursday
        {u"NSE", -1, 5},  // every segment in turn
        {u"NSE", 7, 8},   // no such segment: yesterday
        {u"MCX", -1, 8},  // Sunday listed "Open" works
    };
    for (const Case& c : cases) {
        const std::int64_t expected = LocalTime(2026, 3, c.expectedDay);
        EXPECT_EQ(::GetPreviousWorkingDay(c.exchange, &c.segment), expected) << GetParam() << " segment " << c.segment;
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, HostCalendar, ::testing::Values("Asia/Kolkata", "America/New_York"));

TEST(HostCalendarMidnight, FollowsTheZoneOnThatDay)
{
    ScopedZone zone("America/New_York");
    // The day the clocks go forward is 23 hours long; each midnight keeps its own offset.
    const std::int64_t sunday = LocalTime(2026, 3, 8);
    const std::int64_t monday = LocalTime(2026, 3, 9);
    EXPECT_EQ(monday - sunday, 23 * 3600);
    EXPECT_EQ(LocalMidnight(LocalTime(2026, 3, 8, 22)), sunday);
    EXPECT_EQ(LocalMidnight(LocalTime(2026, 3, 9, 1)), monday);
    EXPECT_EQ(PreviousLocalMidnight(monday), sunday);
}

TEST(HostOrders, GetOrderNoSharesTheSessionsSequence)
{
    EXPECT_EQ(::GetOrderNo(), 0);  // no session installed
    VRK::Net::SessionHub net;
    ScopedWorld scoped;
    FakeHostSession session;
    session.net = &net;
    scoped.World.Session = &session;
    net.Login().SetFirstOrderNumber(500);
    EXPECT_EQ(::GetOrderNo(), 501);
    EXPECT_EQ(net.Login().NextOrderNumber(), 502);
    EXPECT_EQ(::GetOrderNo(), 503);
}

TEST(HostOrders, ModifyOrderQtyCheck)
{
    COrderCtrl orders;
    {
        OrderEntry entry = MakeEmptyOrderEntry();
        entry.Record.OrderKey = 42;
        entry.Record.TradedQuantity = 25;
        entry.Record.PendingQuantity = 75;
        COrderCtrl::UserOrderMap& userOrders = orders.FindLogin("SRV1", "TRADER1");
        std::lock_guard guard(orders.ControlLock());
        userOrders[42] = entry;
    }
    ScopedWorld world;
    world.World.Orders = &orders;
    FakeHostSession session;
    session.server = "SRV1";
    session.loginId = "TRADER1";
    world.World.Session = &session;
    struct Case {
        std::int32_t number, first, second;
        std::uint8_t expected;
    } cases[] = {
        {42, 25, 75, 1},  // traded, then pending
        {42, 75, 25, 0},  // the other order
        {42, 25, 74, 0},
        {43, 25, 75, 0},  // unknown number
    };
    for (const Case& c : cases)
        EXPECT_EQ(::ModifyOrderQtyCheck("", &c.number, &c.first, &c.second), c.expected) << c.number;
    session.loginId = "OTHER";
    const std::int32_t number = 42, first = 25, second = 75;
    EXPECT_EQ(::ModifyOrderQtyCheck("", &number, &first, &second), 0);
}

int AppendBytes(void* context, const void* bytes, std::uint32_t length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    out->insert(out->end(), static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + length);
    return 1;
}

void AddUser(VRK::Net::UserMasterStore& users, VRK::Net::UserExchangePermissionStore& permissions, const char* id,
             std::int32_t type, const char* exchange)
{
    VRK::Net::UserMasterRecord user{};
    std::strncpy(user.UserId, id, sizeof user.UserId - 1);
    std::memcpy(&user.UserType, &type, sizeof type);
    users.Put(user);
    VRK::Net::PermissionRecord permission;
    std::strncpy(permission.UserId, id, sizeof permission.UserId - 1);
    std::strncpy(permission.Exchange, exchange, sizeof permission.Exchange - 1);
    permission.Permissions[0] = 1;
    permissions.Put(permission);
}

TEST(HostOnMessage, ExchangeUsersAnswerForTheLastExchange)
{
    VRK::Net::UserMasterStore users;
    VRK::Net::UserExchangePermissionStore permissions(users);
    AddUser(users, permissions, "C1", 3, "NSE");
    AddUser(users, permissions, "C2", 3, "BSE");
    AddUser(users, permissions, "D1", 5, "BSE");  // not a Client
    ScopedWorld world;
    world.World.Permissions = &permissions;

    VRK::Base::CTagValueMessage request;
    request.Add(VRK::Tag::MessageCode, std::uint16_t{32032});
    request.AddStdString(VRK::Tag::Exchange, "NSE");
    request.AddStdString(VRK::Tag::Exchange, "BSE");
    std::vector<std::uint8_t> bytes(request.GetPlainData(), request.GetPlainData() + request.GetPlainSize());
    KorvuMessage message{bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0};
    std::vector<std::uint8_t> answer;
    KorvuByteSink sink{&answer, &AppendBytes, 0, {}};
    ::OnMessage(&message, &sink);

    ASSERT_FALSE(answer.empty());
    VRK::Base::CTagValueReader reader(answer.data(), answer.size());
    ASSERT_TRUE(reader.Frame());
    EXPECT_EQ(reader.GetCode(), 32032);
    std::vector<std::string> ids;
    while (reader.NextTag()) {
        if (reader.GetTag() == VRK::Tag::UserID) {
            std::string id;
            ASSERT_TRUE(reader.GetStdString(id));
            ids.emplace_back(id.c_str());
        }
    }
    EXPECT_EQ(ids, std::vector<std::string>{"C2"});

    // Any other code is only logged.
    VRK::Base::CTagValueMessage other;
    other.Add(VRK::Tag::MessageCode, std::uint16_t{32999});
    std::vector<std::uint8_t> otherBytes(other.GetPlainData(), other.GetPlainData() + other.GetPlainSize());
    KorvuMessage otherMessage{otherBytes.data(), static_cast<std::uint32_t>(otherBytes.size()), 0};
    answer.clear();
    ::OnMessage(&otherMessage, &sink);
    EXPECT_TRUE(answer.empty());
}

TEST(HostState, LoggedInFollowsTheWorld)
{
    EXPECT_EQ(::IsKORVULogin(), 0);
    ScopedWorld world;
    FakeHostSession session;
    session.loggedIn = true;
    world.World.Session = &session;
    EXPECT_EQ(::IsKORVULogin(), 1);
    session.loggedIn = false;
    EXPECT_EQ(::IsKORVULogin(), 0);
}

// The pre-open session is available while one of the user's exchanges has its access gateway
// in the pre-open state.
TEST(HostState, PreOpenFollowsTheUsersGatewayStates)
{
    struct Case {
        std::map<std::string, std::int32_t> states;
        std::vector<std::string> exchanges;
        bool available;
    };
    const Case cases[] = {
        {{{"NSEFO", 3}}, {"NSECM", "NSEFO"}, true},
        {{{"NSEFO", 4}, {"NSECM", 3}}, {"NSEFO"}, false},  // another user's exchange
        {{{"NSEFO", 4}}, {"NSEFO"}, false},                // open, not pre-open
        {{{"NSEFO", 3}}, {}, false},                       // no exchanges before the log-in
        {{}, {"NSEFO"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreOpenAvailable(c.states, c.exchanges), c.available);

    EXPECT_EQ(::GetPreOpen(), 0);
    ScopedWorld world;
    FakeHostSession session;
    session.preOpen = true;
    world.World.Session = &session;
    EXPECT_EQ(::GetPreOpen(), 1);
    session.preOpen = false;
    EXPECT_EQ(::GetPreOpen(), 0);
}

// A plug-in thread's check waits for the UI thread's dialog; once the target is closed the
// answer is "not verified" at once.
TEST(HostPassword, OffTheUiThreadThroughTheTarget)
{
    TestApp();
    int dialogs = 0;
    bool typedRight = true;
    CPasswordVerificationRoute route([] { return QThread::currentThread() == qApp->thread(); },
                                     [&] {
                                         ++dialogs;
                                         return typedRight;
                                     });
    VRK::UI::CQtMessageTarget target([&route](std::uint32_t message, VRK::Platform::WPARAM, VRK::Platform::LPARAM) {
        return route.OnMessage(message);
    });
    route.SetTarget(&target);
    ScopedWorld world;
    FakeHostSession session;
    session.password = &route;
    world.World.Session = &session;

    auto ask = [&] {
        std::future<std::uint8_t> answer = std::async(std::launch::async, [] { return ::PasswordVerification(); });
        while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        return answer.get();
    };
    EXPECT_EQ(ask(), 1);
    typedRight = false;
    EXPECT_EQ(ask(), 0);
    EXPECT_EQ(dialogs, 2);
    // On the UI thread: the dialog directly.
    typedRight = true;
    EXPECT_EQ(::PasswordVerification(), 1);
    EXPECT_EQ(dialogs, 3);

    target.Close();
    EXPECT_EQ(ask(), 0);
    EXPECT_EQ(dialogs, 3);
}

}  // namespace
}  // namespace VRK::KORV::Exports
