// A plug-in's docking bars in the real frame, made as the plug-in makes them (a plain dock
// parented to the main window, its id from the plug-in bar ids, named to the host by its window
// id): docked, floating and tabbed bars come back in place through the workspace with their own
// "Profile" sections; a bar the loaded layout does not hold becomes a tab through the host
// call, and closing that tab runs the bar's close event once. Offscreen.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <QCloseEvent>
#include <QDockWidget>
#include <QLabel>
#include <QTabWidget>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "app/exports/host_api_world.h"
#include "app/tests/fakes/frame_context_fakes.h"
#include "app/frame/main_frame.h"
#include "app/frame/layout/plugin_bar_docking.h"
#include "app/frame/layout/tab_group_area.h"
#include "app/settings/app_settings.h"
#include "app/tests/frame/frame_hooks_stand_in.h"
#include "app/tests/frame/frame_test_support.h"
#include "base/plugin_api/korvu_plugin_api.h"
#include "plugins/plugin_host.h"
#include "ui/docking/dock_manager_xml.h"
#include "ui/docking/tab_wnd.h"
#include "ui/xml/xml_settings.h"

extern "C" {
KorvuHandleId KorvuRegisterWindow(KorvuWindow window);
std::int32_t KorvuRegisterDockingBar(KorvuHandleId window);
std::int32_t KorvuMakeTabbedDocument(KorvuHandleId window);
std::int32_t KorvuSetTabbedDocumentTitle(KorvuHandleId window, const char16_t* title);
std::int32_t KorvuIsTabbedDocument(KorvuHandleId window);
std::int32_t GetPluginBarID(const char16_t* pluginName, const char16_t* barName);
}

namespace VRK::KORV {
namespace {

using VRK::UI::CVRKPXMLSettings;

// The watch bar as the plug-in builds it: not the host's docking bar class, its state calls
// reached by name, its profile kept under its own section of the workspace.
class StandInWatchBar : public QDockWidget {
    Q_OBJECT
public:
    StandInWatchBar(const QString& name, QWidget* mainWindow) : QDockWidget(name, mainWindow)
    {
        setWidget(new QLabel(QStringLiteral("rows of ") + name));
        setProperty("controlId", GetPluginBarID(u"Quotix", reinterpret_cast<const char16_t*>(name.utf16())));
        windowId = KorvuRegisterWindow(reinterpret_cast<KorvuWindow>(this));
    }
    Q_INVOKABLE bool SaveState(const QString&, int, int)
    {
        CVRKPXMLSettings registry(false, false);
        return registry.CreateKey(Section()) && registry.Write("WatchFilePath", std::string_view(profile));
    }
    Q_INVOKABLE bool LoadState(const QString&, int, int)
    {
        CVRKPXMLSettings registry(false, true);
        return registry.Open(Section()) && registry.Read("WatchFilePath", profile);
    }
    std::string Section() const { return "PLUGINDLLS\\Quotix\\" + windowTitle().toStdString() + "\\Profile"; }

    KorvuHandleId windowId = 0;
    std::string profile;
    int closeEvents = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closeEvents;
        QDockWidget::closeEvent(event);
    }
};

class NoPlugins : public CMainFrameHooks {
public:
    int HandlePluginData(VRK::Base::CTagValueMessage&) override { return 1; }
};

class PluginBarLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        FrameTests::TheApp();
        CVRKPXMLSettings::BindToCurrentThread();
        CVRKPXMLSettings::ResetTrees();
        char pattern[] = "/tmp/korvu_plugin_bars_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        settings.m_strWorkSpacePath.Set(folder + "/WorkSpace.xml");
        Plugins::SetActivePluginHost(&host);
        world.PluginBars = {&barMap, &freeIds, &lastId};
        Exports::SetActiveHostApiWorld(&world);
    }
    void TearDown() override
    {
        Exports::SetActiveHostApiWorld(nullptr);
        Plugins::SetActivePluginHost(nullptr);
        CVRKPXMLSettings::ResetTrees();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // The frame, shown, its docking handed to the host's calls.
    std::unique_ptr<CMainFrame> MakeFrame()
    {
        MainFrameContext context;
        context.hooks = &hooks;
        context.settings = &settings;
        program.app = &FrameTests::TheApp();
        session.userType = 3;
        context.program = &program;
        context.session = &session;
        context.timings = {3'600'000, 3'600'000, 3'600'000, 3'600'000};
        auto frame = std::make_unique<CMainFrame>(std::move(context));
        EXPECT_TRUE(frame->OnCreate());
        frame->Layout().DockManager().SetScreenAreas([] { return QVector<QRect>{QRect(0, 0, 1600, 1000)}; });
        frame->setGeometry(40, 40, 1200, 800);
        frame->show();
        docking = std::make_unique<CPluginBarDocking>(*frame);
        world.Docking = docking.get();
        return frame;
    }

    NoPlugins hooks;
    AppSettings settings;
    Fakes::FakeSessionView session;
    Fakes::FakeProgramState program;
    std::string folder;
    Plugins::CPluginHost host;
    std::map<std::string, std::map<std::string, std::int32_t>> barMap;
    std::set<std::int32_t> freeIds;
    std::atomic<std::int32_t> lastId{10000};
    Exports::HostApiWorld world;
    std::unique_ptr<CPluginBarDocking> docking;
};

