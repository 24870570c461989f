// The demo's index derivatives: their expiries as the calendar turns, and quotes that move
// each second while keeping the day's figures and the prices of calls and puts consistent.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

#include "tools/demo_market.h"

namespace VRK::Loopback {
namespace {

constexpr std::int64_t kDecember14Morning = 1'797'224'400;  // 2026-12-14 10:30 in India

// Tries both sides of the roll: one second before the close December is still current, and at the
// close itself January takes over.
TEST(DemoMarket, ExpiriesAreTheLastThursdaysAndRollAfterTheExpiryClose)
{
    struct Case {
        std::int64_t now;
        const char* current;
        const char* next;
    };
    const std::int64_t expiryClose = DemoExpiryClose(2026, 12);  // 2026-12-31 15:30 in India
    const Case cases[] = {
        {kDecember14Morning, "31DEC2026", "28JAN2027"},
        {expiryClose - 1, "31DEC2026", "28JAN2027"},
        {expiryClose, "28JAN2027", "25FEB2027"},  // the year turns with the month
        {DemoExpiryClose(2027, 2) - 60, "25FEB2027", "25MAR2027"},
    };
    for (const Case& c : cases) {
        const std::vector<DemoContract> contracts = DemoIndexContracts(c.now);
        // One index, two futures and twenty options. The current future is at 1 with its options
        // at 2 to 11, and the next future is at 12 with its options after it; the fixed positions
        // below rest on this order.
        ASSERT_EQ(contracts.size(), 23u);
        EXPECT_EQ(contracts.front().SecurityType, "INDEX");
        EXPECT_EQ(contracts[1].SecurityType, "FUTIDX");
        EXPECT_EQ(contracts[1].ExpiryDate, c.current) << c.now;
        EXPECT_EQ(contracts[12].SecurityType, "FUTIDX");
        EXPECT_EQ(contracts[12].ExpiryDate, c.next) << c.now;
        // The monthly expiries the stock futures take are the index future's.
        EXPECT_EQ(DemoMonthlyExpiry(c.now).Text, c.current) << c.now;
        // The second argument counts expiries ahead: 0 is the current one, which is also the
        // default, and 1 the next.
        EXPECT_EQ(DemoMonthlyExpiry(c.now, 0).Close, contracts[1].ExpiryTime) << c.now;
        EXPECT_EQ(DemoMonthlyExpiry(c.now, 1).Text, c.next) << c.now;
        EXPECT_EQ(DemoMonthlyExpiry(c.now, 1).Close, contracts[12].ExpiryTime) << c.now;
        for (const DemoContract& contract : contracts) {
            // The index itself does not expire. For the rest the comparison is strict, so a
            // contract is already gone at the second of its close.
            if (contract.SecurityType != "INDEX") {
                EXPECT_GT(contract.ExpiryTime, c.now);
            }
        }
    }
    // Pins the close to an absolute time, since the cases above take theirs from DemoExpiryClose
    // and would move along with an error in it.
    EXPECT_EQ(expiryClose, 1'798'711'200);  // 10:00 UTC
}

TEST(DemoMarket, ContractsAreDistinctCallsAndPutsAroundTheIndex)
{
    const std::vector<DemoContract> contracts = DemoIndexContracts(kDecember14Morning);
    std::set<std::string> ids;
    std::set<std::tuple<std::string, std::string, double>> options;
    for (const DemoContract& contract : contracts) {
        EXPECT_TRUE(ids.insert(contract.Exchange + "|" + contract.SecurityID).second) << contract.SecurityID;
        if (contract.SecurityType == "OPTIDX") {
            // The key leaves out the security id, so the same option listed twice under different
            // ids is caught here.
            EXPECT_TRUE(options.insert({contract.ExpiryDate, contract.OptionType, contract.Strike}).second);
            EXPECT_TRUE(contract.OptionType == "CE" || contract.OptionType == "PE");
            EXPECT_LE(std::abs(contract.Strike - kDemoIndexLevel), 200.0);
        }
    }
    // Ten options for each of the two expiries.
    EXPECT_EQ(options.size(), 20u);
}

TEST(DemoMarket, QuotesMoveEachSecondAndKeepTheDaysFigures)
{
    const std::vector<DemoContract> contracts = DemoIndexContracts(kDecember14Morning);
    for (const DemoContract& contract : contracts) {
        SCOPED_TRACE(contract.SecurityID);
        const auto first = DemoIndexQuote(contract, kDecember14Morning, 10);
        // An hour and one tick later, the last price must differ while the day's close, high and
        // low stay.
        const auto later = DemoIndexQuote(contract, kDecember14Morning + 3'600, 11);
        // The unary plus makes a temporary value, so the macro's reference parameter does not bind
        // to the quote's field itself.
        EXPECT_NE(+first.LTP, +later.LTP);
        EXPECT_EQ(+first.Close, +later.Close);
        EXPECT_EQ(+first.High, +later.High);
        EXPECT_EQ(+first.Low, +later.Low);
        // Steps of 7 sample 18 ticks, from 0 to 119.
        for (std::uint32_t tick = 0; tick < 120; tick += 7) {
            const auto quote = DemoIndexQuote(contract, kDecember14Morning, tick);
            EXPECT_GE(+quote.High, +quote.LTP);
            EXPECT_LE(+quote.Low, +quote.LTP);
            EXPECT_GT(+quote.LTP, 0.0);
            if (contract.SecurityType != "INDEX") {
                EXPECT_LT(+quote.Bid[0].Price, +quote.LTP);
                EXPECT_GT(+quote.Ask[0].Price, +quote.LTP);
            }
        }
    }
}

TEST(DemoMarket, CallsAndPutsOfAStrikeKeepParityWithTheFuture)
{
    const std::vector<DemoContract> contracts = DemoIndexContracts(kDecember14Morning);
    const DemoContract& future = contracts[1];
    // From 14 December 10:30 to the close on 31 December are 1,486,800 seconds, about 0.0471 of a
    // 365-day year.
    const double years = static_cast<double>(future.ExpiryTime - kDecember14Morning) / (365.0 * 86'400.0);
    for (std::uint32_t tick : {0u, 30u, 90u}) {
        // Future, call and put are quoted at the same tick, because parity holds only between
        // prices of one moment.
        const double forward = DemoIndexQuote(future, kDecember14Morning, tick).LTP;
        // Takes the pairs at 2 and 3 up to 10 and 11, a call followed by its put. It stops before
        // the next future at 12, whose options belong to another forward.
        for (std::size_t i = 2; i + 1 < 12; i += 2) {
            const double call = DemoIndexQuote(contracts[i], kDecember14Morning, tick).LTP;
            const double put = DemoIndexQuote(contracts[i + 1], kDecember14Morning, tick).LTP;
            // Rounding to the tick leaves a few paise either way.
            EXPECT_NEAR(call - put, std::exp(-0.07 * years) * (forward - contracts[i].Strike), 0.2)
                << contracts[i].Strike << " at " << tick;
        }
    }
}

}  // namespace
}  // namespace VRK::Loopback
