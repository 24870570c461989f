// The frame's part of the plug-in host's shortcuts: saved keys reach the host's merge, the
// merged table fires plug-in commands in the frame, and the shortcut mapper sees and
// changes the same table the host made.
#include <gtest/gtest.h>

#include <QShortcut>
#include <QWidget>

#include "app/events/plugin_frame_services.h"
#include "app/events/tests/events_test_support.h"
#include "app/events/tests/plugin_shortcut_test_support.h"
#include "app/frame/commands/frame_commands_plugins.h"
#include "base/master/master_record.h"
#include "platform/tests/temp_folder.h"
#include "plugins/plugin_host.h"
#include "ui/message_box.h"

namespace VRK::KORV::Test {
namespace {

using VRK::Plugins::AcceleratorRow;
using VRK::Plugins::PluginMenuEntry;
using VRK::Plugins::ShortcutBytes;

class PluginFrameShortcuts : public ::testing::Test {
protected:
    void SetUp() override
    {
        services.SetShortcutWindow(&window);
        services.SetCommandHandler([this](std::uint16_t id) { fired.push_back(id); });
        host.AddMenuCommands(1, u"Watch",
                             {Entry(u"Open Watch", {0, 0, 0, 0x74}), Entry(u"Depth", {1, 0, 0, 'D'}),
                              Entry(u"New Sheet", {1, 0, 0, 'N'})});
    }
    std::uint16_t IdOf(const std::string& caption)
    {
        for (const auto& command : ShortcutCommandsOf(host))
            if (command.ItemName == caption)
                return command.CommandId;
        return 0;
    }

    QApplication& app = App();  // before any widget
    QWidget window;
    CShortcutTables tables;
    CPluginFrameServices services{tables};
    FrameOnlyHostServices hostServices{services};
    VRK::Plugins::CPluginHost host{&hostServices};
    std::vector<std::uint16_t> fired;
};

TEST_F(PluginFrameShortcuts, WithoutSavedKeysThePluginsDefaultsFireAndTheFrameKeepsItsOwn)
{
    host.RegisterCommands();
    EXPECT_TRUE(Fire(window, QKeySequence(Qt::Key_F5)));
    EXPECT_TRUE(Fire(window, QKeySequence(Qt::CTRL | Qt::Key_D)));
    // Ctrl+N is the frame's own New: the plug-in's row stays out of the live keys.
    EXPECT_FALSE(Fire(window, QKeySequence(Qt::CTRL | Qt::Key_N)));
    EXPECT_EQ(fired, (std::vector<std::uint16_t>{IdOf("Open Watch"), IdOf("Depth")}));
}

TEST_F(PluginFrameShortcuts, SavedKeysReachTheHostAndTheMapperSeesTheSameTable)
{
    // A scheme file from an earlier run: Open Watch on Ctrl+Shift+O, Depth's key removed.
    VRK::Test::CTempFolder folder;
    CShortCutFile store(tables, folder.File("ShortCut"));
    tables.CurrentScheme = "Default";
    store.LoadAll();
    ShortcutRecord open;
    open.RecordNo = 1;
    SetFieldText(open.CommandName, "Open Watch");
    SetFieldText(open.SchemeName, "Default");
    SetFieldText(open.KeyText, "Ctrl+Shift+O");
    store.SetShortcut(open, {1, 0, 1, 'O'});
    ShortcutRecord depth = open;
    depth.RecordNo = 2;
    depth.Removed = 1;
    SetFieldText(depth.CommandName, "Depth");
    SetFieldText(depth.KeyText, "Ctrl+D");
    store.SetShortcut(depth, {1, 0, 0, 'D'});
    store.LoadAll();

    std::vector<ShortcutBytes> saved;
    EXPECT_TRUE(services.HasSavedShortcuts());
    ASSERT_TRUE(services.FindSavedShortcuts("Open Watch", saved));
    EXPECT_EQ(saved, (std::vector<ShortcutBytes>{{1, 0, 1, 'O'}}));
    EXPECT_FALSE(services.FindSavedShortcuts("Depth", saved));
    host.RegisterCommands();
    EXPECT_TRUE(Fire(window, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)));
    EXPECT_FALSE(Fire(window, QKeySequence(Qt::Key_F5)));
    EXPECT_FALSE(Fire(window, QKeySequence(Qt::CTRL | Qt::Key_D)));
    EXPECT_EQ(fired, (std::vector<std::uint16_t>{IdOf("Open Watch")}));

    // The mapper over the same table: its live keys are the host's, and its change is the
    // frame's at once.
    CHostShortcutCommands commands(host, [] { return std::vector<std::string>{"File", "Watch"}; });
    VRK::UI::CScriptedMessageBox box;
    VRK::Settings::ShortcutSchemeModel model(tables, store, commands, services, box);
    model.Open();
    EXPECT_EQ(model.LiveKeys("Open Watch"), (std::vector<std::string>{"Ctrl+Shift+O"}));
    EXPECT_TRUE(model.LiveKeys("Depth").empty());
    EXPECT_TRUE(model.LiveKeys("New Sheet").empty());
    model.SelectRow(model.CommandList().RowOfCommand("Depth"));
    model.SetNewKey(VRK::Plugins::kAccelVirtualKey | VRK::Plugins::kAccelAlt, 'D');
    model.OnClickedAssign();
    fired.clear();
    EXPECT_TRUE(Fire(window, QKeySequence(Qt::ALT | Qt::Key_D)));
    EXPECT_EQ(fired, (std::vector<std::uint16_t>{IdOf("Depth")}));
    // Plug-ins asking again (32078) get what the mapper made.
    model.OnClickedOk();
    host.RegisterCommands();
    fired.clear();
    EXPECT_TRUE(Fire(window, QKeySequence(Qt::ALT | Qt::Key_D)));
    EXPECT_TRUE(Fire(window, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)));
    EXPECT_EQ(fired, (std::vector<std::uint16_t>{IdOf("Depth"), IdOf("Open Watch")}));
    store.Close();
}

}  // namespace
}  // namespace VRK::KORV::Test
