/*
 * Checks that a tool bar's state written under its workspace key reads back the same, in memory
 * and through a file. Several tests write with one settings object and read with another, so the
 * data has to pass through the trees they share. Others pin the stored value names, the removal of
 * left-over entries, and the answers for a missing key, another format and an unknown entry class.
 * The trees outlive the settings objects, so the fixture resets them around each test.
 */
#include "ui/toolbars/toolbar_state.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

namespace VRK::UI {
namespace {

class ToolbarKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        CVRKPXMLSettings::BindToCurrentThread();
        CVRKPXMLSettings::ResetTrees();
    }
    void TearDown() override { CVRKPXMLSettings::ResetTrees(); }
};

// Makes an entry whose fields depend on its id and kind, so that mixed-up entries do not compare
// equal.
ToolbarEntry Button(int id, const char* text, ToolbarButtonKind kind = ToolbarButtonKind::Button)
{
    ToolbarEntry entry;
    entry.kind = kind;
    entry.id = id;
    entry.text = text;
    entry.style = 0x400;
    // Neighbouring ids get different images: 33001 gives 3 and 33002 gives 4.
    entry.image = id % 7;
    entry.labelShow = true;
    // Only the box kinds get a width, and only the combo box a menu id, so the round trip covers
    // these fields both set and left at their defaults.
    if (kind == ToolbarButtonKind::ComboBox || kind == ToolbarButtonKind::EditBox)
        entry.width = 120;
    if (kind == ToolbarButtonKind::ComboBox)
        entry.menuResId = 611;
    return entry;
}

const ToolbarEntry kSep = ToolbarEntry::Separator();

struct RoundTripCase {
    const char* name;
    std::vector<ToolbarEntry> entries;
};

TEST_F(ToolbarKeys, EveryEntryComesBackInItsPlace)
{
    // Leading, double and trailing separators lack a button on at least one side, so they come
    // back only if each separator is stored as an entry of its own.
    const RoundTripCase cases[] = {
        {"empty", {}},
        {"leading separator", {kSep, Button(33001, "A"), Button(33002, "B")}},
        {"double separator", {Button(33001, "A"), kSep, kSep, Button(33002, "B")}},
        {"trailing separator", {Button(33001, "A"), kSep}},
        {"combo box in the middle",
         {Button(33001, "A"), Button(34142, "Exchange", ToolbarButtonKind::ComboBox), Button(33002, "B")}},
        {"edit boxes of the selector",
         {Button(34143, "Symbol", ToolbarButtonKind::EditBox), kSep,
          Button(34150, "ScriptName", ToolbarButtonKind::EditBox)}},
        {"menu button", {Button(33010, "Tools", ToolbarButtonKind::MenuButton)}},
    };
    // The cases share key 538 with no reset between them, so each save must also replace the one
    // before: the two entries of "trailing separator" follow the four of "double separator".
    for (const RoundTripCase& c : cases) {
        ToolbarState saved;
        saved.id = 538;
        saved.rect = {10, 20, 410, 48};
        saved.visible = true;
        saved.floating = false;
        saved.entries = c.entries;
        saved.name = "Insert Script";
        saved.textLabels = true;
        saved.align = 0x2000;
        saved.visibleState = 1;
        CVRKPXMLSettings writer;
        ASSERT_TRUE(SaveToolbarKey(writer, saved)) << c.name;

        CVRKPXMLSettings reader(false, true);
        ToolbarState loaded;
        ASSERT_EQ(LoadToolbarKey(reader, 538, loaded), ToolbarLoadResult::Loaded) << c.name;
        EXPECT_EQ(loaded, saved) << c.name;
    }
}

TEST_F(ToolbarKeys, ValueNamesUnderTheBarsKey)
{
    // Key and value names are spelled out here because a round trip would still pass if saving and
    // loading were renamed together, while workspaces already stored would no longer load.
    ToolbarState saved;
    saved.id = 538;
    saved.visible = true;
    saved.entries = {kSep, Button(34142, "Exchange", ToolbarButtonKind::ComboBox)};
    CVRKPXMLSettings writer;
    ASSERT_TRUE(SaveToolbarKey(writer, saved));

    CVRKPXMLSettings reader(false, true);
    ASSERT_TRUE(reader.Open("Workspace\\VRKToolBars\\538"));
    std::int32_t count = 0, visible = 0, id = 0;
    EXPECT_TRUE(reader.Read("ButtonCount", count));
    // The separator counts too: one separator and one combo box make 2.
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(reader.Read("Visible", visible));
    EXPECT_EQ(visible, 1);
    EXPECT_TRUE(reader.Read("ID", id));
    EXPECT_EQ(id, 538);
    // Entry keys count from 1, so the separator has key 1 and the combo box key 2.
    ASSERT_TRUE(reader.Open("Workspace\\VRKToolBars\\538\\2"));
    std::string baseClass;
    std::int32_t width = 0, menu = 0;
    EXPECT_TRUE(reader.Read("BaseClass", baseClass));
    EXPECT_EQ(baseClass, "CVRKPToolbarComboBoxButton");
    EXPECT_TRUE(reader.Read("Width", width));
    EXPECT_EQ(width, 120);
    EXPECT_TRUE(reader.Read("MenuResID", menu));
    EXPECT_EQ(menu, 611);
    EXPECT_TRUE(reader.Open("Workspace\\VRKToolBars\\538\\BaseControlBar"));
}

