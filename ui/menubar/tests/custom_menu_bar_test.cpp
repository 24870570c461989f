/*
 * Exercises a menu bar that starts from a default menu and takes in plugin, help and saved menus.
 * Most tests share a fixture that gives the bar File, Tools and Help, then feed it a table or map
 * and compare the captions and items read back as plain strings. The saved-menu cases first write
 * a settings file into a temporary folder and check what loading it returns and leaves behind. The
 * last tests fill the corner tool bar, place its buttons and host the bar in a real window, from
 * which it has to be detached before the test ends.
 */
#include "ui/menubar/custom_menu_bar.h"

#include <gtest/gtest.h>
#include <QMainWindow>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <cstdlib>

#include "platform/tests/temp_folder.h"
#include "ui/menubar/command_visibility.h"
#include "ui/tests/ui_test_support.h"

namespace VRK::UI {
namespace {

// The texts come back in bar order with their ampersands kept, so "&Tools" and "Tools" are
// different results to a test that compares them.
std::vector<std::string> Captions(const QMenuBar& bar)
{
    std::vector<std::string> out;
    for (QAction* action : bar.actions())
        out.push_back(action->text().toStdString());
    return out;
}

// Texts of a menu's items ("-" for a separator, "name>" for a sub-menu).
std::vector<std::string> Items(const QMenu* menu)
{
    std::vector<std::string> out;
    for (QAction* action : menu->actions()) {
        // The separator test has to come first: a separator has neither a sub-menu nor a useful
        // text and would otherwise be listed as "=0".
        if (action->isSeparator())
            out.push_back("-");
        else if (action->menu() != nullptr)
            out.push_back(action->text().toStdString() + ">");
        else
            out.push_back(action->text().toStdString() + "=" + std::to_string(action->data().toInt()));
    }
    return out;
}

// Three menus with &Help last. The plugin tests rely on that place, since new menus are expected
// directly to its left.
std::vector<MenuDef> SmallDefault()
{
    return {{"&File", {{"Log In", 32971}, {"Exit", 57665}}},
            {"&Tools", {{"Settings", 32919}}},
            {"&Help", {{"&About Us", 57664}}}};
}

// The application exists before the bar does.
struct AppFirst {
    AppFirst() { VRK::UI::Test::App(); }
};

class MenuBarTest : public ::testing::Test {
protected:
    MenuBarTest() { bar.SetDefaultMenu(SmallDefault()); }
    // Members are constructed in declaration order, so this has to stay above bar: a QWidget
    // cannot be created before the QApplication.
    AppFirst app;
    CCustomMenuBar bar;
};

TEST(MenuCaptionLessTest, AmpersandsDoNotCount)
{
    // False in both directions means the two captions are equivalent, so an ordered container
    // using this comparison would treat them as one key.
    EXPECT_FALSE(MenuCaptionLess("&Tools", "Tools"));
    EXPECT_FALSE(MenuCaptionLess("Tools", "&Tools"));
    EXPECT_TRUE(MenuCaptionLess("&Alpha", "Beta"));
    EXPECT_TRUE(MenuCaptionLess("Beta", "alpha"));  // ordinal: upper case first
}

TEST_F(MenuBarTest, AddMenuItemPathMakesAndReusesSubMenus)
{
    QMenu menu;
    // A backslash separates the levels: the last part becomes the item that carries the id, and
    // the parts before it name sub-menus, which are made when missing. "Orders\Trades" therefore
    // lands in the "Orders" made by the first call.
    ASSERT_TRUE(CCustomMenuBar::AddMenuItemPath(&menu, "Orders\\Book", 26501));
    ASSERT_TRUE(CCustomMenuBar::AddMenuItemPath(&menu, "Orders\\Trades", 26502));
    ASSERT_TRUE(CCustomMenuBar::AddMenuItemPath(&menu, "Orders\\Deep\\Leaf", 26503));
    ASSERT_TRUE(CCustomMenuBar::AddMenuItemPath(&menu, "Plain", 26504));
    EXPECT_EQ(Items(&menu), (std::vector<std::string>{"Orders>", "Plain=26504"}));
    QMenu* orders = menu.actions()[0]->menu();
    EXPECT_EQ(Items(orders), (std::vector<std::string>{"Book=26501", "Trades=26502", "Deep>"}));
    EXPECT_EQ(Items(orders->actions()[2]->menu()), (std::vector<std::string>{"Leaf=26503"}));
    // The head is matched case-sensitively: "orders" is a second sub-menu.
    ASSERT_TRUE(CCustomMenuBar::AddMenuItemPath(&menu, "orders\\X", 26505));
    // Three entries at the top: "Orders", "Plain" and the new "orders".
    EXPECT_EQ(menu.actions().size(), 3);
}

TEST_F(MenuBarTest, NewPluginMenusStandBeforeHelpLaterOneLeft)
{
    // An entry holds the command id, menu name, item text and whether it is shown in menus. The
    // inner lists are groups, so Alpha and Beta come from two groups of one entry each.
    PluginCommandTable table = {{{{26501, "Alpha", "A1", true}}, {{26502, "Beta", "B1", true}}}};
    bar.BuildPluginsMenu(table);
    EXPECT_EQ(Captions(bar), (std::vector<std::string>{"&File", "&Tools", "Beta", "Alpha", "&Help"}));
}

TEST_F(MenuBarTest, ToolsJoinsTheBarsToolsMenu)
{
    // The name "Tools" has to find the button captioned "&Tools", so no fourth caption appears.
    // The second entry has an empty item text and turns into a separator, the "-" at the end of
    // the expected list.
    PluginCommandTable table = {{{{26510, "Tools", "Scanner", true}, {26511, "Tools", "", true}}}};
    bar.BuildPluginsMenu(table);
    EXPECT_EQ(Captions(bar), (std::vector<std::string>{"&File", "&Tools", "&Help"}));
    EXPECT_EQ(Items(bar.FindMenuButton("&Tools")->menu()),
              (std::vector<std::string>{"Settings=32919", "Scanner=26510", "-"}));
}

TEST_F(MenuBarTest, GroupRuleForPlugins)
{
    // First entry without a menu name: the whole group under "&Plugins"; otherwise each
    // entry under its own menu; entries not shown in menus are skipped.
    PluginCommandTable table = {{
        {{26520, "", "P1", true}, {26521, "Gamma", "P2", true}},
        {{26530, "Gamma", "G1", true}, {26531, "Delta", "D1", true}, {26532, "Delta", "Hidden", false}},
    }};
    bar.BuildPluginsMenu(table);
    // 26521 names Gamma but still lands here, because the first entry of its group has no menu
    // name and that decides for the whole group.
    EXPECT_EQ(Items(bar.FindMenuButton("&Plugins")->menu()), (std::vector<std::string>{"P1=26520", "P2=26521"}));
    // Only the second group feeds Gamma. A P2 in this list would mean that the group rule had been
    // applied entry by entry.
    EXPECT_EQ(Items(bar.FindMenuButton("Gamma")->menu()), (std::vector<std::string>{"G1=26530"}));
    EXPECT_EQ(Items(bar.FindMenuButton("Delta")->menu()), (std::vector<std::string>{"D1=26531"}));
}

TEST_F(MenuBarTest, MergeAfterRestoreListsItemsOnce)
{
    // One entry makes a new menu and the other joins an existing one, so the restore is checked
    // both for a button it has to drop and for a menu it has to trim.
    PluginCommandTable table = {{{{26501, "Alpha", "A1", true}, {26502, "Tools", "T1", true}}}};
    bar.BuildPluginsMenu(table);
    bar.BuildPluginsMenu(table);  // without a restore the items come twice
    EXPECT_EQ(Items(bar.FindMenuButton("Alpha")->menu()).size(), 2u);
    // Building appends to what is already there, so a caller that rebuilds has to restore first.
    // Here Alpha goes from two copies of A1 back to one, and &Tools keeps Settings from the
    // default menu with a single T1 after it.
    bar.RestoreOriginalstate();
    bar.BuildPluginsMenu(table);
    EXPECT_EQ(Items(bar.FindMenuButton("Alpha")->menu()), (std::vector<std::string>{"A1=26501"}));
    EXPECT_EQ(Items(bar.FindMenuButton("&Tools")->menu()), (std::vector<std::string>{"Settings=32919", "T1=26502"}));
}

TEST_F(MenuBarTest, NoHelpNoPluginMenusButOrderButtonsReturn)
{
    // Replaces the fixture's menu with one that has no &Help, the button that new plugin menus are
    // placed against. Alpha is then not added at all.
    bar.SetDefaultMenu({{"&File", {{"Exit", 57665}}}});
    int added = 0;
    // The callback counts how often the bar asks its owner to add the order buttons again. It runs
    // even though no plugin menu found a place.
    bar.OnAddOrderButtons = [&] { ++added; };
    bar.BuildPluginsMenu({{{{26501, "Alpha", "A1", true}}}});
    EXPECT_EQ(Captions(bar), (std::vector<std::string>{"&File"}));
    EXPECT_EQ(added, 1);
    bar.BuildPluginsMenu({});
    EXPECT_EQ(added, 1);  // nothing collected: the bar is not touched
}

TEST_F(MenuBarTest, HelpMapMergesAndIsConsumed)
{
    PluginMenuMap map;
    // The outer key is the menu's name, the inner key the item's path and the value its command
    // id. A path may contain a backslash, as the next entry does, to ask for a sub-menu.
    map["Tools"]["Chart"] = {26540};
    map["Omega"]["Sub\\Leaf"] = {26541};
    bar.BuildHelpMenu(map);
    // The map is passed by reference and emptied by the call, so a caller that wants to build
    // again has to fill it anew.
    EXPECT_TRUE(map.empty());
    // The help map's name becomes the caption, also of a replaced button.
    EXPECT_EQ(Captions(bar), (std::vector<std::string>{"&File", "Tools", "Omega", "&Help"}));
    EXPECT_EQ(Items(bar.FindMenuButton("Tools")->menu()), (std::vector<std::string>{"Settings=32919", "Chart=26540"}));
}

TEST_F(MenuBarTest, CollectMenuButtonsAndTriggers)
{
    std::vector<std::string> names;
    bar.CollectMenuButtons(names);
    // Unlike the captions on the bar, the collected names have no ampersands.
    EXPECT_EQ(names, (std::vector<std::string>{"File", "Tools", "Help"}));

    std::vector<int> fired;
    QObject::connect(&bar, &CCustomMenuBar::commandTriggered, [&](int id) { fired.push_back(id); });
    // Accelerators are keyed by command id, not by caption. The action that FindCommand returns
    // for 32919 is the one expected to carry the shortcut.
    bar.SetAccelerators({{32919, "Ctrl+Alt+S"}});
    QAction* settings = bar.FindCommand(32919);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    // Triggering the action must come out as one commandTriggered signal with the item's own id,
    // which is how the owner learns what was chosen.
    settings->trigger();
    EXPECT_EQ(fired, (std::vector<int>{32919}));
}

// ---- the saved menu

struct SavedButton {
    int id;
    const char* baseClass;
    const char* text;
};

// Writes SaveMenu/SaveMenu.xml under the folder: a ToolBarMenu key with the count, then one
// sub-key per button, numbered from 1. buttonCount is separate from the list's size so that a case
// can announce more buttons than it stores. A failed ASSERT leaves only this function; the calling
// test goes on.
void WriteSavedMenu(const std::string& appFolder, int buttonCount, const std::vector<SavedButton>& buttons)
{
    std::filesystem::create_directories(std::filesystem::path(appFolder) / "SaveMenu");
    CKORVPXMLSettings store;
    ASSERT_TRUE(store.CreateKey("ToolBarMenu"));
    store.Write("Visible", std::int32_t{1});
    store.Write("ButtonCount", std::int32_t{buttonCount});
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        ASSERT_TRUE(store.CreateKey("ToolBarMenu\\" + std::to_string(i + 1)));
        // Write takes no key, so the values go to the sub-key created just above. Each CreateKey
        // therefore has to come before the writes meant for it.
        store.Write("ID", std::int32_t{buttons[i].id});
        store.Write("BaseClass", buttons[i].baseClass);
        store.Write("Text", buttons[i].text);
    }
    ASSERT_TRUE(store.SaveToFile((std::filesystem::path(appFolder) / "SaveMenu" / "SaveMenu.xml").string()));
}

// One row of the table: what to write to disk, then what the load must return, which commands it
// must leave visible and how many saved buttons it must have made. With writeFile false the count
// and the list are ignored.
struct SavedMenuCase {
    const char* name;
    bool writeFile;
    int buttonCount;
    std::vector<SavedButton> buttons;
    bool result;
    CommandVisibility flags;
    std::size_t buttonsMade;
};

class SavedMenuTest : public ::testing::TestWithParam<SavedMenuCase> {};

TEST_P(SavedMenuTest, LoadsFlagsAndDefaultMenu)
{
    VRK::UI::Test::App();
    const SavedMenuCase& c = GetParam();
    VRK::Test::CTempFolder folder;
    if (c.writeFile)
        WriteSavedMenu(folder.Path(), c.buttonCount, c.buttons);
    CCustomMenuBar bar;
    bar.SetDefaultMenu(SmallDefault());
    int resets = 0;
    // Connected after SetDefaultMenu, so the counter sees only signals sent from here on. A load
    // that returns false still counts as a reset when a file was there, as in ComboStopsTheLoad.
    QObject::connect(&bar, &CCustomMenuBar::menuReset, [&resets] { ++resets; });
    EXPECT_EQ(bar.LoadSavedMenu(folder.Path()), c.result);
    // Whenever the load rebuilt the bar from its own menus, the owner hears of it once.
    EXPECT_EQ(resets, c.writeFile ? 1 : 0);
    EXPECT_EQ(bar.Visibility().LogIn, c.flags.LogIn);
    EXPECT_EQ(bar.Visibility().LogOut, c.flags.LogOut);
    EXPECT_EQ(bar.Visibility().Change2FAPassword, c.flags.Change2FAPassword);
    EXPECT_EQ(bar.Visibility().WorkspaceSave, c.flags.WorkspaceSave);
    EXPECT_EQ(bar.Visibility().Exit, c.flags.Exit);
    // Another bar (another frame's) keeps its own flags.
    const CCustomMenuBar other;
    EXPECT_FALSE(other.Visibility().LogIn || other.Visibility().LogOut || other.Visibility().Exit);
    EXPECT_EQ(bar.LastSavedButtons().size(), c.buttonsMade);
    // Whatever the file held, the bar ends with its own menus.
    EXPECT_EQ(Captions(bar), (std::vector<std::string>{"&File", "&Tools", "&Help"}));
    // WriteSavedMenu does not run in the NoFile case, so there the folder has to come from the
    // load itself.
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(folder.Path()) / "SaveMenu"));
}

