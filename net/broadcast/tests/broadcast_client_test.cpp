#include <gtest/gtest.h>

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include "base/wire/tag_value.h"

#include "base/session_codes/window_messages.h"
#include "base/tags.h"
#include "base/tests/packed_value.h"
#include "net/broadcast/broadcast_client.h"
#include "net/broadcast/held_contracts.h"
#include "net/broadcast/plugin_record_dispatch.h"
#include "net/broadcast/session_hub.h"
#include "net/tests/net_test_util.h"
#include "net/tests/plugin_record_dispatch_fakes.h"
#include "net/transport/service_records.h"
#include "platform/message_target.h"
#include "platform/tests/recording_target.h"
#include "tools/broadcast_server.h"

using VRK::Testing::ByValue;

using namespace VRK::Net;
using VRK::Base::CTagValueMessage;
using VRK::Loopback::BroadcastRequest;
using VRK::Loopback::CBroadcastServer;
using VRK::Loopback::MakeLoopbackQuote;
using VRK::Net::Test::WaitUntil;

namespace {

bool SameKey(const ContractKey& a, const ContractKey& b) { return ContractKeyEqual{}(a, b); }

// A socket bound to a free port of the address, not shared and never listening.
int BindFreePort(int type, std::uint32_t address, std::uint16_t& port)
{
    const int fd = ::socket(AF_INET, type, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(address);
    socklen_t length = sizeof local;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        port = 0;
        return fd;
    }
    port = ntohs(local.sin_port);
    return fd;
}

// A broadcast client on its own globals, against a loopback server.
class BroadcastFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        globals.SetPluginHost(&host);
        globals.SetMainFrame(&frame);
        globals.Login().SetLoginId("dealer1");
        globals.Login().SetUserExchanges({"NSECM", "NSEFO"});
        frame.SetHandler([](const VRK::Platform::CRecordingTarget::Entry& e) -> VRK::Platform::LRESULT {
            if (e.message == WM_SESSION_NOTIFICATION) {
                delete reinterpret_cast<std::string*>(e.wParam);
                delete reinterpret_cast<std::string*>(e.lParam);
            }
            return 0;
        });
        // The tests send the gateway states themselves, and count what each one does.
        server.SetGatewayReports(false);
        ASSERT_TRUE(server.Start());
        client = std::make_unique<CaBroadcast>(globals);
        client->SetReconnectWait(std::chrono::milliseconds(30));
        client->SetSnapshotTimeouts(std::chrono::milliseconds(2000), std::chrono::milliseconds(2000));
    }
    void TearDown() override { client.reset(); }

    std::string Address() const { return "127.0.0.1:" + std::to_string(server.Port()); }
    void Connect()
    {
        ASSERT_TRUE(client->InitializeBroadCast(Address()));
        ASSERT_TRUE(server.WaitFor([](const auto& r) { return !r.empty() && r[0].code == kBcastLogin; }));
    }
    // Starts the UDP feed through the server's code-10 announcement of 127.0.0.1:<any port>.
    void ConnectWithFeed()
    {
        server.SetMulticastGroup("127.0.0.1:0");
        Connect();
        ASSERT_TRUE(WaitUntil([&] { return client->UdpPort() != 0; }));
    }
    std::vector<BroadcastRequest> Of(std::uint16_t code)
    {
        std::vector<BroadcastRequest> out;
        for (const auto& r : server.Requests()) {
            if (r.code == code)
                out.push_back(r);
        }
        return out;
    }

    // The process's binary log while the test runs; it outlives the client's threads.
    VRK::Net::Test::CRecordingLogBin binLog;
    SessionHub globals;
    CRecordingPluginDispatch host;
    VRK::Platform::CRecordingTarget frame;
    CBroadcastServer server;
    std::unique_ptr<CaBroadcast> client;
};

}  // namespace

TEST_F(BroadcastFixture, LoginCarriesUserAndExchanges)
{
    Connect();
    const auto login = Of(kBcastLogin).at(0);
    EXPECT_EQ(login.userId, "dealer1");
    EXPECT_EQ(login.exchanges, "NSECM,NSEFO");
    EXPECT_TRUE(client->SubscriptionsEnabled());
    EXPECT_TRUE(WaitUntil([&] { return frame.Count(WM_BROADCAST_CONNECTED) == 1; }));
}

TEST_F(BroadcastFixture, SubscriptionsAreReferenceCounted)
{
    Connect();
    const ContractKey key = MakeContractKey("NSEFO", "35001");
    client->AddBroadCastRequest(key, kSubscribeDepth, 0);
    client->AddBroadCastRequest(key, kSubscribeDepth, 0);
    client->RemoveBroadCastRequest(key, kSubscribeDepth);
    client->RemoveBroadCastRequest(key, kSubscribeDepth);
    client->RemoveBroadCastRequest(key, kSubscribeDepth);  // nothing left: sends nothing
    client->RemoveBroadCastRequest(MakeContractKey("NSEFO", "1"), kSubscribeWatch);
    // A marker behind them: everything before it has arrived.
    client->AddFilterRequest(key);
    ASSERT_TRUE(server.WaitFor([](const auto& r) { return r.back().code == kBcastFilter; }));

    const auto subscribes = Of(kBcastDepth);
    ASSERT_EQ(subscribes.size(), 1u);
    EXPECT_EQ(subscribes[0].depthType, 2);
    EXPECT_TRUE(SameKey(subscribes[0].key, key));
    const auto removes = Of(kBcastDepthRemove);
    ASSERT_EQ(removes.size(), 1u);
    EXPECT_EQ(removes[0].flag, -1);
    EXPECT_EQ(Of(kBcastWatch).size(), 0u);
}

TEST_F(BroadcastFixture, SubscribeAndRemoveRequestsOfEachType)
{
    Connect();
    const ContractKey key = MakeContractKey("NSECM", "22");
    struct Case {
        std::uint32_t type;
        std::uint16_t subscribe;
        int subscribeFlag;
        std::uint16_t remove;
        int removeFlag;
    };
    const Case cases[] = {
        {kSubscribeWatch, kBcastWatch, -1, kBcastWatch, 1},
        {kSubscribePlugin, kBcastPluginSubscribe, 9, kBcastPluginSubscribe, -1},
        {kSubscribeIndex, kBcastIndex, -1, kBcastIndex, 1},
        {kSubscribeTer, kBcastTer, -1, kBcastTerRemove, 1},
    };
    for (const Case& c : cases) {
        server.ClearRequests();
        client->AddBroadCastRequest(key, c.type, 9);
        client->RemoveBroadCastRequest(key, c.type);
        ASSERT_TRUE(server.WaitFor([](const auto& r) { return r.size() >= 2; })) << c.type;
        const auto r = server.Requests();
        EXPECT_EQ(r[0].code, c.subscribe) << c.type;
        EXPECT_EQ(r[0].flag, c.subscribeFlag) << c.type;
        EXPECT_EQ(r[1].code, c.remove) << c.type;
        EXPECT_EQ(r[1].flag, c.removeFlag) << c.type;
        EXPECT_TRUE(SameKey(r[1].key, key));
    }
}

