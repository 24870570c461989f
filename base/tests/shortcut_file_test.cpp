/*
 * Checks a store that keeps keyboard shortcuts on disk, one .qrf file per scheme in a folder. A
 * test owns a CShortcutTables object and hands it to the store; its CurrentScheme picks the file
 * that LoadAll opens, and SetShortcut and SaveAll then change tables and disk. What reached the
 * disk is read back through a small raw reader, plain file bytes or a further store on the same
 * folder. LoadAll has to run first, since it opens the scheme file that later writes go to.
 */
#include "base/records/shortcut_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/records/record_tags.h"
#include "base/tests/damaged_file_recorder.h"
#include "base/wire/tag_value.h"
#include "platform/file_util.h"
#include "platform/tests/temp_folder.h"

using namespace VRK::KORV;
using VRK::Base::CTagValueReader;
using VRK::Testing::RecordingDamagedFiles;
namespace fs = std::filesystem;

namespace {

// Builds a record without its key bytes, which callers pass to SetShortcut or PutRecord beside it.
// strcpy does no length check, so each string must fit its character array in the record.
ShortcutRecord Entry(std::int32_t number, const char* name, const char* scheme = "Default", bool removed = false,
                     const char* text = "")
{
    ShortcutRecord e;
    e.RecordNo = number;
    std::strcpy(e.CommandName, name);
    std::strcpy(e.SchemeName, scheme);
    std::strcpy(e.KeyText, text);
    e.Removed = removed;
    return e;
}

// The record numbers and names as they lie in a profile file.
class CRawShortcuts : public VRK::Base::CVRKFileImpl {
public:
    // Takes a full path such as ".../ShortCut/Default.qrf" and passes on the folder and the stem
    // "Default", without the extension. If the file does not open, both vectors stay empty.
    explicit CRawShortcuts(const std::string& path)
    {
        const fs::path p(path);
        SetFileName(p.parent_path().string(), p.stem().string(), false);
        if (Open(false))
            ReadAll();
    }
    // Pushes to both vectors for every record, even one that lacks a tag (it then adds 0 or an
    // empty name), so index i means the same record in each. Other tags are passed over.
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

// GoogleTest builds a new fixture for each test, so every test starts with its own folder and
// tables. Stores are locals of the test bodies and therefore go away before the mapper they refer
// to.
class ShortcutFiles : public ::testing::Test {
protected:
    std::string Folder() const { return folder.File("ShortCut"); }
    // The dated copies kept beside the scheme files, in name order.
    std::vector<std::string> DamagedCopies() const
    {
        std::vector<std::string> copies;
        // The iterator throws if the folder does not exist, so a load must have created it first.
        // extension() looks only at the part from the last dot, so the date in the name does not
        // matter.
        for (const auto& entry : fs::directory_iterator(Folder()))
            if (entry.path().extension() == ".damaged")
                copies.push_back(entry.path().string());
        // Directory iteration has no specified order.
        std::sort(copies.begin(), copies.end());
        return copies;
    }
    VRK::Test::CTempFolder folder;
    CShortcutTables mapper;
};

TEST_F(ShortcutFiles, EmptyFolderMakesDefaultTheCurrentScheme)
{
    CShortCutFile file(mapper, Folder());
    // A second program's file keeps tables of its own: loading this one leaves them alone.
    CShortcutTables others;
    CShortCutFile other(others, folder.File("OtherShortCut"));
    // The store refers to the caller's tables instead of copying them, which is why a test can set
    // mapper.CurrentScheme after construction and have the next LoadAll see it.
    EXPECT_EQ(&file.Tables(), &mapper);
    // Names a scheme with no file. In a folder without scheme files the load falls back to Default
    // and creates its file.
    mapper.CurrentScheme = "Trader";
    others.CurrentScheme = "Trader";
    file.LoadAll();
    EXPECT_EQ(mapper.CurrentScheme, "Default");
    EXPECT_EQ(mapper.SchemeNames, (std::set<std::string>{"Default"}));
    EXPECT_TRUE(VRK::Platform::FileExists(Folder() + "/Default.qrf"));
    EXPECT_EQ(others.CurrentScheme, "Trader");
    EXPECT_TRUE(others.SchemeNames.empty());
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
        // SaveAll drops Sell and closes the gap: Cancel, set as number 3, becomes number 2. The
        // store's table is renumbered along with the file, so numbers in memory still match the
        // records on disk.
        EXPECT_EQ(file.Schemes().at("Default").size(), 2u);
        EXPECT_EQ(file.Schemes().at("Default").at(2).Key, (ShortcutKeyBytes{0, 1, 0, 'C'}));
    }
    CRawShortcuts raw(Folder() + "/Default.qrf");
    EXPECT_EQ(raw.numbers, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(raw.names, (std::vector<std::string>{"Buy", "Cancel"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(Folder()), fs::directory_iterator()), 1);  // no temporary left
}

// The writer never calls SaveAll, so what the second store finds was put on disk by SetShortcut
// itself.
TEST_F(ShortcutFiles, LoadNumbersFromOneInFileOrderAndFillsTheTables)
{
    {
        CShortcutTables writer;
        CShortCutFile file(writer, Folder());
        file.LoadAll();
        file.SetShortcut(Entry(1, "Buy"), {1, 0, 1, 'B'});
        file.SetShortcut(Entry(2, "Sell", "Default", true), {});
        file.SetShortcut(Entry(3, "Quote", "Other"), {0, 0, 0, 'Q'});  // not the open scheme: not written
    }
    mapper.RecordCounter = 40;  // an earlier read's count does not carry into this one
    CShortCutFile file(mapper, Folder());
    file.LoadAll();
    // Both stored records count, Sell included although its Removed flag is set. Sell shows up in
    // AllRecords but not in ActiveRecords or CommandKeys, hence the sizes 2, 1 and 1 below.
    EXPECT_EQ(mapper.RecordCounter, 2);
    ASSERT_EQ(mapper.AllRecords.at("Default").size(), 2u);
    EXPECT_EQ(mapper.AllRecords.at("Default").begin()->first, 1);
    ASSERT_EQ(mapper.ActiveRecords.at("Default").size(), 1u);
    EXPECT_EQ(mapper.CommandKeys.at("Buy").at(1), (ShortcutKeyBytes{1, 0, 1, 'B'}));
    EXPECT_EQ(mapper.CommandKeys.size(), 1u);
    EXPECT_EQ(file.Schemes().at("Default").size(), 2u) << "the store's own table holds what was read";
}

TEST_F(ShortcutFiles, SchemesAreListedAndOnlyPlainNamesBecomeFiles)
{
    fs::create_directories(Folder());
    CShortCutFile file(mapper, Folder());
    file.LoadAll();
    // Default.qrf exists by now, and here a valid new name gets a file of its own instead of
    // falling back to Default.
    mapper.CurrentScheme = "Scalper";
    file.LoadAll();
    file.SetShortcut(Entry(1, "Buy", "Scalper"), {});
    // Used unchecked as a file name, this would land one level above the scheme folder, at the
    // path tested below.
    mapper.CurrentScheme = "../Escaped";
    file.LoadAll();
    EXPECT_EQ(mapper.CurrentScheme, "Default") << "a scheme that cannot be a file name falls back";
    file.SaveAll();
    EXPECT_TRUE(VRK::Platform::FileExists(Folder() + "/Scalper.qrf"));
    EXPECT_FALSE(VRK::Platform::FileExists(folder.File("Escaped.qrf")));

    CShortcutTables reloaded;
    CShortCutFile again(reloaded, Folder());
    again.LoadAll();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // next load. Its stem "Odd.name" contains a dot and is therefore not listed as a scheme.
    std::ofstream(Folder() + "/Odd.name.qrf").put('x');
    again.LoadAll();
    EXPECT_EQ(reloaded.SchemeNames, (std::set<std::string>{"Default", "Scalper"}));
}

TEST_F(ShortcutFiles, ChangesAreMarked)
{
    // The flag is judged against record 1 of Default with text F1: the same text leaves it clear,
    // number 2 is new and F3 differs, so both set it. Fresh is not the open scheme, and its record
    // leaves the flag clear.
    struct Case {
        const char* what;
        ShortcutRecord entry;
        bool changed;
    } const cases[] = {
        {"same text", Entry(1, "Buy", "Default", false, "F1"), false},
        {"new number", Entry(2, "Sell", "Default", false, "F2"), true},
        {"changed text", Entry(1, "Buy", "Default", false, "F3"), true},
        {"another scheme", Entry(1, "Buy", "Fresh", false, "F1"), false},
    };
    CShortCutFile file(mapper, Folder());
    file.LoadAll();
    for (const auto& c : cases) {
        // Puts record 1 back to F1, since the changed text case leaves F3 behind. This call can
        // set the flag itself, so the flag is cleared only afterwards.
        file.SetShortcut(Entry(1, "Buy", "Default", false, "F1"), {});
        mapper.ShortcutsChanged = false;
        file.SetShortcut(c.entry, {});
        EXPECT_EQ(mapper.ShortcutsChanged, c.changed) << c.what;
    }
}

// Writes one raw shortcut record into the slot given, whatever number it carries.
void PutRecord(CShortCutFile& file, std::int32_t slot, const ShortcutRecord& record, const ShortcutKeyBytes& key,
               std::uint16_t code = kShortcutRecordCode)
{
    // Goes around SetShortcut, so the store's tables do not learn of the record, and slot, number
    // and code can be made to disagree.
    VRK::Base::CTagValueMessage message;
    CShortCutFile::EncodeRecord(message, record, key, code);
    file.WriteRecordAt(message, slot);
}

// Files whose records do not lie in the slots of their numbers, or are not shortcuts of
// the scheme: what loads, and that the file is laid out again so later writes hit their slots.
TEST_F(ShortcutFiles, RecordsOffTheirSlotsAreLaidOutAgainInLoadOrder)
{
    struct Case {
        const char* what;
        bool foreignMiddle;        // slot 2 holds a record of another code
        bool otherSchemeMiddle;    // slot 2 holds a record of another scheme
    } const cases[] = {
        {"gap at slot 2", false, false},
        {"foreign record at slot 2", true, false},
        {"other scheme at slot 2", false, true},
    };
    for (const Case& c : cases) {
        // Clears the copy kept in the previous case, otherwise the count of one copy below would
        // fail.
        fs::remove_all(Folder());
        {
            CShortcutTables writer;
            CShortCutFile file(writer, Folder());
            file.LoadAll();
            PutRecord(file, 1, Entry(1, "Buy", "Default", false, "Ctrl+B"), {1, 0, 0, 'B'});
            if (c.foreignMiddle)
                PutRecord(file, 2, Entry(2, "Odd", "Default", false, "X"), {}, 9999);
            if (c.otherSchemeMiddle)
                PutRecord(file, 2, Entry(2, "Odd", "Other", false, "X"), {});
            PutRecord(file, 3, Entry(3, "Sell", "Default", false, "Ctrl+S"), {1, 0, 0, 'S'});
        }
        // Read after the writer's scope has closed and before the load that rewrites the file, to
        // compare with the kept copy.
        std::string before;
        ASSERT_TRUE(VRK::Platform::ReadWholeFile(Folder() + "/Default.qrf", before));
        CShortcutTables tables;
        // Must exist before LoadAll runs to catch its reports, and outlives the store so they can
        // be checked afterwards.
        RecordingDamagedFiles notices;
        {
            CShortCutFile file(tables, Folder());
            file.LoadAll();
            ASSERT_EQ(tables.ActiveRecords["Default"].size(), 2u) << c.what;
            // Sell was written as number 3, but numbers are given in the order records are
            // accepted: Buy gets 1, the middle slot yields nothing, Sell gets 2.
            EXPECT_STREQ(tables.ActiveRecords["Default"].at(2).CommandName, "Sell") << c.what;
            // A write to record 2's slot now replaces Sell's own record, nothing else.
            ShortcutRecord sell = tables.ActiveRecords["Default"].at(2);
            std::strcpy(sell.KeyText, "Alt+S");
            file.SetShortcut(sell, {0, 1, 0, 'S'});
            file.SetShortcut(Entry(3, "Quote", "Default", false, "F3"), {0, 0, 0, 0x72});
        }
        CRawShortcuts raw(Folder() + "/Default.qrf");
        EXPECT_EQ(raw.numbers, (std::vector<std::int32_t>{1, 2, 3})) << c.what;
        EXPECT_EQ(raw.names, (std::vector<std::string>{"Buy", "Sell", "Quote"})) << c.what;
        // The file as it was is kept under a dated name; a lost shortcut is told with it.
        const std::vector<std::string> copies = DamagedCopies();
        ASSERT_EQ(copies.size(), 1u) << c.what;
        std::string kept;
        ASSERT_TRUE(VRK::Platform::ReadWholeFile(copies[0], kept));
        EXPECT_EQ(kept, before) << c.what;
        // A bare gap loses no shortcut, so the file is copied and laid out again without a report.
        // A foreign or other-scheme record is one shortcut left out, with Buy and Sell as the two
        // loaded.
        const bool lost = c.foreignMiddle || c.otherSchemeMiddle;
        ASSERT_EQ(notices.reports.size(), lost ? 1u : 0u) << c.what;
        if (lost) {
            EXPECT_EQ(notices.reports[0].File, Folder() + "/Default.qrf");
            EXPECT_EQ(notices.reports[0].KeptAs, copies[0]);
            EXPECT_NE(notices.reports[0].What.find("1 shortcut cannot be read and is left out; 2 shortcuts read are "
                                                   "loaded"),
                      std::string::npos)
                << notices.reports[0].What;
        }
        CShortcutTables listed;
        CShortCutFile again(listed, Folder());
        again.LoadAll();
        EXPECT_EQ(listed.SchemeNames, (std::set<std::string>{"Default"})) << "the kept file is no scheme";
    }
}

// A scheme damaged again after its first copy was kept: the second load keeps a second copy
// beside the first, which stays as it was.
TEST_F(ShortcutFiles, EachDamagedLoadKeepsItsOwnCopy)
{
    std::vector<std::string> befores;
    // The load ending round 0 leaves a sound file with Buy and Sell in slots 1 and 2, so the
    // writer's load in round 1 adds no copy. Writing slots 1 to 3 then damages it again.
    for (int round = 0; round < 2; ++round) {
        {
            CShortcutTables writer;
            CShortCutFile file(writer, Folder());
            file.LoadAll();
            PutRecord(file, 1, Entry(1, "Buy", "Default", false, "Ctrl+B"), {1, 0, 0, 'B'});
            // The differing name makes the two damaged files differ in their bytes; equal contents
            // would collapse into one element of the set compared at the end.
            PutRecord(file, 2, Entry(2, round == 0 ? "Odd" : "Odder", "Default", false, "X"), {}, 9999);
            PutRecord(file, 3, Entry(3, "Sell", "Default", false, "Ctrl+S"), {1, 0, 0, 'S'});
        }
        befores.emplace_back();
        ASSERT_TRUE(VRK::Platform::ReadWholeFile(Folder() + "/Default.qrf", befores.back()));
        RecordingDamagedFiles notices;
        CShortcutTables tables;
        CShortCutFile file(tables, Folder());
        file.LoadAll();
        ASSERT_EQ(notices.reports.size(), 1u);
    }
    ASSERT_NE(befores[0], befores[1]);
    const std::vector<std::string> copies = DamagedCopies();
    ASSERT_EQ(copies.size(), 2u);
    // A set, because the comparison should not depend on which copy's name sorts first.
    std::set<std::string> kept;
    for (const std::string& copy : copies) {
        std::string bytes;
        ASSERT_TRUE(VRK::Platform::ReadWholeFile(copy, bytes));
        kept.insert(bytes);
    }
    EXPECT_EQ(kept, (std::set<std::string>{befores[0], befores[1]}));
}

// Spaces, underscores and hyphens are accepted; an empty name, a slash, a tab and any dot are not,
// which also rules out "..". The longest accepted name has 95 characters.
TEST(ShortcutSchemeNames, OnlyPlainShortNamesAreSchemes)
{
    struct Case {
        std::string name;
        bool valid;
    } const cases[] = {
        {"Default", true},          {"My scheme_2-b", true}, {"", false},          {"a/b", false},
        {"..", false},              {"tab\tname", false},   {"dot.name", false},  {std::string(95, 'x'), true},
        {std::string(96, 'x'), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidShortcutSchemeName(c.name), c.valid) << c.name;
}

}  // namespace
