// The composition root against the loopback servers when the access server sends whole
// positions after the trade download: a server position (431), then the end-of-day sequence
// (9114, the carried positions 9108, 9116). The sequence's close reaches the main frame,
// whose position hooks hand the session's queued carries to the engine; views, totals and
// queries then answer from them, and a log-in again rebuilds the same book.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "app/frame/position_frame_hooks.h"
#include "app/session_root.h"
#include "base/session_codes/window_messages.h"
#include "base/tests/packed_value.h"
#include "base/wire/rc4_key.h"
#include "net/broadcast/session_hub.h"
#include "net/session/session_dispatch.h"
#include "net/tests/recording_frame.h"
#include "positions/net_position_manager.h"
#include "positions/tests/position_notice_sink_fake.h"
#include "tests/loopback_end_to_end.h"
#include "tools/access_server.h"
#include "tools/broadcast_server.h"
#include "tools/login_scenario.h"
#include "tools/login_session.h"

using VRK::Testing::ByValue;

namespace VRK::Testing {
namespace {

using namespace VRK::Net;
using VRK::KORV::NetPositionRecord;
using VRK::Loopback::ScenarioPosition;
namespace fs = std::filesystem;

constexpr std::uint16_t kPositionsChanged = 32100;

// Rows of a view by security id.
std::map<std::string, NetPositionRecord> BySecurity(const std::vector<NetPositionRecord>& rows)
{
    std::map<std::string, NetPositionRecord> out;
    for (const NetPositionRecord& r : rows)
        out[std::string(KORV::FieldText(r.SecurityID))] = r;
    return out;
}

// Every field of a filter set to "All" (ProductType, strike and state as the filter table
// gives "All").
KORV::TradeRecord AllFilter()
{
    KORV::TradeRecord f = KORV::MakeEmptyTrade();
    for (char* field : {f.StrategyName, f.PluginID, f.MemberID, f.Exchange, f.SecurityID, f.SecurityType, f.Symbol,
                        f.ExpiryDate, f.OptionType, f.ClientID, f.ManagerID})
        std::strcpy(field, "All");
    f.ProductType = -1;
    f.StrikePrice = 999999.0;
    f.OpenClose = 0;
    f.TradeState = 2;
    return f;
}

class EndOfDayEndToEnd : public VRK::Loopback::Testing::LoopbackEndToEnd {
protected:
    void SetUp() override
    {
        VRK::Loopback::LoginMarketOptions options;
        // Contract 12 is held by the server; the script id sent for 16 is not the master's.
        options.ServerPositions = {
            {.Contract = 12, .RecordNo = 1, .BuyQty = 50, .BuyPrice = 110.0},
            {.Contract = 16, .RecordNo = 2, .BuyQty = 5, .BuyPrice = 100.0, .ForeignScriptId = true}};
        // Out of order, record 1 twice (the second replaces the first), a deleted carry of
        // a key never held, and a futures contract whose name the master does not know.
        options.EodPositions = {{.Contract = 14, .RecordNo = 2, .SellQty = 40, .SellPrice = 113.5},
                                {.Contract = 13, .RecordNo = 1, .BuyQty = 100, .BuyPrice = 111.0},
                                {.Contract = 13, .RecordNo = 1, .BuyQty = 60, .BuyPrice = 111.0},
                                {.Contract = 17, .RecordNo = 3, .BuyQty = 7, .BuyPrice = 100.0, .Deleted = true},
                                {.Contract = 15, .RecordNo = 4, .BuyQty = 3, .BuyPrice = 100.0}};
        ASSERT_NO_FATAL_FAILURE(StartServers("korvu_eod", options));

        KORV::SessionRootSeams seams;
        seams.MainFrame = &frame;
        seams.PositionEngine = &engine;
        KORV::SessionRootOptions rootOptions;
        rootOptions.StoreFolder = root.string();
        rootOptions.ConfigIniPath = (root / "config.ini").string();
        sessions = std::make_unique<KORV::CSessionRoot>(seams, rootOptions);
        // The program's frame: WM_NETPOSITION_RECALC runs the position hooks, which take
        // the session's queue.
        hooks.SetSession(&hooksSession);
        frame.SetHandler([this](const VRK::Platform::CRecordingTarget::Entry& entry) -> VRK::Platform::LRESULT {
            if (!entry.sent)
                FreeUntakenPayload(entry.message, entry.wParam, entry.lParam);
            else if (entry.message == WM_NETPOSITION_RECALC)
                hooks.ProcessPendingEOD();
            return 0;
        });
    }