TEST_F(BroadcastFixture, ReconnectResubscribesEachContractOnceAfterLogin)
{
    const ContractKey depth = MakeContractKey("NSEFO", "1");
    const ContractKey index = MakeContractKey("NSECM", "Nifty 50");
    const ContractKey watch = MakeContractKey("NSECM", "3");
    globals.Feed().DepthQueue().SetKeyType(depth, kSubscribeDepth);
    globals.Feed().IndexQueue().SetKeyType(index, kSubscribeIndex);
    globals.Feed().WatchQueue().SetKeyType(watch, kSubscribeWatch);
    Connect();
    auto complete = [](const auto& r) { return r.size() >= 4; };
    ASSERT_TRUE(server.WaitFor(complete));

    // Counts from before the drop must not suppress the new session's requests.
    client->AddBroadCastRequest(depth, kSubscribeDepth, 0);
    server.ClearRequests();
    server.DropConnections();
    ASSERT_TRUE(server.WaitFor(complete));
    // Nothing more follows the four.
    client->AddFilterRequest(depth);
    ASSERT_TRUE(server.WaitFor([](const auto& r) { return r.back().code == kBcastFilter; }));

    const auto r = server.Requests();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].code, kBcastLogin);
    EXPECT_EQ(r[1].code, kBcastDepth);
    EXPECT_TRUE(SameKey(r[1].key, depth));
    EXPECT_EQ(r[2].code, kBcastIndex);
    EXPECT_TRUE(SameKey(r[2].key, index));
    EXPECT_EQ(r[3].code, kBcastWatch);
    EXPECT_TRUE(SameKey(r[3].key, watch));
}

// Contracts held outside the queues' key tables (the positions' own subscriptions).
class CHeldList final : public IHeldContracts {
public:
    explicit CHeldList(std::vector<ContractKey> keys) : m_keys(std::move(keys)) {}
    std::vector<ContractKey> HeldContracts() const override { return m_keys; }

private:
    std::vector<ContractKey> m_keys;
};

