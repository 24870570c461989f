// The composition root owns the plug-in host: the exports serve it while the root lives,
// WM_LOAD_PLUGINS loads once, and the sequence learns the plug-ins' download pairs.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "app/session_root.h"
#include "plugins/plugin_host.h"
#include "plugins/tests/plugin_host_access.h"

namespace VRK::KORV {
namespace {

namespace fs = std::filesystem;

TEST(SessionRootPlugins, TheRootOwnsTheHostAndLoadsPluginsOnce)
{
    const fs::path root = fs::temp_directory_path() / ("session_root_plugins_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    {
        SessionRootOptions options;
        options.StoreFolder = root.string();
        options.PluginFolder = (root / "Plugin").string();
        CSessionRoot sessions({}, options);
        EXPECT_EQ(VRK::Plugins::ActivePluginHost(), &sessions.PluginHost());
        EXPECT_FALSE(sessions.PluginHost().IsLoaded());

        sessions.LoadPlugins();
        EXPECT_TRUE(sessions.PluginHost().IsLoaded());
        EXPECT_TRUE(fs::is_directory(root / "Plugin")) << "a missing plug-in folder is created";
        EXPECT_STREQ(TablesOf(sessions.PluginHost()).Identities.at(VRK::Plugins::kHostModule).Name, "KORVU");

        TablesOf(sessions.PluginHost()).Identities.clear();
        sessions.LoadPlugins();
        EXPECT_TRUE(TablesOf(sessions.PluginHost()).Identities.empty()) << "the second call does nothing";
        EXPECT_TRUE(sessions.Shutdown());
    }
    EXPECT_EQ(VRK::Plugins::ActivePluginHost(), nullptr);
    fs::remove_all(root);
}

}  // namespace
}  // namespace VRK::KORV
