/*
 * Checks that a tool bar saved to a CVRKPXMLSettings store comes back with the same entries, title
 * and box widgets, and that a bar with nothing stored is left alone. The round-trip cases build a
 * bar, save it, load it into a second bar or back into itself, and compare the outcome, partly
 * through ReadState. The saving and the loading bar are given the same control id. The last case
 * is separate and sends a context menu event to the status bar.
 */
#include "ui/toolbars/toolbar_xml.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>

#include "toolbars_test_support.h"

namespace VRK::UI {
namespace {

class ToolbarWidgets : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt widgets can't be made before a QApplication exists, so this has to come before a test
        // body builds its bars.
        VRK::UI::Test::App();
        CVRKPXMLSettings::BindToCurrentThread();
        CVRKPXMLSettings::ResetTrees();
    }
    void TearDown() override { CVRKPXMLSettings::ResetTrees(); }
};

QAction* AddBox(QToolBar& bar, QWidget* box, int id)
{
    // The command id goes on the action that addWidget returns, not on the box itself; the action
    // is also what the tests index through actions().
    QAction* action = bar.addWidget(box);
    action->setProperty(kCommandIdProperty, id);
    return action;
}

// The selector's bar as its maker builds it: boxes, separators before, between and after.
void BuildSelectorBar(QToolBar& bar)
{
    bar.setProperty(kControlIdProperty, 538);
    // The finished bar has eight actions, and the tests pick them by index: 0 separator, 1 combo
    // box, 2 and 3 separators, 4 symbol box, 5 "Go", 6 script box, 7 separator. A change here
    // shifts those indexes.
    bar.addSeparator();
    auto* exchange = new QComboBox(&bar);
    exchange->setMinimumWidth(90);
    AddBox(bar, exchange, 34142);
    bar.addSeparator();
    bar.addSeparator();
    auto* symbol = new QLineEdit(&bar);
    symbol->setPlaceholderText("Symbol");
    symbol->setMinimumWidth(110);
    AddBox(bar, symbol, 34143);
    QAction* plain = bar.addAction("Go");
    plain->setProperty(kCommandIdProperty, 33200);
    auto* script = new QLineEdit(&bar);
    script->setPlaceholderText("ScriptName");
    script->setMinimumWidth(170);
    AddBox(bar, script, 34150);
    bar.addSeparator();
}

std::vector<ToolbarButtonKind> Kinds(const ToolbarState& state)
{
    std::vector<ToolbarButtonKind> kinds;
    for (const ToolbarEntry& entry : state.entries)
        kinds.push_back(entry.kind);
    return kinds;
}

TEST_F(ToolbarWidgets, ABarComesBackWithEverySeparatorAndBox)
{
    QMainWindow frame;
    // The bar is declared after its frame so that it is destroyed first and leaves its parent; the
    // other way round, the frame would delete an object on the stack.
    QToolBar saved("Insert Script");
    BuildSelectorBar(saved);
    frame.addToolBar(&saved);
    CVRKPXMLSettings store;
    ASSERT_TRUE(CVRKPToolBarXML::SaveWorkspaceToolbar(saved, store));
    const ToolbarState before = CVRKPToolBarXML::ReadState(saved);

    QMainWindow other;
    QToolBar loaded("built");
    loaded.setProperty(kControlIdProperty, 538);
    // The expected list has no entry for this action, so the comparison also shows that loading
    // replaces what was built instead of adding to it.
    loaded.addAction("built in");
    other.addToolBar(&loaded);
    bool missing = false;
    ASSERT_TRUE(CVRKPToolBarXML::LoadWorkspaceToolbar(loaded, store, [&] { missing = true; }));
    EXPECT_FALSE(missing);
    const ToolbarState after = CVRKPToolBarXML::ReadState(loaded);
    using K = ToolbarButtonKind;
    const std::vector<K> expected = {K::Separator, K::ComboBox, K::Separator, K::Separator,
                                     K::EditBox,   K::Button,   K::EditBox,   K::Separator};
    EXPECT_EQ(Kinds(after), expected);
    // The fixed list of kinds catches a mistake ReadState would make in both readings; this
    // comparison then covers the entries' own values.
    EXPECT_EQ(after.entries, before.entries);
    EXPECT_EQ(loaded.windowTitle(), "Insert Script");
    // The script-name box is disabled as the bar lays out.
    EXPECT_FALSE(loaded.widgetForAction(loaded.actions().at(6))->isEnabled());
    EXPECT_EQ(qobject_cast<QLineEdit*>(loaded.widgetForAction(loaded.actions().at(4)))->placeholderText(), "Symbol");
}

