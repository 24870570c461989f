#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>

#include <cstdlib>
#include <list>
#include <memory>

#include "app/exports/host_api_install.h"
#include "app/frame/main_frame.h"
#include "app/program_frame_layout.h"
#include "app/session_root.h"
#include "exports_test_support.h"
#include "ui/docking_control_bar.h"
#include "ui/focus_history.h"
#include "ui/host_api_table.h"
#include "ui/korvu_dialog.h"

namespace VRK::KORV::Exports {
namespace {

using namespace Testing;

void ReportThroughExport(void* window, int remove)
{
    ::ApplicationFocus(static_cast<KorvuWindow>(window), static_cast<std::uint8_t>(remove != 0));
}

// With KORVU_SHOTS_DIR set (under Xvfb): the window as drawn, the focused edit marked.
void Shot(QWidget& window, const char* file)
{
    const char* folder = std::getenv("KORVU_SHOTS_DIR");
    if (folder == nullptr)
        return;
    // The display server's activation arrives as events of its own: a few rounds of them.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(window.grab().save(QString::fromLocal8Bit(folder) + "/" + file));
}

// The bars report to the history through the export table, as in the program: closing the
// floating bar gives the focus back to the bar used before it.
TEST(FocusInTheProgram, ClosingAFloatingBarFocusesThePreviousBar)
{
    TestApp();
    VRK::UI::CHostApiTable::ApplicationFocusFn saved = VRK::UI::g_HostApiTable.ApplicationFocus;
    VRK::UI::g_HostApiTable.ApplicationFocus = &ReportThroughExport;
    VRK::UI::FocusHistory history;
    ScopedWorld world;
    world.World.Focus = &history;
    const QMetaObject::Connection hook = VRK::UI::ConnectFocusHistory(history);

    QMainWindow main;
    main.setWindowTitle("KORVU focus history");
    main.setStyleSheet("QLineEdit:focus { border: 2px solid #1f6feb; background: #fff3c4; }");
    main.setCentralWidget(new QLineEdit("workspace"));
    history.SetMainWindow(&main);
    auto* docked = new VRK::UI::CKORVUDockingControlBar(&main);
    docked->setWindowTitle("Market Watch");
    auto* dockedEdit = new QLineEdit("docked bar");
    docked->setWidget(dockedEdit);
    main.addDockWidget(Qt::LeftDockWidgetArea, docked);
    auto* floating = new VRK::UI::CKORVUDockingControlBar(&main);
    floating->setWindowTitle("Order Book");
    auto* floatingEdit = new QLineEdit("floating bar");
    floating->setWidget(floatingEdit);
    main.addDockWidget(Qt::RightDockWidgetArea, floating);
    main.setGeometry(40, 40, 800, 450);
    main.show();
    floating->setFloating(true);
    floating->setGeometry(500, 300, 320, 160);
    floating->show();
    QCoreApplication::processEvents();

    // As the bars' windows report themselves when they take the focus.
    ReportThroughExport(dockedEdit, 0);
    ReportThroughExport(floatingEdit, 0);
    floatingEdit->activateWindow();
    floatingEdit->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(::GetPrevFocus(static_cast<KorvuWindow>(static_cast<void*>(floatingEdit))),
              static_cast<KorvuWindow>(static_cast<void*>(dockedEdit)));
    Shot(*floating, "focus_floating_bar.png");

    floating->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(floating->isVisible());
    EXPECT_EQ(main.focusWidget(), dockedEdit);
    if (QApplication::activeWindow() == &main) {
        EXPECT_EQ(QApplication::focusWidget(), dockedEdit);
    }
    EXPECT_EQ(history.Entries(), (std::list<QWidget*>{dockedEdit}));
    Shot(main, "focus_after_close.png");

    QObject::disconnect(hook);
    history.Clear();
    history.SetMainWindow(nullptr);
    VRK::UI::g_HostApiTable.ApplicationFocus = saved;
}

// The same through the program's main frame: its bars report through the export table, a
// floating bar closed by its button leaves through the frame's layout hook and the bar's own
// close, and the bar used before it takes the focus.
TEST(FocusInTheProgram, TheFramesFloatingBarClosedFocusesThePreviousBar)
{
    TestApp();
    VRK::UI::CHostApiTable::ApplicationFocusFn saved = VRK::UI::g_HostApiTable.ApplicationFocus;
    VRK::UI::g_HostApiTable.ApplicationFocus = &ReportThroughExport;
    VRK::UI::FocusHistory history;
    ScopedWorld world;
    world.World.Focus = &history;
    const QMetaObject::Connection hook = VRK::UI::ConnectFocusHistory(history);

    // The program's own part of the layout, over this history and no sessions.
    const std::unique_ptr<CSessionRoot> noSessions;
    int argc = 0;
    CProgramFrameLayout layout{{noSessions, history, argc, nullptr}};
    MainFrameContext context;
    context.timings = {3'600'000, 3'600'000, 3'600'000, 3'600'000};
    CMainFrame frame(std::move(context));
    ASSERT_TRUE(frame.OnCreate());
    frame.Layout().SetServices(&layout);
    history.SetMainWindow(&frame);

    auto* docked = new VRK::UI::CKORVUDockingControlBar(&frame);
    docked->setWindowTitle("Market Watch");
    auto* dockedEdit = new QLineEdit("docked bar");
    docked->setWidget(dockedEdit);
    frame.addDockWidget(Qt::LeftDockWidgetArea, docked);
    auto* floating = new VRK::UI::CKORVUDockingControlBar(&frame);
    floating->setWindowTitle("Order Book");
    auto* floatingEdit = new QLineEdit("floating bar");
    floating->setWidget(floatingEdit);
    frame.addDockWidget(Qt::RightDockWidgetArea, floating);
    frame.setGeometry(40, 40, 900, 500);
    frame.show();
    floating->setFloating(true);
    floating->show();
    QCoreApplication::processEvents();

    // A top-level window is never recorded: the frame itself stays out.
    ReportThroughExport(&frame, 0);
    ReportThroughExport(dockedEdit, 0);
    ReportThroughExport(floatingEdit, 0);
    floatingEdit->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(history.Entries(), (std::list<QWidget*>{dockedEdit, floatingEdit}));
    Shot(frame, "frame_focus_floating_bar.png");

    frame.Layout().OnPressCloseButton(floating);
    floating->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(floating->isVisible());
    EXPECT_EQ(frame.focusWidget(), dockedEdit);
    EXPECT_EQ(history.Entries(), (std::list<QWidget*>{dockedEdit}));
    Shot(frame, "frame_focus_after_close.png");

    frame.KillTimers();
    QObject::disconnect(hook);
    VRK::UI::g_HostApiTable.ApplicationFocus = saved;
}

// Each program keeps its own history: the exports record into the installed world's, and a
// second program's history, outside it, neither hears the reports nor answers for them.
TEST(FocusInTheProgram, TwoProgramsKeepTwoHistories)
{
    TestApp();
    VRK::UI::FocusHistory installed;
    VRK::UI::FocusHistory other;
    VRK::UI::CKORVUDialog dialog;
    auto* first = new QLineEdit(&dialog);
    auto* second = new QLineEdit(&dialog);
    other.Push(second);
    {
        ScopedWorld world;
        world.World.Focus = &installed;
        ReportThroughExport(first, 0);
        ReportThroughExport(second, 0);
        EXPECT_EQ(::GetPrevFocus(static_cast<KorvuWindow>(static_cast<void*>(second))),
                  static_cast<KorvuWindow>(static_cast<void*>(first)));
    }
    EXPECT_EQ(installed.Entries(), (std::list<QWidget*>{first, second}));
    EXPECT_EQ(other.Entries(), (std::list<QWidget*>{second}));
    EXPECT_EQ(other.GetPrevFocus(second), nullptr);
    // Without a world the exports keep nothing.
    ReportThroughExport(first, 1);
    EXPECT_EQ(installed.Entries(), (std::list<QWidget*>{first, second}));
    EXPECT_EQ(::GetPrevFocus(static_cast<KorvuWindow>(static_cast<void*>(second))), nullptr);
}

}  // namespace
}  // namespace VRK::KORV::Exports
