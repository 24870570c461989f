// Command 34134 (the plug-in manager) through the frame's commands: the update window's
// status list over the inventory of an application folder, shown with its "ALL" row first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTableWidget>
#include <filesystem>
#include <fstream>

#include "app/frame/commands/command_ids.h"
#include "app/frame/commands/frame_commands.h"
#include "app/tests/fakes/frame_command_fakes.h"
#include "plugins/dll_update_dialog.h"
#include "plugins/plugin_inventory_services.h"
#include "plugins/plugin_update_window.h"
#include "ui/tests/ui_test_support.h"

namespace VRK::KORV {
namespace {

namespace fs = std::filesystem;

TEST(PluginManagerCommand, ShowsTheStatusListOfTheInventory)
{
    VRK::UI::Test::App();
    char pattern[] = "/tmp/korvu_plugin_manager_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    fs::create_directories(root / "Plugin");
    std::ofstream(root / "Plugin" / "Chart.so") << "chart";
    std::ofstream(root / "Plugin" / "Alpha.so") << "alpha";
    std::ofstream(root / "KORVU64R") << "program";

    VRK::Plugins::CPluginInventoryServices inventory(nullptr, nullptr);
    inventory.Initialize(root.string(), (root / "KORVU64R").string());
    VRK::Plugins::CPluginUpdateWindow window(inventory, nullptr);
    Fakes::FakeCommandFrame host;
    Fakes::FakeCommandProgram program;
    program.pluginManager = [&window] { window.ShowStatusList(); };
    FrameCommandServices services;
    services.program = &program;
    CFrameCommands commands(nullptr, host, std::move(services));

    ASSERT_FALSE(window.Dialog().isVisible());
    EXPECT_TRUE(commands.Execute(Cmd::kPluginManager));
    EXPECT_TRUE(window.Dialog().isVisible());
    const QTableWidget* grid = window.Dialog().Grid();
    ASSERT_EQ(grid->rowCount(), 4);
    EXPECT_EQ(grid->item(0, 0)->text(), "ALL");
    EXPECT_EQ(grid->item(1, 0)->text(), "Alpha.so");
    EXPECT_EQ(grid->item(2, 0)->text(), "Chart.so");
    EXPECT_EQ(grid->item(3, 0)->text(), "KORVU64R");
    window.Dialog().hide();
    fs::remove_all(root);
}

}  // namespace
}  // namespace VRK::KORV
