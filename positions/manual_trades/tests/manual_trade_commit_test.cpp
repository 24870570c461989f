// The importers' commit: an imported trade is in the store's file when the commit returns
// (a copy of the file taken then, loaded by a fresh store, holds it), a batch the file does
// not take leaves nothing behind, and imported and edited trades count in the day positions
// and the figures, fed once, also after a restart.

#include <gtest/gtest.h>


#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/tests/file_size_limit.h"
#include "base/tests/packed_value.h"
#include "manual_trade_test_support.h"
#include "positions/manual_trade_messages.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "positions/net_position_manager.h"

using VRK::Testing::ByValue;

namespace VRK::KORV {
namespace {

using namespace Testing;
namespace fs = std::filesystem;

constexpr std::int32_t kFeatureExternal = 14;

TradeRecord Imported(const char* tradeId, const char* securityId, std::uint8_t side, std::int32_t quantity,
                     double price = 100)
{
    TradeRecord t = MakeTrade(tradeId, side, quantity, price);
    Put(t.SecurityID, securityId);
    t.Feature = kFeatureExternal;
    return t;
}

// What a fresh store loads from a file: trade id -> signed quantity, deleted trades left out.
std::map<std::string, std::int32_t> LoadedFrom(const fs::path& root)
{
    std::atomic<bool> on{true};
    CManualTradeProfile fresh{nullptr, FixedNowNs};
    fresh.SetRootFolder(root.string());
    fresh.SetLocalTradeSwitch({&on, nullptr});
    EXPECT_TRUE(fresh.Load("ManualTrade"));
    std::map<std::string, std::int32_t> out;
    for (const TradeRecord& t : fresh.CopyLiveTrades())
        out[std::string(FieldText(t.ExchangeTradeID))] = t.Side == 2 ? -ByValue(t.Quantity) : ByValue(t.Quantity);
    return out;
}

// The day view's net quantities by security id.
std::map<std::string, std::int32_t> DayNet(const CNetPositionManager& engine, std::int32_t view = kPositionViewLive)
{
    std::map<std::string, std::int32_t> out;
    for (const NetPositionRecord& r : engine.CopyView(view))
        out[std::string(FieldText(r.SecurityID))] += r.NetQty;
    return out;
}

class ManualTradeCommit : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.SetRootFolder(folder.Path);
        store.SetLocalTradeSwitch({&localTrade, nullptr});
        ASSERT_TRUE(store.Load("ManualTrade"));
    }
    // A copy of the file as it is now, loaded by a fresh store: what a crash now would leave.
    std::map<std::string, std::int32_t> OnDiskNow()
    {
        ManualTradeFolder copy;
        fs::create_directories(copy.StoreFolder());
        fs::copy_file(folder.StoreFile(), copy.StoreFile());
        return LoadedFrom(copy.Path);
    }

    ManualTradeFolder folder;
    std::atomic<bool> localTrade{true};
    CNetPositionManager engine;
    CManualTradeProfile store{&engine, FixedNowNs};
};

TEST_F(ManualTradeCommit, AnImportedTradeIsOnDiskWhenTheCommitReturns)
{
    // The frame's route (one trade per message) and a batch alike.
    EXPECT_EQ(ApplyManualTradeChange(store, engine, kManualTradeImportKind, Imported("I1", "2885", 1, 100)),
              kManualTradeTaken);
    EXPECT_EQ(ApplyManualTradeChange(store, engine, kManualTradeImportKind, Imported("I2", "2885", 2, 40)),
              kManualTradeTaken);
    EXPECT_EQ(OnDiskNow(), (std::map<std::string, std::int32_t>{{"I1", 100}, {"I2", -40}}));

    const ImportCommit commit =
        store.CommitImportedTrades({Imported("I3", "11536", 1, 75), Imported("I4", "11536", 2, 150)});
    EXPECT_TRUE(commit.Written);
    EXPECT_EQ(commit.StoredCount, 2u);
    EXPECT_EQ(commit.Stored, (std::vector<bool>{true, true}));
    EXPECT_EQ(OnDiskNow(), (std::map<std::string, std::int32_t>{{"I1", 100}, {"I2", -40}, {"I3", 75}, {"I4", -150}}));
    // Written, so not left for the close to write again.
    for (const TradeRecord& t : store.CopyLiveTrades())
        EXPECT_EQ(t.Field5029, 0) << FieldText(t.ExchangeTradeID);
}

