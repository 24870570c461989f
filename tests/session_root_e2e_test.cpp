// The composition root against the loopback access and broadcast servers: it logs in,
// loses the line (which stops its own broadcast client), logs in again, logs out and tears
// down with no thread of its own left running.

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "app/session_root.h"
#include "base/master/master_task_pool.h"
#include "base/records/trade_store.h"
#include "base/session_codes/window_messages.h"
#include "base/tags.h"
#include "base/tests/packed_value.h"
#include "base/wire/rc4_key.h"
#include "base/wire/tag_value.h"
#include "feed_probe.h"
#include "net/access/access_globals.h"
#include "net/broadcast/broadcast_client.h"
#include "net/broadcast/session_hub.h"
#include "net/session/session_dispatch.h"
#include "net/tests/recording_frame.h"
#include "net/wire/message_codes.h"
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
namespace fs = std::filesystem;

// Threads of this process by id (the entries of /proc/self/task).
std::set<std::string> ThreadIds()
{
    std::set<std::string> ids;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            if (entry->d_name[0] != '.')
                ids.insert(entry->d_name);
        }
        ::closedir(tasks);
    }
    return ids;
}

// The threads running now that were not running at `before`: the ones a test started and
// left behind. A thread an earlier test of the process left to end on its own may end in
// between; it neither counts nor hides one of these.
std::set<std::string> ThreadsSince(const std::set<std::string>& before)
{
    std::set<std::string> added;
    for (const std::string& id : ThreadIds())
        if (!before.count(id))
            added.insert(id);
    return added;
}

class SessionRootEndToEnd : public VRK::Loopback::Testing::LoopbackEndToEnd {
protected:
    void SetUp() override
    {
        FreePostedPayloads(frame);
        ASSERT_NO_FATAL_FAILURE(StartServers("korvu_root"));
    }

    VRK::Platform::CRecordingTarget frame;
    CLockedPositionEngine positions;
};

TEST_F(SessionRootEndToEnd, LogsInLosesTheLineLogsOutAndTearsDownEveryThread)
{
    // The master load's task threads are the process's, started by the first load and asleep
    // between loads; they start here, so the count is of the root's own threads whichever
    // test of the process loaded masters first.
    EXPECT_GE(KORV::MasterTaskGroup::Threads(), 1u);
    const std::set<std::string> threadsBefore = ThreadIds();
    KORV::SessionRootSeams seams;
    seams.MainFrame = &frame;
    seams.Positions = &positions;
    bool targetsClosed = false;
    seams.CloseTargets = [&] { targetsClosed = true; };
    KORV::SessionRootOptions options;
    options.StoreFolder = root.string();
    options.ConfigIniPath = (root / "config.ini").string();
    auto sessions = std::make_unique<KORV::CSessionRoot>(seams, options);

    const std::string loginId = scenario->Options().LoginId;
    ASSERT_TRUE(sessions->LogIn(loginId, "pass-word-1", access->Address()));
    ASSERT_TRUE(WaitUntil([&] { return frame.Count(WM_LOGIN_COMPLETED) == 1; }))
        << "walk stopped at entry " << sessions->Session().Sequence().Cursor();
    EXPECT_EQ(sessions->Stores().Masters.Find("NSECM")->RecordCount(), 200u);
    EXPECT_EQ(sessions->Holidays().Size(), 2u);
    // The settings file saves this type at close ("Terminal").
    EXPECT_EQ(sessions->UserType(), scenario->Options().UserType);
    EXPECT_TRUE(
        WaitUntil([&] { return sessions->Trades().CopyOwnerTrades(scenario->Options().ServerName).size() == 3; }));
    EXPECT_EQ(ProbeQuoteFeed(sessions->Net(), broadcast), "");

    // A lost access line stops this root's broadcast client.
    access->DropConnections();
    EXPECT_TRUE(WaitUntil([&] { return !sessions->Net().Broadcast().Running(); }));

    // The same session logs in again and the feed comes back.
    ASSERT_TRUE(sessions->LogIn(loginId, "pass-word-1", access->Address()));
    ASSERT_TRUE(WaitUntil([&] { return frame.Count(WM_LOGIN_COMPLETED) == 2; }));
    EXPECT_TRUE(WaitUntil([&] { return sessions->Net().Broadcast().Running(); }));
    EXPECT_EQ(access->Connections(), 2);

    sessions->LogOut();
    EXPECT_FALSE(sessions->Net().Broadcast().Running());
    EXPECT_TRUE(sessions->Shutdown());
    EXPECT_TRUE(targetsClosed);
    EXPECT_TRUE(sessions->IsShutDown());
    EXPECT_EQ(sessions->UserType(), 0);
    EXPECT_FALSE(sessions->LogIn(loginId, "pass-word-1", access->Address()));
    sessions.reset();
    // Only the servers' threads remain. A detached thread (the master load's worker team)
    // leaves /proc a moment after it has been told to end, so the count is waited for; one
    // that never ends still fails here.
    EXPECT_TRUE(WaitUntil([&] { return ThreadsSince(threadsBefore).empty(); }))
        << ThreadsSince(threadsBefore).size() << " threads started since the root was made still run";
}

