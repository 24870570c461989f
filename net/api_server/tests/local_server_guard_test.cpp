// The local servers' guards: only this user's processes get in, a flood of connections is
// cut at the cap without stalling the server, seats held without a login or idle are given
// back while the real client's quiet seat is kept, a client's flood of faults leaves a few
// lines and a count in the log, and a network bind needs the user's word.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "base/log/vrk_log.h"
#include "net/api_server/api_order_server.h"
#include "net/api_server/rtd_server.h"
#include "platform/tests/manual_clock.h"
#include "platform/tests/other_user_client.h"
#include "server_fakes.h"
#include "server_test_support.h"

namespace VRK::Net {
namespace {

using namespace VRK::Loopback;
using namespace VRK::Net::Testing;

constexpr std::uint16_t kRtdLoginReply = 211;
constexpr std::uint16_t kApiLoginReply = 101;
constexpr std::uint16_t kDepth = 5000;
constexpr std::uint16_t kMasterEnd = 7002;
constexpr std::uint16_t kHeartBeat = 11;

using VRK::Test::ManualClock;

// The process's text log for one test: what the servers logged stays in memory.
class CapturedLog {
public:
    CapturedLog()
    {
        m_log.SetConsoleEcho(false);
        VRK::Util::CVRKLog::SetProcessLog(&m_log);
    }
    // The process log is a plain pointer to m_log, so it is cleared here, before the member itself
    // is destroyed.
    ~CapturedLog() { VRK::Util::CVRKLog::SetProcessLog(nullptr); }
    std::size_t Lines(const std::string& part) const
    {
        const std::string text = m_log.PendingText();
        std::size_t count = 0;
        // The search resumes behind each match, so matches do not overlap; part must not be empty,
        // or the position would stop moving.
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
            ++count;
        return count;
    }

private:
    VRK::Util::CVRKLog m_log;
};

class LocalServerGuardTest : public testing::Test {
protected:
    // A perPeer of 0 leaves the server's default share for one address. All test clients come from
    // the same loopback address, so a test that wants to fill every seat has to pass the full cap
    // here.
    std::unique_ptr<CaServer> StartApi(std::size_t perPeer = 0)
    {
        ApiServerSettings settings;
        settings.Port = 0;
        settings.MaxConnectionsPerPeer = perPeer;
        settings.Timeouts = timeouts;
        auto server = std::make_unique<CaServer>(settings, masters, market, orders, &notices);
        // A server that fails to start is turned into null, so the tests need to check only the
        // pointer.
        return server->Start() ? std::move(server) : nullptr;
    }
    std::unique_ptr<CRTDServer> StartRtd(std::size_t perPeer = 0, std::size_t most = kDefaultServerConnections)
    {
        RtdServerSettings settings;
        settings.Port = 0;
        settings.MaxConnections = most;
        settings.MaxConnectionsPerPeer = perPeer;
        settings.Timeouts = timeouts;
        auto server = std::make_unique<CRTDServer>(settings, masters, market, &notices);
        return server->Start() ? std::move(server) : nullptr;
    }
    // The seat limits measured on the test's clock, looked at every millisecond.
    void UseManualClock()
    {
        // The timeouts are copied into the settings when a server is started, so this has to be
        // called before StartApi or StartRtd. The short interval makes a running server notice an
        // advanced clock almost at once.
        timeouts.CheckEvery = std::chrono::milliseconds(1);
        timeouts.Clock = clock.Fn();
    }
    std::unique_ptr<CServerClient> RtdLoggedIn(std::uint16_t port)
    {
        auto client = ConnectGreeted(port);
        if (!client || !client->Send(MakeRtdLogin("QZX", "QZX")))
            return nullptr;
        ServerMessage reply;
        // The login reply must be the first message after the greeting; anything else counts as a
        // failed login.
        if (!client->Receive(reply) || reply.code != kRtdLoginReply)
            return nullptr;
        return client;
    }

