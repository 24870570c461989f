#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/records/record_file.h"
#include "base/tests/damaged_file_recorder.h"
#include "base/tests/packed_value.h"
#include "manual_trade_test_support.h"
#include "positions/manual_trades/manual_trade_profile.h"

using VRK::Testing::ByValue;

namespace VRK::KORV {
namespace {

using namespace Testing;

// One load: the slots written before, then what the store, the file and the engine hold.
class ManualTradeLoad : public ::testing::Test {
protected:
    void LoadStore()
    {
        store.SetRootFolder(folder.Path);
        store.SetLocalTradeSwitch({&localTrade, nullptr});
        loaded = store.Load("ManualTrade");
    }
    std::vector<TradeRecord> Stored()
    {
        std::vector<TradeRecord> all;
        store.GetLocalTrades("All", all);
        return all;
    }
    std::size_t Backups() const
    {
        std::size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.StoreFolder()))
            n += entry.path().filename().string().rfind("ManualTrade_", 0) == 0;
        return n;
    }

    ManualTradeFolder folder;
    std::atomic<bool> localTrade{true};
    CRecordingEngine engine;
    CManualTradeProfile store{&engine, FixedNowNs};
    bool loaded = false;
};

TEST_F(ManualTradeLoad, EmptyFileLoadsNothingAndIsNotRewritten)
{
    WriteSlots(folder.StoreFile(), {});
    LoadStore();
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(Stored().empty());
    EXPECT_EQ(Backups(), 0u);
    EXPECT_EQ(store.NextRecordNumber(), 0);
}

TEST_F(ManualTradeLoad, OldDeletedSlotIsDroppedAndTheFileRewrittenCompactly)
{
    TradeRecord a = MakeTrade("T1", 1, 10);
    TradeRecord old = MakeTrade("T2", 1, 5);
    old.KORVTradeID = 1;
    old.Deleted = 1;
    old.Quantity = -5;
    old.ExchangeTradeTime = FixedNowNs() - 8 * kDayNs;
    TradeRecord c = MakeTrade("T3", 2, 4);
    c.KORVTradeID = 2;
    WriteSlots(folder.StoreFile(), {a, old, c});
    LoadStore();

    const auto all = Stored();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(ByValue(all[0].KORVTradeID), 0);
    EXPECT_EQ(ByValue(all[1].KORVTradeID), 1);
    EXPECT_EQ(Backups(), 1u);
    EXPECT_EQ(std::filesystem::file_size(folder.StoreFile()), 2 * kManualTradeSlotSize);
    EXPECT_EQ(engine.Fed.size(), 2u);
    EXPECT_EQ(store.NextRecordNumber(), 2);

    // The rewritten file loads as it was left.
    store.Close();
    CRecordingEngine engine2;
    CManualTradeProfile again{&engine2, FixedNowNs};
    again.SetRootFolder(folder.Path);
    again.SetLocalTradeSwitch({&localTrade, nullptr});
    EXPECT_TRUE(again.Load("ManualTrade"));
    EXPECT_EQ(again.TradeCount(), 2u);
    EXPECT_EQ(Backups(), 1u);
}

// When the compacting rewrite cannot start, the file stays byte for byte and every trade
// keeps the slot it holds there, so later saves and new trades overwrite nothing.
TEST_F(ManualTradeLoad, ARefusedRewriteLeavesTheFileAndTheSlotNumbersAsTheyAre)
{
    TradeRecord a = MakeTrade("T1", 1, 10);
    TradeRecord old = MakeTrade("T2", 1, 5);
    old.KORVTradeID = 1;
    old.Deleted = 1;
    old.Quantity = -5;
    old.ExchangeTradeTime = FixedNowNs() - 8 * kDayNs;
    TradeRecord c = MakeTrade("T3", 2, 4);
    c.KORVTradeID = 2;
    WriteSlots(folder.StoreFile(), {a, old, c});
    const auto before = ReadBytes(folder.StoreFile());
    // The new file's name is taken by a folder: the rewrite cannot start.
    const std::filesystem::path blocker = folder.StoreFile().string() + VRK::Base::kRewriteSuffix;
    std::filesystem::create_directory(blocker);
    LoadStore();

    EXPECT_TRUE(loaded);
    EXPECT_EQ(ReadBytes(folder.StoreFile()), before);
    const auto all = Stored();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(ByValue(all[0].KORVTradeID), 0);
    EXPECT_EQ(ByValue(all[1].KORVTradeID), 2);
    EXPECT_EQ(engine.Fed.size(), 2u);
    EXPECT_EQ(Backups(), 0u);
    EXPECT_EQ(store.NextRecordNumber(), 3) << "a new trade goes after every slot of the file";
}

