// The auto-import worker over real files in a temp folder and a recording main frame: what
// it hands on, what it refuses and tells, how it follows a growing file, and that a restart
// or a close never waits on a worker that waits on the UI thread.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "base/session_codes/window_messages.h"
#include "base/tests/packed_value.h"
#include "base/time_util.h"
#include "import_fixture.h"
#include "manual_trade_test_support.h"
#include "positions/manual_trade_messages.h"
#include "positions/manual_trades/manual_client_ids.h"
#include "positions/manual_trades/manual_trade_auto_import.h"
#include "positions/manual_trades/manual_trade_import_file.h"
#include "positions/manual_trades/manual_trade_profile.h"

using VRK::Testing::ByValue;

namespace VRK::KORV {
namespace {

using namespace Testing;

constexpr const char* kHeader = "TradeId,Time,Exchange,ClientID,Side,Qty,Price\n";

std::string TradeLine(const char* id, const char* side = "Buy", const char* qty = "5")
{
    return std::string(id) + ",20260307-09:15:00,NSECM," + "C1," + side + "," + qty + ",101\n";
}

class AutoImport : public ::testing::Test {
protected:
    AutoImport()
    {
        SetFolder = Root.Path + "/CSV/ManualTradeFormateSet";
        Drop = std::filesystem::path(Root.Path) / "drop";
        std::filesystem::create_directories(Drop);
        WriteFormatSet(SetFolder, "Trades",
                       "Header=true,FileNameFormat=Trades_{yyyymmdd}.csv,FilePath=" + (Drop / "Trades_x.csv").string() +
                           ",AutoImport=true",
                       {{kFieldExchangeTradeID, {"tradeid", "", ""}},
                        {kFieldExchangeTradeTime, {"time", "yyyyMMdd-HH:mm:ss", ""}},
                        {kFieldExchange, {"exchange", "", ""}},
                        {kFieldClientID, {"clientid", "", ""}},
                        {kFieldSide, {"side", "", ""}},
                        {kFieldQuantity, {"qty", "", ""}},
                        {kFieldPrice, {"price", "", ""}}});
        // A set that is not imported automatically is read and left alone.
        WriteFormatSet(SetFolder, "Manual", "Header=true,FileNameFormat=,FilePath=" + (Drop / "m.csv").string() +
                                                ",AutoImport=false", {});
        WriteText(Drop / "m.csv", kHeader + TradeLine("M1"));
    }

    AutoImportServices Services()
    {
        AutoImportServices s;
        s.Frame = &Frame;
        s.Notify = [this](const std::string& text) {
            std::lock_guard lock(NoticeMutex);
            Notices.push_back(text);
        };
        s.NowNs = [this] { return Now.load(); };
        s.FormatSetFolder = SetFolder;
        s.Interval = std::chrono::hours(1);  // passes run when a test asks for them
        s.StopWait = std::chrono::milliseconds(20);
        return s;
    }
    std::filesystem::path Today() const { return Drop / "Trades_20260307.csv"; }

