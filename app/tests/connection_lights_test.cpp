// The connection pop-up's lights over real session tables: each exchange's lights follow
// its segment's gateway states, and only an open gateway lights.

#include <gtest/gtest.h>

#include "app/frame/status/connection_lights.h"
#include "base/session_codes/gateway_states.h"
#include "net/session/exchange_tables.h"
#include "net/session/session_hub.h"

namespace VRK::KORV {
namespace {

TEST(ConnectionLightsTest, EachExchangeFollowsItsSegmentsGateways)
{
    VRK::Net::SessionTables tables;
    VRK::Net::CGatewayStateTable broadcast;
    tables.AddTradableExchange("NSE:NSECM");
    tables.AddTradableExchange("NSE:NSEFO");
    tables.AddTradableExchange("BSE");
    tables.AddTradableExchange("MCX:MCXFO");  // no state from either server
    tables.SetAccessGatewayState("NSECM", VRK::Net::kGatewayOpen);
    broadcast.Exchange("NSECM", VRK::Net::kGatewayPreOpen);
    tables.SetAccessGatewayState("NSEFO", VRK::Net::kGatewayClose);
    broadcast.Exchange("NSEFO", VRK::Net::kGatewayOpen);
    tables.SetAccessGatewayState("BSE", VRK::Net::kGatewayOpen);
    broadcast.Exchange("BSE", VRK::Net::kGatewayOpen);
    // A state kept under the whole exchange text is not its segment's.
    broadcast.Exchange("MCX:MCXFO", VRK::Net::kGatewayOpen);

    const auto lights = CSessionConnectionLights(tables, broadcast).Lights();
    struct Expected {
        const char* exchange;
        bool access;
        bool broadcast;
    };
    ASSERT_EQ(lights.size(), 4u);
    for (const Expected e : {Expected{"NSE:NSECM", true, false}, Expected{"NSE:NSEFO", false, true},
                             Expected{"BSE", true, true}, Expected{"MCX:MCXFO", false, false}}) {
        const auto found = lights.find(e.exchange);
        ASSERT_NE(found, lights.end()) << e.exchange;
        EXPECT_EQ(found->second.AccessOpen, e.access) << e.exchange;
        EXPECT_EQ(found->second.BroadcastOpen, e.broadcast) << e.exchange;
    }
}

TEST(ConnectionLightsTest, NoExchangesNoLights)
{
    VRK::Net::SessionTables tables;
    VRK::Net::CGatewayStateTable broadcast;
    broadcast.Exchange("NSECM", VRK::Net::kGatewayOpen);
    EXPECT_TRUE(CSessionConnectionLights(tables, broadcast).Lights().empty());
}

}  // namespace
}  // namespace VRK::KORV
