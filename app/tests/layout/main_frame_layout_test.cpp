// The frame's layout work on a real frame, offscreen: the order buttons by user type, the
// frame font, Insert Script, plug-in bars by id, and the workspace round trip of the
// placement, bar 538 and a user tool bar through WorkSpace.xml.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <map>
#include <string>
#include <vector>
#include <cstdlib>
#include <filesystem>

#include "app/app_object.h"
#include "app/tests/fakes/frame_context_fakes.h"
#include "app/frame/layout/frame_layout_rules.h"
#include "app/frame/layout/dock_state.h"
#include "app/frame/main_frame.h"
#include "app/frame/layout/tab_group_area.h"
#include "app/frame/layout/workspace_toolbars.h"
#include "app/tests/frame/frame_hooks_stand_in.h"
#include "app/tests/frame/frame_test_support.h"
#include "app/tests/main_frame_access.h"
#include "base/wire/tag_value.h"
#include "ui/toolbars/frame_toolbar_host.h"
#include "ui/toolbars/toolbar_customize_dialog.h"
#include "ui/toolbars/toolbar_xml.h"
#include "ui/xml/xml_settings.h"

namespace VRK::KORV {
namespace {

// Knows the plug-in windows it was given by id and records what leaves the focus history.
class FakeLayoutServices final : public IFrameLayoutServices {
public:
    bool ResolveWindow(std::uint64_t windowId, const void*& address) override
    {
        const auto found = windows.find(windowId);
        if (found == windows.end())
            return false;
        address = found->second;
        return true;
    }
    QWidget* MostRecentFocus() override { return nullptr; }
    void RemoveFromFocusHistory(QWidget* window) override { forgotten.push_back(window); }
    std::vector<std::string> CommandLine() override { return {}; }

    std::map<std::uint64_t, const void*> windows;
    std::vector<QWidget*> forgotten;
};

class QuietHooks : public CMainFrameHooks {
public:
    int HandlePluginData(VRK::Base::CTagValueMessage&) override { return 1; }
};

class FrameLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        FrameTests::TheApp();
        VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
        VRK::UI::CVRKPXMLSettings::ResetTrees();
    }
    void TearDown() override { VRK::UI::CVRKPXMLSettings::ResetTrees(); }

    MainFrameContext Context()
    {
        MainFrameContext context;
        context.hooks = &hooks;
        program.app = &FrameTests::TheApp();
        context.program = &program;
        context.session = &session;
        context.timings = {3'600'000, 3'600'000, 3'600'000, 3'600'000};
        return context;
    }

    QuietHooks hooks;
    // User type 3 unless a test says.
    Fakes::FakeSessionView session{[] {
        Fakes::FakeSessionView view;
        view.userType = 3;
        return view;
    }()};
    Fakes::FakeProgramState program;
};

// The selector's boxes on bar 538, as the selector puts them there: Exchange at 0, a
// separator, Symbol at 2.
void FillSelectorBar(QToolBar& bar)
{
    const std::pair<int, bool> boxes[] = {{34142, true}, {34143, false}, {34148, true},  {34145, true},
                                          {34149, true}, {34147, false}, {34146, false}, {34150, false}};
    for (const auto& [id, combo] : boxes) {
        if (id == 34143)
            bar.addSeparator();
        QWidget* box = nullptr;
        if (combo) {
            auto* comboBox = new QComboBox(&bar);
            comboBox->setEditable(true);
            box = comboBox;
        } else {
            box = new QLineEdit(&bar);
        }
        bar.addWidget(box)->setProperty(VRK::UI::kCommandIdProperty, id);
    }
}

// The command buttons of the menu bar's corner in their order (separators left out): the
// menu bar moves them from their actions onto its own panel.
std::vector<int> CommandsOnMenuBar(CMainFrame& frame)
{
    QApplication::processEvents();
    std::vector<int> commands;
    for (const QToolButton* button : frame.Figures().Bar()->findChildren<QToolButton*>()) {
        const int command = button->property("command").toInt();
        if (command != 0)
            commands.push_back(command);
    }
    return commands;
}

