#include "app/frame/layout/frame_layout_rules.h"

#include <gtest/gtest.h>

#include "app/frame/main_frame.h"
#include "app/frame/layout/window_placement.h"

namespace VRK::KORV {
namespace {

std::vector<int> Commands(const OrderButtonPlan& plan)
{
    std::vector<int> commands;
    for (const MenuBarButton& button : plan.append)
        commands.push_back(button.command);
    return commands;
}

// -1 stands for the menus, which come first on the menu bar.
TEST(OrderButtons, WhatIsAppendedForWhatIsThere)
{
    struct Case {
        const char* name;
        std::vector<int> present;
        bool m2m;
        std::vector<int> appended;
    };
    const Case cases[] = {
        {"empty bar, figures off", {-1}, false, {33145, 33094}},
        {"order buttons already there", {-1, 33145, 33094}, false, {}},
        {"a command at the first position does not count", {33145, 33094}, false, {33145}},
        {"empty bar, figures on", {-1}, true, {33145, 33094, 32982, 0, 35056, 0, 35055, 0, 33117, 0, 35061, 0, 35062}},
        {"everything there", {-1, 32982, 0, 35056, 0, 35055, 0, 33117, 0, 35061, 0, 35062, 33145, 33094}, true, {}},
        {"only use balance missing",
         {-1, 32982, 0, 35056, 0, 35055, 0, 33117, 0, 35061, 33145, 33094},
         true,
         {0, 35062}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Commands(PlanOrderButtons(c.present, c.m2m)), c.appended) << c.name;
}

TEST(OrderButtons, TheirLooksAndTheRememberedPositions)
{
    const OrderButtonPlan plan = PlanOrderButtons({-1, 32982, 0, 35056}, true);
    ASSERT_EQ(plan.append.at(0), (MenuBarButton{33145, "CancelAll", 12, true, true}));
    EXPECT_EQ(plan.append.at(1), (MenuBarButton{33094, "StopAll", 13, true, true}));
    EXPECT_EQ(plan.append.back(), (MenuBarButton{35062, "", 15, true, true}));
    // 35056 stands at 3: its separator at 2. The next separator goes after the two order
    // buttons, at 4 + 2.
    EXPECT_EQ(plan.positions.at(35056), 2);
    EXPECT_EQ(plan.positions.at(35055), 6);
    EXPECT_EQ(plan.positions.at(33117), 8);
    EXPECT_EQ(plan.append.at(2), (MenuBarButton{0, "", -1, false, false}));
    EXPECT_EQ(plan.append.at(3), (MenuBarButton{35055, "0", -1, true, false}));
}

TEST(OrderButtons, RemovedByIdOnlyForUserTypesThatDoNotTrade)
{
    const std::vector<int> bar = {-1, 32982, 0, 35056, 0, 35055, 0, 33117, 0, 35061, 33145, 33094, 35077};
    struct Case {
        std::int32_t userType;
        std::vector<int> present;
        std::vector<int> removed;
    };
    const Case cases[] = {
        {2, bar, {}},
        {3, bar, {}},
        {13, bar, {33145, 33094}},
        {1, bar, {33145, 33094}},
        {13, {-1, 32982, 0, 35056}, {}},  // again: nothing else goes
        {13, {-1, 33094}, {33094}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OrderButtonsToRemove(c.present, c.userType), c.removed) << c.userType;
}

TEST(FrameFocus, WhereTheFocusGoes)
{
    struct Case {
        const char* name;
        FrameFocusState state;
        FrameFocusAction action;
        bool clear;
    };
    const Case cases[] = {
        {"restore with the saved window", {true, true, true, false, true}, FrameFocusAction::FocusSavedWindow, true},
        {"restore, saved window gone", {true, false, false, false, true}, FrameFocusAction::None, true},
        {"no previous, recent shown", {false, false, false, false, true}, FrameFocusAction::FocusMostRecent, false},
        {"no previous, recent hidden or gone",
         {false, false, false, false, false},
         FrameFocusAction::DropMostRecent,
         false},
        {"no previous, empty history", {false, false, false, true, false}, FrameFocusAction::None, false},
        {"a previous window", {false, false, true, false, true}, FrameFocusAction::None, false},
    };
    for (const Case& c : cases) {
        bool clear = !c.clear;
        EXPECT_EQ(DecideFrameFocus(c.state, clear), c.action) << c.name;
        EXPECT_EQ(clear, c.clear) << c.name;
    }
}

TEST(InsertScript, TheBoxThatTakesTheFocus)
{
    struct Case {
        bool symbolHasEdit, symbolEmpty, exchangeHasEdit;
        int position;
    };
    const Case cases[] = {
        {true, false, true, 2}, {true, false, false, 2}, {true, true, true, 0},
        {true, true, false, 2}, {false, true, true, 0},  {false, true, false, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InsertScriptFocusPosition(c.symbolHasEdit, c.symbolEmpty, c.exchangeHasEdit), c.position)
            << c.symbolHasEdit << c.symbolEmpty << c.exchangeHasEdit;
}

TEST(FrameFont, HeightsTakenAndIgnored)
{
    const std::pair<std::int32_t, bool> cases[] = {{0, true},   {12, true},   {-16, true}, {16, true},
                                                   {17, false}, {-17, false}, {20, false}, {-20, false}};
    for (const auto& [height, taken] : cases)
        EXPECT_EQ(AcceptsFrameFont(height), taken) << height;
}

// ---- window placement

const SettingsRect kArea{0, 32, 1920, 1080};  // a panel along the top

TEST(WindowPlacement, StoredRelativeToTheAvailableAreaWithTheShowCommand)
{
    struct Case {
        const char* name;
        WindowShowState state;
        std::int32_t showCmd;
    };
    const Case cases[] = {{"normal", WindowShowState::Normal, 1},
                          {"maximised", WindowShowState::Maximized, 3},
                          {"minimised", WindowShowState::Minimized, 1}};
    for (const Case& c : cases) {
        const WindowPlacementRecord record = PlacementToStore({100, 132, 900, 732}, c.state, 2, kArea);
        EXPECT_EQ(record.showCmd, c.showCmd) << c.name;
        EXPECT_EQ(record.rect, (SettingsRect{100, 100, 900, 700})) << c.name;
        EXPECT_EQ(record.flags, 2) << c.name;
    }
}

TEST(WindowPlacement, RestoredWhereItWasOrBackOnScreen)
{
    const std::vector<SettingsRect> oneScreen = {kArea};
    const std::vector<SettingsRect> twoScreens = {kArea, {1920, 0, 3840, 1080}};
    struct Case {
        const char* name;
        SettingsRect stored;
        std::int32_t showCmd;
        std::vector<SettingsRect> screens;
        RestoredPlacement expected;
    };
    const Case cases[] = {
        {"round trip", {100, 100, 900, 700}, 1, oneScreen, {{100, 132, 900, 732}, false, false}},
        {"maximised", {100, 100, 900, 700}, 3, oneScreen, {{100, 132, 900, 732}, true, false}},
        {"on the second screen", {2000, 100, 2800, 700}, 1, twoScreens, {{2000, 132, 2800, 732}, false, false}},
        {"second screen gone", {2000, 100, 2800, 700}, 1, oneScreen, {{1120, 132, 1920, 732}, false, false}},
        {"far above", {100, -5000, 900, -4400}, 1, oneScreen, {{100, 32, 900, 632}, false, false}},
        {"larger than the screen", {-50, -50, 2500, 1500}, 1, oneScreen, {{0, 32, 1920, 1080}, false, false}},
        {"title bar just off the left", {-780, 100, 20, 700}, 1, oneScreen, {{0, 132, 800, 732}, false, false}},
        {"saved on a larger screen, shown on this one", {100, 100, 2500, 1000}, 1, oneScreen,
         {{0, 132, 1920, 1032}, false, false}},
        {"taller than the screen that shows it", {300, 0, 1100, 1400}, 3, oneScreen,
         {{300, 32, 1100, 1080}, true, false}},
        {"past the edge by less than the margin", {10, 10, 1950, 700}, 1, oneScreen,
         {{10, 42, 1950, 732}, false, false}},
        {"no rectangle stored", {0, 0, 0, 0}, 3, oneScreen, {{}, true, true}},
    };
    for (const Case& c : cases) {
        const WindowPlacementRecord stored{c.stored, 0, c.showCmd};
        EXPECT_EQ(PlacementToRestore(stored, kArea, c.screens), c.expected) << c.name;
    }
}

TEST(WindowPlacement, EmbeddedOrAutomatedStartsLeaveItAlone)
{
    EXPECT_TRUE(IsEmbeddedOrAutomated({"/Embedding"}));
    EXPECT_TRUE(IsEmbeddedOrAutomated({"doc.kvu", "-automation"}));
    EXPECT_TRUE(IsEmbeddedOrAutomated({"--Embedding"}));
    EXPECT_FALSE(IsEmbeddedOrAutomated({}));
    EXPECT_FALSE(IsEmbeddedOrAutomated({"Embedding", "/ProcessID=12"}));
}

TEST(WindowPlacement, TheKeyRoundTripAndAMissingKey)
{
    VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
    VRK::UI::CVRKPXMLSettings::ResetTrees();
    VRK::UI::CVRKPXMLSettings store;
    EXPECT_FALSE(ReadPlacement(store).has_value());
    const WindowPlacementRecord record{{10, 20, 810, 620}, 2, 3};
    ASSERT_TRUE(WritePlacement(store, record));
    VRK::UI::CVRKPXMLSettings reader(false, true);
    ASSERT_TRUE(reader.Open("WindowPlacement"));
    std::int32_t showCmd = 0;
    EXPECT_TRUE(reader.Read("ShowCmd", showCmd));
    EXPECT_EQ(showCmd, 3);
    EXPECT_EQ(ReadPlacement(reader), record);
    VRK::UI::CVRKPXMLSettings::ResetTrees();
}

}  // namespace
}  // namespace VRK::KORV
