// The data hub over the fake host: snapshots asked once and again after a reconnect,
// quote answers stored (and what is not), the position queue in order, interest rates,
// the master table, the default watch, ParseDateTime and the folder maker; and store and
// get from two threads (run under the tsan preset).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <thread>

#include "base/log/vrk_log.h"
#include "base/tags.h"
#include "base/tests/packed_value.h"
#include "base/wire/tag_value.h"
#include "fake_host.h"
#include "quotix/shell/plugin_load.h"
#include "quotix/shell/watch_data_hub.h"
#include "quotix/tests/watch_grid_fixture.h"
#include "ui/host_api_table.h"

namespace VRK::Quotix {
namespace {

using Testing::FakeHost;

// Records what the hub asks of the manager and of a new watch's grid.
struct RecordingGrid : IWatchGridRows {
    // The position recorded is the one passed in, before it is replaced by the index of the new
    // row. A caller that hands the same variable to one insert after another, starting at -1,
    // leaves -1, 0, 1, 2 in Positions.
    void InsertScriptRow(WatchRow& row, int& position, bool afterOnly) override
    {
        Rows.push_back(std::string(row.Key.Exchange) + "|" + row.Key.SecurityID);
        Positions.push_back(position);
        // Starts true and turns false for good at the first insert without the flag, so it also
        // reads true when nothing was inserted.
        AfterOnly = AfterOnly && afterOnly;
        position = static_cast<int>(Rows.size()) - 1;
    }
    void RedrawRows() override { ++Redraws; }
    std::vector<std::string> Rows;
    std::vector<int> Positions;
    bool AfterOnly = true;
    int Redraws = 0;
};

struct RecordingManager : IWatchManager {
    // Hands out the same Grid on every call. Rows of two builds would pile up in it, so a test
    // that builds twice assigns a fresh RecordingGrid in between.
    IWatchGridRows* NewWatch() override
    {
        ++Watches;
        return &Grid;
    }
    void HighlightScript(const ScriptKey& key) override { Calls.push_back("highlight " + Text(key)); }
    void SetNetQty(const ScriptKey& key, std::int32_t quantity) override
    {
        Calls.push_back("net " + Text(key) + " " + std::to_string(quantity));
    }
    static std::string Text(const ScriptKey& key) { return std::string(key.Exchange) + "|" + key.SecurityID; }
    RecordingGrid Grid;
    int Watches = 0;
    // Both kinds of call share one list, so a test can check the order between highlights and net
    // quantities, not just the order within each kind.
    std::vector<std::string> Calls;
};

BroadCastRecord Quote(const char* exchange, const char* id, double lastPrice)
{
    BroadCastRecord record;
    record.SetKey(ScriptKey(exchange, id));
    record.SetLastPrice(lastPrice);
    return record;
}

// Frames values as a quote answer: the code field first, then one Data field per value, and Finish
// before the bytes are taken. Lengths are narrowed to 16 bits, so a value must stay under 65,536
// bytes.
std::vector<std::uint8_t> Answer(const std::vector<std::vector<std::uint8_t>>& values)
{
    Base::CTagValueMessage message(Base::kTagValueModePlain);
    message.Add(Tag::MessageCode, kCodeQuoteAnswer);
    for (const auto& value : values)
        message.AddBytes(Tag::Data, value.data(), static_cast<std::uint16_t>(value.size()));
    message.Finish();
    return std::vector<std::uint8_t>(message.GetData(), message.GetData() + message.GetSize());
}

// The text log's lines while a test runs.
std::vector<std::string> g_lines;
// The hook is a plain function pointer that can carry no state, which is why the lines land in a
// global. Null text is kept as an empty line, so the number of lines still counts the calls.
void CaptureLine(const char* text) { g_lines.emplace_back(text != nullptr ? text : ""); }

std::vector<std::uint8_t> BytesOf(const BroadCastRecord& record)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&record);
    return std::vector<std::uint8_t>(p, p + sizeof record);
}