    Fakes::FakeMasters masters;
    Fakes::FakeMarket market;
    Fakes::FakeOrders orders;
    Fakes::FakeNotices notices;
    VRK::Platform::ConnectionTimeouts timeouts = DefaultServerTimeouts();
    ManualClock clock;
};

TEST_F(LocalServerGuardTest, AnotherUsersProcessIsRefusedByBothServersAndThisUsersIsServed)
{
    if (!VRK::Test::CanRunAsOtherUser())
        GTEST_SKIP() << "another user's process needs root to start";
    auto api = StartApi();
    auto rtd = StartRtd();
    ASSERT_TRUE(api && rtd);
    for (std::uint16_t port : {api->Port(), rtd->Port()}) {
        EXPECT_EQ(VRK::Test::ConnectAsOtherUser(port), VRK::Test::OtherUserOutcome::ClosedUnread)
            << "port " << port << " let another user in";
        EXPECT_NE(ConnectGreeted(port), nullptr) << "port " << port << " refused this user";
    }
    // Greeted connections alone do not take the order seat; that needs a login.
    EXPECT_EQ(api->CurrentClient(), 0u);
}

TEST_F(LocalServerGuardTest, OverTheCapAConnectionIsClosedWhileTheIdleOnesHangOnAndAFreedSeatServesAtOnce)
{
    auto rtd = StartRtd(kDefaultServerConnections);
    ASSERT_TRUE(rtd);
    // Logged in and never reading again: what a flood of connections looks like.
    std::vector<std::unique_ptr<CServerClient>> idle;
    for (std::size_t i = 0; i < kDefaultServerConnections; ++i) {
        idle.push_back(RtdLoggedIn(rtd->Port()));
        ASSERT_TRUE(idle.back()) << "client " << i;
    }
    CServerClient over;
    // The connect itself succeeds even over the cap, because the system completes it before the
    // server can turn it away. The refusal shows only as the close that follows, so a plain client
    // is used instead of one that waits for a greeting.
    ASSERT_TRUE(over.Connect(rtd->Port()));
    EXPECT_TRUE(over.WaitClosed(std::chrono::seconds(1))) << "the 65th connection is closed at once";

    // One idle client leaves; a fresh one takes its seat and is answered within a second.
    idle.front()->Close();
    idle.erase(idle.begin());
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<CServerClient> fresh;
    // The server may not have seen the close yet, in which case the new connection is still over
    // the cap and gets closed. The loop tries again until the seat is free or the second is up.
    while (!fresh && std::chrono::steady_clock::now() - start < std::chrono::seconds(1))
        fresh = RtdLoggedIn(rtd->Port());
    ASSERT_TRUE(fresh);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // The idle ones are still there and still served.
    for (auto& client : idle)
        EXPECT_FALSE(client->WaitClosed(std::chrono::milliseconds(0)));
    // An empty master request is answered by its end alone, which shows that this connection is
    // still served and not merely open.
    EXPECT_TRUE(DrainUntilSentinel(*idle.back(), MakeMasterRequest({}), kMasterEnd).empty());
}

TEST_F(LocalServerGuardTest, TheOrderServerClosesTheConnectionOverItsCapAndKeepsTheOthers)
{
    auto api = StartApi(kDefaultServerConnections);
    ASSERT_TRUE(api);
    std::vector<std::unique_ptr<CServerClient>> idle;
    for (std::size_t i = 0; i < kDefaultServerConnections; ++i) {
        // A connection counts against the cap from the moment it is accepted, so no login is
        // needed to fill the seats.
        idle.push_back(ConnectGreeted(api->Port()));
        ASSERT_TRUE(idle.back()) << "client " << i;
    }
    CServerClient over;
    ASSERT_TRUE(over.Connect(api->Port()));
    EXPECT_TRUE(over.WaitClosed(std::chrono::seconds(1)));
    for (auto& client : idle)
        EXPECT_FALSE(client->WaitClosed(std::chrono::milliseconds(0)));
}

TEST_F(LocalServerGuardTest, ANetworkBindAddressNeedsTheUsersWordAndIsThenReported)
{
    struct Case {
        std::string configured;
        bool openToNetwork;
        std::string address;
        bool open;
    };
    // Loopback addresses are kept as configured and not reported as open, even with the user's
    // consent. A wider address without consent falls back to loopback instead of failing, and with
    // consent it is used and reported.
    const Case cases[] = {
        {"", false, "127.0.0.1", false},
        {"127.0.0.1", false, "127.0.0.1", false},
        {"127.0.0.2", false, "127.0.0.2", false},
        {"::1", false, "::1", false},
        {"0.0.0.0", false, "127.0.0.1", false},
        {"192.168.1.5", false, "127.0.0.1", false},
        {"::", false, "127.0.0.1", false},
        {"0.0.0.0", true, "0.0.0.0", true},
        {"192.168.1.5", true, "192.168.1.5", true},
        {"127.0.0.1", true, "127.0.0.1", false},
    };
    for (const Case& c : cases) {
        const ServerListenPlace place = ServerListenAddress(c.configured, c.openToNetwork, "test server");
        EXPECT_EQ(place.Address, c.address) << c.configured << " " << c.openToNetwork;
        EXPECT_EQ(place.OpenToNetwork, c.open) << c.configured << " " << c.openToNetwork;
    }
    RtdServerSettings settings;
    settings.Port = 0;
    settings.BindAddress = "0.0.0.0";
    CRTDServer refused(settings, masters, market, &notices);
    ASSERT_TRUE(refused.Start());
    EXPECT_FALSE(refused.OpenToNetwork());
    settings.OpenToNetwork = true;
    // Port 0 gives this server a port of its own, so the refused one can keep running beside it.
    CRTDServer open(settings, masters, market, &notices);
    ASSERT_TRUE(open.Start());
    EXPECT_TRUE(open.OpenToNetwork());
    EXPECT_NE(ConnectGreeted(open.Port()), nullptr) << "this user's own process still gets in";
}

TEST_F(LocalServerGuardTest, OnePeerTakesHalfTheSeatsByDefault)
{
    auto rtd = StartRtd(0, 8);
    ASSERT_TRUE(rtd);
    std::vector<std::unique_ptr<CServerClient>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(ConnectGreeted(rtd->Port()));
        ASSERT_TRUE(held.back()) << "client " << i;
    }
    // Four of the eight seats are still free, so it is the share of one address that closes this
    // connection and not the total cap.
    CServerClient fifth;
    ASSERT_TRUE(fifth.Connect(rtd->Port()));
    EXPECT_TRUE(fifth.WaitClosed(std::chrono::seconds(5))) << "127.0.0.1 already holds half of the 8 seats";
}

TEST_F(LocalServerGuardTest, RtdSeatsHeldWithoutALoginAreFreedAndTheRealClientsQuietSeatIsKept)
{
    using std::chrono::seconds;
    UseManualClock();
    // The per-peer limit equals the cap, so that the hoarders can take all eight seats from one
    // address.
    auto rtd = StartRtd(8, 8);
    ASSERT_TRUE(rtd);
    BroadCastRecord quote{};
    quote.Key = MakeContractKey("NSE:FO", "1001");
    market.Cache(quote);
    // Every seat held: half by clients that never log in, half by ones that trickle a login.
    std::vector<std::unique_ptr<CServerClient>> hoarders;
    const ClientPacket login = MakeRtdLogin("QZX", "QZX");
    for (int i = 0; i < 8; ++i) {
        hoarders.push_back(ConnectGreeted(rtd->Port()));
        ASSERT_TRUE(hoarders.back()) << "hoarder " << i;
        if (i % 2 == 1) {
            // Five bytes are only the beginning of a login packet. The odd-numbered clients thus
            // look busy without ever completing a login, and the deadline must still catch them.
            ASSERT_TRUE(hoarders.back()->Send(ClientPacket(login.begin(), login.begin() + 5)));
        }
    }
    CServerClient early;
    ASSERT_TRUE(early.Connect(rtd->Port()));
    EXPECT_TRUE(early.WaitClosed(std::chrono::seconds(5))) << "no seat is free yet";

    // The server's time moves only through Advance, so both the silent and the trickling clients
    // reach the deadline here without a real wait.
    clock.Advance(kServerLoginDeadline);
    for (auto& hoarder : hoarders)
        EXPECT_TRUE(hoarder->WaitClosed()) << "a seat held without a login is given back";

    // The real client logs in and subscribes; beside it one that logs in and does nothing,
    // and one that logs in and sends its heart-beats.
    auto real = RtdLoggedIn(rtd->Port());
    auto idle = RtdLoggedIn(rtd->Port());
    auto beating = RtdLoggedIn(rtd->Port());
    ASSERT_TRUE(real && idle && beating);
    real->Send(MakeSubscribe("NSE:FO", "1001"));
    // The answer is the quote cached before the subscription, which proves that the subscription
    // was taken before the clock moves on.
    const std::vector<ServerMessage> cached = DrainUntilSentinel(*real, MakeMasterRequest({}), kMasterEnd);
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(cached[0].code, kDepth);
    // Each step is 100 seconds. The beating client is heard from in every step and stays, while
    // the idle one has been silent for 200 seconds by the second beat and must be gone.
    for (int beat = 1; beat <= 5; ++beat) {
        clock.Advance(seconds(100));
        ASSERT_TRUE(beating->Send(MakeCodeRequest(kHeartBeat)));
        EXPECT_TRUE(DrainUntilSentinel(*beating, MakeMasterRequest({}), kMasterEnd).empty()) << "beat " << beat;
        if (beat == 2) {
            EXPECT_TRUE(idle->WaitClosed()) << "logged in, served nothing and silent past the idle limit";
        }
    }
    // Only the subscription speaks for the real client now: it has sent nothing since its drain,
    // through the five steps and these eight hours.
    clock.Advance(std::chrono::hours(8));
    rtd->PushRecord(quote);
    ServerMessage pushed;
    ASSERT_TRUE(real->Receive(pushed)) << "the subscribed client keeps its seat through hours of quiet";
    EXPECT_EQ(pushed.code, kDepth);
}

TEST_F(LocalServerGuardTest, TheOrderSeatIsKeptQuietWhileHoardersAndARefusedSecondClientAreClosed)
{
    UseManualClock();
    auto api = StartApi();
    ASSERT_TRUE(api);
    auto hoarder = ConnectGreeted(api->Port());
    auto client = ConnectGreeted(api->Port());
    auto second = ConnectGreeted(api->Port());
    ASSERT_TRUE(hoarder && client && second);
    std::vector<ServerMessage> replies;
    ASSERT_TRUE(client->Send(MakeApiLogin()));
    // Waiting for this reply before the second login settles which of the two gets the seat.
    ASSERT_TRUE(client->ReceiveUntil(kApiLoginReply, replies));
    ASSERT_TRUE(second->Send(MakeApiLogin()));
    ASSERT_TRUE(second->ReceiveUntil(12, replies)) << "the seat is taken";
    ASSERT_TRUE(Eventually([&] { return api->CurrentClient() != 0; }));

    // Only the hoarder falls to this deadline. The second client did send a login, so although
    // refused it is held to the idle limit, which the next advance reaches.
    clock.Advance(kServerLoginDeadline);
    EXPECT_TRUE(hoarder->WaitClosed());
    clock.Advance(kServerIdleLimit);
    EXPECT_TRUE(second->WaitClosed()) << "refused the seat and idle";
    clock.Advance(std::chrono::hours(8));
    // The order listing is served only to the client in the seat, so its end shows both that the
    // connection lives and that the seat was kept.
    EXPECT_TRUE(DrainUntilSentinel(*client, MakeCodeRequest(8000), 8002).empty())
        << "the client in the seat is served after hours of quiet";
}

TEST_F(LocalServerGuardTest, AFloodOfFaultsLeavesAClientsFirstLinesAndThenACount)
{
    // Declared before the server, the log is destroyed after it, so the server does not outlive
    // the log it writes to.
    CapturedLog log;
    auto rtd = StartRtd();
    ASSERT_TRUE(rtd);
    auto client = ConnectGreeted(rtd->Port());
    ASSERT_TRUE(client);
    // Subscriptions before the login: each one is dropped with a fault.
    constexpr int kFaults = 1000;
    ClientPacket flood;
    const ClientPacket early = MakeSubscribe("NSE:FO", "1001");
    // The requests are joined into one buffer and sent as a single stream; the server has to split
    // them again and handles them in order.
    for (int i = 0; i < kFaults; ++i)
        flood.insert(flood.end(), early.begin(), early.end());
    ASSERT_TRUE(client->Send(flood));
    ASSERT_TRUE(client->Send(MakeRtdLogin("QZX", "QZX")));
    ServerMessage reply;
    // The login was sent last on the same connection, so its reply means that all 1000 faults have
    // already been raised.
    ASSERT_TRUE(client->Receive(reply));
    ASSERT_EQ(reply.code, kRtdLoginReply) << "everything before the login was read";
    EXPECT_EQ(log.Lines("before its login: dropped"), kClientFaultsLogged);

    client->Close();
    // The lines already logged whole are not counted again: 1000 less kClientFaultsLogged remain
    // for the closing count.
    const std::string count = std::to_string(kFaults - kClientFaultsLogged) + " more faults of this client";
    ASSERT_TRUE(Eventually([&] { return log.Lines(count) == 1; })) << "the rest told as a count once it is gone";
    // The count line quotes the last fault, so it contains the same phrase and adds one to the
    // matches.
    EXPECT_EQ(log.Lines("before its login: dropped"), kClientFaultsLogged + 1);
}

}  // namespace
}  // namespace VRK::Net
