// The dispatcher with a real plug-in: its messages reach the host through PluginDataSend,
// the host's served replies and the positions' notices reach the handlers it registered.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "platform/tests/temp_folder.h"
#include "plugins/plugin_dispatch.h"
#include "plugins/plugin_host.h"

namespace VRK::Plugins {
namespace {

namespace fs = std::filesystem;

TEST(PluginDispatchPluginTest, MessagesAndNoticesRoundTheRealPlugin)
{
    // A folder of its own on every run: the loaded plug-in stays loaded for the process, and
    // a repeated run that named the same file would get the first run's calls.
    const VRK::Test::CTempFolder folder;
    const fs::path root = folder.Path();
    ASSERT_FALSE(root.empty());
    fs::create_directories(root / "Plugin");
    fs::copy_file(fs::path(KORVU_TEST_PLUGIN_DIR) / "dispatch_plugin.so", root / "Plugin" / "dispatch_plugin.so");
    CPluginHost host;
    SetActivePluginHost(&host);
    ASSERT_TRUE(host.LoadPlugin((root / "Plugin").string(), "dispatch_plugin.so", 7));
    void* library = ::dlopen((root / "Plugin" / "dispatch_plugin.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    auto send = reinterpret_cast<int (*)(std::uint16_t)>(::dlsym(library, "DispatchSend"));
    auto calls = reinterpret_cast<const char* (*)()>(::dlsym(library, "DispatchCalls"));

    // A ping is served (its reply reaches the reply's handler) and never offered.
    EXPECT_EQ(send(kCodePing), 1);
    EXPECT_STREQ(calls(), "P");
    // The positions' notice through the host's sink: the handler takes it.
    Base::CTagValueMessage notice;
    notice.Add(Tag::MessageCode, kCodePositionsChanged);
    EXPECT_EQ(static_cast<KORV::IPositionNoticeSink&>(host).SendNotice(notice), 0);
    EXPECT_STREQ(calls(), "PN");
    // A code the host does not serve, sent by the plug-in itself, is offered.
    EXPECT_EQ(send(kCodePositionsChanged), 0);
    EXPECT_STREQ(calls(), "PNN");

    SetActivePluginHost(nullptr);
}

}  // namespace
}  // namespace VRK::Plugins