TEST_F(PluginBarLayout, DockedFloatingAndTabbedBarsComeBackInPlaceWithTheirProfiles)
{
    const QRect floatingAt(300, 200, 360, 420);
    {
        std::unique_ptr<CMainFrame> frame = MakeFrame();
        frame->Workspace().Load(settings.m_strWorkSpacePath.Get());  // nothing saved yet
        auto* docked = new StandInWatchBar(QStringLiteral("Docked"), frame.get());
        auto* floating = new StandInWatchBar(QStringLiteral("Floating"), frame.get());
        auto* tabbed = new StandInWatchBar(QStringLiteral("Tabbed"), frame.get());
        for (StandInWatchBar* bar : {docked, floating, tabbed}) {
            ASSERT_NE(bar->windowId, 0u);
            EXPECT_EQ(KorvuRegisterDockingBar(bar->windowId), KORVU_LAYOUT_LACKS_BAR) << "nothing was stored";
            bar->profile = "/watches/" + bar->windowTitle().toStdString() + ".wtc";
        }
        frame->addDockWidget(Qt::RightDockWidgetArea, docked);
        frame->addDockWidget(Qt::RightDockWidgetArea, floating);
        floating->setFloating(true);
        floating->setGeometry(floatingAt);
        ASSERT_EQ(KorvuMakeTabbedDocument(tabbed->windowId), 1);
        ASSERT_EQ(KorvuSetTabbedDocumentTitle(tabbed->windowId, u"Tabbed Watch"), 1);
        QCoreApplication::processEvents();
        frame->Workspace().Save();
        frame->KillTimers();
    }
    CVRKPXMLSettings::ResetTrees();
    ASSERT_TRUE(CVRKPXMLSettings::LoadFromFile(false, settings.m_strWorkSpacePath.Get()));

    std::unique_ptr<CMainFrame> frame = MakeFrame();
    // The plug-in makes its restored bars before the workspace layout loads.
    auto* docked = new StandInWatchBar(QStringLiteral("Docked"), frame.get());
    auto* floating = new StandInWatchBar(QStringLiteral("Floating"), frame.get());
    auto* tabbed = new StandInWatchBar(QStringLiteral("Tabbed"), frame.get());
    for (StandInWatchBar* bar : {docked, floating, tabbed})
        EXPECT_EQ(KorvuRegisterDockingBar(bar->windowId), KORVU_LAYOUT_NOT_LOADED);
    frame->Workspace().Load(settings.m_strWorkSpacePath.Get());
    QCoreApplication::processEvents();

    for (StandInWatchBar* bar : {docked, floating, tabbed}) {
        SCOPED_TRACE(bar->windowTitle().toStdString());
        EXPECT_EQ(bar->profile, "/watches/" + bar->windowTitle().toStdString() + ".wtc") << "its own section came back";
        EXPECT_EQ(KorvuRegisterDockingBar(bar->windowId), KORVU_LAYOUT_SHOWS_BAR);
    }
    EXPECT_EQ(frame->dockWidgetArea(docked), Qt::RightDockWidgetArea);
    EXPECT_FALSE(docked->isFloating());
    EXPECT_FALSE(docked->isHidden());
    EXPECT_EQ(KorvuIsTabbedDocument(docked->windowId), 0);
    EXPECT_TRUE(floating->isFloating());
    EXPECT_FALSE(floating->isHidden());
    EXPECT_EQ(floating->geometry(), floatingAt);
    EXPECT_EQ(KorvuIsTabbedDocument(tabbed->windowId), 1);
    QWidget* page = frame->MDIArea().PageOfPane(tabbed);
    ASSERT_NE(page, nullptr);
    QTabWidget* group = frame->MDIArea().GroupOf(page);
    EXPECT_EQ(group->tabText(group->indexOf(page)), "Tabbed Watch");
    frame->KillTimers();
}

TEST_F(PluginBarLayout, ABarTheLayoutLacksBecomesATabAndItsTabClosesItOnce)
{
    std::unique_ptr<CMainFrame> frame = MakeFrame();
    frame->Workspace().Load(settings.m_strWorkSpacePath.Get());
    auto* bar = new StandInWatchBar(QStringLiteral("New Watch 1"), frame.get());
    ASSERT_EQ(KorvuRegisterDockingBar(bar->windowId), KORVU_LAYOUT_LACKS_BAR);
    EXPECT_EQ(frame->Layout().DockManager().FindBarByID(VRK::UI::PaneControlId(bar)), bar);
    EXPECT_EQ(KorvuIsTabbedDocument(bar->windowId), 0);
    EXPECT_EQ(KorvuSetTabbedDocumentTitle(bar->windowId, u"New Watch 1"), 0) << "not a tab yet";
    ASSERT_EQ(KorvuMakeTabbedDocument(bar->windowId), 1);
    EXPECT_EQ(KorvuMakeTabbedDocument(bar->windowId), 1) << "already one";
    EXPECT_EQ(KorvuIsTabbedDocument(bar->windowId), 1);
    EXPECT_TRUE(frame->Layout().DockManager().IsHiddenTabbed(bar));
    QWidget* page = frame->MDIArea().PageOfPane(bar);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(frame->MDIArea().PageCount(), 1);

    frame->MDIArea().OnTabClose(page);
    EXPECT_EQ(bar->closeEvents, 1);
    EXPECT_EQ(frame->MDIArea().PageCount(), 0);
    EXPECT_EQ(KorvuIsTabbedDocument(bar->windowId), 0);
    EXPECT_FALSE(frame->Layout().DockManager().IsHiddenTabbed(bar));

    // Once the bar is gone its id names nothing.
    const KorvuHandleId id = bar->windowId;
    delete bar;
    EXPECT_EQ(KorvuRegisterDockingBar(id), KORVU_LAYOUT_LACKS_BAR);
    EXPECT_EQ(KorvuMakeTabbedDocument(id), 0);
    frame->KillTimers();
}

}  // namespace
}  // namespace VRK::KORV

#include "plugin_bar_layout_test.moc"
