// The virtual-trade day's roll with a fake clock and store, and the UI-thread call it runs in.
#include "app/events/virtual_trade_day.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/events/tests/events_test_support.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/wire/message_codes.h"

using namespace VRK::KORV;

namespace {

// A whole multiple of the day length, 20000 * 86400 = 1728000000, so it needs no cutting and can
// be compared directly with decided days.
constexpr std::int64_t kToday = 20000 * kSecondsPerDay;  // a day's start, UTC
// Half a day past the boundary, so that a decision which forgot to cut the time to its day would
// give a wrong value.
constexpr std::int64_t kNoon = kToday + 12 * 3600;

struct DayCase {
    const char* title;
    std::optional<std::int64_t> stored;
    VirtualDayDecision expected;
};

TEST(VirtualTradeDay, Decisions)
{
    using K = VirtualDayDecision::Kind;
    const std::int64_t yesterday = kToday - kSecondsPerDay;
    // With now cut to 1728000000, yesterday is 1727913600. A day stored two days ago, 1727827200,
    // plus one day equals yesterday, so from and to are the same day. Five days ago gives from =
    // 1727654400, which makes four days up to yesterday. A stored 3600 lies within day 0 and
    // counts as nothing stored.
    const DayCase cases[] = {
        {"nothing stored: today", std::nullopt, {K::StoreToday, kToday, 0, 0}},
        {"a day that cuts to 0: today", 3600, {K::StoreToday, kToday, 0, 0}},
        {"stored today: nothing", kToday, {}},
        {"stored yesterday: nothing", yesterday, {}},
        {"two days ago: one day asked for", kToday - 2 * kSecondsPerDay, {K::Roll, yesterday, yesterday, yesterday}},
        {"five days ago: four days asked for",
         kToday - 5 * kSecondsPerDay,
         {K::Roll, yesterday, kToday - 4 * kSecondsPerDay, yesterday}},
    };
    for (const DayCase& c : cases)
        EXPECT_EQ(DecideVirtualTradeDay(kNoon, c.stored), c.expected) << c.title;
}

TEST(VirtualTradeDay, StoredTextMustBeAWholeNumber)
{
    // The whole text must be used up by the number: "17x" stops at the x, and a leading blank is
    // not skipped.
    EXPECT_EQ(ParseVirtualTradeDay("1728000000"), 1728000000);
    EXPECT_EQ(ParseVirtualTradeDay(""), std::nullopt);
    EXPECT_EQ(ParseVirtualTradeDay("17x"), std::nullopt);
    EXPECT_EQ(ParseVirtualTradeDay(" 17"), std::nullopt);
}

// The registry value, the trade file and the session at noon of kToday.
struct FakeStore final : IVirtualDayStore, IVirtualDaySession {
    std::optional<std::string> stored;
    // When false, Write refuses and leaves stored as it was, so a test can tell the day in memory
    // from the day on disk.
    bool writable = true;
    int backups = 0;
    std::int64_t from = 0, to = 0;
    std::int32_t userType = 0;
    std::string client;
    std::uint16_t code = 0;
    int messages = 0;
    bool sendable = true;