TEST_F(ManualTradeLoad, OddLengthIsBackedUpAndRewritten)
{
    WriteSlots(folder.StoreFile(), {MakeTrade("T1", 1, 10)}, 5);
    LoadStore();
    EXPECT_EQ(Stored().size(), 1u);
    EXPECT_EQ(Backups(), 1u);
    EXPECT_EQ(std::filesystem::file_size(folder.StoreFile()), kManualTradeSlotSize);
}

// Bytes that are no trade: the trades read are loaded, and the user is told, with a copy of
// the file as it was found before the rewrite; a sound file tells nothing.
TEST_F(ManualTradeLoad, DamageIsToldWithACopyOfTheFileAsFound)
{
    TradeRecord second = MakeTrade("T2", 2, 4);
    second.KORVTradeID = 1;
    WriteSlots(folder.StoreFile(), {MakeTrade("T1", 1, 10), second}, 7);
    const auto original = ReadBytes(folder.StoreFile());
    VRK::Testing::RecordingDamagedFiles notices;
    LoadStore();
    EXPECT_EQ(Stored().size(), 2u);
    ASSERT_EQ(notices.reports.size(), 1u);
    EXPECT_EQ(notices.reports[0].File, folder.StoreFile().string());
    EXPECT_EQ(notices.reports[0].What, "7 bytes that are no trade were passed over; 2 trades read are loaded");
    EXPECT_EQ(ReadBytes(notices.reports[0].KeptAs), original);
    EXPECT_EQ(std::filesystem::file_size(folder.StoreFile()), 2 * kManualTradeSlotSize);

    store.Close();
    CManualTradeProfile again{&engine, FixedNowNs};
    again.SetRootFolder(folder.Path);
    again.SetLocalTradeSwitch({&localTrade, nullptr});
    EXPECT_TRUE(again.Load("ManualTrade"));
    EXPECT_EQ(notices.reports.size(), 1u) << "the rewritten file is sound";
}

TEST_F(ManualTradeLoad, RecordFieldsAreCleanedOnLoad)
{
    TradeRecord deleted = MakeTrade("T1", 1, -5);
    deleted.Deleted = 1;
    deleted.ExchangeTradeTime = FixedNowNs() - kDayNs;  // inside the seven days: kept
    TradeRecord option = MakeTrade("T2", 1, 1);
    option.KORVTradeID = 1;
    Put(option.SecurityType, "OPTIDX");
    Put(option.Symbol, "NIFTY");
    Put(option.ExpiryDate, "12DEC2026");  // two days before the clock
    Put(option.OptionType, "CE");
    option.StrikePrice = 21000;
    TradeRecord odd = MakeTrade("T3", 1, 2);
    odd.KORVTradeID = 2;
    odd.Multiplier = 0;
    odd.OpenClose = 12;
    odd.PriceDecimals = 4;
    WriteSlots(folder.StoreFile(), {deleted, option, odd});
    LoadStore();

    std::map<std::string, TradeRecord> byId;
    for (const auto& t : Stored())
        byId[t.ExchangeTradeID] = t;
    ASSERT_EQ(byId.size(), 3u);
    EXPECT_EQ(ByValue(byId["T1"].Quantity), 5);
    EXPECT_EQ(byId["T1"].Deleted, 1);
    EXPECT_STREQ(byId["T2"].SecurityID, "~OPTIDXNIFTY12DEC2026CE21000.00");
    EXPECT_EQ(ByValue(byId["T3"].Multiplier), 1);
    EXPECT_EQ(byId["T3"].OpenClose, 0);
    EXPECT_EQ(byId["T3"].PriceDecimals, 0);
    EXPECT_EQ(engine.Fed.size(), 2u);  // the deleted trade stays out of the positions
}

