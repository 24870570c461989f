// The mapper's widgets over the model: what they show after an event, and which of the
// model's handlers each key, click and button reaches.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>

#include <fstream>

#include "settings/key_assign.h"
#include "settings/plugin_command_grid.h"
#include "settings/shortcut_mapper_dialog.h"
#include "settings/tests/shortcut_fixture.h"
#include "ui/tests/ui_test_support.h"

namespace VRK::Settings::Test {
namespace {

void Press(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

QStringList Items(const QListWidget* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items.push_back(list->item(i)->text());
    return items;
}

// A fixed date, file dialogs that answer what the test chose and a Save As the test drives.
class FakeMapperDesktop final : public IShortcutMapperDesktop {
public:
    std::string Today() override { return "20261215"; }
    std::string ChooseExportFile(QWidget*, const std::string& proposed) override
    {
        proposedExport = proposed;
        return exportChoice;
    }
    std::string ChooseImportFile(QWidget*, const std::string&) override { return importChoice; }
    void RunSaveAs(ShortCutSaveAsFile& saveAs) override
    {
        if (driveSaveAs)
            driveSaveAs(saveAs);
    }

    std::string proposedExport;
    std::string exportChoice;
    std::string importChoice;
    std::function<void(ShortCutSaveAsFile&)> driveSaveAs;
};

class MapperDialog : public ::testing::Test, public CMapperFixture {
protected:
    MapperDialog() { VRK::UI::Test::App(); }
    ~MapperDialog() override
    {
        dialog.reset();
        VRK::UI::Test::Pump();
    }

    void OpenDialog()
    {
        ShortcutMapperServices services;
        services.tables = tables.get();
        services.store = store.get();
        services.commands = std::shared_ptr<const IShortcutCommandTable>(std::shared_ptr<void>(), &commands);
        services.accelerators = &frame;
        services.box = &box;
        services.model = this;
        services.appFolder = folder.File("app");
        services.desktop = &desktop;
        services.clock = [this] { return now; };
        dialog = std::make_unique<CPropDlgShortcutMapper>(std::move(services));
        dialog->show();
        dialog->activateWindow();
        VRK::UI::Test::Pump();
    }

    CPluginPropPageGrid* Grid() { return dialog->Grid(); }
    int GridRow(const std::string& name)
    {
        for (int row = 0; row < Grid()->GetRowCount(); ++row)
            if (Grid()->RowText(row, CPluginPropPageGrid::kName) == name)
                return row;
        return -1;
    }
    std::string RowKeys(const std::string& name) { return Grid()->RowText(GridRow(name), CPluginPropPageGrid::kShortcut); }
    void Click(const std::string& name)
    {
        const QModelIndex index =
            Grid()->GetSortProxy()->mapFromSource(Grid()->GetGridModel()->index(GridRow(name), 0));
        const QPoint at = Grid()->visualRect(index).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, Grid()->viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Grid()->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, Grid()->viewport()->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(Grid()->viewport(), &release);
    }
    void TypeKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        Press(dialog->KeyField(), key, modifiers);
    }
    void Button(const char* caption)
    {
        QPushButton* button = dialog->Button(caption);
        ASSERT_NE(button, nullptr) << caption;
        button->click();
    }

    FakeMapperDesktop desktop;
    std::unique_ptr<CPropDlgShortcutMapper> dialog;
    std::int64_t now = 0;
    std::string& proposedExport = desktop.proposedExport;
    std::string& exportChoice = desktop.exportChoice;
    std::string& importChoice = desktop.importChoice;
    std::function<void(ShortCutSaveAsFile&)>& driveSaveAs = desktop.driveSaveAs;
};

TEST_F(MapperDialog, OpensOnDefaultWithTheCommandsUnderTheirMenus)
{
    OpenDialog();
    EXPECT_EQ(dialog->windowTitle(), "Shortcut Mapper");
    EXPECT_EQ(dialog->SchemeSelector()->currentText(), "Default");
    EXPECT_EQ(tables->ActiveRecords["Default"].size(), 5u);  // seeded, one per command
    std::vector<std::string> names;
    for (int row = 0; row < Grid()->GetRowCount(); ++row)
        names.push_back(Grid()->RowText(row, 0) + "|" + Grid()->RowText(row, 1) + "|" + Grid()->RowText(row, 3));
    EXPECT_EQ(names, (std::vector<std::string>{"Orders||", "Buy|F1|26500", "Sell|F2|26501", "Market||",
                                               "Depth|Ctrl+Shift+D|26503", "Watch|Ctrl+W|26502", "Tools||",
                                               "Chat|Alt+C|26504"}));
    EXPECT_FALSE(Grid()->IsColumnVisible(CPluginPropPageGrid::kMenu));
    EXPECT_FALSE(Grid()->IsColumnVisible(CPluginPropPageGrid::kCommandId));
    EXPECT_TRUE(dialog->Button("Cancel")->isHidden());
    EXPECT_FALSE(dialog->KeyField()->isEnabled());
    EXPECT_FALSE(dialog->Button("Assign")->isEnabled());
    EXPECT_FALSE(dialog->Button("Remove")->isEnabled());
    EXPECT_TRUE(dialog->AssignedTo()->isHidden());
    EXPECT_TRUE(dialog->AssignedToLabel()->isHidden());
}

TEST_F(MapperDialog, ChosenRowsShowTheirKeysAndTypedKeysNameTheirHolder)
{
    OpenDialog();
    Click("Depth");
    EXPECT_EQ(Items(dialog->CurrentKeys()), QStringList{"Ctrl+Shift+D"});
    EXPECT_TRUE(dialog->KeyField()->isEnabled());
    Click("Market");
    EXPECT_TRUE(Items(dialog->CurrentKeys()).isEmpty());
    EXPECT_FALSE(dialog->KeyField()->isEnabled());

    Click("Buy");
    TypeKey(Qt::Key_F2);
    EXPECT_EQ(dialog->KeyField()->text(), "F2");
    EXPECT_TRUE(dialog->Button("Assign")->isEnabled());
    EXPECT_FALSE(dialog->AssignedTo()->isHidden());
    EXPECT_EQ(dialog->AssignedTo()->text(), "Sell");
    TypeKey(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(dialog->KeyField()->text(), "Ctrl+Shift+K");
    EXPECT_EQ(dialog->AssignedTo()->text(), "[Unassigned]");
    TypeKey(Qt::Key_Backspace);
    EXPECT_EQ(dialog->KeyField()->text(), "");
    EXPECT_FALSE(dialog->Button("Assign")->isEnabled());
    EXPECT_TRUE(dialog->AssignedTo()->isHidden());

    // Up and Down move the chosen row with the selection.
    Grid()->setFocus();
    Press(Grid(), Qt::Key_Down);
    EXPECT_EQ(Items(dialog->CurrentKeys()), QStringList{"F2"});
    // The type-ahead chooses a row the same way.
    now += 1000;
    Press(Grid(), Qt::Key_W, Qt::NoModifier, "w");
    EXPECT_EQ(Grid()->SelectedRow(), GridRow("Watch"));
    EXPECT_EQ(Items(dialog->CurrentKeys()), QStringList{"Ctrl+W"});
}

TEST_F(MapperDialog, TabInTheKeyFieldAssignsAndTheKeyFiresAtOnce)
{
    OpenDialog();
    Click("Buy");
    TypeKey(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    Press(dialog->KeyField(), Qt::Key_Tab);
    EXPECT_EQ(RowKeys("Buy"), "Ctrl+Shift+K, F1");
    EXPECT_EQ(Items(dialog->CurrentKeys()), (QStringList{"Ctrl+Shift+K", "F1"}));
    EXPECT_EQ(dialog->KeyField()->text(), "");
    const VRK::Plugins::AcceleratorRow fired{
        VRK::Plugins::kAccelVirtualKey | VRK::Plugins::kAccelControl | VRK::Plugins::kAccelShift, 'K', 26500};
    EXPECT_NE(std::find(frame.table.begin(), frame.table.end(), fired), frame.table.end());
    Button("OK");
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    SaveAndClose();
    EXPECT_EQ(SchemeKeys("Default")["Buy"], "F1, Ctrl+Shift+K");
}

TEST_F(MapperDialog, ConflictQuestionDecidesWhoKeepsTheKey)
{
    const char* question = "ShortCut Mapper|Shortcut Already Assigned to Orders->Sell\nDo you want Replace?|1|2";
    for (const int answer : {VRK::UI::IDNO, VRK::UI::IDYES}) {
        SCOPED_TRACE(answer);
        Restart();
        OpenDialog();
        box.Script(answer);
        Click("Buy");
        TypeKey(Qt::Key_F2);
        Button("Assign");
        ASSERT_FALSE(Prompts().empty());
        EXPECT_EQ(Prompts().back(), question);
        EXPECT_EQ(dialog->KeyField()->text(), "");
        if (answer == VRK::UI::IDNO) {
            EXPECT_EQ(RowKeys("Buy"), "F1");
            EXPECT_EQ(RowKeys("Sell"), "F2");
        } else {
            EXPECT_EQ(RowKeys("Buy"), "F1, F2");
            EXPECT_EQ(RowKeys("Sell"), "");
        }
        dialog.reset();
    }
}

TEST_F(MapperDialog, ResetAllClosesAndAsksForARestart)
{
    OpenDialog();
    Click("Buy");
    TypeKey(Qt::Key_K, Qt::ControlModifier);
    Button("Assign");
    Button("Reset All");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(restartPrompts, 1);
    SaveAndClose();
    EXPECT_EQ(SchemeKeys("Default")["Buy"], "F1");
}

TEST_F(MapperDialog, OkAfterAResetAsksForARestart)
{
    OpenDialog();
    Click("Sell");
    dialog->CurrentKeys()->setCurrentRow(0);
    Button("Remove");
    EXPECT_EQ(RowKeys("Sell"), "");
    Button("Reset");
    EXPECT_EQ(RowKeys("Sell"), "F2");
    EXPECT_EQ(restartPrompts, 0);
    Button("OK");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(restartPrompts, 1);
}

TEST_F(MapperDialog, SaveAsRefusesEmptyAndBadNamesAndMakesANewScheme)
{
    OpenDialog();
    struct Case {
        std::string typed;
        bool closes;
        std::string prompt;  // the last box's caption|text
    };
    const Case cases[] = {
        {"", false, "Save As|Please Enter File Name"},
        {"../evil", false, "Save As|A scheme name holds only letters, digits, blanks, '_' and '-', at most"},
        {"Mine", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::size_t promptsBefore = Prompts().size();
        bool closed = false;
        bool selected = false;
        driveSaveAs = [&](ShortCutSaveAsFile& saveAs) {
            EXPECT_EQ(saveAs.windowTitle(), "Create File");
            EXPECT_FALSE(saveAs.OkButton()->isDefault());
            saveAs.show();
            saveAs.Edit()->setText(QString::fromStdString(c.typed));
            saveAs.OkButton()->click();
            closed = saveAs.isHidden();
            selected = saveAs.Edit()->selectedText() == QString::fromStdString(c.typed);
        };
        Button("Save As");
        EXPECT_EQ(closed, c.closes);
        if (c.prompt.empty()) {
            EXPECT_EQ(Prompts().size(), promptsBefore);
        } else {
            ASSERT_EQ(Prompts().size(), promptsBefore + 1);
            EXPECT_EQ(Prompts().back().rfind(c.prompt, 0), 0u) << Prompts().back();
            if (!c.typed.empty()) {
                EXPECT_TRUE(selected);
            }
        }
    }
    EXPECT_EQ(dialog->SchemeSelector()->currentText(), "Mine");
    EXPECT_NE(dialog->SchemeSelector()->findText("Mine"), -1);
    EXPECT_EQ(dialog->SchemeSelector()->findText("../evil"), -1);
    EXPECT_EQ(tables->CurrentScheme, "Mine");
    EXPECT_EQ(RowKeys("Buy"), "F1");  // a copy of the scheme it came from
}

TEST_F(MapperDialog, SaveAsClosesOnEnterAndEscWithoutAScheme)
{
    OpenDialog();
    for (const int key : {Qt::Key_Return, Qt::Key_Escape}) {
        driveSaveAs = [key](ShortCutSaveAsFile& saveAs) {
            saveAs.show();
            saveAs.Edit()->setText("Other");
            Press(saveAs.Edit(), key);
            EXPECT_TRUE(saveAs.isHidden());
            EXPECT_EQ(saveAs.result(), QDialog::Rejected);
        };
        Button("Save As");
    }
    EXPECT_EQ(dialog->SchemeSelector()->findText("Other"), -1);
    EXPECT_EQ(tables->CurrentScheme, "Default");
}

TEST_F(MapperDialog, EscInTheGridCancelsTheMapper)
{
    OpenDialog();
    Click("Buy");
    Press(Grid(), Qt::Key_Return);  // swallowed
    EXPECT_TRUE(dialog->isVisible());
    Press(Grid(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(dialog->Model().Closed());
}

TEST_F(MapperDialog, TabInTheSelectorShowsTheFirstCommand)
{
    OpenDialog();
    Click("Chat");
    Press(dialog->SchemeSelector(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(Grid()->SelectedRow(), GridRow("Chat"));  // Shift+Tab is left to the dialog
    Press(dialog->SchemeSelector(), Qt::Key_Tab);
    EXPECT_EQ(Grid()->SelectedRow(), 1);
    EXPECT_EQ(Items(dialog->CurrentKeys()), QStringList{"F1"});
}

TEST_F(MapperDialog, EmptyingTheSelectorHidesTheGridUntilItIsLeft)
{
    OpenDialog();
    dialog->SchemeSelector()->setEditText("");
    EXPECT_TRUE(Grid()->isHidden());
    EXPECT_FALSE(dialog->Button("OK")->isEnabled());
    // Leaving the selector brings "Default" back.
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(dialog->SchemeSelector(), &leave);
    EXPECT_EQ(dialog->SchemeSelector()->currentText(), "Default");
    EXPECT_FALSE(Grid()->isHidden());
    EXPECT_TRUE(dialog->Button("OK")->isEnabled());
}

TEST_F(MapperDialog, ExportProposesTodaysFileAndImportRefusesABadFileWhole)
{
    OpenDialog();
    exportChoice = folder.File("keys.csv");
    Button("Export");
    EXPECT_EQ(proposedExport, folder.File("app") + "/SHORTCUT_MAPPER20261215.CSV");
    EXPECT_EQ(Prompts().back(), "ShortCut Mapper|ShortcutMapper CSV File Successfully exported..!!|0|6");

    importChoice = folder.File("bad.csv");
    {
        std::ofstream out(importChoice, std::ios::binary);
        out << "Dll Name,ShortCuts\r\nBuy,Ctrl+K:75'K',26500\r\nSell,Ctrl+B:300'B',26501\r\n";
    }
    Button("Import");
    ASSERT_FALSE(Prompts().empty());
    EXPECT_NE(Prompts().back().find("line 3: key code 300"), std::string::npos) << Prompts().back();
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(RowKeys("Buy"), "F1");
    EXPECT_EQ(RowKeys("Sell"), "F2");

    importChoice.clear();
    Button("Import");
    EXPECT_EQ(notices, std::vector<std::string>{"Please Select CSV file"});
}

}  // namespace
}  // namespace VRK::Settings::Test
