/*
 * Pins down how trades are keyed, how position records add up and how an expense group is chosen.
 * The key tests compare, hash and build trade records with fixed-width text fields, so terminators
 * and field ends matter throughout. The arithmetic tests follow money from trades into buy, sell
 * and net figures, through AddTo and on to the expense-adjusted amounts. The rule tests score a
 * contract against a spec, then look groups up through the store, whose cached answers hold only
 * until a client's rules are replaced.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/tests/packed_value.h"
#include "positions/expense_rules.h"
#include "positions/net_position_key.h"
#include "positions/net_position_record.h"
#include "positions/tests/position_test_support.h"

using VRK::Testing::ByValue;

namespace VRK::KORV {
namespace {

using Testing::MakeMaster;
using Testing::MakeTrade;
using Testing::TradeSpec;

// ---- keys ---------------------------------------------------------------------------------

TEST(NetPositionKeyLess, TextsCompareAsUnsignedBytesToTheirTerminator)
{
    // aFirst and bFirst are the expected answers of less(a, b) and less(b, a). Both false means
    // the keys are equivalent, which an ordered container treats as a duplicate.
    struct Case {
        const char* a;
        const char* b;
        bool aFirst;
        bool bFirst;
    };
    // A text that ends earlier sorts first. \xE9 is 233 as an unsigned byte and follows Z at 90;
    // as a signed char it would be -23 and come first.
    const Case cases[] = {
        {"ABC", "ABCD", true, false}, {"ABCD", "ABC", false, true},
        {"ABC", "ABC", false, false}, {"Z", "\xE9", true, false},  // bytes above 127 after ASCII letters
        {"", "A", true, false},
    };
    NetPositionKeyLess less;
    for (const Case& c : cases) {
        TradeRecord a = MakeTrade({.Security = c.a});
        TradeRecord b = MakeTrade({.Security = c.b});
        EXPECT_EQ(less(a, b), c.aFirst) << c.a << " / " << c.b;
        EXPECT_EQ(less(b, a), c.bFirst) << c.a << " / " << c.b;
    }
}

TEST(NetPositionKeyLess, PriceQuantityUserAndTimeAreNotPartOfTheKeyButStateIs)
{
    NetPositionKeyLess less;
    const TradeRecord a = MakeTrade({.Side = 1, .Quantity = 10, .Price = 5});
    // Side, quantity, price and user differ here, and the trade time below, yet neither record may
    // sort before the other.
    TradeRecord b = MakeTrade({.Side = 2, .Quantity = 99, .Price = 7, .User = "OTHER"});
    b.ExchangeTradeTime = 12345;
    EXPECT_FALSE(less(a, b));
    EXPECT_FALSE(less(b, a));
    // The state alone now separates the two keys, and the record whose state was left as it was
    // sorts first.
    b.TradeState = 1;
    EXPECT_TRUE(less(a, b));
    EXPECT_FALSE(less(b, a));
}

TEST(NetPositionKeyLess, AFullWidthTextIsReadOnlyToItsFieldsEnd)
{
    // A plug-in may fill a field to its last byte: the comparison stops at the field's end
    // and never reads the next field as part of the text.
    TradeRecord a = MakeTrade({});
    TradeRecord b = MakeTrade({});
    // Overwrites the terminators as well, so the securities tie over their full width and managers
    // A and B have to settle the order.
    std::memset(a.SecurityID, 'X', sizeof a.SecurityID);
    std::memset(b.SecurityID, 'X', sizeof b.SecurityID);
    SetFieldText(a.ManagerID, "A");
    SetFieldText(b.ManagerID, "B");
    NetPositionKeyLess less;
    EXPECT_TRUE(less(a, b));
    EXPECT_FALSE(less(b, a));
}

TEST(NetPositionKeyHash, KeysThatCompareEqualHashAlikeWhateverLiesBehindTheirTerminators)
{
    // Texts around the eight-byte steps of the hash, each also with bytes behind its
    // terminator and as a field filled to its end.
    const char* texts[] = {"", "A", "ABCDEFG", "ABCDEFGH", "ABCDEFGHI", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOPQ"};
    // A hashed container looks for a key only in the bucket its hash selects, so keys that compare
    // equal must hash alike or one position could be stored twice.
    NetPositionKeyHash hash;
    NetPositionKeyEqual equal;
    std::vector<std::size_t> distinct;
    for (const char* text : texts) {
        TradeRecord a = MakeTrade({.Security = text});
        TradeRecord b = MakeTrade({.Security = text});
        const std::size_t length = std::strlen(text);
        // Starts one byte past the terminator, so the text stays as it was: with ABCDEFG byte 7
        // remains zero and Z fills byte 8 onwards. The text must be shorter than the field, or the
        // unsigned size would wrap round.
        std::memset(b.SecurityID + length + 1, 'Z', sizeof b.SecurityID - length - 1);
        std::memset(b.ManagerID + std::strlen(b.ManagerID) + 1, 0x7F, 2);
        ASSERT_TRUE(equal(a, b)) << text;
        EXPECT_EQ(hash(a), hash(b)) << text;
        distinct.push_back(hash(a));
    }
    // The client ID is 21 bytes: a full one ends at the field's end, never in the next field.
    for (std::size_t width : {std::size_t{20}, std::size_t{21}}) {
        TradeRecord a = MakeTrade({});
        TradeRecord b = MakeTrade({});
        std::memset(a.ClientID, 'C', width);
        std::memset(b.ClientID, 'C', width);
        // Twenty characters leave the last byte for a terminator. Twenty-one fill the field, so
        // that text ends by its width alone.
        if (width < sizeof a.ClientID)
            a.ClientID[width] = b.ClientID[width] = 0;
        ASSERT_TRUE(equal(a, b));
        EXPECT_EQ(hash(a), hash(b));
        distinct.push_back(hash(a));
    }
    // Sorting puts equal hashes side by side, where adjacent_find can see them. Nine different
    // keys were collected: seven securities and two client IDs.
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(std::adjacent_find(distinct.begin(), distinct.end()), distinct.end()) << "different keys, one hash";
}

TEST(NetPositionKey, MadeFromARecordKeepsTheIdentityAndStateZero)
{
    NetPositionRecord r = MakeEmptyPosition();
    SetFieldText(r.Exchange, "NSEFO");
    SetFieldText(r.SecurityID, "42");
    SetFieldText(r.ClientID, "C9");
    SetFieldText(r.StrategyName, "S");
    r.ProductType = 3;
    r.OpenClose = 2;
    r.StrikePrice = 101.5;
    // The key takes over what identifies the record, while its quantity and state come out as 0.
    // The state matters because it takes part in the comparison.
    const TradeRecord key = MakePositionKey(r);
    EXPECT_EQ(FieldText(key.Exchange), "NSEFO");
    EXPECT_EQ(FieldText(key.SecurityID), "42");
    EXPECT_EQ(FieldText(key.ClientID), "C9");
    EXPECT_EQ(FieldText(key.StrategyName), "S");
    EXPECT_EQ(ByValue(key.ProductType), 3);
    EXPECT_EQ(key.OpenClose, 2);
    EXPECT_EQ(ByValue(key.StrikePrice), 101.5);
    EXPECT_EQ(KeyState(key), 0);
    EXPECT_EQ(ByValue(key.Quantity), 0);
}

TEST(NetPositionEntry, RefreshTextsLeavesTextsThreeAndThirteenEmpty)
{
    NetPositionEntry entry;
    SetFieldText(entry.Record.ClientID, "C1");
    SetFieldText(entry.Record.ManagerID, "M1");
    SetFieldText(entry.Record.Exchange, "NSEFO");
    SetFieldText(entry.Record.Symbol, "NIFTY");
    entry.Record.StrikePrice = 17500.126;
    // Texts counts from zero, so texts three and thirteen are entries 2 and 12. Old content is
    // planted to prove that a refresh clears them instead of skipping them.
    entry.Texts[2] = u"stale";
    entry.Texts[12] = u"stale";
    entry.RefreshTexts();
    EXPECT_EQ(entry.Texts[0], u"C1");
    EXPECT_EQ(entry.Texts[1], u"M1");
    EXPECT_TRUE(entry.Texts[2].empty());
    EXPECT_EQ(entry.Texts[3], u"NSEFO");
    EXPECT_EQ(entry.Texts[8], u"NIFTY");
    // The strike is rounded to two decimals: 17500.126 becomes 17500.13.
    EXPECT_EQ(entry.Texts[11], u"17500.13");
    EXPECT_TRUE(entry.Texts[12].empty());
}

TEST(ViewCombinations, EachRequestCombinesItsStoredViews)
{
    using V = std::array<std::int32_t, 3>;
    // For the view asked for, each array gives the stored views to combine in one kind of query,
    // with 0 filling the unused places.
    struct Case {
        std::int32_t requested;
        V positions, combo, branch;
    };
    // The kind of query matters: view 5 reads 5, 2 and 3 for positions, 5 alone for combo, and 5,
    // 1 and 3 for branch. View 9 is combined with nothing and comes back as itself.
    const Case cases[] = {
        {1, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}}, {2, {2, 1, 0}, {2, 1, 0}, {2, 1, 0}},
        {3, {3, 0, 0}, {3, 0, 0}, {3, 0, 0}}, {4, {4, 2, 0}, {4, 0, 0}, {4, 2, 0}},
        {5, {5, 2, 3}, {5, 0, 0}, {5, 1, 3}}, {6, {6, 1, 0}, {6, 0, 0}, {6, 0, 0}},
        {9, {9, 0, 0}, {9, 0, 0}, {9, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StoredViewsFor(c.requested, ViewQuery::Positions), c.positions) << c.requested;
        EXPECT_EQ(StoredViewsFor(c.requested, ViewQuery::Combo), c.combo) << c.requested;
        EXPECT_EQ(StoredViewsFor(c.requested, ViewQuery::Branch), c.branch) << c.requested;
    }
    EXPECT_EQ(ViewCombinations().size(), 6u);
}

// ---- arithmetic -----------------------------------------------------------------------------

TEST(PositionAverage, AZeroDivisorGivesZeroNeverNaN)
{
    EXPECT_EQ(PositionAverage(100, 0, 1), 0.0);
    EXPECT_EQ(PositionAverage(100, 10, 0), 0.0);
    EXPECT_EQ(PositionAverage(0, 0, 0), 0.0);
    // Two negative signs cancel. This is the average of a position that is 60 long with 520 still
    // paid in, about 8.67.
    EXPECT_DOUBLE_EQ(PositionAverage(-520, -60, 1), 520.0 / 60.0);
}

// A position built from trades, as ApplyTrade computes it (Multiplier 1, no merge).
NetPositionRecord Built(const std::vector<std::pair<int, double>>& trades, double ltp)
{
    NetPositionRecord r = MakeEmptyPosition();
    r.Multiplier = 1;
    for (const auto& [quantity, price] : trades) {
        // The sign of the quantity gives the side. A sell is stored as a positive quantity and a
        // positive amount.
        if (quantity > 0) {
            r.BuyQty += quantity;
            r.BuyAmount += quantity * price;
        } else {
            r.SellQty += -quantity;
            r.SellAmount += -quantity * price;
        }
    }
    r.BuyAvg = PositionAverage(r.BuyAmount, r.BuyQty, 1);
    r.SellAvg = PositionAverage(r.SellAmount, r.SellQty, 1);
    r.NetQty = r.BuyQty - r.SellQty;
    // Money received counts as positive, so buying makes NetAmount negative, and dividing by the
    // negated quantity restores a positive price. Buying 100 at 10 and selling 40 at 12 gives
    // -1000 + 480 = -520, and -520 / -60 is about 8.67.
    r.NetAmount = r.SellAmount - r.BuyAmount;
    r.NetAvg = r.NetQty == 0 ? 0 : PositionAverage(r.NetAmount, -r.NetQty, 1);
    r.LTP = ltp;
    // A flat position is worth its cash alone. Otherwise the open quantity is valued at the last
    // price: 60 x 12 - 520 = 200.
    r.MTM = r.NetQty == 0 ? r.NetAmount : r.NetQty * ltp + r.NetAmount;
    r.BuyExpenseFactor = r.SellExpenseFactor = 1;
    r.BuyExpenseKind = r.SellExpenseKind = 1;
    // The amounts come first, because the M2M step builds on the FactoredNetAmount they produce.
    NetPositionRecord::UpdateExpenseAmounts(r, false);
    NetPositionRecord::UpdateExpenseM2M(r, false);
    return r;
}

TEST(NetPositionRecordAddTo, AddingTwoPositionsGivesThePositionOfAllTheirTrades)
{
    using Trades = std::vector<std::pair<int, double>>;
    struct Case {
        Trades a, b;
    };
    // These pairs cover a partial close, trades on both sides, a close to flat (500 - 450 = 50
    // with a net average of 0) and an empty target.
    const Case cases[] = {
        {{{100, 10}}, {{-40, 12}}},
        {{{100, 10}, {-30, 11}}, {{-70, 12}, {20, 9.5}}},
        {{{-5, 100}}, {{5, 90}}},
        {{}, {{7, 3.25}}},
    };
    for (const Case& c : cases) {
        Trades all = c.a;
        all.insert(all.end(), c.b.begin(), c.b.end());
        NetPositionRecord target = Built(c.a, 12);
        // AddTo changes the target in place. Averages must follow from the summed amounts, since
        // averaging two averages would ignore their quantities.
        NetPositionRecord::AddTo(Built(c.b, 12), target, false);
        const NetPositionRecord expected = Built(all, 12);
        // Quantities must match exactly. Amounts are floating-point sums that can depend on the
        // order of addition, hence the tolerance.
        EXPECT_EQ(target.BuyQty, expected.BuyQty);
        EXPECT_EQ(target.SellQty, expected.SellQty);
        EXPECT_EQ(target.NetQty, expected.NetQty);
        EXPECT_NEAR(target.BuyAmount, expected.BuyAmount, 1e-9);
        EXPECT_NEAR(ByValue(target.SellAmount), ByValue(expected.SellAmount), 1e-9);
        EXPECT_NEAR(target.BuyAvg, expected.BuyAvg, 1e-9);
        EXPECT_NEAR(ByValue(target.SellAvg), ByValue(expected.SellAvg), 1e-9);
        EXPECT_NEAR(target.NetAmount, expected.NetAmount, 1e-9);
        EXPECT_NEAR(target.NetAvg, expected.NetAvg, 1e-9);
        EXPECT_NEAR(target.MTM, expected.MTM, 1e-9);
        EXPECT_NEAR(target.FactoredNetAmount, expected.FactoredNetAmount, 1e-9);
        EXPECT_NEAR(target.M2MWithExpense, expected.M2MWithExpense, 1e-9);
    }
}

TEST(NetPositionRecordAddTo, FlatOverBothDaysKeepsYesterdaysMoney)
{
    // Bought 100 at 10 yesterday, sold 100 at 12 today: +200 over the two days.
    NetPositionRecord yesterday = MakeEmptyPosition();
    yesterday.Multiplier = 1;
    yesterday.PreQty = 100;
    yesterday.PrevNetAmount = -1000;
    NetPositionRecord today = MakeEmptyPosition();
    today.Multiplier = 1;
    today.SellQty = 100;
    today.SellAmount = 1200;
    today.LTP = 12;
    // The two-day figures join both records: TQty is 100 - 100 = 0 and TNetAmount is -1000 + 1200
    // = 200. With nothing left open, TM2M is that cash alone.
    NetPositionRecord::AddTo(today, yesterday, true);
    EXPECT_EQ(yesterday.TQty, 0);
    EXPECT_DOUBLE_EQ(yesterday.TNetAmount, 200);
    EXPECT_DOUBLE_EQ(yesterday.TM2M, 200);
    EXPECT_EQ(yesterday.TNetAvg, 0);
    EXPECT_DOUBLE_EQ(yesterday.PreNetAvg, 10);
}

TEST(NetPositionRecordAddTo, AZeroLtpTakesTheSourcesAndAZeroMultiplierGivesNoNaN)
{
    NetPositionRecord target = MakeEmptyPosition();
    NetPositionRecord source = MakeEmptyPosition();
    source.BuyQty = 10;
    source.BuyAmount = 0;
    source.LTP = 99;
    // No multiplier is set here, so an unguarded average would divide zero by zero. Comparing with
    // 0 catches that too, because NaN equals nothing.
    NetPositionRecord::AddTo(source, target, true);
    EXPECT_EQ(target.LTP, 99);
    EXPECT_EQ(target.BuyAvg, 0);
    EXPECT_EQ(target.NetAvg, 0);
    EXPECT_EQ(target.TNetAvg, 0);
    EXPECT_TRUE(std::isfinite(target.MTM));
    EXPECT_TRUE(std::isfinite(target.TM2M));
}

TEST(NetPositionRecordExpenses, AKindTwoSideKeepsItsFactoredAmount)
{
    NetPositionRecord r = MakeEmptyPosition();
    r.BuyExpenseKind = 2;
    r.BuyExpenseFactor = 5;
    r.FactoredBuyAmount = 123;
    r.BuyAmount = 1000;
    r.SellExpenseKind = 1;
    r.SellExpenseFactor = 0.999;
    r.SellAmount = 2000;
    // Kind 2 takes the stored amount as given, so neither 1000 nor the factor 5 touches the 123.
    // The kind 1 side becomes 2000 x 0.999 = 1998.
    NetPositionRecord::UpdateExpenseAmounts(r, false);
    EXPECT_EQ(r.FactoredBuyAmount, 123);
    EXPECT_DOUBLE_EQ(r.FactoredSellAmount, 1998);
    EXPECT_DOUBLE_EQ(r.FactoredNetAmount, 1998 - 123);
}

TEST(NetPositionRecordExpenses, M2MWithExpenseValuesTheOpenSideAtTheOtherSidesFactor)
{
    struct Case {
        std::int32_t netQty;
        std::int32_t buyKind, sellKind;
        double expected;
    };
    // FactoredNetAmount = 999 - 1001 = -2; LTP 10, Multiplier 1.
    const Case cases[] = {
        {0, 1, 1, -2},   {10, 1, 1, 10 * 10 * 0.999 - 2}, {-10, 1, 1, -10 * 10 * 1.001 - 2}, {10, 2, 1, 77},  // kept
        {-10, 1, 3, 77},                                                                                      // kept
    };
    for (const Case& c : cases) {
        NetPositionRecord r = MakeEmptyPosition();
        r.NetQty = c.netQty;
        r.LTP = 10;
        r.Multiplier = 1;
        r.BuyExpenseFactor = 1.001;
        r.SellExpenseFactor = 0.999;
        r.BuyExpenseKind = c.buyKind;
        r.SellExpenseKind = c.sellKind;
        r.FactoredBuyAmount = 1001;
        r.FactoredSellAmount = 999;
        r.M2MWithExpense = 77;
        NetPositionRecord::UpdateExpenseM2M(r, false);
        EXPECT_DOUBLE_EQ(r.M2MWithExpense, c.expected) << c.netQty << " " << c.buyKind << c.sellKind;
    }
}

// ---- expense rules ----------------------------------------------------------------------------

TEST(ScoreExpenseSpec, FieldsAddTheirWeightsAndAMismatchScoresZero)
{
    MasterRecord m = MakeMaster("NSEFO", "1");
    SetFieldText(m.SecurityType, "OPTIDX");
    SetFieldText(m.Symbol, "NIFTY");
    SetFieldText(m.ExpiryDate, "30JAN2025");
    SetFieldText(m.OptionType, "CE");
    m.StrikePrice = 17500;
    struct Case {
        ExpenseSpec contract;
        std::int64_t score;
    };
    // Matching fields add up and an empty field is not tested. One mismatch cancels the rest, so
    // strike 17400 turns the symbol's points into 0, the same score as an empty spec. The strike
    // is matched as a number with a small tolerance, not as text.
    const Case cases[] = {
        {{}, 0},
        {{.Symbol = "NIFTY", .OptionType = "CE"}, 101000},
        {{.Exchange = "NSEFO", .SecurityType = "OPTIDX", .ExpiryDate = "30JAN2025"}, 10011},
        {{.Exchange = "BSE"}, 0},
        {{.Symbol = "NIFTY", .Strike = "17500.000000001"}, 100100},
        {{.Symbol = "NIFTY", .Strike = "17400"}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScoreExpenseSpec(c.contract, m), c.score)
            << c.contract.Symbol << c.contract.Exchange << c.contract.Strike;
}

TEST(ExpenseRuleStore, TheBestScoreWinsIsCachedAndAReplacementForgetsIt)
{
    MasterRecord m = MakeMaster("NSEFO", "1");
    SetFieldText(m.Symbol, "NIFTY");
    SetFieldText(m.OptionType, "CE");
    SetFieldText(m.SecurityType, "OPTIDX");
    ExpenseRuleStore store;
    ClientExpenseRules rules;
    // The index into Specs is the group number that FindGroup returns.
    rules.Specs[1] = {{.Exchange = "NSEFO", .SecurityType = "OPTIDX"}};
    rules.Specs[2] = {{.Symbol = "NIFTY", .OptionType = "CE"}};
    rules.Specs[3] = {{.Symbol = "NIFTY", .OptionType = "CE"}};  // equal score: the earlier group stays
    store.ReplaceClient("C1", rules);
    EXPECT_EQ(store.FindGroup("C1", &m), 2);
    EXPECT_EQ(store.CachedGroupCount(), 1u);
    // 0 means no group, both for a client without rules and for a missing contract.
    EXPECT_EQ(store.FindGroup("C2", &m), 0);
    EXPECT_EQ(store.FindGroup("C1", nullptr), 0);

    ClientExpenseRules other;
    other.Specs[7] = {{.Exchange = "NSEFO"}};
    store.ReplaceClient("C1", other);
    EXPECT_EQ(store.CachedGroupCount(), 0u);
    // The same client and contract must now give 7; an answer remembered from the old rules would
    // still be 2.
    EXPECT_EQ(store.FindGroup("C1", &m), 7);
}

TEST(ExpenseRuleStore, ClientIdsCompareOverTwentyCharacters)
{
    MasterRecord m = MakeMaster("NSEFO", "1");
    ExpenseRuleStore store;
    ClientExpenseRules rules;
    rules.Specs[4] = {{.Exchange = "NSEFO"}};
    // The two IDs share their first twenty characters, A to T, and differ only after them, so
    // rules stored under one are found under the other.
    store.ReplaceClient("ABCDEFGHIJKLMNOPQRSTxx", rules);
    EXPECT_EQ(store.FindGroup("ABCDEFGHIJKLMNOPQRSTyy", &m), 4);
}

}  // namespace
}  // namespace VRK::KORV
