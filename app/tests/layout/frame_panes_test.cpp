// The frame's own panes kept by id (the property pane 32980, the local-trade bar 35053), the
// picture behind the empty documents' area, and the workspace kept when a signal ends the
// program: on a real frame, offscreen.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <QApplication>
#include <QDockWidget>
#include <QImage>
#include <QTabWidget>
#include <filesystem>

#include "app/app_object.h"
#include "app/tests/fakes/frame_context_fakes.h"
#include "app/frame/commands/global_property_command.h"
#include "app/frame/commands/command_ids.h"
#include "app/frame/commands/frame_commands.h"
#include "app/frame/main_frame.h"
#include "app/frame/layout/tab_group_area.h"
#include "app/settings/app_settings.h"
#include "app/tests/frame/frame_hooks_stand_in.h"
#include "app/tests/frame/frame_test_support.h"
#include "app/tests/main_frame_access.h"
#include "ui/docking/dock_manager_xml.h"
#include "ui/docking/tab_wnd.h"
#include "ui/docking_control_bar.h"
#include "ui/popup_window.h"
#include "ui/xml/xml_settings.h"

namespace VRK::KORV {
namespace {

class SilentHooks : public CMainFrameHooks {
public:
    int HandlePluginData(VRK::Base::CTagValueMessage&) override { return 1; }
};

class FramePanes : public ::testing::Test {
protected:
    void SetUp() override
    {
        FrameTests::TheApp();
        VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
        VRK::UI::CVRKPXMLSettings::ResetTrees();
        char pattern[] = "/tmp/korvu_panes_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        settings.m_strWorkSpacePath.Set(folder + "/WorkSpace.xml");
    }
    void TearDown() override
    {
        VRK::UI::CVRKPXMLSettings::ResetTrees();
        FrameTests::TheApp().SetLookId(0);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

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
        return frame;
    }

