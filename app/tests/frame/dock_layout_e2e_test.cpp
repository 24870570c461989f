// The main frame's layout through the workspace file, end to end and offscreen: two tab
// groups with three coloured pane tabs, a docked pane, a tabified pair, a floating pane, an
// auto-hidden pane and the "Insert Script" bar; saved to WorkSpace.xml by the workspace
// save; then this test program runs again on the same folder, builds the frame from the
// file alone and describes it; both descriptions must match. With KORVU_SHOTS set, the
// second run leaves a picture of the frame there.
#include <gtest/gtest.h>

#include <QDir>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QSplitter>
#include <QToolBar>
#include <cstdlib>
#include <sstream>

#include "app/app_object.h"
#include "app/frame/main_frame.h"
#include "app/frame/layout/tab_group_area.h"
#include "app/settings/app_settings.h"
#include "app/tests/frame/frame_test_support.h"
#include "platform/tests/temp_folder.h"
#include "ui/docking/dock_manager_xml.h"
#include "ui/docking/tab_wnd.h"
#include "ui/docking_control_bar.h"
#include "ui/xml/xml_settings.h"

using namespace VRK::KORV;

namespace {

using FrameTests::RunUntil;
using FrameTests::TheApp;

constexpr const char* kFolderVariable = "KORVU_DOCK_E2E_FOLDER";

// The panes the program makes at creation, in both runs.
constexpr int kPaneIds[] = {700, 701, 702, 703, 704, 705, 706, 707};

struct LayoutFrame {
    AppSettings settings;
    std::unique_ptr<CMainFrame> frame;
    std::map<int, QDockWidget*> panes;

    explicit LayoutFrame(const std::string& folder)
    {
        TheApp();
        VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
        settings.m_strWorkSpacePath.Set(folder + "/WorkSpace.xml");
        MainFrameContext context;
        context.settings = &settings;
        context.timings = {3'600'000, 3'600'000, 3'600'000, 3'600'000};
        frame = std::make_unique<CMainFrame>(std::move(context));
        EXPECT_TRUE(frame->OnCreate());
        for (int id : kPaneIds) {
            auto* pane = new VRK::UI::CKORVUDockingControlBar(frame.get());
            pane->setWindowTitle(QStringLiteral("Pane %1").arg(id));
            pane->setWidget(new QLabel(QStringLiteral("  the content of pane %1").arg(id)));
            pane->SetDlgCtrlID(id);
            frame->addDockWidget(id % 2 == 0 ? Qt::LeftDockWidgetArea : Qt::BottomDockWidgetArea, pane);
            frame->Layout().RegisterDockingPane(pane, id);
            panes[id] = pane;
        }
        VRK::UI::DockingSwitches switches;
        switches.animation = false;
        frame->MDIArea().ApplySwitches(switches);
        frame->Layout().DockManager().ApplySwitches(switches);
        frame->Layout().DockManager().SetScreenAreas([] { return QVector<QRect>{QRect(0, 0, 1600, 1000)}; });
        // Within the offscreen screen (800 x 600): a larger place is made to fit it at the restore.
        frame->setGeometry(0, 0, 800, 600);
        frame->show();
        QCoreApplication::processEvents();
    }
    ~LayoutFrame() { frame->KillTimers(); }