TEST_F(ToolbarKeys, AShorterBarLeavesNoEntryOfTheLongerOne)
{
    ToolbarState state;
    state.id = 59432;
    state.entries = {Button(1, "a"), Button(2, "b"), Button(3, "c")};
    CVRKPXMLSettings writer;
    ASSERT_TRUE(SaveToolbarKey(writer, state));
    // The first save wrote entry keys 1 to 3; this one needs only key 1, and the others must not
    // stay behind.
    state.entries = {Button(4, "d")};
    ASSERT_TRUE(SaveToolbarKey(writer, state));
    CVRKPXMLSettings reader(false, true);
    EXPECT_FALSE(reader.Open("Workspace\\VRKToolBars\\59432\\3"));
    ToolbarState loaded;
    ASSERT_EQ(LoadToolbarKey(reader, 59432, loaded), ToolbarLoadResult::Loaded);
    EXPECT_EQ(loaded.entries, state.entries);
}

TEST_F(ToolbarKeys, MissingOtherFormatAndUnknownClass)
{
    CVRKPXMLSettings store;
    ToolbarState untouched;
    // A marker value: a load that fails must leave the caller's state as it was, so this name has
    // to survive both refusals below.
    untouched.name = "as built";
    ToolbarState state = untouched;
    EXPECT_EQ(LoadToolbarKey(store, 538, state), ToolbarLoadResult::Missing);
    EXPECT_EQ(state, untouched);

    // A key written by the old format (no format value, a separator only as a flag).
    ASSERT_TRUE(store.CreateKey("Workspace\\VRKToolBars\\538"));
    store.Write("ID", std::int32_t{538});
    store.Write("ButtonCount", std::int32_t{1});
    EXPECT_EQ(LoadToolbarKey(store, 538, state), ToolbarLoadResult::OtherFormat);
    EXPECT_EQ(state, untouched);

    ToolbarState saved;
    saved.id = 538;
    saved.entries = {Button(1, "a"), Button(2, "b")};
    // Saving over the other-format key turns it into one that loads.
    ASSERT_TRUE(SaveToolbarKey(store, saved));
    ASSERT_TRUE(store.Open("Workspace\\VRKToolBars\\538\\1"));
    // One entry with an unknown class does not fail the whole bar: it is dropped, the result is
    // still Loaded, and the entry with id 2 becomes the first.
    store.Write("BaseClass", "CM2MLabel");
    ASSERT_EQ(LoadToolbarKey(store, 538, state), ToolbarLoadResult::Loaded);
    ASSERT_EQ(state.entries.size(), 1U);
    EXPECT_EQ(state.entries[0].id, 2);
}

TEST_F(ToolbarKeys, PressedAndCheckedBitsAreDropped)
{
    ToolbarState saved;
    saved.id = 538;
    ToolbarEntry pressed = Button(5, "p");
    // 0x30400 is 0x400 with the bits 0x10000 and 0x20000 added; only 0x400 may come back. The test
    // does not say whether saving or loading drops them.
    pressed.style = 0x30400;
    saved.entries = {pressed};
    CVRKPXMLSettings store;
    ASSERT_TRUE(SaveToolbarKey(store, saved));
    ToolbarState loaded;
    ASSERT_EQ(LoadToolbarKey(store, 538, loaded), ToolbarLoadResult::Loaded);
    EXPECT_EQ(loaded.entries.at(0).style, 0x400U);
}

TEST_F(ToolbarKeys, SurvivesTheWorkspaceFile)
{
    // mkdtemp writes the unique name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/korvu_toolbar_keys_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = pattern;
    const std::string file = (folder / "WorkSpace.xml").string();
    ToolbarState saved;
    saved.id = 538;
    saved.visible = true;
    saved.name = "Insert Script";
    // Separators stand at both ends and doubled in the middle, so the file has to keep the number
    // and order of entries that look alike.
    saved.entries = {kSep, Button(34142, "Exchange", ToolbarButtonKind::EditBox),   kSep,
                     kSep, Button(34150, "ScriptName", ToolbarButtonKind::EditBox), kSep};
    {
        CVRKPXMLSettings writer;
        ASSERT_TRUE(SaveToolbarKey(writer, saved));
    }
    ASSERT_TRUE(CVRKPXMLSettings::SaveToFile(false, file));
    // Empties the trees in memory, so what is read below can only have come from the file.
    CVRKPXMLSettings::ResetTrees();
    ASSERT_TRUE(CVRKPXMLSettings::LoadFromFile(false, file));
    CVRKPXMLSettings reader(false, true);
    ToolbarState loaded;
    ASSERT_EQ(LoadToolbarKey(reader, 538, loaded), ToolbarLoadResult::Loaded);
    EXPECT_EQ(loaded, saved);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace VRK::UI