TEST_F(ManualTradeCommit, KnownKeysChangeNothingAndADeletedExternalTradeComesBack)
{
    ASSERT_TRUE(store.CommitImportedTrades({Imported("I1", "2885", 1, 100), Imported("I2", "2885", 1, 10)}).Written);
    TradeRecord gone = Imported("I2", "2885", 1, 10);
    gone.Deleted = 1;
    store.SaveTrade(gone, false);
    ASSERT_EQ(DayNet(engine)["2885"], 100);

    TradeRecord deletedAgain = Imported("I5", "2885", 1, 5);
    deletedAgain.Deleted = 1;
    const ImportCommit commit = store.CommitImportedTrades({
        Imported("I1", "2885", 1, 100),  // stored and live: known
        Imported("I2", "2885", 1, 10),   // stored deleted, external: back again
        Imported("I3", "2885", 1, 1),    // new
        Imported("I3", "2885", 1, 1),    // new, given twice: once
        deletedAgain,                    // a deletion of a trade never held
    });
    EXPECT_TRUE(commit.Written);
    EXPECT_EQ(commit.Stored, (std::vector<bool>{false, true, true, false, false}));
    EXPECT_EQ(commit.StoredCount, 2u);
    EXPECT_EQ(DayNet(engine)["2885"], 111);
    EXPECT_EQ(DayNet(engine, kPositionViewManual)["2885"], 111);
    EXPECT_EQ(OnDiskNow(), (std::map<std::string, std::int32_t>{{"I1", 100}, {"I2", 10}, {"I3", 1}}));
}

TEST_F(ManualTradeCommit, ABatchTheFileDoesNotTakeLeavesNothingBehind)
{
    ASSERT_TRUE(store.CommitImportedTrades({Imported("I1", "2885", 1, 100)}).Written);
    const std::uintmax_t size = fs::file_size(folder.StoreFile());
    ImportCommit commit;
    std::int32_t answer = kManualTradeTaken;
    {
        // Nothing is checked inside: test output to a file would not grow either.
        VRK::Test::CFileSizeLimit full(size);
        commit = store.CommitImportedTrades({Imported("I2", "2885", 1, 7), Imported("I3", "2885", 2, 3)});
        answer = ApplyManualTradeChange(store, engine, kManualTradeImportKind, Imported("I4", "2885", 1, 9));
    }
    EXPECT_FALSE(commit.Written);
    EXPECT_EQ(commit.StoredCount, 0u);
    EXPECT_NE(commit.Error.find("could not be written"), std::string::npos) << commit.Error;
    EXPECT_EQ(answer, kManualTradeNotWritten);
    EXPECT_EQ(store.TradeCount(), 1u);
    EXPECT_EQ(DayNet(engine)["2885"], 100);
    EXPECT_EQ(DayNet(engine, kPositionViewManual)["2885"], 100);
    EXPECT_EQ(fs::file_size(folder.StoreFile()), size);

    // The next commit takes the slot after the last one that reached the file.
    ASSERT_TRUE(store.CommitImportedTrades({Imported("I2", "2885", 1, 7)}).Written);
    EXPECT_EQ(fs::file_size(folder.StoreFile()), 2 * size);
    EXPECT_EQ(OnDiskNow(), (std::map<std::string, std::int32_t>{{"I1", 100}, {"I2", 7}}));
}

TEST_F(ManualTradeCommit, WithoutAnOpenFileNothingIsTakenAndTheReasonIsGiven)
{
    std::atomic<bool> off{false};
    CNetPositionManager own;
    CManualTradeProfile closed{&own, FixedNowNs};
    closed.SetRootFolder(folder.Path + "/other");
    closed.SetLocalTradeSwitch({&off, nullptr});
    ASSERT_TRUE(closed.Load("ManualTrade"));
    const ImportCommit commit = closed.CommitImportedTrades({Imported("I1", "2885", 1, 100)});
    EXPECT_FALSE(commit.Written);
    EXPECT_NE(commit.Error.find("LocalTrade"), std::string::npos) << commit.Error;
    EXPECT_EQ(closed.TradeCount(), 0u);
    EXPECT_TRUE(own.CopyView(kPositionViewLive).empty());
    EXPECT_TRUE(own.CopyView(kPositionViewManual).empty());
}

