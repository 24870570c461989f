/*
 * Drives the position engine from the outside: trades, end-of-day carries, server positions and
 * price ticks go in, and filtered queries, totals, notices and CSV files come out. The fixture
 * wires one engine to fake contracts, settings and a recording sink, so tests can change the
 * surroundings and read back what was sent. Stored views are kept apart inside the engine and
 * combined when a query asks for them, which is why many tests check both a raw view and a query.
 * The last tests check limit entries against the same totals that the engine reports.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/tags.h"
#include "base/tests/packed_value.h"
#include "base/wire/tag_value.h"
#include "net/orders/trade_messages.h"
#include "positions/net_position_manager.h"
#include "positions/position_csv.h"
#include "positions/tests/position_notice_sink_fake.h"
#include "positions/tests/position_test_support.h"
#include "positions/user_risk_dialog.h"

using VRK::Testing::ByValue;

namespace VRK::KORV {
namespace {

using Testing::CContractTable;
using Testing::CRecordingNoticeSink;
using Testing::CSettingsTable;
using Testing::MakeMaster;
using Testing::MakeTrade;
using Testing::TradeSpec;

// Builds a filter that restricts nothing except by the two IDs passed in: All, product type -1 and
// strike 999999 leave a field untested. Tests overwrite single fields afterwards to narrow or
// merge the rows.
TradeRecord Filter(const char* client = "All", const char* manager = "All")
{
    TradeRecord f = MakeEmptyTrade();
    for (char* field : {f.StrategyName, f.PluginID, f.MemberID, f.Exchange, f.SecurityID, f.SecurityType, f.Symbol,
                        f.ExpiryDate, f.OptionType})
        std::strcpy(field, "All");
    SetFieldText(f.ClientID, client);
    SetFieldText(f.ManagerID, manager);
    f.ProductType = -1;
    f.StrikePrice = 999999.0;
    f.OpenClose = 0;
    f.TradeState = 2;
    return f;
}

// Takes the trade by value, so the caller's own trade keeps its manager.
TradeRecord WithManager(TradeRecord t, const char* manager)
{
    SetFieldText(t.ManagerID, manager);
    return t;
}

// One engine with two known contracts, one on NSECM and one on IBX. Trades and carries name these
// masters directly, while server positions arrive as text and need the contract table to find
// theirs.
class PositionQueries : public ::testing::Test {
protected:
    PositionQueries() : engine(&sink, &settings)
    {
        contracts.Add(master);
        contracts.Add(ibMaster);
        PositionSessionContext context;
        context.Contracts = &contracts;
        // Both lambdas read the fixture's members when they are called, so a test can change
        // userType or parents after the session is attached.
        context.UserType = [this] { return userType; };
        context.ParentUser = [this](const std::string& id) {
            const auto found = parents.find(id);
            // An empty string says that the user has no parent, which ends the climb through the
            // branches.
            return found == parents.end() ? std::string() : found->second;
        };
        engine.AttachSession(std::move(context));
        engine.SetDownloadActive(false);
    }

    std::vector<NetPositionRecord> Query(const TradeRecord& filter, std::int32_t view = kViewDay)
    {
        std::vector<NetPositionRecord> rows;
        engine.GetNetPositions(filter, view, rows);
        return rows;
    }

    // Makes a carried position of one side: a positive net is a buy, a negative one a sell.
    // Carry("C1", -2, 100) has SellQty 2, SellAmount 200 and NetAmount 200. All carries share
    // contract, user, manager and product type, so the client alone decides whether two of them
    // meet in one row.
    NetPositionRecord Carry(const char* client, std::int32_t net, double price, std::int32_t recordNo = 1)
    {
        NetPositionRecord r = MakeEmptyPosition();
        r.RecordNo = recordNo;
        SetFieldText(r.Exchange, "NSECM");
        SetFieldText(r.SecurityID, "1000");
        SetFieldText(r.UserID, "U1");
        SetFieldText(r.ManagerID, "M1");
        SetFieldText(r.ClientID, client);
        r.ProductType = 2;
        r.Multiplier = 1;
        r.Master = &master;
        if (net > 0) {
            r.BuyQty = net;
            r.BuyAmount = net * price;
            r.BuyAvg = price;
        } else {
            r.SellQty = -net;
            r.SellAmount = -net * price;
            r.SellAvg = price;
        }
        r.NetQty = net;
        r.NetAmount = r.SellAmount - r.BuyAmount;
        return r;
    }

    MasterRecord master = [] {
        MasterRecord m = MakeMaster("NSECM", "1000");
        // The reference price for view six, set apart from the 100 used by the carries so that a
        // revaluation shows.
        m.PrevClose = 110;
        // A server position has to name this same script ID to be accepted.
        SetFieldText(m.ScriptID, "ABC-EQ");
        return m;
    }();
    MasterRecord ibMaster = MakeMaster("IBX", "77");
    CContractTable contracts;
    CRecordingNoticeSink sink;
    CSettingsTable settings;
    std::int32_t userType = 3;
    std::map<std::string, std::string> parents;
    // Declared last, so it is built after the sink, settings and contracts it is given and
    // destroyed before them.
    CNetPositionManager engine;
};

// One fixture, one filter table.
TEST_F(PositionQueries, TheFilterTableAndTheClientRule)
{
    // The three clients end with nets of 2, -1 and 5. C1 and C2 belong to manager M1, and C3 is
    // moved to M2.
    engine.OnTrade(MakeTrade({.Side = 1, .Quantity = 2, .Price = 10, .Client = "C1", .Master = &master}), kViewDay);
    engine.OnTrade(MakeTrade({.Side = 2, .Quantity = 1, .Price = 12, .Client = "C2", .Master = &master}), kViewDay);
    engine.OnTrade(
        WithManager(MakeTrade({.Side = 1, .Quantity = 5, .Price = 10, .Client = "C3", .Master = &master}), "M2"),
        kViewDay);
    struct Case {
        const char* client;
        const char* manager;
        std::size_t rows;
        std::int32_t firstNet;
        const char* firstClient;
        const char* firstManager;
    };
    // The nets show what was merged: 2 - 1 + 5 = 6 over everybody, and 2 - 1 = 1 for manager M1.
    // An ID in the client place is tried as a client and as a manager, and a blank in the result
    // marks a field that was merged away.
    const Case cases[] = {
        {"All", "All", 3, 2, "C1", "M1"},      // nothing tested, nothing blanked
        {"Cumulative", "All", 1, 6, "", ""},   // every client and manager merged
        {"C1", "", 1, 2, "C1", ""},            // a client: its manager blanked
        {"M1", "", 1, 1, "", "M1"},            // a manager's own id: its clients merged
        {"M1", "Cumulative", 1, 1, "", "M1"},  //
        {"C3", "All", 1, 5, "C3", "M2"},       // either id, nothing blanked
        {"C3", "M1", 0, 0, "", ""},            // client and manager must both match
        {"", "M2", 1, 5, "C3", "M2"},          // an empty client tests the manager only
        {"Nobody", "", 0, 0, "", ""},          //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.client) + "/" + c.manager);
        const auto rows = Query(Filter(c.client, c.manager));
        // Ends the test on a wrong count, because rows[0] is read further down.
        ASSERT_EQ(rows.size(), c.rows);
        if (rows.empty())
            continue;
        EXPECT_EQ(rows[0].NetQty, c.firstNet);
        EXPECT_EQ(FieldText(rows[0].ClientID), c.firstClient);
        EXPECT_EQ(FieldText(rows[0].ManagerID), c.firstManager);
    }

    // Member "Cumulative" blanks; a plain value must match.
    TradeRecord member = Filter();
    SetFieldText(member.MemberID, "Cumulative");
    EXPECT_EQ(Query(member).size(), 3u);
    SetFieldText(member.MemberID, "X9");
    EXPECT_TRUE(Query(member).empty());
    // ProductType -2 merges product types; a value must match.
    engine.OnTrade(MakeTrade({.Side = 1, .Quantity = 1, .Price = 10, .Client = "C1", .Master = &master, .Product = 3}),
                   kViewDay);
    // C1 now holds 2 in the first product type and 1 in type 3. That makes two rows while the
    // types stay apart, and one row of 2 + 1 = 3 once they merge.
    TradeRecord product = Filter("C1", "");
    EXPECT_EQ(Query(product).size(), 2u);
    product.ProductType = -2;
    ASSERT_EQ(Query(product).size(), 1u);
    EXPECT_EQ(Query(product)[0].NetQty, 3);
    product.ProductType = 3;
    EXPECT_EQ(Query(product).size(), 1u);
    // A strike that is not "any" must match.
    TradeRecord strike = Filter();
    strike.StrikePrice = 5;
    EXPECT_TRUE(Query(strike).empty());
}

TEST_F(PositionQueries, ViewTwoMergesTheDayAndTheCarryAndComboSkipsFlatRows)
{
    engine.OnTrade(MakeTrade({.Side = 1, .Quantity = 2, .Price = 10, .Client = "C1", .Master = &master}), kViewDay);
    // The trade sits in view one and the carry in view two. Asking for view two reads both and
    // joins them by key, 2 + 3 = 5, while the day view still holds its own row alone.
    engine.OnEOD(Carry("C1", 3, 100), false);
    auto rows = Query(Filter(), kViewEndOfDay);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].NetQty, 5);
    EXPECT_EQ(Query(Filter(), kViewDay).size(), 1u);

    // Combo: own view rule (2 takes 1 too), kinds filled before the filter, flat rows left out.
    engine.OnTrade(MakeTrade({.Side = 1, .Quantity = 1, .Price = 10, .Client = "C2", .Master = &master}), kViewDay);
    engine.OnTrade(MakeTrade({.Side = 2, .Quantity = 1, .Price = 10, .Client = "C2", .Master = &master}), kViewDay);
    // The map's keys choose what to collect: 1 gathers client and manager IDs in one set, 3
    // gathers exchanges.
    CNetPositionManager::ComboSets sets{{1, {}}, {3, {}}};
    std::vector<NetPositionRecord> combo;
    engine.GetNetPositionCombo(Filter("C1", ""), kViewEndOfDay, combo, sets);
    EXPECT_EQ(combo.size(), 1u);
    // C2 is listed although the filter asks for C1, because the sets are filled before rows are
    // filtered out.
    EXPECT_EQ(sets[1], (std::set<std::u16string>{u"C1", u"C2", u"M1"}));
    EXPECT_EQ(sets[3], (std::set<std::u16string>{u"NSECM"}));
    // The flat C2 row: GetNetPositions returns it with its buys and sells, a flat carry-free
    // row has quantities, so both keep it; a row of zeros is only left out by combo.
    combo.clear();
    engine.GetNetPositionCombo(Filter("C2", ""), kViewDay, combo, sets);
    EXPECT_EQ(combo.size(), 1u);

    // Either ID on a carried record counts, the client's or the manager's. C2 has day trades but
    // no carry.
    EXPECT_TRUE(engine.HasEODPositions("C1"));
    EXPECT_TRUE(engine.HasEODPositions("M1"));
    EXPECT_FALSE(engine.HasEODPositions("C2"));
}

TEST_F(PositionQueries, AnAlternateSymbolMatchesOnTheListedExchangesOnly)
{
    engine.OnTrade(
        MakeTrade({.Side = 1, .Quantity = 1, .Price = 10, .Security = "77", .Master = &ibMaster, .Exchange = "IBX"}),
        kViewDay);
    engine.OnTrade(MakeTrade({.Side = 1, .Quantity = 1, .Price = 10, .Master = &master}), kViewDay);
    TradeRecord f = Filter();
    SetFieldText(f.Symbol, "ABC-ALT");
    std::vector<NetPositionRecord> rows;
    // This query accepts the alternate symbol for the row on IBX and leaves the NSECM row out. The
    // plain query below does not look at alternate symbols and finds neither.
    engine.GetNetPositionsOA(f, kViewDay, rows, 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(FieldText(rows[0].Exchange), "IBX");
    EXPECT_TRUE(Query(f).empty());
}

TEST_F(PositionQueries, ReplyContractPositionAnswersHeldContractsOnly)
{
    engine.OnTrade(MakeTrade({.Side = 1, .Quantity = 4, .Price = 10, .Master = &master}), kViewDay);
    const std::size_t before = sink.Notices().size();
    // Nothing is held in contract 9999, so no notice may go out.
    engine.ReplyContractPosition(VRK::Net::MakeContractKey("NSECM", "9999"));
    EXPECT_EQ(sink.Notices().size(), before);
    engine.SetDownloadActive(true);  // the reply is not held back by the download
    engine.ReplyContractPosition(VRK::Net::MakeContractKey("NSECM", "1000"));
    ASSERT_EQ(sink.Notices().size(), before + 1);
    // Copies the bytes out of the temporary list that Notices returns. The reader works on this
    // buffer, so it has to stay alive for as long as the reader is used.
    const auto bytes = sink.Notices().back();
    VRK::Base::CTagValueReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(reader.Frame());
    std::int32_t net = 0;
    double average = 0;
    // Picks the two values by tag wherever they stand, so the order of the fields is not part of
    // what is checked.
    while (reader.NextTag()) {
        if (reader.GetTag() == Tag::NetQuantity)
            reader.Get(net);
        if (reader.GetTag() == Tag::NetAverage)
            reader.Get(average);
    }
    EXPECT_EQ(net, 4);
    EXPECT_DOUBLE_EQ(average, 10);
}

// ---- end of day ---------------------------------------------------------------------------------

TEST_F(PositionQueries, EndOfDayRevaluesViewSixAndDeletesHeldAndUnknownKeys)
{
    settings.SetNetQtyShow("Expiry");
    // Two sold at 100 give 200. View six holds the same carry at the contract's PrevClose, 2 x 110
    // = 220, while view two keeps the original price of 100.
    EXPECT_DOUBLE_EQ(engine.OnEOD(Carry("C1", -2, 100), true), 200);
    const auto six = engine.CopyView(kViewEndOfDayAtReference);
    ASSERT_EQ(six.size(), 1u);
    EXPECT_EQ(six[0].SellQty, 2);
    EXPECT_DOUBLE_EQ(ByValue(six[0].SellAvg), 110);
    EXPECT_DOUBLE_EQ(ByValue(six[0].SellAmount), 220);
    EXPECT_DOUBLE_EQ(six[0].NetAvg, 110);
    EXPECT_EQ(ByValue(engine.CopyView(kViewEndOfDay)[0].SellAvg), 100);
    EXPECT_EQ(engine.Totals().TradedQty, 2);
    EXPECT_EQ(engine.CopyContractPositions().begin()->second.NetQty, -2);

    NetPositionRecord gone = Carry("C1", -2, 100);
    gone.Deleted = 1;
    // A record marked as deleted finds the stored rows by its key, removes them from views two and
    // six and takes its share out of the totals and the contract's net.
    engine.OnEOD(gone, true);
    EXPECT_TRUE(engine.CopyView(kViewEndOfDay).empty());
    EXPECT_TRUE(engine.CopyView(kViewEndOfDayAtReference).empty());
    EXPECT_EQ(engine.Totals().TradedQty, 0);
    EXPECT_DOUBLE_EQ(engine.Totals().EODTurnover, 0);
    EXPECT_EQ(engine.CopyContractPositions().begin()->second.NetQty, 0);
    // The erased records are out of the subscriptions too: a tick reaches nothing freed.
    const auto views = engine.SubscribedViews(VRK::Net::MakeContractKey("NSECM", "1000"));
    for (const auto& [view, count] : views)
        EXPECT_EQ(count, 0u) << view;
    engine.OnPriceTick(VRK::Net::MakeContractKey("NSECM", "1000"), 120, 0, 0, 0);

    // A deleted carry of an unknown key changes no view but is still subtracted.
    NetPositionRecord unknown = Carry("C9", 3, 10);
    unknown.Deleted = 1;
    engine.OnEOD(unknown, true);
    EXPECT_TRUE(engine.CopyView(kViewEndOfDay).empty());
    // The totals stood at 0, and 0 - 3 = -3: the subtraction does not depend on the carry having
    // been added before.
    EXPECT_EQ(engine.Totals().TradedQty, -3);
}

TEST_F(PositionQueries, PendingCarriesRunInRecordOrderAndTellThePlugins)
{
    // Two carries of one key with nets of 1 and 2, numbered in the order they should run.
    std::vector<VRK::Net::EodPositionRecord> queued(2);
    for (int i = 0; i < 2; ++i) {
        VRK::Net::EodPositionRecord& p = queued[i];
        p.RecordNumber = i + 1;
        SetFieldText(p.Exchange, "NSECM");
        SetFieldText(p.SecurityID, "1000");
        SetFieldText(p.ClientID, "C1");
        SetFieldText(p.ManagerID, "M1");
        SetFieldText(p.UserID, "U1");
        p.Master = &master;
        p.Multiplier = 1;
        p.BuyQuantity = i + 1;
        p.BuyAmount = (i + 1) * 100.0;
        p.ServerNetQuantity = i + 1;
        p.ProductType = 2;
    }
    const std::size_t before = sink.Notices().size();
    engine.ProcessPendingEOD(queued);
    const auto two = engine.CopyView(kViewEndOfDay);
    ASSERT_EQ(two.size(), 1u);
    // The second carry is added to the first instead of replacing it, so one row holds 1 + 2 = 3.
    EXPECT_EQ(two[0].NetQty, 3);
    EXPECT_EQ(engine.Totals().TradedQty, 3);
    // Working off the queue also clears the flag that marks carries as waiting.
    EXPECT_FALSE(engine.Totals().QueueEOD);
    ASSERT_GT(sink.Notices().size(), before);
}

// With "Merge Expiry" on, a carried position (bought 100 at 10 yesterday) that takes a sell
// of 40 at 12 today holds 60 over both days, whichever came first and whichever view took
// the trade.
TEST_F(PositionQueries, AMergedCarryKeepsItsQuantityWhenItTakesATrade)
{
    struct Case {
        const char* name;
        bool tradeFirst;
        std::int32_t tradeView;
    };
    const Case cases[] = {
        {"carry, then a day trade", false, kViewDay},
        {"a day trade, then the carry", true, kViewDay},
        {"the carry takes the trade itself", false, kViewEndOfDay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own settings and engine, so no row is left over from the case
        // before. The settings come first because the engine keeps using them.
        CSettingsTable merged;
        merged.SetMerge(true);
        CNetPositionManager positions(&sink, &merged);
        VRK::Net::EodPositionRecord carry;
        carry.RecordNumber = 1;
        SetFieldText(carry.Exchange, "NSECM");
        SetFieldText(carry.SecurityID, "1000");
        SetFieldText(carry.ClientID, "C1");
        SetFieldText(carry.ManagerID, "M1");
        SetFieldText(carry.UserID, "U1");
        carry.Master = &master;
        carry.Multiplier = 1;
        carry.BuyQuantity = 100;
        carry.BuyAmount = 1000;
        carry.ProductType = 2;
        VRK::Net::ComputeMergedNet(carry);  // as the session hands it on with the setting on
        const TradeRecord sell = MakeTrade({.Side = 2, .Quantity = 40, .Price = 12, .Client = "C1", .Master = &master});
        if (c.tradeFirst)
            positions.OnTrade(sell, c.tradeView);
        positions.OnEOD(carry, false);
        if (!c.tradeFirst)
            positions.OnTrade(sell, c.tradeView);

        std::vector<NetPositionRecord> rows;
        positions.GetNetPositions(Filter(), kViewEndOfDay, rows);
        ASSERT_EQ(rows.size(), 1u);
        // Yesterday and today stay apart inside the merged row: PreQty is the carried 100, NetQty
        // just today's -40, and TQty their sum. The cash is -1000 + 480 = -520, and at the last
        // price of 12 the result is 60 x 12 - 520 = 200.
        EXPECT_EQ(rows[0].PreQty, 100);
        EXPECT_EQ(rows[0].NetQty, -40);
        EXPECT_EQ(rows[0].TQty, 60);
        EXPECT_DOUBLE_EQ(rows[0].TNetAmount, -520);
        EXPECT_DOUBLE_EQ(rows[0].TM2M, 200);
    }
}

TEST_F(PositionQueries, RecalcTotalsCountsTradedQuantityAndResetKeepsManualPrices)
{
    engine.OnTrade(MakeTrade({.Side = 1, .Quantity = 5, .Price = 10, .Master = &master}), kViewDay);
    engine.OnTrade(MakeTrade({.Side = 2, .Quantity = 5, .Price = 12, .Master = &master}), kViewDay);
    // The local view takes this trade. It must stay out of the totals below and survive the reset
    // further down.
    engine.OnTrade(MakeTrade({.Side = 1, .Quantity = 1, .Price = 10, .Master = &master}), kViewLocal);
    engine.OnEOD(Carry("C1", 3, 100), true);
    engine.RecalcTotals();
    // A recalculation empties both carry views and sets their turnover back to 0, so carries have
    // to be booked again after it.
    EXPECT_TRUE(engine.CopyView(kViewEndOfDay).empty());
    EXPECT_TRUE(engine.CopyView(kViewEndOfDayAtReference).empty());
    const PositionTotals totals = engine.Totals();
    EXPECT_EQ(totals.TradedQty, 10);  // a turnover quantity, not the signed net 0
    // The expiry net value (DayTurnover + EODTurnover) counts the day's trades once, as it
    // did before the recalculation; the carries that follow add only their own turnover.
    EXPECT_DOUBLE_EQ(totals.DayTurnover, 110);
    EXPECT_DOUBLE_EQ(totals.EODTurnover, 0);
    EXPECT_DOUBLE_EQ(totals.TotalMTM, 10);
    // The new carry adds 2 x 50 = 100. The earlier 300 from C1 must not come back.
    engine.OnEOD(Carry("C2", 2, 50), true);
    EXPECT_DOUBLE_EQ(engine.Totals().DayTurnover + engine.Totals().EODTurnover, 110 + 100);
    engine.RecalcTotals();

    engine.ResetViews(kViewEndOfDay);
    // The local row still follows prices after the reset: one bought at 10 and valued at 15 gives
    // 5.
    engine.OnPriceTick(VRK::Net::MakeContractKey("NSECM", "1000"), 15, 0, 0, 0);
    const auto manual = engine.CopyView(kViewLocal);
    ASSERT_EQ(manual.size(), 1u);
    EXPECT_DOUBLE_EQ(manual[0].LTP, 15);
    EXPECT_DOUBLE_EQ(manual[0].MTM, 5);
}

// Builds the message in which the server reports one position. The script ID is the varying part,
// so a test can send one that fits the contract and one that does not.
VRK::Base::CTagValueMessage ServerPosition(const char* scriptId)
{
    VRK::Base::CTagValueMessage m;
    m.Add(Tag::MessageCode, std::uint16_t{431});
    m.AddString(Tag::Exchange, "NSECM", 48);
    m.AddString(Tag::SecurityID, "1000", 48);
    m.AddString(Tag::ScriptID, scriptId, 64);
    m.AddString(Tag::ClientID, "C7", 20);
    // Left empty on purpose: the stored row is expected to show the client ID C7 as its user
    // instead.
    m.AddString(Tag::UserID, "", 20);
    m.AddString(Tag::ManagerID, "M1", 20);
    m.Add(Tag::BuyQuantity, std::int32_t{4});
    m.Add(Tag::BuyAmount, 400.0);
    m.Add(Tag::ProductType, std::int32_t{2});
    m.Add(Tag::ServerValue1, std::int32_t{9});
    // Closes the message, so that the bytes handed to a reader form a complete frame.
    m.Finish();
    return m;
}

TEST_F(PositionQueries, AServerPositionNeedsItsScriptIdAndStartsAtItsAverage)
{
    VRK::Base::CTagValueMessage wrong = ServerPosition("OTHER");
    VRK::Base::CTagValueReader wrongReader(wrong.GetData(), wrong.GetSize());
    ASSERT_TRUE(wrongReader.Frame());
    // Exchange and security ID do match a known contract here. The differing script ID alone is
    // enough to keep the position out.
    engine.ApplyServerPositions(wrongReader);
    EXPECT_TRUE(engine.CopyView(kViewDay).empty());

    VRK::Base::CTagValueMessage good = ServerPosition("ABC-EQ");
    VRK::Base::CTagValueReader reader(good.GetData(), good.GetSize());
    ASSERT_TRUE(reader.Frame());
    engine.ApplyServerPositions(reader);
    auto rows = engine.CopyView(kViewDay);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(FieldText(rows[0].UserID), "C7");
    EXPECT_EQ(ByValue(rows[0].ServerValue1), 9);
    // The average is 400 / 4 = 100 and the row starts at that price, so its result is 0. The tick
    // to 105 then adds 4 x 5 = 20 to the row and to the day's total alike.
    EXPECT_DOUBLE_EQ(rows[0].MTM, 0);
    EXPECT_DOUBLE_EQ(engine.Totals().DayMTM, 0);
    engine.OnPriceTick(VRK::Net::MakeContractKey("NSECM", "1000"), 105, 0, 0, 0);
    EXPECT_DOUBLE_EQ(engine.CopyView(kViewDay)[0].MTM, 20);
    EXPECT_DOUBLE_EQ(engine.Totals().DayMTM, 20);
}

TEST_F(PositionQueries, BranchTradesRollUpTwoLevelsAndACycleStops)
{
    userType = kBranchUserType;
    // M1 reports to B1 and B1 to B0, so a trade booked under M1 should be found under both of the
    // levels above it.
    parents = {{"M1", "B1"}, {"B1", "B0"}};
    engine.OnTrade(MakeTrade({.Side = 1, .Quantity = 2, .Price = 10, .Master = &master}), kViewDay);
    std::vector<NetPositionRecord> rows;
    engine.GetNetPositionsOA(Filter("B1", "All"), kViewDay, rows, 1);
    // The day row (manager M1) does not match B1; the branch row does, its client blanked.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(FieldText(rows[0].ManagerID), "B1");
    EXPECT_EQ(rows[0].NetQty, 2);
    rows.clear();
    engine.GetNetPositionsOA(Filter("B0", "All"), kViewDay, rows, 1);
    EXPECT_EQ(rows.size(), 1u);

    // M1 and B1 now name each other as parent. The climb has to end by itself, or the next call
    // would not come back; the carry must still reach B1.
    parents = {{"M1", "B1"}, {"B1", "M1"}};
    EXPECT_DOUBLE_EQ(engine.OnEOD(Carry("C1", 1, 10), false), 0);  // returns
    rows.clear();
    engine.GetNetPositionsOA(Filter("B1", "All"), kViewEndOfDay, rows, 1);
    EXPECT_FALSE(rows.empty());
}

// ---- CSV ----------------------------------------------------------------------------------------

TEST(NetPositionCsv, GoldenFileWithAQuotedStrategyInACommaLocale)
{
    // The folder name and the DateTime column show a calendar day, so the zone is fixed. tzset
    // makes the C library take up the changed variable.
    setenv("TZ", "Asia/Kolkata", 1);
    tzset();
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied into a string because the next setlocale call may overwrite the text that the pointer
    // refers to.
    const std::string saved = old != nullptr ? old : "C";
    // This locale writes a decimal comma, which would split 10,5000 into two CSV fields. Where it
    // is not installed the call returns null, the locale stays as it was, and the same output is
    // expected.
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    CNetPositionManager engine;
    engine.SetDownloadActive(false);
    TradeRecord t = MakeTrade({.Side = 1, .Quantity = 2, .Price = 10.5});
    // Holds a comma and quotation marks, so the field must be wrapped in quotes and its inner
    // quotes doubled.
    SetFieldText(t.StrategyName, "Pair, \"A\"");
    t.ExchangeTradeTime = 1'765'700'000;  // 14 Dec 2025 in Kolkata
    engine.OnTrade(t, kViewDay);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "korvu_csv_golden";
    // Clears what an interrupted run may have left, so the file checks below see this export
    // alone.
    std::filesystem::remove_all(folder);
    engine.ExportCsv(folder.string(), 1'765'700'000);
    std::setlocale(LC_NUMERIC, saved.c_str());
    (void)comma;

    const std::filesystem::path day = folder / "CSV/Netposition/20251214";
    EXPECT_TRUE(std::filesystem::exists(day / "Daily.CSV"));
    EXPECT_TRUE(std::filesystem::exists(day / "Expiry.CSV"));  // Expiry adds the day view
    // No carry was booked, so there is no opening file.
    EXPECT_FALSE(std::filesystem::exists(day / "Opening.CSV"));
    // Binary mode keeps the carriage returns, which are part of the expected text.
    std::ifstream in(day / "Daily.CSV", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Two bought at 10.5 give an amount of 21 and a net amount of -21. The last price equals the
    // purchase price, so MTM is 0. Lines are separated by CRLF, and the last row has none after
    // it.
    const std::string expected =
        "DateTime,Exchange,SecurityType,Symbol,ExpiryDate,OptionType,StrikePrice,SecurityID,ScriptID,BuyQty,BuyAvg,"
        "BuyAmount,SellQty,SellAvg,SellAmount,NetQty,NetAvg,NetAmount,LTP,MTM,M2MWithExpense,Expense,ClientID,"
        "ManagerID,UserID,MemberID,ProductType,BaseCurrency,SettleCurrency,SettleMTM,OpenClose,StrategyName,PluginID,"
        "Multiplier,TradingUnitFactor,POSValue,PreQty,PreNetAvg,PrevNetAmount,TQty,TNetAvg,TNetAmount,TM2M,"
        "TM2MWithExpense\r\n"
        "14Dec2025,NSECM,EQUITY,ABC,,,0.0000,1000,,2,10.5000,21.0000,0,0.0000,0.0000,2,10.5000,-21.0000,10.5000,"
        "0.0000,0.0000,0.00,C1,M1,U1,,CARRY,INR,INR,0.0000,NONE,\"Pair, \"\"A\"\"\",,1.0000,1,21.0000,0,0.0000,"
        "0.0000,0,0.0000,0.0000,0.0000,0.0000";
    EXPECT_EQ(text.str(), expected);
    std::filesystem::remove_all(folder);
}

TEST(NetPositionCsv, ColumnFallbacks)
{
    NetPositionRecord r = MakeEmptyPosition();
    r.TradingUnitFactor = 0.1;
    r.M2MWithExpense = 7;
    r.MTM = 5;
    r.ProductType = 3;
    // Columns count from 0, following the header line, so 34 is TradingUnitFactor. It is written
    // in its short form, 0.1, without being padded to four decimals.
    EXPECT_EQ(FormatNetPositionColumn(34, r), "0.1");
    // The expense column is derived from two fields: M2MWithExpense - MTM = 7 - 5 = 2.
    EXPECT_EQ(FormatNetPositionColumn(21, r), "2.0000");
    EXPECT_EQ(FormatNetPositionColumn(26, r), "INTRADAY");
    // The header has 44 columns, 0 to 43, so 44 is the first index past the end. Indices outside
    // the range give an empty text.
    EXPECT_EQ(FormatNetPositionColumn(44, r), "");
    EXPECT_EQ(FormatNetPositionColumn(-1, r), "");
    r.TradingUnitFactor = 0;
    // A factor of 0 is written as 1, as if no factor applied.
    EXPECT_EQ(FormatNetPositionColumn(34, r), "1");
}

// ---- risk limits ----------------------------------------------------------------------------------

TEST(UserRiskSubmitRules, TheTableOfEntries)
{
    // Day entries are checked against the Day fields. Expiry entries use TotalMTM 300, TradedQty
    // 60 and a net value of -1000 + 200 = -800.
    PositionTotals totals;
    totals.DayMTM = -7250.5;
    totals.TotalMTM = 300;
    totals.DayTradedQty = 40;
    totals.TradedQty = 60;
    totals.DayTurnover = -1000;
    totals.EODTurnover = 200;
    // The first four fields are the entries as typed. Focus names the box that the message is
    // about, and None goes with an accepted entry.
    struct Case {
        const char* position;
        const char* m2m;
        const char* qty;
        const char* netValue;
        bool accepted;
        const char* message;
        UserRiskSubmit::Box focus;
    };
    using B = UserRiskSubmit::Box;
    // A limit has to be at least as large as the present figure without its sign: 5000 is refused
    // against a loss of 7250.50, while 7250.5 passes. A limit of 0 switches its check off, and
    // text that is no number behaves like 0. NaN is the exception and is refused together with
    // negative values, although a plain test for less than zero would let it through.
    const Case cases[] = {
        {"Day", "5000", "0", "0", false, "Entered M2M: 5000.00 is less than Current Day M2M: -7250.50", B::M2M},
        {"Expiry", "5000", "0", "0", true, "", B::None},  // a profit: any limit
        {"Expiry", "100", "0", "0", true, "", B::None},   // even one below the profit
        {"Day", "7250.5", "0", "0", true, "", B::None},   // as large as the loss
        {"Day", "-1", "0", "0", false, "Negative Value is Not Valid !!!!", B::M2M},
        {"Day", "nan", "0", "0", false, "Negative Value is Not Valid !!!!", B::M2M},
        {"Day", "0", "39", "0", false, "Entered Qty: 39.00 is less than Current Day Qty: 40.00", B::Qty},
        {"Day", "0", "40", "0", true, "", B::None},  // equal is accepted
        {"Expiry", "0", "59", "0", false, "Entered Qty: 59.00 is less than Current Expiry Qty: 60.00", B::Qty},
        {"Day", "0", "-3", "0", false, "Negative Value is Not Valid !!!!", B::Qty},
        {"Day", "0", "0", "999", false, "Entered NetValue: 999.00 is less than Current Day NetValue: -1000.00",
         B::NetValue},
        {"Expiry", "0", "0", "700", false, "Entered NetValue: 700.00 is less than Current Expiry NetValue: -800.00",
         B::NetValue},
        {"Day", "abc", "x", "", true, "", B::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.position) + " " + c.m2m + " " + c.qty + " " + c.netValue);
        // Starts with fresh limits in each case, because Apply writes into them and an earlier
        // case could otherwise show through.
        UserRiskLimits limits;
        const auto result = UserRiskSubmit::Apply(c.position, c.m2m, c.qty, c.netValue, totals, limits);
        EXPECT_EQ(result.Accepted, c.accepted);
        EXPECT_EQ(result.Message, c.message);
        EXPECT_EQ(result.Focus, c.focus);
    }
}

TEST(UserRiskSubmitRules, ARefusalKeepsWhatWasStoredAndZerosSwitchOff)
{
    PositionTotals totals;
    UserRiskLimits limits;
    // The M2M entry of 250 is stored before the quantity of -1 is refused. A refusal therefore
    // ends the work at that box without undoing the earlier one or the chosen Expiry basis.
    auto result = UserRiskSubmit::Apply("Expiry", "250", "-1", "0", totals, limits);
    EXPECT_FALSE(result.Accepted);
    EXPECT_TRUE(limits.M2MLimitOn);
    EXPECT_DOUBLE_EQ(limits.M2MLimit, 250);
    EXPECT_TRUE(limits.RiskExpiryBasis);
    // Zeros are accepted and switch the three limits off, and the basis moves back to Day in the
    // same call.
    result = UserRiskSubmit::Apply("Day", "0", "0", "0", totals, limits);
    EXPECT_TRUE(result.Accepted);
    EXPECT_FALSE(limits.M2MLimitOn || limits.QtyLimitOn || limits.NetValueLimitOn);
    EXPECT_FALSE(limits.RiskExpiryBasis);
    EXPECT_EQ(limits.RiskPosition, "Day");
}

}  // namespace
}  // namespace VRK::KORV