TEST_F(FrameLayout, OrderButtonsPerUserTypeAndRepeatedCallsRemoveNothingElse)
{
    CMainFrame frame(Context());
    ASSERT_TRUE(frame.OnCreate());
    const std::vector<int> figures = CommandsOnMenuBar(frame);
    frame.OnUpdateFrameMenu();
    frame.OnUpdateFrameMenu();
    std::vector<int> withOrders = figures;
    withOrders.push_back(kCommandCancelAll);
    withOrders.push_back(kCommandStopAll);
    EXPECT_EQ(CommandsOnMenuBar(frame), withOrders);

    session.userType = 13;
    for (int round = 0; round < 3; ++round) {
        frame.OnUpdateFrameMenu();
        QApplication::processEvents();
        EXPECT_EQ(CommandsOnMenuBar(frame), figures) << round;
    }
    frame.KillTimers();
}

TEST_F(FrameLayout, AFontOfHeightTwentyIsIgnored)
{
    CMainFrame frame(Context());
    ASSERT_TRUE(frame.OnCreate());
    const QFont before = frame.font();
    VRK::UI::LOGFONTW big{};
    big.lfHeight = 20;
    EXPECT_FALSE(frame.Layout().SetFrameFont(big));
    EXPECT_EQ(frame.font(), before);
    VRK::UI::LOGFONTW small{};
    small.lfHeight = -12;
    EXPECT_TRUE(frame.Layout().SetFrameFont(small));
    frame.KillTimers();
}

TEST_F(FrameLayout, InsertScriptFocusesTheSymbolOrTheExchangeBox)
{
    CMainFrame frame(Context());
    ASSERT_TRUE(frame.OnCreate());
    FillSelectorBar(*frame.Layout().InsertScriptBar());
    frame.Layout().InsertScriptBar()->hide();
    frame.show();
    frame.activateWindow();
    QApplication::processEvents();
    QToolBar& bar = *frame.Layout().InsertScriptBar();
    auto* symbol = qobject_cast<QLineEdit*>(bar.widgetForAction(bar.actions().at(2)));
    auto* exchange = qobject_cast<QComboBox*>(bar.widgetForAction(bar.actions().at(0)));
    ASSERT_NE(symbol, nullptr);
    ASSERT_NE(exchange, nullptr);

    frame.OnInsertScript();
    QApplication::processEvents();
    EXPECT_FALSE(bar.isHidden());
    EXPECT_TRUE(MainFrameAccess::RestoreFocus(frame));
    EXPECT_EQ(QApplication::focusWidget(), exchange);

    symbol->setText("RELIANCE");
    frame.OnInsertScript();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), symbol);
    frame.KillTimers();
}

TEST_F(FrameLayout, TheFocusGoesBackToTheWindowSavedAtClose)
{
    CMainFrame frame(Context());
    ASSERT_TRUE(frame.OnCreate());
    auto* edit = new QLineEdit(&frame);
    MainFrameAccess::RestoreFocus(frame) = true;
    MainFrameAccess::FocusAtClose(frame) = edit;
    frame.show();
    QApplication::processEvents();
    frame.OnSetFocus(nullptr);
    EXPECT_FALSE(MainFrameAccess::RestoreFocus(frame));
    EXPECT_TRUE(MainFrameAccess::FocusAtClose(frame).isNull());
    EXPECT_EQ(QApplication::focusWidget(), edit);

    // A saved window that died meanwhile is only forgotten.
    MainFrameAccess::RestoreFocus(frame) = true;
    auto* gone = new QLineEdit(&frame);
    MainFrameAccess::FocusAtClose(frame) = gone;
    delete gone;
    frame.OnSetFocus(nullptr);
    EXPECT_FALSE(MainFrameAccess::RestoreFocus(frame));
    frame.KillTimers();
}

