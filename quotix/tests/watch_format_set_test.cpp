// The format set's rules over a mapping file in a temporary folder: the cell rules, Add's
// positions, Delete and Reset after their questions, and a Save that fails or refuses
// leaving the old file whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "quotix/grid/watch_format_set.h"

namespace VRK::Quotix {
namespace {

namespace fs = std::filesystem;

// The boxes' questions and texts, in order; each question answered with answer.
struct Fixture final : IFormatSetBoxes {
    Fixture()
    {
        folder = fs::temp_directory_path() / ("korvu_format_set_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(folder / "Watch.Format", std::ios::binary) << "Exchange,2,ddMMMyyyy,X\nNo comma here\nSecurityId,5,,\nName,1,,";
    }
    ~Fixture() { fs::remove_all(folder); }
    std::string File() const
    {
        std::ifstream in(folder / "Watch.Format", std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    CWatchFormatSet Make()
    {
        return CWatchFormatSet((folder / "Watch.Format").string(), *this);
    }
    std::vector<std::string> Admins(const CWatchFormatSet& set)
    {
        std::vector<std::string> admins;
        for (const FormatSetRow& row : set.Rows)
            admins.push_back(row.Entry.Admin);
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

TEST(WatchFormatSet, LoadsTheEntriesWithTheirCellRules)
{
    Fixture f;
    CWatchFormatSet set = f.Make();
    set.LoadMapping();
    EXPECT_EQ(f.Admins(set), (std::vector<std::string>{"Exchange", "SecurityId", "Name"}));
    EXPECT_FALSE(set.IsEditable(0, colAdmin));
    EXPECT_TRUE(set.IsEditable(0, colCustom));
    EXPECT_TRUE(set.IsEditable(0, colDateFormat));
    EXPECT_FALSE(set.IsEditable(0, colDefaultValue));
    const int added = set.OnAdd(-1);
    for (int column = 0; column < kFormatSetColumns; ++column)
        EXPECT_TRUE(set.IsEditable(added, column));
    EXPECT_FALSE(set.IsEditable(9, colCustom));
}

TEST(WatchFormatSet, AddGoesAfterTheSelectionUnlessItIsTheFirstRow)
{
    Fixture f;
    CWatchFormatSet set = f.Make();
    set.LoadMapping();
    EXPECT_EQ(set.OnAdd(-1), 3);  // no selection: the end
    EXPECT_EQ(set.OnAdd(0), 4);   // the first row: the end
    EXPECT_EQ(set.OnAdd(2), 3);   // the third row: right after it
    EXPECT_EQ(f.Admins(set), (std::vector<std::string>{"Exchange", "SecurityId", "Name", "", "", ""}));
}

TEST(WatchFormatSet, DeleteRemovesEverySelectedRowOnlyAfterOk)
{
    Fixture f;
    CWatchFormatSet set = f.Make();
    set.LoadMapping();
    f.answer = false;
    EXPECT_EQ(set.OnDelete({0, 2}, 2), 2);
    EXPECT_EQ(set.Rows.size(), 3u);
    f.answer = true;
    EXPECT_EQ(set.OnDelete({2, 0}, 2), 0);  // the current row went: the last one left
    EXPECT_EQ(f.Admins(set), (std::vector<std::string>{"SecurityId"}));
    EXPECT_EQ(f.questions.back(), u"Are you sure want to delete Script");
    EXPECT_EQ(set.OnDelete({0}, 0), -1);
}

TEST(WatchFormatSet, ResetNamesItsFileAndEmptiesOnlyIt)
{
    Fixture f;
    std::ofstream(f.folder / "Other.Format") << "A,1,,";
    CWatchFormatSet set = f.Make();
    set.LoadMapping();
    f.answer = false;
    EXPECT_FALSE(set.OnReset());
    EXPECT_EQ(set.Rows.size(), 3u);
    ASSERT_FALSE(f.questions.empty());
    EXPECT_NE(f.questions.back().find(u"Are you sure want to Reset ?"), std::u16string::npos);
    EXPECT_NE(f.questions.back().find(u"Watch.Format"), std::u16string::npos);
    f.answer = true;
    EXPECT_TRUE(set.OnReset());
    EXPECT_TRUE(set.Rows.empty());
    EXPECT_EQ(f.File(), "");
    EXPECT_EQ(fs::file_size(f.folder / "Other.Format"), 5u);
}

TEST(WatchFormatSet, SaveWritesTheRowsOrLeavesTheOldFileWhole)
{
    Fixture f;
    const std::string old = f.File();
    CWatchFormatSet set = f.Make();
    set.LoadMapping();
    set.Rows[1].Entry.Custom = "5,6";
    EXPECT_FALSE(set.SaveMapping());
    ASSERT_EQ(f.boxes.size(), 1u);
    EXPECT_NE(f.boxes[0].find(u"Row 2"), std::u16string::npos);
    EXPECT_EQ(f.File(), old);

    // A folder that cannot be written: the write fails, the old file stays.
    set.Rows[1].Entry.Custom = "6";
    fs::permissions(f.folder, fs::perms::owner_read | fs::perms::owner_exec);
    const bool saved = set.SaveMapping();
    fs::permissions(f.folder, fs::perms::owner_all);
    if (::geteuid() != 0) {
        EXPECT_FALSE(saved);
        EXPECT_EQ(f.File(), old);
        EXPECT_EQ(f.boxes.size(), 2u);
    }

    ASSERT_TRUE(set.SaveMapping());
    EXPECT_EQ(f.File(), "Exchange,2,ddMMMyyyy,X\nSecurityId,6,,\nName,1,,");
}

}  // namespace
}  // namespace VRK::Quotix