class HubTest : public ::testing::Test, protected Testing::WatchGridHost {
protected:
    // With the host's answers off, a key has no quote until a test stores one. The plain pointer
    // is taken before the move because the hub owns the manager afterwards; it stays valid for as
    // long as the hub keeps that manager.
    HubTest()
    {
        host.AnswerQuoteRequests = false;
        auto owned = std::make_unique<RecordingManager>();
        manager = owned.get();
        hub.SetWatchManager(std::move(owned));
    }
    RecordingManager* manager = nullptr;
};

TEST_F(HubTest, ASnapshotIsAskedOnceAndEveryKeyAgainAfterAReconnect)
{
    BroadCastRecord record;
    const ScriptKey reliance("NSECM", "2885");
    EXPECT_FALSE(hub.GetBroadCastRecord(reliance, record, true));
    EXPECT_FALSE(hub.GetBroadCastRecord(reliance, record, true));                      // a second row of the script
    EXPECT_FALSE(hub.GetBroadCastRecord(ScriptKey("NSECM", "11536"), record, false));  // only looks
    EXPECT_EQ(host.QuoteRequests, (std::vector<std::string>{"NSECM|2885"}));

    // Asked but never answered, so that the list after the reconnect holds one answered key and
    // one still waiting.
    hub.GetBroadCastRecord(ScriptKey("NSEFO", "35001"), record, true);
    hub.StoreBroadCastRecord(Quote("NSECM", "2885", 1402.5));
    ASSERT_TRUE(hub.GetBroadCastRecord(reliance, record, true));
    EXPECT_EQ(record.LastPrice(), 1402.5);

    // Code 10: every key asked so far, answered or not, in key order.
    host.QuoteRequests.clear();
    hub.ResendQuoteRequests();
    // NSECM|11536 is absent because it was looked up with false, which asks for nothing and so
    // leaves nothing to repeat.
    EXPECT_EQ(host.QuoteRequests, (std::vector<std::string>{"NSECM|2885", "NSEFO|35001"}));
}

TEST_F(HubTest, QuoteAnswersStoreWholeRecordsOnly)
{
    BroadCastRecord longer = Quote("NSECM", "11536", 3900);
    std::vector<std::uint8_t> cut = BytesOf(longer);
    cut.resize(300);
    std::vector<std::uint8_t> extra = BytesOf(Quote("NSECM", "2885", 1400));
    extra.resize(400, 0xAB);  // longer than a record: cut to 370
    const BroadCastRecord noKey = Quote("", "", 1);
    const auto bytes = Answer({cut, extra, BytesOf(noKey), BytesOf(noKey), BytesOf(Quote("NSEFO", "35001", 26010))});
    g_lines.clear();
    Util::CVRKLog::SetForwardHook(&CaptureLine);
    // Five values went in. The 300-byte one is dropped before counting, which leaves 4; the result
    // therefore counts whole records received, not records stored.
    EXPECT_EQ(hub.StoreQuoteAnswer(bytes.data(), bytes.size()), 4);  // two without a key were not kept

    BroadCastRecord record;
    EXPECT_FALSE(hub.GetBroadCastRecord(ScriptKey("NSECM", "11536"), record, false));
    ASSERT_TRUE(hub.GetBroadCastRecord(ScriptKey("NSECM", "2885"), record, false));
    EXPECT_EQ(record.LastPrice(), 1400);
    ASSERT_TRUE(hub.GetBroadCastRecord(ScriptKey("NSEFO", "35001"), record, false));
    // The short record and the first keyless one are logged; the second keyless one is not.
    Util::CVRKLog::SetForwardHook(nullptr);
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_NE(g_lines[0].find("300 bytes"), std::string::npos);
    EXPECT_NE(g_lines[1].find("without a contract key"), std::string::npos);

    const std::uint8_t garbage[] = {1, 2, 3};
    EXPECT_EQ(hub.StoreQuoteAnswer(garbage, sizeof garbage), 0);
}

