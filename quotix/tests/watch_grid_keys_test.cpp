// The watch grid's key, row-move and context-menu decisions as tables: every key case of
// the grid and of a key cell's editor, the refusals of a row move and its two ends, the
// menu of one watch, of several, of the derivative chain and of more saved watches than
// ids, and the enable rules of its commands.
#include <gtest/gtest.h>

#include <Qt>

#include "quotix/grid/watch_columns.h"
#include "quotix/grid/watch_grid.h"
#include "quotix/grid/watch_grid_keys.h"

namespace VRK::Quotix {
namespace {

using A = WatchKeyAction;

TEST(WatchGridKeys, KeyTable)
{
    // State flags: p popup, s selection in it, e row editing, c chain grid, r row selected,
    // n no current cell, t type-to-find off, 0 an empty popup.
    struct Case {
        int key;
        const char* modifiers;  // S, C, A
        const char* state;
        int column;
        A action;
        bool consumed;
        bool commitFirst;
    } cases[] = {
        {Qt::Key_Tab, "", "pse", 3, A::CommitSelectedSuggestion, true, false},
        {Qt::Key_Tab, "", "pe", 3, A::CommitFirstSuggestion, true, false},
        {Qt::Key_Tab, "S", "pe", 3, A::PreviousCell, true, true},
        {Qt::Key_Tab, "C", "pe", 3, A::PassOn, false, true},
        {Qt::Key_Tab, "", "re", 3, A::NextCell, true, false},
        {Qt::Key_Tab, "S", "r", 3, A::PreviousCell, true, false},
        {Qt::Key_Tab, "", "rn", -1, A::PassOn, false, false},
        {Qt::Key_Return, "", "pse", 3, A::CommitSelectedSuggestion, true, false},
        {Qt::Key_Enter, "", "pe", 3, A::CommitFirstSuggestion, true, false},
        {Qt::Key_Return, "", "p0e", 3, A::PassOn, false, false},
        {Qt::Key_Return, "S", "r", 3, A::InsertBlankRowBefore, false, false},
        {Qt::Key_Return, "C", "r", 3, A::BeginKeyEdit, true, false},
        {Qt::Key_Return, "C", "re", 3, A::EndEditCommit, true, false},
        {Qt::Key_Return, "", "re", 3, A::EndEditCommit, true, false},
        {Qt::Key_Return, "", "r", 3, A::OpenList, true, false},
        {Qt::Key_Return, "", "r", WatchCol::LTP, A::NextItem, true, false},
        {Qt::Key_Return, "C", "", 3, A::InsertRowBefore, true, false},
        {Qt::Key_Return, "C", "c", 3, A::Swallow, true, false},
        {Qt::Key_Return, "S", "rc", 3, A::PassOn, false, false},
        {Qt::Key_Escape, "", "pe", 3, A::ClosePopup, true, false},
        {Qt::Key_Escape, "", "re", 3, A::CancelEdit, true, false},
        {Qt::Key_Escape, "", "rc", 3, A::CloseChainWatch, true, false},
        {Qt::Key_Escape, "", "r", 3, A::Swallow, true, false},
        {Qt::Key_Space, "", "r", 3, A::PassOn, false, false},
        {Qt::Key_Left, "", "r", 3, A::PassOn, false, false},
        {Qt::Key_Up, "", "r", 3, A::ClearRowHighlight, false, false},
        {Qt::Key_Down, "S", "r", 3, A::ClearRowHighlight, false, false},
        {Qt::Key_Up, "C", "r", 3, A::MoveRowUp, true, false},
        {Qt::Key_Down, "C", "r", 3, A::MoveRowDown, true, false},
        {Qt::Key_Down, "CS", "r", 3, A::ClearRowHighlight, false, false},
        {Qt::Key_Delete, "", "r", 3, A::DeleteScripts, true, false},
        {Qt::Key_Delete, "", "rc", 3, A::Swallow, true, false},
        {Qt::Key_Delete, "", "re", 3, A::PassOn, false, false},  // the editor deletes its text
        {Qt::Key_A, "C", "r", 3, A::ClearAllHighlights, false, false},
        {Qt::Key_I, "C", "r", 3, A::InsertRow, true, false},
        {Qt::Key_I, "C", "rc", 3, A::PassOn, false, false},
        {Qt::Key_N, "", "r", 3, A::TypeToFind, false, false},
        {Qt::Key_I, "", "r", 3, A::TypeToFind, false, false},
        {Qt::Key_N, "S", "r", 3, A::PassOn, false, false},
        {Qt::Key_N, "", "rt", 3, A::PassOn, false, false},
        {Qt::Key_N, "", "re", 3, A::PassOn, false, false},
        {Qt::Key_Insert, "", "r", 3, A::InsertScript, true, false},
        {Qt::Key_Insert, "", "", 3, A::InsertScript, true, false},
        {Qt::Key_Insert, "", "rc", 3, A::Swallow, true, false},
        {Qt::Key_Insert, "", "re", 3, A::PassOn, false, false},  // the editor's
        {Qt::Key_Insert, "C", "r", 3, A::PassOn, false, false},  // the base's copy
        {Qt::Key_Insert, "S", "r", 3, A::PassOn, false, false},  // the base's paste
        {Qt::Key_F10, "S", "r", 3, A::OpenContextMenu, true, false},
        {Qt::Key_F10, "S", "", 3, A::OpenContextMenu, true, false},
        {Qt::Key_F10, "S", "rc", 3, A::OpenContextMenu, true, false},
        {Qt::Key_F10, "S", "re", 3, A::PassOn, false, false},
        {Qt::Key_F10, "CS", "r", 3, A::PassOn, false, false},
        {Qt::Key_C, "C", "r", 3, A::PassOn, false, false},  // the base's copy
        {Qt::Key_V, "C", "re", 3, A::PassOn, false, false},
    };
    for (const Case& c : cases) {
        const std::string m = c.modifiers;
        const std::string s = c.state;
        const auto has = [](const std::string& text, char flag) { return text.find(flag) != std::string::npos; };
        WatchKeyInput in;
        in.Key = c.key;
        in.Shift = has(m, 'S');
        in.Ctrl = has(m, 'C');
        in.Alt = has(m, 'A');
        in.PopupActive = has(s, 'p');
        in.PopupHasSelection = has(s, 's');
        in.PopupCount = in.PopupActive && !has(s, '0') ? 3 : 0;
        in.RowEditing = has(s, 'e');
        in.ChainGrid = has(s, 'c');
        in.RowSelected = has(s, 'r') || in.RowEditing;
        in.HasCurrentCell = in.RowSelected && !has(s, 'n');
        in.TypeToFind = !has(s, 't');
        in.CurrentColumn = c.column;
        const WatchKeyDecision decision = DecideWatchKey(in);
        SCOPED_TRACE(std::to_string(c.key) + " " + m + " " + s);
        EXPECT_EQ(decision.Action, c.action);
        EXPECT_EQ(decision.Consumed, c.consumed);
        EXPECT_EQ(decision.CommitFirst, c.commitFirst);
    }
}

TEST(WatchGridKeys, TypeToFindNeedsTheSymbolColumnAndAQuietRow)
{
    EXPECT_TRUE(TypeToFindApplies(true, true, false, WatchCol::Symbol));
    EXPECT_FALSE(TypeToFindApplies(false, true, false, WatchCol::Symbol));
    EXPECT_FALSE(TypeToFindApplies(true, false, false, WatchCol::Symbol));
    EXPECT_FALSE(TypeToFindApplies(true, true, true, WatchCol::Symbol));
    EXPECT_FALSE(TypeToFindApplies(true, true, false, WatchCol::RollOver));
    EXPECT_FALSE(TypeToFindApplies(true, true, false, WatchCol::Remark));
}

TEST(WatchGridKeys, RowMoves)
{
    struct Case {
        bool up;
        bool selected;
        bool sorted;
        int rows;
        int position;
        RowMoveOutcome outcome;
        const char16_t* text;
    } cases[] = {
        {true, false, false, 0, -1, RowMoveOutcome::None, u""},
        {true, true, true, 1, 2, RowMoveOutcome::Refuse, u"Please remove sorting mode"},
        {false, true, true, 1, 2, RowMoveOutcome::Refuse, u" Please Remove Sorting Mode "},
        {true, true, false, 2, 2, RowMoveOutcome::Refuse, u"Please remove multiple selection."},
        {false, true, false, 2, 2, RowMoveOutcome::Refuse, u"Please remove multiple selection."},
        {true, true, false, 1, 0, RowMoveOutcome::None, u""},  // the first row stays
        {false, true, false, 1, 4, RowMoveOutcome::None, u""},  // the last row stays
        {true, true, false, 1, 4, RowMoveOutcome::Move, u""},
        {false, true, false, 1, 0, RowMoveOutcome::Move, u""},
    };
    for (const Case& c : cases) {
        const RowMoveDecision decision = DecideRowMove(c.up, c.selected, c.sorted, c.rows, c.position, 5);
        SCOPED_TRACE(std::to_string(c.up) + " at " + std::to_string(c.position));
        EXPECT_EQ(decision.Outcome, c.outcome);
        EXPECT_EQ(decision.Text, c.text);
    }
}

std::vector<std::u16string> Texts(const std::vector<WatchMenuItem>& items)
{
    std::vector<std::u16string> texts;
    for (const WatchMenuItem& item : items)
        texts.push_back(item.Type == WatchMenuItem::Kind::Separator ? u"-" : item.Text);
    return texts;
}

const WatchMenuItem* Find(const WatchMenuPlan& plan, const std::u16string& text)
{
    for (const WatchMenuItem& item : plan.Items)
        if (item.Text == text)
            return &item;
    return nullptr;
}

TEST(WatchGridKeys, ContextMenuOfOneWatchSeveralAndTheChain)
{
    WatchMenuInput one;
    one.VelmothLoaded = true;
    one.SavedWatchPaths = {u"Data\\Profile\\Watch\\Nifty.qrf", u"/home/dealer/watch/Banks.qrf"};
    const WatchMenuPlan single = BuildWatchMenu(one);
    EXPECT_EQ(Texts(single.Items),
              (std::vector<std::u16string>{u"Save Watch", u"Insert Script", u"Insert Script After", u"Import",
                                           u"Delete Script",
                                           u"Reset BroadCast", u"-", u"Column Header", u"Property", u"-",
                                           u"Excel Open", u"-", u"Save As Default", u"Velmoth", u"QuotixList"}));
    EXPECT_EQ(Texts(Find(single, u"Column Header")->Children),
              (std::vector<std::u16string>{u"Field Choose", u"Show All", u"Remove All", u"-", u"Remove Sort",
                                           u"Size To Fit", u"Reset"}));
    const WatchMenuItem* saved = Find(single, u"QuotixList");
    ASSERT_EQ(saved->Children.size(), 2u);
    EXPECT_EQ(saved->Children[0].Text, u"Nifty       Data\\Profile\\Watch");
    EXPECT_EQ(saved->Children[0].Id, 20000);
    EXPECT_EQ(saved->Children[1].Text, u"Banks       /home/dealer/watch");
    EXPECT_EQ(single.SavedWatches, (std::map<int, std::u16string>{{20000, u"Nifty"}, {20001, u"Banks"}}));
    EXPECT_TRUE(single.CopySettingsTargets.empty());

    WatchMenuInput several = one;
    several.VelmothLoaded = false;
    several.OtherWatches = {u"Banks", u"Metals"};
    const WatchMenuPlan many = BuildWatchMenu(several);
    EXPECT_EQ(Find(many, u"Velmoth"), nullptr);
    ASSERT_NE(Find(many, u"CopySettings"), nullptr);
    EXPECT_EQ(many.CopySettingsTargets, (std::map<int, std::u16string>{{20000, u"Banks"}, {20001, u"Metals"}}));
    EXPECT_EQ(Find(many, u"QuotixList")->Children[0].Id, 20002);
    EXPECT_EQ(Texts(many.Items).back(), u"QuotixList");

    WatchMenuInput chain = several;
    chain.ChainGrid = true;
    chain.VelmothLoaded = true;
    const WatchMenuPlan chainPlan = BuildWatchMenu(chain);
    EXPECT_EQ(Find(chainPlan, u"CopySettings"), nullptr);
    EXPECT_EQ(Find(chainPlan, u"QuotixList"), nullptr);
    EXPECT_EQ(Find(chainPlan, u"Velmoth"), nullptr);
    EXPECT_TRUE(chainPlan.CopySettingsTargets.empty());
}

TEST(WatchGridKeys, MoreSavedWatchesThanIdsStopAt20100)
{
    WatchMenuInput input;
    input.OtherWatches = {u"Other"};
    for (int i = 0; i < 150; ++i)
        input.SavedWatchPaths.push_back(u"W" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u".qrf");
    const WatchMenuPlan plan = BuildWatchMenu(input);
    const WatchMenuItem* saved = Find(plan, u"QuotixList");
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(saved->Children.size(), 100u);  // 20001 to 20100
    EXPECT_EQ(saved->Children.front().Id, 20001);
    EXPECT_EQ(saved->Children.back().Id, 20100);
    EXPECT_EQ(plan.SavedWatches.rbegin()->first, 20100);
}

TEST(WatchGridKeys, CommandEnableRules)
{
    struct Case {
        int id;
        bool chain;
        bool row;
        bool enabled;
    } cases[] = {
        {ID_SAVE_WATCH, false, false, true},          {ID_SAVE_WATCH, true, true, false},
        {ID_INSERT_SCRIPT, true, true, false},        {ID_INSERT_SCRIPT_AFTER, false, false, true},
        {ID_DELETE_SCRIPT, false, false, false},      {ID_DELETE_SCRIPT, false, true, true},
        {ID_DELETE_SCRIPT, true, true, false},        {ID_RESET_BROADCAST, true, false, false},
        {ID_PROPERTY, true, false, true},             {ID_EXCEL_OPEN, true, true, false},
        {ID_SAVE_AS_DEFAULT, true, true, false},      {ID_VELMOTH, true, false, true},
        {ID_SECURITY_ID_EDITABLE, true, true, false}, {ID_SECURITY_ID_EDITABLE, false, false, true},
        {ID_IMPORT, false, false, true},              {ID_IMPORT, true, false, false},
        {20050, true, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WatchCommandEnabled(c.id, c.chain, c.row), c.enabled) << c.id << " " << c.chain << c.row;
    EXPECT_EQ(SecurityIdCommandText(true), u"SecurityID Disable");
    EXPECT_EQ(SecurityIdCommandText(false), u"SecurityID Editable");
}

}  // namespace
}  // namespace VRK::Quotix
