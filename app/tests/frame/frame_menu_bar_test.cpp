// The frame's menu bar in the frame, offscreen: "Custom" stays hidden whenever the bar is
// rebuilt (creation, the workspace's saved menu), the saved menu decides
// the File commands, and the plug-ins' commands merge in front of "&Help" once, with the
// order buttons only for users who trade.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <QMenu>
#include <QApplication>
#include <QMenuBar>
#include <QToolButton>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_object.h"
#include "app/tests/fakes/frame_context_fakes.h"
#include "app/frame/commands/frame_commands.h"
#include "app/tests/fakes/frame_command_fakes.h"
#include "app/frame/commands/frame_commands_plugins.h"
#include "app/frame/main_frame.h"
#include "app/tests/frame/frame_test_support.h"
#include "platform/tests/temp_folder.h"
#include "plugins/plugin_host.h"
#include "ui/menubar/command_visibility.h"
#include "ui/menubar/custom_menu_bar.h"
#include "ui/menubar/menu_bar_layout.h"
#include "ui/xml/xml_settings.h"

using namespace VRK::KORV;

namespace {

using FrameTests::TheApp;

// The frame's session and program, which outlive the frames the tests make.
Fakes::FakeSessionView& Session()
{
    static Fakes::FakeSessionView session;
    return session;
}

MainFrameContext QuietContext(std::int32_t userType)
{
    static Fakes::FakeProgramState program;
    program.app = &TheApp();
    Session().userType = userType;
    MainFrameContext context;
    context.session = &Session();
    context.program = &program;
    // Long enough that no timer fires.
    context.timings = {3'600'000, 3'600'000, 3'600'000, 3'600'000};
    return context;
}

QAction* TopMenu(CMainFrame& frame, const char* caption)
{
    for (QAction* action : frame.menuBar()->actions()) {
        if (action->text() == QLatin1String(caption))
            return action;
    }
    return nullptr;
}

std::vector<std::string> VisibleMenus(CMainFrame& frame)
{
    std::vector<std::string> out;
    for (QAction* action : frame.menuBar()->actions()) {
        if (action->isVisible())
            out.push_back(action->text().toStdString());
    }
    return out;
}

void WriteSavedMenu(const std::string& appFolder)
{
    std::filesystem::create_directories(std::filesystem::path(appFolder) / "SaveMenu");
    VRK::UI::CKORVPXMLSettings store;
    ASSERT_TRUE(store.CreateKey("ToolBarMenu"));
    store.Write("Visible", std::int32_t{1});
    store.Write("ButtonCount", std::int32_t{2});
    const std::pair<int, const char*> buttons[] = {{32971, "Log In"}, {57665, "Exit"}};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(store.CreateKey("ToolBarMenu\\" + std::to_string(i + 1)));
        store.Write("ID", std::int32_t{buttons[i].first});
        store.Write("BaseClass", std::string("CVRKPToolbarMenuButton"));
        store.Write("Text", std::string(buttons[i].second));
    }
    ASSERT_TRUE(store.SaveToFile((std::filesystem::path(appFolder) / "SaveMenu" / "SaveMenu.xml").string()));
}

TEST(FrameMenuBar, CustomStaysHiddenWheneverTheBarIsRebuilt)
{
    TheApp();
    VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
    VRK::Test::CTempFolder home;
    ::setenv("KORVU_HOME", home.Path().c_str(), 1);
    WriteSavedMenu(home.Path());
    std::int32_t userType = 3;
    CMainFrame frame(QuietContext(userType));
    ASSERT_TRUE(frame.OnCreate());
    ASSERT_NE(TopMenu(frame, "Custom"), nullptr);
    EXPECT_FALSE(TopMenu(frame, "Custom")->isVisible());

    // The workspace load reads the saved menu, which rebuilds the bar from its own menus.
    frame.CustomMenuBar()->Visibility() = VRK::UI::CommandVisibility{};
    EXPECT_TRUE(TheApp().LoadWorkspace(frame));
    ASSERT_NE(TopMenu(frame, "Custom"), nullptr);
    EXPECT_FALSE(TopMenu(frame, "Custom")->isVisible());
    EXPECT_FALSE(frame.menuBar()->isHidden());
    EXPECT_EQ(VisibleMenus(frame),
              (std::vector<std::string>{"&File", "&Trade", "&Tools", "&View", "&Window", "&Help"}));
    // Only the File commands among the saved drop-down buttons stay on the File menu.
    EXPECT_TRUE(frame.CustomMenuBar()->Visibility().LogIn);
    EXPECT_TRUE(frame.CustomMenuBar()->Visibility().Exit);
    EXPECT_FALSE(frame.CustomMenuBar()->Visibility().LogOut);
    EXPECT_FALSE(frame.CustomMenuBar()->Visibility().WorkspaceSave);
    EXPECT_FALSE(frame.CustomMenuBar()->Visibility().Change2FAPassword);

    // The tab settings keep the bar as it stands.
    frame.ApplyMDITabSettings(MDITabSettings{});
    EXPECT_FALSE(TopMenu(frame, "Custom")->isVisible());
    frame.KillTimers();
}

TEST(FrameMenuBar, AWorkspaceWithoutASavedMenuKeepsEveryFileCommand)
{
    TheApp();
    VRK::Test::CTempFolder home;
    ::setenv("KORVU_HOME", home.Path().c_str(), 1);
    std::int32_t userType = 3;
    CMainFrame frame(QuietContext(userType));
    ASSERT_TRUE(frame.OnCreate());
    frame.CustomMenuBar()->Visibility() = VRK::UI::CommandVisibility{};
    TheApp().LoadWorkspace(frame);
    const VRK::UI::CommandVisibility& flags = frame.CustomMenuBar()->Visibility();
    EXPECT_TRUE(flags.LogIn && flags.LogOut && flags.Change2FAPassword && flags.WorkspaceSave && flags.Exit);
    EXPECT_FALSE(TopMenu(frame, "Custom")->isVisible());
    frame.KillTimers();
}

