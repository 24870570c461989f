// The plug-ins' menus copied out of the host's tables into the menu bar's plain form, and
// merged by the bar with the merge's rules: the "&Plugins" group rule, hidden entries, a
// plug-in menu that joins the bar's own, and the host menu map's items.
#include "app/frame/commands/frame_commands_plugins.h"

#include <gtest/gtest.h>
#include <QMenu>

#include "plugins/plugin_host.h"
#include "ui/menubar/custom_menu_bar.h"
#include "ui/tests/ui_test_support.h"

namespace VRK::KORV {
namespace {

using VRK::Plugins::PluginMenuEntry;

template <std::size_t N>
void SetField(char16_t (&field)[N], std::u16string_view text)
{
    std::copy_n(text.begin(), std::min(text.size(), N - 1), field);
}

PluginMenuEntry Entry(std::int32_t id, std::u16string_view menu, std::u16string_view caption, bool hidden = false)
{
    PluginMenuEntry entry;
    entry.CommandId = id;
    SetField(entry.MenuName, menu);
    SetField(entry.Caption, caption);
    entry.Hidden = hidden ? 1 : 0;
    return entry;
}

std::vector<std::string> Items(const QMenu* menu)
{
    std::vector<std::string> out;
    for (QAction* action : menu->actions())
        out.push_back(
            action->isSeparator() ? "-" : action->text().toStdString() + "=" + std::to_string(action->data().toInt()));
    return out;
}

std::vector<std::string> Captions(const QMenuBar& bar)
{
    std::vector<std::string> out;
    for (QAction* action : bar.actions())
        out.push_back(action->text().toStdString());
    return out;
}

TEST(PluginMenusFromHost, TheCommandTableKeepsPluginsGroupsAndHiddenFlags)
{
    VRK::Plugins::CPluginHost host;
    host.AddMenuCommands(1, u"Watch",
                         {Entry(26500, u"", u"Open Watch"), Entry(26501, u"Tools", u"Tuned", false),
                          Entry(26502, u"", u"Secret", true)});
    host.AddMenuCommands(2, u"Option\u00e9", {Entry(26503, u"Options", u"Chain\u00e9")});
    const VRK::UI::PluginCommandTable table = PluginCommandTableOf(host);
    ASSERT_EQ(table.size(), 2u);
    ASSERT_EQ(table[0].size(), 1u);
    ASSERT_EQ(table[0][0].size(), 3u);
    EXPECT_EQ(table[0][0][0].id, 26500);
    EXPECT_EQ(table[0][0][0].menuName, "");
    EXPECT_EQ(table[0][0][0].caption, "Open Watch");
    EXPECT_TRUE(table[0][0][0].showInMenu);
    EXPECT_EQ(table[0][0][1].menuName, "Tools");
    EXPECT_FALSE(table[0][0][2].showInMenu);
    EXPECT_EQ(table[1][0][0].caption, "Chain\xc3\xa9");
}

TEST(PluginMenusFromHost, TheMergeFollowsTheRules)
{
    VRK::UI::Test::App();
    VRK::Plugins::CPluginHost host;
    // A group whose first entry names no menu goes whole under "&Plugins"; one that names a
    // menu puts each entry under its own; "Tools" joins the bar's "&Tools"; hidden entries stay out.
    host.AddMenuCommands(
        1, u"Watch",
        {Entry(26500, u"", u"Open Watch"), Entry(26501, u"Tools", u"Tuned"), Entry(26502, u"", u"Secret", true)});
    host.AddMenuCommands(
        2, u"Chain", {Entry(26503, u"Tools", u"Chain"), Entry(26504, u"Alpha", u"A1"), Entry(26505, u"Beta", u"B1")});
    VRK::UI::CCustomMenuBar bar;
    bar.SetDefaultMenu(
        {{"&File", {{"Exit", 57665}}}, {"&Tools", {{"Settings", 32919}}}, {"&Help", {{"&About Us", 57664}}}});
    bar.BuildPluginsMenu(PluginCommandTableOf(host));
    EXPECT_EQ(Captions(bar), (std::vector<std::string>{"&File", "&Tools", "Beta", "Alpha", "&Plugins", "&Help"}));
    EXPECT_EQ(Items(bar.FindMenuButton("&Plugins")->menu()),
              (std::vector<std::string>{"Open Watch=26500", "Tuned=26501"}));
    EXPECT_EQ(Items(bar.FindMenuButton("&Tools")->menu()), (std::vector<std::string>{"Settings=32919", "Chain=26503"}));
}

TEST(PluginMenusFromHost, TheHostMenuMapListsEveryItemWithItsId)
{
    VRK::Plugins::HostMenuMap items;
    items[u"Reports"][u"Daily"] = {Entry(870, u"Reports", u"Daily"), Entry(871, u"Reports", u"Daily")};
    items[u"Reports"][u"Sub\\Leaf"] = {Entry(872, u"Reports", u"Sub\\Leaf")};
    const VRK::UI::PluginMenuMap map = PluginMenuMapOf(items);
    ASSERT_EQ(map.count("Reports"), 1u);
    EXPECT_EQ(map.at("Reports").at("Daily"), (std::vector<int>{870, 871}));
    EXPECT_EQ(map.at("Reports").at("Sub\\Leaf"), (std::vector<int>{872}));
}

}  // namespace
}  // namespace VRK::KORV
