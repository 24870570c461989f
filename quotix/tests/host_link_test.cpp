// What the library sets up at its load, against a fake host: the host's greeting names the
// binary log that typed entries reach, text lines reach the host's Log, and registry objects
// reach the host's settings trees through the settings functions.
#include <gtest/gtest.h>

#include "base/damaged_files.h"
#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "fake_host.h"
#include "plugins/plugin_codes.h"
#include "quotix/shell/plugin_load.h"
#include "quotix/shell/watch_data_hub.h"
#include "ui/xml/xml_settings.h"

namespace VRK::Quotix {
namespace {

using Testing::FakeHost;

// Binds a table to the fake host as the library binds its own at load, and puts the
// process's logs and registry class back afterwards.
class HostLinkTest : public ::testing::Test {
protected:
    void SetUp() override { BindHost(table, host.Resolver()); }
    void TearDown() override
    {
        Util::CVRKLog::SetForwardHook(nullptr);
        Util::CVRKLogBin::SetProcessLogBin(nullptr);
        // The host's damaged-file sink reports through this test's table, which goes now.
        Base::SetDamagedFileSink(nullptr);
        UI::CVRKPRegistrySP::SetRuntimeClass(&UI::CVRKPRegistrySP::MakeXMLSettings);
    }

    static std::vector<std::uint8_t> Greeting(std::uint64_t logHandle)
    {
        Base::CTagValueMessage greeting(Base::kTagValueModePlain);
        greeting.Add(Tag::MessageCode, Plugins::kCodeHostInit);
        greeting.Add(Tag::PluginLogHandle, logHandle);
        greeting.Add(Tag::PluginLoadValue, std::int32_t{1});
        greeting.Add(Tag::UserType, std::int32_t{4});
        greeting.Finish();
        return {greeting.GetData(), greeting.GetData() + greeting.GetSize()};
    }

    // A message to the library's OnMessage, framed as the host frames it.
    int Deliver(const std::vector<std::uint8_t>& bytes)
    {
        Base::CTagValueReader reader(bytes.data(), bytes.size());
        if (!reader.Frame())
            return 1;
        KorvuMessageView view{
            reader.GetData(), static_cast<std::uint32_t>(bytes.size()), reader.GetPosition(), reader.GetCode(), {}};
        return OnHostMessage(hub, &view);
    }

    FakeHost host;
    UI::CHostApiTable table;
    CWatchDataHub hub{table};
};

TEST_F(HostLinkTest, TheGreetingNamesTheLogThatTypedEntriesAndTextLinesReach)
{
    // Before the greeting there is no host log to write to.
    EXPECT_FALSE(Util::CVRKLogBin::Instance().WriteFormat("C", "early"));
    EXPECT_EQ(Deliver(Greeting(7)), 1);
    ASSERT_FALSE(host.LogBinEntries.empty());
    const auto& [kind, bytes] = host.LogBinEntries.back();
    EXPECT_EQ(kind, Util::CVRKLogBin::kKindTyped);
    Base::CTagValueReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(reader.Frame());
    EXPECT_EQ(reader.GetCode(), Util::CVRKLogBin::kCodeTyped);

    EXPECT_TRUE(Util::CVRKLogBin::Instance().WriteFormat("Ci", "rows ", 3));
    EXPECT_EQ(host.LogBinEntries.size(), 2u);

    Util::CVRKLog::Log("a watch file", 0, "VRK::Quotix::Test", 12);
    ASSERT_FALSE(host.LogLines.empty());
    EXPECT_EQ(host.LogLines.back(), "VRK::Quotix::Test\t12\ta watch file");
}

TEST_F(HostLinkTest, AMessageThatDoesNotFrameIsDroppedAndLogged)
{
    std::vector<std::uint8_t> garbage = {'#', 0x01, 0x00, 0xFF};
    KorvuMessageView view{garbage.data(), static_cast<std::uint32_t>(garbage.size()), 0, Plugins::kCodeHostInit, {}};
    EXPECT_EQ(OnHostMessage(hub, &view), 1);
    EXPECT_TRUE(host.LogBinEntries.empty());
    ASSERT_FALSE(host.LogLines.empty());
    EXPECT_NE(host.LogLines.back().find("does not frame"), std::string::npos);
    EXPECT_EQ(OnHostMessage(hub, nullptr), 1);
}

TEST_F(HostLinkTest, RegistryObjectsReachTheHostsTrees)
{
    UI::CVRKPRegistrySP holder;
    UI::CVRKPRegistry& registry = holder.Create(false, false);
    ASSERT_TRUE(registry.CreateKey("PLUGINDLLS\\QuotixGlobalPropery"));
    EXPECT_TRUE(registry.Write("AutoSave", std::int32_t{1}));
    EXPECT_TRUE(registry.Write("Colour", std::uint32_t{0xFF00FF}));
    EXPECT_TRUE(registry.Write("Name", "Watch 1"));
    EXPECT_TRUE(registry.Write("Chain", UI::SettingsRect{100, 100, 600, 400}));
    EXPECT_FALSE(registry.Write("Bytes", std::vector<std::uint16_t>{1, 2}));  // no such form crosses

    UI::CVRKPRegistrySP reader;
    UI::CVRKPRegistry& again = reader.Create(false, true);
    ASSERT_TRUE(again.Open("PLUGINDLLS\\QuotixGlobalPropery"));
    std::int32_t autoSave = 0;
    std::uint32_t colour = 0;
    std::string name;
    UI::SettingsRect rect;
    EXPECT_TRUE(again.Read("AutoSave", autoSave));
    EXPECT_TRUE(again.Read("Colour", colour));
    EXPECT_TRUE(again.Read("Name", name));
    EXPECT_TRUE(again.Read("Chain", rect));
    EXPECT_EQ(autoSave, 1);
    EXPECT_EQ(colour, 0xFF00FFu);
    EXPECT_EQ(name, "Watch 1");
    EXPECT_EQ(rect, (UI::SettingsRect{100, 100, 600, 400}));
    EXPECT_FALSE(again.Write("AutoSave", std::int32_t{0}));  // read-only
    EXPECT_FALSE(again.Open("PLUGINDLLS\\Missing"));

    ASSERT_TRUE(registry.CreateKey("PLUGINDLLS\\QuotixGlobalPropery\\Profile"));
    ASSERT_TRUE(registry.Open("PLUGINDLLS\\QuotixGlobalPropery"));
    std::vector<std::string> children;
    EXPECT_TRUE(registry.ReadSubKeys(children));
    EXPECT_EQ(children, std::vector<std::string>{"Profile"});
    EXPECT_TRUE(registry.DeleteValue("Name"));
    EXPECT_FALSE(registry.Read("Name", name));
    EXPECT_TRUE(registry.DeleteKey("PLUGINDLLS\\QuotixGlobalPropery\\Profile"));
    children.clear();
    EXPECT_FALSE(registry.ReadSubKeys(children));
    EXPECT_EQ(registry.GetRootNode(), nullptr);
}

}  // namespace
}  // namespace VRK::Quotix