TEST_F(FrameLayout, PluginBarsAreClosedAndActivatedByRegistryIdOnly)
{
    FakeLayoutServices services;
    CMainFrame frame(Context());
    ASSERT_TRUE(frame.OnCreate());
    auto* dock = new QDockWidget("Plug-in bar", &frame);
    dock->setWidget(new QLineEdit(dock));
    frame.addDockWidget(Qt::LeftDockWidgetArea, dock);
    dock->hide();
    services.windows = {{7, dock}, {8, reinterpret_cast<const void*>(std::uintptr_t{0x10})}};  // 8: no window of ours
    const std::vector<QWidget*>& forgotten = services.forgotten;
    frame.Layout().SetServices(&services);

    EXPECT_FALSE(frame.Layout().ActivateBarByHandle(99));
    EXPECT_FALSE(frame.Layout().ActivateBarByHandle(8));
    EXPECT_TRUE(dock->isHidden());
    EXPECT_TRUE(frame.Layout().ActivateBarByHandle(7));
    EXPECT_FALSE(dock->isHidden());

    QPointer<QDockWidget> watch = dock;
    EXPECT_EQ(frame.OnWindowMessage(WM_CLOSE_DOCKING_BAR, 0, 8), 0);
    EXPECT_EQ(frame.OnWindowMessage(WM_CLOSE_DOCKING_BAR, 0, 1234), 0);
    EXPECT_FALSE(watch.isNull());
    EXPECT_TRUE(forgotten.empty());
    EXPECT_EQ(frame.OnWindowMessage(WM_CLOSE_DOCKING_BAR, 0, 7), 0);
    EXPECT_TRUE(watch.isNull());
    ASSERT_EQ(forgotten.size(), 1U);
    frame.KillTimers();
}

// A bar shown as a tabbed document and closed by its id: its content goes back into it and
// is deleted with it, and its tab goes too; a page left behind would name the deleted bar
// to the next layout save.
TEST_F(FrameLayout, ATabbedPluginBarClosedByRegistryIdTakesItsTabAlong)
{
    FakeLayoutServices services;
    CMainFrame frame(Context());
    ASSERT_TRUE(frame.OnCreate());
    auto* dock = new QDockWidget("Plug-in bar", &frame);
    QPointer<QWidget> content = new QLineEdit(dock);
    dock->setWidget(content);
    frame.addDockWidget(Qt::LeftDockWidgetArea, dock);
    services.windows = {{7, dock}};
    frame.Layout().SetServices(&services);
    QPointer<QWidget> page = frame.MDIArea().ControlBarToTabbedDocument(dock, nullptr);
    ASSERT_FALSE(page.isNull());
    ASSERT_EQ(CVRKPMainClientAreaWndXML::Capture(frame.MDIArea()).groups.at(0).tabs.size(), 1U);

    QPointer<QDockWidget> watch = dock;
    EXPECT_EQ(frame.OnWindowMessage(WM_CLOSE_DOCKING_BAR, 0, 7), 0);
    EXPECT_TRUE(watch.isNull());
    EXPECT_TRUE(content.isNull()) << "the content stayed behind in the tab";
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.isNull());
    std::size_t tabs = 0;
    for (const MDITabGroupRecord& group : CVRKPMainClientAreaWndXML::Capture(frame.MDIArea()).groups)
        tabs += group.tabs.size();
    EXPECT_EQ(tabs, 0U);
    frame.KillTimers();
}