    void TearDown() override
    {
        if (sessions) {
            EXPECT_TRUE(sessions->Shutdown());
        }
        sessions.reset();
        LoopbackEndToEnd::TearDown();
    }

    // Logs in (again) and waits for the end of the download and the carried positions.
    void LogInAndWaitForTheCarries(std::size_t logins)
    {
        ASSERT_TRUE(sessions->LogIn(scenario->Options().LoginId, "pass-word-1", access->Address()));
        ASSERT_TRUE(WaitUntil([&] { return frame.Count(WM_LOGIN_COMPLETED) == logins; }))
            << "walk stopped at entry " << sessions->Session().Sequence().Cursor();
        ASSERT_TRUE(WaitUntil([&] { return frame.Count(WM_NETPOSITION_RECALC) == logins; }));
        ASSERT_FALSE(engine.Totals().QueueEOD);
    }

    std::size_t PositionsChangedNotices() const
    {
        std::size_t count = 0;
        for (const auto& bytes : notices.Notices()) {
            VRK::Base::CTagValueReader reader(bytes.data(), bytes.size());
            if (reader.Frame() && reader.GetCode() == kPositionsChanged)
                ++count;
        }
        return count;
    }

    VRK::Platform::CRecordingTarget frame;
    KORV::Testing::CRecordingNoticeSink notices;
    KORV::CNetPositionManager engine{&notices};
    KORV::CPositionFrameHooks hooks{engine};
    std::unique_ptr<KORV::CSessionRoot> sessions;
    // The program's own road from the hooks to the session.
    KORV::CSessionPositionHooks hooksSession{sessions};
};

TEST_F(EndOfDayEndToEnd, TheServerPositionAndTheCarriesEnterTheirViewsOnce)
{
    LogInAndWaitForTheCarries(1);

    // View 1: the three day trades (contracts 2, 3, 4) and the server's position; the one
    // with another script id is dropped.
    auto day = BySecurity(engine.CopyView(KORV::kViewDay));
    ASSERT_EQ(day.size(), 4u);
    EXPECT_EQ(day.count("16"), 0u);
    const NetPositionRecord& held = day.at("12");
    EXPECT_EQ(held.NetQty, 50);
    EXPECT_DOUBLE_EQ(held.NetAvg, 110);
    EXPECT_DOUBLE_EQ(held.MTM, 0);  // at its own average until a tick
    EXPECT_EQ(ByValue(held.ServerValue1), 1);
    ASSERT_NE(held.Master, nullptr);
    EXPECT_EQ(day.at("2").NetQty, 10);
    EXPECT_EQ(day.at("3").NetQty, -20);

    // View 2: the carries in record order, record 1 as last sent, the deleted unknown key
    // nowhere, the unknown futures name marked with '~' and without master.
    auto carried = BySecurity(engine.CopyView(KORV::kViewEndOfDay));
    ASSERT_EQ(carried.size(), 3u);
    EXPECT_EQ(carried.at("13").NetQty, 60);
    EXPECT_EQ(carried.at("13").BuyQty, 60);
    EXPECT_NE(carried.at("13").Master, nullptr);
    EXPECT_EQ(carried.at("14").NetQty, -40);
    EXPECT_EQ(carried.count("17"), 0u);
    const std::string unknown = "~SYM1615FUT";
    ASSERT_EQ(carried.count(unknown), 1u);
    EXPECT_EQ(carried.at(unknown).Master, nullptr);
    EXPECT_EQ(carried.at(unknown).NetQty, 3);

    // View 6: the same carries at the master's previous close (111 and 112).
    auto reference = BySecurity(engine.CopyView(KORV::kViewEndOfDayAtReference));
    ASSERT_EQ(reference.count("13"), 1u);
    EXPECT_DOUBLE_EQ(reference.at("13").BuyAvg, 111);
    EXPECT_DOUBLE_EQ(reference.at("13").BuyAmount, 60 * 111.0);
    EXPECT_DOUBLE_EQ(ByValue(reference.at("14").SellAvg), 112);
    EXPECT_DOUBLE_EQ(ByValue(reference.at("14").SellAmount), 40 * 112.0);
    EXPECT_DOUBLE_EQ(reference.at("14").NetAvg, 112);

    // Totals, worked by hand: the day's traded quantity (10 + 20 + 30 and the server's 50)
    // and the carries' (60 + 40 + 3, less the deleted 7); the day turnover holds the trades
    // (1,010 + 2,040 + 3,090) and the server's 5,500, the end-of-day turnover only the
    // carries (6,660 + 4,540 + 300 - 700), so the expiry net value counts each once.
    const KORV::PositionTotals totals = engine.Totals();
    EXPECT_EQ(totals.TradedQty, 110 + 96);
    EXPECT_DOUBLE_EQ(totals.DayTurnover, 6'140 + 5'500);
    EXPECT_DOUBLE_EQ(totals.EODTurnover, 10'800);
    EXPECT_EQ(PositionsChangedNotices(), 1u);

    // The queries answer from them: view 2 merges the day's positions with the carries.
    EXPECT_TRUE(engine.HasEODPositions(scenario->Options().LoginId));
    std::vector<NetPositionRecord> rows;
    engine.GetNetPositions(AllFilter(), KORV::kViewEndOfDay, rows);
    auto merged = BySecurity(rows);
    EXPECT_EQ(merged.size(), 7u);
    EXPECT_EQ(merged["13"].NetQty, 60);
    EXPECT_EQ(merged["12"].NetQty, 50);
    EXPECT_EQ(merged["3"].NetQty, -20);

    // The server's position and the carries are subscribed and follow the next tick.
    const ContractKey heldContract = MakeContractKey("NSECM", "12");
    EXPECT_EQ(engine.SubscribedViews(heldContract).count(KORV::kViewDay), 1u);
    BroadCastRecord quote{};
    quote.Key = heldContract;
    quote.LTP = 112;
    engine.OnWatchRecord(quote);
    EXPECT_DOUBLE_EQ(BySecurity(engine.CopyView(KORV::kViewDay)).at("12").MTM, 50 * 2.0);
    quote.Key = MakeContractKey("NSECM", "14");
    quote.LTP = 110;
    engine.OnWatchRecord(quote);
    EXPECT_DOUBLE_EQ(BySecurity(engine.CopyView(KORV::kViewEndOfDay)).at("14").MTM, 40 * (113.5 - 110));
    EXPECT_DOUBLE_EQ(BySecurity(engine.CopyView(KORV::kViewEndOfDayAtReference)).at("14").MTM, 40 * (112 - 110.0));
}

TEST_F(EndOfDayEndToEnd, ALogInAgainRebuildsTheSameBook)
{
    LogInAndWaitForTheCarries(1);
    const auto day = BySecurity(engine.CopyView(KORV::kViewDay));
    const auto carried = BySecurity(engine.CopyView(KORV::kViewEndOfDay));
    const KORV::PositionTotals first = engine.Totals();

    access->DropConnections();
    ASSERT_TRUE(WaitUntil([&] { return !sessions->Net().Broadcast().Running(); }));
    LogInAndWaitForTheCarries(2);

    const auto dayAgain = BySecurity(engine.CopyView(KORV::kViewDay));
    const auto carriedAgain = BySecurity(engine.CopyView(KORV::kViewEndOfDay));
    ASSERT_EQ(dayAgain.size(), day.size());
    ASSERT_EQ(carriedAgain.size(), carried.size());
    for (const auto& [security, row] : carried)
        EXPECT_EQ(carriedAgain.at(security).NetQty, row.NetQty) << security;
    for (const auto& [security, row] : day)
        EXPECT_EQ(dayAgain.at(security).NetQty, row.NetQty) << security;
    const KORV::PositionTotals second = engine.Totals();
    EXPECT_EQ(second.TradedQty, first.TradedQty);
    EXPECT_DOUBLE_EQ(second.DayTurnover, first.DayTurnover);
    EXPECT_DOUBLE_EQ(second.EODTurnover, first.EODTurnover);
    EXPECT_EQ(PositionsChangedNotices(), 2u);
}

}  // namespace
}  // namespace VRK::Testing