// Expected when there is no file, when the count is zero and when a counted sub-key is missing:
// the commands then stay visible.
constexpr CommandVisibility kAll{true, true, true, true, true};

// The flags follow the buttons actually read. ComboStopsTheLoad reads Log Out, meets the combo box
// class and gives up, so Exit after it stays false and one button is made.
// MissingSubKeyCountsAsIncomplete announces 2 but stores 1, which shows everything yet still
// returns true. UnknownClassSkipped also returns true, but with no button and no flag set.
INSTANTIATE_TEST_SUITE_P(
    Cases, SavedMenuTest,
    ::testing::Values(
        SavedMenuCase{"NoFile", false, 0, {}, false, kAll, 0},
        SavedMenuCase{"ButtonCountZero", true, 0, {}, true, kAll, 0},
        SavedMenuCase{"OnlyLogInAndExit",
                      true,
                      3,
                      {{32971, "CVRKPToolbarMenuButton", "Log In"},
                       {57665, "CVRKPToolbarMenuButton", "Exit"},
                       {33145, "CVRKPToolbarButton", "CancelAll"}},
                      true,
                      CommandVisibility{true, false, false, false, true},
                      3},
        SavedMenuCase{
            "MissingSubKeyCountsAsIncomplete", true, 2, {{32971, "CVRKPToolbarMenuButton", "Log In"}}, true, kAll, 1},
        SavedMenuCase{"ComboStopsTheLoad",
                      true,
                      3,
                      {{32972, "CVRKPToolbarMenuButton", "Log Out"},
                       {1, "CVRKPToolbarComboBoxButton", "Box"},
                       {57665, "CVRKPToolbarMenuButton", "Exit"}},
                      false,
                      CommandVisibility{false, true, false, false, false},
                      1},
        SavedMenuCase{"UnknownClassSkipped",
                      true,
                      1,
                      {{32989, "CSomethingElse", "Workspace Save"}},
                      true,
                      CommandVisibility{},
                      0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace VRK::UI

namespace VRK::UI {
namespace {

TEST_F(MenuBarTest, CornerButtonsTakeTheirPlacesAndForwardClicks)
{
    QToolBar* corner = bar.CornerBar();
    // The "command" property is what ties a button to its place and to the id sent on a click; the
    // minimum width is the width that the placing starts from.
    const auto add = [&](int id, const char* text, int width) {
        auto* button = new QToolButton(corner);
        button->setText(QString::fromLatin1(text));
        button->setProperty("command", id);
        button->setMinimumWidth(width);
        corner->addWidget(button);
        return button;
    };
    // M2M is added first but has to end up leftmost, so the places come from the ids and not from
    // the order of adding.
    QToolButton* m2m = add(kCornerM2M, "0", 70);
    corner->addSeparator();
    QToolButton* useBalance = add(kCornerUseBalance, "0", 110);
    QToolButton* stopAll = add(kCornerStopAll, "StopAll", 50);
    QToolButton* cancelAll = add(kCornerCancelAll, "CancelAll", 60);
    bar.AdjustLocations();

    // From the right: CancelAll, StopAll, a 24-pixel gap, Use Balance, its separator, M2M.
    EXPECT_EQ(cancelAll->geometry().right() + 1, cancelAll->parentWidget()->width());
    EXPECT_GE(cancelAll->geometry().width(), 60);
    EXPECT_EQ(stopAll->geometry().right() + 1, cancelAll->geometry().left());
    EXPECT_EQ(useBalance->geometry().right() + 1, stopAll->geometry().left() - kCornerUseBalanceGap);
    // The quantity figures are missing: M2M stands left of Use Balance's one-pixel separator,
    // its width plus 25.
    EXPECT_EQ(m2m->geometry().right() + 1, useBalance->geometry().left() - 1);
    EXPECT_EQ(m2m->geometry().width(), 70 + kCornerFigureWidening);
    // Geometry is relative to the parent, so the comparisons above only mean something while the
    // buttons share one.
    EXPECT_EQ(m2m->parentWidget(), useBalance->parentWidget());

    QMainWindow window;
    window.setMenuBar(&bar);
    window.resize(1000, 300);
    window.show();
    VRK::UI::Test::Pump();
    EXPECT_TRUE(cancelAll->isVisibleTo(&window));
    // Mapped to the window, which is 1000 wide, the button has to lie in the right half.
    EXPECT_GT(cancelAll->mapTo(&window, QPoint(0, 0)).x(), 500);
    // Saves a picture of the bar only when the variable is set. Nothing is checked here, so a
    // normal run skips it.
    if (const char* shots = std::getenv("KORVU_SHOT_DIR"))
        window.grab(QRect(0, 0, 1000, 40)).save(QString::fromLocal8Bit(shots) + QStringLiteral("/menu_bar_corner.png"));

    std::vector<int> fired;
    QObject::connect(&bar, &CCustomMenuBar::commandTriggered, [&](int id) { fired.push_back(id); });
    cancelAll->click();
    // The window deletes its menu bar as a child, but this bar is a member of the fixture. Giving
    // the window another one and clearing the parent keeps it from being deleted when the window
    // goes out of scope.
    window.setMenuBar(new QMenuBar);
    bar.setParent(nullptr);
    EXPECT_EQ(fired, (std::vector<int>{kCornerCancelAll}));
}

// Once placed, the corner stays still: placing must not ask for another layout, or the UI
// thread places it again and again while the program is idle.
TEST_F(MenuBarTest, PlacedCornerAsksForNoFurtherLayout)
{
    QToolBar* corner = bar.CornerBar();
    for (const int id : {kCornerM2M, kCornerUseBalance, kCornerStopAll}) {
        auto* button = new QToolButton(corner);
        button->setText(QStringLiteral("0"));
        button->setProperty("command", id);
        corner->addWidget(button);
        corner->addSeparator();
    }
    QMainWindow window;
    window.setMenuBar(&bar);
    window.show();
    // The first showing may ask for layouts, so these events are run before the counter is
    // installed.
    VRK::UI::Test::Pump();

    QWidget* panel = corner->findChild<QWidget*>(QStringLiteral("FigurePanel"));
    ASSERT_NE(panel, nullptr);
    // Counts layout requests and returns false, so the panel still receives its events and behaves
    // as it would without the filter.
    struct Counter : QObject {
        int requests = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            requests += event->type() == QEvent::LayoutRequest ? 1 : 0;
            return false;
        }
    } counter;
    panel->installEventFilter(&counter);
    // Several rounds, because a placement that asks for another layout would post a new request in
    // a later round.
    for (int round = 0; round < 5; ++round)
        VRK::UI::Test::Pump();
    EXPECT_EQ(counter.requests, 0);
    panel->removeEventFilter(&counter);
    // Detached as in the test above, before the window is destroyed and would take the fixture's
    // bar with it.
    window.setMenuBar(new QMenuBar);
    bar.setParent(nullptr);
}

}  // namespace
}  // namespace VRK::UI
