/*
 * Runs the corporate action rules against a recording host and checks what comes out: trades sent,
 * log lines, master requests and refreshes. A fixture test gives the host its held trades, builds
 * an action, calls ProcessTrades or WithdrawListedAction, and reads the host back. Booked trades
 * carry an order id such as CA0:27Jun2024, and a later run for the same action finds and withdraws
 * them by it. The last test checks the date helpers without the fixture.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/master/master_index.h"
#include "base/tests/master_fixture.h"
#include "base/tests/packed_value.h"
#include "corporate_action_test_support.h"
#include "trades/corporate_action_rules.h"

using VRK::Testing::ByValue;

namespace VRK::KORV {
namespace {

using namespace Testing;

const std::int64_t kJun27 = Day(2024, 6, 27);

// The rules work on this fixture's own host. Assigning an empty host clears the recording but
// keeps the same object, so the rules go on using it; the rules object itself is not reset between
// cases.
class CorporateActionRulesTest : public ::testing::Test {
protected:
    CorporateActionInput Action(std::int32_t op, std::int32_t a = 0, std::int32_t b = 0)
    {
        CorporateActionInput in;
        in.Operator = op;
        in.Exchange = "NSECM";
        in.Symbol = "ABC";
        in.ActionDay = kJun27;
        in.FirstRatio = a;
        in.SecondRatio = b;
        return in;
    }
    // Replaces the whole holding of ABC. The key is exchange and symbol joined with nothing
    // between them.
    void Hold(std::vector<TradeRecord> trades) { host.Held["NSECMABC"] = std::move(trades); }

    CRecordingActionHost host;
    CorporateActionRules rules{host, ActionStartNs};
};

// Whole shares, counted exactly: Q x (a + b) div b for a bonus, Q x a div b for a split.
TEST_F(CorporateActionRulesTest, BonusAndSplitQuantities)
{
    // The trade booked is the gain over the holding, not the new total. Bonus 2:5 on 45: 45 x 7
    // div 5 = 63, less 45 gives 18. Split 10:3 on 10: 100 div 3 = 33, less 10 gives 23. Bonus 1:2
    // on 1: 3 div 2 = 1, so nothing is gained. A zero second ratio must book nothing either.
    struct Case {
        std::int32_t op, a, b, quantity;
        std::uint8_t side;
        std::int32_t added;  // 0: nothing booked
    } cases[] = {
        {kActionBonus, 1, 1, 100, 1, 100},  {kActionBonus, 2, 5, 45, 1, 18},  {kActionBonus, 2, 5, 85, 1, 34},
        {kActionBonus, 7, 6, 54, 1, 63},    {kActionBonus, 1, 2, 3, 1, 1},    {kActionBonus, 1, 2, 1, 2, 0},
        {kActionSplit, 10, 2, 100, 1, 400}, {kActionSplit, 10, 3, 10, 1, 23}, {kActionSplit, 7, 5, 45, 2, 18},
        {kActionSplit, 7, 5, 1, 1, 0},      {kActionBonus, 1, 0, 10, 1, 0},
    };
    for (const Case& c : cases) {
        host = {};
        Hold({MakeHeld("T1", c.side, c.quantity, kJun27 - 86'400)});
        rules.ProcessTrades(Action(c.op, c.a, c.b));
        const std::string what = std::to_string(c.op) + " " + std::to_string(c.a) + ":" + std::to_string(c.b) + " on " +
                                 std::to_string(c.quantity);
        if (c.added == 0) {
            EXPECT_TRUE(host.Sent.empty()) << what;
            ASSERT_EQ(host.Lines.size(), 1u) << what;
            EXPECT_NE(host.Lines[0].find(" Time Trade not Process Error:: TradeQty: "), std::string::npos) << what;
            continue;
        }
        ASSERT_EQ(host.Sent.size(), 1u) << what;
        const TradeRecord& t = host.Sent[0].Trade;
        EXPECT_EQ(ByValue(t.Quantity), c.added) << what;
        EXPECT_EQ(ByValue(t.Volume), c.added) << what;
        // Price 0 adds shares without adding cost, and the side follows the holding, so a sell
        // position grows on the sell side.
        EXPECT_EQ(ByValue(t.Price), 0) << what;
        EXPECT_EQ(t.Side, c.side) << what;
        EXPECT_EQ(ByValue(t.Feature), kFeatureCorporateAction) << what;
        EXPECT_STREQ(t.SecurityID, "2885") << what;
    }
}

TEST_F(CorporateActionRulesTest, CommonFieldsAndTheNewTradeLine)
{
    Hold({MakeHeld("T1", 1, 100, kJun27)});
    rules.ProcessTrades(Action(kActionBonus, 1, 1));
    ASSERT_EQ(host.Sent.size(), 1u);
    const TradeRecord& t = host.Sent[0].Trade;
    // The first id handed out is one past the start id and serves as both order time and exchange
    // trade id.
    EXPECT_EQ(ByValue(t.OrderTime), kStartId + 1);
    EXPECT_EQ(std::string(t.ExchangeTradeID), std::to_string(kStartId + 1));
    // The tag is CA, the operator's number, a colon and the action's date.
    EXPECT_STREQ(t.ExchangeOrderID, "CA0:27Jun2024");
    EXPECT_EQ(t.ExchangeOrderTime, kJun27);
    EXPECT_EQ(ByValue(t.ExchangeTradeTime), ActionTradeTime(kJun27));
    EXPECT_EQ(t.Deleted, 0);
    EXPECT_EQ(t.Field5029, 1);
    EXPECT_STREQ(t.ClientID, "C1");
    ASSERT_EQ(host.Lines.size(), 1u);
    EXPECT_EQ(host.Lines[0],
              "BonusNewTrade: Exchange: NSECM Symbol: ABC SecurityType: EQ ExpiryDate:  OptionType:  "
              "StrikePrice: 0.00 TradeID: " +
                  std::to_string(kStartId + 1) +
                  " ExchangeOrderID: CA0:27Jun2024 Side: Buy ProductType: CARRY Qty: 100 Price: 0.00");
    EXPECT_EQ(host.Refreshes, 1);
}

// Held trades: this action's own earlier trades are withdrawn and never adjusted; dividend
// trades are cash; other adjustments hold shares; an untagged adjustment counts as this
// action's on its day only; later, deleted or zero trades never reach the makers.
TEST_F(CorporateActionRulesTest, WhatAnActionHolds)
{
    TradeRecord plain = MakeHeld("T1", 1, 100, kJun27 - 5 * 86'400);
    TradeRecord own = MakeHeld("T2", 1, 100, kJun27);
    own.Feature = kFeatureCorporateAction;
    Put(own.ExchangeOrderID, "CA0:27Jun2024");
    TradeRecord dividend = MakeHeld("T3", 1, 100, kJun27 - 86'400);
    dividend.Feature = kFeatureCorporateAction;
    Put(dividend.ExchangeOrderID, "CA1:26Jun2024");
    TradeRecord split = MakeHeld("T4", 1, 400, kJun27 - 2 * 86'400);
    split.Feature = kFeatureCorporateAction;
    Put(split.ExchangeOrderID, "CA2:25Jun2024");
    TradeRecord untaggedToday = MakeHeld("T5", 1, 30, kJun27);
    untaggedToday.Feature = kFeatureCorporateAction;
    TradeRecord untaggedEarlier = MakeHeld("T6", 1, 40, kJun27 - 3 * 86'400);
    untaggedEarlier.Feature = kFeatureCorporateAction;
    TradeRecord empty = MakeHeld("T7", 1, 0, kJun27);
    Hold({plain, own, dividend, split, untaggedToday, untaggedEarlier, empty});

    const auto outcome = rules.ProcessTrades(Action(kActionBonus, 1, 1));
    // T2 is withdrawn by its tag and T5 by its day. At 1:1, T1 yields 100 and T4 yields 400. T3 is
    // cash, T6 is an untagged adjustment from an earlier day and T7 is empty, so none of these
    // three is withdrawn or adjusted.
    EXPECT_EQ(outcome.Withdrawn, 2);
    EXPECT_EQ(outcome.Made, 2);
    ASSERT_EQ(host.Sent.size(), 4u);
    // Withdrawals go out before the new trades, each as the held trade with its deleted mark set.
    EXPECT_STREQ(host.Sent[0].Trade.ExchangeTradeID, "T2");
    EXPECT_EQ(host.Sent[0].Trade.Deleted, 1);
    EXPECT_EQ(host.Sent[0].Trade.Field5029, 1);
    EXPECT_STREQ(host.Sent[1].Trade.ExchangeTradeID, "T5");
    EXPECT_EQ(host.Sent[1].Trade.Deleted, 1);
    EXPECT_EQ(ByValue(host.Sent[2].Trade.Quantity), 100);
    EXPECT_EQ(ByValue(host.Sent[3].Trade.Quantity), 400);
    EXPECT_EQ(host.Lines[0].rfind("BonusRevertTrade: Exchange: NSECM", 0), 0u);
    EXPECT_NE(host.Lines[0].find(" ExchangeOrderID: CA0:27Jun2024 KORVTradeID: 0 Side: Buy"), std::string::npos);
}

TEST_F(CorporateActionRulesTest, NewSymbolTradesAndTheirEarlierOnesWithdrawn)
{
    Hold({MakeHeld("T1", 1, 10, kJun27)});
    TradeRecord earlier = MakeHeld("T2", 1, 10, kJun27, "XYZ");
    earlier.Feature = kFeatureCorporateAction;
    Put(earlier.ExchangeOrderID, "CA0:27Jun2024");
    // Same day and same new symbol, but with a split's tag, so the bonus must leave it alone.
    TradeRecord other = MakeHeld("T3", 1, 10, kJun27, "XYZ");
    other.Feature = kFeatureCorporateAction;
    Put(other.ExchangeOrderID, "CA2:27Jun2024");
    host.Held["NSECMXYZ"] = {earlier, other};
    CorporateActionInput in = Action(kActionBonus, 1, 1);
    // The trailing blanks must be dropped: the earlier trade is held under NSECMXYZ, and the new
    // trade has to carry plain XYZ.
    in.NewSymbol = "XYZ  ";
    rules.ProcessTrades(in);
    ASSERT_EQ(host.Sent.size(), 2u);
    EXPECT_STREQ(host.Sent[0].Trade.ExchangeTradeID, "T2");
    EXPECT_EQ(host.Lines[0].rfind("BonusRevertTradeNewSymbol:", 0), 0u);
    EXPECT_STREQ(host.Sent[1].Trade.Symbol, "XYZ");
}

TEST_F(CorporateActionRulesTest, RightsQuantitiesAndStrikes)
{
    // First row: 250 div 100 = 2 whole lots, times the lot difference of 10, gives 20. The strike
    // is scaled by the price after the issue over the close: (100 x 4 + 50 x 1) / 5 = 90, so 1000
    // x 90 / 100 = 900. Strikes are rounded to two decimals: in the fourth row 200 x (250 / 3) /
    // 90 = 185.185 becomes 185.19. The future must get strike -0.01 and option type XX, while the
    // equity keeps 0 and an empty type.
    struct Case {
        std::int32_t oldLot, newLot, quantity;
        double close, issue, entitlement, existing, strike;
        const char *secType, *optType;
        std::int32_t expectedQuantity;
        double expectedStrike;
        const char* expectedOptType;
    } cases[] = {
        {100, 110, 250, 100, 50, 1, 4, 1000, "OPTSTK", "CE", 20, 900.00, "CE"},
        {100, 90, 250, 250, 200, 1, 5, 1150, "OPTSTK", "PE", 20, 1111.67, "PE"},
        {1, 2, 5, 100, 50, 1, 4, 450, "OPTSTK", "CE", 5, 405.00, "CE"},
        {1, 2, 5, 90, 70, 1, 2, 200, "OPTSTK", "CE", 5, 185.19, "CE"},
        {1, 2, 5, 100, 50, 1, 4, 0, "FUTSTK", "", 5, -0.01, "XX"},
        {1, 2, 5, 100, 50, 1, 4, 0, "EQ", "", 5, 0, ""},
    };
    for (const Case& c : cases) {
        host = {};
        TradeRecord held = MakeHeld("T1", 2, c.quantity, kJun27, "ABC", 55);
        Put(held.SecurityType, c.secType);
        Put(held.OptionType, c.optType);
        held.StrikePrice = c.strike;
        Hold({held});
        CorporateActionInput in = Action(kActionRights, c.oldLot, c.newLot);
        in.ClosePrice = c.close;
        in.IssuePrice = c.issue;
        in.Entitlement = c.entitlement;
        in.ExistingShares = c.existing;
        rules.ProcessTrades(in);
        ASSERT_EQ(host.Sent.size(), 1u) << c.strike;
        const TradeRecord& t = host.Sent[0].Trade;
        EXPECT_EQ(ByValue(t.Quantity), c.expectedQuantity) << c.strike;
        EXPECT_DOUBLE_EQ(ByValue(t.StrikePrice), c.expectedStrike) << c.strike;
        EXPECT_STREQ(t.OptionType, c.expectedOptType) << c.strike;
        EXPECT_EQ(t.Side, 2);
        // Unlike a bonus, a rights trade keeps the price of the holding. Its log line starts with
        // the split's prefix.
        EXPECT_EQ(ByValue(t.Price), 55);
        EXPECT_EQ(host.Lines.back().rfind("SplitNewTrade:", 0), 0u);
    }
    // A holding below one old lot books nothing: a trade of no shares could not be withdrawn.
    host = {};
    Hold({MakeHeld("T1", 1, 50, kJun27)});
    CorporateActionInput in = Action(kActionRights, 100, 110);
    in.ClosePrice = in.IssuePrice = in.Entitlement = in.ExistingShares = 1;
    rules.ProcessTrades(in);
    EXPECT_TRUE(host.Sent.empty());
    EXPECT_EQ(host.Lines.size(), 1u);
}

TEST_F(CorporateActionRulesTest, DividendBooksCashAndSkipsOptions)
{
    Hold({MakeHeld("T1", 2, 100, kJun27)});
    CorporateActionInput in = Action(kActionDividend);
    in.Dividend = 2.5;
    rules.ProcessTrades(in);
    // A dividend books a pair that leaves the position as it was: 100 on the held side at 0 and
    // 100 on the other side at 2.50. This holding is on the sell side, so the pair costs it 100 x
    // 2.5 = 250.
    ASSERT_EQ(host.Sent.size(), 2u);
    EXPECT_EQ(host.Sent[0].Trade.Side, 2);
    EXPECT_EQ(ByValue(host.Sent[0].Trade.Quantity), 100);
    EXPECT_EQ(ByValue(host.Sent[0].Trade.Price), 0);
    EXPECT_EQ(host.Sent[1].Trade.Side, 1);
    EXPECT_EQ(ByValue(host.Sent[1].Trade.Quantity), 100);
    EXPECT_EQ(ByValue(host.Sent[1].Trade.Price), 2.5);
    EXPECT_STREQ(host.Sent[1].Trade.ExchangeOrderID, "CA1:27Jun2024");
    ASSERT_EQ(host.Requests.size(), 1u);  // unbound master: the trades keep their contract
    EXPECT_EQ(host.Requests[0].Kind, kMasterContractOverTypes);
    EXPECT_EQ(host.Requests[0].S[kReqStrike], "0.00");

    host = {};
    TradeRecord option = MakeHeld("T1", 1, 100, kJun27);
    // Lower-case text must be recognised as an option too.
    Put(option.OptionType, "pe");
    Hold({option});
    rules.ProcessTrades(in);
    EXPECT_TRUE(host.Sent.empty());
    ASSERT_EQ(host.Lines.size(), 1u);
    EXPECT_EQ(host.Lines[0].rfind("Dividend Time Trade not Process OptionContract:: Exchange: NSECM", 0), 0u);
}

// The dividend's contract through the master's kind 25: the trades take its exchange and
// security id.
TEST_F(CorporateActionRulesTest, DividendFindsItsContractInTheMaster)
{
    Testing::TempFolder dir;
    MasterStoreMap masters;
    WriteMasterFile(dir.Path / "NSECM.qrf", kTestNow - 3600,
                    {MakeRecord({.Exchange = "NSECM",
                                 .SecurityID = "500",
                                 .SecurityType = "EQ",
                                 .Symbol = "ABC",
                                 .OptionType = "",
                                 .RecordNo = 1})});
    CVRKMaster* master = masters.GetOrCreate("NSECM");
    // A fixed clock ties the master file's age to kTestNow, one hour after its stamp, and not to
    // the moment the test runs.
    master->SetClock([] { return kTestNow; });
    master->SetMasterFolder(dir.Path.string());
    ASSERT_TRUE(master->OpenMasterFile("NSECM", kTestNow - 3600));
    // Answers the rules' requests from the master opened above. The lambda refers to the local
    // map, so it must not be called once this test body has ended.
    host.Master = [&](VRK::KORV::MasterRequest& request, MasterTextList* list, std::int32_t limit) {
        HandleMasterRequest(masters, request, list, static_cast<std::size_t>(limit));
    };
    Hold({MakeHeld("T1", 1, 100, kJun27)});
    CorporateActionInput in = Action(kActionDividend);
    in.Dividend = 2.5;
    rules.ProcessTrades(in);
    ASSERT_EQ(host.Sent.size(), 2u);
    // 500 comes from the master record written above, while a bonus on a like holding books 2885,
    // so a match shows that the lookup took effect.
    EXPECT_STREQ(host.Sent[0].Trade.SecurityID, "500");
    EXPECT_STREQ(host.Sent[1].Trade.SecurityID, "500");
}

TEST_F(CorporateActionRulesTest, SymbolChangeMovesTheHolding)
{
    Hold({MakeHeld("T1", 1, 100, kJun27, "ABC", 120)});
    CorporateActionInput in = Action(kActionSymbolChange);
    in.NewSymbol = "ABCNEW";
    rules.ProcessTrades(in);
    // The old symbol is closed on the opposite side and the new one opened on the held side, both
    // at 120, so the move makes no profit or loss. Both legs share one order id, and their trade
    // ids tell them apart. The single log line names the new symbol, under the bonus prefix.
    ASSERT_EQ(host.Sent.size(), 2u);
    EXPECT_STREQ(host.Sent[0].Trade.Symbol, "ABC");
    EXPECT_EQ(host.Sent[0].Trade.Side, 2);
    EXPECT_STREQ(host.Sent[1].Trade.Symbol, "ABCNEW");
    EXPECT_EQ(host.Sent[1].Trade.Side, 1);
    for (const SentTrade& s : host.Sent) {
        EXPECT_EQ(ByValue(s.Trade.Quantity), 100);
        EXPECT_EQ(ByValue(s.Trade.Price), 120);
        EXPECT_STREQ(s.Trade.ExchangeOrderID, "CA4:27Jun2024");
    }
    EXPECT_NE(std::string(host.Sent[0].Trade.ExchangeTradeID), std::string(host.Sent[1].Trade.ExchangeTradeID));
    ASSERT_EQ(host.Lines.size(), 1u);
    EXPECT_EQ(host.Lines[0].rfind("BonusNewTrade: Exchange: NSECM Symbol: ABCNEW", 0), 0u);
}

// Without PluginDataSend nothing is sent; the lines are written all the same.
TEST_F(CorporateActionRulesTest, UnboundSendSkipsTheTrades)
{
    host.Bound = false;
    Hold({MakeHeld("T1", 1, 100, kJun27), MakeHeld("T2", 1, 50, kJun27)});
    rules.ProcessTrades(Action(kActionBonus, 1, 1));
    EXPECT_TRUE(host.Sent.empty());
    EXPECT_EQ(host.Lines.size(), 2u);
}

TEST_F(CorporateActionRulesTest, ListedActionWithdrawsOnlyItsOwnTrades)
{
    TradeRecord bonus = MakeHeld("B1", 1, 100, kJun27);
    bonus.Feature = kFeatureCorporateAction;
    Put(bonus.ExchangeOrderID, "CA0:27Jun2024");
    TradeRecord dividend = MakeHeld("D1", 1, 100, kJun27);
    dividend.Feature = kFeatureCorporateAction;
    Put(dividend.ExchangeOrderID, "CA1:27Jun2024");
    TradeRecord local = MakeHeld("L1", 1, 100, kJun27);
    std::vector<std::string> keys;
    // Notes each key asked for and returns the same three trades whatever the key, so D1 turns up
    // twice.
    host.Action = [&](std::string_view key) {
        keys.emplace_back(key);
        return std::map<std::string, TradeRecord>{{"B1", bonus}, {"D1", dividend}, {"L1", local}};
    };
    CorporateActionRecord record;
    record.DateText = "27Jun2024";
    record.Exchange = "NSECM";
    record.Symbol = "ABC";
    record.NewSymbol = "XYZ ";
    record.Operator = kActionDividend;
    // D1 is withdrawn once under the old symbol's key and once under the new one's, which makes 2.
    // B1 has a bonus tag and L1 is given no corporate action mark, so both stay. For the keys,
    // 27Jun2024 has to become 27-Jun-2024 and the blank after XYZ has to go.
    EXPECT_EQ(rules.WithdrawListedAction(record, true), 2);
    EXPECT_EQ(keys, (std::vector<std::string>{":27-Jun-2024NSECMABC", ":27-Jun-2024NSECMXYZ"}));
    ASSERT_EQ(host.Sent.size(), 2u);
    EXPECT_STREQ(host.Sent[0].Trade.ExchangeTradeID, "D1");
    EXPECT_EQ(host.Sent[0].Trade.Deleted, 1);
    EXPECT_EQ(host.Lines[0].rfind("DividendRevertTrade:", 0), 0u);
}

// The action's day and its trades' time in the zone the test runs in: CTest runs these
// once as "IST-5:30" and once as "EST5"; the trades fall on the action's day either way.
TEST(ActionTime, TradesFallOnTheActionDay)
{
    EXPECT_EQ(kJun27, 1719446400);
    const char* zone = std::getenv("TZ");
    const std::string tz = zone != nullptr ? zone : "";
    if (tz == "IST-5:30") {
        // The expected time is the day plus 19800 seconds, plus the day's own count 1719446400
        // taken as nanoseconds, about 1.72 seconds. In the EST5 value the 19800 seconds are
        // absent. Any other zone gets only the checks below.
        EXPECT_EQ(ActionTradeTime(kJun27), 1719466201719446400);
    } else if (tz == "EST5") {
        EXPECT_EQ(ActionTradeTime(kJun27), 1719446401719446400);
    }
    // Dividing from left to right drops the nanoseconds and then the time of day: 1719466201 /
    // 86400 = 19901, and 19901 x 86400 = 1719446400.
    EXPECT_EQ(ActionTradeTime(kJun27) / 1'000'000'000 / 86'400 * 86'400, kJun27);
    EXPECT_EQ(ActionDateText(kJun27), "27Jun2024");
    EXPECT_EQ(ActionDayOf("27Jun2024"), kJun27);
    EXPECT_EQ(ActionDayOf("27JUN2024"), kJun27);
    EXPECT_EQ(ActionTradeKey(kJun27, "NSECM", "ABC"), ":27-Jun-2024NSECMABC");
    EXPECT_EQ(ActionTag(kActionSplit, kJun27), "CA2:27Jun2024");
}

}  // namespace
}  // namespace VRK::KORV