    // What a user sees of the layout, one line per thing compared.
    std::string Describe() const
    {
        std::ostringstream out;
        VRK::UI::CVRKPDockManagerXML& manager = frame->Layout().DockManager();
        for (const auto& [id, pane] : panes) {
            out << "pane " << id << " area " << frame->dockWidgetArea(pane) << " floating " << pane->isFloating()
                << " hidden " << pane->isHidden() << " autohide " << manager.AutoHide().SideOf(pane) << " tabified";
            for (QDockWidget* other : frame->tabifiedDockWidgets(pane))
                out << ' ' << other->objectName().toStdString();
            if (pane->isFloating()) {
                const QRect r = pane->geometry();
                out << " at " << r.x() << ',' << r.y() << ' ' << r.width() << 'x' << r.height();
            }
            out << '\n';
        }
        CTabGroupArea& area = frame->MDIArea();
        out << "groups " << area.GroupCount() << " vertical " << area.VerticalGroups() << " sizes";
        for (int size : area.sizes())
            out << ' ' << size;
        out << '\n';
        for (int g = 0; g < area.GroupCount(); ++g) {
            VRK::UI::CVRKPTabWndXML* group = area.TabWnd(g);
            out << "group " << g << " active " << (area.ActiveGroup() == group) << " current " << group->currentIndex()
                << " auto " << group->ColourBar()->IsAutoColor() << '\n';
            for (int i = 0; i < group->count(); ++i) {
                QDockWidget* pane = CTabGroupArea::PaneOf(group->widget(i));
                out << "  tab " << group->tabText(i).toStdString() << " bar "
                    << (pane != nullptr ? pane->objectName().toStdString() : "-") << " colour "
                    << group->StoredTabColour(i).name().toStdString() << '\n';
            }
        }
        if (QToolBar* bar = frame->Layout().InsertScriptBar())
            out << "bar 538 area " << frame->toolBarArea(bar) << " hidden " << bar->isHidden() << '\n';
        return out.str();
    }
};

std::string ReadAll(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

}  // namespace

TEST(DockLayoutE2E, LayoutSavedAtCloseComesBackInAFreshProcess)
{
    VRK::Test::CTempFolder folder;
    std::string expected;
    {
        // The settings trees are the process's: an earlier round of this case must not lend
        // the first run its layout.
        VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
        VRK::UI::CVRKPXMLSettings::ResetTrees();
        LayoutFrame run(folder.Path());
        CMainFrame& frame = *run.frame;
        frame.Workspace().Load(run.settings.m_strWorkSpacePath.Get());  // nothing saved yet
        CTabGroupArea& area = frame.MDIArea();
        auto& p = run.panes;
        // Two groups side by side, three coloured tabs.
        area.ControlBarToTabbedDocument(p[700]);
        QWidget* moved = area.ControlBarToTabbedDocument(p[701]);
        area.ControlBarToTabbedDocument(p[702]);
        ASSERT_TRUE(area.MoveToNewGroup(moved, true));
        area.TabWnd(0)->SetTabColour(0, QColor(0x33, 0x99, 0xCC));
        area.TabWnd(0)->SetTabColour(1, QColor(0xCC, 0x66, 0x33));
        area.TabWnd(1)->SetTabColour(0, QColor(0x66, 0xAA, 0x44));
        area.TabWnd(0)->setCurrentIndex(0);
        // Docked 703 (left), a tabified pair 705 and 707 (bottom), floating 704, auto-hidden 706.
        frame.tabifyDockWidget(p[705], p[707]);
        p[704]->setFloating(true);
        p[704]->setGeometry(900, 500, 320, 220);
        frame.Layout().DockManager().AutoHide().SetAutoHide(p[706], Qt::LeftDockWidgetArea);
        QCoreApplication::processEvents();
        area.setSizes({700, 380});
        area.SetActiveGroup(area.TabWnd(1));
        QCoreApplication::processEvents();
        expected = run.Describe();
        frame.Workspace().Save();
    }
    ASSERT_FALSE(ReadAll(folder.File("WorkSpace.xml")).empty());
    EXPECT_NE(ReadAll(folder.File("WorkSpace.xml")).find("MDIDock"), std::string::npos);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kFolderVariable), QString::fromStdString(folder.Path()));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QDir("/proc/self/exe").canonicalPath(),
                {QStringLiteral("--gtest_filter=DockLayoutE2E.SecondRunBuildsTheFrameFromTheFile")});
    ASSERT_TRUE(child.waitForFinished(-1));
    ASSERT_EQ(child.exitCode(), 0);
    EXPECT_EQ(ReadAll(folder.File("layout.txt")), expected);
}

TEST(DockLayoutE2E, SecondRunBuildsTheFrameFromTheFile)
{
    const char* folder = std::getenv(kFolderVariable);
    if (folder == nullptr)
        GTEST_SKIP() << "the second run of LayoutSavedAtCloseComesBackInAFreshProcess";
    VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
    ASSERT_TRUE(VRK::UI::CVRKPXMLSettings::LoadFromFile(false, std::string(folder) + "/WorkSpace.xml"));
    LayoutFrame run(folder);
    run.frame->Workspace().Load(run.settings.m_strWorkSpacePath.Get());
    QCoreApplication::processEvents();
    QFile out(QString::fromStdString(std::string(folder) + "/layout.txt"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray::fromStdString(run.Describe()));
    out.close();
    if (const char* shots = std::getenv("KORVU_SHOTS")) {
        QDir().mkpath(QString::fromLatin1(shots));
        run.frame->grab().save(QString::fromLatin1(shots) + QStringLiteral("/dock_layout_restored.png"));
        // On a real display the whole screen shows the floating pane beside the frame too.
        if (QGuiApplication::platformName() != QStringLiteral("offscreen")) {
            if (QScreen* screen = QGuiApplication::primaryScreen())
                screen->grabWindow(0).save(QString::fromLatin1(shots) + QStringLiteral("/dock_layout_screen.png"));
        }
    }
}