// The menu bar's buy and sell figures, the contract's net (the watch's NetQty) and the day
// CSV read the day view: imported, edited and deleted trades move it as the server's do, and
// a restart feeds the stored trades into it once.
TEST_F(ManualTradeCommit, ImportedAndEditedTradesMoveTheDayPositionsAndTheFigures)
{
    ASSERT_TRUE(store
                    .CommitImportedTrades({Imported("I1", "2885", 1, 100, 10), Imported("I2", "2885", 2, 40, 11),
                                           Imported("I3", "11536", 1, 75, 20), Imported("I4", "11536", 2, 150, 21)})
                    .Written);
    EXPECT_EQ(DayNet(engine), (std::map<std::string, std::int32_t>{{"2885", 60}, {"11536", -75}}));
    EXPECT_EQ(engine.Totals().LongQty, 60);
    EXPECT_EQ(engine.Totals().ShortQty, 75);
    EXPECT_EQ(engine.Totals().DayTradedQty, 100 + 40 + 75 + 150);

    // A server's trade filed into the store: the session feeds the day view with it, the
    // store only the local one.
    TradeRecord server = MakeTrade("S1", 1, 500);
    server.Feature = 0;
    store.InsertTradeIfNew(server);
    EXPECT_EQ(DayNet(engine)["2885"], 60);
    EXPECT_EQ(DayNet(engine, kPositionViewManual)["2885"], 560);

    // An edit (sell 10 instead of 40) and a deletion (the buy of 75).
    TradeRecord edited = Imported("I2", "2885", 2, 10, 11);
    store.SaveTrade(edited, true);
    TradeRecord deleted = Imported("I3", "11536", 1, 75, 20);
    deleted.Deleted = 1;
    store.SaveTrade(deleted, true);
    const std::map<std::string, std::int32_t> day{{"2885", 90}, {"11536", -150}};
    EXPECT_EQ(DayNet(engine), day);
    EXPECT_EQ(engine.Totals().LongQty, 90);
    EXPECT_EQ(engine.Totals().ShortQty, 150);

    // The next start: the file's trades reach the day view once.
    CNetPositionManager next;
    std::atomic<bool> on{true};
    {
        CManualTradeProfile again{&next, FixedNowNs};
        store.Close();
        again.SetRootFolder(folder.Path);
        again.SetLocalTradeSwitch({&on, nullptr});
        ASSERT_TRUE(again.Load("ManualTrade"));
    }
    EXPECT_EQ(DayNet(next), day);
    EXPECT_EQ(next.Totals().LongQty, 90);
    EXPECT_EQ(next.Totals().ShortQty, 150);
    EXPECT_EQ(DayNet(next, kPositionViewManual), (std::map<std::string, std::int32_t>{{"2885", 590}, {"11536", -150}}));
}

// Which stored trades the store brings into the day view: those of the program's own order
// sources, which no server sends.
TEST(ManualTradeDayView, OnlyTheProgramsOwnOrderSourcesReachTheDayView)
{
    struct Case {
        std::int32_t Feature;
        bool Day;
    };
    for (const Case c : {Case{0, false}, Case{6, false}, Case{13, false}, Case{14, true}, Case{15, true},
                         Case{16, true}, Case{17, true}, Case{18, false}}) {
        SCOPED_TRACE(c.Feature);
        CRecordingEngine recording;
        CManualTradeProfile profile{&recording, FixedNowNs};
        TradeRecord t = MakeTrade("T1", 1, 5);
        t.Feature = c.Feature;
        profile.InsertTradeIfNew(t);
        EXPECT_EQ(recording.Fed.size(), 1u);
        EXPECT_EQ(recording.DayFed.size(), c.Day ? 1u : 0u);
        EXPECT_EQ(IsOwnTradeFeature(c.Feature), c.Day);
    }
}

}  // namespace
}  // namespace VRK::KORV