TEST_F(BroadcastFixture, EveryConnectionSubscribesTheHeldContractsOnceEach)
{
    const ContractKey held = MakeContractKey("NSECM", "11");
    const ContractKey alsoKeyed = MakeContractKey("NSECM", "12");  // a plug-in watches it too
    CHeldList holder({held, alsoKeyed});
    globals.Feed().HeldContracts().Set(&holder);
    globals.Feed().WatchQueue().SetKeyType(alsoKeyed, kSubscribeWatch);
    const auto watchesOf = [&](const ContractKey& key) {
        int count = 0;
        for (const auto& r : Of(kBcastWatch))
            count += SameKey(r.key, key) ? 1 : 0;
        return count;
    };
    // A filter request behind the connect's requests: everything before it has arrived.
    const auto settled = [&] {
        client->AddFilterRequest(held);
        return server.WaitFor([](const auto& r) { return !r.empty() && r.back().code == kBcastFilter; });
    };
    Connect();
    ASSERT_TRUE(server.WaitFor([](const auto& r) { return r.size() >= 3; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(watchesOf(held), 1);
    EXPECT_EQ(watchesOf(alsoKeyed), 1);

    // The server forgot them with the line: the next connection asks for both again, once.
    server.ClearRequests();
    server.DropConnections();
    ASSERT_TRUE(server.WaitFor([](const auto& r) { return r.size() >= 3; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(Of(kBcastLogin).size(), 1u);
    EXPECT_EQ(watchesOf(held), 1);
    EXPECT_EQ(watchesOf(alsoKeyed), 1);

    // A holder that left is asked no more.
    globals.Feed().HeldContracts().Set(nullptr);
    server.ClearRequests();
    server.DropConnections();
    ASSERT_TRUE(server.WaitFor([](const auto& r) { return r.size() >= 2; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(watchesOf(held), 0);
    EXPECT_EQ(watchesOf(alsoKeyed), 1);
}

// The status bar's lamp hears of a dropped line, and of the connect that follows it.
TEST_F(BroadcastFixture, ADroppedLineIsToldToTheFrameBeforeTheReconnect)
{
    Connect();
    ASSERT_TRUE(WaitUntil([&] { return frame.Count(WM_BROADCAST_CONNECTED) == 1; }));
    EXPECT_EQ(frame.Count(WM_BROADCAST_STATE), 0u);
    server.DropConnections();
    ASSERT_TRUE(WaitUntil([&] { return frame.Count(WM_BROADCAST_CONNECTED) == 2; }));
    std::vector<std::uint32_t> order;
    for (const auto& entry : frame.Entries()) {
        if (entry.message == WM_BROADCAST_STATE || entry.message == WM_BROADCAST_CONNECTED)
            order.push_back(entry.message);
        if (entry.message == WM_BROADCAST_STATE) {
            EXPECT_EQ(entry.wParam, kBroadcastLineDown);
            EXPECT_FALSE(entry.sent);
        }
    }
    EXPECT_EQ(order, (std::vector<std::uint32_t>{WM_BROADCAST_CONNECTED, WM_BROADCAST_STATE, WM_BROADCAST_CONNECTED}));
}

// A peer that takes the connection and then says nothing: the line is dead although its
// socket stays open.
TEST_F(BroadcastFixture, ALineWhoseHeartBeatsGoUnansweredIsCutAndConnectedAgain)
{
    std::uint16_t port = 0;
    const int listener = BindFreePort(SOCK_STREAM, INADDR_LOOPBACK, port);
    ASSERT_NE(port, 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    client->SetHeartBeatInterval(std::chrono::milliseconds(20));
    ASSERT_TRUE(client->InitializeBroadCast("127.0.0.1:" + std::to_string(port)));
    ASSERT_TRUE(WaitUntil([&] { return frame.Count(WM_BROADCAST_CONNECTED) >= 1; }));
    ASSERT_TRUE(WaitUntil([&] { return frame.Count(WM_BROADCAST_STATE) >= 1; }));
    for (const auto& entry : frame.Entries()) {
        if (entry.message == WM_BROADCAST_STATE) {
            EXPECT_EQ(entry.wParam, kBroadcastLineDown);
        }
    }
    // The client connects again on its own (the listener's backlog takes it).
    EXPECT_TRUE(WaitUntil([&] { return frame.Count(WM_BROADCAST_CONNECTED) >= 2; }));
    client.reset();
    ::close(listener);
}

TEST_F(BroadcastFixture, ALineThatAnswersItsHeartBeatsStaysUp)
{
    // Long enough that an answer held up by a loaded machine (a sanitizer build beside a
    // full test run) still comes within the four beats the client allows.
    client->SetHeartBeatInterval(std::chrono::milliseconds(150));
    Connect();
    // Quiet but answering: many cycles pass, each heart-beat answered.
    ASSERT_TRUE(server.WaitFor([](const auto& r) {
        return std::count_if(r.begin(), r.end(), [](const auto& x) { return x.code == kCodeHeartBeat; }) >= 6;
    }));
    EXPECT_EQ(frame.Count(WM_BROADCAST_STATE), 0u);
    EXPECT_EQ(server.AcceptedCount(), 1u);
}

TEST_F(BroadcastFixture, CompressedUdpRecordReachesDepthQueueAndCacheIntact)
{
    ConnectWithFeed();
    const BroadCastRecord quote = MakeLoopbackQuote(7, 3);
    client->AddBroadCastRequest(quote.Key, kSubscribeDepth, 0);
    globals.Feed().WatchCallbacks().AddRef(quote.Key, [](void*) {});
    ASSERT_TRUE(server.SendUdpRecord(&quote, sizeof quote, client->UdpPort(), true));
    // The watch's pull answering is the last step of a datagram's handling.
    BroadCastRecord watch;
    ASSERT_TRUE(WaitUntil([&] { return CopyWatchRecord(globals.Feed().DepthQueue(), globals.Feed().WatchCache(), quote.Key, watch); }));

    std::vector<BroadCastRecord> scratch;
    EXPECT_EQ(DrainDepthQueue(globals.Feed().DepthQueue(), scratch, &host), 1u);
    ASSERT_EQ(host.Depth().size(), 1u);
    EXPECT_EQ(0, std::memcmp(&host.Depth()[0], &quote, sizeof quote));
    BroadCastRecord cached;
    ASSERT_TRUE(globals.Feed().DepthCache().Copy(quote.Key, cached));
    EXPECT_EQ(0, std::memcmp(&cached, &quote, sizeof quote));
    // Plug-ins saw it at once; the watch side got the record, and its drain gives it.
    ASSERT_EQ(host.Immediate().size(), 1u);
    EXPECT_EQ(ByValue(watch.LTP), ByValue(quote.LTP));
    EXPECT_EQ(DrainFollowedWatch(globals.Feed().DepthQueue(), scratch, &host), 1u);
    ASSERT_EQ(host.Watch().size(), 1u);
    EXPECT_EQ(0, std::memcmp(&host.Watch()[0], &quote, sizeof quote));
    EXPECT_TRUE(globals.Broadcast().Link().UdpActive());

    // The first arrival dropped the TCP subscription once; the second sends nothing; a new
    // subscription is dropped again by its next arrival.
    ASSERT_TRUE(server.WaitFor([](const auto& r) { return r.back().code == kBcastDepthRemove; }));
    const BroadCastRecord later = MakeLoopbackQuote(7, 4);
    ASSERT_TRUE(server.SendUdpRecord(&later, sizeof later, client->UdpPort(), false));
    ASSERT_TRUE(WaitUntil([&] {
        BroadCastRecord w;
        return CopyWatchRecord(globals.Feed().DepthQueue(), globals.Feed().WatchCache(), later.Key, w) && w.LTP == later.LTP;
    }));
    client->RemoveBroadCastRequest(quote.Key, kSubscribeDepth);
    EXPECT_FALSE(globals.Feed().DepthCache().Contains(quote.Key));
    client->AddBroadCastRequest(quote.Key, kSubscribeDepth, 0);
    ASSERT_TRUE(server.SendUdpRecord(&quote, sizeof quote, client->UdpPort(), true));
    ASSERT_TRUE(server.WaitFor([](const auto& r) {
        int drops = 0;
        for (const auto& x : r)
            drops += x.code == kBcastDepthRemove && x.flag == 1;
        return drops == 2;
    }));
    const auto drops = Of(kBcastDepthRemove);
    ASSERT_EQ(drops.size(), 3u);  // UDP drop, the user's removal, UDP drop
    EXPECT_EQ(drops[0].flag, 1);
    EXPECT_EQ(drops[1].flag, -1);
    EXPECT_EQ(drops[2].flag, 1);
}

TEST_F(BroadcastFixture, SessionEventsGoToTheBinaryLog)
{
    ConnectWithFeed();
    const BroadCastRecord quote = MakeLoopbackQuote(7, 3);
    const std::string exchange = quote.Key.Exchange, security = quote.Key.SecurityID;
    client->AddBroadCastRequest(quote.Key, kSubscribeDepth, 0);
    ASSERT_TRUE(server.SendUdpRecord(&quote, sizeof quote, client->UdpPort(), false));
    const std::vector<std::string> drop = {"UDP recv Send RemoveBcastRequest:Exchange: ", exchange,
                                           " Security: ", security};
    ASSERT_TRUE(WaitUntil([&] { return binLog.Has(drop); }));
    client->RemoveBroadCastRequest(quote.Key, kSubscribeDepth);

    CTagValueMessage gateway(0);
    gateway.Add(VRK::Tag::MessageCode, kBcastGatewayState);
    gateway.Add(VRK::Tag::GatewayState, std::int32_t{kGatewayOpen});
    gateway.AddStdString(VRK::Tag::Exchange, "NSECM");
    gateway.AddStdString(VRK::Tag::UserID, "CTCL1");
    ASSERT_TRUE(server.SendToAll(gateway));
    ASSERT_TRUE(WaitUntil([&] { return frame.Count(WM_BROADCAST_GATEWAY_STATE) == 1; }));

    EXPECT_TRUE(binLog.Has({"BCastStart : Broadcast Connected."}));
    // An empty binding address writes no field.
    EXPECT_TRUE(binLog.Has({"MCastGroup: ", "127.0.0.1", ", MCastPort: ", "0", ", Binding Address: ", " "}));
    EXPECT_TRUE(binLog.Has({"Broadcast Req: Exchange : ", exchange, ", SecurityID : ", security, ", Type : ", "2"}));
    EXPECT_TRUE(
        binLog.Has({"Broadcast Remove Req: Exchange : ", exchange, ", SecurityID : ", security, ", Type : ", "2"}));
    bool gatewayLogged = false;
    for (const auto& entry : binLog.Entries()) {
        if (entry.values.size() == 2 && entry.values[0] == "GatewayState") {
            gatewayLogged = true;
            EXPECT_EQ(entry.values[1].rfind("Broadcast Status: Open, Exchange: NSECM, CTCLID: CTCL1\n", 0), 0u)
                << entry.values[1];
        }
    }
    EXPECT_TRUE(gatewayLogged);
}

TEST_F(BroadcastFixture, UdpSocketFailureIsLoggedWithItsPlace)
{
    // A port held by a socket that does not share it: the feed's bind fails.
    std::uint16_t held = 0;
    const int holder = BindFreePort(SOCK_DGRAM, INADDR_ANY, held);
    ASSERT_NE(held, 0);
    globals.Broadcast().Endpoints().SetMulticastGroup("127.0.0.1:" + std::to_string(held));
    Connect();
    const std::vector<std::string> failure = {"Socket bind Error: ", std::to_string(EADDRINUSE)};
    ASSERT_TRUE(WaitUntil([&] { return binLog.Has(failure); }));
    for (const auto& entry : binLog.Entries()) {
        if (entry.values == failure) {
            EXPECT_EQ(entry.function, "CaBroadcast::UDPConnect");
        }
    }
    EXPECT_EQ(client->UdpPort(), 0);
    ::close(holder);
}

TEST_F(BroadcastFixture, BadDatagramsAreDroppedHarmlessly)
{
    ConnectWithFeed();
    const BroadCastRecord quote = MakeLoopbackQuote(1, 1);
    std::vector<std::vector<std::uint8_t>> bad;
    auto bytesOf = [](const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        return std::vector<std::uint8_t>(b, b + n);
    };
    bad.push_back(bytesOf(&quote, 200));  // length field past the bytes
    {
        auto v = bytesOf(&quote, sizeof quote);
        v[3] = 100;  // plain, wrong record size
        v[4] = 0;
        bad.push_back(v);
    }
    {
        auto v = bytesOf(&quote, 64);
        v[2] = kPacketLzo;  // compressed garbage
        v[3] = 64;
        v[4] = 0;
        bad.push_back(v);
    }
    {
        // A compressed packet that inflates to fewer bytes than a record.
        std::vector<std::uint8_t> work(LZO1X_1_MEM_COMPRESS);
        std::uint8_t out[2048];
        const std::size_t n = CBroadcastServer::BuildDatagram(&quote, 300, true, out, sizeof out, work.data());
        ASSERT_GT(n, 0u);
        bad.push_back(bytesOf(out, n));
    }
    for (const auto& datagram : bad) {
        ASSERT_TRUE(server.SendUdpBytes(datagram.data(), datagram.size(), client->UdpPort()));
    }
    ASSERT_TRUE(server.SendUdpRecord(&quote, sizeof quote, client->UdpPort(), true));
    ASSERT_TRUE(WaitUntil([&] { return globals.Feed().DepthQueue().Pending() == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return globals.Broadcast().Link().UdpDropped() == bad.size(); }));
    BroadCastRecord out;
    ASSERT_TRUE(globals.Feed().DepthQueue().Pop(out));
    EXPECT_EQ(0, std::memcmp(&out, &quote, sizeof quote));
}

// What the UDP thread is told it got is what it runs at, whichever the system granted; and a
// thread it starts does not inherit a real-time class, which only the feed's receive may hold.
TEST(UdpThreadPriorityTest, ReportsWhatTheThreadRunsAtAndKeepsRealTimeToItself)
{
    UdpThreadPriority priority{};
    int refusal = -1, policy = -1, rtPriority = -1, niceValue = 0, childPolicy = -1;
    std::thread([&] {
        priority = RaiseUdpThreadPriority(refusal);
        policy = ::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
        sched_param param{};
        ::sched_getparam(0, &param);
        rtPriority = param.sched_priority;
        errno = 0;
        niceValue = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        std::thread([&] { childPolicy = ::sched_getscheduler(0); }).join();
    }).join();
    switch (priority) {
    case UdpThreadPriority::RealTime:
        EXPECT_EQ(refusal, 0);
        EXPECT_EQ(policy, SCHED_RR);
        EXPECT_EQ(rtPriority, kUdpThreadRealTimePriority);
        break;
    case UdpThreadPriority::Nice:
        EXPECT_NE(refusal, 0);
        EXPECT_EQ(policy, SCHED_OTHER);
        EXPECT_EQ(niceValue, kUdpThreadNice);
        break;
    case UdpThreadPriority::Normal:
        EXPECT_NE(refusal, 0);
        EXPECT_EQ(policy, SCHED_OTHER);
        break;
    }
    EXPECT_EQ(childPolicy, SCHED_OTHER);
}

TEST(DatagramTest, DecodeRefusesWhatDoesNotFit)
{
    BroadCastRecord quote = MakeLoopbackQuote(0, 0);
    IndexRecord index;
    std::memset(&index, 0, sizeof index);
    InitPacketHeader(index.Header, sizeof index, kCodeIndexRecord);
    std::uint8_t scratch[7 + kLzoOutputMax];
    const std::uint8_t* record;
    std::size_t length;
    auto decode = [&](const void* p, std::size_t n) {
        return DecodeDatagram(static_cast<const std::uint8_t*>(p), n, scratch, record, length);
    };
    EXPECT_EQ(decode(&quote, sizeof quote), DatagramResult::Used);
    EXPECT_EQ(length, sizeof quote);
    EXPECT_EQ(decode(&index, sizeof index), DatagramResult::Used);
    EXPECT_EQ(decode(&quote, 6), DatagramResult::Ignored);
    EXPECT_EQ(decode("XO12345", 7), DatagramResult::Ignored);
    quote.Header.Code = 5099;
    EXPECT_EQ(decode(&quote, sizeof quote), DatagramResult::Ignored);
    quote.Header.Code = kCodeQuoteRecord;
    quote.Header.Length = 5;
    EXPECT_EQ(decode(&quote, sizeof quote), DatagramResult::Dropped);
    quote.Header.Length = 371;
    EXPECT_EQ(decode(&quote, sizeof quote), DatagramResult::Dropped);
}

// A compressed record is inflated into no more than its own size, so the UDP thread's
// scratches can lie a record apart; a stream that would inflate past the record is dropped
// without writing beyond it.
TEST(DatagramTest, CompressedRecordInflatesWithinItsOwnRoom)
{
    const BroadCastRecord quote = MakeLoopbackQuote(2, 3);
    IndexRecord index;
    std::memset(&index, 0, sizeof index);
    InitPacketHeader(index.Header, sizeof index, kCodeIndexRecord);
    index.Values[0] = 7;
    // A quote's header and bytes, then more than a quote holds.
    std::vector<std::uint8_t> longer(sizeof quote + 100, 0x33);
    std::memcpy(longer.data(), &quote, sizeof quote);
    const struct {
        const char* name;
        const void* record;
        std::size_t size;
        std::size_t room;  // the record's size for its code
        DatagramResult result;
    } cases[] = {
        {"quote", &quote, sizeof quote, sizeof quote, DatagramResult::Used},
        {"index", &index, sizeof index, sizeof index, DatagramResult::Used},
        {"inflates past a quote", longer.data(), longer.size(), sizeof quote, DatagramResult::Dropped},
    };
    std::vector<std::uint8_t> work(LZO1X_1_MEM_COMPRESS);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint8_t datagram[1024];
        const std::size_t n = CBroadcastServer::BuildDatagram(c.record, c.size, true, datagram, sizeof datagram,
                                                              work.data());
        ASSERT_GT(n, 0u);
        std::vector<std::uint8_t> scratch(7 + kLzoOutputMax, 0xCD);
        const std::uint8_t* record = nullptr;
        std::size_t length = 0;
        EXPECT_EQ(DecodeDatagram(datagram, n, scratch.data(), record, length), c.result);
        if (c.result == DatagramResult::Used) {
            ASSERT_EQ(length, c.size);
            EXPECT_EQ(std::memcmp(record, c.record, c.size), 0);
        }
        EXPECT_LE(c.room, kDecodedScratchBytes);
        for (std::size_t i = c.room; i < scratch.size(); ++i)
            ASSERT_EQ(scratch[i], 0xCD) << "written at " << i;
    }
}

TEST(DatagramTest, PlainDatagramLongerThanOneRecordIsDropped)
{
    BroadCastRecord quote = MakeLoopbackQuote(0, 0);
    IndexRecord index;
    std::memset(&index, 0, sizeof index);
    InitPacketHeader(index.Header, sizeof index, kCodeIndexRecord);
    std::uint8_t scratch[7 + kLzoOutputMax];
    const std::uint8_t* record;
    std::size_t length;
    const struct {
        const char* name;
        const void* record;
        std::size_t size;
    } cases[] = {{"quote", &quote, sizeof quote}, {"index", &index, sizeof index}};
    for (const auto& c : cases) {
        for (const std::size_t extra : {std::size_t{1}, std::size_t{64}}) {
            SCOPED_TRACE(std::string(c.name) + " + " + std::to_string(extra));
            // The length field counts the whole datagram, which holds more than the record.
            std::vector<std::uint8_t> datagram(c.size + extra, 0x5A);
            std::memcpy(datagram.data(), c.record, c.size);
            const auto claimed = static_cast<std::uint16_t>(datagram.size());
            std::memcpy(datagram.data() + 3, &claimed, sizeof claimed);
            EXPECT_EQ(DecodeDatagram(datagram.data(), datagram.size(), scratch, record, length),
                      DatagramResult::Dropped);
        }
    }
}

TEST(DatagramTest, CompressedDatagramWhoseLengthIsBelowItsHeaderIsDroppedUnread)
{
    // The datagram ends where the process may no longer read: a decompressor given the
    // length field's word would run past it.
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* pages = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(::mprotect(static_cast<std::uint8_t*>(pages) + page, page, PROT_NONE), 0);
    const BroadCastRecord quote = MakeLoopbackQuote(0, 0);
    std::uint8_t scratch[7 + kLzoOutputMax];
    const std::uint8_t* record;
    std::size_t length;
    for (const std::uint16_t claimed : {0, 1, 5, 6}) {
        SCOPED_TRACE(claimed);
        // A header, then a compressed stream that opens with a long run of literal bytes.
        constexpr std::size_t kSize = 7 + 1;
        std::uint8_t* datagram = static_cast<std::uint8_t*>(pages) + page - kSize;
        std::memcpy(datagram, &quote, 7);
        datagram[2] = kPacketLzo;
        std::memcpy(datagram + 3, &claimed, sizeof claimed);
        datagram[7] = 0xFF;
        EXPECT_EQ(DecodeDatagram(datagram, kSize, scratch, record, length), DatagramResult::Dropped);
    }
    ::munmap(pages, 2 * page);
}

TEST_F(BroadcastFixture, TcpQuotesReachQueuesCachesAndRtd)
{
    struct Rtd : IRtdRecordSink {
        void PushRecord(const BroadCastRecord&) override { ++pushed; }
        std::atomic<int> pushed{0};
    } rtd;
    globals.Broadcast().SetRtdSink(&rtd);
    globals.Broadcast().SetRtdEnabled(true);
    Connect();
    BroadCastRecord quotes[2] = {MakeLoopbackQuote(1, 1), MakeLoopbackQuote(2, 1)};
    client->AddBroadCastRequest(quotes[0].Key, kSubscribeDepth, 0);
    globals.Feed().WatchCallbacks().AddRef(quotes[1].Key, [](void*) {});
    ASSERT_TRUE(server.SendQuotes(quotes, 2));
    ASSERT_TRUE(WaitUntil([&] { return globals.Feed().DepthQueue().Pending() == 2 && rtd.pushed == 2; }));
    EXPECT_TRUE(globals.Feed().DepthCache().Contains(quotes[0].Key));
    EXPECT_FALSE(globals.Feed().DepthCache().Contains(quotes[1].Key));  // no depth subscription
    EXPECT_FALSE(globals.Feed().WatchCache().Contains(quotes[0].Key));  // no watch callback
    BroadCastRecord watch;
    ASSERT_TRUE(globals.Feed().WatchCache().Copy(quotes[1].Key, watch));
    EXPECT_EQ(ByValue(watch.Bid[0].Price), ByValue(quotes[1].Bid[0].Price));
    EXPECT_EQ(host.Immediate().size(), 2u);
    EXPECT_GT(host.MessageCallbacks(), 0);
}

TEST_F(BroadcastFixture, WatchGroupsUpdateTheLastKnownValues)
{
    Connect();
    CTagValueMessage message(0);
    message.Add(VRK::Tag::MessageCode, kBcastWatch);
    message.AddString(VRK::Tag::Exchange, std::string_view("NSECM"));
    message.AddString(VRK::Tag::SecurityID, std::string_view("11"));
    message.Add(VRK::Tag::LastTradedPrice, 101.5);  // LTP
    message.Add(VRK::Tag::Volume, std::int32_t{500});
    message.Add(VRK::Tag::UpdateTime, std::uint64_t{0x1234567800000042ULL});
    message.AddEnd();
    message.AddString(VRK::Tag::Exchange, std::string_view("NSECM"));
    message.AddString(VRK::Tag::SecurityID, std::string_view("11"));
    message.Add(VRK::Tag::BuyAmount, 101.0);  // only the bid changes
    message.AddEnd();
    ASSERT_TRUE(server.SendToAll(message));
    const ContractKey key = MakeContractKey("NSECM", "11");
    ASSERT_TRUE(WaitUntil([&] {
        BroadCastRecord w;
        return globals.Feed().WatchCache().Copy(key, w) && w.Bid[0].Price == 101.0;
    }));
    BroadCastRecord w{};
    ASSERT_TRUE(globals.Feed().WatchCache().Copy(key, w));
    EXPECT_EQ(ByValue(w.LTP), 101.5);
    EXPECT_EQ(ByValue(w.Volume), 500);
    EXPECT_EQ(ByValue(w.UpdateTime), 0x42u);
    EXPECT_EQ(globals.Feed().WatchQueue().Pending(), 1u);
}

TEST_F(BroadcastFixture, TerEventAndIndexMessages)
{
    Connect();
    const ContractKey key = MakeContractKey("NSEFO", "77");
    CTagValueMessage ter(0);
    ter.Add(VRK::Tag::MessageCode, kBcastTer);
    ter.Add(VRK::Tag::TerValue1, 1.25);
    ter.Add(VRK::Tag::TerValue2, 2.5);
    ter.AddString(VRK::Tag::Exchange, std::string_view("NSEFO"));
    ter.AddString(VRK::Tag::SecurityID, std::string_view("77"));
    ASSERT_TRUE(server.SendToAll(ter));

    CTagValueMessage event(0);
    event.Add(VRK::Tag::MessageCode, kBcastEvent);
    event.AddString(VRK::Tag::Exchange, std::string_view("NSEFO"));
    event.AddString(VRK::Tag::SecurityID, std::string_view("77"));
    event.Add(VRK::Tag::Price, 9.5);
    event.Add(VRK::Tag::Side, std::uint8_t{3});
    event.AddEnd();
    ASSERT_TRUE(server.SendToAll(event));

    IndexRecord index;
    std::memset(&index, 0, sizeof index);
    index.Key = MakeContractKey("NSECM", "Nifty Bank");
    CTagValueMessage indexMessage(0);
    indexMessage.Add(VRK::Tag::MessageCode, kBcastIndex);
    indexMessage.AddBytes(VRK::Tag::Data, &index, 150);  // short value: the rest stays zero
    ASSERT_TRUE(server.SendToAll(indexMessage));

    ASSERT_TRUE(WaitUntil([&] { return globals.Feed().IndexQueue().Pending() == 1; }));
    TerValues values;
    ASSERT_TRUE(globals.Feed().TerCache().Copy(key, values));
    EXPECT_EQ(ByValue(values.Value40109), 1.25);
    EXPECT_EQ(ByValue(values.Value40110), 2.5);
    EXPECT_EQ(globals.Feed().TerQueue().Pending(), 1u);
    const auto events = host.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(SameKey(events[0].key, key));
    EXPECT_EQ(ByValue(events[0].record.Price), 9.5);
    EXPECT_EQ(events[0].record.Side, 3);
    EXPECT_STREQ(events[0].record.SecurityID, "77");
}

TEST_F(BroadcastFixture, GatewayStateNotifiesOnlyOnChange)
{
    Connect();
    auto send = [&](std::int32_t state) {
        CTagValueMessage message(0);
        message.Add(VRK::Tag::MessageCode, kBcastGatewayState);
        message.Add(VRK::Tag::GatewayState, state);
        message.AddStdString(VRK::Tag::Exchange, "GW:NSECM");
        message.AddStdString(VRK::Tag::UserID, "CTCL1");
        ASSERT_TRUE(server.SendToAll(message));
    };
    send(4);
    send(4);
    ASSERT_TRUE(WaitUntil([&] { return frame.Count(WM_BROADCAST_GATEWAY_STATE) == 2; }));
    EXPECT_EQ(frame.Count(WM_SESSION_NOTIFICATION), 1u);
    EXPECT_EQ(globals.BroadcastSegmentStates().Copy().at("NSECM"), 4);
    EXPECT_EQ(globals.BroadcastGatewayStates().Copy().at("GW:NSECM"), 4);
}

TEST_F(BroadcastFixture, SnapshotSucceedsOnlyForTheRequestedContract)
{
    Connect();
    const BroadCastRecord known = MakeLoopbackQuote(5, 9);
    server.SetSnapshot(known);

    BroadCastRecord record = MakeKeyedRecord<BroadCastRecord>(known.Key);
    EXPECT_TRUE(client->SingleBroadCastRequest(record));
    EXPECT_EQ(0, std::memcmp(&record, &known, sizeof record));

    BroadCastRecord unknown = MakeKeyedRecord<BroadCastRecord>(MakeContractKey("NSECM", "404"));
    EXPECT_FALSE(client->SingleBroadCastRequest(unknown));
    EXPECT_EQ(ByValue(unknown.LTP), 0);

    // A contract in the depth cache is served without a connection.
    globals.Feed().DepthCache().Store(unknown.Key, known);
    const std::size_t asked = Of(kBcastSnapshotRequest).size();
    EXPECT_TRUE(client->SingleBroadCastRequest(unknown));
    EXPECT_EQ(Of(kBcastSnapshotRequest).size(), asked);
}

TEST_F(BroadcastFixture, NamedAddressConnectsThroughServiceRecordsInOrder)
{
    // A port that refuses connections: bound, never listening.
    std::uint16_t deadPort = 0;
    const int refusing = BindFreePort(SOCK_STREAM, INADDR_LOOPBACK, deadPort);
    ASSERT_NE(deadPort, 0);

    struct FakeResolver : IServiceResolver {
        bool QueryServiceRecords(const std::string& name, std::vector<AccessServiceRecord>& out, std::string&) override
        {
            ++queries;
            out = records;
            return name == "_bcast._tcp.example";
        }
        std::vector<AccessServiceRecord> records;
        std::atomic<int> queries{0};
    } resolver;
    // The refusing target comes first (lower priority value), the live one second.
    resolver.records = {{"_bcast._tcp.example", "127.0.0.1", server.Port(), 20, 1},
                        {"_bcast._tcp.example", "127.0.0.1", deadPort, 10, 1}};
    client->SetServiceResolver(&resolver);
    ASSERT_TRUE(client->InitializeBroadCast("_bcast._tcp.example"));
    ASSERT_TRUE(server.WaitFor([](const auto& r) { return !r.empty() && r[0].code == kBcastLogin; }));
    EXPECT_EQ(client->GetPortText(), std::to_string(server.Port()));
    client.reset();
    ::close(refusing);
}

namespace {

// Only a real IPv4 address is connected directly; anything else is a name.
TEST_F(BroadcastFixture, OnlyARealIPv4AddressSkipsTheServiceRecords)
{
    struct CountingResolver : IServiceResolver {
        bool QueryServiceRecords(const std::string&, std::vector<AccessServiceRecord>&, std::string&) override
        {
            ++queries;
            return false;
        }
        std::atomic<int> queries{0};
    } resolver;
    client->SetServiceResolver(&resolver);
    ASSERT_TRUE(client->InitializeBroadCast("256.1.1.1"));
    EXPECT_GE(resolver.queries.load(), 1);
    client.reset();
}

}  // namespace

// A datagram's key texts need not end inside their 49-byte fields: the drop entry takes at
// most 48 characters of each and never reads on into the record.
TEST(BroadcastUdpDrop, EntryReadsAtMost48CharactersOfEachKeyText)
{
    struct Case {
        const char* name;
        std::uint16_t code;
        std::size_t size;
        std::size_t keyOffset;
        const char* entry;
    };
    const Case cases[] = {
        {"quote", kCodeQuoteRecord, sizeof(BroadCastRecord), offsetof(BroadCastRecord, Key),
         "UDP recv Send RemoveBcastRequest:Exchange: "},
        {"index", kCodeIndexRecord, sizeof(IndexRecord), offsetof(IndexRecord, Key),
         "UDP recv Send Index RemoveBcastRequest:Exchange: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VRK::Net::Test::CRecordingLogBin binLog;
        SessionHub globals;
        CaBroadcast client(globals);
        // Every byte after the header is text, up to the record's very end, so a read past a
        // field runs on into the rest (and off the end of the heap copy under the sanitizer).
        std::vector<std::uint8_t> record(c.size, 'Z');
        BroadCastPacketHeader header;
        InitPacketHeader(header, static_cast<std::uint16_t>(c.size), c.code);
        std::memcpy(record.data(), &header, sizeof header);
        std::memset(record.data() + c.keyOffset, 'E', kKeyFieldSize);
        std::memset(record.data() + c.keyOffset + kKeyFieldSize, 'S', kKeyFieldSize);
        ContractKey key;
        std::memcpy(&key, record.data() + c.keyOffset, sizeof key);
        client.AddBroadCastRequest(key, kSubscribeDepth, 0);

        client.OnUdpPacket(record.data(), record.size());

        EXPECT_TRUE(binLog.Has({c.entry, std::string(kKeyTextMax, 'E'), " Security: ", std::string(kKeyTextMax, 'S')}));
    }
}

namespace {

void WatchedQuoteCallback(void*) {}

// The datagrams' pass over the subscriptions (caching, watch records, dropping TCP
// subscriptions) is left out while nothing is subscribed or watched: it must come back as soon
// as anything is, and go again when the last goes, in every order.
TEST(BroadcastUdpSubscriptions, CachesAndDropsFollowSubscriptionsAsTheyComeAndGo)
{
    VRK::Net::Test::CRecordingLogBin binLog;
    SessionHub globals;
    CaBroadcast client(globals);
    const ContractKey a = MakeLoopbackQuote(1, 0).Key;
    const ContractKey b = MakeLoopbackQuote(2, 0).Key;
    const ContractKey c = MakeLoopbackQuote(3, 0).Key;
    const auto drops = [&](const char* entry) {
        int n = 0;
        for (const auto& e : binLog.Entries())
            n += !e.values.empty() && e.values[0] == entry;
        return n;
    };
    struct Step {
        const char* name;
        std::function<void()> change;
        const ContractKey& quoted;
        bool depthCached;
        bool watchProjected;
        int depthDrops;  // so far
        int watchDrops;
    };
    const Step steps[] = {
        {"nothing subscribed", [] {}, a, false, false, 0, 0},
        {"depth subscribed", [&] { client.AddBroadCastRequest(a, kSubscribeDepth, 0); }, a, true, false, 1, 0},
        {"dropped once only", [] {}, a, true, false, 1, 0},
        {"depth removed", [&] { client.RemoveBroadCastRequest(a, kSubscribeDepth); }, a, false, false, 1, 0},
        {"watch subscribed", [&] { client.AddBroadCastRequest(b, kSubscribeWatch, 0); }, b, false, false, 1, 1},
        {"watch removed", [&] { client.RemoveBroadCastRequest(b, kSubscribeWatch); }, a, false, false, 1, 1},
        {"watch subscribed again", [&] { client.AddBroadCastRequest(b, kSubscribeWatch, 0); }, b, false, false, 1, 2},
        {"depth subscribed again",
         [&] {
             client.RemoveBroadCastRequest(b, kSubscribeWatch);
             client.AddBroadCastRequest(a, kSubscribeDepth, 0);
         },
         a, true, false, 2, 2},
        {"watch callback, no subscription",
         [&] {
             client.RemoveBroadCastRequest(a, kSubscribeDepth);
             globals.Feed().WatchCallbacks().AddRef(c, &WatchedQuoteCallback);
         },
         c, false, true, 2, 2},
        {"callback released, key still watched", [&] { globals.Feed().WatchCallbacks().Release(c, &WatchedQuoteCallback); }, c,
         false, true, 2, 2},
    };
    std::uint32_t sequence = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        BroadCastRecord taken[4];
        while (globals.Feed().DepthQueue().TakeFollowedUpTo(taken, 4) != 0) {
        }
        BroadCastRecord quote = MakeLoopbackQuote(0, ++sequence);
        quote.Key = step.quoted;
        client.OnUdpPacket(reinterpret_cast<const std::uint8_t*>(&quote), sizeof quote);

        BroadCastRecord cached{};
        EXPECT_EQ(globals.Feed().DepthCache().Copy(step.quoted, cached), step.depthCached);
        if (step.depthCached) {
            EXPECT_EQ(std::memcmp(&cached, &quote, sizeof quote), 0);
        }
        // Projected for the watch: waiting for the watch's drain, and what its pull answers.
        BroadCastRecord projected{};
        const bool waiting = globals.Feed().DepthQueue().TakeFollowedUpTo(&projected, 1) == 1;
        EXPECT_EQ(waiting, step.watchProjected);
        if (waiting) {
            EXPECT_EQ(std::memcmp(&projected, &quote, sizeof quote), 0);
        }
        BroadCastRecord pulled{};
        EXPECT_EQ(CopyWatchRecord(globals.Feed().DepthQueue(), globals.Feed().WatchCache(), step.quoted, pulled), step.watchProjected);
        EXPECT_EQ(drops("UDP recv Send RemoveBcastRequest:Exchange: "), step.depthDrops);
        EXPECT_EQ(drops("UDP recv Send Watch RemoveBcastRequest:Exchange: "), step.watchDrops);
        BroadCastRecord queued{};
        ASSERT_TRUE(globals.Feed().DepthQueue().CopyLatest(step.quoted, queued));
        EXPECT_EQ(std::memcmp(&queued, &quote, sizeof quote), 0);
    }
}

// The watch keeps no copy of its own of what the datagrams bring: its contracts' records wait
// in the depth queue's slots, and each contract's pass is settled once. Whatever the order of
// subscribing, unsubscribing and the feed, every watched contract's last record must reach the
// watch's drain, once, and its pull; across a whole feed's contracts, batched as received.
TEST(BroadcastUdpSubscriptions, EveryWatchedContractsLastRecordReachesTheWatch)
{
    constexpr std::uint32_t kFeed = 10000;
    constexpr std::uint32_t kRounds = 3;
    constexpr std::size_t kBatch = 64;
    SessionHub globals;
    CaBroadcast client(globals);
    const auto key = [](std::uint32_t i) { return MakeLoopbackQuote(i, 0).Key; };
    const auto watch = [&](std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t i = from; i < to; ++i) {
            client.AddBroadCastRequest(key(i), kSubscribeWatch, 0);
            globals.Feed().WatchCallbacks().AddRef(key(i), &WatchedQuoteCallback);
        }
    };
    // The change made on the way, after that many batches of the feed.
    struct Change {
        std::size_t atBatch;
        std::function<void()> make;
    };
    const std::size_t batchesPerRound = (kFeed + kBatch - 1) / kBatch;
    const Change changes[] = {
        {0, [&] { watch(0, kFeed / 2); }},
        // The rest watched in the middle of the second round, some of them within the batch
        // the feed is at.
        {batchesPerRound + batchesPerRound / 2, [&] { watch(kFeed / 2, kFeed); }},
        // Unsubscribed in the middle of the third round: the callbacks' keys stay watched.
        {2 * batchesPerRound + 10,
         [&] {
             for (std::uint32_t i = 0; i < kFeed; i += 7)
                 client.RemoveBroadCastRequest(key(i), kSubscribeWatch);
         }},
    };
    std::vector<BroadCastRecord> feed(kBatch);
    const std::uint8_t* packets[kBatch];
    std::size_t lengths[kBatch];
    std::size_t batch = 0;
    const Change* next = changes;
    for (std::uint32_t round = 1; round <= kRounds; ++round) {
        for (std::uint32_t first = 0; first < kFeed; first += kBatch, ++batch) {
            while (next != std::end(changes) && next->atBatch == batch)
                (next++)->make();
            const std::size_t n = std::min<std::size_t>(kBatch, kFeed - first);
            for (std::size_t i = 0; i < n; ++i) {
                feed[i] = MakeLoopbackQuote(first + static_cast<std::uint32_t>(i), round);
                packets[i] = reinterpret_cast<const std::uint8_t*>(&feed[i]);
                lengths[i] = sizeof(BroadCastRecord);
            }
            client.OnUdpPackets(packets, lengths, n);
        }
    }

    CRecordingPluginDispatch host;
    std::vector<BroadCastRecord> scratch;
    EXPECT_EQ(DrainFollowedWatch(globals.Feed().DepthQueue(), scratch, &host), kFeed);
    const std::vector<BroadCastRecord> drained = host.Watch();
    ASSERT_EQ(drained.size(), kFeed);
    std::vector<int> seen(kFeed, 0);
    for (const BroadCastRecord& record : drained) {
        const auto contract = static_cast<std::uint32_t>(std::stoul(std::string(KeyField(record.Key.SecurityID))) - 1);
        ASSERT_LT(contract, kFeed);
        ++seen[contract];
        const BroadCastRecord last = MakeLoopbackQuote(contract, kRounds);
        EXPECT_EQ(std::memcmp(&record, &last, sizeof record), 0) << contract;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<std::ptrdiff_t>(kFeed));
    for (std::uint32_t i = 0; i < kFeed; i += 997) {
        BroadCastRecord pulled{};
        ASSERT_TRUE(CopyWatchRecord(globals.Feed().DepthQueue(), globals.Feed().WatchCache(), key(i), pulled)) << i;
        EXPECT_EQ(ByValue(pulled.UpdateTime), kRounds) << i;
    }
    // Nothing was copied for the watch by the records' road, and nothing more waits.
    EXPECT_EQ(globals.Feed().WatchQueue().Pending(), 0u);
    EXPECT_EQ(DrainFollowedWatch(globals.Feed().DepthQueue(), scratch, &host), 0u);
}

// One batch receive hands its records on together: every stream must see what handing them
// on one by one gives it, in the same order, across more records than one run holds and with
// index records and packets of no use between the quotes.
TEST(BroadcastUdpBatch, EachStreamSeesWhatOneByOneGives)
{
    std::vector<std::vector<std::uint8_t>> packets;
    for (std::uint32_t i = 0; i < 150; ++i) {
        if (i == 40 || i == 41 || i == 100) {
            auto index = MakeKeyedRecord<IndexRecord>(MakeContractKey("NSECM", "NIFTY " + std::to_string(i)));
            InitPacketHeader(index.Header, sizeof index, kCodeIndexRecord);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&index);
            packets.emplace_back(bytes, bytes + sizeof index);
            continue;
        }
        if (i == 70) {
            packets.push_back({'K', 'O', 0});  // too short to be a record
            continue;
        }
        const BroadCastRecord quote = MakeLoopbackQuote(i % 23, i);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&quote);
        packets.emplace_back(bytes, bytes + sizeof quote);
    }
    const ContractKey watched = MakeLoopbackQuote(3, 0).Key;
    const ContractKey subscribed = MakeLoopbackQuote(5, 0).Key;

    struct Side {
        SessionHub globals;
        CRecordingPluginDispatch host;
        std::unique_ptr<CaBroadcast> client;
        Side(const ContractKey& watched, const ContractKey& subscribed)
        {
            globals.SetPluginHost(&host);
            globals.Feed().WatchCallbacks().AddRef(watched, &WatchedQuoteCallback);
            client = std::make_unique<CaBroadcast>(globals);
            client->AddBroadCastRequest(subscribed, kSubscribeDepth, 0);
        }
    };
    Side single(watched, subscribed);
    Side batch(watched, subscribed);
    std::vector<const std::uint8_t*> starts;
    std::vector<std::size_t> lengths;
    for (const auto& packet : packets) {
        single.client->OnUdpPacket(packet.data(), packet.size());
        starts.push_back(packet.data());
        lengths.push_back(packet.size());
    }
    batch.client->OnUdpPackets(starts.data(), lengths.data(), starts.size());

    const auto same = [](const auto& a, const auto& b) {
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
    };
    const auto takeAll = [](auto& queue) {
        std::vector<std::remove_cvref_t<decltype(*queue.Find(ContractKey{}))>> out;
        queue.TakeAll(out);
        return out;
    };
    const auto depth = takeAll(single.globals.Feed().DepthQueue());
    EXPECT_EQ(depth.size(), 23u);
    EXPECT_TRUE(same(depth, takeAll(batch.globals.Feed().DepthQueue())));
    const auto immediate = single.host.Immediate();
    EXPECT_EQ(immediate.size(), 146u);
    EXPECT_TRUE(same(immediate, batch.host.Immediate()));
    const auto index = takeAll(single.globals.Feed().IndexQueue());
    EXPECT_EQ(index.size(), 3u);
    EXPECT_TRUE(same(index, takeAll(batch.globals.Feed().IndexQueue())));
    // The watch's records wait in the depth queue's followed ring.
    const auto takeFollowed = [](CKeyedRecordQueue<BroadCastRecord>& queue) {
        std::vector<BroadCastRecord> out(queue.FollowedPending());
        out.resize(queue.TakeFollowedUpTo(out.data(), out.size()));
        return out;
    };
    const auto watch = takeFollowed(single.globals.Feed().DepthQueue());
    EXPECT_EQ(watch.size(), 1u);
    EXPECT_TRUE(same(watch, takeFollowed(batch.globals.Feed().DepthQueue())));
    EXPECT_EQ(single.globals.Feed().WatchQueue().Pending(), 0u);
    BroadCastRecord cachedSingle{}, cachedBatch{};
    ASSERT_TRUE(single.globals.Feed().DepthCache().Copy(subscribed, cachedSingle));
    ASSERT_TRUE(batch.globals.Feed().DepthCache().Copy(subscribed, cachedBatch));
    EXPECT_EQ(std::memcmp(&cachedSingle, &cachedBatch, sizeof cachedSingle), 0);
    EXPECT_TRUE(batch.globals.Broadcast().Link().UdpActive());
}

}  // namespace
