// The format set dialog offscreen: the rows of the file, Add at its three positions,
// Delete of several rows, Reset naming its file, and a failed Save keeping the dialog and
// the old file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "quotix/grid/watch_format_set_dialog.h"
#include "ui/grid/grid_model.h"
#include "ui/grid/grid_sort_proxy.h"
#include "ui/tests/test_application.h"

namespace VRK::Quotix {
namespace {

namespace fs = std::filesystem;

// The boxes' questions and texts, in order; each question answered with answer.
struct Fixture final : IFormatSetBoxes {
    Fixture()
    {
        UI::Test::App();
        folder = fs::temp_directory_path() / ("korvu_format_dialog_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(folder / "Watch.Format", std::ios::binary)
            << "Exchange,2,ddMMMyyyy,\nSecurityId,5,,\nSymbol,3,,\nExpiry,4,dd-MM-yyyy,";
    }
    ~Fixture() { fs::remove_all(folder); }
    std::string File() const
    {
        std::ifstream in(folder / "Watch.Format", std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    std::vector<std::string> Admins(CWatchFormatSetGrid& grid)
    {
        std::vector<std::string> admins;
        for (int r = 0; r < grid.GetRowCount(); ++r)
            admins.push_back(grid.GetRow(r)->GetItem(colAdmin)->Text().toStdString());
        return admins;
    }
    bool AskOkCancel(const std::u16string& text) override
    {
        questions.push_back(text);
        return answer;
    }
    void ShowBox(const std::u16string& text) override { boxes.push_back(text); }
    fs::path folder;
    bool answer = true;
    std::vector<std::u16string> questions;
    std::vector<std::u16string> boxes;
};

TEST(WatchFormatSetDialog, AddDeleteResetAndAFailedSave)
{
    Fixture f;
    CDlgWatchFormatSet dialog((f.folder / "Watch.Format").string(), f);
    dialog.show();
    CWatchFormatSetGrid& grid = dialog.Grid();
    // A plug-in's grid: its column profile is the plug-in's and never writes a profile file.
    EXPECT_EQ(grid.Profile().Store().GetOwner(), UI::StoreOwner::Plugin);
    EXPECT_EQ(grid.GetColumnCount(), 4);
    EXPECT_EQ(grid.GetColumnName(colDefaultValue), u"DefaultValue");
    EXPECT_EQ(f.Admins(grid), (std::vector<std::string>{"Exchange", "SecurityId", "Symbol", "Expiry"}));
    EXPECT_FALSE(grid.GetRow(0)->GetItem(colAdmin)->editable);
    EXPECT_TRUE(grid.GetRow(0)->GetItem(colCustom)->editable);

    grid.OnAdd();  // no selection: the end
    EXPECT_EQ(grid.GetRowCount(), 5);
    grid.SetCurSel(grid.GetRow(0)->GetId(), 0);
    grid.OnAdd();  // the first row: the end
    EXPECT_EQ(f.Admins(grid).back(), "");
    EXPECT_EQ(grid.GetCurSel(), grid.GetRow(5));
    grid.SetCurSel(grid.GetRow(2)->GetId(), 0);
    grid.OnAdd();  // the third: right after it
    EXPECT_EQ(f.Admins(grid), (std::vector<std::string>{"Exchange", "SecurityId", "Symbol", "", "Expiry", "", ""}));
    EXPECT_EQ(grid.GetCurSel(), grid.GetRow(3));
    if (const char* shot = std::getenv("KORVU_SHOT_DIR"))
        dialog.grab().save(QString::fromUtf8(shot) + QStringLiteral("/watch_format_set.png"));

    // Delete the three empty rows at once.
    grid.selectionModel()->clearSelection();
    for (int r : {3, 5, 6}) {
        const QModelIndex index = grid.GetSortProxy()->mapFromSource(grid.GetGridModel()->index(r, 0));
        grid.selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    grid.OnDelete();
    EXPECT_EQ(f.questions.back(), u"Are you sure want to delete Script");
    EXPECT_EQ(f.Admins(grid), (std::vector<std::string>{"Exchange", "SecurityId", "Symbol", "Expiry"}));

    // A cell holding ',' cannot be saved: a box names the row, the dialog and the file stay.
    const std::string old = f.File();
    dialog.Set().Rows[1].Entry.Custom = "5,6";
    dialog.SaveButton()->click();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(f.boxes.size(), 1u);
    EXPECT_NE(f.boxes[0].find(u"Row 2"), std::u16string::npos);
    EXPECT_EQ(f.File(), old);

    // Reset names its file; Cancel keeps everything.
    f.answer = false;
    dialog.ResetButton()->click();
    EXPECT_NE(f.questions.back().find(u"Watch.Format"), std::u16string::npos);
    EXPECT_EQ(grid.GetRowCount(), 4);
    f.answer = true;
    dialog.ResetButton()->click();
    EXPECT_EQ(grid.GetRowCount(), 0);
    EXPECT_EQ(f.File(), "");

    grid.OnAdd();
    dialog.Set().Rows[0].Entry = {"Exchange", "2", "", ""};
    dialog.SaveButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(f.File(), "Exchange,2,,");
}

}  // namespace
}  // namespace VRK::Quotix
