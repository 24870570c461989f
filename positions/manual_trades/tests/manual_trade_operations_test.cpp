/*
 * Checks the manual trade store from outside: trades go in through its save, add, convert and
 * carry-forward calls, and the tests compare four results, namely the store's own copy, the slot
 * bytes on disk, the quantities fed to the recording engine and the notices sent to the sink. The
 * engine sees a change as a removal followed by an addition, so the order and sign of the fed
 * quantities show how a save was carried out. A trade keeps its slot through replacement, deletion
 * and revival, and the file is read back by slot number. The carry-forward tests follow a fixed
 * order: save trades, list them with ShowTradesForDelete, optionally edit rates, back up, then
 * commit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <limits>
#include <memory>

#include "base/records/bhav_copy_store.h"
#include "base/tests/packed_value.h"
#include "manual_trade_test_support.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "positions/tests/position_notice_sink_fake.h"

using VRK::Testing::ByValue;

namespace VRK::KORV {
namespace {

using namespace Testing;

// A loaded, empty store over a temp folder, a recording engine and sink.
class ManualTradeOperations : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder, switch and sink go in before Load, so the store is fully wired when it opens
        // its file.
        store.SetRootFolder(folder.Path);
        store.SetLocalTradeSwitch({&localTrade, nullptr});
        store.SetNoticeSink(&sink);
        ASSERT_TRUE(store.Load("ManualTrade"));
    }
    // Reads the slot straight from the file and not through the store, so a change that stayed in
    // memory shows up as a mismatch.
    TradeRecord Slot(std::int32_t number)
    {
        const auto bytes = ReadBytes(folder.StoreFile());
        // Slot n needs (n + 1) * kManualTradeSlotSize bytes. A shorter file gives an empty trade
        // instead of a read past the buffer.
        if (bytes.size() < (number + 1) * kManualTradeSlotSize)
            return MakeEmptyTrade();
        VRK::Base::CTagValueReader reader(bytes.data() + number * kManualTradeSlotSize, kManualTradeSlotSize);
        EXPECT_TRUE(reader.Frame());
        return DecodeManualTradeFields(reader);
    }
    // Notices with a trade carry more than the 32100 code field alone.
    std::size_t TradeNotices() const
    {
        std::size_t n = 0;
        for (const auto& bytes : sink.Notices())
            n += bytes.size() > 20;
        return n;
    }
    // The rest of the notices: each one counts either as a trade notice or as an empty one, split
    // at 20 bytes.
    std::size_t EmptyNotices() const { return sink.Notices().size() - TradeNotices(); }

    // Members are destroyed in reverse order, so the store goes first while the folder, switch,
    // engine and sink it was given still exist. Keep the store declared last.
    ManualTradeFolder folder;
    std::atomic<bool> localTrade{true};
    CRecordingEngine engine;
    CRecordingNoticeSink sink;
    CManualTradeProfile store{&engine, FixedNowNs};
};

TEST_F(ManualTradeOperations, ReplaceDeleteAndDeleteAgain)
{
    TradeRecord t = MakeTrade("T1", 1, 10, 100);
    store.SaveTrade(t, true);
    // The first trade saved takes number 0, which is also its slot in the file.
    EXPECT_EQ(ByValue(t.KORVTradeID), 0);
    EXPECT_EQ(engine.Quantities(), (std::vector<std::int32_t>{10}));

    TradeRecord changed = MakeTrade("T1", 1, 7, 101);
    changed.KORVTradeID = 5;  // a caller's number never moves the slot
    store.SaveTrade(changed, true);
    // A replacement takes the old quantity out before adding the new one: 10 - 10 + 7 leaves 7 in
    // the position.
    EXPECT_EQ(engine.Quantities(), (std::vector<std::int32_t>{10, -10, 7}));
    EXPECT_EQ(ByValue(store.GetTrade(t).KORVTradeID), 0);
    EXPECT_EQ(ByValue(Slot(0).Quantity), 7);
    EXPECT_EQ(Slot(0).Field5029, 0);

    // Deleting means saving the stored record with Deleted set. The record stays in its slot.
    TradeRecord del = store.GetTrade(t);
    del.Deleted = 1;
    store.SaveTrade(del, true);
    EXPECT_EQ(engine.Quantities(), (std::vector<std::int32_t>{10, -10, 7, -7}));
    EXPECT_EQ(Slot(0).Deleted, 1);
    // The deleted copy keeps the negated quantity, the same -7 that was fed to the engine. Code
    // that sums stored trades must therefore skip deleted ones.
    EXPECT_EQ(ByValue(Slot(0).Quantity), -7);
    EXPECT_EQ(TradeNotices(), 3u);

    // Deleting again must not negate again, as -7 would turn into 7 and the position would move a
    // second time. The file, the feed and the notices all have to stay as they were.
    const auto fileBefore = ReadBytes(folder.StoreFile());
    store.SaveTrade(del, true);  // already deleted: nothing
    EXPECT_EQ(engine.Fed.size(), 4u);
    EXPECT_EQ(ByValue(store.GetTrade(t).Quantity), -7);
    EXPECT_EQ(ReadBytes(folder.StoreFile()), fileBefore);
    EXPECT_EQ(TradeNotices(), 3u);
}

// A deleted trade saved again through the store's save: the live copy counts once in the
// positions and in the store (and after a reload), the deleted copy not at all.
TEST_F(ManualTradeOperations, ADeletedTradeSavedAgainCountsOnceOrNotAtAll)
{
    struct Case {
        const char* name;
        bool saveLive;  // else the deleted record itself is saved again
        // The sum of everything fed to the engine, which is what the position ends up holding.
        std::int32_t net;
        std::size_t live;
    };
    const Case cases[] = {
        {"saved again live", true, 10, 1},
        {"the deleted record saved again", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualTradeFolder own;
        CRecordingEngine fed;
        // Held by pointer so that the store can be destroyed mid-test, before a second one opens
        // the same file.
        auto owned = std::make_unique<CManualTradeProfile>(&fed, FixedNowNs);
        CManualTradeProfile& trades = *owned;
        trades.SetRootFolder(own.Path);
        trades.SetLocalTradeSwitch({&localTrade, nullptr});
        ASSERT_TRUE(trades.Load("ManualTrade"));
        TradeRecord t = MakeTrade("T1", 1, 10, 100);
        trades.SaveTrade(t, false);
        TradeRecord del = trades.GetTrade(t);
        del.Deleted = 1;
        trades.SaveTrade(del, false);
        // The live case passes a fresh record with quantity 10. The other passes the stored one,
        // with Deleted set and its quantity already negated.
        TradeRecord again = c.saveLive ? MakeTrade("T1", 1, 10, 100) : trades.GetTrade(t);
        trades.SaveTrade(again, false);

        // The live case feeds 10, the deletion takes it out and the second save puts it back, for
        // a net of 10. In the other case the last save adds nothing and the net stays 0.
        std::int32_t net = 0;
        for (const std::int32_t q : fed.Quantities())
            net += q;
        EXPECT_EQ(net, c.net);
        EXPECT_EQ(trades.CopyLiveTrades().size(), c.live);
        owned.reset();  // the file is free for the next start

        // A new engine and a new store over the same folder show what the file holds, apart from
        // anything the first store had in memory.
        CRecordingEngine reloadedFed;
        CManualTradeProfile reloaded{&reloadedFed, FixedNowNs};
        reloaded.SetRootFolder(own.Path);
        reloaded.SetLocalTradeSwitch({&localTrade, nullptr});
        ASSERT_TRUE(reloaded.Load("ManualTrade"));
        const auto live = reloaded.CopyLiveTrades();
        ASSERT_EQ(live.size(), c.live);
        if (c.live == 1) {
            EXPECT_EQ(ByValue(live[0].Quantity), 10);
        }
    }
}

// A deletion needs an existing trade to act on. With an unknown key nothing is stored and nothing
// reaches the engine, otherwise a quantity that was never added would be taken out.
TEST_F(ManualTradeOperations, InsertOfADeletedTradeIsIgnored)
{
    TradeRecord t = MakeTrade("T1", 1, 10);
    t.Deleted = 1;
    store.SaveTrade(t, true);
    EXPECT_EQ(store.TradeCount(), 0u);
    EXPECT_TRUE(engine.Fed.empty());
}

// AddOrRestoreTrade has three outcomes by key: an unknown key is inserted, a live one is left
// alone whatever the new record says, and a deleted one is replaced by the new record in its old
// slot.
TEST_F(ManualTradeOperations, RevivalThroughAddOrRestore)
{
    TradeRecord t = MakeTrade("T1", 1, 10);
    store.AddOrRestoreTrade(t);
    EXPECT_EQ(store.TradeCount(), 1u);
    EXPECT_EQ(sink.Notices().size(), 0u);

    const auto fileBefore = ReadBytes(folder.StoreFile());
    store.AddOrRestoreTrade(MakeTrade("T1", 1, 99));  // live: nothing
    EXPECT_EQ(ByValue(store.GetTrade(t).Quantity), 10);
    EXPECT_EQ(ReadBytes(folder.StoreFile()), fileBefore);

    // T2 takes the slot after T1. A revival that appended instead of reusing would then give T1 a
    // number other than 0.
    TradeRecord second = MakeTrade("T2", 1, 3);
    store.AddOrRestoreTrade(second);
    TradeRecord del = store.GetTrade(t);
    del.Deleted = 1;
    store.SaveTrade(del, false);
    engine.Fed.clear();

    store.AddOrRestoreTrade(MakeTrade("T1", 1, 12));
    const TradeRecord revived = store.GetTrade(t);
    EXPECT_EQ(revived.Deleted, 0);
    EXPECT_EQ(ByValue(revived.Quantity), 12);
    EXPECT_EQ(ByValue(revived.KORVTradeID), 0);
    // Just the new 12 is fed. The deletion already took the 10 out, so a further removal would
    // leave the position short.
    EXPECT_EQ(engine.Quantities(), (std::vector<std::int32_t>{12}));
    EXPECT_EQ(ByValue(Slot(0).Quantity), 12);
}

// AddVirtualTrade returns true when it inserts or revives a trade and false when the key is
// already live. It sets Field5029 to 1, and SaveDirtyTrades brings that back to 0.
TEST_F(ManualTradeOperations, ExternalTradeRevivedByAddVirtualTrade)
{
    TradeRecord t = MakeTrade("E1", 1, 10);
    t.Feature = 14;
    EXPECT_TRUE(store.AddVirtualTrade(t));
    EXPECT_FALSE(store.AddVirtualTrade(t));
    EXPECT_EQ(store.GetTrade(t).Field5029, 1);

    TradeRecord del = store.GetTrade(t);
    del.Deleted = 1;
    store.SaveTrade(del, false);
    // The stored quantity is -10 after the deletion. The revival has to take the 10 from the
    // record passed in, not from the stored copy.
    EXPECT_EQ(ByValue(store.GetTrade(t).Quantity), -10);
    EXPECT_TRUE(store.AddVirtualTrade(t));
    const TradeRecord revived = store.GetTrade(t);
    EXPECT_EQ(revived.Deleted, 0);
    EXPECT_EQ(ByValue(revived.Quantity), 10);
    EXPECT_EQ(revived.Field5029, 1);

    // Once SaveDirtyTrades has run, the slot on disk must hold the revived quantity.
    store.SaveDirtyTrades();
    EXPECT_EQ(store.GetTrade(t).Field5029, 0);
    EXPECT_EQ(ByValue(Slot(revived.KORVTradeID).Quantity), 10);
}

// As with SaveTrade, a deleted record whose key is unknown is turned away: the call returns false,
// nothing is stored and no notice goes out.
TEST_F(ManualTradeOperations, AddVirtualTradeRefusesADeletionOfAnUnknownKey)
{
    TradeRecord t = MakeTrade("E9", 1, 10);
    t.Feature = 14;
    t.Deleted = 1;
    EXPECT_FALSE(store.AddVirtualTrade(t));
    EXPECT_EQ(store.TradeCount(), 0u);
    EXPECT_EQ(sink.Notices().size(), 0u);
}

// The trade is announced once and its key remembered, but it is not added to the store, so
// TradeCount stays 0. The second call with the same key returns false and sends nothing.
TEST_F(ManualTradeOperations, TrackServerTradeOncePerKey)
{
    const TradeRecord t = MakeTrade("S1", 1, 10);
    EXPECT_TRUE(store.TrackServerTrade(t));
    EXPECT_FALSE(store.TrackServerTrade(t));
    EXPECT_EQ(TradeNotices(), 1u);
    EXPECT_EQ(store.TradeCount(), 0u);
}

TEST_F(ManualTradeOperations, SetTradesStateWithoutMatchStillTellsThePlugins)
{
    TradeRecord t = MakeTrade("T1", 1, 10);
    store.SaveTrade(t, false);
    engine.Fed.clear();
    // No trade has the ID "nope", so the engine is not touched, yet one notice without a trade
    // still goes out.
    store.SetTradesState("NSECM", "2885", "O1", "nope", t.ExchangeTradeTime, 9);
    EXPECT_TRUE(engine.Fed.empty());
    EXPECT_EQ(EmptyNotices(), 1u);

    store.SetTradesState("NSECM", "2885", "O1", "T1", t.ExchangeTradeTime, 9);
    // A state change is fed like a replacement: the old record out, the same quantity back in with
    // the new state. The position still holds 10, and the second fed trade carries state 9.
    EXPECT_EQ(engine.Quantities(), (std::vector<std::int32_t>{-10, 10}));
    EXPECT_EQ(ByValue(engine.Fed[1].Trade.TradeState), 9);
    EXPECT_EQ(ByValue(Slot(0).TradeState), 9);
    EXPECT_EQ(EmptyNotices(), 2u);
}

TEST_F(ManualTradeOperations, GetLocalTradesAllIncludesDeleted)
{
    TradeRecord a = MakeTrade("T1", 1, 10);
    TradeRecord b = MakeTrade("T2", 1, 3);
    Put(b.Symbol, "TCS");
    store.SaveTrade(a, false);
    store.SaveTrade(b, false);
    TradeRecord del = store.GetTrade(a);
    del.Deleted = 1;
    store.SaveTrade(del, false);
    std::vector<TradeRecord> all, tcs;
    // "All" selects every trade, the deleted T1 included, while another text selects by symbol.
    // Callers that want live trades must check Deleted themselves.
    store.GetLocalTrades("All", all);
    store.GetLocalTrades("TCS", tcs);
    EXPECT_EQ(all.size(), 2u);
    ASSERT_EQ(tcs.size(), 1u);
    EXPECT_STREQ(tcs[0].ExchangeTradeID, "T2");
}

TEST_F(ManualTradeOperations, FullConversionMovesTheWholeTrade)
{
    TradeRecord t = MakeTrade("T1", 1, 10, 100);
    Put(t.StrategyName, "OLD");
    store.SaveTrade(t, false);
    engine.Fed.clear();
    // The first value is the quantity to convert and the last the new strategy name. They must be
    // set before ConvertStrategyName, which takes neither as an argument.
    store.SetConversionValues({10, 10, 0, 1, "NEW"});
    // The returned record is the trade as it stood before the conversion, so it still names OLD.
    const TradeRecord before = store.ConvertStrategyName(t, false);
    EXPECT_STREQ(before.StrategyName, "OLD");
    ASSERT_EQ(engine.Fed.size(), 2u);
    EXPECT_EQ(ByValue(engine.Fed[0].Trade.Quantity), -10);
    EXPECT_STREQ(engine.Fed[0].Trade.StrategyName, "OLD");
    EXPECT_EQ(ByValue(engine.Fed[1].Trade.Quantity), 10);
    EXPECT_STREQ(engine.Fed[1].Trade.StrategyName, "NEW");
    EXPECT_EQ(ByValue(engine.Fed[1].Trade.Price), 100);
    EXPECT_STREQ(store.GetTrade(t).StrategyName, "NEW");
    EXPECT_STREQ(Slot(0).StrategyName, "NEW");
}

TEST_F(ManualTradeOperations, PartialConversionKeepsTheConvertedPartsOwnPrice)
{
    // A later trade under the same position key has another price; the converted part
    // still takes this trade's.
    TradeRecord t = MakeTrade("T1", 1, 10, 100);
    TradeRecord later = MakeTrade("T2", 1, 5, 150);
    store.SaveTrade(t, false);
    store.SaveTrade(later, false);
    engine.Fed.clear();
    store.SetConversionValues({4, 10, 0, 1, "NEW"});
    store.ConvertStrategyName(t, false);
    // A partial conversion feeds a single removal here, 4 out of 10 under the old strategy. A full
    // one feeds the removal and the addition under the new name.
    ASSERT_EQ(engine.Fed.size(), 1u);
    EXPECT_EQ(ByValue(engine.Fed[0].Trade.Quantity), -4);
    EXPECT_EQ(ByValue(engine.Fed[0].Trade.Price), 100);
    const TradeRecord rest = store.GetTrade(t);
    // Quantity and Volume shrink together, 10 - 4 = 6, and the remainder does not take the name
    // NEW.
    EXPECT_EQ(ByValue(rest.Quantity), 6);
    EXPECT_EQ(ByValue(rest.Volume), 6);
    EXPECT_EQ(rest.StrategyName[0], 0);

    store.SetConversionValues({11, 6, 0, 1, "NEW"});  // more than the trade holds
    // Refusal is reported as a returned trade with quantity 0, both for 11 wanted out of 6 and for
    // an unknown trade. The stored 6 stays as it is.
    EXPECT_EQ(ByValue(store.ConvertStrategyName(t, false).Quantity), 0);
    EXPECT_EQ(ByValue(store.GetTrade(t).Quantity), 6);
    EXPECT_EQ(ByValue(store.ConvertStrategyName(MakeTrade("none", 1, 1), false).Quantity), 0);
}

TEST_F(ManualTradeOperations, FindActionTradesClearsMarksOfTheDay)
{
    TradeRecord a = MakeTrade("T1", 1, 10);
    a.Field5002 = 1;
    TradeRecord b = MakeTrade("T2", 1, 3);
    Put(b.Symbol, "TCS");
    b.Field5002 = 1;
    store.SaveTrade(a, false);
    store.SaveTrade(b, false);
    // The key joins the day, exchange and symbol. The result holds just the matching contract, but
    // Field5002 is cleared on the day's other trade too, so the TCS trade loses its mark without
    // being returned.
    const auto found = store.FindActionTrades(":01-Dec-2026NSECMRELIANCE");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found.count("T1"));
    EXPECT_EQ(store.GetTrade(a).Field5002, 0);
    EXPECT_EQ(store.GetTrade(b).Field5002, 0);
}

TEST_F(ManualTradeOperations, FindTradesUpToNetsEachGroup)
{
    TradeRecord a = MakeTrade("T1", 1, 10);
    TradeRecord b = MakeTrade("T2", 2, 14);
    store.SaveTrade(a, false);
    store.SaveTrade(b, false);
    // This key writes the day as digits padded with spaces, unlike the one for FindActionTrades.
    // Buy 10 against sell 14 nets to 4 on side 2: the larger side wins and the quantity stays
    // positive.
    const auto found = store.FindTradesUpTo(":20261201   NSECMRELIANCE");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(ByValue(found.begin()->second.Quantity), 4);
    EXPECT_EQ(found.begin()->second.Side, 2);
}

// Individual live trades of the contract up to the day, in store order: later days, other
// contracts, deleted and expired trades stay out; a trade stamped in seconds counts by its
// own day.
TEST_F(ManualTradeOperations, FindTradesSinceListsLiveTradesUpToTheDay)
{
    const std::int64_t dec1 = VRK::Util::MakeUtcTime(2026, 12, 1, 0, 0, 0);
    TradeRecord a = MakeTrade("T1", 1, 10);
    TradeRecord b = MakeTrade("T2", 2, 4);
    TradeRecord later = MakeTrade("T3", 1, 5);
    later.ExchangeTradeTime += kDayNs;
    TradeRecord other = MakeTrade("T4", 1, 6);
    Put(other.Symbol, "TCS");
    TradeRecord gone = MakeTrade("T5", 1, 7);
    TradeRecord expired = MakeTrade("T6", 1, 8);
    Put(expired.SecurityID, "~OPT");
    TradeRecord seconds = MakeTrade("T7", 1, 9);
    // One hour into the day, in seconds, where the other trades are stamped in nanoseconds.
    seconds.ExchangeTradeTime = dec1 + 3600;
    for (TradeRecord* t : {&a, &b, &later, &other, &gone, &expired, &seconds})
        store.SaveTrade(*t, false);
    // T5 is saved live first and deleted afterwards, because a deletion of an unknown key would be
    // ignored and would test nothing.
    gone.Deleted = 1;
    store.SaveTrade(gone, false);

    const auto found = store.FindTradesSince(dec1, "NSECMRELIANCE");
    std::vector<std::string> ids;
    for (const TradeRecord& t : found)
        ids.emplace_back(t.ExchangeTradeID);
    EXPECT_EQ(ids, (std::vector<std::string>{"T1", "T2", "T7"}));
    // Asking for the day before finds nothing, which also proves the seconds stamp is converted.
    // Read as nanoseconds it would fall within seconds of 1970 and count for this day as well.
    EXPECT_TRUE(store.FindTradesSince(dec1 - 86'400, "NSECMRELIANCE").empty());
    // One day later T3 comes into range and joins T1, T2 and T7, making four.
    EXPECT_EQ(store.FindTradesSince(dec1 + 86'400, "NSECMRELIANCE").size(), 4u);
}

TEST_F(ManualTradeOperations, MatchDeleteFilter)
{
    CScriptedDeleteView view;
    store.SetDeleteDataView(&view);
    const TradeRecord sell = MakeTrade("T1", 2, 10);
    // A list of just "." sets no condition, so the trade matches.
    view.Filter.List = ".";
    EXPECT_TRUE(store.MatchDeleteFilter(sell, false));
    view.Filter.List = ".ExchangeBuy";
    view.Filter.Exchange = "nsecm";
    EXPECT_FALSE(store.MatchDeleteFilter(sell, false));
    view.Filter.List = ".ExchangeSell";
    // Passing true also adds a matching trade to the view's rows. The earlier calls passed false,
    // so this is the first row.
    EXPECT_TRUE(store.MatchDeleteFilter(sell, true));
    EXPECT_EQ(view.Rows.size(), 1u);
    view.Filter.List = ".Stratergy";
    view.Filter.Strategy = "s1";
    TradeRecord named = sell;
    Put(named.StrategyName, "S1");
    EXPECT_TRUE(store.MatchDeleteFilter(named, false));
    EXPECT_FALSE(store.MatchDeleteFilter(sell, false));
    // A name the user gave in lower case matches a filter typed in any case.
    Put(named.StrategyName, "hedge a");
    Put(named.ClientID, "cl9");
    view.Filter.List = ".StratergyClient";
    for (const char* typed : {"hedge a", "HEDGE A", "Hedge A"}) {
        view.Filter.Strategy = typed;
        view.Filter.Client = "CL9";
        EXPECT_TRUE(store.MatchDeleteFilter(named, false)) << typed;
    }
    // The strategy must match as a whole name: "hedge" does not match "hedge a", even though the
    // client still does.
    view.Filter.Strategy = "hedge";
    EXPECT_FALSE(store.MatchDeleteFilter(named, false));
}

// Adds a scripted delete view whose range covers the whole of 1 December 2026 in nanoseconds and
// asks for a carry-forward. The base SetUp runs first because it loads the store.
class ManualTradeCarryForward : public ManualTradeOperations {
protected:
    void SetUp() override
    {
        ManualTradeOperations::SetUp();
        store.SetDeleteDataView(&view);
        view.Filter.From = VRK::Util::MakeUtcTime(2026, 12, 1, 0, 0, 0) * 1'000'000'000;
        view.Filter.To = VRK::Util::MakeUtcTime(2026, 12, 1, 23, 59, 59) * 1'000'000'000;
        view.KindFlags.CarryForward = true;
    }
    CScriptedDeleteView view;
};

TEST_F(ManualTradeCarryForward, BuyTenSellFourListsOneBuyOfSix)
{
    TradeRecord buy = MakeTrade("T1", 1, 10, 100);
    TradeRecord sell = MakeTrade("T2", 2, 4, 110);
    TradeRecord other = MakeTrade("T3", 1, 5);
    Put(other.ClientID, "C2");
    for (TradeRecord* t : {&buy, &sell, &other})
        store.SaveTrade(*t, false);
    store.ShowTradesForDelete();
    const auto listed = store.CarryForwardTrades();
    // Trades are netted per group, and the client is part of it: C1's side of the book cannot
    // absorb C2's 5.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].Side, 1);
    EXPECT_EQ(ByValue(listed[0].Quantity), 6);
    EXPECT_EQ(ByValue(listed[0].Feature), 16);
    EXPECT_EQ(listed[0].ExchangeTradeID[0], 0);
    EXPECT_EQ(ByValue(listed[1].Quantity), 5);
    // Listed trades have no exchange trade ID, so they are stamped one nanosecond apart.
    // UpdateCarryForwardRates finds its trade by that time, which therefore has to differ from row
    // to row.
    EXPECT_EQ(listed[1].ExchangeTradeTime - listed[0].ExchangeTradeTime, 1);
    EXPECT_EQ(view.Rows.size(), 2u);
    EXPECT_TRUE(view.HasRows);
    EXPECT_EQ(view.Captions, (std::vector<std::string>{"Processing...", "View"}));
    // Listing uses up the carry-forward flag, so another carry-forward listing has to set it
    // again.
    EXPECT_FALSE(view.KindFlags.CarryForward);
}

// Buy 10 and sell 10 net to 0, and a zero result makes no row instead of a trade of quantity 0.
TEST_F(ManualTradeCarryForward, EqualSizesListNothing)
{
    TradeRecord buy = MakeTrade("T1", 1, 10);
    TradeRecord sell = MakeTrade("T2", 2, 10);
    store.SaveTrade(buy, false);
    store.SaveTrade(sell, false);
    store.ShowTradesForDelete();
    EXPECT_TRUE(store.CarryForwardTrades().empty());
    EXPECT_FALSE(view.HasRows);
}

TEST_F(ManualTradeCarryForward, BhavCopyRatesReachTheNetTrade)
{
    BhavCopyRecord rates{};
    // With v40125 at 0, the 123.5 in v40118 becomes both the settlement rate and the BhavCopy
    // value of the net trade.
    rates.v40125 = 0;
    rates.v40118 = 123.5;
    std::string askedSymbol;
    store.SetBhavCopyLookup([&](BhavCopyRequest& request) {
        askedSymbol = request.symbol;
        return &rates;
    });
    TradeRecord buy = MakeTrade("T1", 1, 10, 100);
    store.SaveTrade(buy, false);
    store.ShowTradesForDelete();
    ASSERT_EQ(store.CarryForwardTrades().size(), 1u);
    EXPECT_EQ(askedSymbol, "RELIANCE");
    EXPECT_EQ(ByValue(store.CarryForwardTrades()[0].SettelmentRate), 123.5);
    EXPECT_EQ(ByValue(store.CarryForwardTrades()[0].BhavCopy), 123.5);
}

TEST_F(ManualTradeCarryForward, CommitLeavesSlotZeroUntouched)
{
    TradeRecord first = MakeTrade("A0", 1, 1);
    Put(first.SecurityID, "9999");  // another contract, outside the listing's filter
    view.Filter.List = ".Security";
    view.Filter.Security = "EQ";
    // BE does not match the filter's EQ, so this trade stays out of the listing and must survive
    // the commit in slot 0.
    Put(first.SecurityType, "BE");
    store.SaveTrade(first, false);
    TradeRecord buy = MakeTrade("T1", 1, 10, 100);
    TradeRecord sell = MakeTrade("T2", 2, 4, 110);
    store.SaveTrade(buy, false);
    store.SaveTrade(sell, false);
    const auto slotZero = Slot(0);
    store.ShowTradesForDelete();
    store.BackupFile();
    engine.Fed.clear();
    store.CommitDeleteData();

    const TradeRecord slotZeroAfter = Slot(0);
    EXPECT_EQ(std::memcmp(&slotZeroAfter, &slotZero, sizeof slotZero), 0);
    // The two listed trades are marked deleted in slots 1 and 2, and the net trade is appended as
    // number 3. Had it been saved under number 0, it would have overwritten the first trade.
    EXPECT_EQ(Slot(1).Deleted, 1);
    EXPECT_EQ(Slot(2).Deleted, 1);
    const TradeRecord carried = Slot(3);
    EXPECT_EQ(ByValue(carried.Feature), 16);
    EXPECT_EQ(ByValue(carried.Quantity), 6);
    EXPECT_EQ(ByValue(carried.KORVTradeID), 3);
    // Out: the buy and the sell; in: the net trade (inserted, then saved over itself).
    EXPECT_EQ(engine.Quantities(), (std::vector<std::int32_t>{-10, -4, 6, -6, 6}));
    EXPECT_EQ(EmptyNotices(), 1u);
    EXPECT_TRUE(store.CarryForwardTrades().empty());
}

TEST_F(ManualTradeCarryForward, EditedRatesPriceTheCommitAndFailuresAreReported)
{
    TradeRecord buy = MakeTrade("T1", 1, 10, 100);
    store.SaveTrade(buy, false);
    store.ShowTradesForDelete();
    ASSERT_EQ(store.CarryForwardTrades().size(), 1u);
    TradeRecord edited = store.CarryForwardTrades()[0];
    edited.SettelmentRate = 321.5;
    TradeRecord stranger = edited;
    // Matching goes by trade time, so shifting it by 7 leaves this row without a partner. Its rate
    // of 1 must be dropped and not land on another trade.
    stranger.ExchangeTradeTime += 7;  // no listed trade of that time
    stranger.SettelmentRate = 1;
    store.UpdateCarryForwardRates({edited, stranger});
    EXPECT_EQ(ByValue(store.CarryForwardTrades()[0].SettelmentRate), 321.5);
    // The chosen rate becomes the price of the carried trade. The commit then stores its
    // SettelmentRate as 0.
    view.RateChoice = DeleteDataRate::SettelmentRate;
    EXPECT_TRUE(store.BackupFile());
    EXPECT_TRUE(store.CommitDeleteData());
    const TradeRecord carried = Slot(1);
    EXPECT_EQ(ByValue(carried.Price), 321.5);
    EXPECT_EQ(ByValue(carried.SettelmentRate), 0.0);
}

// The listing's rows come back with every cell; only the rates, the cells a carry-forward
// lets the user edit, reach the net trade.
TEST_F(ManualTradeCarryForward, OnlyTheRatesOfAnEditedRowReachTheNetTrade)
{
    TradeRecord buy = MakeTrade("T1", 1, 10, 100);
    store.SaveTrade(buy, false);
    store.ShowTradesForDelete();
    ASSERT_EQ(store.CarryForwardTrades().size(), 1u);
    const TradeRecord before = store.CarryForwardTrades()[0];
    TradeRecord edited = before;
    // The trade time is left unchanged, so the row is still found; the other edits below must then
    // be ignored.
    edited.SettelmentRate = 321.5;
    edited.Quantity = 99;
    edited.Side = 2;
    Put(edited.ClientID, "C9");
    Put(edited.StrategyName, "hedge");
    store.UpdateCarryForwardRates({edited});
    const TradeRecord after = store.CarryForwardTrades()[0];
    EXPECT_EQ(ByValue(after.SettelmentRate), 321.5);
    EXPECT_EQ(ByValue(after.Quantity), ByValue(before.Quantity));
    EXPECT_EQ(after.Side, before.Side);
    EXPECT_STREQ(after.ClientID, before.ClientID);
    EXPECT_STREQ(after.StrategyName, before.StrategyName);
}

// A trade deleted before the carry-forward stays out of it: the net trade leaves it out, the
// commit does not save it back, and the position holds the net trade once.
TEST_F(ManualTradeCarryForward, ADeletedTradeStaysOutOfTheCarryForward)
{
    TradeRecord buy = MakeTrade("T1", 1, 10, 100);
    TradeRecord sell = MakeTrade("T2", 2, 4, 110);
    store.SaveTrade(buy, false);
    store.SaveTrade(sell, false);
    TradeRecord deleted = store.GetTrade(sell);
    deleted.Deleted = 1;
    store.SaveTrade(deleted, false);

    store.ShowTradesForDelete();
    ASSERT_EQ(store.CarryForwardTrades().size(), 1u);
    // Counting the deleted sell would give 10 - 4 = 6.
    EXPECT_EQ(ByValue(store.CarryForwardTrades()[0].Quantity), 10);
    ASSERT_TRUE(store.BackupFile());
    ASSERT_TRUE(store.CommitDeleteData());
    std::int32_t net = 0;
    for (const std::int32_t q : engine.Quantities())
        net += q;
    // The feed sums to 10: the buy and sell go in, the sell comes out on deletion, and the commit
    // swaps the buy for the net trade. Removing the sell a second time would shift this sum.
    EXPECT_EQ(net, 10);
    const auto live = store.CopyLiveTrades();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(ByValue(live[0].Quantity), 10);
    EXPECT_EQ(ByValue(live[0].Feature), 16);
    EXPECT_EQ(Slot(1).Deleted, 1);
    // Still -4 from the earlier deletion. A second negation by the commit would have made it 4.
    EXPECT_EQ(ByValue(Slot(1).Quantity), -4);
}

// A store that was never loaded still saves and lists trades in memory, but backup and commit
// return false, so a caller must check both results.
TEST(ManualTradeStoreUnopened, BackupAndCommitSayTheyFailed)
{
    CManualTradeProfile store;
    EXPECT_FALSE(store.BackupFile());
    CScriptedDeleteView view;
    store.SetDeleteDataView(&view);
    TradeRecord buy = MakeTrade("T1", 1, 10, 100);
    store.SaveTrade(buy, false);
    view.Filter.From = 0;
    // The largest 64-bit value leaves no room to add to it. A stamp counted on past it would
    // overflow, and a wrapped, negative time would fail the comparison below.
    view.Filter.To = std::numeric_limits<std::int64_t>::max();
    store.ShowTradesForDelete();
    // A range open to the end of time stamps the carried trade after the listed one, unwrapped.
    ASSERT_EQ(store.CarryForwardTrades().size(), 1u);
    EXPECT_GT(ByValue(store.CarryForwardTrades()[0].ExchangeTradeTime), ByValue(buy.ExchangeTradeTime));
    EXPECT_FALSE(store.CommitDeleteData());
    // The view was declared after the store and is destroyed before it, so the store must let go
    // of the pointer first.
    store.SetDeleteDataView(nullptr);
}

}  // namespace
}  // namespace VRK::KORV