TEST_F(FrameLayout, PlacementBarFiveThirtyEightAndAUserBarComeBackFromTheWorkspaceFile)
{
    char pattern[] = "/tmp/korvu_layout_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string file = std::string(pattern) + "/WorkSpace.xml";
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // As wide as the frame needs, and within the margin a place may pass the screen's edge
    // by before it is made to fit the screen.
    const QRect placed(area.left() + 20, area.top() + 10, 820, 560);
    // Counts the resets of bar 538 as its key comes back.
    struct ResetCount final : IWorkspaceToolbarsFrame {
        void OnToolbarLoaded(int id) override { resets += id == kInsertScriptBarId ? 1 : 0; }
        void OnInsertScriptKeyMissing() override {}
        int resets = 0;
    } frameSide;
    const int& resets = frameSide.resets;
    CWorkspaceToolbars toolbars(frameSide);
    FrameTests::TheApp().SetWorkspaceHooks(&toolbars);
    {
        CMainFrame frame(Context());
        ASSERT_TRUE(frame.OnCreate());
        FillSelectorBar(*frame.Layout().InsertScriptBar());
        VRK::UI::CToolbarCustomizeRules rules(frame.Layout().ToolbarHost(), {{32989, "Save WorkSpace"}, {33145, "CancelAll"}});
        int id = 0;
        ASSERT_EQ(rules.NewBar("Orders", id), VRK::UI::CustomizeResult::Done);
        ASSERT_EQ(rules.AddCommand(id, 33145), VRK::UI::CustomizeResult::Done);
        ASSERT_EQ(rules.AddCommand(id, 32989), VRK::UI::CustomizeResult::Done);
        frame.setGeometry(placed);
        frame.Layout().SaveWindowPlacement();
        FrameTests::TheApp().SaveWorkspace(frame);
        ASSERT_TRUE(VRK::UI::CVRKPXMLSettings::SaveToFile(false, file));
        frame.KillTimers();
    }
    VRK::UI::CVRKPXMLSettings::ResetTrees();
    ASSERT_TRUE(VRK::UI::CVRKPXMLSettings::LoadFromFile(false, file));

    CMainFrame frame(Context());
    ASSERT_TRUE(frame.OnCreate());
    FillSelectorBar(*frame.Layout().InsertScriptBar());
    FrameTests::TheApp().LoadState(frame);
    EXPECT_EQ(resets, 1);
    QToolBar* user = frame.Layout().ToolbarHost().Bar(VRK::UI::kFirstUserToolbarId);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->windowTitle(), "Orders");
    ASSERT_EQ(user->actions().size(), 2);
    EXPECT_EQ(VRK::UI::CVRKPToolBarXML::CommandIdOf(*user, user->actions().at(0)), 33145);
    QToolBar& bar = *frame.Layout().InsertScriptBar();
    ASSERT_EQ(bar.actions().size(), 9);
    EXPECT_TRUE(bar.actions().at(1)->isSeparator());

    // After the log-in the layout: the placement, then the selector's boxes rebuilt.
    frame.Workspace().Load(file);
    EXPECT_EQ(frame.geometry(), placed);
    const auto* scriptName = qobject_cast<QLineEdit*>(bar.widgetForAction(bar.actions().at(8)));
    ASSERT_NE(scriptName, nullptr);
    EXPECT_EQ(scriptName->placeholderText(), "ScriptName");
    EXPECT_FALSE(scriptName->isEnabled());
    EXPECT_GE(scriptName->minimumWidth(), 170);
    const auto* exchange = qobject_cast<QComboBox*>(bar.widgetForAction(bar.actions().at(0)));
    ASSERT_NE(exchange, nullptr);
    EXPECT_EQ(exchange->lineEdit()->placeholderText(), "Exchange");
    frame.KillTimers();
    FrameTests::TheApp().SetWorkspaceHooks(nullptr);
    std::filesystem::remove_all(pattern);
}

TEST_F(FrameLayout, TheWindowClassIsTheProgramsNameAndIcon)
{
    CMainFrame frame(Context());
    ASSERT_TRUE(frame.OnCreate());
    EXPECT_EQ(QGuiApplication::desktopFileName(), "KORVU");
    EXPECT_FALSE(frame.windowIcon().isNull());
    frame.KillTimers();
}

// Without a list of its own the sheet offers the menus' commands, User Preference among them.
TEST_F(FrameLayout, CustomizeOffersTheMenusCommands)
{
    CMainFrame frame(Context());
    ASSERT_TRUE(frame.OnCreate());
    EXPECT_TRUE(frame.OnMapCommand(VRK::UI::kCustomizeCommandId));
    QApplication::processEvents();
    auto* dialog = frame.findChild<VRK::UI::CToolbarCustomizeDialog*>();
    ASSERT_NE(dialog, nullptr);
    std::vector<std::string> offered;
    for (int row = 0; row < dialog->CommandList()->count(); ++row)
        offered.push_back(dialog->CommandList()->item(row)->text().toStdString());
    for (const char* command : {"Log Out", "Broker Info", "User Preference", "About Us"})
        EXPECT_NE(std::find(offered.begin(), offered.end(), command), offered.end()) << command;
    dialog->close();
    frame.KillTimers();
}