VRK::Plugins::PluginMenuEntry Entry(std::int32_t id, const char16_t* caption)
{
    VRK::Plugins::PluginMenuEntry entry;
    entry.CommandId = id;
    for (int i = 0; caption[i] != u'\0' && i < 63; ++i)
        entry.Caption[i] = caption[i];
    return entry;
}

struct MergeCase {
    const char* name;
    std::int32_t userType;
    bool orderButtons;
};

class FramePluginMenus : public ::testing::TestWithParam<MergeCase> {};

TEST_P(FramePluginMenus, JoinBeforeHelpOnceWithTheOrderButtonsOfTheUserType)
{
    TheApp();
    const MergeCase& c = GetParam();
    std::int32_t userType = c.userType;
    CMainFrame frame(QuietContext(userType));
    ASSERT_TRUE(frame.OnCreate());
    VRK::Plugins::CPluginHost host;
    host.AddMenuCommands(1, u"Watch", {Entry(26500, u"Open Watch"), Entry(26501, u"Close Watch")});
    Fakes::FakeCommandProgram program;
    program.menuCommands = [&host] { return PluginCommandTableOf(host); };
    FrameCommandServices services;
    services.program = &program;
    frame.SetCommandServices(std::move(services));

    // The loader's last step: the new menu goes where the visible menus before "&Help"
    // count to, and the hidden "Custom" is not counted.
    frame.BuildPluginsMenu();
    EXPECT_EQ(VisibleMenus(frame),
              (std::vector<std::string>{"&File", "&Trade", "&Tools", "&View", "&Plugins", "&Window", "&Help"}));
    // A rebuild, as the frame's creation makes one, merges while "Custom" still shows.
    frame.RebuildMenuBar();
    EXPECT_EQ(VisibleMenus(frame),
              (std::vector<std::string>{"&File", "&Trade", "&Tools", "&View", "&Window", "&Plugins", "&Help"}));
    QAction* plugins = TopMenu(frame, "&Plugins");
    ASSERT_NE(plugins, nullptr);
    ASSERT_EQ(plugins->menu()->actions().size(), 2);
    EXPECT_EQ(plugins->menu()->actions()[0]->data().toInt(), 26500);
    EXPECT_FALSE(TopMenu(frame, "Custom")->isVisible());
    EXPECT_EQ(frame.Figures().Button(kCommandCancelAll) != nullptr, c.orderButtons);
    EXPECT_EQ(frame.Figures().Button(kCommandStopAll) != nullptr, c.orderButtons);
    frame.KillTimers();
}

INSTANTIATE_TEST_SUITE_P(Cases, FramePluginMenus,
                         ::testing::Values(MergeCase{"Client", 3, true}, MergeCase{"Manager", 2, true},
                                           MergeCase{"Member", 13, false}, MergeCase{"Branch", 14, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// At 1024 pixels and at every width about it, reached by narrowing the window as a user
// does, with the plug-ins' menu and the order buttons and figures a trading user gets: every
// menu stands on the bar left of the figures, none waits behind the bar's overflow button,
// and the figures the corner keeps are shown whole.
TEST(FrameMenuBar, EveryMenuFitsBesideTheFiguresAt1024AndAboutIt)
{
    TheApp();
    std::int32_t userType = 3;
    CMainFrame frame(QuietContext(userType));
    ASSERT_TRUE(frame.OnCreate());
    VRK::Plugins::CPluginHost host;
    host.AddMenuCommands(1, u"Watch", {Entry(26500, u"Open Watch")});
    Fakes::FakeCommandProgram program;
    program.menuCommands = [&host] { return PluginCommandTableOf(host); };
    FrameCommandServices services;
    services.program = &program;
    frame.SetCommandServices(std::move(services));
    frame.BuildPluginsMenu();
    frame.RebuildMenuBar();
    frame.resize(1400, 768);
    frame.show();
    QApplication::processEvents();

    QMenuBar* bar = frame.menuBar();
    QWidget* corner = bar->cornerWidget(Qt::TopRightCorner);
    ASSERT_NE(corner, nullptr);
    for (int width = 1400; width >= 700; width -= 5) {
        frame.resize(width, 768);
        QApplication::processEvents();
        QApplication::processEvents();
        if (bar->width() != width)
            break;  // the frame's least width
        EXPECT_EQ(corner->width(), corner->sizeHint().width()) << width << ": the corner is cut";
        const int cornerLeft = corner->isVisible() ? corner->geometry().left() : bar->width();
        for (QAction* action : bar->actions()) {
            if (!action->isVisible())
                continue;
            const QRect where = bar->actionGeometry(action);
            EXPECT_FALSE(where.isEmpty()) << width << ": " << action->text().toStdString();
            EXPECT_LE(where.right(), cornerLeft)
                << width << ": " << action->text().toStdString() << " runs under the figures";
        }
        auto* overflow = bar->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
        EXPECT_TRUE(overflow == nullptr || overflow->isHidden()) << width << ": a menu waits behind the overflow";
        if (width == 1025) {
            // The figure a trader watches most stays.
            QToolButton* m2m = frame.Figures().Button(VRK::UI::kCornerM2M);
            ASSERT_NE(m2m, nullptr);
            EXPECT_TRUE(m2m->isVisible());
        }
        if (::testing::Test::HasFailure())
            break;  // one width tells the fault
    }
    frame.KillTimers();
}

}  // namespace
