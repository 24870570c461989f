// What the local servers take of config.ini, and the property pane's word when their ports
// are open to the network.
#include <gtest/gtest.h>

#include "app/local_servers.h"
#include "app/settings/app_settings.h"
#include "app/settings/settings_list.h"
#include "base/ini_file.h"
#include "platform/file_util.h"
#include "platform/tests/temp_folder.h"
#include "ui/settings/prop_list.h"
#include "ui/xml/xml_settings.h"

using namespace VRK::KORV;

namespace {

TEST(LocalServerIni, LimitsAndTheNetworkWordWithTheirDefaults)
{
    struct Case {
        const char* what;
        std::string text;
        LocalServerSettings expected;
    };
    LocalServerSettings defaults;
    defaults.RtdLoginValue = "QZX";
    LocalServerSettings limited = defaults;
    limited.MaxConnections = 8;
    limited.MaxQueuedBytes = std::size_t{16} << 20;
    LocalServerSettings open = defaults;
    open.BindAddress = "0.0.0.0";
    open.OpenToNetwork = true;
    const Case cases[] = {
        {"empty", "", defaults},
        {"limits", "[COMMON]\nServerMaxConnections=8\nServerMaxQueuedMB=16\n", limited},
        {"not numbers", "[COMMON]\nServerMaxConnections=many\nServerMaxQueuedMB=0\n", defaults},
        {"open", "[COMMON]\nServerBindAddress=0.0.0.0\nServerOpenToNetwork=1\n", open},
    };
    for (const Case& c : cases) {
        VRK::Test::CTempFolder folder;
        const std::string ini = folder.File("config.ini");
        ASSERT_TRUE(VRK::Platform::WriteFileAtomic(ini, c.text));
        LocalServerSettings read;
        ReadLocalServerIni(ini, read);
        EXPECT_EQ(read.BindAddress, c.expected.BindAddress) << c.what;
        EXPECT_EQ(read.OpenToNetwork, c.expected.OpenToNetwork) << c.what;
        EXPECT_EQ(read.MaxConnections, c.expected.MaxConnections) << c.what;
        EXPECT_EQ(read.MaxQueuedBytes, c.expected.MaxQueuedBytes) << c.what;
        EXPECT_EQ(read.RtdLoginValue, c.expected.RtdLoginValue) << c.what;
        EXPECT_EQ(VRK::Util::ReadIniString(ini, "COMMON", "ServerOpenToNetwork"), c.expected.OpenToNetwork ? "1" : "0")
            << c.what << ": the key is listed in the file";
    }
}

TEST(LocalServerIni, ThePropertyPaneSaysWhenThePortsAreOpenToTheNetwork)
{
    VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
    struct Case {
        std::string bind;
        bool openToNetwork;
        bool marked;
    };
    const Case cases[] = {
        {"", false, false},      {"127.0.0.1", true, false}, {"0.0.0.0", false, false},
        {"0.0.0.0", true, true}, {"10.1.2.3", true, true},
    };
    for (const Case& c : cases) {
        VRK::UI::CVRKPXMLSettings::ResetTrees();
        VRK::UI::CSettingPropertyStore store;
        AppSettings settings;
        UserRiskState risk;
        CreateSettingsEntries(store, settings, risk, 3);
        LocalServerSettings servers;
        servers.BindAddress = c.bind;
        servers.OpenToNetwork = c.openToNetwork;
        MarkNetworkOpenPorts(store, servers);
        VRK::UI::CVRKPPropList list;
        store.FillPropertyList(kGlobalPropertySection, list);
        for (const char16_t* caption : {u"Port", u"RTDPort"}) {
            const VRK::UI::CVRKPProp* item = list.FindItemByName(caption);
            ASSERT_NE(item, nullptr);
            const bool marked = item->GetDescription().find(u"Open to the network") != std::u16string::npos;
            EXPECT_EQ(marked, c.marked) << c.bind << " " << c.openToNetwork;
        }
    }
    VRK::UI::CVRKPXMLSettings::ResetTrees();
}

}  // namespace
