#include "base/app_globals.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "base/app_paths.h"
#include "base/ini_file.h"
#include "base/rc4_key.h"
#include "platform/file_util.h"
#include "platform/tests/temp_folder.h"

using namespace VRK::KORV;

namespace {

TEST(LoginInfo, LoginIdFieldKeepsTwentyCharacters)
{
    LoginInfo login;
    EXPECT_EQ(login.GetLoginId(), "");
    login.SetLoginId("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(login.GetLoginId(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(login.GetLoginIdField(), "ABCDEFGHIJKLMNOPQRST");
    login.SetLoginId("U1");
    EXPECT_EQ(login.GetLoginIdField(), "U1");
    login.SetPassword("p");
    login.SetNewPassword("n");
    login.SetHostAddress("h:1");
    EXPECT_EQ(login.GetPassword() + login.GetNewPassword() + login.GetHostAddress(), "pnh:1");
}

TEST(CommonSettings, ParsersTable)
{
    struct Case {
        const char* text;
        bool heartBeat;
    } const beats[] = {{"", true}, {"TRUE", true}, {"true", true}, {"FALSE", false}, {"1", false}};
    for (const auto& c : beats)
        EXPECT_EQ(ParseHeartBeat(c.text), c.heartBeat) << c.text;

    struct Range {
        const char* text;
        bool ok;
        PortRange range;
    } const ranges[] = {
        {"0-0", true, {0, 0}},         {"40000-40100", true, {40000, 40100}}, {"40000", false, {}},
        {"a-b", false, {}},            {"1-70000", false, {}},                {"-5", false, {}},
        {" 1-2", false, {}},           {"1-2-3", false, {}},
    };
    for (const auto& c : ranges) {
        PortRange range{9, 9};
        EXPECT_EQ(ParsePortRange(c.text, range), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(range, c.range) << c.text;
        }
    }
}

TEST(CommonSettings, ReadWritesDefaultsAndMendsABadRange)
{
    VRK::Test::CTempFolder folder;
    const std::string ini = folder.File("config.ini");
    ASSERT_TRUE(VRK::Platform::WriteFileAtomic(ini, "[COMMON]\nHeartBeat=false\nLocalPortRange=9000\nMagicSign=77\n"));
    ReadCommonSettings(ini);
    EXPECT_FALSE(g_CommonSettings.heartBeat);
    EXPECT_EQ(g_CommonSettings.localPortRange, (PortRange{0, 0}));
    EXPECT_EQ(g_CommonSettings.magicSign, 77);
    EXPECT_EQ(VRK::Util::ReadIniString(ini, "COMMON", "LocalPortRange"), "0-0");

    VRK::Test::CTempFolder empty;
    ReadCommonSettings(empty.File("config.ini"));
    EXPECT_TRUE(g_CommonSettings.heartBeat);
    EXPECT_EQ(g_CommonSettings.magicSign, 0);
    std::string text;
    VRK::Platform::ReadWholeFile(empty.File("config.ini"), text);
    EXPECT_EQ(text, "[COMMON]\nHeartBeat=\nLocalPortRange=0-0\nMagicSign=0\n");
}

TEST(InstallCipherKeys, BuiltInKeysBecomeSettingsWithTheSameValue)
{
    VRK::Test::CTempFolder folder;
    const std::string ini = folder.File("config.ini");
    ASSERT_TRUE(InstallCipherKeys(ini));
    EXPECT_EQ(VRK::Util::ReadIniString(ini, "COMMON", "PacketKey"), VRK::Base::BuildPacketKey());
    EXPECT_EQ(VRK::Util::ReadIniString(ini, "COMMON", "SettingsKey"), VRK::Base::DefaultSettingsKey());
    EXPECT_EQ(VRK::Base::g_pPacketKey, &VRK::Base::PacketKey);
    const std::string stored = VRK::Base::EncipherRememberedPassword("secret");
    EXPECT_EQ(VRK::Base::DecipherRememberedPassword(stored), "secret");
}

TEST(SettingsFolder, ConfigIniBesideSettings)
{
    const std::string before = SettingsFolder();
    SetSettingsFolder("/srv/korvu");
    EXPECT_EQ(ConfigIniPath(), "/srv/korvu/config.ini");
    SetSettingsFolder(before);
}

TEST(MakeAppFolderPath, CreatesFoldersUnderTheApplicationFolder)
{
    VRK::Test::CTempFolder home;
    ::setenv(VRK::Platform::kHomeVariable, home.Path().c_str(), 1);
    EXPECT_EQ(VRK::Util::MakeAppFolderPath("Data\\ShortCut", "Default.qrf"), home.File("Data/ShortCut/Default.qrf"));
    EXPECT_TRUE(VRK::Util::IsDirectory(home.File("Data/ShortCut")));
    EXPECT_EQ(VRK::Util::MakeAppFolderPath("Master"), home.File("Master"));
    EXPECT_EQ(VRK::Util::MakeAppFolderPath(""), "");
    EXPECT_EQ(VRK::Util::MakeAppFolderPath("Master", "../evil"), "");
    EXPECT_EQ(VRK::Util::MakeAppFolderPath("Data/../..", "x"), "");
    ::unsetenv(VRK::Platform::kHomeVariable);
}

}  // namespace
