/*
 * Drives a CRTDServer through real client connections, with fakes behind it for the masters, the
 * market and the notices. A test starts the server, logs clients in, sends requests and then
 * drains a connection, which both collects what arrived and proves that the earlier requests were
 * handled. After that it can read the market's call list and the subscription table without
 * waiting. A closed connection gives no reply to wait for, so its effects are polled with
 * Eventually.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/tags.h"
#include "base/tests/packed_value.h"
#include "base/wire/tag_value.h"
#include "net/api_server/rtd_server.h"
#include "server_fakes.h"
#include "server_test_support.h"

using VRK::Testing::ByValue;

namespace VRK::Net {
namespace {

using namespace VRK::Loopback;
using namespace VRK::Net::Testing;

constexpr std::uint16_t kLoginReply = 211;
constexpr std::uint16_t kDepth = 5000;
constexpr std::uint16_t kMasterRecord = 7001;
// Ends the reply to a master request, even to one that names no exchange, which is what lets Drain
// use it as an end mark.
constexpr std::uint16_t kMasterEnd = 7002;

// Starts from a zeroed record, so two calls with the same arguments give equal bytes; the push
// test relies on this for its memcmp.
BroadCastRecord Quote(const std::string& exchange, const std::string& security, double ltp)
{
    BroadCastRecord record{};
    record.Key = MakeContractKey(exchange, security);
    record.LTP = ltp;
    return record;
}

class RtdServerTest : public testing::Test {
protected:
    // Port 0 lets the system choose a free port, so clients must ask the server for Port(). A
    // failed assert leaves only this helper, and the calling test runs on.
    void Start(RtdServerSettings settings = {})
    {
        settings.Port = 0;
        server = std::make_unique<CRTDServer>(settings, masters, market, &notices);
        ASSERT_TRUE(server->Start());
    }
    void SetUp() override
    {
        // The two sequences and ids are what the master dump test counts on: two records for
        // NSE:FO, with 1002 second.
        masters.Add(Fakes::MakeMaster("NSE:FO", "1001", 10));
        masters.Add(Fakes::MakeMaster("NSE:FO", "1002", 11));
    }
    // Gives null when connecting, sending or the reply code goes wrong, so callers assert the
    // result before using it. The login reply is consumed here and does not show up in a later
    // Drain. It checks the reply's code, not its accepted flag, and needs settings under which QZX
    // is the login value.
    std::unique_ptr<CServerClient> LoggedIn()
    {
        auto client = ConnectGreeted(server->Port());
        if (!client)
            return nullptr;
        client->Send(MakeRtdLogin("QZX", "QZX"));
        ServerMessage reply;
        if (!client->Receive(reply) || reply.code != kLoginReply)
            return nullptr;
        return client;
    }
    // What reached the client before the reply to an empty master request.
    std::vector<ServerMessage> Drain(CServerClient& client)
    {
        // Requests on one connection are answered in order, so when the end mark arrives the
        // earlier ones have been handled. This says nothing about other connections: a test with
        // two clients drains the one before it relies on that client's effect on the other.
        return DrainUntilSentinel(client, MakeMasterRequest({}), kMasterEnd);
    }

    Fakes::FakeMasters masters;
    Fakes::FakeMarket market;
    Fakes::FakeNotices notices;
    // Declared after the fakes, so it is destroyed before them and never outlives what it was
    // built with.
    std::unique_ptr<CRTDServer> server;
};

struct LoginCase {
    const char* name;
    // One configured value serves as both the user id and the password of a right login.
    std::string loginValue;
    std::string user;
    std::string password;
    bool accepted;
};

class RtdLoginTest : public RtdServerTest, public testing::WithParamInterface<LoginCase> {};

TEST_P(RtdLoginTest, AnswersWithTheExchangesOrTheThirtyByteRefusal)
{
    const LoginCase& c = GetParam();
    RtdServerSettings settings;
    settings.LoginValue = c.loginValue;
    Start(settings);
    auto client = ConnectGreeted(server->Port());
    ASSERT_TRUE(client);
    client->Send(MakeRtdLogin(c.user, c.password));
    ServerMessage message;
    ASSERT_TRUE(client->Receive(message));
    ASSERT_EQ(message.code, kLoginReply);
    ServerLoginReply reply;
    ASSERT_TRUE(ReadLoginReply(message, reply));
    if (c.accepted) {
        EXPECT_EQ(reply.accepted, 1);
        // An accepted login carries the fake's exchange list, in the same order.
        EXPECT_EQ(reply.exchanges, masters.exchanges);
    } else {
        EXPECT_EQ(reply.accepted, 0);
        EXPECT_TRUE(reply.exchanges.empty());
        // The text has 6+1+3+1+8+1+3+1+6 = 30 characters, so the length counts no terminator.
        EXPECT_EQ(reply.refusalLength, 30u);
        EXPECT_EQ(reply.refusal, "UserID and Password not Match!");
    }
    // The connection stays open whatever the result: a right login on it is served.
    client->Send(MakeRtdLogin(c.loginValue, c.loginValue));
    ASSERT_TRUE(client->Receive(message));
    ASSERT_TRUE(ReadLoginReply(message, reply));
    EXPECT_EQ(reply.accepted, 1);
    // Nothing else may be waiting: a login causes one reply and no more.
    EXPECT_TRUE(Drain(*client).empty());
}

// In the last row the id's first twenty letters, A to T, equal the login value, and the password's
// first sixteen, A to P, equal the start of that value, so the letters after them change nothing.
// QZXA differs within the first twenty and is refused.
INSTANTIATE_TEST_SUITE_P(Cases, RtdLoginTest,
                         testing::Values(LoginCase{"Right", "QZX", "QZX", "QZX", true},
                                         LoginCase{"WrongPassword", "QZX", "QZX", "QZY", false},
                                         LoginCase{"EmptyPassword", "QZX", "QZX", "", false},
                                         LoginCase{"LongerUserId", "QZX", "QZXA", "QZX", false},
                                         LoginCase{"CaseMatters", "QZX", "qzx", "qzx", false},
                                         LoginCase{"ConfiguredValue", "S3cret", "S3cret", "S3cret", true},
                                         LoginCase{"DefaultRefusedWhenConfigured", "S3cret", "QZX", "QZX", false},
                                         // Only the first 20 characters of the id and 16 of the password count.
                                         LoginCase{"IdPastTwentyNeverRead", "ABCDEFGHIJKLMNOPQRST",
                                                   "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTXYZ", true}),
                         [](const testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

// The subscribe is dropped for good, not kept until the login: after the login there is still no
// market call and no table entry.
TEST_F(RtdServerTest, RequestsBeforeTheLoginAreDropped)
{
    Start();
    auto client = ConnectGreeted(server->Port());
    ASSERT_TRUE(client);
    client->Send(MakeSubscribe("NSE:FO", "1001"));
    client->Send(MakeRtdLogin("QZX", "QZX"));
    // The login reply was not read separately here, so it is the one message that Drain returns.
    std::vector<ServerMessage> before = Drain(*client);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].code, kLoginReply);
    EXPECT_TRUE(market.Calls().empty());
    EXPECT_TRUE(server->Subscriptions().empty());
}

TEST_F(RtdServerTest, ASecondSubscribeOnOneConnectionSendsNothing)
{
    Start();
    // Cached before the subscribe, so the first subscribe is answered at once with this record.
    market.Cache(Quote("NSE:FO", "1001", 101.5));
    auto client = LoggedIn();
    ASSERT_TRUE(client);
    client->Send(MakeSubscribe("NSE:FO", "1001"));
    std::vector<ServerMessage> first = Drain(*client);
    ASSERT_EQ(first.size(), 1u);
    BroadCastRecord record{};
    ASSERT_TRUE(ReadDepthRecord(first[0], record));
    EXPECT_EQ(ByValue(record.LTP), 101.5);

    client->Send(MakeSubscribe("NSE:FO", "1001"));
    EXPECT_TRUE(Drain(*client).empty());
    // The repeated subscribe leaves the market's list at one add and one mark; a second request
    // for the same contract would show up here.
    EXPECT_EQ(market.Calls(), (std::vector<std::string>{"add NSE:FO/1001", "mark NSE:FO/1001"}));
}

TEST_F(RtdServerTest, ASecondConnectionGetsTheCachedRecordWithoutANewRequest)
{
    Start();
    auto first = LoggedIn();
    ASSERT_TRUE(first);
    first->Send(MakeSubscribe("NSE:FO", "1001"));
    EXPECT_TRUE(Drain(*first).empty());  // nothing cached yet
    // Goes into the cache without a push, so only the later subscribe can bring it to a client.
    market.Cache(Quote("NSE:FO", "1001", 99.0));
    auto second = LoggedIn();
    ASSERT_TRUE(second);
    second->Send(MakeSubscribe("NSE:FO", "1001"));
    std::vector<ServerMessage> got = Drain(*second);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, kDepth);
    // The market is asked once for a contract, not once for a connection: the second subscriber is
    // served from the cache.
    EXPECT_EQ(market.Calls(), (std::vector<std::string>{"add NSE:FO/1001", "mark NSE:FO/1001"}));
}

TEST_F(RtdServerTest, WithoutABroadcastConnectionTheContractIsOnlyMarked)
{
    market.connected = false;
    Start();
    auto client = LoggedIn();
    ASSERT_TRUE(client);
    client->Send(MakeSubscribe("NSE:FO", "1001"));
    client->Send(MakeSubscribe("NSE:FO", ""));  // an empty security id does nothing
    Drain(*client);
    // Without the broadcast connection no add is made, but the mark still is, and the subscription
    // stays in the table.
    EXPECT_EQ(market.Calls(), (std::vector<std::string>{"mark NSE:FO/1001"}));
    EXPECT_EQ(server->Subscriptions().size(), 1u);
}

TEST_F(RtdServerTest, TheLastUnsubscribeReleasesTheDepth)
{
    Start();
    auto first = LoggedIn();
    auto second = LoggedIn();
    ASSERT_TRUE(first && second);
    first->Send(MakeSubscribe("NSE:FO", "1001"));
    // Drained before the other client sends, because two connections have no order between them
    // and the call list below is compared exactly.
    Drain(*first);
    second->Send(MakeSubscribe("NSE:FO", "1001"));
    second->Send(MakeSubscribe("NSE:FO", "1002", true));  // not in the table: nothing
    Drain(*second);
    first->Send(MakeSubscribe("NSE:FO", "1001", true));
    Drain(*first);
    // One subscriber is left, so the contract keeps its entry. The final call list holds a single
    // remove, which shows that neither this unsubscribe nor the one for 1002 released anything.
    EXPECT_EQ(server->Subscriptions().size(), 1u);
    second->Send(MakeSubscribe("NSE:FO", "1001", true));
    Drain(*second);
    EXPECT_TRUE(server->Subscriptions().empty());
    EXPECT_EQ(market.Calls(), (std::vector<std::string>{"add NSE:FO/1001", "mark NSE:FO/1001", "remove NSE:FO/1001"}));
}

TEST_F(RtdServerTest, PushesReachTheContractsSubscribersOnly)
{
    Start();
    auto first = LoggedIn();
    auto second = LoggedIn();
    ASSERT_TRUE(first && second);
    first->Send(MakeSubscribe("NSE:FO", "1001"));
    // The push below runs on the test's own thread, so the subscription must already be in the
    // table or the record would find no receiver.
    Drain(*first);
    second->Send(MakeSubscribe("NSE:FO", "1002"));
    Drain(*second);

    server->PushRecord(Quote("NSE:FO", "1001", 12.25));
    server->PushRecord(Quote("NSE:FO", "9999", 1.0));  // nobody's contract
    ServerMessage message;
    ASSERT_TRUE(first->Receive(message));
    BroadCastRecord record{};
    ASSERT_TRUE(ReadDepthRecord(message, record));
    EXPECT_STREQ(record.Key.SecurityID, "1001");
    EXPECT_EQ(ByValue(record.LTP), 12.25);
    // The record's 370 bytes travel exactly.
    const BroadCastRecord sent = Quote("NSE:FO", "1001", 12.25);
    EXPECT_EQ(std::memcmp(&record, &sent, sizeof record), 0);
    EXPECT_TRUE(Drain(*first).empty());
    // The second client holds only 1002 and gets nothing from either push.
    EXPECT_TRUE(Drain(*second).empty());
}

TEST_F(RtdServerTest, AClosedConnectionIsPurged)
{
    Start();
    auto stays = LoggedIn();
    auto leaves = LoggedIn();
    ASSERT_TRUE(stays && leaves);
    stays->Send(MakeSubscribe("NSE:FO", "1001"));
    Drain(*stays);
    leaves->Send(MakeSubscribe("NSE:FO", "1001"));
    leaves->Send(MakeSubscribe("NSE:FO", "1002"));
    Drain(*leaves);
    leaves->Close();
    // The table goes from two contracts to one: 1001 is still held by the client that stays, while
    // 1002 had no other subscriber.
    ASSERT_TRUE(Eventually([&] { return server->Subscriptions().size() == 1; }));
    const auto table = server->Subscriptions();
    EXPECT_STREQ(table.begin()->first.SecurityID, "1001");
    EXPECT_EQ(table.begin()->second.size(), 1u);
    // The market is told after the table has let the contract go, outside the table's lock.
    EXPECT_TRUE(Eventually([&] {
        const auto calls = market.Calls();
        return !calls.empty() && calls.back() == "remove NSE:FO/1002";
    }));
}

TEST_F(RtdServerTest, TheMasterDumpSendsTheExchangesRecordsThenTheEnd)
{
    Start();
    auto client = LoggedIn();
    ASSERT_TRUE(client);
    client->Send(MakeMasterRequest({{0, "NSE:FO"}, {0, "MCX:CO"}}));
    std::vector<ServerMessage> messages;
    ASSERT_TRUE(client->ReceiveUntil(kMasterEnd, messages));
    // Two records and the end mark. MCX:CO has no records in the fake and adds no message of its
    // own.
    ASSERT_EQ(messages.size(), 3u);
    std::string exchange, security;
    std::int32_t sequence = 0;
    ASSERT_EQ(messages[0].code, kMasterRecord);
    ASSERT_TRUE(ReadMasterKey(messages[1], exchange, security, sequence));
    EXPECT_EQ(exchange, "NSE:FO");
    EXPECT_EQ(security, "1002");
    // Polled because the client can hold the end message before the server has made this call. It
    // is made once for the request, not once for each exchange.
    EXPECT_TRUE(Eventually([&] { return masters.responseEnds == 1; }));
}

TEST_F(RtdServerTest, AFailedListenShowsOneBoxAndStaysIdle)
{
    Start();
    RtdServerSettings busy;
    // Takes the port that the fixture's server already listens on, so both later starts must fail.
    busy.Port = server->Port();
    CRTDServer second(busy, masters, market, &notices);
    EXPECT_FALSE(second.Start());
    CRTDServer third(busy, masters, market, &notices);
    EXPECT_FALSE(third.Start());
    // Two separate server objects failed, yet one box was posted. The fake keeps that box open,
    // since the test never calls CloseBoxes.
    EXPECT_EQ(notices.Boxes(),
              (std::vector<std::string>{"KORVU|RTD Server Start failed.\nPlease Check Port may in use."}));
}

TEST_F(RtdServerTest, AClientThatDoesNotReadIsClosed)
{
    RtdServerSettings settings;
    // Kept small so that the pushes can overrun it: up to 40,000 records of 370 bytes are offered,
    // about 14.8 million bytes. The loop stops early once the slow client's entry has left the
    // table.
    settings.MaxSendQueue = 64 * 1024;
    Start(settings);
    auto slow = LoggedIn();
    auto reader = LoggedIn();
    ASSERT_TRUE(slow && reader);
    slow->Send(MakeSubscribe("NSE:FO", "1001"));
    Drain(*slow);
    reader->Send(MakeSubscribe("NSE:FO", "1002"));
    Drain(*reader);
    // Far more than the kernel's buffers and the queue hold.
    for (int i = 0; i < 40000 && server->Subscriptions().count(MakeContractKey("NSE:FO", "1001")) != 0; ++i)
        server->PushRecord(Quote("NSE:FO", "1001", i));
    EXPECT_TRUE(Eventually([&] { return server->Subscriptions().count(MakeContractKey("NSE:FO", "1001")) == 0; }));
    EXPECT_TRUE(slow->WaitClosed());
    // Closing the slow client must not disturb the other one, which still gets its own contract's
    // record.
    server->PushRecord(Quote("NSE:FO", "1002", 5.0));
    ServerMessage message;
    ASSERT_TRUE(reader->Receive(message));
    EXPECT_EQ(message.code, kDepth);
}

}  // namespace
}  // namespace VRK::Net
