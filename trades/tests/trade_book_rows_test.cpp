#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/code_tables.h"
#include "base/master/master_record.h"
#include "base/time_util.h"
#include "base/wire/tag_value.h"
#include "positions/manual_trades/tests/manual_trade_test_support.h"
#include "trades/trade_book_rows.h"

namespace VRK::KORV {
namespace {

using Testing::Put;

TradeRecord Trade()
{
    TradeRecord t = MakeEmptyTrade();
    Put(t.UserID, "U1");
    Put(t.ManagerID, "M1");
    Put(t.ClientID, "C1");
    Put(t.Exchange, "NSEFO");
    Put(t.SecurityID, "35001");
    Put(t.SecurityType, "OPTIDX");
    Put(t.Symbol, "NIFTY");
    Put(t.ExpiryDate, "31DEC2026");
    Put(t.OptionType, "CE");
    Put(t.ExchangeOrderID, "O1");
    Put(t.ExchangeTradeID, "T1");
    t.StrikePrice = 17500;
    t.ExchangeTradeTime = 1'600'000'000;
    t.Side = 1;
    t.OrderType = 1;
    t.Quantity = 150;
    t.PendingQuantity = 100;
    t.Price = 101.25;
    t.ProductType = 2;
    t.Feature = 15;
    return t;
}

std::string Cell(const TradeBookRow& row, int column)
{
    TradeBookCell cell;
    FormatTradeBookCell(row, column, cell);
    return cell.Text;
}

TradeBookRow RowOf(const TradeRecord& trade, TradeBookMode mode = {})
{
    TradeBookRow row;
    EXPECT_TRUE(MakeTradeBookRow(trade, "DEMO", mode, row));
    return row;
}

TEST(TradeBookRows, TimesInSecondsAndNanosecondsShowTheSameInstant)
{
    TradeRecord seconds = Trade();
    TradeRecord nanos = Trade();
    nanos.ExchangeTradeTime = 1'600'000'000'000'000'000;
    seconds.OrderTime = nanos.OrderTime = 1'600'000'000;
    EXPECT_EQ(Cell(RowOf(seconds), kTbExchangeTradeTime), "20200913-12:26:40");  // no zone conversion
    EXPECT_EQ(Cell(RowOf(nanos), kTbExchangeTradeTime), "20200913-12:26:40");
    EXPECT_EQ(Cell(RowOf(seconds), kTbOrderTime), "20200913-17:56:40");  // local time (Asia/Kolkata)
}

TEST(TradeBookRows, CellsOfOneTrade)
{
    MasterRecord master{};
    master.Multiplier = 50;
    Put(master.StrikeText, "17500");
    TradeRecord linked = Trade();
    linked.Master = &master;
    TradeRecord bonus = linked;
    bonus.Feature = 17;
    TradeRecord plain = Trade();
    plain.PriceDecimals = 4;
    TradeRecord both = Trade();
    both.Side = 0;
    const TradeBookMode lot{true, false, false, false};
    struct Case {
        const char* name;
        TradeRecord trade;
        TradeBookMode mode;
        int column;
        std::string shown;
    } cases[] = {
        {"lots of a contract of lot 50", linked, lot, kTbQuantity, "3"},
        {"pending lots", linked, lot, kTbPendingQuantity, "2"},
        {"quantity mode keeps the quantity", linked, {}, kTbQuantity, "150"},
        {"lot mode without a master keeps the quantity", Trade(), lot, kTbQuantity, "150"},
        {"strike of the master", linked, {}, kTbStrikePrice, "17500"},
        {"strike with the trade's decimals", plain, {}, kTbStrikePrice, "17500.0000"},
        {"strike of 0 decimals shows 2", Trade(), {}, kTbStrikePrice, "17500.00"},
        {"a bonus-split trade formats its strike", bonus, {}, kTbStrikePrice, "17500.00"},
        {"order source name", bonus, {}, kTbFeature, "BonusSplit"},
        {"side neither buy nor sell", both, {}, kTbSide, "Both"},
        {"sell",
         [] {
             TradeRecord t = Trade();
             t.Side = 2;
             return t;
         }(),
         {},
         kTbSide,
         "Sell"},
        {"multiplier stays empty", linked, {}, kTbMultiplier, ""},
        {"product carry", Trade(), {}, kTbProductType, "CARRY"},
        {"price with the row format", Trade(), {}, kTbPrice, "101.250000"},
        {"trade rate is the price", Trade(), {}, kTbTradeRate, "101.250000"},
        {"server", Trade(), {}, kTbServer, "DEMO"},
        {"settlement rate without the dialog", Trade(), {}, kTbSettelmentRate, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Cell(RowOf(c.trade, c.mode), c.column), c.shown) << c.name;
}

TEST(TradeBookRows, SettlementRateShowsOnlyWithTheDialogAndFallsBackToTheBhavCopy)
{
    TradeRecord t = Trade();
    t.SettelmentRate = 0;
    t.BhavCopy = 99.5;
    EXPECT_EQ(Cell(RowOf(t, {false, false, true, true}), kTbSettelmentRate), "99.500000");
    EXPECT_EQ(Cell(RowOf(t, {false, false, true, false}), kTbSettelmentRate), "0.000000");
    t.SettelmentRate = 98;
    EXPECT_EQ(Cell(RowOf(t, {false, false, true, true}), kTbSettelmentRate), "98.000000");
}

TEST(TradeBookRows, EditableCellsByOrderSourceAndMode)
{
    TradeRecord external = Trade();
    external.Feature = 14;
    const std::vector<int> fixed = {kTbServer,          kTbKORVTradeID,     kTbKORVOrderID, kTbOrderID,
                                    kTbExchangeOrderID, kTbExchangeTradeID, kTbFeature};
    const TradeBookRow ext = RowOf(external);
    for (int column = 0; column < kTradeBookColumnCount; ++column) {
        const bool fixedColumn = std::find(fixed.begin(), fixed.end(), column) != fixed.end();
        const bool rateColumn = column == kTbSettelmentRate || column == kTbBhavCopy;
        EXPECT_EQ(ext.IsEditable(column), !fixedColumn && !rateColumn) << column;
    }
    const TradeBookRow local = RowOf(Trade());
    for (int column = 0; column < kTradeBookColumnCount; ++column)
        EXPECT_EQ(local.IsEditable(column), column == kTbStrategyName) << column;
    const TradeBookRow carried = RowOf(Trade(), {false, true, true, false});
    EXPECT_TRUE(carried.IsEditable(kTbSettelmentRate));
    EXPECT_FALSE(carried.IsEditable(kTbBhavCopy));
    TradeRecord deleted = Trade();
    deleted.Deleted = 1;
    TradeBookRow row;
    EXPECT_FALSE(MakeTradeBookRow(deleted, "DEMO", {}, row));
}

TEST(TradeBookRows, UpdateRewritesOnlyTheSameKey)
{
    TradeBookRow row = RowOf(Trade());
    TradeRecord other = Trade();
    Put(other.SecurityID, "35002");
    other.Quantity = 1;
    EXPECT_FALSE(UpdateTradeBookRow(row, other, false));
    EXPECT_EQ(Cell(row, kTbQuantity), "150");

    TradeRecord changed = Trade();
    changed.Quantity = 75;
    changed.Side = 2;
    Put(changed.ClientID, "C9");
    Put(changed.MemberID, "MEM");
    Put(changed.UserID, "U9");  // not a rewritten cell
    ASSERT_TRUE(UpdateTradeBookRow(row, changed, false));
    EXPECT_EQ(Cell(row, kTbQuantity), "75");
    EXPECT_EQ(Cell(row, kTbSide), "Sell");
    EXPECT_EQ(Cell(row, kTbMemberID), "MEM");
    EXPECT_EQ(Cell(row, kTbUserID), "U1");
    // What a plug-in's answer reads of the row: the rewritten fields, the rest as listed.
    const TradeRecord shown = TradeOfRow(row);
    EXPECT_EQ(std::string(shown.ClientID), "C9");
    EXPECT_EQ(shown.Side, 2);
    EXPECT_EQ(shown.Quantity + 0, 75);
    EXPECT_EQ(std::string(shown.UserID), "U1");
}

TEST(TradeBookRows, OnlyAPlainFixedPointPriceFormatIsTaken)
{
    const std::pair<const char*, int> cases[] = {
        {"%.2lf", 2}, {"%.0f", 0}, {"%.9lf", 9}, {"%.4f", 4}, {"%.10lf", -1}, {"%.2lf%n", -1},
        {"%s", -1},   {"%d", -1},  {"%.lf", -1}, {"", -1},    {"%.2e", -1},   {"%.-1lf", -1},
    };
    for (const auto& [format, decimals] : cases)
        EXPECT_EQ(PriceFormatDecimals(format), decimals) << format;

    TradeBookRow row = RowOf(Trade());
    SetTradeBookCellNumber(row, kTbTradeRate, 7.25, row.Decimals);
    SetTradeBookRowDecimals(row, 2);
    EXPECT_EQ(Cell(row, kTbPrice), "101.25");
    EXPECT_EQ(Cell(row, kTbTradeRate), "7.25");  // a number already put in follows
    SetTradeBookRowDecimals(row, 12);             // out of range: nothing changes
    EXPECT_EQ(Cell(row, kTbPrice), "101.25");
}

TEST(TradeBookRows, FilterRowRule)
{
    using V = TradeBookFilterVerdict;
    struct Case {
        int column;
        const char* cell;
        const char* filter;
        V verdict;
    } cases[] = {
        {kTbSymbol, "NIFTY", "nif or bank", V::Show},
        {kTbSymbol, "BANKNIFTY", "nif or bank", V::Show},
        {kTbSymbol, "RELIANCE", "nif or bank", V::Hide},
        {kTbSymbol, "XNIF", "nif or bank", V::Hide},  // a prefix match on Symbol
        {kTbSymbol, "NIFTY", "*fty", V::Show},
        {kTbSymbol, "FINNIFTY", "*fty", V::Show},
        {kTbSymbol, "RELIANCE", "*fty", V::Hide},
        {kTbSymbol, "RELIANCE", "reliance", V::Show},
        {kTbExchange, "NSECM", "or", V::Hide},
        {kTbExchange, "NSECM", "cm or", V::Show},
        {kTbExchange, "NSEFO", "cm or", V::Hide},
        {kTbSymbol, "TATAMOTORS", "motors", V::Hide},  // "or" inside a word splits nothing
        {kTbSymbol, "MOTORSCORP", "motors", V::Show},
        {kTbClientID, "CORP1", "corp", V::Show},
        {kTbSymbol, "NIFTY", "nif ", V::Show},  // a trailing blank: long enough
        {kTbSymbol, "ABC", "nif ", V::Hide},
        {kTbSymbol, "NIFT", "nif ", V::Show},  // exactly the filter's length
        {kTbSymbol, "NIF", "nif ", V::Hide},   // one short
        {kTbOptionType, "CE", "x", V::BaseRule},
        {kTbSettelmentRate, "1", "x", V::BaseRule},
        {kTbTradeRate, "1", "x", V::BaseRule},
    };
    for (const Case& c : cases) {
        bool active = false;
        EXPECT_EQ(TradeBookFilterCell(c.column, c.cell, c.filter, active), c.verdict)
            << c.column << " " << c.cell << " '" << c.filter << "'";
    }
    bool active = false;
    TradeBookFilterCell(kTbSymbol, "NIFTY", "nif", active);
    EXPECT_FALSE(active);  // Symbol never marks the filter row active
    TradeBookFilterCell(kTbExchange, "NSECM", "nse", active);
    EXPECT_TRUE(active);
}

// ---- the plug-ins' answers, byte for byte

void Field(std::vector<std::uint8_t>& out, std::uint16_t tag, const void* value, std::size_t width)
{
    out.push_back('#');
    out.push_back(static_cast<std::uint8_t>(tag & 0xFF));
    out.push_back(static_cast<std::uint8_t>(tag >> 8));
    const auto* bytes = static_cast<const std::uint8_t*>(value);
    out.insert(out.end(), bytes, bytes + width);
}
void Text(std::vector<std::uint8_t>& out, std::uint16_t tag, const std::string& text)
{
    const std::uint16_t n = static_cast<std::uint16_t>(text.size());
    std::uint8_t prefix[2] = {static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8)};
    out.push_back('#');
    out.push_back(static_cast<std::uint8_t>(tag & 0xFF));
    out.push_back(static_cast<std::uint8_t>(tag >> 8));
    out.insert(out.end(), prefix, prefix + 2);
    out.insert(out.end(), text.begin(), text.end());
}
template <typename T>
void Value(std::vector<std::uint8_t>& out, std::uint16_t tag, T value)
{
    Field(out, tag, &value, sizeof value);
}

std::vector<std::uint8_t> Body(VRK::Base::CTagValueMessage& reply)
{
    const std::uint8_t* data = reply.GetData();
    return {data + VRK::Base::kTagValueHeaderLength, data + reply.GetSize()};
}

TEST(TradeBookReplies, ScriptReplyInLotModeCountsLotsTimesTheLotSize)
{
    MasterRecord master{};
    master.Multiplier = 75;
    Put(master.StrikeText, "17500");
    TradeRecord t = Trade();
    t.Master = &master;
    t.Quantity = 150;
    t.OpenClose = 1;
    Put(t.StrategyName, "S1");
    const TradeBookRow row = RowOf(t, {true, false, false, false});  // shows 2 lots
    const TradeBookSelection selection =
        SelectionOfRow(row, true, [](const std::string& exchange, const std::string& id) {
            return exchange == "NSEFO" && id == "35001" ? 75.0 : 0.0;
        });
    VRK::Base::CTagValueMessage reply;
    ASSERT_TRUE(BuildTradeBookReply(32022, selection, reply));

    std::vector<std::uint8_t> want;
    Value(want, 10002, std::uint16_t{32023});
    Text(want, 55010, "NSEFO");
    Text(want, 55104, "35001");
    Text(want, 55102, "C1");
    Text(want, 55018, "M1");
    Text(want, 55105, "OPTIDX");
    Text(want, 55103, "NIFTY");
    Text(want, 55106, "CE");
    Text(want, 55196, "17500");
    Text(want, 55143, "31DEC2026");
    Text(want, 55193, "S1");
    Text(want, 55109, "");
    Text(want, 55367, "");
    Value(want, 115, VRK::Base::OpenCloseFromText(Cell(row, kTbOpenClose)));
    Value(want, 40002, 101.25);
    Value(want, 20104, std::int32_t{150});
    EXPECT_EQ(Body(reply), want);
}

TEST(TradeBookReplies, TradeReplyForTheAnsweredOrderSources)
{
    TradeRecord t = Trade();
    t.Feature = 0;
    t.KORVTradeID = 7;
    t.KORVOrderID = 8;
    t.OrderID = 9;
    const TradeBookSelection selection = SelectionOfRow(RowOf(t), false, {});
    VRK::Base::CTagValueMessage reply;
    ASSERT_TRUE(BuildTradeBookReply(32024, selection, reply));

    std::vector<std::uint8_t> want;
    Value(want, 10002, std::uint16_t{32103});
    Text(want, 55001, "U1");
    Text(want, 55131, "");
    Value(want, 20008, std::int32_t{7});
    Value(want, 20009, std::int32_t{8});
    Value(want, 20011, std::int32_t{9});
    Text(want, 55010, "NSEFO");
    Text(want, 55104, "35001");
    Text(want, 55102, "C1");
    Text(want, 55018, "M1");
    Text(want, 55105, "OPTIDX");
    Text(want, 55103, "NIFTY");
    Text(want, 55106, "CE");
    Value(want, 102, std::uint8_t{1});
    Value(want, 20084, std::int32_t{2});
    Value(want, 40004, 17500.0);
    Text(want, 55143, "31DEC2026");
    Text(want, 55193, "");
    Text(want, 55367, "");
    Value(want, 40002, 101.25);
    Value(want, 20104, std::int32_t{150});
    Value(want, 101, std::uint8_t{1});
    Value(want, 5004, std::uint8_t{1});
    Text(want, 55101, "T1");
    Value(want, 50022, std::int64_t{1'600'000'000});
    Text(want, 55100, "O1");
    Value(want, 20101, std::int32_t{0});
    EXPECT_EQ(Body(reply), want);
}

TEST(TradeBookReplies, CodeAloneWithoutAnAnswerableRow)
{
    TradeRecord external = Trade();
    external.Feature = 14;
    TradeRecord noContract = Trade();
    Put(noContract.SecurityID, "");
    struct Case {
        const char* name;
        std::uint16_t request;
        TradeBookSelection selection;
        std::uint16_t code;
    } cases[] = {
        {"32024 on an external trade", 32024, SelectionOfRow(RowOf(external), false, {}), 32103},
        {"32024 without a selected row", 32024, TradeBookSelection{}, 32103},
        {"32022 without a selected row", 32022, TradeBookSelection{}, 32023},
        {"32022 without a security id", 32022, SelectionOfRow(RowOf(noContract), false, {}), 32023},
    };
    for (const Case& c : cases) {
        VRK::Base::CTagValueMessage reply;
        ASSERT_TRUE(BuildTradeBookReply(c.request, c.selection, reply)) << c.name;
        std::vector<std::uint8_t> want;
        Value(want, 10002, c.code);
        EXPECT_EQ(Body(reply), want) << c.name;
    }
    VRK::Base::CTagValueMessage other;
    EXPECT_FALSE(BuildTradeBookReply(32021, TradeBookSelection{}, other));
}

}  // namespace
}  // namespace VRK::KORV