TEST_F(HubTest, PositionUpdatesReachTheManagerInOrder)
{
    // The last two arguments choose what the manager hears. The fourth set gives a highlight and
    // no net quantity, the third set gives a net quantity, and with both at 0 the number is stored
    // silently.
    hub.QueuePositionUpdate(ScriptKey("NSECM", "2885"), 0, 0, 1);  // a trade
    hub.QueuePositionUpdate(ScriptKey("NSECM", "2885"), 50, 1, 0);
    hub.QueuePositionUpdate(ScriptKey("NSEFO", "35001"), -75, 0, 0);  // kept, not shown
    hub.QueuePositionUpdate(ScriptKey("NSECM", "11536"), 10, 1, 0);
    // Queuing alone must not call the manager: it may happen on another thread, and the calls are
    // made by whoever drains.
    EXPECT_TRUE(manager->Calls.empty());
    hub.DrainPositionQueue();
    EXPECT_EQ(manager->Calls,
              (std::vector<std::string>{"highlight NSECM|2885", "net NSECM|2885 50", "net NSECM|11536 10"}));
    EXPECT_EQ(hub.GetNetQty(ScriptKey("NSEFO", "35001")), -75);
    EXPECT_EQ(hub.GetNetQty(ScriptKey("BSECM", "1")), 0);
    // The first drain emptied the queue, so a second one repeats nothing and the count stays at 3.
    hub.DrainPositionQueue();
    EXPECT_EQ(manager->Calls.size(), 3u);
}

TEST_F(HubTest, InterestRatesDefaultToTenPerCent)
{
    EXPECT_EQ(hub.GetInterestRate("NSEFO", "OPTIDX"), 0.1);
    // The host speaks in per cent and the hub hands out a fraction, so 7.5 becomes 0.075. A pair
    // never loaded and a pair loaded without a rate both give 0.1.
    host.Rates["NSEFO|OPTSTK"] = 7.5;
    hub.LoadInterestRate("NSEFO", "OPTSTK");
    hub.LoadInterestRate("NSEFO", "OPTIDX");  // the host has none
    EXPECT_DOUBLE_EQ(hub.GetInterestRate("NSEFO", "OPTSTK"), 0.075);
    EXPECT_DOUBLE_EQ(hub.GetInterestRate("NSEFO", "OPTIDX"), 0.1);
    EXPECT_EQ(hub.GetInterestRate("MCX", "OPTFUT"), 0.1);
}

TEST_F(HubTest, MasterCopiesStayInPlace)
{
    auto record = host.Masters[0];
    // Taken before the other masters are stored, so the checks below show that adding records does
    // not move this one. Callers that hold on to the pointer depend on that.
    const MasterRecord* kept = hub.StoreMaster(record);
    for (const auto& other : host.Masters)
        hub.StoreChainMaster(other);
    record.StrikePrice = 42;
    EXPECT_EQ(hub.StoreMaster(record), kept);  // a later record of the key is copied over it
    EXPECT_EQ(VRK::Testing::ByValue(kept->StrikePrice), 42);
    EXPECT_EQ(hub.FindMaster(ScriptKey("NSEFO", "35001")), kept);
    // StoreMaster ran twice without lengthening the chain list, which grows by StoreChainMaster
    // alone. LastMaster likewise still names the last chain master, although StoreMaster ran after
    // it.
    EXPECT_EQ(hub.ChainList().size(), host.Masters.size());
    EXPECT_STREQ(hub.LastMaster()->SecurityID, host.Masters.back().SecurityID);
}

