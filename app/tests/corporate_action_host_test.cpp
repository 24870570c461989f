#include <gtest/gtest.h>

#include "app/app_globals.h"
#include "app/corporate_action_host.h"
#include "base/tag_value.h"
#include "ui/dll_comman.h"

namespace VRK::KORV {
namespace {

// Without the host's own PluginDataSend the rules are told nothing was sent; the master
// question goes to the session's masters when there are any.
TEST(ProgramCorporateActionHost, ReachesTheExportsAndTheMaster)
{
    auto saved = VRK::UI::g_DllComman.PluginDataSend;
    VRK::UI::g_DllComman.PluginDataSend = nullptr;
    CProgramCorporateActionHost unbound(g_AppGlobals.ManualTrades(), {});
    VRK::Base::CTagValueMessage message;
    EXPECT_FALSE(unbound.SendPluginData(message));
    MasterRequest request;
    EXPECT_FALSE(unbound.MasterRequest(request, nullptr, 30));

    static int sent = 0;
    VRK::UI::g_DllComman.PluginDataSend = [](VRK::Base::CTagValueMessage*) {
        ++sent;
        return 0;
    };
    std::int32_t askedLimit = 0;
    CProgramCorporateActionHost bound(g_AppGlobals.ManualTrades(),
                                      [&](MasterRequest& r, MasterTextList*, const std::int32_t* limit) {
                                          askedLimit = *limit;
                                          return r.Kind == kMasterContractOverTypes ? 0 : 1;
                                      });
    EXPECT_TRUE(bound.SendPluginData(message));
    EXPECT_EQ(sent, 1);
    request.Kind = kMasterContractOverTypes;
    EXPECT_TRUE(bound.MasterRequest(request, nullptr, 30));
    EXPECT_EQ(askedLimit, 30);
    VRK::UI::g_DllComman.PluginDataSend = saved;
}

}  // namespace
}  // namespace VRK::KORV