TEST_F(ManualTradeLoad, LocalTradesOffOpensNothing)
{
    localTrade = false;
    LoadStore();
    EXPECT_TRUE(loaded);
    EXPECT_FALSE(std::filesystem::exists(folder.StoreFolder()));
    EXPECT_TRUE(store.IsLoadStarted());
}

TEST_F(ManualTradeLoad, LocalTradeSwitchedOnForManagersWithoutAStoredValue)
{
    struct Case {
        std::int32_t UserType;
        bool Stored;
        bool On;
    };
    for (const Case c : {Case{2, false, true}, Case{3, false, true}, Case{14, false, true}, Case{1, false, false},
                         Case{3, true, false}}) {
        ManualTradeFolder own;
        std::atomic<bool> flag{false};
        int written = 0;
        CManualTradeProfile profile{nullptr, FixedNowNs};
        profile.SetRootFolder(own.Path);
        struct CaseOwner final : ILocalTradeSwitchOwner {
            const Case& C;
            int& Written;
            CaseOwner(const Case& c, int& written) : C(c), Written(written) {}
            std::int32_t UserType() override { return C.UserType; }
            bool StoredValueFound() override { return C.Stored; }
            void StoreSwitchedOn() override { ++Written; }
        } owner(c, written);
        profile.SetLocalTradeSwitch({&flag, &owner});
        EXPECT_TRUE(profile.Load("ManualTrade"));
        EXPECT_EQ(flag.load(), c.On) << c.UserType;
        EXPECT_EQ(written, c.On ? 1 : 0) << c.UserType;
        EXPECT_EQ(std::filesystem::exists(own.StoreFile()), c.On) << c.UserType;
    }
}

// "LocalTrade" off at the log-in's load, then switched on: the file opens and loads then,
// once; asked before the load, the load itself opens it.
TEST_F(ManualTradeLoad, SwitchedOnAfterTheLoadOpensTheFileThenAndOnce)
{
    WriteSlots(folder.StoreFile(), {MakeTrade("T1", 1, 10), MakeTrade("T2", 2, 4)});
    localTrade = false;
    EXPECT_FALSE(store.OpenAfterSwitchOn()) << "before the load nothing opens";
    LoadStore();
    EXPECT_TRUE(loaded);
    EXPECT_FALSE(store.IsOpen());
    EXPECT_TRUE(engine.Fed.empty());
    EXPECT_FALSE(store.OpenAfterSwitchOn()) << "still off";

    localTrade = true;
    EXPECT_TRUE(store.OpenAfterSwitchOn());
    EXPECT_EQ(Stored().size(), 2u);
    EXPECT_EQ(engine.Quantities(), (std::vector<std::int32_t>{10, 4}));
    EXPECT_TRUE(store.OpenAfterSwitchOn());
    EXPECT_EQ(engine.Fed.size(), 2u) << "loaded once";
    EXPECT_EQ(store.NextRecordNumber(), 2);
}

