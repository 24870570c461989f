// The mapper dialog over the program's own classes: the plug-in host's commands, the frame's
// accelerator table and the scheme files. A key assigned in the dialog fires its command in
// the frame at once, and again after a restart.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>
#include <QWidget>

#include "app/events/plugin_frame_services.h"
#include "app/events/tests/events_test_support.h"
#include "app/events/tests/plugin_shortcut_test_support.h"
#include "app/frame/commands/frame_commands_plugins.h"
#include "platform/tests/temp_folder.h"
#include "plugins/plugin_host.h"
#include "settings/key_assign.h"
#include "settings/plugin_command_grid.h"
#include "settings/shortcut_mapper_dialog.h"
#include "ui/message_box.h"

namespace VRK::KORV::Test {
namespace {

using VRK::Plugins::PluginMenuEntry;
using VRK::Plugins::ShortcutBytes;

// One run of the program's part: tables read from the folder, the frame's table, the host.
struct ProgramRun {
    explicit ProgramRun(const std::string& folder) : store(tables, folder)
    {
        tables.CurrentScheme = "Default";
        store.LoadAll();
        services.SetShortcutWindow(&window);
        services.SetCommandHandler([this](std::uint16_t id) { fired.push_back(id); });
        host.AddMenuCommands(1, u"Watch", {Entry(u"Open Watch", {0, 0, 0, 0x74}), Entry(u"Depth", {1, 0, 0, 'D'})});
        host.RegisterCommands();
    }
    ~ProgramRun() { store.Close(); }
    std::uint16_t IdOf(const std::string& caption)
    {
        for (const auto& command : ShortcutCommandsOf(host))
            if (command.ItemName == caption)
                return command.CommandId;
        return 0;
    }

    QWidget window;
    CShortcutTables tables;
    CShortCutFile store;
    CPluginFrameServices services{tables};
    FrameOnlyHostServices hostServices{services};
    VRK::Plugins::CPluginHost host{&hostServices};
    std::vector<std::uint16_t> fired;
};

TEST(ShortcutMapperProgram, AKeyAssignedInTheDialogFiresAtOnceAndAfterARestart)
{
    App();
    VRK::Test::CTempFolder folder;
    const QKeySequence ctrlShiftK(Qt::CTRL | Qt::SHIFT | Qt::Key_K);
    {
        ProgramRun run(folder.File("ShortCut"));
        EXPECT_FALSE(Fire(run.window, ctrlShiftK));
        VRK::UI::CScriptedMessageBox box;
        // Counts the restart questions; nothing else is asked of the program here.
        struct RestartCount final : VRK::Settings::IShortcutModelHost {
            void PromptRestart() override { ++restarts; }
            void SetCurrentScheme(const std::string&) override {}
            void Notify(const std::string&) override {}
            int restarts = 0;
        } host;
        const int& restarts = host.restarts;
        VRK::Settings::ShortcutMapperServices parts;
        parts.tables = &run.tables;
        parts.store = &run.store;
        parts.commands = std::make_shared<CHostShortcutCommands>(
            run.host, [] { return std::vector<std::string>{"File", "Watch"}; });
        parts.accelerators = &run.services;
        parts.box = &box;
        parts.model = &host;
        VRK::Settings::CPropDlgShortcutMapper dialog(std::move(parts));
        dialog.show();

        VRK::Settings::CPluginPropPageGrid* grid = dialog.Grid();
        int depth = -1;
        for (int row = 0; row < grid->GetRowCount(); ++row)
            if (grid->RowText(row, VRK::Settings::CPluginPropPageGrid::kName) == "Depth")
                depth = row;
        ASSERT_GE(depth, 0);
        grid->SelectRow(depth);
        emit grid->RowChosen(depth);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        QApplication::sendEvent(dialog.KeyField(), &key);
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(dialog.KeyField(), &tab);
        EXPECT_EQ(grid->RowText(depth, VRK::Settings::CPluginPropPageGrid::kShortcut), "Ctrl+D, Ctrl+Shift+K");
        EXPECT_TRUE(Fire(run.window, ctrlShiftK));
        EXPECT_EQ(run.fired, (std::vector<std::uint16_t>{run.IdOf("Depth")}));
        dialog.Button("OK")->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(restarts, 0);
        run.store.SaveAll();
    }
    ProgramRun again(folder.File("ShortCut"));
    EXPECT_TRUE(Fire(again.window, ctrlShiftK));
    EXPECT_TRUE(Fire(again.window, QKeySequence(Qt::CTRL | Qt::Key_D)));
    EXPECT_EQ(again.fired, (std::vector<std::uint16_t>{again.IdOf("Depth"), again.IdOf("Depth")}));
}

}  // namespace
}  // namespace VRK::KORV::Test
