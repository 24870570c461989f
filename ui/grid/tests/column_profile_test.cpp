/*
 * Checks how a CColumnProfile carries column settings between a grid, the settings trees and the
 * profile files, with FakeColumns as the grid and a temporary folder as the disk. Many tests write
 * a profile file through one CColumnProfile, load it through a second, insert three columns and
 * look at what reached the fake. The order of calls matters: the grid name comes first, because it
 * picks the key and the folder, and a load comes before the inserts, because stored values take
 * effect as the columns go in. The settings trees outlive a single CColumnProfile, so the fixture
 * resets them around the tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/tests/temp_folder.h"
#include "ui/grid/column_profile.h"
#include "ui/grid/tests/fake_grid_columns.h"
#include "ui/xml/xml_settings.h"

using namespace VRK::UI;
using VRK::UiTesting::FakeColumns;
using VRK::Test::CTempFolder;

namespace {

std::string ReadFile(const std::string& path)
{
    // A file that can't be opened gives an empty string, not an error, so a missing file shows up
    // as a failed text comparison in the caller.
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class ColumnProfileTest : public ::testing::Test {
protected:
    // The trees are static state that a new fixture object does not renew. Without the reset, a
    // key or a host's choice written by one test could be read by the next.
    void SetUp() override { CVRKPXMLSettings::ResetTrees(); }
    void TearDown() override { CVRKPXMLSettings::ResetTrees(); }

    // Inserts three columns as a grid's window creation does.
    static void InsertThree(CColumnProfile& profile)
    {
        // The multiple-sort flag is settled before the columns bring in their sorts, and the order
        // is applied last, when every position can refer to an existing column. The widths 80, 90
        // and 100 differ, so a test can tell whose default a column fell back to.
        profile.LoadMultipleSort(1);
        profile.InsertProfileColumn("colA", 0, u"A", 80, 0, 1, 0, 0, -1, 0);
        profile.InsertProfileColumn("colB", 1, u"B", 90, 1, 1, 0, 0, -1, 0);
        profile.InsertProfileColumn("colC", 2, u"C", 100, 0, 1, 0, 0, -1, 0);
        profile.ApplyColumnOrder();
    }

    // Writes a profile file for grid "G" whose column keys hold the given values.
    void WriteProfile(const std::u16string& name, const std::map<std::string, std::map<std::string, int>>& values)
    {
        // The writer gets its own fake without a host, so that saving here touches neither the
        // columns under test nor a host's remembered choice.
        FakeColumns columns;
        CColumnProfile writer(columns, folder.Path());
        writer.SetGridName("G");
        for (const auto& [key, leaves] : values) {
            // CreateKey also selects the key that the following Write calls fill, since they pass
            // only a leaf name. A failed ASSERT leaves just this helper; the calling test goes on.
            ASSERT_TRUE(writer.Store().CreateKey("G\\" + key));
            for (const auto& [leaf, value] : leaves)
                writer.Store().Write(leaf, static_cast<std::int32_t>(value));
        }
        writer.SetProfileName(name);
        writer.SaveColumnProfile();
    }

    CTempFolder folder;
};

}  // namespace

TEST_F(ColumnProfileTest, WidthsOutsideOneTo2048TakeTheDefault)
{
    // The three values sit around the accepted range: 0 is too small and gives colA its default
    // 80, 2048 is the largest width kept, and 4000 is too large and gives colC its default 100.
    WriteProfile(u"ColumnProfile",
                 {{"colA", {{"Width", 0}}}, {"colB", {{"Width", 2048}}}, {"colC", {{"Width", 4000}}}});
    FakeColumns columns;
    CColumnProfile profile(columns, folder.Path());
    profile.SetGridName("G");
    profile.LoadColumnProfile();
    InsertThree(profile);
    EXPECT_EQ(columns.columns[0].width, 80);
    EXPECT_EQ(columns.columns[1].width, 2048);
    EXPECT_EQ(columns.columns[2].width, 100);
}

TEST_F(ColumnProfileTest, HideOneWinsOverVisibleOne)
{
    WriteProfile(u"ColumnProfile", {{"colB", {{"Hide", 1}, {"Visible", 1}}}});
    FakeColumns columns;
    CColumnProfile profile(columns, folder.Path());
    profile.SetGridName("G");
    profile.LoadColumnProfile();
    InsertThree(profile);
    EXPECT_FALSE(columns.columns[1].visible);
    // Hidden names are recorded by the column's title, "B", not by its key "colB".
    EXPECT_EQ(profile.GetHiddenNames().count(u"B"), 1u);
    EXPECT_EQ(profile.GetDescriptors().at(1).hide, 1);
    EXPECT_EQ(profile.GetDescriptors().at(1).visible, 1);  // the grid's default stays recorded
}

TEST_F(ColumnProfileTest, ASharedOrderGoesToTheLaterColumn)
{
    WriteProfile(u"ColumnProfile", {{"colA", {{"Order", 1}}}, {"colB", {{"Order", 0}}}, {"colC", {{"Order", 0}}}});
    FakeColumns columns;
    CColumnProfile profile(columns, folder.Path());
    profile.SetGridName("G");
    profile.LoadColumnProfile();
    InsertThree(profile);
    // Column 0 takes position 1, column 1 takes position 0, and column 2 then replaces it there.
    // Column 1 is left without an entry, so placing 2 first and 0 second pushes it to the end: {2,
    // 0, 1}.
    EXPECT_EQ(profile.GetOrderMap().at(0), 2);
    EXPECT_EQ(profile.GetOrderMap().at(1), 0);
    EXPECT_EQ(columns.display, (std::vector<int>{2, 0, 1}));
    EXPECT_GE(columns.layouts, 1);
}

TEST_F(ColumnProfileTest, SortAndLockAndMultipleSortAreRead)
{
    WriteProfile(u"ColumnProfile", {{"colA", {{"Sort", 1}}}, {"colC", {{"Sort", -1}, {"Locked", 1}, {"Align", 1}}}});
    FakeColumns columns;
    CColumnProfile profile(columns, folder.Path());
    profile.SetGridName("G");
    profile.LoadColumnProfile();
    InsertThree(profile);
    EXPECT_TRUE(columns.multiple);  // no "IsMultipleSort" stored: the default 1
    // Both sorts must survive. Had colC's sort been set without adding, the fake would have
    // cleared colA's.
    EXPECT_EQ(columns.columns[0].sort, 1);
    EXPECT_EQ(columns.columns[2].sort, -1);
    EXPECT_TRUE(columns.columns[2].locked);
    EXPECT_EQ(columns.columns[2].align, 1);
}

TEST_F(ColumnProfileTest, ApplyKeepsALockAndFallsBackToDescriptors)
{
    WriteProfile(u"Locking", {{"colC", {{"Locked", 1}}}});
    WriteProfile(u"Blue", {{"colA", {{"Width", 33}, {"Visible", 0}}}, {"colC", {{"Locked", 0}, {"Order", 0}}}});
    FakeColumns columns;
    CColumnProfile profile(columns, folder.Path());
    profile.SetGridName("G");
    // Nothing is loaded before the inserts, so the descriptors and the columns start with the
    // plain defaults, and later changes come from ApplyColumnProfile alone.
    InsertThree(profile);
    profile.ApplyColumnProfile(u"Locking");
    EXPECT_TRUE(columns.columns[2].locked);
    EXPECT_FALSE(columns.multiple);  // applying reads the flag with the default 0
    profile.ApplyColumnProfile(u"Blue");
    EXPECT_TRUE(columns.columns[2].locked);  // a 0 never unlocks
    EXPECT_FALSE(columns.columns[0].visible);
    EXPECT_EQ(columns.columns[0].width, 33);
    // "Blue" says nothing about colB, so it keeps the descriptor's values: visible and 90 wide.
    EXPECT_TRUE(columns.columns[1].visible);
    EXPECT_EQ(columns.columns[1].width, 90);
    EXPECT_EQ(columns.GetColumnOrder(2), 0);
    profile.ApplyColumnProfile(u"Missing");  // every column takes its descriptor's values
    EXPECT_TRUE(columns.columns[0].visible);
    // The width returns to 80, not 33: applying a profile changes the column but leaves the
    // descriptor's default as it was inserted.
    EXPECT_EQ(columns.columns[0].width, 80);
}

TEST_F(ColumnProfileTest, SavingAHiddenColumnRecordsItsRealWidth)
{
    FakeColumns columns;
    CColumnProfile profile(columns, folder.Path());
    profile.SetGridName("G");
    InsertThree(profile);
    columns.columns[1].width = 123;
    // The fake reports width 0 for a hidden column, so 123 can be stored only if the save shows
    // the column while it reads the width. It must hide it again afterwards.
    columns.columns[1].visible = false;
    for (int i = 0; i < 3; ++i) {
        const std::string key = std::string("col") + char('A' + i);
        profile.SaveColumnSettings(key, &i);
    }
    profile.SaveMultipleSort();
    profile.SaveColumnProfile();
    EXPECT_FALSE(columns.columns[1].visible);
    ASSERT_TRUE(profile.Store().Open("G\\colB"));
    // The starting values differ from the expected ones, so a read that finds nothing fails the
    // checks below.
    std::int32_t width = 0, visible = 1, order = 0;
    profile.Store().Read("Width", width);
    profile.Store().Read("Visible", visible);
    profile.Store().Read("Order", order);
    EXPECT_EQ(width, 123);
    EXPECT_EQ(visible, 0);
    // The order of a hidden column is -1. Reading it while the column was shown for its width
    // would have given 1.
    EXPECT_EQ(order, -1);
    EXPECT_EQ(profile.GetProfileName(), u"ColumnProfile");
    EXPECT_TRUE(std::filesystem::exists(folder.Path() + "/ColumnProfile/G/ColumnProfile.xml"));
}

TEST_F(ColumnProfileTest, LocalTradeKeepsItsBlankInTheFolderButNotInTheKey)
{
    FakeColumns columns;
    CColumnProfile profile(columns, folder.Path());
    profile.SetGridName("Local Trade");
    profile.LoadMultipleSort(1);
    profile.InsertProfileColumn("colName", 0, u"Name", 80, 0, 1, 0, 0, -1, 0);
    const int zero = 0;
    profile.SaveColumnSettings("colName", &zero);
    profile.SaveMultipleSort();
    profile.SaveColumnProfile();
    const std::string path = folder.Path() + "/ColumnProfile/Local Trade/ColumnProfile.xml";
    ASSERT_TRUE(std::filesystem::exists(path));
    const std::string text = ReadFile(path);
    EXPECT_NE(text.find("<ColumnProfile>"), std::string::npos) << text;
    // An XML element name can't contain a blank, so the key drops it, while the folder name keeps
    // it.
    EXPECT_NE(text.find("<LocalTrade>"), std::string::npos) << text;
    EXPECT_NE(text.find("<IsMultipleSort>"), std::string::npos) << text;
    EXPECT_NE(text.find("<colName>"), std::string::npos) << text;

    // A second grid of that name reads it back.
    FakeColumns again;
    CColumnProfile reader(again, folder.Path());
    reader.SetGridName("Local Trade");
    reader.LoadColumnProfile();
    // The default passed here is 0, so a true flag can only come from the saved value.
    reader.LoadMultipleSort(0);
    EXPECT_TRUE(again.multiple);
}

TEST_F(ColumnProfileTest, TwoLevelGridNameMakesTwoFolders)
{
    FakeColumns columns;
    CColumnProfile profile(columns, folder.Path());
    profile.SetGridName("Bonus Split\\Bonus Utility Grid");
    EXPECT_EQ(profile.GetProfileFilePath(u"ColumnProfile"),
              folder.Path() + "/ColumnProfile/Bonus Split/Bonus Utility Grid/ColumnProfile.xml");
    // No profile was saved, yet the folders exist: they are made by the time the path has been
    // asked for.
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path() + "/ColumnProfile/Bonus Split/Bonus Utility Grid"));
}

TEST_F(ColumnProfileTest, DefaultProfileFile)
{
    FakeColumns columns;
    CColumnProfile profile(columns, folder.Path());
    profile.SetGridName("G");
    EXPECT_EQ(profile.ReadDefaultProfileName(), u"");
    profile.SaveDefaultProfileName(u"Blue");
    // The file holds the name and a line end; reading it back drops the line end.
    EXPECT_EQ(ReadFile(folder.Path() + "/ColumnProfile/G/DefaultProfile.txt"), "Blue\n");
    EXPECT_EQ(profile.ReadDefaultProfileName(), u"Blue");
    // Truncating leaves an existing but empty file, which must read the same as no file at all.
    std::ofstream(folder.Path() + "/ColumnProfile/G/DefaultProfile.txt", std::ios::trunc).close();
    EXPECT_EQ(profile.ReadDefaultProfileName(), u"");
}

TEST_F(ColumnProfileTest, RefusedNamesNeverReachTheDisk)
{
    FakeColumns columns;
    CColumnProfile profile(columns, folder.Path());
    profile.SetGridName("G");
    const std::u16string refused[] = {u"../evil", u"a/b", u"..", u"", u"a\\b"};
    for (const std::u16string& name : refused) {
        // A refused name gives an empty path, which callers can test for before they touch the
        // disk.
        EXPECT_EQ(profile.GetProfileFilePath(name), "");
        EXPECT_FALSE(profile.ProfileFileExists(name));
        profile.SaveDefaultProfileName(name);
    }
    EXPECT_EQ(profile.ReadDefaultProfileName(), u"");
    // A default-profile file naming a path counts as no profile.
    std::ofstream(folder.Path() + "/ColumnProfile/G/DefaultProfile.txt") << "../../x\n";
    EXPECT_EQ(profile.ReadDefaultProfileName(), u"");
    // A grid name with a parent level makes nothing.
    CColumnProfile escaping(columns, folder.Path());
    // A backslash is allowed in a grid name as a level separator, so the parent level has to be
    // refused by itself. Under ColumnProfile it would lead to "outside" directly in the temporary
    // folder.
    escaping.SetGridName("..\\outside");
    EXPECT_EQ(escaping.GetProfileFilePath(u"ColumnProfile"), "");
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/outside"));
}

// A plug-in's grid keeps its layout in the plug-in's own files; the program's grid writes
// its profile file. Either way a hosted grid's choice is remembered.
TEST_F(ColumnProfileTest, OnlyTheProgramsGridsWriteAProfileFile)
{
    const struct {
        StoreOwner owner;
        bool writesFile;
    } cases[] = {{StoreOwner::Program, true}, {StoreOwner::Plugin, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner == StoreOwner::Plugin ? "plug-in" : "program");
        // Both passes use the same folder and host number. Without this reset, the choice saved by
        // the first pass would satisfy the registry check of the second.
        CVRKPXMLSettings::ResetTrees();
        FakeColumns columns;
        columns.host = 12;
        CColumnProfile profile(columns, folder.Path(), c.owner);
        profile.SetGridName("G");
        profile.LoadColumnProfile();
        InsertThree(profile);
        for (const auto& [number, descriptor] : profile.GetDescriptors())
            profile.SaveColumnSettings(descriptor.columnKey, &descriptor.columnIndex);
        profile.SetProfileName(u"Blue");
        profile.SaveColumnProfile();
        EXPECT_EQ(profile.ProfileFileExists(u"Blue"), c.writesFile);
        EXPECT_EQ(std::filesystem::exists(folder.Path() + "/ColumnProfile/G/Blue.xml"), c.writesFile);
        // Removes the program's file so that the plug-in pass starts without one. The registry
        // check follows the delete, so it also shows that the choice outlasts the file.
        profile.DeleteProfileFile(u"Blue");

        CVRKPXMLSettings registry(false, true);
        std::string chosen;
        // The choice is kept per grid name, under the host's control id as the value name: "12"
        // holds "Blue".
        ASSERT_TRUE(registry.Open("ColumnProfile\\G\\"));
        EXPECT_TRUE(registry.Read("12", chosen));
        EXPECT_EQ(chosen, "Blue");
    }
}

TEST_F(ColumnProfileTest, DeleteRemovesOnlyProfilesOfTheGrid)
{
    WriteProfile(u"Blue", {{"colA", {{"Width", 50}}}});
    FakeColumns columns;
    CColumnProfile profile(columns, folder.Path());
    profile.SetGridName("G");
    ASSERT_TRUE(profile.ProfileFileExists(u"Blue"));
    // This path would resolve to the very file that exists, but a name with separators is refused
    // before that counts.
    EXPECT_FALSE(profile.DeleteProfileFile(u"../G/Blue"));
    EXPECT_TRUE(profile.DeleteProfileFile(u"Blue"));
    EXPECT_FALSE(profile.ProfileFileExists(u"Blue"));
}

TEST_F(ColumnProfileTest, HostedGridRemembersItsHostsChoice)
{
    {
        FakeColumns columns;
        columns.host = 4711;
        CColumnProfile profile(columns, folder.Path());
        profile.SetGridName("G");
        profile.LoadColumnProfile();  // no choice, no default file: the default profile
        EXPECT_TRUE(profile.IsHosted());
        EXPECT_EQ(profile.GetProfileName(), u"ColumnProfile");
        profile.SetProfileName(u"Blue");
        profile.SaveColumnProfile();
    }
    // Gives "Blue" a width of 55, which differs from the default 80, so the check below proves
    // that the remembered profile was loaded and not just named.
    WriteProfile(u"Blue", {{"colA", {{"Width", 55}}}});
    FakeColumns columns;
    columns.host = 4711;
    CColumnProfile profile(columns, folder.Path());
    profile.SetGridName("G");
    profile.LoadColumnProfile();
    EXPECT_EQ(profile.GetProfileName(), u"Blue");
    profile.InsertProfileColumn("colA", 0, u"A", 80, 0, 1, 0, 0, -1, 0);
    EXPECT_EQ(columns.columns[0].width, 55);

    // Another host with a default-profile file whose profile is gone: the default name.
    profile.SaveDefaultProfileName(u"Gone");
    FakeColumns other;
    // Host 99 has no choice of its own, so the name falls through to the default-profile file.
    // That names "Gone", which has no profile file, and the built-in name is left.
    other.host = 99;
    CColumnProfile second(other, folder.Path());
    second.SetGridName("G");
    second.LoadColumnProfile();
    EXPECT_EQ(second.GetProfileName(), u"ColumnProfile");
}