TEST_F(HubTest, DefaultWatchWithAFullAndAnEmptyConstituentList)
{
    host.Masters.push_back(
        FakeHost::MakeContract("NSEFO", "35301", "FUTIDX", "BANKNIFTY", "30DEC2026", 1'767'087'000, "XX", 0));
    // Two entries fall out: NOSUCH matches no contract and BADENTRY has no comma to split at. Two
    // futures and two shares remain, hence the result of 4.
    host.Constituents["NSECM|NIFTY 50"] = {"TCS,EQ", "NOSUCH,EQ", "RELIANCE,EQ", "BADENTRY"};
    EXPECT_EQ(hub.BuildDefaultWatch(), 4);
    EXPECT_EQ(manager->Watches, 1);
    // The near futures first (FINNIFTY has none), then the constituents in the host's order.
    EXPECT_EQ(manager->Grid.Rows,
              (std::vector<std::string>{"NSEFO|35001", "NSEFO|35301", "NSECM|11536", "NSECM|2885"}));
    // The hub passes back the position that the previous insert set, so the rows follow one
    // another instead of being put in at the same place.
    EXPECT_EQ(manager->Grid.Positions, (std::vector<int>{-1, 0, 1, 2}));
    EXPECT_TRUE(manager->Grid.AfterOnly);
    EXPECT_EQ(manager->Grid.Redraws, 1);

    host.Constituents.clear();
    manager->Grid = RecordingGrid();
    EXPECT_EQ(hub.BuildDefaultWatch(), 2);
    EXPECT_EQ(manager->Grid.Rows, (std::vector<std::string>{"NSEFO|35001", "NSEFO|35301"}));
}

TEST_F(HubTest, NoWatchWhenNothingResolves)
{
    host.Masters.clear();
    EXPECT_EQ(hub.BuildDefaultWatch(), 0);
    // The watch is asked for only once something has resolved; otherwise the user would be left
    // with an empty window.
    EXPECT_EQ(manager->Watches, 0);
}

TEST(HubHelpers, ParseDateTimeByItsLayouts)
{
    // A date whose layout has no time comes out as 14:30:00 UTC, so this one value serves as the
    // expected result for several layouts below.
    const std::int64_t jan5 = CWatchDataHub::MakeUtcTime(2024, 1, 5, 14, 30, 0);
    EXPECT_EQ(jan5, 1'704'465'000);
    EXPECT_EQ(CWatchDataHub::ParseDateTime("05-jan-24", "dd-MMM-yy"), jan5);
    EXPECT_EQ(CWatchDataHub::ParseDateTime("05-jan-24", "dd MMMM yyyy"), 0);  // the layout is longer
    // Text may run on past its layout: the 09:15:00 is ignored and 14:30 stands. The reverse
    // fails, as in the check before, where 9 characters cannot fill a layout of 12.
    EXPECT_EQ(CWatchDataHub::ParseDateTime("2024-01-05 09:15:00", "yyyy-MM-dd"), jan5);
    EXPECT_EQ(CWatchDataHub::ParseDateTime("20240105-09:15:07", "yyyyMMdd-HH:mm:ss"),
              CWatchDataHub::MakeUtcTime(2024, 1, 5, 9, 15, 7));
    EXPECT_EQ(CWatchDataHub::ParseDateTime("05JAN2024", "ddMMMyyyy"), jan5);
    EXPECT_EQ(CWatchDataHub::ParseDateTime("01/05/2024", "MM/dd/yyyy"), jan5);
    EXPECT_EQ(CWatchDataHub::ParseDateTime("05JAN2024", "unknown"), 0);
    EXPECT_EQ(CWatchDataHub::ParseDateTime("05JAN2024", ""), 0);
}

TEST(HubHelpers, FolderPathsWithBackslashes)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("quotix_hub_" + std::to_string(::getpid()));
    // Only A exists beforehand, so the call has to split at the backslash and make B inside it.
    // Taken literally, the backslash would just be a character in a Linux file name.
    fs::create_directories(root / "A");
    EXPECT_TRUE(CWatchDataHub::CreateFolderPath((root / "A").string() + "\\B"));
    EXPECT_TRUE(fs::is_directory(root / "A" / "B"));
    EXPECT_FALSE(CWatchDataHub::CreateFolderPath(""));
    fs::remove_all(root);
    EXPECT_EQ(CWatchDataHub::MakeScriptKey("NSECM", "2885"), ScriptKey("NSECM", "2885"));
}

TEST(HubHelpers, InstrumentTreeNodesTakeTheLatestRecord)
{
    Testing::WatchGridHost h;
    // The nodes keep the address of the record passed in, not a copy, so Masters must not grow
    // while the tree is in use: a reallocation would leave them pointing at freed memory.
    h.hub.AddToInstrumentTree(h.host.Masters[2]);  // NIFTY CE 25900
    h.hub.AddToInstrumentTree(h.host.Masters[3]);  // NIFTY CE 26000
    const auto& exchange = *h.hub.InstrumentTree().Children.at(u"NSEFO");
    EXPECT_EQ(exchange.Record, &h.host.Masters[3]);
    // The levels run exchange, security type, symbol, expiry, option type, strike. Both contracts
    // share one expiry, so begin() is enough to reach it.
    const auto& call =
        *exchange.Children.at(u"OPTIDX")->Children.at(u"NIFTY")->Children.begin()->second->Children.at(u"CE");
    EXPECT_EQ(call.Children.size(), 2u);
    EXPECT_EQ(call.Children.at(u"25900.00")->Record, &h.host.Masters[2]);
}

TEST_F(HubTest, StoreAndGetFromTwoThreads)
{
    constexpr int kRounds = 2000;
    std::thread broadcast([&] {
        // The 2000 rounds go over 50 ids, so each id is stored 40 times and the two threads keep
        // meeting on the same keys.
        for (int i = 0; i < kRounds; ++i)
            hub.StoreBroadCastRecord(Quote("NSECM", std::to_string(i % 50).c_str(), i));
    });
    int found = 0;
    BroadCastRecord record;
    for (int i = 0; i < kRounds; ++i)
        found += hub.GetBroadCastRecord(ScriptKey("NSECM", std::to_string(i % 50).c_str()), record, false) ? 1 : 0;
    broadcast.join();
    // How many lookups find a quote depends on scheduling, anywhere from 0 to 2000, so no exact
    // number can be expected.
    EXPECT_LE(found, kRounds);
    std::thread positions([&] {
        for (int i = 0; i < kRounds; ++i)
            hub.QueuePositionUpdate(ScriptKey("NSECM", "1"), i, 0, 0);
    });
    for (int i = 0; i < 50; ++i)
        hub.DrainPositionQueue();
    positions.join();
    // Drains what was queued after the loop's last pass. It has to follow the join, when no more
    // updates can arrive; the last quantity queued, 1999, is the one that stands.
    hub.DrainPositionQueue();
    EXPECT_EQ(hub.GetNetQty(ScriptKey("NSECM", "1")), kRounds - 1);
}

TEST(HubWiring, TheLibrarysOnMessageFeedsTheHub)
{
    FakeHost host;
    host.AnswerQuoteRequests = false;
    UI::g_HostApiTable.Bind(host.Resolver());
    CWatchDataHub hub(UI::g_HostApiTable);
    const auto bytes = Answer({BytesOf(Quote("NSECM", "2885", 1410))});
    KorvuMessageView view{bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0, kCodeQuoteAnswer, {}};
    EXPECT_EQ(OnHostMessage(hub, &view), 1);
    BroadCastRecord record;
    ASSERT_TRUE(hub.GetBroadCastRecord(ScriptKey("NSECM", "2885"), record, true));
    EXPECT_EQ(record.LastPrice(), 1410);

    hub.GetBroadCastRecord(ScriptKey("NSECM", "11536"), record, true);
    host.QuoteRequests.clear();
    // A connection notice has no body, so the handler must go by the code and leave the null data
    // alone.
    KorvuMessageView connected{nullptr, 0, 0, kCodeBroadcastConnected, {}};
    OnHostMessage(hub, &connected);
    // NSECM|2885 is not asked again: its quote had arrived before the first lookup, so no request
    // for it was ever sent.
    EXPECT_EQ(host.QuoteRequests, (std::vector<std::string>{"NSECM|11536"}));
    // The table is global and outlives this host, so its entries are replaced by nulls before the
    // host goes out of scope.
    UI::g_HostApiTable.Bind([](const char*) -> void* { return nullptr; });
}

}  // namespace
}  // namespace VRK::Quotix
