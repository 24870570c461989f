// The dispatcher's reach into the program: access sends only for a logged-in session, the
// broadcast release only with a running client, and the positions' notices through the host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_globals.h"
#include "app/plugin_dispatch_wiring.h"
#include "base/tag_value.h"
#include "base/tags.h"
#include "plugins/plugin_host.h"

namespace VRK::KORV {
namespace {

TEST(PluginDispatchWiringTest, AccessSendsOnlyForALoggedInSession)
{
    CPluginDispatchWiring wiring(g_AppGlobals.NetPositions(), g_AppGlobals.ManualTrades());
    bool loggedIn = false;
    int sent = 0;
    CPluginDispatchWiring::Hooks hooks;
    hooks.loggedIn = [&] { return loggedIn; };
    hooks.sendToAccess = [&](VRK::Base::CTagValueMessage&) {
        ++sent;
        return true;
    };
    wiring.SetHooks(std::move(hooks));
    VRK::Base::CTagValueMessage message;
    message.Add(VRK::Tag::MessageCode, std::uint16_t{12345});
    EXPECT_EQ(wiring.SendToAccess(message), 0);
    EXPECT_EQ(sent, 0);
    loggedIn = true;
    EXPECT_EQ(wiring.SendToAccess(message), 1);
    EXPECT_EQ(sent, 1);
}

TEST(PluginDispatchWiringTest, ReleasesReachTheBroadcastClientByTheTypeGiven)
{
    CPluginDispatchWiring wiring(g_AppGlobals.NetPositions(), g_AppGlobals.ManualTrades());
    std::vector<std::string> released;
    CPluginDispatchWiring::Hooks hooks;
    hooks.hasBroadcast = [] { return true; };
    hooks.removeBroadcastRequest = [&](const VRK::Net::ContractKey& key, int type) {
        released.push_back(std::string(key.SecurityID) + "/" + std::to_string(type));
    };
    wiring.SetHooks(std::move(hooks));
    VRK::Plugins::CPluginHost host;
    host.SetDispatchServices(&wiring);
    for (const std::uint8_t type : {1, 2}) {
        VRK::Base::CTagValueMessage release;
        release.Add(VRK::Tag::MessageCode, std::uint16_t{32020});
        release.Add(VRK::Tag::ReleaseType, type);
        release.AddString(VRK::Tag::Exchange, "NSEFO");
        release.AddString(VRK::Tag::SecurityID, "35001");
        host.HandlePluginData(release);
    }
    EXPECT_EQ(released, (std::vector<std::string>{"35001/1", "35001/2"}));
}

}  // namespace
}  // namespace VRK::KORV
