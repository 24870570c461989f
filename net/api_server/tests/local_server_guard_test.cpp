// The local servers' guards: only this user's processes get in, a flood of connections is
// cut at the cap without stalling the server, and a network bind needs the user's word.
#include <gtest/gtest.h>

#include <chrono>

#include "net/api_server/api_order_server.h"
#include "net/api_server/rtd_server.h"
#include "platform/tests/other_user_client.h"
#include "server_fakes.h"
#include "server_test_support.h"

namespace VRK::Net {
namespace {

using namespace VRK::Loopback;
using namespace VRK::Net::Testing;

constexpr std::uint16_t kRtdLoginReply = 211;
constexpr std::uint16_t kMasterEnd = 7002;

class LocalServerGuardTest : public testing::Test {
protected:
    std::unique_ptr<CaServer> StartApi()
    {
        ApiServerSettings settings;
        settings.Port = 0;
        auto server = std::make_unique<CaServer>(settings, masters, market, orders, &notices);
        return server->Start() ? std::move(server) : nullptr;
    }
    std::unique_ptr<CRTDServer> StartRtd()
    {
        RtdServerSettings settings;
        settings.Port = 0;
        auto server = std::make_unique<CRTDServer>(settings, masters, market, &notices);
        return server->Start() ? std::move(server) : nullptr;
    }
    std::unique_ptr<CServerClient> RtdLoggedIn(std::uint16_t port)
    {
        auto client = ConnectGreeted(port);
        if (!client || !client->Send(MakeRtdLogin("QZX", "QZX")))
            return nullptr;
        ServerMessage reply;
        if (!client->Receive(reply) || reply.code != kRtdLoginReply)
            return nullptr;
        return client;
    }

    Fakes::FakeMasters masters;
    Fakes::FakeMarket market;
    Fakes::FakeOrders orders;
    Fakes::FakeNotices notices;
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
    EXPECT_EQ(api->CurrentClient(), 0u);
}

TEST_F(LocalServerGuardTest, OverTheCapAConnectionIsClosedWhileTheIdleOnesHangOnAndAFreedSeatServesAtOnce)
{
    auto rtd = StartRtd();
    ASSERT_TRUE(rtd);
    // Logged in and never reading again: what a flood of connections looks like.
    std::vector<std::unique_ptr<CServerClient>> idle;
    for (std::size_t i = 0; i < kDefaultServerConnections; ++i) {
        idle.push_back(RtdLoggedIn(rtd->Port()));
        ASSERT_TRUE(idle.back()) << "client " << i;
    }
    CServerClient over;
    ASSERT_TRUE(over.Connect(rtd->Port()));
    EXPECT_TRUE(over.WaitClosed(std::chrono::seconds(1))) << "the 65th connection is closed at once";

    // One idle client leaves; a fresh one takes its seat and is answered within a second.
    idle.front()->Close();
    idle.erase(idle.begin());
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<CServerClient> fresh;
    while (!fresh && std::chrono::steady_clock::now() - start < std::chrono::seconds(1))
        fresh = RtdLoggedIn(rtd->Port());
    ASSERT_TRUE(fresh);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // The idle ones are still there and still served.
    for (auto& client : idle)
        EXPECT_FALSE(client->WaitClosed(std::chrono::milliseconds(0)));
    EXPECT_TRUE(DrainUntilSentinel(*idle.back(), MakeMasterRequest({}), kMasterEnd).empty());
}

TEST_F(LocalServerGuardTest, TheOrderServerClosesTheConnectionOverItsCapAndKeepsTheOthers)
{
    auto api = StartApi();
    ASSERT_TRUE(api);
    std::vector<std::unique_ptr<CServerClient>> idle;
    for (std::size_t i = 0; i < kDefaultServerConnections; ++i) {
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
    CRTDServer open(settings, masters, market, &notices);
    ASSERT_TRUE(open.Start());
    EXPECT_TRUE(open.OpenToNetwork());
    EXPECT_NE(ConnectGreeted(open.Port()), nullptr) << "this user's own process still gets in";
}

}  // namespace
}  // namespace VRK::Net