    SilentHooks hooks;
    AppSettings settings;
    Fakes::FakeSessionView session;
    Fakes::FakeProgramState program;
    std::string folder;
};

QDockWidget* PropertyPane(CMainFrame& frame) { return frame.PropertyPane(); }

TEST(FloatingPane, OpensAtTheTopRightOfTheWorkAreaAndFitsIt)
{
    const struct {
        const char* name;
        QRect area;
        QSize pane;
        QRect expected;
    } cases[] = {
        {"room enough", QRect(0, 60, 1920, 1000), QSize(360, 560), QRect(1920 - 8 - 360 - 4, 68, 360, 560)},
        {"a work area lower than the pane", QRect(100, 50, 900, 400), QSize(360, 560),
         QRect(1000 - 8 - 360 - 4, 58, 360, 400 - 16 - 24)},
        {"a work area narrower than the pane", QRect(0, 0, 300, 700), QSize(360, 560), QRect(8, 8, 300 - 16 - 4, 560)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FloatingPaneRect(c.area, c.pane, QSize(4, 24)), c.expected);
    }
}

TEST_F(FramePanes, ThePropertyPaneAndTheLocalTradeBarAreKnownByTheirIds)
{
    std::unique_ptr<CMainFrame> frame = MakeFrame();
    QDockWidget* property = PropertyPane(*frame);
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(frame->Layout().DockManager().FindBarByID(32980), property);
    EXPECT_EQ(VRK::UI::PaneControlId(property), 32980);
    EXPECT_EQ(static_cast<VRK::UI::CKORVUDockingControlBar*>(property)->GetSection(),
              "PLUGINDLLS\\KORVU\\VRKPROPERTY\\Property\\");

    QDockWidget* localTrade = frame->LocalTradeBar();
    ASSERT_NE(localTrade, nullptr);
    EXPECT_EQ(frame->Layout().DockManager().FindBarByID(35053), localTrade);
    EXPECT_EQ(localTrade->windowTitle(), "Local Trade");
    EXPECT_TRUE(localTrade->isHidden()) << "shown by a layout or a command, not at creation";
    frame->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(localTrade->isHidden()) << "nor when the frame is shown";
    EXPECT_TRUE(localTrade->isFloating());
    frame->KillTimers();
}

// A window shown before the frame flashes on the screen at every start: the frame is the
// first window shown, and its floating panes stay hidden with it.
TEST_F(FramePanes, NoWindowIsShownBeforeTheFrame)
{
    struct ShownWindows : QObject {
        std::vector<QString> titles;
        bool eventFilter(QObject* object, QEvent* event) override
        {
            if (event->type() == QEvent::Show && object->isWidgetType() &&
                static_cast<QWidget*>(object)->isWindow())
                titles.push_back(static_cast<QWidget*>(object)->windowTitle() + "/" + object->metaObject()->className());
            return false;
        }
    } shown;
    QCoreApplication::instance()->installEventFilter(&shown);
    std::unique_ptr<CMainFrame> frame = MakeFrame();
    QCoreApplication::processEvents();
    const std::vector<QString> beforeFrame = shown.titles;
    frame->show();
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(&shown);
    EXPECT_TRUE(beforeFrame.empty()) << beforeFrame.front().toStdString();
    ASSERT_FALSE(shown.titles.empty());
    EXPECT_EQ(shown.titles.front().toStdString(), frame->windowTitle().toStdString() + "/" +
                                                       frame->metaObject()->className());
    EXPECT_TRUE(PropertyPane(*frame)->isHidden());
    frame->KillTimers();
}

TEST_F(FramePanes, BothPanesComeBackFromTheWorkspaceFileWhereTheyWere)
{
    const QRect floatingAt(300, 200, 360, 420);
    {
        std::unique_ptr<CMainFrame> frame = MakeFrame();
        frame->setGeometry(40, 40, 1200, 800);
        frame->show();
        frame->Workspace().Load(settings.m_strWorkSpacePath.Get());  // nothing saved yet
        QDockWidget* property = PropertyPane(*frame);
        property->show();
        property->setGeometry(floatingAt);
        frame->MDIArea().ControlBarToTabbedDocument(frame->LocalTradeBar());
        frame->MDIArea().TabWnd(0)->SetTabColour(0, QColor(0x66, 0xAA, 0x44));
        QCoreApplication::processEvents();
        frame->Workspace().Save();
        frame->KillTimers();
    }
    VRK::UI::CVRKPXMLSettings::ResetTrees();
    ASSERT_TRUE(VRK::UI::CVRKPXMLSettings::LoadFromFile(false, settings.m_strWorkSpacePath.Get()));

    std::unique_ptr<CMainFrame> frame = MakeFrame();
    frame->setGeometry(40, 40, 1200, 800);
    frame->show();
    frame->Workspace().Load(settings.m_strWorkSpacePath.Get());
    QCoreApplication::processEvents();
    QDockWidget* property = PropertyPane(*frame);
    EXPECT_TRUE(property->isFloating());
    EXPECT_FALSE(property->isHidden());
    EXPECT_EQ(property->geometry(), floatingAt);
    // Shown again by the layout, the pane holds the settings list, not nothing.
    EXPECT_FALSE(static_cast<CPropertyBar*>(property)->GetList().GetList().GetItems().empty());
    CTabGroupArea& area = frame->MDIArea();
    ASSERT_EQ(area.GroupCount(), 1);
    ASSERT_EQ(area.TabWnd(0)->count(), 1);
    EXPECT_EQ(CTabGroupArea::PaneOf(area.TabWnd(0)->widget(0)), frame->LocalTradeBar());
    EXPECT_EQ(area.TabWnd(0)->tabText(0), "Local Trade");
    EXPECT_EQ(area.TabWnd(0)->StoredTabColour(0), QColor(0x66, 0xAA, 0x44));
    frame->KillTimers();
}

TEST_F(FramePanes, TheEmptyAreaShowsItsPictureWhiteClearUnderALook)
{
    std::unique_ptr<CMainFrame> frame = MakeFrame();
    frame->resize(1000, 700);
    frame->show();
    QCoreApplication::processEvents();
    VRK::UI::CVRKPTabWndXML* group = frame->MDIArea().TabWnd(0);
    ASSERT_EQ(group->count(), 0);
    // The area's palette colour shows where the picture lets it through.
    QPalette palette = group->palette();
    palette.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    group->setPalette(palette);

    const QImage picture(QStringLiteral(":/png/35027.png"));
    ASSERT_FALSE(picture.isNull()) << "the resource is compiled in";
    // Left of the middle the picture is white; the emblem stands in the middle.
    ASSERT_EQ(picture.pixel(picture.width() / 10, picture.height() / 2), qRgb(255, 255, 255));
    const QRgb emblem = picture.pixel(picture.width() / 2, picture.height() / 2 - 150 + 8);
    ASSERT_NE(emblem, qRgb(255, 255, 255));

    struct Case {
        int lookId;
        QRgb beside;  // what shows beside the emblem
    };
    for (const Case& c : {Case{0, qRgb(255, 255, 255)}, Case{9999, qRgb(0x20, 0x20, 0x20)}}) {
        FrameTests::TheApp().SetLookId(c.lookId);
        const QImage shown = group->grab().toImage();
        EXPECT_EQ(shown.pixel(shown.width() / 10, shown.height() / 2), c.beside) << "look " << c.lookId;
        // The emblem stands stretched over the whole group, at the same relative place.
        const QPoint middle(shown.width() / 2, (picture.height() / 2 - 150 + 8) * shown.height() / picture.height());
        EXPECT_NE(shown.pixel(middle), qRgb(255, 255, 255)) << "look " << c.lookId;
        EXPECT_NE(shown.pixel(middle), qRgb(0x20, 0x20, 0x20)) << "look " << c.lookId;
    }

    // A document covers it.
    frame->OnFileNew();
    QCoreApplication::processEvents();
    FrameTests::TheApp().SetLookId(0);
    const QImage covered = group->grab().toImage();
    EXPECT_NE(covered.pixel(covered.width() / 2, covered.height() / 2), emblem);
    frame->KillTimers();
}

TEST_F(FramePanes, ASignalsEndSavesTheWorkspaceOnlyOnceTheLayoutIsLoadedAndTheCloseWouldSave)
{
    struct Case {
        bool layoutLoaded;
        bool autoSave;
        bool loginAccepted;
        bool saves;
    };
    const Case cases[] = {
        {false, true, true, false},  // a layout never loaded: the stored one stays
        {true, false, false, false},
        {true, true, false, true},
        {true, false, true, true},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(settings.m_strWorkSpacePath.Get());
        std::unique_ptr<CMainFrame> frame = MakeFrame();
        // After the frame: its settings entries set the switch from their defaults.
        settings.m_bAutoSave = c.autoSave;
        MainFrameAccess::LayoutPending(*frame) = !c.layoutLoaded;
        MainFrameAccess::LoginAccepted(*frame) = c.loginAccepted;
        EXPECT_EQ(frame->Workspace().SaveAtSignalEnd(), c.saves) << c.layoutLoaded << c.autoSave << c.loginAccepted;
        EXPECT_EQ(std::filesystem::exists(settings.m_strWorkSpacePath.Get()), c.saves)
            << c.layoutLoaded << c.autoSave << c.loginAccepted;
        frame->KillTimers();
    }
}

// File, Workspace Save says where the workspace went, or that it did not go; the close's own
// save stays quiet.
TEST_F(FramePanes, WorkspaceSaveShowsANoticeOfWhatItDid)
{
    const auto notices = [] {
        std::vector<std::string> texts;
        for (VRK::UI::CVRKPPopupWindow* toast : VRK::UI::CVRKPPopupWindow::StackedWindows())
            if (toast->isVisible())
                texts.push_back(toast->Text().toStdString());
        return texts;
    };
    const auto closeNotices = [] {
        for (VRK::UI::CVRKPPopupWindow* toast : VRK::UI::CVRKPPopupWindow::StackedWindows())
            toast->close();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    const std::string good = settings.m_strWorkSpacePath.Get();
    struct Case {
        std::string path;
        std::string notice;
    };
    const Case cases[] = {
        {good, "Workspace saved to " + good + "."},
        {folder + "/missing/WorkSpace.xml",
         "The workspace could not be saved to " + folder + "/missing/WorkSpace.xml; the log tells why."},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CMainFrame> frame = MakeFrame();
        settings.m_strWorkSpacePath.Set(c.path);
        closeNotices();
        EXPECT_TRUE(frame->OnCommand(Cmd::kWorkspaceSave, 0));
        EXPECT_EQ(notices(), std::vector<std::string>{c.notice});
        closeNotices();
        frame->Workspace().Save();
        EXPECT_TRUE(notices().empty());
        frame->KillTimers();
    }
    settings.m_strWorkSpacePath.Set(good);
}

// Window, Tabbed Document switches the documents' area between tabs and sub-windows, and its
// mark follows.
TEST_F(FramePanes, TheWindowMenusTabbedDocumentSwitchesTheAreaAndItsMarkFollows)
{
    std::unique_ptr<CMainFrame> frame = MakeFrame();
    frame->resize(1024, 700);
    frame->show();
    frame->MDIArea().ControlBarToTabbedDocument(frame->PropertyPane());
    ASSERT_EQ(frame->MDIArea().PageCount(), 1);
    for (const bool tabbed : {false, true, false, true}) {
        EXPECT_TRUE(frame->OnCommand(Cmd::kTabbedDocument, 0));
        EXPECT_EQ(frame->MDIArea().TabbedDocuments(), tabbed);
        EXPECT_EQ(frame->Commands().UpdateContext().tabbedDocuments, tabbed);
        // Nothing floats out: the pane stays a document of the area.
        EXPECT_FALSE(frame->PropertyPane()->isFloating());
        EXPECT_EQ(frame->MDIArea().PageCount(), 1);
    }
    frame->KillTimers();
}

}  // namespace
}  // namespace VRK::KORV
