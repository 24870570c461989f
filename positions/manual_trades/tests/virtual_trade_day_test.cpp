// The virtual-trade day's roll against a fixed clock: when it backs up, what day it keeps,
// which days it asks for, and that an unsent request never leaves the log-in waiting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "positions/manual_trades/virtual_trade_day.h"

namespace VRK::KORV {
namespace {

constexpr std::int64_t kDay = kVirtualTradeDaySeconds;
constexpr std::int64_t kToday = 20'000 * kDay;         // a whole day
// 46,807 seconds into the day, so the roll has to cut the clock back to kToday before it compares
// or stores a day.
constexpr std::int64_t kNow = kToday + 13 * 3600 + 7;  // early afternoon of it

// One row of the table: stored and sent are what the roll meets, and the other values are what
// must come out of it, with waits being its return value.
struct RollCase {
    const char* name;
    std::int64_t stored;  // 0: none
    bool sent;            // the request leaves
    bool waits;
    std::int64_t dayAfter;
    int backups;
    std::int64_t from, to;  // asked days; 0: nothing asked
};

class VirtualTradeDayRoll : public testing::TestWithParam<RollCase> {};

TEST_P(VirtualTradeDayRoll, BacksUpKeepsTheDayAndAsksTheMissedDays)
{
    const RollCase& c = GetParam();
    std::atomic<std::int64_t> day{c.stored};
    // A list rather than a single value, so that a second write of the day would also fail the
    // test.
    std::vector<std::int64_t> persisted;
    int backups = 0;
    std::int64_t from = 0, to = 0;
    VirtualTradeDaySeams seams;
    seams.Now = [] { return kNow; };
    seams.StoredDay = &day;
    seams.PersistDay = [&](std::int64_t d) { persisted.push_back(d); };
    seams.Backup = [&] { ++backups; };
    // The range is noted before the answer is given, so the asked days are checked for a request
    // that is not sent as well.
    seams.RequestHistory = [&](std::int64_t f, std::int64_t t) {
        from = f;
        to = t;
        return c.sent;
    };
    EXPECT_EQ(RollVirtualTradeDay(seams), c.waits);
    EXPECT_EQ(day.load(), c.dayAfter);
    EXPECT_EQ(backups, c.backups);
    EXPECT_EQ(from, c.from);
    EXPECT_EQ(to, c.to);
    // A moved day is written exactly once; an unmoved one is not written at all, even when it
    // carries odd seconds.
    if (c.dayAfter != c.stored) {
        ASSERT_EQ(persisted.size(), 1u);
        EXPECT_EQ(persisted[0], c.dayAfter);
    } else {
        EXPECT_TRUE(persisted.empty());
    }
}

// The odd seconds test the cut to whole days: 7 days ago plus 500 counts as 7 days ago, so days 6
// to 1 before today are asked, while yesterday plus 99 stays in memory as it was because a quiet
// roll stores nothing.
INSTANTIATE_TEST_SUITE_P(Days, VirtualTradeDayRoll,
                         testing::Values(RollCase{"NoneStoredKeepsToday", 0, true, false, kToday, 0, 0, 0},
                                         RollCase{"TodayStaysQuiet", kToday, true, false, kToday, 0, 0, 0},
                                         RollCase{"YesterdayStaysQuiet", kToday - kDay + 99, true, false,
                                                  kToday - kDay + 99, 0, 0, 0},
                                         RollCase{"TwoDaysOldRolls", kToday - 2 * kDay, true, true, kToday - kDay, 1,
                                                  kToday - kDay, kToday - kDay},
                                         RollCase{"AWeekOldAsksSixDays", kToday - 7 * kDay + 500, true, true,
                                                  kToday - kDay, 1, kToday - 6 * kDay, kToday - kDay},
                                         RollCase{"AnUnsentRequestDoesNotWait", kToday - 3 * kDay, false, false,
                                                  kToday - kDay, 1, kToday - 2 * kDay, kToday - kDay},
                                         RollCase{"LessThanADayCountsAsNone", 3600, true, false, kToday, 0, 0, 0}),
                         [](const testing::TestParamInfo<RollCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace VRK::KORV