    ManualTradeFolder Root;
    std::string SetFolder;
    std::filesystem::path Drop;
    CRecordingFrame Frame;
    CManualClientIds Clients;
    std::atomic<std::int64_t> Now{VRK::Util::MakeLocalTime(2026, 3, 7, 12, 0, 0) * 1'000'000'000};
    std::mutex NoticeMutex;
    std::vector<std::string> Notices;
};

TEST_F(AutoImport, TakesGoodLinesAndTellsOfEveryRefusalOnce)
{
    WriteText(Today(), kHeader + TradeLine("T1") + TradeLine("T2", "B") + "\n" + TradeLine("T3") +
                           TradeLine("T4", "Sell", "0") + TradeLine("T5", "2"));
    CManualTradeAutoImport worker(Clients);
    worker.Prepare(Services());
    EXPECT_EQ(worker.FormatSetNames(), (std::vector<std::string>{"Manual", "Trades"}));
    worker.RunPass();
    EXPECT_EQ(Frame.TradeIds(), (std::vector<std::string>{"T1", "T3", "T5"}));
    EXPECT_EQ(Frame.Messages.front(), VRK::Net::WM_MANUAL_TRADE_CHANGE);
    EXPECT_EQ(Frame.Kinds.front(), 3);
    EXPECT_EQ(Frame.Trades.back().Side, 2);
    ASSERT_EQ(Notices.size(), 1u);
    EXPECT_EQ(Notices[0],
              "2 lines of Trades_20260307.csv were not imported; first: line 3: Side \"B\" is not Buy, Sell, 1 or 2");
    EXPECT_TRUE(Clients.Contains("C1"));

    // Nothing new: no send, no second notice.
    worker.RunPass();
    EXPECT_EQ(Frame.Trades.size(), 3u);
    EXPECT_EQ(Notices.size(), 1u);
}

TEST_F(AutoImport, FollowsAGrowingFileLineByWholeLine)
{
    CManualTradeAutoImport worker(Clients);
    worker.Prepare(Services());
    WriteText(Today(), kHeader + TradeLine("T1") + "T2,20260307-09:");
    worker.RunPass();
    EXPECT_EQ(Frame.TradeIds(), (std::vector<std::string>{"T1"}));  // half a line waits

    WriteText(Today(), "15:00,NSECM,C1,Sell,7,102\nT3,20260307-09:16:00,NSECM,C1,Buy,1,1", true);
    worker.RunPass();
    EXPECT_EQ(Frame.TradeIds(), (std::vector<std::string>{"T1", "T2"}));
    EXPECT_EQ(ByValue(Frame.Trades.back().Quantity), 7);
    worker.RunPass();  // quiet: the last line without its break is whole now
    EXPECT_EQ(Frame.TradeIds(), (std::vector<std::string>{"T1", "T2", "T3"}));

    // The user deleted T1 in the store: an unchanged file never brings it back.
    Frame.Forget("T1|");
    worker.RunPass();
    worker.RunPass();
    EXPECT_EQ(Frame.Trades.size(), 3u);

    // Cut short and written again: read from its start.
    WriteText(Today(), kHeader + TradeLine("T9"));
    worker.RunPass();
    EXPECT_EQ(Frame.TradeIds().back(), "T9");
    EXPECT_EQ(Frame.Trades.size(), 4u);

    // A new day's file is read from its start.
    Now = VRK::Util::MakeLocalTime(2026, 3, 8, 9, 0, 0) * 1'000'000'000;
    WriteText(Drop / "Trades_20260308.csv", kHeader + TradeLine("D2"));
    worker.RunPass();
    EXPECT_EQ(Frame.TradeIds().back(), "D2");
    EXPECT_TRUE(Notices.empty());
}

TEST_F(AutoImport, ARestartWhileTheWorkerWaitsInASendNeitherWaitsNorLosesTrades)
{
    WriteText(Today(), kHeader + TradeLine("T1") + TradeLine("T2"));
    CManualTradeProfile store(nullptr, [] { return FixedNowNs(); });
    const TradeRecord dayTrade = MakeTrade("X1", 1, 10);
    EXPECT_TRUE(store.TrackServerTrade(dayTrade));
    EXPECT_FALSE(store.TrackServerTrade(dayTrade));

    Frame.Hold();
    store.StartAutoImport(Services());
    store.StartAutoImport(Services());  // wakes the worker for a pass now
    Frame.WaitForWaitingSend();
    store.StartAutoImport(Services());  // a new login: returns at once
    EXPECT_TRUE(store.TrackServerTrade(dayTrade));  // the day-trade map was emptied
    Frame.Release();
    Frame.WaitForTrades(2);
    store.StopAutoImport();
    EXPECT_EQ(Frame.TradeIds(), (std::vector<std::string>{"T1", "T2"}));
    EXPECT_FALSE(store.AutoImport().Running());
}

TEST_F(AutoImport, AWorkerWithNoSetSleepsUntilOneIsSavedAndReadsItAtOnce)
{
    // No set yet, and an hour's interval: the save alone can bring the pass that finds T1.
    AutoImportServices services = Services();
    services.FormatSetFolder = Root.Path + "/CSV/NoSetYet";
    std::filesystem::create_directories(services.FormatSetFolder);
    WriteText(Today(), kHeader + TradeLine("T1"));
    CManualTradeAutoImport worker(Clients);
    worker.Start(services);
    EXPECT_TRUE(worker.FormatSetNames().empty());

    std::filesystem::copy_file(std::filesystem::path(SetFolder) / "Trades.CSV",
                               std::filesystem::path(services.FormatSetFolder) / "Trades.CSV");
    worker.AddFormatSetName("Trades");
    Frame.WaitForTrades(1);
    worker.Stop();
    EXPECT_EQ(Frame.TradeIds(), (std::vector<std::string>{"T1"}));
    EXPECT_FALSE(worker.Running());
}

TEST_F(AutoImport, ACloseWithTheWorkerWaitingInASendEndsIt)
{
    WriteText(Today(), kHeader + TradeLine("T1") + TradeLine("T2"));
    CManualTradeProfile store(nullptr, [] { return FixedNowNs(); });
    Frame.Hold();
    store.StartAutoImport(Services());
    store.StartAutoImport(Services());
    Frame.WaitForWaitingSend();
    store.StopAutoImport();  // the UI thread: its answer never comes, the target is closed
    EXPECT_TRUE(Frame.IsClosed());
    EXPECT_TRUE(Frame.Trades.empty());
    EXPECT_FALSE(store.AutoImport().Running());
}

TEST_F(AutoImport, AFrameThatClosedEndsTheWorkerAfterItsPass)
{
    WriteText(Today(), kHeader + TradeLine("T1"));
    CManualTradeProfile store(nullptr, [] { return FixedNowNs(); });
    Frame.Close();
    store.StartAutoImport(Services());
    store.StartAutoImport(Services());
    for (int i = 0; i < 1000 && store.AutoImport().Running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(store.AutoImport().Running());
    EXPECT_TRUE(Frame.Trades.empty());
}

TEST_F(AutoImport, AFileNameOutsideTheFolderSkipsTheSet)
{
    WriteFormatSet(SetFolder, "Trades",
                   "Header=true,FileNameFormat=../{yyyymmdd}.csv,FilePath=" + (Drop / "x.csv").string() +
                       ",AutoImport=true",
                   {{kFieldQuantity, {"qty", "", ""}}});
    WriteText(Drop.parent_path() / "20260307.csv", kHeader + TradeLine("T1"));
    CManualTradeAutoImport worker(Clients);
    worker.Prepare(Services());
    worker.RunPass();
    EXPECT_TRUE(Frame.Trades.empty());
}

TEST_F(AutoImport, ALineNobodyTookIsReadAgainWithItsNumber)
{
    WriteText(Today(), kHeader + TradeLine("T1") + TradeLine("T2", "Q") + TradeLine("T3"));
    FormatSet set;
    ASSERT_TRUE(ReadFormatSetFile(SetFolder + "/Trades.CSV", set));
    ImportFileInput input;
    input.Path = Today().string();
    input.HeaderRow = true;
    for (std::size_t row = 0; row < set.Rows.size(); ++row)
        if (!set.Rows[row].Column.empty())
            input.Mapped[static_cast<int>(row)] = set.Rows[row];
    const ImportValues values = BuildImportValues(set);
    input.Values = &values;
    input.Line.NowNs = Now.load();
    std::vector<std::string> handed;
    bool stop = true;
    input.Deliver = [&](std::int32_t, const TradeRecord& t) {
        if (handed.size() == 1 && stop)
            return DeliveryAnswer::Stop;
        handed.emplace_back(FieldText(t.ExchangeTradeID, sizeof t.ExchangeTradeID));
        return DeliveryAnswer::New;
    };
    ReadPosition position;
    ImportFileReport report = ManualTradeImportFile(input, position);
    EXPECT_TRUE(report.Stopped);
    EXPECT_EQ(handed, std::vector<std::string>{"T1"});
    ASSERT_EQ(report.Refused.size(), 1u);
    EXPECT_EQ(report.Refused[0].first, 3);
    EXPECT_EQ(position.LineNumber, 3);  // lines 1 to 3 taken; T3 (line 4) waits
    stop = false;
    report = ManualTradeImportFile(input, position);
    EXPECT_EQ(handed, (std::vector<std::string>{"T1", "T3"}));
    EXPECT_TRUE(report.Refused.empty());
    EXPECT_EQ(position.LineNumber, 4);
}

// The main frame over a real store, answering on the worker's thread (the store locks).
class CStoreFrame final : public VRK::Platform::IClosableMessageTarget {
public:
    CStoreFrame(CManualTradeProfile& store, INetPositionEngine& engine) : m_store(store), m_engine(engine) {}
    bool PostMessage(std::uint32_t, VRK::Platform::WPARAM, VRK::Platform::LPARAM) override { return false; }
    VRK::Platform::LRESULT SendMessage(std::uint32_t, VRK::Platform::WPARAM kind, VRK::Platform::LPARAM record) override
    {
        return ApplyManualTradeChange(m_store, m_engine, static_cast<std::int32_t>(kind),
                                      *reinterpret_cast<const TradeRecord*>(record));
    }
    void Close() override {}
    bool IsClosed() const override { return false; }

private:
    CManualTradeProfile& m_store;
    INetPositionEngine& m_engine;
};

// While the trade file is closed ("LocalTrade" off) the worker's lines wait, told once; once
// the file opens the next pass takes them, and they are in the file then.
TEST_F(AutoImport, LinesTheTradeFileDoesNotTakeWaitForIt)
{
    WriteText(Today(), kHeader + TradeLine("T1") + TradeLine("T2", "Sell", "3"));
    std::atomic<bool> localTrade{false};
    CRecordingEngine engine;
    CManualTradeProfile store{&engine, FixedNowNs};
    store.SetRootFolder(Root.Path);
    store.SetLocalTradeSwitch({&localTrade, nullptr});
    ASSERT_TRUE(store.Load("ManualTrade"));
    CStoreFrame frame(store, engine);
    AutoImportServices services = Services();
    services.Frame = &frame;
    CManualTradeAutoImport worker(Clients);
    worker.Prepare(services);

    worker.RunPass();
    worker.RunPass();
    EXPECT_EQ(store.TradeCount(), 0u);
    ASSERT_EQ(Notices.size(), 1u);
    EXPECT_NE(Notices[0].find("line 2 could not be saved in the trade file"), std::string::npos) << Notices[0];

    localTrade = true;
    ASSERT_TRUE(store.OpenAfterSwitchOn());
    worker.RunPass();
    EXPECT_EQ(store.TradeCount(), 2u);
    EXPECT_EQ(engine.Quantities(), (std::vector<std::int32_t>{5, 3}));
    EXPECT_EQ(std::filesystem::file_size(Root.Path + "/Data/Profile/ManualTrade/ManualTrade.qrf"),
              2 * kManualTradeSlotSize);
    EXPECT_EQ(Notices.size(), 1u);
}

TEST(ManualClientIds, LoadAnnouncesAndSaveWritesEveryIdWhole)
{
    ManualTradeFolder root;
    CManualClientIds ids;
    EXPECT_FALSE(ids.LoadOrSaveManualClientIds(true));  // no folder yet
    EXPECT_FALSE(ids.Loaded());
    ids.SetFolder(root.Path + "/CSV/ManualTradeFormateSet");
    EXPECT_TRUE(ids.LoadOrSaveManualClientIds(true));  // creates the empty file
    EXPECT_TRUE(ids.Loaded());
    EXPECT_TRUE(std::filesystem::exists(root.Path + "/CSV/ManualTradeFormateSet/ManualClientId.txt"));
    EXPECT_TRUE(ids.Add("C2"));
    EXPECT_FALSE(ids.Add("C2"));
    EXPECT_TRUE(ids.Add("C1"));
    EXPECT_TRUE(ids.LoadOrSaveManualClientIds(false));
    const auto bytes = ReadBytes(root.Path + "/CSV/ManualTradeFormateSet/ManualClientId.txt");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "C2\nC1\n");
    CManualClientIds again;
    again.SetFolder(root.Path + "/CSV/ManualTradeFormateSet");
    EXPECT_TRUE(again.LoadOrSaveManualClientIds(true));
    EXPECT_EQ(again.Ids(), (std::set<std::string>{"C1", "C2"}));
}

}  // namespace
}  // namespace VRK::KORV