// What the log-in dialog stored reaches the servers: the new password in the pre-login, then
// as the password in the login; and the broadcast login carries the user's exchanges, however the broadcast
// connect and the permission reply fall.
TEST_F(SessionRootEndToEnd, TheNewPasswordAndTheUsersExchangesReachTheServers)
{
    KORV::SessionRootSeams seams;
    seams.MainFrame = &frame;
    KORV::SessionRootOptions options;
    options.StoreFolder = root.string();
    options.ConfigIniPath = (root / "config.ini").string();
    KORV::CSessionRoot sessions(seams, options);

    const std::string loginId = scenario->Options().LoginId;
    // The dialog fills the login record; the frame's connect hands it to LogIn.
    sessions.Login().SetNewPassword("new-pass-2");
    ASSERT_TRUE(sessions.LogIn(loginId, "pass-word-1", access->Address()));
    ASSERT_TRUE(WaitUntil([&] { return frame.Count(WM_LOGIN_COMPLETED) == 1; }));
    // The pre-login carries it as the new password; its accepted reply makes it the password,
    // which the login then carries.
    const auto field = [&](std::uint16_t code, std::uint16_t tag) {
        std::string text = "<absent>";
        for (const auto& packet : access->Received()) {
            if (Loopback::CLoginScenario::CodeOf(packet) != code)
                continue;
            VRK::Base::CTagValueReader reader(packet.bytes.data(), packet.bytes.size());
            if (!reader.Frame())
                break;
            while (reader.NextTag())
                if (reader.GetTag() == tag)
                    reader.GetStdString(text);
            break;
        }
        return text;
    };
    EXPECT_EQ(field(MSG_PRE_LOGIN_REQUEST, Tag::NewPassword), "new-pass-2");
    EXPECT_EQ(field(MSG_PRE_LOGIN_REQUEST, Tag::Password), "pass-word-1");
    EXPECT_EQ(field(MSG_LOGIN_REQUEST, Tag::Password), "new-pass-2");
    // The accepted reply made it the password.
    EXPECT_EQ(sessions.Login().GetPassword(), "new-pass-2");
    EXPECT_EQ(sessions.Login().GetNewPassword(), "");

    // The last broadcast login names the segments the user may see.
    ASSERT_TRUE(broadcast.WaitFor([](const std::vector<Loopback::BroadcastRequest>& requests) {
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
            if (it->code == kBcastLogin)
                return it->exchanges == "NSECM,NSEFO";
        return false;
    })) << "the broadcast login never carried the exchanges";
    EXPECT_TRUE(sessions.Shutdown());
}