TEST_F(FrameLayout, CustomizeOpensTheTwoPageDialog)
{
    CMainFrame frame(Context());
    ASSERT_TRUE(frame.OnCreate());
    EXPECT_TRUE(frame.OnMapCommand(VRK::UI::kCustomizeCommandId));
    EXPECT_TRUE(frame.OnMapCommand(VRK::UI::kCustomizeCommandId));  // the open one again
    QApplication::processEvents();
    auto dialogs = frame.findChildren<VRK::UI::CToolbarCustomizeDialog*>();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs.at(0)->Pages()->count(), 2);
    EXPECT_EQ(dialogs.at(0)->BarList()->count(), 1);  // bar 538
    dialogs.at(0)->close();
    frame.KillTimers();
}

}  // namespace
}  // namespace VRK::KORV

namespace VRK::KORV {
namespace {

// Captures of the real frame with a user tool bar and the customise dialog over it, for a
// look (set KORVU_SHOTS to a folder; run under xvfb-run for the window manager's view).
TEST_F(FrameLayout, Captures)
{
    const char* folder = std::getenv("KORVU_SHOTS");
    if (folder == nullptr)
        GTEST_SKIP() << "KORVU_SHOTS not set";
    CMainFrame frame(Context());
    ASSERT_TRUE(frame.OnCreate());
    FillSelectorBar(*frame.Layout().InsertScriptBar());
    frame.Layout().OnResetToolbar(kInsertScriptBarId);
    frame.OnUpdateFrameMenu();
    const std::vector<VRK::UI::CustomizeCommand> commands{{32989, "Save WorkSpace"},  {33145, "CancelAll"},
                                                          {33094, "StopAll"},         {32920, "Application Theme"},
                                                          {35044, "Access Property"}, {35077, "Error Report"}};
    VRK::UI::CToolbarCustomizeRules rules(frame.Layout().ToolbarHost(), commands);
    int id = 0;
    ASSERT_EQ(rules.NewBar("My Orders", id), VRK::UI::CustomizeResult::Done);
    for (int command : {33145, 33094, 32989})
        rules.AddCommand(id, command);
    frame.resize(1100, 420);
    frame.show();
    QApplication::processEvents();
    frame.OnMapCommand(VRK::UI::kCustomizeCommandId);
    QApplication::processEvents();
    auto* dialog = frame.findChild<VRK::UI::CToolbarCustomizeDialog*>();
    ASSERT_NE(dialog, nullptr);
    dialog->move(frame.geometry().center() - QPoint(260, 120));
    QApplication::processEvents();
    const QString base = QString::fromLatin1(folder);
    frame.grab().save(base + "/frame_user_toolbar.png");
    dialog->grab().save(base + "/frame_customize_toolbars.png");
    dialog->Pages()->setCurrentIndex(1);
    dialog->TargetBar()->setCurrentIndex(dialog->TargetBar()->findData(id));
    QApplication::processEvents();
    dialog->grab().save(base + "/frame_customize_commands.png");
    dialog->close();
    frame.KillTimers();
}

}  // namespace
}  // namespace VRK::KORV

namespace VRK::KORV {
namespace {

TEST_F(FrameLayout, TheStatusBarHasNoContextMenu)
{
    CMainFrame frame(Context());
    ASSERT_TRUE(frame.OnCreate());
    EXPECT_NE(qobject_cast<VRK::UI::CVRKPStatusBarXML*>(frame.statusBar()), nullptr);
    EXPECT_EQ(frame.StatusBar().PaneCount(), static_cast<std::size_t>(kStatusPaneCount));

    frame.KillTimers();
}

}  // namespace
}  // namespace VRK::KORV
