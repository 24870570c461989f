/*
 * Feeds trades, price ticks, expense rules and history messages to the net position engine and
 * checks the positions, totals and notices that come out. The first fixture runs the engine alone
 * with a recording sink and a settings table; the second attaches it to a session's hub, contract
 * table and trade store; the third adds a broadcast client talking to a loopback server. A trade
 * opens or changes a position, a position with a master is put on quotes, and a tick then revalues
 * it. Expected figures are small enough to be worked by hand. The last test runs trades, ticks and
 * queries at the same time.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "base/records/trade_store.h"
#include "base/tags.h"
#include "base/tests/packed_value.h"
#include "base/wire/tag_value.h"
#include "net/broadcast/broadcast_client.h"
#include "net/broadcast/session_hub.h"
#include "positions/net_position_manager.h"
#include "positions/position_notices.h"
#include "positions/tests/position_notice_sink_fake.h"
#include "positions/tests/position_test_support.h"
#include "tools/broadcast_server.h"

using VRK::Testing::ByValue;

namespace VRK::KORV {
namespace {

using Testing::CContractTable;
using Testing::CRecordingNoticeSink;
using Testing::CSettingsTable;
using Testing::MakeMaster;
using Testing::MakeTrade;
using Testing::TradeSpec;
using VRK::Net::ContractKey;

ContractKey Contract(const char* exchange, const char* security)
{
    return VRK::Net::MakeContractKey(exchange, security);
}

// The codes of the notices a sink saw, read back from their bytes.
std::vector<std::uint16_t> NoticeCodes(const CRecordingNoticeSink& sink)
{
    std::vector<std::uint16_t> codes;
    for (const auto& bytes : sink.Notices()) {
        VRK::Base::CTagValueReader reader(bytes.data(), bytes.size());
        // Framing comes before GetCode, which reads from the framed message.
        EXPECT_TRUE(reader.Frame());
        codes.push_back(reader.GetCode());
    }
    return codes;
}

// After every step the engine's quantities must add up.
void ExpectTotalsAddUp(const CNetPositionManager& engine)
{
    // The engine hands out totals and rows separately, and this compares the two. Long minus short
    // must equal the sum of the contracts' net quantities, for example 0 - 170 = -150 + -20. The
    // day's MTM must equal the sum over the day view's rows; other views have no part in it.
    const PositionTotals totals = engine.Totals();
    std::int64_t net = 0;
    for (const auto& [contract, position] : engine.CopyContractPositions())
        net += position.NetQty;
    EXPECT_EQ(totals.LongQty - totals.ShortQty, net);
    double dayMtm = 0;
    for (const NetPositionRecord& r : engine.CopyView(kViewDay))
        dayMtm += r.MTM;
    // Compared with a tolerance because sums of doubles taken in a different order may differ in
    // their last digits.
    EXPECT_NEAR(totals.DayMTM, dayMtm, 1e-6);
}

class NetPositionEngine : public ::testing::Test {
protected:
    // The engine gets the addresses of the sink and the settings, which are declared before it and
    // so outlive it.
    NetPositionEngine() : engine(&sink, &settings) {}

    // Looks the position up by the key fields of a trade. A missing position fails the test but
    // does not stop it; the record returned is then the one of an unfilled entry.
    NetPositionRecord Position(const TradeRecord& key, std::int32_t view = kViewDay)
    {
        NetPositionEntry entry;
        EXPECT_TRUE(engine.FindPosition(key, view, entry));
        return entry.Record;
    }

    CRecordingNoticeSink sink;
    CSettingsTable settings;
    CNetPositionManager engine;
};

TEST_F(NetPositionEngine, BuyThenSellWorkedByHand)
{
    const TradeRecord buy = MakeTrade({.Side = 1, .Quantity = 100, .Price = 10});
    // The trade that opens the position answers 0, the next one on the same position answers 1. A
    // refused trade answers -1, as a later test shows.
    EXPECT_EQ(engine.OnTradeResult(buy, kViewDay), 0);
    EXPECT_EQ(engine.OnTradeResult(MakeTrade({.Side = 2, .Quantity = 40, .Price = 12}), kViewDay), 1);
    const NetPositionRecord r = Position(buy);
    EXPECT_DOUBLE_EQ(r.BuyAvg, 10);
    EXPECT_DOUBLE_EQ(ByValue(r.SellAvg), 12);
    EXPECT_EQ(r.NetQty, 60);
    // Money received less money paid: 40 * 12 - 100 * 10 = -520.
    EXPECT_DOUBLE_EQ(r.NetAmount, -520);
    // The net amount without its sign, spread over the net quantity: 520 / 60 = 8.6667.
    EXPECT_NEAR(r.NetAvg, 8.6667, 1e-4);
    EXPECT_DOUBLE_EQ(r.LTP, 12);
    // With no tick yet, the last trade price serves as LTP: 60 * 12 - 520 = 200.
    EXPECT_DOUBLE_EQ(r.MTM, 200);
    EXPECT_EQ(FieldText(r.BaseCurrency), "INR");
    EXPECT_EQ(r.InstrumentClass, 1);
    const PositionTotals totals = engine.Totals();
    EXPECT_DOUBLE_EQ(totals.DayMTM, 200);
    EXPECT_DOUBLE_EQ(totals.TotalMTM, 200);
    // Turnover adds both sides, 1000 + 480, and the traded quantity likewise, 100 + 40.
    EXPECT_DOUBLE_EQ(totals.DayTurnover, 1480);
    EXPECT_EQ(totals.DayTradedQty, 140);
    EXPECT_EQ(totals.TradedQty, 140);
    EXPECT_EQ(totals.LongQty, 60);
    EXPECT_EQ(totals.ShortQty, 0);
    ExpectTotalsAddUp(engine);
}

TEST_F(NetPositionEngine, TradeSequencesKeepTheTotalsInStep)
{
    struct Step {
        TradeSpec trade;
        std::int32_t view;
    };
    const Step steps[] = {
        {{.Side = 1, .Quantity = 100, .Price = 10}, kViewDay},
        {{.Side = 2, .Quantity = 150, .Price = 11, .Client = "C2"}, kViewDay},
        {{.Side = 2, .Quantity = 30, .Price = 9, .Security = "2000"}, kViewDay},
        {{.Side = 1, .Quantity = 10, .Price = 8, .Security = "2000", .Client = "C2"}, kViewDay},
        {{.Side = 1, .Quantity = -100, .Price = 10}, kViewDay},  // a reversal
        {{.Side = 1, .Quantity = 5, .Price = 10}, kViewLocal},
        {{.Side = 0, .Quantity = 5, .Price = 10}, kViewDay},  // no side: no quantity
    };
    for (const Step& step : steps) {
        engine.OnTrade(MakeTrade(step.trade), step.view);
        // Checked after every step, so that an error which a later trade happens to cancel is
        // still seen.
        ExpectTotalsAddUp(engine);
    }
    const auto contracts = engine.CopyContractPositions();
    // 100 - 150 - 100 = -150 over both clients. The trade in the local view and the one without a
    // side add nothing.
    EXPECT_EQ(contracts.at(Contract("NSECM", "1000")).NetQty, -150);
    EXPECT_EQ(contracts.at(Contract("NSECM", "2000")).NetQty, -20);
    // Long and short are netted by contract, not by client: in 2000 the -30 of one client and the
    // +10 of the other count as 20 short, which with 150 makes 170.
    EXPECT_EQ(engine.Totals().ShortQty, 170);
}

// A reversal is the same trade with its quantity negated, and it has to take back quantity, amount
// and averages. What it does not take back is the price: the position is then valued at 12, not at
// the 10 it had before the sale.
TEST_F(NetPositionEngine, AReversalRestoresTheRecord)
{
    const TradeRecord first = MakeTrade({.Side = 1, .Quantity = 100, .Price = 10});
    engine.OnTrade(first, kViewDay);
    const NetPositionRecord before = Position(first);
    const TradeRecord second = MakeTrade({.Side = 2, .Quantity = 30, .Price = 12});
    engine.OnTrade(second, kViewDay);
    TradeRecord reversal = second;
    reversal.Quantity = -30;
    engine.OnTrade(reversal, kViewDay);
    const NetPositionRecord after = Position(first);
    EXPECT_EQ(after.SellQty, 0);
    EXPECT_EQ(after.NetQty, before.NetQty);
    EXPECT_DOUBLE_EQ(after.NetAmount, before.NetAmount);
    EXPECT_DOUBLE_EQ(after.NetAvg, before.NetAvg);
    EXPECT_DOUBLE_EQ(after.BuyAvg, before.BuyAvg);
    // With the sell quantity back at 0 the average is 0, not the result of a division by zero.
    EXPECT_EQ(ByValue(after.SellAvg), 0);
    // The reversal's price is the last trade price the position is valued at.
    EXPECT_DOUBLE_EQ(after.MTM, 100 * 12 - 1000);
    ExpectTotalsAddUp(engine);
}

// Two trades without a user ID must end in one record of 20. If the second were also counted as a
// new position, the totals would go past the record: turnover is 100 + 100 = 200, and the day's
// MTM is that of the single row.
TEST_F(NetPositionEngine, ARecordWithoutUserIdTakesTheNextTradesIdentityAndIsCountedOnce)
{
    const TradeRecord a = MakeTrade({.Side = 1, .Quantity = 10, .Price = 10, .User = ""});
    engine.OnTrade(a, kViewDay);
    engine.OnTrade(MakeTrade({.Side = 1, .Quantity = 10, .Price = 10, .User = ""}), kViewDay);
    const NetPositionRecord r = Position(a);
    EXPECT_EQ(r.BuyQty, 20);
    const PositionTotals totals = engine.Totals();
    EXPECT_DOUBLE_EQ(totals.DayTurnover, 200);
    EXPECT_DOUBLE_EQ(totals.DayMTM, r.MTM);
    EXPECT_EQ(totals.LongQty, 20);
    ExpectTotalsAddUp(engine);
}

// A security starting with a tilde gets no price from its own trade either: LTP stays 0 and the
// MTM is the bare net amount, 10 * 0 - 100 = -100.
TEST_F(NetPositionEngine, ATildeSecurityIsNeverValuedAndANonNumberTradeIsRefused)
{
    const TradeRecord tilde = MakeTrade({.Side = 1, .Quantity = 10, .Price = 10, .Security = "~XYZ"});
    engine.OnTrade(tilde, kViewDay);
    EXPECT_EQ(Position(tilde).LTP, 0);
    EXPECT_DOUBLE_EQ(Position(tilde).MTM, -100);

    const TradeRecord bad = MakeTrade({.Side = 1, .Quantity = 10, .Price = std::nan(""), .Security = "BAD"});
    EXPECT_EQ(engine.OnTradeResult(bad, kViewDay), -1);
    NetPositionEntry entry;
    // The refusal comes before anything is stored, so no empty position is left behind for the
    // trade's key.
    EXPECT_FALSE(engine.FindPosition(bad, kViewDay, entry));
}

// A multiplier of 0 would make the averages divide by zero; they have to be 0 instead. The trade
// keeps its own 0 although its master says 25, until a tick brings the master's value in.
TEST_F(NetPositionEngine, MultiplierZeroGivesZeroAveragesUntilATickFillsItFromTheMaster)
{
    const MasterRecord master = MakeMaster("NSECM", "1000", 25);
    const TradeRecord buy = MakeTrade({.Side = 1, .Quantity = 10, .Price = 100, .Multiplier = 0, .Master = &master});
    engine.OnTrade(buy, kViewDay);
    NetPositionRecord r = Position(buy);
    EXPECT_EQ(r.Multiplier, 0);
    EXPECT_EQ(r.BuyAvg, 0);
    EXPECT_EQ(r.NetAvg, 0);
    EXPECT_TRUE(std::isfinite(r.MTM));
    engine.OnPriceTick(Contract("NSECM", "1000"), 110, 0, 0, 0);
    r = Position(buy);
    EXPECT_EQ(r.Multiplier, 25);
    // The buy was booked with multiplier 0, so its amount is 0 and the whole value counts as gain:
    // 10 * 110 * 25 = 27500. The net average stays 0 for the same reason.
    EXPECT_DOUBLE_EQ(r.MTM, 10 * 110 * 25);
    EXPECT_EQ(r.NetAvg, 0);
    EXPECT_TRUE(std::isfinite(engine.Totals().DayMTM));
    ExpectTotalsAddUp(engine);
}

TEST_F(NetPositionEngine, NewPositionsTakeMasterValuesEveryTimeAndTimesInSeconds)
{
    const MasterRecord master = MakeMaster("NSECM", "1000");
    TradeRecord first = MakeTrade({.Side = 1, .Quantity = 1, .Price = 1, .Master = &master});
    // Trade times come in nanoseconds; the position keeps whole seconds, so the fraction
    // .123456789 is cut off.
    first.ExchangeTradeTime = 1'700'000'000'123'456'789;
    engine.OnTrade(first, kViewDay);
    const TradeRecord second = MakeTrade({.Side = 1, .Quantity = 1, .Price = 1, .Client = "C2", .Master = &master});
    engine.OnTrade(second, kViewDay);
    EXPECT_EQ(Position(first).TradingUnitFactor, 5);
    EXPECT_EQ(Position(second).TradingUnitFactor, 5);  // the view had a map already
    EXPECT_EQ(Position(first).DateTime, 1'700'000'000);
    EXPECT_EQ(ByValue(Position(first).MasterValue), 0.05);
    EXPECT_EQ(FieldText(Position(first).AltSymbol), "ABC-ALT");
    // The master's currency wins. A position without a master has INR, as in the first test.
    EXPECT_EQ(FieldText(Position(first).BaseCurrency), "USD");
    EXPECT_EQ(ByValue(Position(first).BuyExpenseKind), 1);
    EXPECT_EQ(Position(first).NotDayView, 0);
    engine.OnTrade(first, kViewLocal);
    EXPECT_EQ(Position(first, kViewLocal).NotDayView, 1);
}

// The two keys differ just in option type and strike, neither of which belongs to a future. Both
// trades must reach one row with the fields blanked; otherwise the same contract would stand as
// two positions of 1 and 2 instead of one of 3.
TEST_F(NetPositionEngine, AFuturesKeyTakesItsMastersOptionTypeAndStrike)
{
    TradeRecord a = MakeTrade({.Side = 1, .Quantity = 1, .Price = 1, .SecurityType = "FUTIDX"});
    SetFieldText(a.OptionType, "XX");
    a.StrikePrice = 5;
    TradeRecord b = MakeTrade({.Side = 1, .Quantity = 2, .Price = 1, .SecurityType = "FUTIDX"});
    SetFieldText(b.OptionType, "YY");
    b.StrikePrice = 7;
    engine.OnTrade(a, kViewDay);
    engine.OnTrade(b, kViewDay);
    const auto rows = engine.CopyView(kViewDay);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].BuyQty, 3);
    EXPECT_EQ(FieldText(rows[0].OptionType), "");
    EXPECT_EQ(ByValue(rows[0].StrikePrice), 0);
    EXPECT_EQ(rows[0].InstrumentClass, 13);
}

TEST_F(NetPositionEngine, MergeExpiryComputesTheMergedColumnsOnlyWhenOn)
{
    const TradeRecord buy = MakeTrade({.Side = 1, .Quantity = 100, .Price = 10});
    engine.OnTrade(buy, kViewDay);
    engine.OnTrade(MakeTrade({.Side = 2, .Quantity = 40, .Price = 12}), kViewDay);
    EXPECT_EQ(Position(buy).TQty, 0);
    EXPECT_EQ(Position(buy).TM2M, 0);

    settings.SetMerge(true);
    // A trade of quantity 0 makes the engine compute the row again under the new setting. Its
    // price equals the last one, so no other figure moves.
    engine.OnTrade(MakeTrade({.Side = 1, .Quantity = 0, .Price = 12}), kViewDay);
    NetPositionRecord r = Position(buy);
    EXPECT_EQ(r.TQty, 60);
    EXPECT_DOUBLE_EQ(r.TNetAmount, -520);
    EXPECT_NEAR(r.TNetAvg, 8.6667, 1e-4);
    EXPECT_DOUBLE_EQ(r.TM2M, 200);

    engine.OnTrade(MakeTrade({.Side = 2, .Quantity = 60, .Price = 13}), kViewDay);
    r = Position(buy);
    // Selling the remaining 60 at 13 closes the position: -520 + 780 = 260. With no quantity left
    // there is nothing to value, so the merged MTM is the net amount itself.
    EXPECT_EQ(r.TQty, 0);
    EXPECT_DOUBLE_EQ(r.TM2M, r.TNetAmount);
    EXPECT_DOUBLE_EQ(r.TM2M, 260);
}

// The choice, side and four prices are the input of one valuation; rate is the price the position
// must then be valued at.
struct RateCase {
    const char* choice;
    std::int32_t side;  // 1 long, 2 short
    double ltp, bid, ask, close;
    double rate;
};

// With BID/ASK a long position is valued at the bid and a short one at the ask, the price at which
// each could be closed. A bid or ask that is not above 0 gives way to the LTP. Without an LTP the
// close is used, even when a bid is there, as the last case shows.
TEST_F(NetPositionEngine, PriceTicksValueAtTheChosenRate)
{
    const RateCase cases[] = {
        {"LTP", 1, 11, 10.5, 11.5, 9, 11},       {"BID/ASK", 1, 11, 10.5, 11.5, 9, 10.5},
        {"BID/ASK", 2, 11, 10.5, 11.5, 9, 11.5}, {"BID/ASK", 1, 11, 0, 11.5, 9, 11},  // empty bid: LTP
        {"BID/ASK", 2, 11, 10.5, -1, 9, 11},                                          // empty ask: LTP
        {"BID/ASK", 1, 0, 0, 11.5, 9, 9},                                             // no LTP either: the close
        {"LTP", 1, 0, 10.5, 11.5, 9, 9},         {"BID/ASK", 1, 0, 10.5, 11.5, 9, 9},
    };
    const MasterRecord master = MakeMaster("NSECM", "1000");
    int n = 0;
    for (const RateCase& c : cases) {
        // A new engine per case, so no rate carries over from the case before and the totals hold
        // this one position.
        CNetPositionManager local(&sink, &settings);
        settings.SetM2M(c.choice);
        const std::string client = "R" + std::to_string(n++);
        const TradeRecord trade = MakeTrade({.Side = static_cast<std::uint8_t>(c.side),
                                             .Quantity = 100,
                                             .Price = 10,
                                             .Client = client.c_str(),
                                             .Master = &master});
        local.OnTrade(trade, kViewDay);
        local.OnPriceTick(Contract("NSECM", "1000"), c.ltp, c.bid, c.ask, c.close);
        NetPositionEntry entry;
        ASSERT_TRUE(local.FindPosition(trade, kViewDay, entry));
        EXPECT_DOUBLE_EQ(entry.Record.LTP, c.rate) << c.choice << " " << c.side << " " << c.bid << " " << c.ask;
        // Long at the bid of 10.5: 1050 - 1000 = 50. Short at the ask of 11.5: -1150 + 1000 =
        // -150.
        const double expectedMtm = c.side == 1 ? 100 * c.rate - 1000 : -100 * c.rate + 1000;
        EXPECT_DOUBLE_EQ(entry.Record.MTM, expectedMtm);
        EXPECT_DOUBLE_EQ(local.Totals().DayMTM, expectedMtm);
    }
    settings.SetM2M("LTP");
}

TEST_F(NetPositionEngine, AnUnknownM2MChoiceKeepsTheEarlierOne)
{
    const MasterRecord master = MakeMaster("NSECM", "1000");
    const TradeRecord buy = MakeTrade({.Side = 1, .Quantity = 100, .Price = 10, .Master = &master});
    engine.OnTrade(buy, kViewDay);
    settings.SetM2M("BID/ASK");
    engine.OnPriceTick(Contract("NSECM", "1000"), 11, 10.5, 11.5, 0);
    EXPECT_DOUBLE_EQ(Position(buy).LTP, 10.5);
    settings.SetM2M("MIDPOINT");
    // The bid moves from 10.5 to 10.25, so the result tells three outcomes apart: 10.25 for
    // BID/ASK still in force, 11 for a fall back to LTP, and 10.5 for a tick that was ignored.
    engine.OnPriceTick(Contract("NSECM", "1000"), 11, 10.25, 11.5, 0);
    EXPECT_DOUBLE_EQ(Position(buy).LTP, 10.25);
    settings.SetM2M("LTP");
    engine.OnPriceTick(Contract("NSECM", "1000"), 11, 10.25, 11.5, 0);
    EXPECT_DOUBLE_EQ(Position(buy).LTP, 11);
}

// Positions are put on quotes by contract and view, and a tick reaches those registered under its
// contract. The same trade in the day and the local view makes two registrations, while the trade
// without a master makes none.
TEST_F(NetPositionEngine, ATickReachesOnlyItsContractsRegisteredPositionsAndRevaluesTheTotals)
{
    const MasterRecord one = MakeMaster("NSECM", "1000");
    const MasterRecord two = MakeMaster("NSECM", "2000");
    const TradeRecord a = MakeTrade({.Side = 1, .Quantity = 10, .Price = 10, .Master = &one});
    const TradeRecord b = MakeTrade({.Side = 2, .Quantity = 5, .Price = 20, .Security = "2000", .Master = &two});
    const TradeRecord c = MakeTrade({.Side = 1, .Quantity = 1, .Price = 10, .Security = "3000"});  // no master
    engine.OnTrade(a, kViewDay);
    engine.OnTrade(a, kViewLocal);
    engine.OnTrade(b, kViewDay);
    engine.OnTrade(c, kViewDay);
    // The map counts the registered positions per view number: one in view 1, the day, and one in
    // view 3, the local trades.
    EXPECT_EQ(engine.SubscribedViews(Contract("NSECM", "1000")), (std::map<std::int32_t, std::size_t>{{1, 1}, {3, 1}}));
    EXPECT_TRUE(engine.SubscribedViews(Contract("NSECM", "3000")).empty());
    engine.OnPriceTick(Contract("NSECM", "1000"), 12, 0, 0, 0);
    EXPECT_DOUBLE_EQ(Position(a).MTM, 20);
    EXPECT_DOUBLE_EQ(Position(a, kViewLocal).MTM, 20);
    // Contract 2000 got no tick and is still valued at its own trade price: -5 * 20 + 100 = 0.
    EXPECT_DOUBLE_EQ(Position(b).MTM, 0);
    EXPECT_DOUBLE_EQ(engine.Totals().DayMTM, 20 + 0 + 0);
    // The local view's gain of 20 stays out of the totals; with it the sum would be 40.
    EXPECT_DOUBLE_EQ(engine.Totals().TotalMTM, 20);
    // An unchanged rate changes nothing.
    engine.OnPriceTick(Contract("NSECM", "1000"), 12, 0, 0, 0);
    EXPECT_DOUBLE_EQ(engine.Totals().DayMTM, 20);
    ExpectTotalsAddUp(engine);
}

// A client's rules are grouped by number: the specs under a number say which contracts the group
// covers, the rules under the same number what applies to them. Among the rules for the trade's
// product type the last one wins, so "first" is overridden and "other" is passed over.
TEST_F(NetPositionEngine, ExpenseFactorsFollowTheClientsLastMatchingRule)
{
    MasterRecord master = MakeMaster("NSECM", "1000");
    ClientExpenseRules rules;
    rules.Specs[1] = {{.Exchange = "NSECM"}};
    rules.Rules[1] = {
        {.Name = "first", .ProductType = 2, .BuyValue = 0.5, .BuyKind = 1, .SellValue = 0.5, .SellKind = 1},
        {.Name = "other", .ProductType = 3, .BuyValue = 9, .BuyKind = 2, .SellValue = 9, .SellKind = 2},
        {.Name = "last", .ProductType = 2, .BuyValue = 0.001, .BuyKind = 1, .SellValue = 0.001, .SellKind = 1}};
    engine.ReplaceExpenseRules("C1", rules);
    const TradeRecord buy = MakeTrade({.Side = 1, .Quantity = 100, .Price = 10, .Master = &master});
    engine.OnTrade(buy, kViewDay);
    NetPositionRecord r = Position(buy);
    // Kind 1 is a share of the amount, added when buying and taken off when selling: 1 + 0.001 and
    // 1 - 0.001. The buy of 1000 thus becomes 1001.
    EXPECT_DOUBLE_EQ(r.BuyExpenseFactor, 1.001);
    EXPECT_DOUBLE_EQ(r.SellExpenseFactor, 0.999);
    EXPECT_DOUBLE_EQ(r.FactoredBuyAmount, 1001);
    EXPECT_EQ(engine.FindExpenseGroup("C1", &master), 1);
    EXPECT_EQ(engine.CopyExpenseRules("C1", 1).size(), 3u);

    // A replacement forgets the cached group: RefreshAll applies the new rules.
    ClientExpenseRules fixed;
    fixed.Specs[5] = {{.Exchange = "NSECM"}};
    fixed.Rules[5] = {{.Name = "fixed", .ProductType = 2, .BuyValue = 7, .BuyKind = 2, .SellValue = 3, .SellKind = 3}};
    engine.ReplaceExpenseRules("C1", fixed);
    // The group found above, 1, was remembered for the client and contract. The replacement has to
    // drop that memory, or the group looked up here would no longer exist in the new rules.
    EXPECT_EQ(engine.FindExpenseGroup("C1", &master), 5);
    // Replacing the rules leaves existing positions as they are until this call recomputes them.
    engine.RefreshAll();
    r = Position(buy);
    EXPECT_EQ(ByValue(r.BuyExpenseKind), 2);
    // With kind 2 the factor is the rule's value itself, not 1 plus the value.
    EXPECT_EQ(r.BuyExpenseFactor, 7);
    EXPECT_DOUBLE_EQ(r.FactoredBuyAmount, 1001);  // kind 2 keeps the factored amount
    engine.OnTrade(MakeTrade({.Side = 1, .Quantity = 100, .Price = 10, .Master = &master}), kViewDay);
    EXPECT_DOUBLE_EQ(Position(buy).FactoredBuyAmount, 1001);
}

// A new engine behaves as during a download and sends nothing. Ending the download does not send
// the missed notices later: the one notice comes from the next trade in the day view, and it
// carries the position as it stands, 60 at 8.6667, not the trade's 40.
TEST_F(NetPositionEngine, NoticesWaitForTheDownloadsEnd)
{
    engine.OnTrade(MakeTrade({.Side = 1, .Quantity = 100, .Price = 10}), kViewDay);
    engine.OnTrade(MakeTrade({.Side = 1, .Quantity = 100, .Price = 10}), kViewLocal);
    EXPECT_TRUE(sink.Notices().empty());
    engine.SetDownloadActive(false);
    engine.OnTrade(MakeTrade({.Side = 2, .Quantity = 40, .Price = 12}), kViewDay);
    engine.OnTrade(MakeTrade({.Side = 1, .Quantity = 1, .Price = 1}), kViewLocal);  // not the day view
    const auto notices = sink.Notices();
    ASSERT_EQ(notices.size(), 1u);
    VRK::Base::CTagValueReader reader(notices[0].data(), notices[0].size());
    ASSERT_TRUE(reader.Frame());
    EXPECT_EQ(reader.GetCode(), PLG_NET_POSITION);
    std::string exchange, security;
    std::int32_t netQty = 0, mark = 0;
    double average = 0;
    // Tags are picked out by name, so the test does not depend on their order in the message.
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::Exchange:
            reader.GetStdString(exchange);
            break;
        case Tag::SecurityID:
            reader.GetStdString(security);
            break;
        case Tag::NetQuantity:
            reader.Get(netQty);
            break;
        case Tag::NetAverage:
            reader.Get(average);
            break;
        case Tag::PositionNoticeMark:
            reader.Get(mark);
            break;
        default:
            break;
        }
    }
    EXPECT_EQ(exchange, "NSECM");
    EXPECT_EQ(security, "1000");
    EXPECT_EQ(netQty, 60);
    EXPECT_NEAR(average, 8.6667, 1e-4);
    EXPECT_EQ(mark, 1);
}

// The sink calls back into the engine from within SendNotice. If the engine sent notices while
// holding a plain mutex that Totals also takes, this would hang. The 7 it sees shows that the
// totals are updated before the notice goes out.
TEST_F(NetPositionEngine, ASinkMayQueryTheEngineInsideANotice)
{
    class QueryingSink final : public IPositionNoticeSink {
    public:
        explicit QueryingSink(CNetPositionManager*& engine) : m_engine(engine) {}
        int SendNotice(VRK::Base::CTagValueMessage&) override
        {
            seenNetQty = m_engine->Totals().LongQty;
            return 0;
        }
        std::int32_t seenNetQty = -1;

    private:
        // A reference to the pointer, because sink and engine need each other: the sink is built
        // first, the engine is given its address, and only then can the pointer be filled in.
        CNetPositionManager*& m_engine;
    };
    CNetPositionManager* self = nullptr;
    QueryingSink querying(self);
    CNetPositionManager local(&querying, &settings);
    self = &local;
    local.SetDownloadActive(false);
    local.OnTrade(MakeTrade({.Side = 1, .Quantity = 7, .Price = 1}), kViewDay);
    EXPECT_EQ(querying.seenNetQty, 7);
}

TEST_F(NetPositionEngine, NamesAndTheSingleClient)
{
    // An ID of 20 characters, the longest that fits the buffer of 21 with its closing zero, so a
    // copy cut one short would show.
    TradeRecord a = MakeTrade({.Side = 1, .Quantity = 1, .Price = 1, .Client = "ABCDEFGHIJKLMNOPQRST"});
    SetFieldText(a.StrategyName, "Straddle");
    engine.OnTrade(a, kViewDay);
    char client[21] = {};
    EXPECT_TRUE(engine.GetSingleClientId(kViewDay, client));
    EXPECT_STREQ(client, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_TRUE(engine.GetSingleClientId(kViewEndOfDay, client));  // request 2 stops at view 1
    // A view without positions has no single client, and neither does one with two clients, as
    // below.
    EXPECT_FALSE(engine.GetSingleClientId(kViewLocal, client));
    engine.OnTrade(MakeTrade({.Side = 1, .Quantity = 1, .Price = 1, .Client = "C2"}), kViewDay);
    EXPECT_FALSE(engine.GetSingleClientId(kViewDay, client));
    const PositionNames names = engine.CopyNames(kViewDay);
    EXPECT_EQ(names.Ids, (std::set<std::string>{"ABCDEFGHIJKLMNOPQRST", "C2", "M1"}));
    EXPECT_EQ(names.Strategies, (std::set<std::string>{"Straddle"}));
    EXPECT_TRUE(names.Plugins.empty());
}

// The reset up to the end-of-day view clears the day view, the contract positions and the totals,
// and leaves the local trades in place. The contract positions go empty although a local row for
// the same contract remains, since they do not count that view.
TEST_F(NetPositionEngine, ResetViewsEmptiesTheDayAndTheTotals)
{
    const MasterRecord master = MakeMaster("NSECM", "1000");
    engine.OnTrade(MakeTrade({.Side = 1, .Quantity = 1, .Price = 1, .Master = &master}), kViewDay);
    engine.OnTrade(MakeTrade({.Side = 1, .Quantity = 1, .Price = 1, .Master = &master}), kViewLocal);
    engine.ResetViews(kViewEndOfDay);
    EXPECT_TRUE(engine.CopyView(kViewDay).empty());
    EXPECT_EQ(engine.CopyView(kViewLocal).size(), 1u);
    EXPECT_TRUE(engine.CopyContractPositions().empty());
    // The manual view is not erased, so it stays priced.
    const std::map<std::int32_t, std::size_t> priced{{kViewLocal, 1}};
    EXPECT_EQ(engine.SubscribedViews(Contract("NSECM", "1000")), priced);
    EXPECT_EQ(engine.Totals().LongQty, 0);
    EXPECT_EQ(engine.Totals().DayTurnover, 0);
}

TEST_F(NetPositionEngine, MenuBarM2MFollowsNetQtyShow)
{
    const MasterRecord master = MakeMaster("NSECM", "1000");
    engine.OnTrade(MakeTrade({.Side = 1, .Quantity = 10, .Price = 10, .Master = &master}), kViewDay);
    engine.OnPriceTick(Contract("NSECM", "1000"), 12, 0, 0, 0);
    // 10 * 12 - 100 = 20, the gain of the one position after the tick.
    EXPECT_DOUBLE_EQ(engine.MenuBarM2M(), 20);
    settings.SetNetQtyShow("Expiry");
    EXPECT_DOUBLE_EQ(engine.MenuBarM2M(), engine.Totals().TotalMTM);
}

// ---- the session's world --------------------------------------------------------------------

class NetPositionSession : public NetPositionEngine {
protected:
    NetPositionSession()
    {
        PositionSessionContext context;
        context.Net = &net;
        context.Contracts = &contracts;
        context.Trades = &trades;
        engine.AttachSession(context);
    }
    // The hub, contract table and trade store belong to this class and are destroyed before the
    // base class's engine. Detaching here, while they still exist, keeps the engine from holding
    // pointers to them afterwards.
    ~NetPositionSession() override { engine.DetachSession(); }

    // One position-history message (9112) of a trade.
    void SendHistory(const TradeRecord& trade)
    {
        VRK::Base::CTagValueMessage message;
        // Encoded by the same trade store that the engine is attached to, so the message has the
        // layout the engine reads.
        trades.EncodeTrade(message, trade, true, kPositionHistoryCode, false);
        VRK::Base::CTagValueReader reader(message);
        engine.ApplyPositionHistory(reader);
    }

    static constexpr std::uint16_t kPositionHistoryCode = 9112;
    VRK::Net::SessionHub net;
    CContractTable contracts;
    CVRKTrade trades;
};

// The same trade is sent four times under one trade ID. The engine has to find the earlier
// version, take back what it did to the positions and apply the new one, or the quantities would
// pile up.
TEST_F(NetPositionSession, PositionHistoryReplacesTheOldTradeAndSendsOneNoticeEach)
{
    TradeRecord trade = MakeTrade({.Side = 1, .Quantity = 100, .Price = 10});
    // This ID ties the four messages together; it is also the key under which the store holds the
    // trade at the end.
    trade.KORVTradeID = 5;
    SetFieldText(trade.ExchangeTradeID, "T5");
    SendHistory(trade);
    EXPECT_EQ(Position(trade).BuyQty, 100);

    trade.Quantity = 150;  // same side and price: only the difference counts
    // The position already has 100 of this trade, so 50 more are booked: 150 in all, worth 1500.
    SendHistory(trade);
    EXPECT_EQ(Position(trade).BuyQty, 150);
    EXPECT_DOUBLE_EQ(Position(trade).BuyAmount, 1500);

    trade.Price = 11;  // a changed price is applied
    SendHistory(trade);
    EXPECT_DOUBLE_EQ(Position(trade).BuyAmount, 1650);

    trade.Side = 2;  // and a changed side
    trade.ProductType = 3;
    SendHistory(trade);
    // The product type is part of the position's key, so the change from 2 to 3 moves the trade to
    // another position. The new one has 150 sold, and the old one, looked up with type 2, is back
    // at 0.
    TradeRecord intraday = trade;
    EXPECT_EQ(Position(intraday).SellQty, 150);
    intraday.ProductType = 2;
    EXPECT_EQ(Position(intraday).BuyQty, 0);
    // 100 + 50, then -150 + 150 for the price and again for the side, leaves 150.
    EXPECT_EQ(engine.Totals().DayTradedQty, 150);  // net of the reversals
    ExpectTotalsAddUp(engine);

    const std::vector<std::uint16_t> codes = NoticeCodes(sink);
    // One change notice per message, even where a reversal and a new booking both ran, and it
    // comes after any other notice of that message.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), PLG_POSITIONS_CHANGED), 4);
    EXPECT_EQ(codes.back(), PLG_POSITIONS_CHANGED);
    EXPECT_EQ(trades.CopyOwnerTrades("").size(), 1u);
    EXPECT_EQ(trades.CopyOwnerTrades("").at(5).Side, 2);
}

TEST_F(NetPositionSession, NoticesFollowTheSessionsDownloadFlag)
{
    // The flag is set on the hub, not on the engine: once attached, the engine follows the
    // session. The trade made during the download gets no notice later, so exactly one code is
    // expected.
    net.SetTradeDownloadActive(true);
    engine.OnTrade(MakeTrade({.Side = 1, .Quantity = 1, .Price = 1}), kViewDay);
    EXPECT_TRUE(sink.Notices().empty());
    net.SetTradeDownloadActive(false);
    engine.OnTrade(MakeTrade({.Side = 1, .Quantity = 1, .Price = 1}), kViewDay);
    EXPECT_EQ(NoticeCodes(sink), std::vector<std::uint16_t>{PLG_NET_POSITION});
}

// With no client to send a watch request, the contract is marked in the feed's key table instead.
// The second trade has no master, so it is not put on quotes and leaves no key.
TEST_F(NetPositionSession, WithoutBroadcastClientAPositionIsMarkedInTheWatchKeyTable)
{
    const MasterRecord master = MakeMaster("NSECM", "1000");
    engine.OnTrade(MakeTrade({.Side = 1, .Quantity = 1, .Price = 1, .Master = &master}), kViewDay);
    engine.OnTrade(MakeTrade({.Side = 1, .Quantity = 1, .Price = 1, .Security = "2000"}), kViewDay);
    VRK::Net::SubscribedKeyMap keys;
    net.Feed().WatchQueue().GetSubscribedKeys(keys);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(VRK::Net::KeyField(keys.begin()->first.SecurityID), "1000");
    EXPECT_EQ(keys.begin()->second, VRK::Net::kSubscribeWatch);
}

TEST_F(NetPositionSession, BetweenConnectionsAPositionIsMarkedInTheWatchKeyTableToo)
{
    // A port nobody listens on: the client exists but never connects.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    // The zeroed address leaves the port at 0, which lets the system choose a free one;
    // getsockname then reads back which it was. Closing the socket leaves that port without a
    // listener.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe);
    net.Broadcast().Start("127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
    // Running means that the client was started, not that it is connected, and this is the state
    // the test needs.
    ASSERT_TRUE(net.Broadcast().Running());

    const MasterRecord master = MakeMaster("NSECM", "1000");
    engine.OnTrade(MakeTrade({.Side = 1, .Quantity = 1, .Price = 1, .Master = &master}), kViewDay);
    VRK::Net::SubscribedKeyMap keys;
    net.Feed().WatchQueue().GetSubscribedKeys(keys);
    EXPECT_EQ(keys.size(), 1u);
    net.Broadcast().Stop();
}

// The session's broadcast client against a loopback server, as after a log-in.
class NetPositionBroadcast : public NetPositionSession {
protected:
    void SetUp() override
    {
        server.SetGatewayReports(false);
        ASSERT_TRUE(server.Start());
        // A dropped line is taken again at once, not after the user's ten seconds.
        net.Broadcast().SetClientSetup(
            [](VRK::Net::CaBroadcast& client) { client.SetReconnectWait(std::chrono::milliseconds(30)); });
    }
    // Stops the client while the server, a member of this fixture, still exists.
    void TearDown() override { net.Broadcast().Stop(); }

    // Logins among the requests (the server's predicates run under its lock: no calls back).
    static std::size_t Logins(const std::vector<VRK::Loopback::BroadcastRequest>& requests)
    {
        return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [](const auto& r) {
            return r.code == VRK::Net::kBcastLogin;
        }));
    }
    // A new client (a log-in's), once the server has its login.
    void StartClient()
    {
        // Counted before the start, so the wait below is for a login beyond those already seen and
        // cannot be satisfied by an earlier client's.
        const std::size_t logins = server.Count(VRK::Net::kBcastLogin);
        net.Broadcast().Start("127.0.0.1:" + std::to_string(server.Port()));
        // A failed assertion leaves just this helper, so its callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(server.WaitFor([&](const auto& r) { return Logins(r) > logins; }));
    }
    // Once everything the client sent before has arrived (a filter request behind it), the
    // watch requests for the contract since the requests were last cleared.
    int Watches(const ContractKey& contract)
    {
        // Requests on one connection arrive in the order they were sent. Once the marker's filter
        // request is the last one in, the watch requests sent before it are in the list too.
        const ContractKey marker = Contract("NSECM", "marker");
        net.Broadcast().AddFilterRequest(marker);
        EXPECT_TRUE(server.WaitFor([](const auto& r) { return !r.empty() && r.back().code == VRK::Net::kBcastFilter; }));
        int count = 0;
        for (const VRK::Loopback::BroadcastRequest& r : server.Requests())
            count += r.code == VRK::Net::kBcastWatch && VRK::Net::ContractKeyEqual{}(r.key, contract) ? 1 : 0;
        return count;
    }

    VRK::Loopback::CBroadcastServer server;
    // Declared before the trades, which take the addresses of these two masters.
    const MasterRecord first = MakeMaster("NSECM", "1000");
    const MasterRecord second = MakeMaster("NSECM", "2000");
    const TradeRecord firstTrade = MakeTrade({.Side = 1, .Quantity = 10, .Price = 10, .Master = &first});
    const TradeRecord secondTrade =
        MakeTrade({.Side = 2, .Quantity = 5, .Price = 20, .Security = "2000", .Master = &second});
};

// A log-out and a log-in in one process: the old line goes with its subscriptions, the
// accepted login resets the views, the new line connects and the trade download feeds the
// day again. Each contract is asked for on the new line, once.
TEST_F(NetPositionBroadcast, AfterAResetTheReFedTradesSubscribeAgain)
{
    ASSERT_NO_FATAL_FAILURE(StartClient());
    engine.OnTrade(firstTrade, kViewDay);
    engine.OnTrade(secondTrade, kViewDay);
    EXPECT_EQ(Watches(Contract("NSECM", "1000")), 1);
    EXPECT_EQ(Watches(Contract("NSECM", "2000")), 1);

    // The old client is stopped before the list is cleared, so none of its requests can slip into
    // the counts for the new line.
    net.Broadcast().Stop();
    server.ClearRequests();
    // The reset comes before the new client starts, because a client asks at its login for the
    // contracts still held. Here the day view holds none by then, and the trades fed afterwards
    // must bring the subscriptions back.
    engine.ResetViews(kViewEndOfDay);
    ASSERT_NO_FATAL_FAILURE(StartClient());
    engine.OnTrade(firstTrade, kViewDay);
    engine.OnTrade(secondTrade, kViewDay);
    EXPECT_EQ(Watches(Contract("NSECM", "1000")), 1);
    EXPECT_EQ(Watches(Contract("NSECM", "2000")), 1);
    engine.OnPriceTick(Contract("NSECM", "1000"), 12, 0, 0, 0);
    // The re-fed position is on quotes again and counted once: 10 * 12 - 100 = 20.
    EXPECT_DOUBLE_EQ(Position(firstTrade).MTM, 20);
}

// The views a reset keeps (the manual trades' here) still follow quotes, and their
// contracts are asked for on the next line.
TEST_F(NetPositionBroadcast, AResetKeepsTheViewsItLeavesOnQuotes)
{
    // Fed before any client exists, so the request expected at the end can come only from the
    // login asking for held contracts.
    engine.OnTrade(firstTrade, kViewLocal);
    engine.ResetViews(kViewEndOfDay);
    engine.OnPriceTick(Contract("NSECM", "1000"), 12, 0, 0, 0);
    EXPECT_DOUBLE_EQ(Position(firstTrade, kViewLocal).MTM, 20);
    ASSERT_NO_FATAL_FAILURE(StartClient());
    EXPECT_EQ(Watches(Contract("NSECM", "1000")), 1);
}

// The line drops within a log-in: the client's reconnect asks again for every contract the
// positions hold, once each, also for one a plug-in watches through the key table.
TEST_F(NetPositionBroadcast, AReconnectSubscribesEveryHeldContractOnce)
{
    ASSERT_NO_FATAL_FAILURE(StartClient());
    engine.OnTrade(firstTrade, kViewDay);
    engine.OnTrade(secondTrade, kViewDay);
    // Contract 2000 now has two reasons to be watched, its position and this key. The reconnect
    // must still ask for it once.
    net.Feed().WatchQueue().SetKeyType(Contract("NSECM", "2000"), VRK::Net::kSubscribeWatch);
    // Besides checking the count, this waits until the first line's requests have arrived, so the
    // clearing below removes them all.
    EXPECT_EQ(Watches(Contract("NSECM", "1000")), 1);

    // Cleared before the drop, so that the reconnect's login is the first in the list and the wait
    // below can look for exactly one.
    server.ClearRequests();
    server.DropConnections();
    ASSERT_TRUE(server.WaitFor([](const auto& r) { return Logins(r) == 1; }));
    // The requests follow the log-in from the client's own thread: wait for both before
    // counting, so the count's marker cannot overtake them.
    const auto asked = [](const auto& requests, const ContractKey& contract) {
        for (const VRK::Loopback::BroadcastRequest& r : requests)
            if (r.code == VRK::Net::kBcastWatch && VRK::Net::ContractKeyEqual{}(r.key, contract))
                return true;
        return false;
    };
    ASSERT_TRUE(server.WaitFor([&](const auto& r) {
        return asked(r, Contract("NSECM", "1000")) && asked(r, Contract("NSECM", "2000"));
    }));
    EXPECT_EQ(Watches(Contract("NSECM", "1000")), 1);
    EXPECT_EQ(Watches(Contract("NSECM", "2000")), 1);
}

// Three contracts, two of them held: 1000 from a day trade with a master and 3000 from a carried
// record with a master. Contract 2000 has a position but no master, so it cannot be put on quotes
// and is not held.
TEST_F(NetPositionSession, HeldContractsAreThoseWithPositionsOnQuotes)
{
    const MasterRecord master = MakeMaster("NSECM", "1000");
    const MasterRecord carried = MakeMaster("NSECM", "3000");
    engine.OnTrade(MakeTrade({.Side = 1, .Quantity = 1, .Price = 1, .Master = &master}), kViewDay);
    engine.OnTrade(MakeTrade({.Side = 1, .Quantity = 1, .Price = 1, .Security = "2000"}), kViewDay);  // no master
    NetPositionRecord eod = MakeEmptyPosition();
    SetFieldText(eod.Exchange, "NSECM");
    SetFieldText(eod.SecurityID, "3000");
    SetFieldText(eod.ClientID, "C1");
    eod.Master = &carried;
    eod.BuyQty = 4;
    eod.NetQty = 4;
    engine.OnEOD(eod, true);
    const auto held = [&] {
        std::vector<std::string> ids;
        for (const ContractKey& key : net.Feed().HeldContracts().Contracts())
            ids.emplace_back(VRK::Net::KeyField(key.SecurityID));
        // Sorted, so the comparison does not depend on the order in which the feed lists its
        // contracts.
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    EXPECT_EQ(held(), (std::vector<std::string>{"1000", "3000"}));
    // A recalculation empties the carried views: their contract is held no more.
    engine.RecalcTotals();
    EXPECT_EQ(held(), (std::vector<std::string>{"1000"}));
    // Detaching gives up what the positions held on the feed. The fixture's destructor detaches
    // once more, so the call must bear being repeated.
    engine.DetachSession();
    EXPECT_TRUE(net.Feed().HeldContracts().Contracts().empty());
}

// A trade can arrive before its contract is known. Its position then has no master and gets no
// ticks. AttachContracts looks such positions up in the session's contract table, fills in the
// fields that come from the master and puts them on quotes, so the tick to 11 counts: 10 * 11 -
// 100 = 10.
TEST_F(NetPositionSession, AttachContractsLinksAndSubscribesPositionsWithoutMaster)
{
    const TradeRecord trade = MakeTrade({.Side = 1, .Quantity = 10, .Price = 10});
    engine.OnTrade(trade, kViewDay);
    EXPECT_TRUE(engine.SubscribedViews(Contract("NSECM", "1000")).empty());
    const MasterRecord master = MakeMaster("NSECM", "1000");
    contracts.Add(master);
    engine.AttachContracts();
    const NetPositionRecord r = Position(trade);
    // The position points at the very object that was added to the table, so that object must
    // outlive the position's use of it.
    EXPECT_EQ(r.Master, &master);
    EXPECT_EQ(FieldText(r.BaseCurrency), "USD");
    EXPECT_EQ(FieldText(r.AltSymbol), "ABC-ALT");
    EXPECT_EQ(engine.SubscribedViews(Contract("NSECM", "1000")).size(), 1u);
    engine.OnPriceTick(Contract("NSECM", "1000"), 11, 0, 0, 0);
    EXPECT_DOUBLE_EQ(Position(trade).MTM, 10);
}

// ---- threads ----------------------------------------------------------------------------------

TEST(NetPositionThreads, TradesTicksAndQueriesOnThreeThreads)
{
    CRecordingNoticeSink sink;
    CSettingsTable settings;
    // With BID/ASK the rate depends on the side, so the trades that turn a position from long to
    // short also change which price the ticks use.
    settings.SetM2M("BID/ASK");
    CNetPositionManager engine(&sink, &settings);
    engine.SetDownloadActive(false);
    // Filled completely before the threads start and not changed after: the trades carry pointers
    // to its elements, and two threads read it without a lock.
    std::vector<MasterRecord> masters;
    masters.reserve(8);
    for (int i = 0; i < 8; ++i)
        masters.push_back(MakeMaster("NSECM", std::to_string(1000 + i).c_str()));
    std::vector<std::string> clients = {"C1", "C2", "C3"};

    // Set by the trade thread when it is through and read by the two others, which keep running
    // until then; atomic because they share it without a lock.
    std::atomic<bool> done{false};
    std::thread trades([&] {
        // The cycles of 8 masters, 3 clients and 5 steps for the view share no common factor, so
        // the 3000 trades go through every combination of the three.
        for (int i = 0; i < 3000; ++i) {
            const MasterRecord& m = masters[i % masters.size()];
            // A named copy, because the trade is described with plain character pointers that must
            // stay valid until MakeTrade has run.
            const std::string security(FieldText(m.SecurityID));
            engine.OnTrade(MakeTrade({.Side = static_cast<std::uint8_t>(1 + i % 2),
                                      .Quantity = 1 + i % 7,
                                      .Price = 100.0 + i % 13,
                                      .Security = security.c_str(),
                                      .Client = clients[i % 3].c_str(),
                                      .Master = &m}),
                           i % 5 == 0 ? kViewLocal : kViewDay);
        }
        done = true;
    });
    std::thread ticks([&] {
        int i = 0;
        while (!done) {
            const MasterRecord& m = masters[i % masters.size()];
            engine.OnPriceTick(Contract("NSECM", std::string(FieldText(m.SecurityID)).c_str()), 100.0 + i % 11,
                               99.5 + i % 3, 100.5 + i % 5, 98);
            ++i;
        }
    });
    std::thread queries([&] {
        char client[21];
        while (!done) {
            (void)engine.Totals();
            (void)engine.CopyView(kViewDay);
            (void)engine.GetSingleClientId(kViewDay, client);
            (void)engine.CopyContractPositions();
        }
    });
    trades.join();
    ticks.join();
    queries.join();
    // Compared after the joins: while trades were still running, the totals and the rows would be
    // copied at different moments and could disagree.
    ExpectTotalsAddUp(engine);
    // 8 contracts times 3 clients make 24 positions in the day view, one per pair however often it
    // was traded.
    EXPECT_EQ(engine.CopyView(kViewDay).size(), masters.size() * clients.size());
    for (const NetPositionRecord& r : engine.CopyView(kViewDay))
        EXPECT_TRUE(std::isfinite(r.MTM));
    EXPECT_FALSE(sink.Notices().empty());
}

}  // namespace
}  // namespace VRK::KORV
