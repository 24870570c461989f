/*
 * Runs the real CFieldChoose dialog on a real grid and works it through its widgets: ticks, rows,
 * buttons and the profile edit. Effects are checked in the dialog, in the grid and in the profile
 * files, which KORVU_HOME directs to a temporary folder. A grid without a host shows no profile
 * controls; a hosted one lets the user save, complete and delete named profiles. Changes to ticks
 * are followed by a run of the event loop before the results are read. Message boxes are scripted,
 * so no test waits for a user.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/tests/temp_folder.h"
#include "ui/host_api_table.h"
#include "ui/grid/field_choose.h"
#include "ui/grid/korvu_grid_ctrl.h"
#include "ui/mask_edit.h"
#include "ui/tests/ui_test_support.h"
#include "ui/xml/xml_settings.h"

using namespace VRK::UI;

namespace {

// A grid with a profile of five columns, as the program's grids make theirs.
class ProfileGrid final : public CKORVUGridCtrl {
public:
    // The name is set before loading because it is also the folder under ColumnProfile where this
    // grid's files are kept. Kind 41 gives the dialog title its "Trade". Unlike in the rules
    // tests, none of the five columns is hidden for good, so all of them can appear in the lists.
    explicit ProfileGrid(QWidget* parent = nullptr) : CKORVUGridCtrl(parent)
    {
        SetGridName("ChooserGrid");
        SetGridKind(41);
        LoadColumnProfile();
        LoadMultipleSort(1);
        const char16_t* headers[] = {u"Symbol", u"Price", u"Qty", u"Side", u"Account"};
        for (int i = 0; i < 5; ++i)
            InsertProfileColumn("col" + std::to_string(i), i, headers[i], 80, 0, 1, 0, 0, -1, 0);
        ApplyColumnOrder();
    }
    std::vector<QString> Shown() const
    {
        // Goes through the display order and leaves out hidden columns, so one comparison checks
        // both order and visibility.
        std::vector<QString> names;
        for (const int column : GetColumnOrderArray())
            if (IsColumnVisible(column))
                names.push_back(QString::fromStdU16String(GetColumnName(column)));
        return names;
    }
};

std::vector<QString> Items(const QListWidget* list)
{
    std::vector<QString> texts;
    for (int i = 0; i < list->count(); ++i)
        texts.push_back(list->item(i)->text());
    return texts;
}

using Names = std::vector<QString>;

class FieldChooseWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs its application object before the first widget is built, so this comes ahead of
        // everything else.
        VRK::UI::Test::App();
        ::setenv("KORVU_HOME", folder.Path().c_str(), 1);
        CVRKPXMLSettings::ResetTrees();
    }
    // The environment belongs to the whole process, so the variable has to go, or later tests
    // would be sent to this test's folder.
    void TearDown() override
    {
        ::unsetenv("KORVU_HOME");
        CVRKPXMLSettings::ResetTrees();
    }
    std::string ProfileFile(const std::string& name) const
    {
        // ChooserGrid has to match the name that ProfileGrid gives itself.
        return folder.Path() + "/ColumnProfile/ChooserGrid/" + name;
    }
    VRK::Test::CTempFolder folder;
    CScriptedMessageBox box;
};

}  // namespace

TEST_F(FieldChooseWidgetTest, TicksMovesAndCancelReachTheGrid)
{
    ProfileGrid grid;
    grid.show();
    CFieldChoose dialog(grid, nullptr, &box);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Trade - FieldChoose"));
    EXPECT_FALSE(dialog.ProfileEdit()->isVisible());  // not hosted: no profile controls
    EXPECT_FALSE(dialog.ProfileLabel()->isVisible());
    EXPECT_FALSE(dialog.DeleteButton()->isVisible());
    EXPECT_TRUE(dialog.SaveButton()->isDefault());
    EXPECT_EQ(Items(dialog.VisibleList()), (Names{"Symbol", "Price", "Qty", "Side", "Account"}));
    EXPECT_EQ(dialog.VisibleList()->item(0)->checkState(), Qt::Checked);

    // Unticking hides the column in the grid at once.
    dialog.VisibleList()->setCurrentRow(1);
    dialog.VisibleList()->item(1)->setCheckState(Qt::Unchecked);
    // Lets queued events run before the grid and both lists are read.
    VRK::UI::Test::Pump();
    EXPECT_FALSE(grid.IsColumnVisible(1));
    EXPECT_EQ(Items(dialog.HiddenList()), (Names{"Price"}));
    EXPECT_EQ(dialog.HiddenList()->item(0)->checkState(), Qt::Unchecked);
    // Price was in row 1; once it has left the list, the row before it is current.
    EXPECT_EQ(dialog.VisibleList()->currentRow(), 0);

    // Ticking it again makes it the last visible column.
    dialog.HiddenList()->item(0)->setCheckState(Qt::Checked);
    VRK::UI::Test::Pump();
    EXPECT_TRUE(grid.IsColumnVisible(1));
    EXPECT_EQ(grid.Shown(), (Names{"Symbol", "Qty", "Side", "Account", "Price"}));
    EXPECT_EQ(Items(dialog.VisibleList()), grid.Shown());
    EXPECT_EQ(dialog.HiddenList()->count(), 0);

    // Symbol moves down past Qty and stays the current row, so the Up click that follows acts on
    // Symbol again and undoes the move. The second Up finds it in row 0 and must change nothing.
    dialog.VisibleList()->setCurrentRow(0);
    dialog.MoveDownButton()->click();
    EXPECT_EQ(grid.Shown(), (Names{"Qty", "Symbol", "Side", "Account", "Price"}));
    EXPECT_EQ(dialog.VisibleList()->currentRow(), 1);
    dialog.MoveUpButton()->click();
    dialog.MoveUpButton()->click();  // already first
    EXPECT_EQ(grid.Shown(), (Names{"Symbol", "Qty", "Side", "Account", "Price"}));

    dialog.CancelButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    // Price had gone to the end when it was ticked again. Cancel returns it to second place, and
    // since every column is visible again, the full opening order shows.
    EXPECT_EQ(grid.Shown(), (Names{"Symbol", "Price", "Qty", "Side", "Account"}));
    EXPECT_TRUE(box.Shown().empty());
}

TEST_F(FieldChooseWidgetTest, HostedGridSavesANamedProfileAsTheDefault)
{
    QDialog host;
    host.setProperty("controlId", 812);
    auto* grid = new ProfileGrid(&host);
    (new QVBoxLayout(&host))->addWidget(grid);
    grid->LoadColumnProfile();  // the window exists now: the grid is hosted
    // The rest of the test needs the profile controls, which are shown only for a hosted grid, so
    // there is no point in going on without one.
    ASSERT_TRUE(grid->Profile().IsHosted());

    CFieldChoose dialog(*grid, nullptr, &box);
    dialog.show();
    EXPECT_TRUE(dialog.ProfileEdit()->isVisible());
    EXPECT_TRUE(dialog.DeleteButton()->isVisible());
    EXPECT_EQ(dialog.ProfileEdit()->text(), QStringLiteral("Default"));

    // Saving with an empty name warns and keeps the dialog.
    dialog.ProfileEdit()->setText(QString());
    dialog.SaveButton()->click();
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0].text, "Please select profile");
    EXPECT_EQ(box.Shown()[0].caption, "ColumnProfile");
    EXPECT_TRUE(dialog.isVisible());

    // Row 2 is Qty. It is hidden before the name is typed, and as Blue.xml does not exist yet,
    // typing Blue applies nothing and the column stays hidden for the save.
    dialog.VisibleList()->item(2)->setCheckState(Qt::Unchecked);
    VRK::UI::Test::Pump();
    dialog.ProfileEdit()->setText(QStringLiteral("Blue"));
    // The second custom button is "Save and SetAsDefault". The answer is scripted first because
    // the click opens the box and uses the reply before it returns.
    box.Script(kCustomSecondId);
    dialog.SaveButton()->click();
    ASSERT_EQ(box.Shown().size(), 2u);
    EXPECT_EQ(box.Shown()[1].text, "Do you want to save ?");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(std::filesystem::exists(ProfileFile("Blue.xml")));
    std::ifstream file(ProfileFile("DefaultProfile.txt"));
    std::string line;
    // getline drops the line break, so the name is compared without one.
    std::getline(file, line);
    EXPECT_EQ(line, "Blue");
    EXPECT_EQ(grid->Profile().GetProfileName(), u"Blue");

    // A second run: completing "bl" offers Blue, and Delete asks, removes it and goes back
    // to the default profile with every column.
    CFieldChoose again(*grid, nullptr, &box);
    again.show();
    // The new dialog starts from the grid's own profile name, which the save changed to Blue, and
    // Qty is still hidden.
    EXPECT_EQ(again.ProfileEdit()->text(), QStringLiteral("Blue"));
    EXPECT_EQ(Items(again.HiddenList()), (Names{"Qty"}));
    again.ProfileEdit()->setText(QStringLiteral("bl"));
    QStringList offered;
    // Asks the edit for its suggestions directly, without key presses or an open popup.
    ASSERT_TRUE(again.ProfileEdit()->OnGetAutoCompleteList(QString(), offered));
    EXPECT_EQ(offered, QStringList{QStringLiteral("Blue")});
    // Delete goes by the text in the edit, so the full name has to be back before the click.
    again.ProfileEdit()->setText(QStringLiteral("Blue"));
    box.Script(IDYES);
    again.DeleteButton()->click();
    // The box has gathered the messages of both dialogs, so the newest is taken from the end.
    EXPECT_EQ(box.Shown().back().text, "Do you want to delete Blue Profile?");
    EXPECT_FALSE(std::filesystem::exists(ProfileFile("Blue.xml")));
    EXPECT_EQ(again.ProfileEdit()->text(), QStringLiteral("Default"));
    EXPECT_TRUE(again.isVisible());
    EXPECT_EQ(again.HiddenList()->count(), 0);
    EXPECT_TRUE(grid->IsColumnVisible(2));
    // Opened anew, because the deletion rewrote the file after the first stream had read it.
    std::ifstream rewritten(ProfileFile("DefaultProfile.txt"));
    std::getline(rewritten, line);
    EXPECT_EQ(line, "ColumnProfile");
    again.OkButton()->click();
    EXPECT_EQ(again.result(), QDialog::Accepted);
    EXPECT_EQ(grid->Profile().GetProfileName(), u"ColumnProfile");
}

TEST_F(FieldChooseWidgetTest, TheHeaderMenuOpensTheChooser)
{
    ProfileGrid grid;
    grid.show();
    EXPECT_EQ(grid.horizontalHeader()->contextMenuPolicy(), Qt::CustomContextMenu);
    // The menu is filled without being opened, so its entries can be checked and triggered in
    // code. The sizes are asserted first because the lines after them fetch entries by index.
    QMenu menu;
    grid.FillColumnHeaderMenu(&menu);
    ASSERT_EQ(menu.actions().size(), 3);
    QMenu* columns = menu.actions().at(0)->menu();
    ASSERT_NE(columns, nullptr);
    EXPECT_EQ(menu.actions().at(0)->text(), QStringLiteral("Column Header"));
    EXPECT_EQ(menu.actions().at(1)->text(), QStringLiteral("Show Filter"));
    EXPECT_EQ(menu.actions().at(2)->text(), QStringLiteral("Reset Filter"));
    ASSERT_EQ(columns->actions().size(), 9);
    QAction* choose = columns->actions().at(0);
    EXPECT_EQ(choose->text(), QStringLiteral("Field Choose"));
    EXPECT_EQ(choose->data().toInt(), ID_GRID_FIELD_CHOOSE);

    // The chooser runs modally; the timer finds it, hides a column and closes it with OK.
    QString seenTitle;
    // The timer must be set before trigger(), which returns only once the chooser has closed; the
    // dialog's own event loop then fires it. If no chooser is found, the title stays empty and the
    // check below fails.
    QTimer::singleShot(0, [&] {
        auto* chooser = qobject_cast<CFieldChoose*>(QApplication::activeModalWidget());
        if (chooser == nullptr)
            return;
        seenTitle = chooser->windowTitle();
        chooser->VisibleList()->setCurrentRow(0);
        chooser->VisibleList()->item(0)->setCheckState(Qt::Unchecked);
        // OK is clicked in a later turn of the event loop, so work queued by the tick can run
        // first. Passing the chooser as context drops the call if the dialog is gone by then.
        QTimer::singleShot(0, chooser, [chooser] { chooser->OkButton()->click(); });
    });
    choose->trigger();
    EXPECT_EQ(seenTitle, QStringLiteral("Trade - FieldChoose"));
    EXPECT_FALSE(grid.IsColumnVisible(0));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Checks that captions fit and that the dialog can be drawn to a file. The ampersand that marks a
// shortcut key takes no room on a button, so it is removed before the text is measured; text()
// returns a copy, so the caption itself does not change.
TEST_F(FieldChooseWidgetTest, Picture)
{
    QDialog host;
    host.setProperty("controlId", 812);
    auto* grid = new ProfileGrid(&host);
    (new QVBoxLayout(&host))->addWidget(grid);
    grid->LoadColumnProfile();
    // Hiding Side gives both lists something to show in the picture, and the hosted grid brings in
    // the profile controls.
    grid->SetColumnVisible(3, false);
    CFieldChoose dialog(*grid, nullptr, &box);
    dialog.show();
    // Lets the layout settle, since the widths measured below mean little before that.
    VRK::UI::Test::Pump();
    dialog.VisibleList()->setCurrentRow(1);
    // Every caption fits its control.
    for (QPushButton* button : {dialog.MoveUpButton(), dialog.MoveDownButton(), dialog.SaveButton(), dialog.OkButton(),
                                dialog.CancelButton(), dialog.DeleteButton()})
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text().remove('&')))
            << button->text().toStdString();
    // Finds labels at any depth, so one added later is measured too without a change here.
    for (QLabel* label : dialog.findChildren<QLabel*>())
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text().remove('&')))
            << label->text().toStdString();
    const QPixmap picture = dialog.grab();
    ASSERT_FALSE(picture.isNull());
    // Set KORVU_FIELD_CHOOSE_CAPTURE to a file name to look at the picture.
    const char* capture = ::getenv("KORVU_FIELD_CHOOSE_CAPTURE");
    const std::string path = capture != nullptr ? capture : folder.File("field_choose.png");
    // Qt picks the image format from the file extension, so a name given in the variable needs one
    // that it can write; otherwise save() returns false and the test fails.
    EXPECT_TRUE(picture.save(QString::fromStdString(path)));
}
