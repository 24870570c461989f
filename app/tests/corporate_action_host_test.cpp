#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/shell_globals.h"
#include "app/app_startup.h"
#include "app/corporate_action_host.h"
#include "app/settings/app_settings.h"
#include "base/wire/tag_value.h"
#include "ui/host_api_table.h"

namespace VRK::KORV {
namespace {

// Without the host's own PluginDataSend the rules are told nothing was sent; the master
// question goes to the session's masters when there are any.
TEST(ProgramCorporateActionHost, ReachesTheExportsAndTheMaster)
{
    AppSettings settings;
    CProgramPositions positions{settings};
    auto saved = VRK::UI::g_HostApiTable.PluginDataSend;
    VRK::UI::g_HostApiTable.PluginDataSend = nullptr;
    CProgramCorporateActionHost unbound(positions.ManualTrades, {});
    VRK::Base::CTagValueMessage message;
    EXPECT_FALSE(unbound.SendPluginData(message));
    MasterRequest request;
    EXPECT_FALSE(unbound.MasterRequest(request, nullptr, 30));

    // A plain function pointer counts through a static: zeroed here, so a repeated run counts afresh.
    static int sent;
    sent = 0;
    VRK::UI::g_HostApiTable.PluginDataSend = [](VRK::Base::CTagValueMessage*) {
        ++sent;
        return 0;
    };
    std::int32_t askedLimit = 0;
    CProgramCorporateActionHost bound(positions.ManualTrades,
                                      [&](MasterRequest& r, MasterTextList*, const std::int32_t* limit) {
                                          askedLimit = *limit;
                                          return r.Kind == kMasterContractOverTypes ? 0 : 1;
                                      });
    EXPECT_TRUE(bound.SendPluginData(message));
    EXPECT_EQ(sent, 1);
    request.Kind = kMasterContractOverTypes;
    EXPECT_TRUE(bound.MasterRequest(request, nullptr, 30));
    EXPECT_EQ(askedLimit, 30);
    VRK::UI::g_HostApiTable.PluginDataSend = saved;
}

// Start-up's profile step loads the corporate actions of the application folder.
TEST(ProgramCorporateActionStore, LoadedByTheProfileStep)
{
    char pattern[] = "/tmp/korvu_app_actions_XXXXXX";
    const std::filesystem::path home = ::mkdtemp(pattern);
    const std::filesystem::path file = home / "Data/Profile/BonusSplit/BonusSplit.qrf";
    std::filesystem::create_directories(file.parent_path());
    {
        CorporateActionRecord record;
        record.RecNo = 0;
        record.DateText = "27Jun2024";
        record.Exchange = "NSECM";
        record.Symbol = "ABC";
        record.Operator = kActionSplit;
        auto bytes = EncodeActionRecord(record);
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
    }
    const char* saved = std::getenv("KORVU_HOME");
    const std::string previous = saved != nullptr ? saved : "";
    ::setenv("KORVU_HOME", home.c_str(), 1);
    ProgramProcess process;
    CAppGlobals globals;
    CProgramStartup(process, globals).OpenProfileStores();
    const LiveActionList live = globals.CorporateActions().Live();
    globals.CorporateActions().Close();
    if (saved != nullptr)
        ::setenv("KORVU_HOME", previous.c_str(), 1);
    else
        ::unsetenv("KORVU_HOME");
    std::filesystem::remove_all(home);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live.begin()->second.Operator, kActionSplit);
}

}  // namespace
}  // namespace VRK::KORV
