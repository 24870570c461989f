// "LocalTrade" on, against the loopback servers: the downloaded (8111) and live (9101)
// trades reach the manual-trade store once, its file once and the positions once (view 1
// from the session, view 3 from the store); a restart of the program loads them from the
// file into view 3 and the same trades downloaded again add nothing.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "app/session_root.h"
#include "base/session_codes/window_messages.h"
#include "base/tests/packed_value.h"
#include "base/wire/rc4_key.h"
#include "net/broadcast/session_hub.h"
#include "net/tests/recording_frame.h"
#include "positions/manual_trade_messages.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "positions/net_position_manager.h"
#include "positions/tests/position_notice_sink_fake.h"
#include "tests/loopback_end_to_end.h"
#include "tools/access_server.h"
#include "tools/broadcast_server.h"
#include "tools/login_scenario.h"
#include "tools/login_session.h"

namespace VRK::Testing {
namespace {

using namespace VRK::Net;
namespace fs = std::filesystem;

constexpr std::int32_t kVirtualKind = 3;  // a local trade of the manual-trade windows

// Net quantities of a view by security id.
std::map<std::string, std::int32_t> NetBySecurity(const KORV::CNetPositionManager& engine, std::int32_t view)
{
    std::map<std::string, std::int32_t> out;
    for (const KORV::NetPositionRecord& r : engine.CopyView(view))
        out[std::string(KORV::FieldText(r.SecurityID))] += r.NetQty;
    return out;
}

// One run of the program over the application folder: its own engine, manual-trade store
// and session root, wired as the program wires them.
class ProgramRun final : public KORV::ILocalTradeSwitchOwner {
public:
    ProgramRun(const fs::path& root, bool localTradeStored) : m_localTradeStored(localTradeStored)
    {
        FreePostedPayloads(frame);
        store = std::make_unique<KORV::CManualTradeProfile>(&engine);
        KORV::SessionRootSeams seams;
        seams.MainFrame = &frame;
        seams.PositionEngine = &engine;
        seams.ManualTrades = &store->SessionStore();
        KORV::SessionRootOptions options;
        options.StoreFolder = root.string();
        options.ConfigIniPath = (root / "config.ini").string();
        sessions = std::make_unique<KORV::CSessionRoot>(seams, options);
        // The settings' "LocalTrade": on when it was stored on; otherwise the store's load
        // switches it on for this Client.
        sessions->Net().SetLocalTrade(localTradeStored);
        store->SetRootFolder(root.string());
        store->SetTradeDownloadSession(&sessions->Net());
        store->SetContractLookup(&sessions->ContractLookup());
        store->SetLocalTradeSwitch({&sessions->Net().LocalTradeFlag(), this});
    }

    ~ProgramRun()
    {
        // The close: dirty trades saved, then the session's threads ended before the store.
        store->SaveDirtyTrades();
        EXPECT_TRUE(sessions->Shutdown());
    }

    void LogIn(const VRK::Loopback::CLoginScenario& scenario, const std::string& address)
    {
        ASSERT_TRUE(sessions->LogIn(scenario.Options().LoginId, "pass-word-1", address));
        ASSERT_TRUE(WaitUntil([&] { return frame.Count(WM_LOGIN_COMPLETED) == 1; }))
            << "walk stopped at entry " << sessions->Session().Sequence().Cursor();
    }

    VRK::Platform::CRecordingTarget frame;
    KORV::Testing::CRecordingNoticeSink notices;
    KORV::CNetPositionManager engine{&notices};
    std::unique_ptr<KORV::CManualTradeProfile> store;
    std::unique_ptr<KORV::CSessionRoot> sessions;
    // The program's switch owner: the session's user type, the stored value, the write.
    std::int32_t UserType() override { return sessions->UserType(); }
    bool StoredValueFound() override { return m_localTradeStored; }
    void StoreSwitchedOn() override { ++switchedOn; }
    int switchedOn = 0;

private:
    bool m_localTradeStored;
};

class LocalTradeEndToEnd : public VRK::Loopback::Testing::LoopbackEndToEnd {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartServers("korvu_local")); }

    std::uintmax_t StoredSlots(const KORV::CManualTradeProfile& store) const
    {
        return fs::file_size(store.GetFullPath()) / KORV::kManualTradeSlotSize;
    }
};