// Trades taken while no file was open (a plug-in's virtual trades) follow the stored ones
// into slots of their own; one whose key the file holds gives way to the file's, and the
// positions count every trade once.
TEST_F(ManualTradeLoad, TradesTakenWhileClosedFollowTheStoredOnesWhenTheFileOpens)
{
    WriteSlots(folder.StoreFile(), {MakeTrade("T1", 1, 10), MakeTrade("T2", 2, 4)});
    localTrade = false;
    LoadStore();
    TradeRecord fresh = MakeTrade("T3", 1, 7);
    store.SaveTrade(fresh, false);
    TradeRecord sameKey = MakeTrade("T1", 1, 99);
    store.SaveTrade(sameKey, false);
    ASSERT_EQ(engine.Quantities(), (std::vector<std::int32_t>{7, 99}));

    localTrade = true;
    ASSERT_TRUE(store.OpenAfterSwitchOn());
    std::map<std::string, std::int32_t> net;
    for (const FedTrade& f : engine.Fed)
        net[std::string(FieldText(f.Trade.ExchangeTradeID))] += ByValue(f.Trade.Quantity);
    EXPECT_EQ(net, (std::map<std::string, std::int32_t>{{"T1", 10}, {"T2", 4}, {"T3", 7}}));
    EXPECT_EQ(std::filesystem::file_size(folder.StoreFile()), 3 * kManualTradeSlotSize);

    store.Close();
    CManualTradeProfile again{nullptr, FixedNowNs};
    again.SetRootFolder(folder.Path);
    again.SetLocalTradeSwitch({&localTrade, nullptr});
    ASSERT_TRUE(again.Load("ManualTrade"));
    std::map<std::string, std::int32_t> stored;
    for (const TradeRecord& t : again.CopyLiveTrades())
        stored[std::string(FieldText(t.ExchangeTradeID))] = ByValue(t.Quantity);
    EXPECT_EQ(stored, (std::map<std::string, std::int32_t>{{"T1", 10}, {"T2", 4}, {"T3", 7}}));
}

TEST_F(ManualTradeLoad, SecondBackupInOneMinuteIsNotMade)
{
    WriteSlots(folder.StoreFile(), {MakeTrade("T1", 1, 10)});
    LoadStore();
    store.BackupFile();
    EXPECT_EQ(Backups(), 1u);
    store.BackupFile();
    EXPECT_EQ(Backups(), 1u);
    EXPECT_EQ(std::filesystem::file_size(folder.StoreFile()), kManualTradeSlotSize);
}

// Overwrites `count` bytes of the file at `at` with `value`.
void Patch(const std::filesystem::path& file, std::size_t at, std::size_t count, char value)
{
    std::fstream patch(file, std::ios::binary | std::ios::in | std::ios::out);
    patch.seekp(static_cast<std::streamoff>(at));
    const std::string bytes(count, value);
    patch.write(bytes.data(), static_cast<std::streamsize>(count));
}

// A slot whose write was cut short, zeros where the rest of it was, is no trade: it would
// read as one of no quantity and no price, and the compacting rewrite would keep it so.
TEST_F(ManualTradeLoad, AHalfWrittenSlotIsNotLoaded)
{
    WriteSlots(folder.StoreFile(), {MakeTrade("T1", 1, 10), MakeTrade("T2", 1, 5), MakeTrade("T3", 2, 4)});
    Patch(folder.StoreFile(), kManualTradeSlotSize + 400, kManualTradeSlotSize - 400, '\0');
    VRK::Testing::RecordingDamagedFiles notices;
    LoadStore();
    ASSERT_EQ(notices.reports.size(), 1u);
    EXPECT_EQ(notices.reports[0].What, "1 trade torn or out of its place is set aside; 2 trades read are loaded");
    std::vector<std::string> ids;
    for (const TradeRecord& t : Stored())
        ids.emplace_back(FieldText(t.ExchangeTradeID));
    EXPECT_EQ(ids, (std::vector<std::string>{"T1", "T3"}));
    EXPECT_EQ(engine.Quantities(), (std::vector<std::int32_t>{10, 4}));
}

