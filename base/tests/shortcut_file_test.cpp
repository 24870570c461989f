#include "base/shortcut_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/record_tags.h"
#include "base/tag_value.h"
#include "platform/file_util.h"
#include "platform/tests/temp_folder.h"

using namespace VRK::KORV;
using VRK::Base::CTagValueReader;
namespace fs = std::filesystem;

namespace {

ShortcutEntry Entry(std::int32_t number, const char* name, const char* profile = "Default", bool deleted = false,
                    const char* text = "")
{
    ShortcutEntry e;
    e.RecordNumber = number;
    std::strcpy(e.Name, name);
    std::strcpy(e.Profile, profile);
    std::strcpy(e.Text55177, text);
    e.Deleted = deleted;
    return e;
}

// The record numbers and names as they lie in a profile file.
class CRawShortcuts : public VRK::Base::CVRKFileImpl {
public:
    explicit CRawShortcuts(const std::string& path)
    {
        const fs::path p(path);
        SetFileName(p.parent_path().string(), p.stem().string(), false);
        if (Open(false))
            ReadAll();
    }
    bool OnRecord(CTagValueReader& reader) override
    {
        std::int32_t number = 0;
        std::string name;
        while (reader.NextTag()) {
            if (reader.GetTag() == Tag::RecordNumber)
                reader.Get(number);
            else if (reader.GetTag() == Tag::ShortcutName)
                reader.GetStdString(name);
        }
        numbers.push_back(number);
        names.push_back(name);
        return true;
    }
    std::vector<std::int32_t> numbers;
    std::vector<std::string> names;
};

class ShortcutFiles : public ::testing::Test {
protected:
    std::string Folder() const { return folder.File("ShortCut"); }
    VRK::Test::CTempFolder folder;
    CPropDlgShortcutMapper mapper;
};

TEST_F(ShortcutFiles, EmptyFolderMakesDefaultTheCurrentProfile)
{
    CShortCutFile file(mapper, Folder());
    EXPECT_EQ(CShortCutFile::Application(), &file);
    mapper.CurrentProfileName = "Trader";
    file.LoadAll();
    EXPECT_EQ(mapper.CurrentProfileName, "Default");
    EXPECT_EQ(mapper.ProfileNames, (std::set<std::string>{"Default"}));
    EXPECT_TRUE(VRK::Platform::FileExists(Folder() + "/Default.qrf"));
}

TEST_F(ShortcutFiles, SaveDropsDeletedAndRenumbers)
{
    {
        CShortCutFile file(mapper, Folder());
        file.LoadAll();
        file.SetShortcut(Entry(1, "Buy"), {1, 0, 0, 'B'});
        file.SetShortcut(Entry(2, "Sell", "Default", true), {1, 0, 0, 'S'});
        file.SetShortcut(Entry(3, "Cancel"), {0, 1, 0, 'C'});
        file.SaveAll();
        EXPECT_EQ(file.Profiles().at("Default").size(), 2u);
        EXPECT_EQ(file.Profiles().at("Default").at(2).Key, (ShortcutKey{0, 1, 0, 'C'}));
    }
    CRawShortcuts raw(Folder() + "/Default.qrf");
    EXPECT_EQ(raw.numbers, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(raw.names, (std::vector<std::string>{"Buy", "Cancel"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(Folder()), fs::directory_iterator()), 1);  // no temporary left
}

TEST_F(ShortcutFiles, LoadNumbersByTheCounterAndFillsTheTables)
{
    {
        CPropDlgShortcutMapper writer;
        CShortCutFile file(writer, Folder());
        file.LoadAll();
        file.SetShortcut(Entry(7, "Buy"), {1, 0, 1, 'B'});
        file.SetShortcut(Entry(8, "Sell", "Default", true), {});
        file.SetShortcut(Entry(9, "Quote", "Other"), {0, 0, 0, 'Q'});
    }
    mapper.NextShortcutNumber();  // numbers go on from the application's counter
    CShortCutFile file(mapper, Folder());
    file.LoadAll();
    ASSERT_EQ(mapper.AllProfileShortcuts.size(), 3u);
    EXPECT_EQ(mapper.AllProfileShortcuts.begin()->first, (CPropDlgShortcutMapper::NumberedKey{"Default", 2}));
    ASSERT_EQ(mapper.CurrentProfileShortcuts.size(), 1u);
    EXPECT_EQ(mapper.ShortcutKeys.at({"Buy", 2}), (ShortcutKey{1, 0, 1, 'B'}));
    EXPECT_EQ(mapper.ShortcutKeys.size(), 1u);
}

TEST_F(ShortcutFiles, ProfilesAreListedAndOnlyPlainNamesBecomeFiles)
{
    fs::create_directories(Folder());
    CShortCutFile file(mapper, Folder());
    file.LoadAll();
    file.SetShortcut(Entry(1, "Buy", "Scalper"), {});
    file.SetShortcut(Entry(1, "Buy", "../Escaped"), {});
    file.SaveAll();
    EXPECT_TRUE(VRK::Platform::FileExists(Folder() + "/Scalper.qrf"));
    EXPECT_FALSE(VRK::Platform::FileExists(folder.File("Escaped.qrf")));

    CPropDlgShortcutMapper reloaded;
    CShortCutFile again(reloaded, Folder());
    again.LoadAll();
    EXPECT_EQ(reloaded.ProfileNames, (std::set<std::string>{"Default", "Scalper"}));
}

TEST_F(ShortcutFiles, ChangesAreMarked)
{
    struct Case {
        const char* what;
        ShortcutEntry entry;
        bool changed;
    } const cases[] = {
        {"same text", Entry(1, "Buy", "Default", false, "F1"), false},
        {"new number", Entry(2, "Sell", "Default", false, "F2"), true},
        {"changed text", Entry(1, "Buy", "Default", false, "F3"), true},
        {"unknown profile", Entry(1, "Buy", "Fresh", false, "F1"), false},
    };
    CShortCutFile file(mapper, Folder());
    file.LoadAll();
    for (const auto& c : cases) {
        file.SetShortcut(Entry(1, "Buy", "Default", false, "F1"), {});
        mapper.ShortcutsChanged = false;
        file.SetShortcut(c.entry, {});
        EXPECT_EQ(mapper.ShortcutsChanged, c.changed) << c.what;
    }
}

}  // namespace
