/*
 * Runs a real order server on a local port against fake masters, market, orders and notices, and
 * checks what a client receives and what reaches the fakes. A test starts the server, connects and
 * logs in, sends its packets and then drains the connection before looking at the fakes. The drain
 * matters because the server works on its own threads: once the answer to a later request is in,
 * the earlier packets of that connection have been handled. The fixture owns the fakes, which the
 * server uses for as long as it runs.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/records/order_record.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/api_server/api_order_server.h"
#include "net/api_server/order_validation.h"
#include "server_fakes.h"
#include "server_test_support.h"

namespace VRK::Net {
namespace {

using namespace VRK::Loopback;
using namespace VRK::Net::Testing;

constexpr std::uint16_t kLogin = 101;
constexpr std::uint16_t kRefused = 12;
constexpr std::uint16_t kMasterRecord = 7001;
constexpr std::uint16_t kMasterEnd = 7002;
constexpr std::uint16_t kOrderList = 8000;
constexpr std::uint16_t kOrderListEnd = 8002;
constexpr std::uint16_t kTradeList = 8110;
constexpr std::uint16_t kTradeListEnd = 8112;

VRK::KORV::OrderRecord Order(const std::string& exchange, const std::string& security, std::int32_t quantity,
                             const std::string& clientId = "C100")
{
    VRK::KORV::OrderRecord order = VRK::KORV::MakeEmptyOrder();
    // strncpy fills the rest of its count with zeros, so these short ids end properly; an id as
    // long as the count would be left without a terminator.
    std::strncpy(order.Exchange, exchange.c_str(), 48);
    std::strncpy(order.SecurityID, security.c_str(), 48);
    std::strncpy(order.ClientID, clientId.c_str(), 20);
    order.Quantity = quantity;
    order.Price = 101.27;
    order.Side = 1;
    order.OrderType = 2;
    return order;
}

class ApiServerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The third argument is the sequence that the master tests filter and sort by. The 25.0 of
        // 1001 is its quantity multiplier: 75 passes as three lots, 80 fails. 1004 carries a true
        // flag and is missing from every expected list, although its 3100 lies above most of the
        // requested sequences.
        masters.Add(Fakes::MakeMaster("NSE:FO", "1001", 1500, 25.0));
        masters.Add(Fakes::MakeMaster("NSE:FO", "1002", 2600));
        masters.Add(Fakes::MakeMaster("NSE:FO", "1003", 2400));
        masters.Add(Fakes::MakeMaster("NSE:FO", "1004", 3100, 1.0, true));
        masters.Add(Fakes::MakeMaster("NSE:FO", "1005", 3500));
        masters.Add(Fakes::MakeMaster("NSE:FO", "1006", 2501));
        masters.Add(Fakes::MakeMaster("MCX:CO", "2001", 7));  // not one of the user's exchanges
    }
    void Start(bool enableOrderPlace = true)
    {
        ApiServerSettings settings;
        // Port 0 lets the system pick a free port, so clients must ask server->Port() for the real
        // one.
        settings.Port = 0;
        settings.EnableOrderPlace = enableOrderPlace;
        server = std::make_unique<CaServer>(settings, masters, market, orders, &notices);
        ASSERT_TRUE(server->Start());
    }
    // A connection whose login reply (and any code 12) has been read.
    std::unique_ptr<CServerClient> LoggedIn(bool expectRefusal = false)
    {
        auto client = ConnectGreeted(server->Port());
        if (!client)
            return nullptr;
        client->Send(MakeApiLogin());
        std::vector<ServerMessage> messages;
        // The refusal follows the login reply, so waiting for code 12 reads both. Waiting for the
        // login reply alone would leave the 12 to turn up in a later read.
        if (!client->ReceiveUntil(expectRefusal ? kRefused : kLogin, messages))
            return nullptr;
        return client;
    }
    std::vector<ServerMessage> Drain(CServerClient& client)
    {
        // The order listing holds no records here, so its end serves as a marker: what comes
        // before it was caused by earlier packets, and the marker itself is left out of the
        // result. It works for the current client only, since a refused connection gets no
        // listing.
        return DrainUntilSentinel(client, MakeCodeRequest(kOrderList), kOrderListEnd);
    }

    Fakes::FakeMasters masters;
    Fakes::FakeMarket market;
    Fakes::FakeOrders orders;
    Fakes::FakeNotices notices;
    std::unique_ptr<CaServer> server;
};

TEST_F(ApiServerTest, LoginTwiceOnOneConnectionStaysCurrentAndIsToldOfIt)
{
    Start();
    auto client = ConnectGreeted(server->Port());
    ASSERT_TRUE(client);
    client->Send(MakeApiLogin());
    client->Send(MakeApiLogin());
    std::vector<ServerMessage> messages = Drain(*client);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].code, kLogin);
    ServerLoginReply reply;
    ASSERT_TRUE(ReadLoginReply(messages[0], reply));
    EXPECT_EQ(reply.exchanges, masters.exchanges);
    EXPECT_EQ(messages[1].code, kLogin);
    // Code 12 also answers a repeated login from the client that already holds the seat, so the
    // code alone does not mean that the connection lost it.
    EXPECT_EQ(messages[2].code, kRefused);
    EXPECT_EQ(ReadRejectCode(messages[2]), 98);
    EXPECT_NE(server->CurrentClient(), 0u);
}

TEST_F(ApiServerTest, ASecondConnectionGetsTheLoginReplyAndCodeTwelveAndNothingMore)
{
    Start();
    auto first = LoggedIn();
    ASSERT_TRUE(first);
    auto second = ConnectGreeted(server->Port());
    ASSERT_TRUE(second);
    second->Send(MakeApiLogin());
    // A trade end sent to the wrong client would show up in the first client's drain, while a
    // stray order end would pass for the drain's own marker. The trade request is therefore the
    // one that reveals a mix-up.
    second->Send(MakeCodeRequest(kTradeList));
    second->Send(MakeCodeRequest(kOrderList));
    std::vector<ServerMessage> got;
    ASSERT_TRUE(second->ReceiveUntil(kRefused, got));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, kLogin);
    EXPECT_EQ(ReadRejectCode(got[1]), 98);
    // The second's listings were served to nobody: the first sees only its own.
    EXPECT_TRUE(Drain(*first).empty());
    // The second drain catches what may have arrived behind the marker of the first.
    EXPECT_TRUE(Drain(*first).empty());
}

TEST_F(ApiServerTest, ANewClientLogsInOnceTheCurrentOneLeft)
{
    Start();
    auto first = LoggedIn();
    ASSERT_TRUE(first);
    first->Close();
    // The server notices the close in its own time; a login sent before the seat is free would be
    // refused.
    ASSERT_TRUE(Eventually([&] { return server->CurrentClient() == 0; }));
    auto next = ConnectGreeted(server->Port());
    ASSERT_TRUE(next);
    next->Send(MakeApiLogin());
    std::vector<ServerMessage> got = Drain(*next);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, kLogin);
}

struct MasterCase {
    const char* name;
    // Each pair is the last sequence the client has and the exchange it asks for.
    std::vector<std::pair<std::int32_t, std::string>> groups;
    std::vector<std::string> expected;  // security ids in order
};

class ApiMasterTest : public ApiServerTest, public testing::WithParamInterface<MasterCase> {};

TEST_P(ApiMasterTest, SendsNewerRecordsInSequenceOrderThenTheEnd)
{
    Start();
    auto client = LoggedIn();
    ASSERT_TRUE(client);
    client->Send(MakeMasterRequest(GetParam().groups));
    std::vector<ServerMessage> messages;
    ASSERT_TRUE(client->ReceiveUntil(kMasterEnd, messages));
    // ReceiveUntil leaves the end message as the last element; it has to go before the loop, which
    // expects records only.
    messages.pop_back();
    std::vector<std::string> ids;
    for (const ServerMessage& message : messages) {
        EXPECT_EQ(message.code, kMasterRecord);
        std::string exchange, security;
        std::int32_t sequence = 0;
        ASSERT_TRUE(ReadMasterKey(message, exchange, security, sequence));
        ids.push_back(security);
    }
    EXPECT_EQ(ids, GetParam().expected);
    // The client can hold the end message before the server's thread has finished its own step,
    // hence the polling. One request gives one response end, even with two groups.
    EXPECT_TRUE(Eventually([&] { return masters.responseEnds == 1; }));
}

// Only sequences strictly above the requested one are sent. From 2500 come 2501, 2600 and 3500,
// which are 1006, 1002 and 1005, while 3500 gives nothing because equal is not newer. In TwoGroups
// the 3500 group adds nothing and the 2501 group leaves out 1006, whose sequence is exactly 2501.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApiMasterTest,
    testing::Values(MasterCase{"From2500", {{2500, "NSE:FO"}}, {"1006", "1002", "1005"}},
                    MasterCase{"FromZero", {{0, "NSE:FO"}}, {"1001", "1003", "1006", "1002", "1005"}},
                    MasterCase{"EqualSequence", {{3500, "NSE:FO"}}, {}},
                    MasterCase{"UnknownExchange", {{0, "XYZ:AB"}}, {}},
                    MasterCase{"NotTheUsersExchange", {{0, "MCX:CO"}}, {}},
                    MasterCase{"TwoGroups", {{3500, "NSE:FO"}, {2501, "NSE:FO"}}, {"1002", "1005"}}),
    [](const testing::TestParamInfo<MasterCase>& info) { return std::string(info.param.name); });

TEST_F(ApiServerTest, OrderAndTradeListingsAnswerWithTheirEndsAlone)
{
    Start();
    auto client = LoggedIn();
    ASSERT_TRUE(client);
    client->Send(MakeCodeRequest(kTradeList));
    std::vector<ServerMessage> trades;
    ASSERT_TRUE(client->ReceiveUntil(kTradeListEnd, trades));
    // The single message is the end itself.
    EXPECT_EQ(trades.size(), 1u);
    EXPECT_TRUE(Drain(*client).empty());
}

TEST_F(ApiServerTest, ADepthRequestReachesTheBroadcastClientForTheUsersExchangesOnly)
{
    Start();
    auto client = LoggedIn();
    ASSERT_TRUE(client);
    client->Send(MakeSubscribe("NSE:FO", "1001"));
    client->Send(MakeSubscribe("MCX:CO", "2001"));
    client->Send(MakeSubscribe("NSE:FO", ""));
    // The drain makes sure that all three subscriptions were handled, so the missing calls below
    // are real refusals and not late arrivals: one exchange is not the user's, and one security id
    // is empty.
    EXPECT_TRUE(Drain(*client).empty());
    EXPECT_EQ(market.Calls(), (std::vector<std::string>{"add NSE:FO/1001"}));
}

TEST_F(ApiServerTest, AValidOrderGoesToThePlugInsThenToTheAccessServer)
{
    Start();
    auto client = LoggedIn();
    ASSERT_TRUE(client);
    client->Send(MakeNewOrder(Order("NSE:FO", "1001", 75)));
    EXPECT_TRUE(Drain(*client).empty());
    const auto plugins = orders.Plugins();
    const auto access = orders.Access();
    ASSERT_EQ(plugins.size(), 1u);
    ASSERT_EQ(access.size(), 1u);
    EXPECT_EQ(plugins[0].code, 9000);
    EXPECT_EQ(access[0].bytes, plugins[0].bytes);
    // The placed order: the new number, the logged-in user, prices cut to the tick.
    VRK::Base::CTagValueReader reader(access[0].bytes.data(), access[0].bytes.size());
    ASSERT_TRUE(reader.Frame());
    VRK::KORV::CVRKOrderImpl codec;
    VRK::KORV::OrderRecord placed = VRK::KORV::MakeEmptyOrder();
    codec.DecodeOrderNumbers(reader, placed);
    codec.DecodeOrder(reader, placed);
    EXPECT_EQ(placed.KORVOrderID, 501);
    EXPECT_STREQ(placed.UserID, "DEALER1");
    EXPECT_STREQ(placed.ClientID, "C100");
    EXPECT_EQ(placed.Quantity, 75);
    // The price went in as 101.27.
    EXPECT_DOUBLE_EQ(placed.Price, 101.25);
    EXPECT_EQ(placed.CancelState, 1);
    EXPECT_TRUE(notices.Boxes().empty());
}

TEST_F(ApiServerTest, OrdersThatMustNotBePlacedReachNobody)
{
    Start();
    // Before any login.
    auto early = ConnectGreeted(server->Port());
    ASSERT_TRUE(early);
    early->Send(MakeNewOrder(Order("NSE:FO", "1001", 75)));
    early->Send(MakeApiLogin());
    // Once this returns, the early order has been read and dropped, and this connection holds the
    // seat.
    Drain(*early);
    // From a second connection.
    auto second = LoggedIn(true);
    ASSERT_TRUE(second);
    second->Send(MakeNewOrder(Order("NSE:FO", "1001", 75)));
    // LoggedIn has already read the first code 12, so the next one answers this login and proves
    // that the order sent ahead of it was read.
    second->Send(MakeApiLogin());
    std::vector<ServerMessage> refusal;
    ASSERT_TRUE(second->ReceiveUntil(kRefused, refusal));
    // From the current client: a foreign exchange, and a security missing from the master.
    early->Send(MakeNewOrder(Order("MCX:CO", "2001", 75)));
    early->Send(MakeNewOrder(Order("NSE:FO", "9999", 75)));
    Drain(*early);
    EXPECT_TRUE(orders.Plugins().empty());
    EXPECT_TRUE(orders.Access().empty());
    EXPECT_TRUE(notices.Boxes().empty());
}

TEST_F(ApiServerTest, AFailedValidationIsLoggedAndShownInOneBoxAtATime)
{
    orders.userType = kUserTypeDealer;
    // The dealer's client C100 is entered for another exchange only, and 80 is not a multiple of
    // 25. Both checks fail and their texts are joined in one box; the second, identical order adds
    // none while that box is open.
    orders.clientEntries["C100"] = {"BSE:CM"};
    Start();
    auto client = LoggedIn();
    ASSERT_TRUE(client);
    client->Send(MakeNewOrder(Order("NSE:FO", "1001", 80)));
    client->Send(MakeNewOrder(Order("NSE:FO", "1001", 80)));
    Drain(*client);
    EXPECT_EQ(notices.Boxes(), (std::vector<std::string>{"API Order Error|API Client not Valid.Qty should be in "
                                                         "QtyMultiplier"}));
    notices.CloseBoxes();
    client->Send(MakeNewOrder(Order("NSE:FO", "1001", 0)));
    Drain(*client);
    // Boxes keeps the closed ones too, so two means one new box since the close.
    EXPECT_EQ(notices.Boxes().size(), 2u);
    EXPECT_TRUE(orders.Access().empty());
}

TEST_F(ApiServerTest, WithOrderPlaceOffANewOrderGivesTheOrderErrorNotice)
{
    Start(false);
    auto client = LoggedIn();
    ASSERT_TRUE(client);
    client->Send(MakeNewOrder(Order("NSE:FO", "1001", 75)));
    Drain(*client);
    EXPECT_EQ(notices.Notices(), (std::vector<std::string>{"Order Error|API Order Future not Available."}));
    EXPECT_TRUE(orders.Access().empty());
}

TEST_F(ApiServerTest, AStrategyOrderIsOfferedToThePlugInsFirst)
{
    Start();
    auto client = LoggedIn();
    ASSERT_TRUE(client);
    VRK::KORV::OrderRecord order = Order("NSE:FO", "1001", 25);
    std::strncpy(order.StrategyName, "Spread", 32);
    client->Send(MakeNewOrder(order));
    Drain(*client);
    // With the fake's default answer no plug-in takes the strategy order, so it stops after the
    // 9158 offer and is not placed.
    ASSERT_EQ(orders.Plugins().size(), 1u);
    EXPECT_EQ(orders.Plugins()[0].code, 9158);
    EXPECT_TRUE(orders.Access().empty());

    orders.pluginAnswer = 1;  // a plug-in takes it
    client->Send(MakeNewOrder(order));
    Drain(*client);
    const auto plugins = orders.Plugins();
    // The count runs on from the first order: one old offer, then the new offer and the 9000 order
    // that follows once the offer is taken.
    ASSERT_EQ(plugins.size(), 3u);
    EXPECT_EQ(plugins[1].code, 9158);
    EXPECT_EQ(plugins[2].code, 9000);
    ASSERT_EQ(orders.Access().size(), 1u);
    EXPECT_EQ(orders.Access()[0].code, 9000);
}

TEST_F(ApiServerTest, ACancelReachesTheOrderControlForANonZeroNumber)
{
    Start();
    auto client = LoggedIn();
    ASSERT_TRUE(client);
    client->Send(MakeCancelOrder(0, "C100"));
    client->Send(MakeCancelOrder(77, "C100"));
    // The cancel of 77 is passed on without a matching order in the table, whereas this modify
    // needs one and goes nowhere.
    client->Send(MakeModifyOrder(77, 2, 50, 10.0, 0.0));  // no such order in the table
    Drain(*client);
    EXPECT_EQ(orders.Cancels(), (std::vector<std::string>{"77/C100"}));
    EXPECT_TRUE(orders.Access().empty());
}

}  // namespace
}  // namespace VRK::Net
