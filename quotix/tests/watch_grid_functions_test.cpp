// The watch grid's key and date functions: days to expiry (whole days, half a day for
// today, none for the past), years, key order, roll-over candidates in Asia/Kolkata, and
// the lot rule of order and net quantities.
#include <gtest/gtest.h>

#include <cstring>

#include "quotix/grid/watch_grid_functions.h"
#include "quotix/shell/watch_data_hub.h"

namespace VRK::Quotix {
namespace {

// 20 January 2027, 10:00 IST.
constexpr std::int64_t kNow = 1'800'419'400;

TEST(WatchGridFunctions, DaysToExpiry)
{
    struct Case {
        std::int64_t ahead;
        bool addOne;
        int offset;
        double days;
    };
    const Case cases[] = {
        {5 * 3600, false, 0, 0.5},                      // later today
        {-60, false, 0, 0.0},                           // past
        {-400 * kSecondsPerDay, true, 0, 0.0},          // long past, flag or not
        {3 * kSecondsPerDay + 5 * 3600, true, 0, 4.0},  // 3 days and hours, with the flag
        {3 * kSecondsPerDay + 5 * 3600, false, 0, 3.0},
        {400 * kSecondsPerDay, false, 0, 400.0},        // a year and more keeps its count
        {3 * kSecondsPerDay, false, 1, 2.0},            // a day's offset
        {5 * 3600, true, 0, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ComputeDaysToExpiry(kNow + c.ahead, c.addOne, c.offset, kNow), c.days) << c.ahead;
    EXPECT_DOUBLE_EQ(DaysToYears(-5), 0.0);
    EXPECT_DOUBLE_EQ(DaysToYears(73), 0.2);
}

TEST(WatchGridFunctions, KeysAndFixedTexts)
{
    EXPECT_LT(ScriptKeyCompare(ScriptKey("NSECM", "99"), ScriptKey("NSEFO", "1")), 0);
    EXPECT_GT(ScriptKeyCompare(ScriptKey("NSEFO", "1"), ScriptKey("NSECM", "99")), 0);
    EXPECT_LT(ScriptKeyCompare(ScriptKey("NSEFO", "10"), ScriptKey("NSEFO", "2")), 0);
    EXPECT_EQ(ScriptKeyCompare(ScriptKey("NSEFO", "2"), ScriptKey("NSEFO", "2")), 0);
    char a[64] = {}, b[64] = {};
    std::memset(a, 'x', 40);
    std::memset(b, 'x', 40);
    b[20] = 'y';
    EXPECT_FALSE(FixedTextEqual32(a, b));
    EXPECT_TRUE(FixedTextEqual16(a, b));
    EXPECT_TRUE(FixedTextEqual16("CE", "CE"));
    EXPECT_FALSE(FixedTextEqual16("CE", "PE"));
}

TEST(WatchGridFunctions, RollOverCandidates)
{
    const std::vector<std::string> monthly = MonthlyRollOverCandidates(kNow);
    ASSERT_EQ(monthly.size(), 22u);
    EXPECT_EQ(monthly.front(), "31FEB2027");
    EXPECT_EQ(monthly.back(), "10FEB2027");
    const std::vector<std::string> weekly = WeeklyRollOverCandidates(kNow);
    ASSERT_EQ(weekly.size(), 8u);
    EXPECT_EQ(weekly.front(), "20JAN2027");
    EXPECT_EQ(weekly.back(), "27JAN2027");
    // Local days: 20:00 UTC on the 19th is already the 20th in India.
    EXPECT_EQ(FormatExpiryLocal(CWatchDataHub::MakeUtcTime(2027, 1, 19, 20, 0, 0)), "20JAN2027");
    EXPECT_EQ(FormatExpiryUtc(CWatchDataHub::MakeUtcTime(2027, 1, 19, 20, 0, 0)), "19JAN2027");
}

TEST(WatchGridFunctions, LotRules)
{
    struct Case {
        std::int32_t order;
        double lot;
        std::int32_t kept;
    };
    const Case orders[] = {{75, 50, 0}, {100, 50, 100}, {75, 0.5, 75}, {75, 0, 75}, {-5, 50, -5}, {0, 50, 0}};
    for (const Case& c : orders)
        EXPECT_EQ(ApplyLotRule(c.order, c.lot), c.kept) << c.order << " at " << c.lot;

    struct Net {
        std::int32_t quantity;
        bool qtyMode;
        double lot;
        const char* text;
    };
    const Net nets[] = {
        {70, false, 50, "1.40"}, {70, true, 50, "70"}, {100, false, 50, "2"},  {-100, false, 50, "-2"},
        {70, false, 0.5, "70"},  {70, false, 0, "70"}, {1, false, 1000, "0.001"}, {0, false, 50, "0"},
    };
    for (const Net& c : nets)
        EXPECT_EQ(NetQuantityText(c.quantity, c.qtyMode, c.lot), c.text) << c.quantity << " at " << c.lot;
}

}  // namespace
}  // namespace VRK::Quotix