// The engine lent to the root gets the log-in's trades as day positions, links them to the
// masters once those are loaded, subscribes their contracts, and a drained quote moves the
// M2M figure.
TEST_F(SessionRootEndToEnd, TheNetPositionEngineFollowsTheLogInsTradesAndQuotes)
{
    KORV::Testing::CRecordingNoticeSink notices;
    KORV::CNetPositionManager engine(&notices);
    KORV::SessionRootSeams seams;
    seams.MainFrame = &frame;
    seams.PositionEngine = &engine;
    KORV::SessionRootOptions options;
    options.StoreFolder = root.string();
    options.ConfigIniPath = (root / "config.ini").string();
    KORV::CSessionRoot sessions(seams, options);

    ASSERT_TRUE(sessions.LogIn(scenario->Options().LoginId, "pass-word-1", access->Address()));
    ASSERT_TRUE(WaitUntil([&] { return frame.Count(WM_LOGIN_COMPLETED) == 1; }));
    const auto linked = [&] {
        const auto rows = engine.CopyView(KORV::kViewDay);
        return !rows.empty() && std::all_of(rows.begin(), rows.end(), [](const auto& r) { return r.Master; });
    };
    ASSERT_TRUE(WaitUntil(linked));
    const KORV::PositionTotals totals = engine.Totals();
    EXPECT_EQ(totals.DayTradedQty > 0, true);
    const KORV::NetPositionRecord first = engine.CopyView(KORV::kViewDay).front();
    const ContractKey contract = MakeContractKey(KORV::FieldText(first.Exchange), KORV::FieldText(first.SecurityID));
    EXPECT_FALSE(engine.SubscribedViews(contract).empty());

    // The frame's drain hands each drained quote to the engine before the plug-ins; here
    // the test is the drain.
    BroadCastRecord quote{};
    quote.Key = contract;
    quote.LTP = first.LTP + 10;
    engine.OnWatchRecord(quote);
    KORV::NetPositionRecord after{};
    for (const KORV::NetPositionRecord& r : engine.CopyView(KORV::kViewDay)) {
        if (ContractKeyEqual{}(MakeContractKey(KORV::FieldText(r.Exchange), KORV::FieldText(r.SecurityID)), contract))
            after = r;
    }
    EXPECT_EQ(ByValue(after.LTP), ByValue(quote.LTP));
    EXPECT_NEAR(after.MTM, after.NetQty * quote.LTP * after.Multiplier + after.NetAmount, 1e-6);
    double dayMtm = 0;
    for (const KORV::NetPositionRecord& r : engine.CopyView(KORV::kViewDay))
        dayMtm += r.MTM;
    EXPECT_NEAR(engine.MenuBarM2M(), dayMtm, 1e-6);

    EXPECT_TRUE(sessions.Shutdown());
    // Detached: the world's collaborators are gone, the positions stay.
    EXPECT_FALSE(engine.CopyView(KORV::kViewDay).empty());
    engine.AttachContracts();
}

// The root hands its own tables to the session: nothing reaches for a process-wide one.
TEST_F(SessionRootEndToEnd, TwoRootsKeepTheirOwnTablesAndBroadcastClients)
{
    VRK::Platform::CRecordingTarget otherFrame;
    KORV::SessionRootSeams seams;
    seams.MainFrame = &frame;
    KORV::SessionRootOptions options;
    options.StoreFolder = root.string();
    options.ConfigIniPath = (root / "config.ini").string();
    KORV::CSessionRoot first(seams, options);
    seams.MainFrame = &otherFrame;
    KORV::CSessionRoot second(seams, options);

    ASSERT_TRUE(first.LogIn(scenario->Options().LoginId, "pass-word-1", access->Address()));
    ASSERT_TRUE(WaitUntil([&] { return frame.Count(WM_LOGIN_COMPLETED) == 1; }));
    EXPECT_TRUE(first.Net().Broadcast().Running());
    EXPECT_FALSE(second.Net().Broadcast().Running());
    EXPECT_EQ(second.Holidays().Size(), 0u);
    EXPECT_EQ(second.Servers().SelectedSession(), nullptr);
    EXPECT_EQ(first.Servers().SelectedSession(), &first.Session());
    EXPECT_EQ(otherFrame.Count(WM_LOGIN_COMPLETED), 0u);
    EXPECT_TRUE(first.Shutdown());
    EXPECT_TRUE(second.Shutdown());
}

}  // namespace
}  // namespace VRK::Testing