TEST_F(ToolbarWidgets, AMissingKeyLeavesTheBarAsBuilt)
{
    QToolBar bar;
    bar.setProperty(kControlIdProperty, 538);
    bar.addAction("built in");
    CVRKPXMLSettings store;
    // A counter rather than a flag, so that a second call of the callback fails the test too.
    int told = 0;
    EXPECT_FALSE(CVRKPToolBarXML::LoadWorkspaceToolbar(bar, store, [&] { ++told; }));
    EXPECT_EQ(told, 1);
    ASSERT_EQ(bar.actions().size(), 1);
    EXPECT_EQ(bar.actions().at(0)->text(), "built in");
}

TEST_F(ToolbarWidgets, ABoxOfTheSameIdKeepsItsMakersWidget)
{
    QToolBar bar;
    BuildSelectorBar(bar);
    CVRKPXMLSettings store;
    ASSERT_TRUE(CVRKPToolBarXML::SaveWorkspaceToolbar(bar, store));
    // QPointer turns null when its widget is deleted. A load that destroyed the box and made a new
    // one at the same address would pass a plain pointer comparison but not the null check.
    QPointer<QWidget> symbol = bar.widgetForAction(bar.actions().at(4));
    ASSERT_TRUE(CVRKPToolBarXML::LoadWorkspaceToolbar(bar, store));
    ASSERT_FALSE(symbol.isNull());
    EXPECT_EQ(bar.widgetForAction(bar.actions().at(4)), symbol.data());
    EXPECT_EQ(bar.actions().size(), 8);
}

TEST_F(ToolbarWidgets, AUserBarsTextLabelsComeBackOnlyWhenAllowed)
{
    // Labels are saved as on in both passes, so the second pass shows that the loading bar's own
    // setting wins over the stored value, while the title is restored either way.
    for (bool allow : {true, false}) {
        CVRKPToolBarXML saved(59432, "Mine");
        saved.SetTextLabels(true);
        CVRKPXMLSettings store;
        ASSERT_TRUE(CVRKPToolBarXML::SaveWorkspaceToolbar(saved, store));
        CVRKPToolBarXML loaded(59432, "");
        loaded.SetAllowTextLabels(allow);
        ASSERT_TRUE(CVRKPToolBarXML::LoadWorkspaceToolbar(loaded, store));
        EXPECT_EQ(loaded.TextLabels(), allow);
        EXPECT_EQ(loaded.windowTitle(), "Mine");
    }
}

TEST_F(ToolbarWidgets, StatusBarShowsNoContextMenu)
{
    CVRKPStatusBarXML bar;
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), bar.mapToGlobal(QPoint(2, 2)));
    // Qt creates events as accepted, so the flag is cleared first; it can then be set only by the
    // event being handled.
    event.ignore();
    QApplication::sendEvent(&bar, &event);
    EXPECT_TRUE(event.isAccepted());
    // Under the default policy the event reaches the widget's own handler, so the menu isn't being
    // held back by a policy change.
    EXPECT_EQ(bar.contextMenuPolicy(), Qt::DefaultContextMenu);
}

}  // namespace
}  // namespace VRK::UI
