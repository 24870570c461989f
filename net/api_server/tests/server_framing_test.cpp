/*
 * Puts the same byte streams to CRTDServer and CaServer, and judges the result from the client's
 * side. The parameter picks the server, and the fixture hides the differences in login, probe and
 * reply codes, so most test bodies name neither server. A connection counts as served when the
 * login reply arrives and a probe sent afterwards is answered too. Streams come split, compressed,
 * batched or damaged.
 */
#include <gtest/gtest.h>

#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/api_server/api_order_server.h"
#include "net/api_server/rtd_server.h"
#include "server_fakes.h"
#include "server_test_support.h"

namespace VRK::Net {
namespace {

using namespace VRK::Loopback;
using namespace VRK::Net::Testing;

// One of the two servers behind the same framing, with its login and its reply code.
struct ServerKind {
    const char* name;
    bool rtd;
};

class ServerFramingTest : public testing::TestWithParam<ServerKind> {
protected:
    // Creates just one of the two servers and leaves the other pointer null, which tests use to
    // tell them apart. A failed assert here keeps the test body from running.
    void SetUp() override
    {
        if (GetParam().rtd) {
            RtdServerSettings settings;
            settings.Port = 0;
            rtd = std::make_unique<CRTDServer>(settings, masters, market, &notices);
            ASSERT_TRUE(rtd->Start());
            port = rtd->Port();
        } else {
            ApiServerSettings settings;
            settings.Port = 0;
            api = std::make_unique<CaServer>(settings, masters, market, orders, &notices);
            ASSERT_TRUE(api->Start());
            port = api->Port();
        }
    }
    // The Rtd login needs the id and the password; for the other server the message code alone is
    // enough.
    ClientPacket Login(bool compressed = false) const
    {
        VRK::Base::CTagValueMessage message(compressed ? VRK::Base::kTagValueModeCompressed
                                                       : VRK::Base::kTagValueModePlain);
        message.Add(Tag::MessageCode, std::uint16_t{101});
        if (GetParam().rtd) {
            message.AddString(Tag::UserID, "QZX");
            message.AddString(Tag::Password, "QZX");
        }
        return PacketOf(message);
    }
    std::uint16_t LoginReply() const { return GetParam().rtd ? 211 : 101; }
    // A request whose reply needs a login on both servers.
    ClientPacket Probe() const { return GetParam().rtd ? MakeMasterRequest({}) : MakeCodeRequest(8000); }
    std::uint16_t ProbeReply() const { return GetParam().rtd ? 7002 : 8002; }

    // The login reply arrives, then the probe's reply: the connection is served.
    void ExpectServed(CServerClient& client)
    {
        // The caller must have sent the login already; only the probe is sent from here.
        std::vector<ServerMessage> messages;
        ASSERT_TRUE(client.ReceiveUntil(LoginReply(), messages));
        messages.clear();
        client.Send(Probe());
        ASSERT_TRUE(client.ReceiveUntil(ProbeReply(), messages));
    }

    Fakes::FakeMasters masters;
    Fakes::FakeMarket market;
    Fakes::FakeOrders orders;
    Fakes::FakeNotices notices;
    // Both servers are declared after the fakes and are therefore destroyed before them.
    std::unique_ptr<CRTDServer> rtd;
    std::unique_ptr<CaServer> api;
    std::uint16_t port = 0;
};

// The server has to join the pieces before it can act on the login.
TEST_P(ServerFramingTest, AMessageSplitAcrossWritesIsServed)
{
    auto client = ConnectGreeted(port);
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->SendInPieces(Login(), 3));
    ExpectServed(*client);
}

TEST_P(ServerFramingTest, ACompressedBodyIsServed)
{
    auto client = ConnectGreeted(port);
    ASSERT_TRUE(client);
    client->Send(Login(true));
    ExpectServed(*client);
}

TEST_P(ServerFramingTest, ABatchsPartsAreServedInOrder)
{
    auto client = ConnectGreeted(port);
    ASSERT_TRUE(client);
    client->Send(MakeBatch({Login(), Probe()}));
    std::vector<ServerMessage> messages;
    // The probe needs a login, so its reply shows that the batch's first part took effect before
    // the second was handled.
    ASSERT_TRUE(client->ReceiveUntil(ProbeReply(), messages));
    EXPECT_EQ(messages.front().code, LoginReply());
}

TEST_P(ServerFramingTest, ABatchInsideABatchIsNotUnpacked)
{
    auto client = ConnectGreeted(port);
    ASSERT_TRUE(client);
    client->Send(MakeBatch({MakeBatch({Login()})}));
    client->Send(Probe());
    client->Send(Login());
    std::vector<ServerMessage> messages;
    ASSERT_TRUE(client->ReceiveUntil(LoginReply(), messages));
    EXPECT_EQ(messages.size(), 1u);  // the probe before the login went unanswered
}

struct BadStream {
    const char* name;
    // Gets a valid login to damage. A plain function pointer is enough, as the makers keep no
    // state.
    ClientPacket (*make)(const ClientPacket& login);
};

ClientPacket Garbage(const ClientPacket&)
{
    const std::string text = "GET / HTTP/1.1\r\n\r\n";
    return ClientPacket(text.begin(), text.end());
}

// Only a copy of the login is spoiled, so the batch opens with a valid part and the fault lies in
// the second.
ClientPacket BatchWithBadPart(const ClientPacket& login)
{
    ClientPacket bad = login;
    bad[0] = 'X';
    return MakeBatch({login, bad});
}

// Keeps the ten header bytes and sends no body. The server must refuse on the announced length
// alone; if it waited for the body, the connection would stay open and WaitClosed would fail.
ClientPacket OversizedBody(const ClientPacket& login)
{
    ClientPacket header(login.begin(), login.begin() + 10);
    header[8] = 0xFF;
    header[9] = 0xFF;  // 65,535 bytes announced
    return header;
}

TEST_P(ServerFramingTest, BadBytesCloseThatClientOnly)
{
    const std::vector<BadStream> streams = {
        {"Garbage", &Garbage}, {"BatchWithBadPart", &BatchWithBadPart}, {"OversizedBody", &OversizedBody}};
    for (const BadStream& stream : streams) {
        SCOPED_TRACE(stream.name);
        // Connected before the bad bytes are sent, so this connection has to survive the other's
        // closing.
        auto good = ConnectGreeted(port);
        auto bad = ConnectGreeted(port);
        ASSERT_TRUE(good && bad);
        bad->Send(stream.make(Login()));
        EXPECT_TRUE(bad->WaitClosed());
        if (api) {
            // The client can notice the close before the server has cleared its current client, so
            // the next login waits for 0.
            ASSERT_TRUE(Eventually([&] { return api->CurrentClient() == 0; }));
        }
        good->Send(Login());
        ExpectServed(*good);
        good->Close();
        // Lets the next stream start with no current client left from this round.
        if (api) {
            ASSERT_TRUE(Eventually([&] { return api->CurrentClient() == 0; }));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerFramingTest, testing::Values(ServerKind{"Rtd", true}, ServerKind{"Api", false}),
                         [](const testing::TestParamInfo<ServerKind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace VRK::Net
