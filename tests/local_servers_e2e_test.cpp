// The local API order and RTD servers of a logged-in session: the session's start calls
// make them on 127.0.0.1 alone, our client logs in on both, and a quote the broadcast
// server sends on its TCP session reaches the RTD client that subscribed it.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/local_servers.h"
#include "app/session_root.h"
#include "base/session_codes/window_messages.h"
#include "base/tests/packed_value.h"
#include "base/wire/rc4_key.h"
#include "feed_probe.h"
#include "net/access/sequence_services.h"
#include "net/broadcast/session_hub.h"
#include "net/tests/recording_frame.h"
#include "tests/loopback_end_to_end.h"
#include "tools/access_server.h"
#include "tools/api_client/api_client.h"
#include "tools/broadcast_server.h"
#include "tools/login_scenario.h"
#include "tools/login_session.h"

using VRK::Testing::ByValue;

namespace VRK::Testing {
namespace {

using namespace VRK::Net;
using namespace VRK::Loopback;
namespace fs = std::filesystem;

// The start calls of the download sequence, handed to the local servers.
class ServerStarts final : public ISequenceServices {
public:
    void StartRtdServer(int) override
    {
        if (servers != nullptr)
            servers->StartRtdServer();
    }
    void StartOrderServer(int) override
    {
        if (servers != nullptr)
            servers->StartOrderServer();
    }
    KORV::CLocalServers* servers = nullptr;
};

// A port nobody listens on right now.
std::uint16_t FreePort()
{
    CAccessServer probe(std::make_shared<CConnectScenario>(), {});
    probe.Start(0);
    const std::uint16_t port = probe.Port();
    probe.Stop();
    return port;
}

// The local addresses listening on the port, from /proc/net/tcp ("0100007F" is 127.0.0.1).
std::vector<std::string> ListeningAddresses(std::uint16_t port)
{
    std::vector<std::string> addresses;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const auto colon = local.find(':');
        if (state == "0A" && colon != std::string::npos && std::stoul(local.substr(colon + 1), nullptr, 16) == port)
            addresses.push_back(local.substr(0, colon));
    }
    return addresses;
}

class LocalServersEndToEnd : public VRK::Loopback::Testing::LoopbackEndToEnd {
protected:
    void SetUp() override
    {
        VRK::Net::FreePostedPayloads(frame);
        ASSERT_NO_FATAL_FAILURE(StartServers("korvu_servers"));
    }

    VRK::Platform::CRecordingTarget frame;
    CLockedPositionEngine positions;
};

TEST_F(LocalServersEndToEnd, AfterTheLogInBothServersListenOnLoopbackAndQuotesReachTheRtdClient)
{
    ServerStarts starts;
    KORV::SessionRootSeams seams;
    seams.MainFrame = &frame;
    seams.Positions = &positions;
    seams.Services = &starts;
    KORV::SessionRootOptions options;
    options.StoreFolder = root.string();
    options.ConfigIniPath = (root / "config.ini").string();
    options.Settings.EnableOrderPlace = true;
    options.Settings.OrderPort = kDefaultOrderPort;
    options.Settings.EnableRtd = true;
    options.Settings.RtdPort = kDefaultRtdPort;
    auto sessions = std::make_unique<KORV::CSessionRoot>(seams, options);
    KORV::LocalServerSettings settings;
    settings.EnableOrderPlace = true;
    settings.Port = FreePort();
    settings.EnableRtd = true;
    settings.RtdPort = FreePort();
    auto servers = std::make_unique<KORV::CLocalServers>(*sessions, &frame, nullptr, [settings] { return settings; });
    starts.servers = servers.get();

    ASSERT_TRUE(sessions->LogIn(scenario->Options().LoginId, "pass-word-1", access->Address()));
    ASSERT_TRUE(WaitUntil([&] { return frame.Count(WM_LOGIN_COMPLETED) == 1; }));
    ASSERT_EQ(ProbeQuoteFeed(sessions->Net(), broadcast), "");
    // The download sequence starts the servers on the session's thread, after the log-in.
    ASSERT_TRUE(WaitUntil([&] { return sessions->Net().Broadcast().RtdSink() != nullptr; }));
    EXPECT_EQ(ListeningAddresses(static_cast<std::uint16_t>(settings.Port)), std::vector<std::string>{"0100007F"});
    EXPECT_EQ(ListeningAddresses(static_cast<std::uint16_t>(settings.RtdPort)), std::vector<std::string>{"0100007F"});
    EXPECT_TRUE(sessions->Net().Broadcast().RtdEnabled());
    EXPECT_NE(sessions->Net().Broadcast().RtdSink(), nullptr);

    CServerClient api;
    ASSERT_TRUE(api.Connect(static_cast<std::uint16_t>(settings.Port)));
    api.Send(MakeApiLogin());
    std::vector<ServerMessage> messages;
    ASSERT_TRUE(api.ReceiveUntil(101, messages));
    ServerLoginReply reply;
    ASSERT_TRUE(ReadLoginReply(messages.back(), reply));
    EXPECT_FALSE(reply.exchanges.empty());

    CServerClient rtd;
    ASSERT_TRUE(rtd.Connect(static_cast<std::uint16_t>(settings.RtdPort)));
    rtd.Send(MakeRtdLogin("QZX", "QZX"));
    messages.clear();
    ASSERT_TRUE(rtd.ReceiveUntil(211, messages));
    ASSERT_TRUE(ReadLoginReply(messages.back(), reply));
    ASSERT_EQ(reply.accepted, 1);
    const BroadCastRecord quote = MakeLoopbackQuote(0, 7);
    rtd.Send(MakeSubscribe(quote.Key.Exchange, quote.Key.SecurityID));
    rtd.Send(MakeMasterRequest({}));
    messages.clear();
    ASSERT_TRUE(rtd.ReceiveUntil(7002, messages));
    // The subscription asked the broadcast server for the contract's depth.
    EXPECT_TRUE(broadcast.WaitFor([](const std::vector<BroadcastRequest>& requests) { return !requests.empty(); }));
    ASSERT_TRUE(broadcast.SendQuotes(&quote, 1));
    ServerMessage pushed;
    BroadCastRecord record{};
    do {
        ASSERT_TRUE(rtd.Receive(pushed));
    } while (pushed.code != 5000);
    ASSERT_TRUE(ReadDepthRecord(pushed, record));
    EXPECT_STREQ(record.Key.SecurityID, quote.Key.SecurityID);
    EXPECT_EQ(ByValue(record.LTP), ByValue(quote.LTP));

    // The frame's close: the broadcast client stops, then the servers go.
    servers->StopAll();
    EXPECT_EQ(sessions->Net().Broadcast().RtdSink(), nullptr);
    EXPECT_FALSE(sessions->Net().Broadcast().Running());
    EXPECT_TRUE(rtd.WaitClosed());
    EXPECT_TRUE(sessions->Shutdown());
}

}  // namespace
}  // namespace VRK::Testing
