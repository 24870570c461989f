// The import dialog over a real watch grid and files in a temporary folder: "Import" adds
// the rows and closes, a CSV file that cannot be read keeps it open with a box, "Set"
// hands the mapping file on, and the grid's command is off on the derivative chain.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fake_host.h"
#include "platform/tests/temp_folder.h"
#include "quotix/grid/watch_grid.h"
#include "quotix/shell/watch_grid_import.h"
#include "quotix/shell/watch_data_hub.h"
#include "quotix/shell/watch_import_dialog.h"
#include "quotix/tests/watch_grid_fixture.h"
#include "ui/host_api_table.h"
#include "ui/message_box.h"

namespace VRK::Quotix {
namespace {

// A grid's host and a folder of files to import.
struct Fixture : Testing::WatchGridHost {
    void Write(const std::string& name, const std::string& bytes)
    {
        std::ofstream(folder.File(name), std::ios::binary) << bytes;
    }
    std::string Path(const std::string& name) const { return folder.File(name); }

    VRK::Test::CTempFolder folder;
};

std::vector<std::string> Ids(CWatchGrid& grid)
{
    std::vector<std::string> ids;
    for (int r = 0; r < grid.GetRowCount(); ++r)
        ids.push_back(grid.GetRow(r)->GetItem(WatchCol::SecurityID)->Text().toStdString());
    return ids;
}

TEST(WatchImportDialog, ImportsIntoTheGridAndSetHandsOnTheMappingFile)
{
    Fixture f;
    CWatchGrid grid(f.Services(), nullptr);
    ASSERT_EQ(grid.OnCreate(), 0);
    grid.resize(900, 400);
    CWatchGridImportTarget target(grid);

    f.Write("Watch.Format", "Exchange,2,,\r\nSecurityId,5,,");
    f.Write("list.csv", "NIFTY,NSEFO,FUT,50,35001\nshort\nBANK,NSEFO,FUT,25,35002\n");
    CHostWatchImport importHost(f.table);
    CWatchImport import(importHost);
    // The boxes' texts and the mapping file the format set was run over.
    struct Screen final : IWatchImportScreen {
        void ShowBox(const std::u16string&, const std::u16string& text) override { boxes.push_back(text); }
        void OpenFormatSet(const std::string& path) override { formatSet = path; }
        std::vector<std::u16string> boxes;
        std::string formatSet;
    } screen;
    std::vector<std::u16string>& boxes = screen.boxes;
    const std::string& formatSet = screen.formatSet;
    CDlgWatchImport dialog(import, screen);
    dialog.TargetGrid = &target;
    dialog.CsvPath = f.Path("missing.csv");
    dialog.FormatPath = f.Path("Watch.Format");
    dialog.show();
    EXPECT_EQ(dialog.CsvEdit()->text().toStdString(), f.Path("missing.csv"));

    // A CSV file that cannot be read: a box naming it, the dialog stays open.
    dialog.ImportButton()->click();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(u"missing.csv"), std::u16string::npos);
    EXPECT_EQ(grid.GetRowCount(), 0);

    dialog.SetButton()->click();
    EXPECT_EQ(formatSet, f.Path("Watch.Format"));

    dialog.CsvEdit()->setText(QString::fromStdString(f.Path("list.csv")));
    if (const char* shot = std::getenv("KORVU_SHOT_DIR"))
        dialog.grab().save(QString::fromUtf8(shot) + QStringLiteral("/watch_import.png"));
    dialog.ImportButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(Ids(grid), (std::vector<std::string>{"35001", "35002"}));
    ASSERT_EQ(boxes.size(), 2u);  // the short line was skipped: the summary box
    EXPECT_NE(boxes[1].find(u"1 skipped"), std::u16string::npos);
    EXPECT_NE(boxes[1].find(u"line 2"), std::u16string::npos);

    // Before the selected row, in file order.
    grid.SetCurSel(grid.GetRow(1)->GetId(), 0);
    f.Write("more.csv", "a,NSEFO,b,c,40001\na,NSEFO,b,c,40002\n");
    EXPECT_EQ(import.ImportFile(f.Path("more.csv"), f.Path("Watch.Format"), &target, boxes.emplace_back()),
              ImportOutcome::Done);
    EXPECT_EQ(Ids(grid), (std::vector<std::string>{"35001", "40001", "40002", "35002"}));
}

// The bar as the grid's "Import" reaches it.
struct ImportingBar final : IWatchGridOwner {
    std::string WatchName() const override { return "Imports"; }
    IWatchGridFile* Profile() override { return nullptr; }
    std::string WatchFolder() const override { return {}; }
    void ReleaseProfile() override {}
    void SaveWatch() override {}
    bool CanSaveWatch() override { return true; }
    void ImportWatch() override { ++imports; }
    int imports = 0;
};

TEST(WatchImportDialog, TheGridCommandIsOffOnTheDerivativeChain)
{
    Fixture f;
    ImportingBar bar;
    CWatchGrid watch(f.Services(), &bar);
    CWatchGrid chain(f.Services(true), &bar);
    EXPECT_TRUE(watch.OnUpdateWatchCommand(ID_IMPORT));
    EXPECT_FALSE(chain.OnUpdateWatchCommand(ID_IMPORT));
    EXPECT_TRUE(watch.OnWatchCommand(ID_IMPORT));
    EXPECT_EQ(bar.imports, 1);
}

}  // namespace
}  // namespace VRK::Quotix