// One damaged byte gives the trade of slot 2 the number 0. It is set aside, whether the load
// compacts the file or cannot; saved again, it is a new trade in a slot of its own, not the
// one its number names (the first trade's), and never the slot set aside.
TEST_F(ManualTradeLoad, ATradeOffItsSlotIsSetAsideAndNoSaveLandsOnAnother)
{
    for (const bool rewriteRefused : {false, true}) {
        SCOPED_TRACE(rewriteRefused ? "rewrite refused" : "rewritten");
        ManualTradeFolder own;
        WriteSlots(own.StoreFile(), {MakeTrade("T1", 1, 10), MakeTrade("T2", 1, 5), MakeTrade("T3", 2, 4)});
        // The number's low byte: header 10, code 5, user id 3 + 2 + 20, then the tag of 20008.
        Patch(own.StoreFile(), 2 * kManualTradeSlotSize + 43, 1, '\0');
        const auto setAside = ReadBytes(own.StoreFile());
        if (rewriteRefused)
            std::filesystem::create_directory(own.StoreFile().string() + VRK::Base::kRewriteSuffix);
        auto open = [&](CManualTradeProfile& profile) {
            profile.SetRootFolder(own.Path);
            profile.SetLocalTradeSwitch({&localTrade, nullptr});
            return profile.Load("ManualTrade");
        };
        auto quantities = [](CManualTradeProfile& profile) {
            std::map<std::string, std::int32_t> byId;
            for (const TradeRecord& t : profile.CopyLiveTrades())
                byId[std::string(FieldText(t.ExchangeTradeID))] = ByValue(t.Quantity);
            return byId;
        };
        {
            VRK::Testing::RecordingDamagedFiles notices;
            CManualTradeProfile profile{nullptr, FixedNowNs};
            ASSERT_TRUE(open(profile));
            EXPECT_EQ(quantities(profile), (std::map<std::string, std::int32_t>{{"T1", 10}, {"T2", 5}}));
            // The trade set aside is told, and the copy keeps it as it was found.
            ASSERT_EQ(notices.reports.size(), 1u);
            EXPECT_EQ(notices.reports[0].What,
                      "1 trade torn or out of its place is set aside; 2 trades read are loaded");
            EXPECT_EQ(ReadBytes(notices.reports[0].KeptAs), setAside);
            TradeRecord edited = MakeTrade("T3", 2, 7);
            profile.SaveTrade(edited, false);
        }
        if (rewriteRefused) {
            const auto file = ReadBytes(own.StoreFile());
            ASSERT_EQ(file.size(), 4 * kManualTradeSlotSize);
            EXPECT_TRUE(std::equal(setAside.begin(), setAside.end(), file.begin())) << "only a slot after them written";
        }
        CManualTradeProfile again{nullptr, FixedNowNs};
        ASSERT_TRUE(open(again));
        EXPECT_EQ(quantities(again), (std::map<std::string, std::int32_t>{{"T1", 10}, {"T2", 5}, {"T3", 7}}));
    }
}

// A trade time beyond what nanoseconds hold (a damaged field) is taken as the far end it
// lies at: a deleted trade of the far future is not old, one of the far past is.
TEST_F(ManualTradeLoad, ADeletedTradeOfATimeOutOfRangeIsPurgedByItsSide)
{
    struct Case {
        std::int64_t Seconds;
        bool Kept;
    };
    for (const Case c : {Case{10'000'000'000, true}, Case{-10'000'000'000, false}}) {
        ManualTradeFolder own;
        TradeRecord deleted = MakeTrade("T1", 1, 5);
        deleted.Deleted = 1;
        deleted.ExchangeTradeTime = c.Seconds;
        WriteSlots(own.StoreFile(), {deleted});
        CManualTradeProfile profile{nullptr, FixedNowNs};
        profile.SetRootFolder(own.Path);
        profile.SetLocalTradeSwitch({&localTrade, nullptr});
        ASSERT_TRUE(profile.Load("ManualTrade"));
        EXPECT_EQ(profile.TradeCount(), c.Kept ? 1u : 0u) << c.Seconds;
    }
}

}  // namespace
}  // namespace VRK::KORV