    std::optional<std::string> Read() override { return stored; }
    bool Write(const std::string& text) override
    {
        if (writable)
            stored = text;
        return writable;
    }
    void BackupTrades() override { ++backups; }
    std::int64_t NowSeconds() override { return kNoon; }
    std::int32_t UserType() override { return 3; }
    // Reads the request back through the real tag reader, so the tests check what was encoded and
    // not just that a call was made.
    bool SendToAccess(VRK::Base::CTagValueMessage& message) override
    {
        // The message is finished before the reader is laid over it.
        message.Finish();
        VRK::Base::CTagValueReader reader(message);
        code = reader.GetCode();
        // The values are picked out by tag, so the tests do not depend on the order in which Roll
        // adds them.
        while (reader.NextTag()) {
            switch (reader.GetTag()) {
            case VRK::Tag::FileStamp:
                reader.Get(from);
                break;
            case VRK::Tag::TradeHistoryTo:
                reader.Get(to);
                break;
            case VRK::Tag::UserType:
                reader.Get(userType);
                break;
            case VRK::Tag::ClientID:
                reader.GetStdString(client);
                break;
            default:
                break;
            }
        }
        // Counts attempts: an unsendable message is counted too, which lets a test see that a send
        // was tried and refused.
        ++messages;
        return sendable;
    }
};

TEST(VirtualTradeDay, TwoDaysOldRollsOnceAndAsksForYesterday)
{
    FakeStore store;
    store.stored = std::to_string(kToday - 2 * kSecondsPerDay);
    // One object plays both the store and the session, so disk state and sent messages are checked
    // in one place.
    CVirtualTradeDay day(store, store);
    EXPECT_FALSE(day.Rolled());
    EXPECT_TRUE(day.Roll());
    EXPECT_EQ(store.backups, 1);
    EXPECT_TRUE(day.Rolled());
    EXPECT_EQ(store.stored, std::to_string(kToday - kSecondsPerDay));
    EXPECT_EQ(day.Day(), kToday - kSecondsPerDay);
    ASSERT_EQ(store.messages, 1);
    EXPECT_EQ(store.code, VRK::Net::MSG_TRADE_HISTORY_REQUEST);
    EXPECT_EQ(store.from, kToday - kSecondsPerDay);
    EXPECT_EQ(store.to, kToday - kSecondsPerDay);
    EXPECT_EQ(store.userType, 3);
    EXPECT_EQ(store.client, "ALL");
    // The same log-in day again: nothing more.
    EXPECT_FALSE(day.Roll());
    EXPECT_EQ(store.messages, 1);
    EXPECT_EQ(store.backups, 1);
}

// A request that cannot be sent gets no answer: the roll says so, and the log-in does not
// wait for one. The day has still moved and the backup is made.
TEST(VirtualTradeDay, AnUnsentRequestIsNotWaitedFor)
{
    FakeStore store;
    store.stored = std::to_string(kToday - 2 * kSecondsPerDay);
    store.sendable = false;
    CVirtualTradeDay day(store, store);
    EXPECT_FALSE(day.Roll());
    EXPECT_EQ(store.messages, 1);
    EXPECT_EQ(store.backups, 1);
    EXPECT_EQ(store.stored, std::to_string(kToday - kSecondsPerDay));
}

TEST(VirtualTradeDay, YesterdayOrNothingStoredSendsNothing)
{
    FakeStore yesterday;
    yesterday.stored = std::to_string(kToday - kSecondsPerDay);
    CVirtualTradeDay first(yesterday, yesterday);
    EXPECT_FALSE(first.Roll());
    EXPECT_EQ(yesterday.messages, 0);
    // Nothing is written in this case, but the stored day must still be taken into memory.
    EXPECT_EQ(first.Day(), kToday - kSecondsPerDay);

    FakeStore fresh;
    CVirtualTradeDay second(fresh, fresh);
    EXPECT_FALSE(second.Roll());
    EXPECT_EQ(fresh.stored, std::to_string(kToday));
    EXPECT_EQ(fresh.backups, 0);

    // Not a number: today is stored over it.
    FakeStore garbage;
    garbage.stored = "yesterday";
    CVirtualTradeDay third(garbage, garbage);
    EXPECT_FALSE(third.Roll());
    EXPECT_EQ(garbage.stored, std::to_string(kToday));
}

TEST(VirtualTradeDay, AStoreThatCannotWriteKeepsTheDayInMemory)
{
    FakeStore store;
    store.stored = std::to_string(kToday - 3 * kSecondsPerDay);
    store.writable = false;
    CVirtualTradeDay day(store, store);
    // A failed write does not stop the roll: the request still goes out. The stored text stays
    // three days old, so a later roll would start from that day again.
    EXPECT_TRUE(day.Roll());
    EXPECT_EQ(day.Day(), kToday - kSecondsPerDay);
    EXPECT_EQ(store.stored, std::to_string(kToday - 3 * kSecondsPerDay));
}

TEST(UiThreadCall, RunsOnTheUiThreadAndAnswersFalseOnceClosed)
{
    VRK::KORV::Test::App();
    CUiThreadCall calls;
    const std::thread::id ui = std::this_thread::get_id();
    std::thread::id ranOn;
    // No events are pumped here, so the call must run in place; waiting for the event loop would
    // never end.
    EXPECT_TRUE(calls.Run([&] {
        ranOn = std::this_thread::get_id();
        return true;
    }));
    EXPECT_EQ(ranOn, ui);

    bool answer = false;
    bool done = false;
    std::thread worker([&] {
        answer = calls.Run([&] {
            ranOn = std::this_thread::get_id();
            return true;
        });
        done = true;
    });
    // Cleared so that the value left by the first call cannot satisfy the wait. The worker's call
    // cannot have set it yet, because it runs on this thread and only once events are pumped.
    ranOn = {};
    ASSERT_TRUE(VRK::KORV::Test::PumpUntil([&] { return ranOn == ui; }));
    // Joined only after pumping: the worker is blocked until this thread has run its call, so an
    // earlier join would leave both waiting. The join also makes answer and done readable here.
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(answer);

    calls.Close();
    bool ran = false;
    std::thread late([&] { answer = calls.Run([&] { return ran = true; }); });
    // Nothing is pumped after Close, so this join returns only because a closed target answers at
    // once.
    late.join();
    EXPECT_FALSE(answer);
    EXPECT_FALSE(ran);
}

}  // namespace
