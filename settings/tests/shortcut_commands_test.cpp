// The command grid's rows: groups by the menu bar's order, commands by name, captions.
#include <gtest/gtest.h>

#include "settings/tests/shortcut_fixture.h"

namespace VRK::Settings::Test {
namespace {

std::vector<std::string> RowNames(const CShortcutCommandList& list)
{
    std::vector<std::string> names;
    for (const ShortcutGridRow& row : list.Rows())
        names.push_back((row.Group ? "# " : "") + row.Name + (row.Group ? "" : " [" + row.Menu + "] " + row.Keys));
    return names;
}

TEST(ShortcutCommandList, GroupsFollowTheMenuBarAndCommandsTheirNames)
{
    CFakeCommands table;
    table.bar = {"&File", "&Orders", "Mar&ket", "Orders"};  // a caption listed twice takes its last place
    table.commands = {
        {"Zeta", "Mar&ket", 1, {0, 0, 0, 0x70}},
        {"Alpha", "Mar&ket", 2, {}},
        {"Buy", "&Orders", 3, {1, 0, 0, 'B'}},
        {"Buy", "&Orders", 4, {1, 0, 0, 'X'}},  // the later of one name replaces the earlier
        {"Tool", "Tools", 5, {}},
        {"Chat", "", 6, {}},
        {"", "Tools", 7, {}},  // no name: no row
    };
    VRK::KORV::CShortcutTables tables;
    tables.ActiveRecords["Other"];  // a scheme with records exists: no seeding
    CShortcutCommandList list;
    list.Fill(table, tables, nullptr);
    EXPECT_EQ(RowNames(list), (std::vector<std::string>{"# Mar&ket", "Alpha [Mar&ket] ", "Zeta [Mar&ket] F1",
                                                        "# Orders", "Buy [Orders] Ctrl+X", "# Tools",
                                                        "Chat [Plugins] ", "Tool [Tools] "}));
    EXPECT_EQ(list.GroupOfCommand("Buy"), "Orders");
    EXPECT_EQ(list.GroupOfCommand("Tool"), "Tools");
    EXPECT_EQ(list.GroupOfCommand("Nobody"), "");
    EXPECT_EQ(list.MenuCommandMap().at("Mar&ket"), (std::map<int, std::string>{{1, "Alpha"}, {2, "Zeta"}}));
    EXPECT_EQ(tables.RecordCounter, 5);
    EXPECT_TRUE(tables.CommandKeys.empty());
    EXPECT_EQ(tables.NextRecordNo, 5);
}

TEST(ShortcutCommandList, SeedsOneRecordPerCommandWhenNoSchemeHasAny)
{
    CFakeCommands table;
    VRK::KORV::CShortcutTables tables;
    tables.CurrentScheme = "Default";
    tables.RecordCounter = 2;  // the scheme's file holds two removed records
    CShortcutCommandList list;
    list.Fill(table, tables, nullptr);
    const auto& seeded = tables.ActiveRecords.at("Default");
    ASSERT_EQ(seeded.size(), 5u);
    EXPECT_EQ(seeded.begin()->first, 3) << "seeded records go after the file's own";
    EXPECT_STREQ(seeded.at(3).CommandName, "Buy");
    EXPECT_STREQ(seeded.at(3).GroupName, "&Orders");
    EXPECT_STREQ(seeded.at(3).KeyText, "F1");
    EXPECT_EQ(tables.CommandKeys.at("Depth").begin()->second, (ShortcutKeyBytes{1, 0, 1, 'D'}));
    EXPECT_EQ(tables.NextRecordNo, 5);
}

}  // namespace
}  // namespace VRK::Settings::Test
