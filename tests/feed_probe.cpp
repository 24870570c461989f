#include "feed_probe.h"

#include <chrono>
#include <thread>
#include <vector>

#include "net/broadcast/broadcast_client.h"
#include "net/broadcast/keyed_record_queue.h"
#include "net/broadcast/plugin_record_dispatch.h"
#include "net/broadcast/session_hub.h"
#include "net/tests/plugin_record_dispatch_fakes.h"
#include "tools/broadcast_server.h"

namespace VRK::Testing {

namespace {

template <class Condition>
bool Poll(Condition condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

std::string ProbeQuoteFeed(VRK::Net::SessionHub& net, VRK::Loopback::CBroadcastServer& server)
{
    using namespace VRK::Net;
    if (!net.Broadcast().Running())
        return "no broadcast client";
    std::uint16_t udpPort = 0;
    const auto feedPort = [&] {
        net.Broadcast().Use([&](CaBroadcast& client) { udpPort = client.UdpPort(); });
        return udpPort;
    };
    if (!Poll([&] { return server.Count(kBcastLogin) >= 1 && feedPort() != 0; }))
        return "no broadcast login or feed";
    const BroadCastRecord quote = VRK::Loopback::MakeLoopbackQuote(3, 1);
    if (!net.Broadcast().AddBroadCastRequest(quote.Key, kSubscribeDepth, 0))
        return "no broadcast client to subscribe";
    if (!server.SendUdpRecord(&quote, sizeof quote, udpPort, true))
        return "datagram not sent";
    if (!Poll([&] { return net.Feed().DepthCache().Contains(quote.Key); }))
        return "quote not received";
    std::vector<BroadCastRecord> scratch;
    CRecordingPluginDispatch host;
    if (DrainDepthQueue(net.Feed().DepthQueue(), scratch, &host) != 1 || host.Depth().size() != 1)
        return "quote not queued";
    return {};
}

}  // namespace VRK::Testing