TEST_F(LocalTradeEndToEnd, TradesReachTheStoreAndThePositionsOnceAndSurviveARestart)
{
    // Downloaded: trade 1 buys 10 of contract 2, 2 sells 20 of 3, 3 buys 30 of 4. Live:
    // trade 50 sells 500 of 1 (sent twice), 51 buys 510 of 2.
    const std::map<std::string, std::int32_t> downloaded{{"2", 10}, {"3", -20}, {"4", 30}};
    const std::map<std::string, std::int32_t> traded{{"1", -500}, {"2", 520}, {"3", -20}, {"4", 30}};
    std::map<std::string, std::int32_t> local;
    {
        ProgramRun run(root, false);
        run.LogIn(*scenario, access->Address());
        EXPECT_EQ(run.switchedOn, 1);
        EXPECT_TRUE(run.sessions->Net().LocalTrade());
        ASSERT_TRUE(WaitUntil([&] { return run.store->TradeCount() == 3; }));
        EXPECT_EQ(StoredSlots(*run.store), 3u);
        EXPECT_EQ(NetBySecurity(run.engine, KORV::kViewLocal), downloaded);
        EXPECT_EQ(NetBySecurity(run.engine, KORV::kViewDay), downloaded);

        access->SendToAll(scenario->MakeLiveTrade(50));
        access->SendToAll(scenario->MakeLiveTrade(50));
        access->SendToAll(scenario->MakeLiveTrade(51));
        ASSERT_TRUE(WaitUntil([&] { return run.store->TradeCount() == 5; }));
        ASSERT_TRUE(WaitUntil([&] { return NetBySecurity(run.engine, KORV::kViewDay) == traded; }));
        EXPECT_EQ(NetBySecurity(run.engine, KORV::kViewLocal), traded);
        EXPECT_EQ(StoredSlots(*run.store), 5u);
        // View 3 is no day position: the totals count each trade once.
        EXPECT_EQ(run.engine.Totals().DayTradedQty, 10 + 20 + 30 + 500 + 510);

        // The frame's message of a local trade: a known trade is refused and feeds
        // nothing; a new one is stored and fed once.
        const KORV::TradeRecord known =
            run.sessions->Trades().CopyOwnerTrades(scenario->Options().ServerName).begin()->second;
        EXPECT_EQ(KORV::ApplyManualTradeChange(*run.store, run.engine, kVirtualKind, known), 1);
        KORV::TradeRecord manual = known;
        KORV::SetFieldText(manual.SecurityID, "5");
        KORV::SetFieldText(manual.Symbol, "SYM6");
        KORV::SetFieldText(manual.ExchangeTradeID, "M1");
        manual.Master = nullptr;
        manual.Side = 1;
        manual.Quantity = 7;
        EXPECT_EQ(KORV::ApplyManualTradeChange(*run.store, run.engine, kVirtualKind, manual), 0);
        EXPECT_EQ(KORV::ApplyManualTradeChange(*run.store, run.engine, kVirtualKind, manual), 1);
        local = NetBySecurity(run.engine, KORV::kViewLocal);
        auto expected = traded;
        expected["5"] = 7;
        EXPECT_EQ(local, expected);
        EXPECT_EQ(NetBySecurity(run.engine, KORV::kViewDay), traded);
    }

    // The next run: the file's six trades come back into view 3 once, and the download of
    // the same three trades adds nothing to the store, its file or view 3.
    ProgramRun again(root, true);
    again.LogIn(*scenario, access->Address());
    EXPECT_EQ(again.switchedOn, 0);
    ASSERT_TRUE(WaitUntil([&] { return NetBySecurity(again.engine, KORV::kViewDay) == downloaded; }));
    EXPECT_EQ(again.store->TradeCount(), 6u);
    EXPECT_EQ(StoredSlots(*again.store), 6u);
    EXPECT_EQ(NetBySecurity(again.engine, KORV::kViewLocal), local);
    // Loaded trades find their masters, the manual one too: the feed prices them all.
    for (const KORV::NetPositionRecord& r : again.engine.CopyView(KORV::kViewLocal))
        EXPECT_NE(ByValue(r.Master), nullptr) << KORV::FieldText(r.SecurityID);
}

}  // namespace
}  // namespace VRK::Testing
